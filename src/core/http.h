#pragma once
// The program's one HTTP client: GET only, "User-Agent: zelkor-plenko/1.0" and no other
// header of ours, one overall time-out, a connect time-out and an idle time-out, at most 10
// redirects (301, 302, 303, 307 and 308 only; the header goes along), the body streamed to
// the caller in reads of at most 262,144 bytes.
//
// Addresses: the path, query and fragment are sent percent-encoded (blanks, controls,
// non-ASCII bytes and the delimiters no address may hold), existing escapes unchanged.
// Proxy: for an http address the one named by http_proxy or HTTP_PROXY, for an https address
// the one named by https_proxy or HTTPS_PROXY (the lower-case name first), unless no_proxy or
// NO_PROXY lists the host. No other variable (ALL_PROXY included) chooses a proxy.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace plenko {

inline constexpr std::string_view kUserAgent = "zelkor-plenko/1.0";
inline constexpr size_t kHttpReadBytes = 262144;
// Longest wait for a connection to be made (per address of the redirect chain).
inline constexpr std::chrono::milliseconds kHttpConnectTimeout{30000};
// A peer that delivers fewer than kHttpIdleBytes of body within this time ends the request:
// one that sends nothing at all, never ends its head, or trickles a byte now and then.
inline constexpr std::chrono::milliseconds kHttpIdleTimeout{60000};
inline constexpr int64_t kHttpIdleBytes = 1024;

struct HttpHead {
  long status = 0;             // final status after redirects
  int64_t contentLength = -1;  // announced length, -1 when none
};

// How a request ended.
enum class HttpOutcome {
  Done,        // the whole body was delivered (or the sink/head callback stopped it: see `stopped`)
  BadRequest,  // the address cannot be made into a request
  NoAnswer,    // no answer head: connection, name lookup, TLS, time-outs, too many redirects
  BodyError,   // the head arrived, then reading the body failed (broken connection, time-outs)
};

struct HttpResult {
  HttpOutcome outcome = HttpOutcome::Done;
  HttpHead head;
  bool stopped = false;  // a callback answered false
  bool idle = false;     // the idle time-out ended it (NoAnswer before the head, BodyError after)
  std::string error;     // the client's own text for BadRequest / NoAnswer / BodyError
};

struct HttpRequest {
  std::string url;
  std::chrono::milliseconds timeout{20000};  // over the whole exchange, redirects included
  std::chrono::milliseconds connectTimeout = kHttpConnectTimeout;
  // Restarted by every final or redirect head and by every kHttpIdleBytes of body; zero: none.
  std::chrono::milliseconds idleTimeout = kHttpIdleTimeout;
  // What the idle limit is measured with: the steady clock when empty. Tests pass a clock of their
  // own, so that a pause below the limit stays below it however the threads are scheduled.
  std::function<std::chrono::steady_clock::time_point()> idleClock;
  // Called once when the final answer's head is in; answering false ends the request there.
  std::function<bool(const HttpHead&)> onHead;
  // Called for every read that gave bytes (at most kHttpReadBytes); answering false ends the request.
  std::function<bool(std::string_view chunk)> onBody;
};

// The failure of an answer whose status is outside 200..299: `format` filled in with the
// status, the kind HttpStatus and the status as its code, so that callers tell answers apart
// by the status, not by the message.
Error statusError(std::string_view format, long status);

// Performs one GET with a fresh client. A body that ends before its announced length
// without a transfer error counts as Done: callers compare the size themselves.
HttpResult httpGet(const HttpRequest& req);

}  // namespace plenko
