// A stand-in for the encoder: takes ffmpeg's raw-frame argument list, copies the raw stream from
// standard input into the output file (the last argument) and records its arguments beside it
// ("<output>.args", one per line). Options of its own come first:
//   --fake-fail-after N   stop reading after N whole frames (the "-s" size) and exit
//   --fake-exit S         exit status (default 0; 1 after --fake-fail-after unless given)
//   --fake-stderr TEXT    written to standard error before the exit
//   --fake-read-pause-us U  pause before every read, so that the writer runs ahead of it
//   --fake-stop-after N   after N whole frames, write its process id to "<output>.pid" and stop
//                         itself (SIGSTOP): an encoder that no longer reads but still holds the pipe
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  long long failAfter = -1;
  int status = -1;
  std::string errText;
  long pauseUs = 0;
  long long stopAfter = -1;
  int i = 1;
  for (; i + 1 < argc && std::strncmp(argv[i], "--fake-", 7) == 0; i += 2) {
    std::string opt = argv[i];
    if (opt == "--fake-fail-after") failAfter = std::atoll(argv[i + 1]);
    else if (opt == "--fake-exit") status = std::atoi(argv[i + 1]);
    else if (opt == "--fake-stderr") errText = argv[i + 1];
    else if (opt == "--fake-read-pause-us") pauseUs = std::atol(argv[i + 1]);
    else if (opt == "--fake-stop-after") stopAfter = std::atoll(argv[i + 1]);
  }
  std::vector<std::string> args(argv + i, argv + argc);
  if (args.empty()) return 2;
  const std::string& output = args.back();

  long long frameBytes = 0;
  for (size_t k = 0; k + 1 < args.size(); ++k) {
    int w = 0, h = 0;
    if (args[k] == "-s" && std::sscanf(args[k + 1].c_str(), "%dx%d", &w, &h) == 2) frameBytes = 3LL * w * h;
  }

  if (FILE* a = std::fopen((output + ".args").c_str(), "w")) {
    for (const auto& s : args) std::fprintf(a, "%s\n", s.c_str());
    std::fclose(a);
  }
  FILE* out = std::fopen(output.c_str(), "wb");
  if (!out) return 3;

  long long limit = failAfter >= 0 ? failAfter * frameBytes : -1;
  long long got = 0;
  std::vector<char> buf(1 << 20);
  const long long stopAt = stopAfter >= 0 ? stopAfter * frameBytes : -1;
  while (limit < 0 || got < limit) {
    if (got == stopAt) {
      std::fflush(out);
      if (FILE* p = std::fopen((output + ".pid").c_str(), "w")) {
        std::fprintf(p, "%d\n", static_cast<int>(::getpid()));
        std::fclose(p);
      }
      ::raise(SIGSTOP);
    }
    size_t want = buf.size();
    if (limit >= 0 && static_cast<long long>(want) > limit - got) want = static_cast<size_t>(limit - got);
    if (stopAt >= 0 && got < stopAt && static_cast<long long>(want) > stopAt - got) want = static_cast<size_t>(stopAt - got);
    if (pauseUs > 0) ::usleep(static_cast<useconds_t>(pauseUs));
    ssize_t n = ::read(0, buf.data(), want);
    if (n <= 0) break;
    std::fwrite(buf.data(), 1, static_cast<size_t>(n), out);
    got += n;
  }
  std::fclose(out);
  if (!errText.empty()) std::fputs(errText.c_str(), stderr);
  if (status < 0) status = failAfter >= 0 ? 1 : 0;
  return status;
}
