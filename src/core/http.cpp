#include "core/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

#include "core/util.h"

namespace plenko {

namespace {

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
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
  return v;
}

// What one transfer has seen so far. Header lines arrive for every response of a
// redirect chain; only the last (final) one's head is handed to the caller.
struct Transfer {
  const HttpRequest* req = nullptr;
  CURL* curl = nullptr;
  HttpResult result;
  bool headDone = false;  // the final head was handed over
  bool stopped = false;
  int64_t length = -1;    // Content-Length of the response being read
  bool chunked = false;
  bool location = false;  // the response being read names a next address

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
    t->length = -1;
    t->chunked = false;
    t->location = false;
  } else if (startsWithNoCase(line, "location:")) {
    t->location = !trimHeaderValue(line.substr(9)).empty();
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
    if (status >= 300 && status < 400 && t->location) return n;  // a redirect the client follows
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

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HttpResult httpGet(const HttpRequest& req) {
  globalInit();
  HttpResult bad;
  bad.outcome = HttpOutcome::BadRequest;

  // An address that cannot even be parsed never becomes a request.
  std::unique_ptr<CURLU, CurlFree> url(curl_url());
  if (!url) {
    bad.error = "out of memory";
    return bad;
  }
  if (CURLUcode uc = curl_url_set(url.get(), CURLUPART_URL, req.url.c_str(), 0); uc != CURLUE_OK) {
    bad.error = curl_url_strerror(uc);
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

  curl_easy_setopt(c, CURLOPT_CURLU, url.get());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, req.timeout.count())));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kHttpReadBytes));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBodyBytes);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(c);
  HttpResult& r = t.result;
  r.stopped = t.stopped;
  if (t.stopped) return r;  // the caller ended it: Done
  if (rc == CURLE_OK) {
    t.deliverHead();  // a body-less answer never reached the body callback
    r.stopped = t.stopped;
    return r;
  }
  r.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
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
