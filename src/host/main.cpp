#include <csignal>

#include "core/dpi.h"
#include "host/app.h"

int main() {
  // A write to an encoder that has exited must fail, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  plenko::setDPIAwareness();
  plenko::App app;
  return 0;
}
