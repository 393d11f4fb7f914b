#include "core/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/format.h"
#include "core/util.h"

namespace plenko {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header names are ASCII: compared byte for byte, whatever the locale.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && toLowerASCII(s.substr(0, prefix.size())) == toLowerASCII(prefix);
}

std::string_view trimHeaderValue(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
    v.remove_suffix(1);
  return v;
}

bool followedStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isDigits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool isSchemeText(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  return std::ranges::all_of(s, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  });
}

// Where an address's host part begins and ends (end exclusive); begin == npos when it has
// none (a relative reference).
std::pair<size_t, size_t> authorityOf(std::string_view s) {
  size_t begin = std::string_view::npos;
  if (size_t colon = s.find(':');
      colon != std::string_view::npos && s.substr(colon).starts_with("://") && isSchemeText(s.substr(0, colon))) {
    begin = colon + 3;
  } else if (s.starts_with("//")) {
    begin = 2;
  }
  if (begin == std::string_view::npos) return {begin, begin};
  return {begin, std::min(s.size(), s.find_first_of("/?#", begin))};
}

// Percent-encodes what may not stand in the path, query and fragment of an address: blanks,
// controls, bytes beyond ASCII and " < > \ ^ ` { | }. The scheme, the host part and existing
// escapes stay as they are.
std::string encodeAddress(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto [begin, end] = authorityOf(s);
  const size_t from = begin == std::string_view::npos ? 0 : end;
  std::string out(s.substr(0, from));
  for (char ch : s.substr(from)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || std::string_view("\"<>\\^`{|}").find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// The port written in an address, "" when it names none.
std::string_view portOf(std::string_view s) {
  auto [begin, end] = authorityOf(s);
  if (begin == std::string_view::npos) return {};
  std::string_view host = s.substr(begin, end - begin);
  if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    host.remove_prefix(close == std::string_view::npos ? host.size() : close + 1);
  }
  size_t colon = host.find(':');
  return colon == std::string_view::npos ? std::string_view() : host.substr(colon + 1);
}

// The first of two environment variables that is set and not empty.
std::string envEither(const char* first, const char* second) {
  for (const char* name : {first, second}) {
    if (const char* v = std::getenv(name); v && *v) return v;
  }
  return {};
}

// What one transfer has seen so far. Every address of a redirect chain is one exchange; only
// the final answer's head is handed to the caller.
struct Transfer {
  const HttpRequest* req = nullptr;
  CURL* curl = nullptr;
  HttpResult result;
  bool headDone = false;  // the final head was handed over
  bool stopped = false;
  bool idle = false;  // the idle time-out ended the exchange
  // The response being read.
  int64_t length = -1;  // its Content-Length
  bool chunked = false;
  std::string location;   // the next address it names
  bool redirect = false;  // its head is complete and it is a redirect to follow
  // The idle clock: when it last restarted and the body bytes counted then.
  Clock::time_point mark{};
  int64_t markBytes = 0;
  Clock::time_point idleNow() const { return req->idleClock ? req->idleClock() : Clock::now(); }

  // A status line: what the headers of the previous response said no longer holds.
  void beginResponse() {
    length = -1;
    chunked = false;
    location.clear();
  }

  void beginExchange() {
    beginResponse();
    redirect = false;
    mark = idleNow();
    markBytes = 0;
  }

  // Hands the final head over once; answers false when the caller ends the request.
  bool deliverHead() {
    if (headDone) return true;
    headDone = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    result.head.status = status;
    result.head.contentLength = chunked ? -1 : length;
    if (req->onHead && !req->onHead(result.head)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (startsWithNoCase(line, "HTTP/")) {  // status line: a new response begins
    t->beginResponse();
  } else if (startsWithNoCase(line, "location:")) {
    t->location = trimHeaderValue(line.substr(9));
  } else if (startsWithNoCase(line, "content-length:")) {
    std::string_view v = trimHeaderValue(line.substr(15));
    int64_t len = -1;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), len);
    t->length = (ec == std::errc() && end == v.data() + v.size() && len >= 0) ? len : -1;
  } else if (startsWithNoCase(line, "transfer-encoding:")) {
    const std::string value = toLowerASCII(trimHeaderValue(line.substr(18)));
    if (value.find("chunked") != std::string::npos) t->chunked = true;
  } else if (trimHeaderValue(line).empty()) {  // end of one response's head
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return n;  // an interim answer
    t->mark = t->idleNow();
    if (followedStatus(status) && !t->location.empty()) {
      t->redirect = true;  // its body is of no use: the exchange ends here and the next one begins
      return 0;
    }
    if (!t->deliverHead()) return 0;
  }
  return n;
}

size_t onBodyBytes(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!t->deliverHead()) return 0;
  for (size_t off = 0; off < n; off += kHttpReadBytes) {
    size_t len = std::min(kHttpReadBytes, n - off);
    if (t->req->onBody && !t->req->onBody(std::string_view(data + off, len))) {
      t->stopped = true;
      return 0;
    }
  }
  return n;
}

// Called by the client at least once a second while an exchange runs.
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = t->idleNow();
  if (dlnow - t->markBytes >= kHttpIdleBytes) {
    t->mark = now;
    t->markBytes = dlnow;
    return 0;
  }
  if (t->req->idleTimeout.count() > 0 && now - t->mark >= t->req->idleTimeout) {
    t->idle = true;
    return 1;
  }
  return 0;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(char* s) const { curl_free(s); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlFree>;

// The proxy for one address, set explicitly so that the client's own reading of the
// environment (ALL_PROXY and the rest) never applies.
void chooseProxy(CURL* c, CURLU* url) {
  char* got = nullptr;
  const CURLUcode uc = curl_url_get(url, CURLUPART_SCHEME, &got, 0);
  const std::unique_ptr<char, CurlFree> scheme(got);
  const std::string s = uc == CURLUE_OK && scheme ? toLowerASCII(scheme.get()) : std::string();
  const std::string proxy =
      s == "https" ? envEither("https_proxy", "HTTPS_PROXY") : envEither("http_proxy", "HTTP_PROXY");
  const std::string exceptions = envEither("no_proxy", "NO_PROXY");
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());  // "" is no proxy at all
  curl_easy_setopt(c, CURLOPT_NOPROXY, exceptions.c_str());
}

}  // namespace

Error statusError(std::string_view format, long status) {
  return withKind(errf(format, status), ErrorKind::HttpStatus, status);
}

HttpResult httpGet(const HttpRequest& req) {
  globalInit();
  const auto deadline = Clock::now() + req.timeout;
  HttpResult bad;
  bad.outcome = HttpOutcome::BadRequest;

  // An address that cannot even be parsed never becomes a request. Digits that name no port
  // are a connection that cannot be made rather than a malformed address.
  UrlHandle url(curl_url());
  if (!url) {
    bad.error = "out of memory";
    return bad;
  }
  const std::string address = encodeAddress(req.url);
  if (CURLUcode uc = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0); uc != CURLUE_OK) {
    bad.error = curl_url_strerror(uc);
    if (uc == CURLUE_BAD_PORT_NUMBER && isDigits(portOf(address))) bad.outcome = HttpOutcome::NoAnswer;
    return bad;
  }

  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) {
    bad.error = "out of memory";
    return bad;
  }
  CURL* c = curl.get();
  Transfer t;
  t.req = &req;
  t.curl = c;
  char errbuf[CURL_ERROR_SIZE] = {};
  // curl adds "Accept: */*" on its own; the request carries no header of ours but the User-Agent.
  std::unique_ptr<curl_slist, CurlFree> headers(curl_slist_append(nullptr, "Accept:"));
  const std::string agent(kUserAgent);

  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, for the chosen codes only
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kHttpReadBytes));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBodyBytes);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (req.connectTimeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connectTimeout.count()));
  }

  HttpResult& r = t.result;
  auto noAnswer = [&](std::string error) {
    r.outcome = HttpOutcome::NoAnswer;
    r.error = std::move(error);
    return r;
  };
  CURLcode rc = CURLE_OK;
  for (int redirects = 0;; ++redirects) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return noAnswer(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    curl_easy_setopt(c, CURLOPT_CURLU, url.get());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    chooseProxy(c, url.get());
    errbuf[0] = '\0';
    t.beginExchange();
    rc = curl_easy_perform(c);
    if (!t.redirect) break;

    if (redirects == kMaxRedirects) return noAnswer(strf("Maximum (%d) redirects followed", kMaxRedirects));
    // The next address, relative to this one.
    UrlHandle next(curl_url_dup(url.get()));
    const std::string to = encodeAddress(t.location);
    if (!next) return noAnswer("out of memory");
    if (CURLUcode uc = curl_url_set(next.get(), CURLUPART_URL, to.c_str(), 0); uc != CURLUE_OK) {
      return noAnswer(strf("redirect: %s", curl_url_strerror(uc)));
    }
    url = std::move(next);  // set on the handle before the next exchange
  }

  r.stopped = t.stopped;
  r.idle = t.idle;
  if (t.stopped) return r;  // the caller ended it: Done
  if (rc == CURLE_OK) {
    t.deliverHead();  // a body-less answer never reached the body callback
    r.stopped = t.stopped;
    return r;
  }
  if (t.idle) {
    r.error = strf("stalled: fewer than %d bytes in %d ms", kHttpIdleBytes, req.idleTimeout.count());
  } else {
    r.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  }
  if (!t.headDone) {
    r.outcome = rc == CURLE_URL_MALFORMAT ? HttpOutcome::BadRequest : HttpOutcome::NoAnswer;
    return r;
  }
  // A body that ended cleanly before its announced length: the caller compares sizes.
  // Without an announced length (chunked) a cut body is a read error.
  if (rc == CURLE_PARTIAL_FILE && r.head.contentLength >= 0) {
    r.error.clear();
    return r;
  }
  r.outcome = HttpOutcome::BodyError;
  return r;
}

}  // namespace plenko
