#include "core/runlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/fdio.h"
#include "core/paths.h"
#include "core/scrub.h"

namespace plenko {
namespace {

std::mutex& logLock() {
  static std::mutex m;
  return m;
}

void rotateAndAppend(const std::string& path, std::string_view line) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_size > kLogRotateBytes) {
    (void)std::rename(path.c_str(), (path + ".1").c_str());
  }
  // The lock is held here, so the open must never wait: a pipe in the log's place would hold up
  // every line of every thread until a reader came. The log is a regular file or nothing, and a
  // link in its place is not followed: the line would land in whatever file it names.
  ownedFd fd{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (!fd) return;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  (void)!::write(fd.get(), line.data(), line.size());
}

}  // namespace

std::string logTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

void appendLogLine(const std::string& path, std::string_view line) {
  std::lock_guard lock(logLock());
  rotateAndAppend(path, line);
}

void logLine(std::string_view message) {
  std::string text = logTimestamp();
  text += ' ';
  text += message;
  text = maskAddresses(text);
  // A message stays one line of the file, so that no text it holds (a file name, say) can stand
  // as a line of its own; carriage returns stay, as the encoder's own lines carry them.
  detail::replaceAll(text, "\n", "\\n");
  text += '\n';

  std::lock_guard lock(logLock());
  static std::string path;  // fixed at the first line, for the life of the process
  if (path.empty()) path = joinPath(tempRoot(), "run.log");
  rotateAndAppend(path, text);
}

}  // namespace plenko
