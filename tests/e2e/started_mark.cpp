// A stand-in for a downloaded program: it leaves "<its own path>.started" behind and ends.
#include <cstdio>
#include <string>

int main(int, char** argv) {
  std::string mark = std::string(argv[0]) + ".started";
  std::FILE* f = std::fopen(mark.c_str(), "w");
  if (!f) return 1;
  std::fputs("started\n", f);
  return std::fclose(f) == 0 ? 0 : 1;
}
