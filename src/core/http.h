#pragma once
// The program's one HTTP client: GET only, "User-Agent: zelkor-plenko/1.0" and no other
// header of ours, one overall time-out, at most 10 redirects (the header goes along),
// the body streamed to the caller in reads of at most 262,144 bytes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plenko {

inline constexpr std::string_view kUserAgent = "zelkor-plenko/1.0";
inline constexpr size_t kHttpReadBytes = 262144;

struct HttpHead {
  long status = 0;             // final status after redirects
  int64_t contentLength = -1;  // announced length, -1 when none
};

// How a request ended.
enum class HttpOutcome {
  Done,        // the whole body was delivered (or the sink/head callback stopped it: see `stopped`)
  BadRequest,  // the address cannot be made into a request
  NoAnswer,    // no answer head: connection, name lookup, TLS, time-out, too many redirects
  BodyError,   // the head arrived, then reading the body failed (broken connection, time-out)
};

struct HttpResult {
  HttpOutcome outcome = HttpOutcome::Done;
  HttpHead head;
  bool stopped = false;  // a callback answered false
  std::string error;     // the client's own text for BadRequest / NoAnswer / BodyError
};

struct HttpRequest {
  std::string url;
  std::chrono::milliseconds timeout{20000};
  // Called once when the final answer's head is in; answering false ends the request there.
  std::function<bool(const HttpHead&)> onHead;
  // Called for every read that gave bytes (at most kHttpReadBytes); answering false ends the request.
  std::function<bool(std::string_view chunk)> onBody;
};

// Performs one GET with a fresh client. A body that ends before its announced length
// without a transfer error counts as Done: callers compare the size themselves.
HttpResult httpGet(const HttpRequest& req);

}  // namespace plenko
