#pragma once
// One generation request and the context a job carries down.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/ffinfo.h"
#include "core/jsonx.h"

namespace plenko {

struct GenParams {
  std::string PDFPath;
  std::string OutputPath;
  std::string Mode;  // "scroll" exactly gives scroll mode; anything else page-flip
  double StaySeconds = 4.0;
  int64_t Speed = 80;
  int64_t PageCount = 10;
  int64_t DPI = 200;
  int64_t FPS = 30;
  bool EndEnabled = false;
  std::string EndImagePath;
  double EndStaySeconds = 3.0;
  std::string MusicDir;
  std::string Transition = "fade";
  double TransitionSeconds = 0.3;

  bool scrollMode() const { return Mode == "scroll"; }
};

// Reads a request object; an absent object (nullptr) fails with "缺少生成参数". The JSON keys
// belong to the request's definition, beside its fields: the page writes them, the host passes
// the object through unread, and this is the one place that maps them.
Result<GenParams> parseGenParams(const Json* request);

using LogFn = std::function<void(const std::string& line)>;
using ProgressFn = std::function<void(uint64_t cur, uint64_t total, const std::string& msg)>;

// What every step of a job gets: the tools, and callbacks and a cancel flag that may each be absent.
struct genContext {
  FfmpegInfo ff;
  LogFn log;
  ProgressFn progress;
  const std::atomic<bool>* cancel = nullptr;
  // The memory the system can give now, in bytes, none when unknown; when absent the system's
  // own figure is read (memAvailable). Tests put in a figure of their own.
  std::function<std::optional<uint64_t>()> freeMemory = {};

  template <class... A>
  void logf(std::string_view format, const A&... args) const {
    if (log) log(strf(format, args...));
  }
  void report(uint64_t cur, uint64_t total, const std::string& msg) const {
    if (progress) progress(cur, total, msg);
  }
  bool cancelled() const { return cancel && cancel->load(); }
};

}  // namespace plenko
