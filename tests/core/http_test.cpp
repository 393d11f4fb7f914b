/*
 * Runs httpGet against servers on the loopback address: a LoopbackServer whose handlers each test
 * registers before start(), and RawServer peers that write the raw bytes of an answer by hand.
 * Most requests go through get(), which stores every head and body chunk the callbacks hand over
 * in a Seen. The tests then check the outcome (Done, NoAnswer, BodyError or BadRequest), the
 * stopped and idle flags, and what arrived. Together they cover status codes, lengths, redirects,
 * sent headers, the proxy variables, percent-encoding, and the overall, idle and connect time
 * limits.
 */
#include "core/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "support/env.h"
#include "support/loopback_server.h"
#include "support/raw_server.h"
#include "support/wait.h"

namespace plenko {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// Everything one request handed to its callbacks.
struct Seen {
  // Counts onHead calls. The tests expect exactly one even after redirects, and zero when no
  // answer came.
  int heads = 0;
  HttpHead head;
  std::string body;
  // Sizes of the separate onBody calls, kept so a test can bound each read.
  std::vector<size_t> chunks;
  HttpResult result;
};

// Both callbacks return true, so the request runs to its natural end. They capture s by reference,
// and req is local, so they are only used during this httpGet call.
Seen get(const std::string& url, std::chrono::milliseconds timeout = testing::kHangLimit) {
  Seen s;
  HttpRequest req;
  req.url = url;
  req.timeout = timeout;
  req.onHead = [&](const HttpHead& h) {
    ++s.heads;
    s.head = h;
    return true;
  };
  req.onBody = [&](std::string_view chunk) {
    s.body.append(chunk);
    s.chunks.push_back(chunk.size());
    return true;
  };
  s.result = httpGet(req);
  return s;
}

// Builds a deterministic letter sequence. The i / 251 term shifts the 26-letter cycle every 251
// bytes so the text does not repeat with a short period: i=0 gives 'a', i=1 gives 'h', and i=251
// gives (1757+1)%26=16, which is 'q'.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// The loopback tests must not be routed through a proxy of the machine.
class HttpTest : public ::testing::Test {
 protected:
  // noProxy is declared before srv, so it is constructed first and destroyed after the server.
  testing::NoProxy noProxy;
  LoopbackServer srv;
};

TEST_F(HttpTest, StatusLengthAndBodyOfTheFinalAnswer) {
  struct Case {
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {{200, "package"}, {204, ""}, {206, "part"}, {404, "not here"}, {500, "oops"}};
  for (const Case& c : cases) {
    // c is captured by value because the handler outlives this loop iteration.
    srv.server().Get("/s" + std::to_string(c.status), [c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      if (!c.body.empty()) res.set_content(c.body, "application/octet-stream");
    });
  }
  srv.start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Seen s = get(srv.url("/s" + std::to_string(c.status)));
    EXPECT_EQ(s.result.outcome, HttpOutcome::Done) << s.result.error;
    EXPECT_FALSE(s.result.stopped);
    EXPECT_EQ(s.heads, 1);
    EXPECT_EQ(s.head.status, c.status);
    EXPECT_EQ(s.result.head.status, c.status);
    EXPECT_EQ(s.body, c.body);
    // A 204 answer carries no body, so its announced length is not compared.
    if (c.status != 204) {
      EXPECT_EQ(s.head.contentLength, static_cast<int64_t>(c.body.size()));
    }
  }
}

TEST_F(HttpTest, LargeBodyArrivesWholeInBoundedReads) {
  // 3 MiB plus 17 bytes, so the body does not split into equal full reads. Each chunk must be
  // non-empty and no larger than kHttpReadBytes.
  const std::string body = pattern(3 * 1024 * 1024 + 17);
  srv.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  srv.start();
  Seen s = get(srv.url("/big"));
  ASSERT_EQ(s.result.outcome, HttpOutcome::Done) << s.result.error;
  EXPECT_EQ(s.head.contentLength, static_cast<int64_t>(body.size()));
  EXPECT_TRUE(s.body == body);
  for (size_t n : s.chunks) {
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, kHttpReadBytes);
  }
}

TEST_F(HttpTest, NoAnnouncedLengthGivesMinusOne) {
  const std::string body = pattern(100000);
  srv.server().Get("/close", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= body.size()) {
        sink.done();
        return true;
      }
      // Sends 100000 bytes in pieces of 30000, 30000, 30000 and 10000, then calls done().
      size_t n = std::min<size_t>(30000, body.size() - offset);
      return sink.write(body.data() + offset, n);
    });
  });
  srv.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= body.size()) {
        sink.done();
        return true;
      }
      size_t n = std::min<size_t>(30000, body.size() - offset);
      return sink.write(body.data() + offset, n);
    });
  });
  srv.server().set_keep_alive_max_count(1);  // the end of the connection ends the /close body
  srv.start();
  for (const char* path : {"/close", "/chunked"}) {
    SCOPED_TRACE(path);
    Seen s = get(srv.url(path));
    EXPECT_EQ(s.result.outcome, HttpOutcome::Done) << s.result.error;
    EXPECT_EQ(s.head.status, 200);
    EXPECT_EQ(s.head.contentLength, -1);
    EXPECT_TRUE(s.body == body);
  }
}

TEST_F(HttpTest, BodyCutShort) {
  // With an announced length the caller sees a finished transfer and compares sizes itself;
  // a chunked body that breaks off has no length to compare against, so it is a read error.
  const std::string half = pattern(5000);
  srv.server().Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(10000, "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               // The first call writes 5000 of the 10000 announced bytes. The next
                               // call returns false, which ends the response early.
                               if (offset == 0) return sink.write(half.data(), half.size());
                               return false;  // drop the connection
                             });
  });
  srv.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write(half.data(), half.size());
      return false;
    });
  });
  srv.start();

  Seen sized = get(srv.url("/sized"));
  EXPECT_EQ(sized.result.outcome, HttpOutcome::Done) << sized.result.error;
  EXPECT_EQ(sized.head.contentLength, 10000);
  EXPECT_EQ(sized.body, half);

  Seen chunked = get(srv.url("/chunked"));
  EXPECT_EQ(chunked.result.outcome, HttpOutcome::BodyError);
  EXPECT_EQ(chunked.heads, 1);
  EXPECT_FALSE(chunked.result.error.empty());
}

// agents is guarded by mu because handlers run on server threads.
TEST_F(HttpTest, RedirectsUpToTenCarryTheUserAgent) {
  std::mutex mu;
  std::vector<std::string> agents;
  // /r/<n> redirects n more times, then answers.
  srv.server().Get(R"(/r/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mu);
      agents.push_back(req.get_header_value("User-Agent"));
    }
    int n = std::stoi(req.matches[1]);
    if (n > 0) {
      // n % 2 alternates 302 and 301 along the chain, so both codes are followed.
      res.set_redirect("/r/" + std::to_string(n - 1), n % 2 ? 302 : 301);
      res.set_content("moved", "text/plain");
      return;
    }
    res.set_content("arrived", "text/plain");
  });
  srv.start();

  // /r/10 makes 10 redirects plus the final request, hence 11 recorded user agents. /r/11 needs
  // one redirect more than is followed, so no head reaches onHead.
  Seen ten = get(srv.url("/r/10"));
  EXPECT_EQ(ten.result.outcome, HttpOutcome::Done) << ten.result.error;
  EXPECT_EQ(ten.heads, 1);
  EXPECT_EQ(ten.head.status, 200);
  EXPECT_EQ(ten.body, "arrived");  // no redirect body leaks into the answer
  ASSERT_EQ(agents.size(), 11u);
  for (const auto& a : agents) EXPECT_EQ(a, kUserAgent);

  Seen eleven = get(srv.url("/r/11"));
  EXPECT_EQ(eleven.result.outcome, HttpOutcome::NoAnswer);
  EXPECT_EQ(eleven.heads, 0);
  EXPECT_TRUE(eleven.body.empty());
}

TEST_F(HttpTest, RedirectWithoutLocationIsTheAnswer) {
  srv.server().Get("/nowhere", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_content("no location", "text/plain");
  });
  srv.start();
  Seen s = get(srv.url("/nowhere"));
  EXPECT_EQ(s.result.outcome, HttpOutcome::Done) << s.result.error;
  EXPECT_EQ(s.head.status, 302);
  EXPECT_EQ(s.body, "no location");
}

TEST_F(HttpTest, SendsOnlyTheUserAgentOfItsOwn) {
  httplib::Headers seen;
  srv.server().Get("/h", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.headers;
    res.set_content("ok", "text/plain");
  });
  srv.start();
  Seen s = get(srv.url("/h"));
  ASSERT_EQ(s.result.outcome, HttpOutcome::Done) << s.result.error;
  std::set<std::string> names;
  // seen is a multimap of request headers. Names are collected into a set so that order and
  // duplicates do not matter.
  for (const auto& [k, v] : seen) {
    // the server's own notes about the connection, not headers of the request
    if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") names.insert(k);
  }
  EXPECT_EQ(names, (std::set<std::string>{"Host", "User-Agent"}));
  EXPECT_EQ(seen.find("User-Agent")->second, "zelkor-plenko/1.0");
}

TEST_F(HttpTest, OverallTimeOut) {
  // Before the head: no answer. After the head, while the body stalls: a body error.
  srv.server().Get("/slowhead", [&](const httplib::Request&, httplib::Response& res) {
    // Blocks the server thread until release() or kHangLimit. The 300 ms client limit must end the
    // request long before that.
    srv.waitRelease(testing::kHangLimit);
    res.set_content("late", "text/plain");
  });
  srv.server().Get("/slowbody", [&](const httplib::Request&, httplib::Response& res) {
    // Announces 1000 bytes but writes only 10, then stalls on the next call.
    res.set_content_provider(1000, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset > 0) {
        srv.waitRelease(testing::kHangLimit);
        return false;
      }
      return sink.write("0123456789", 10);
    });
  });
  srv.start();

  auto t0 = std::chrono::steady_clock::now();
  Seen head = get(srv.url("/slowhead"), 300ms);
  EXPECT_EQ(head.result.outcome, HttpOutcome::NoAnswer);
  EXPECT_EQ(head.heads, 0);

  Seen body = get(srv.url("/slowbody"), 300ms);
  EXPECT_EQ(body.result.outcome, HttpOutcome::BodyError);
  EXPECT_EQ(body.heads, 1);
  EXPECT_EQ(body.head.contentLength, 1000);
  EXPECT_EQ(body.body, "0123456789");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);  // the time-outs ended both, not the server
  // Frees handlers still blocked in waitRelease so the server can shut down.
  srv.release();
}

TEST_F(HttpTest, ConnectionAndAddressFailures) {
  // Nothing listens on an unused port, so the connection is refused before any head.
  Seen refused = get("http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/pkg.7z");
  EXPECT_EQ(refused.result.outcome, HttpOutcome::NoAnswer);
  EXPECT_FALSE(refused.result.error.empty());
  EXPECT_EQ(refused.heads, 0);

  // Each of these strings must be rejected as an address before any connection is tried.
  for (const char* bad : {"", "http://exa mple.com/x", "http://[::1/x", "::::"}) {
    SCOPED_TRACE(bad);
    Seen s = get(bad);
    EXPECT_EQ(s.result.outcome, HttpOutcome::BadRequest);
    EXPECT_FALSE(s.result.error.empty());
  }
}

TEST_F(HttpTest, CallbacksCanEndTheRequest) {
  const std::string body = pattern(2 * 1024 * 1024);
  std::atomic<int> served{0};
  srv.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    ++served;
    res.set_content(body, "application/octet-stream");
  });
  srv.start();

  HttpRequest atHead;
  atHead.url = srv.url("/big");
  int bodyCalls = 0;
  // The server answers 200, so onHead returns false. The request stops at the head: Done with
  // stopped set, and no body call.
  atHead.onHead = [](const HttpHead& h) { return h.status == 201; };
  atHead.onBody = [&](std::string_view) { return ++bodyCalls, true; };
  HttpResult r = httpGet(atHead);
  EXPECT_EQ(r.outcome, HttpOutcome::Done);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.head.status, 200);
  EXPECT_EQ(bodyCalls, 0);

  HttpRequest atBody;
  atBody.url = srv.url("/big");
  size_t got = 0;
  // Returning false from the first chunk stops the transfer. got is then above zero and below the
  // 2 MiB body.
  atBody.onBody = [&](std::string_view chunk) {
    got += chunk.size();
    return false;
  };
  r = httpGet(atBody);
  EXPECT_EQ(r.outcome, HttpOutcome::Done);
  EXPECT_TRUE(r.stopped);
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, body.size());
}

TEST_F(HttpTest, HonoursTheProxyEnvironment) {
  std::string host, target;
  srv.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    host = req.get_header_value("Host");
    target = req.target;
    res.set_content("via proxy", "text/plain");
  });
  srv.start();
  Seen s;
  {
    // Both spellings of the exclusion list are unset inside this scope, so the loopback proxy
    // cannot be bypassed.
    testing::ScopedEnv noProxyList("no_proxy", std::nullopt), noProxyListUpper("NO_PROXY", std::nullopt);
    testing::ScopedEnv proxy("http_proxy", srv.url(""));
    // The request goes to srv acting as proxy. It sees the whole address as its target, while Host
    // keeps the original name.
    s = get("http://download.zelkor.example/plenko/pkg.7z");
  }
  EXPECT_EQ(s.result.outcome, HttpOutcome::Done) << s.result.error;
  EXPECT_EQ(s.body, "via proxy");
  EXPECT_EQ(host, "download.zelkor.example");
  EXPECT_EQ(target, "http://download.zelkor.example/plenko/pkg.7z");
}


// Each case names the proxy variables it sets; every other proxy variable is unset.
TEST_F(HttpTest, ProxyComesOnlyFromTheHttpAndHttpsVariables) {
  std::mutex mu;
  std::vector<std::string> proxied;  // the first line of every request the proxy saw
  // Records only the first line of each request. CONNECT is refused with 403, so https cases only
  // show that the tunnel was asked for.
  testing::RawServer proxy([&](testing::RawConn& c) {
    std::string head = c.readHead();
    if (head.empty()) return;
    std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(mu);
      proxied.push_back(line);
    }
    if (line.starts_with("CONNECT ")) {
      c.send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nvia proxy");
    }
  });
  srv.server().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  srv.start();
  const std::string via = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::string plain = srv.url("/pkg.7z");
  const std::string closedPort = std::to_string(testing::unusedPort());
  // Nothing listens on closedPort, so a secure request made without the proxy fails instead of
  // reaching any server.
  const std::string secure = "https://127.0.0.1:" + closedPort + "/pkg.7z";

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> vars;
    std::string url;
    std::string proxyLine;  // what the proxy must see; "" when the request must not reach it
  };
  const std::vector<Case> cases = {
      {"upper-case HTTP_PROXY", {{"HTTP_PROXY", via}}, plain, "GET " + plain + " HTTP/1.1"},
      {"lower-case http_proxy", {{"http_proxy", via}}, plain, "GET " + plain + " HTTP/1.1"},
      {"ALL_PROXY is not one of them", {{"ALL_PROXY", via}}, plain, ""},
      {"all_proxy is not one of them", {{"all_proxy", via}}, plain, ""},
      {"HTTPS_PROXY is not for http", {{"HTTPS_PROXY", via}}, plain, ""},
      {"NO_PROXY names the host", {{"HTTP_PROXY", via}, {"NO_PROXY", "127.0.0.1"}}, plain, ""},
      {"no_proxy names the host", {{"http_proxy", via}, {"no_proxy", "localhost,127.0.0.1"}}, plain, ""},
      {"NO_PROXY is a star", {{"HTTP_PROXY", via}, {"NO_PROXY", "*"}}, plain, ""},
      {"NO_PROXY names another host", {{"HTTP_PROXY", via}, {"NO_PROXY", "other.example"}}, plain,
       "GET " + plain + " HTTP/1.1"},
      {"upper-case HTTPS_PROXY", {{"HTTPS_PROXY", via}}, secure, "CONNECT 127.0.0.1:" + closedPort + " HTTP/1.1"},
      {"lower-case https_proxy", {{"https_proxy", via}}, secure, "CONNECT 127.0.0.1:" + closedPort + " HTTP/1.1"},
      {"HTTP_PROXY is not for https", {{"HTTP_PROXY", via}}, secure, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(mu);
      proxied.clear();
    }
    // The ScopedEnv objects are destroyed at the end of each iteration, which resets the variables
    // for the next case. The exclusion lists are unset first, then the case's own variables are
    // set.
    std::vector<std::unique_ptr<testing::ScopedEnv>> env;
    for (const char* v : {"no_proxy", "NO_PROXY"}) env.push_back(std::make_unique<testing::ScopedEnv>(v, std::nullopt));
    for (const auto& [k, v] : c.vars) env.push_back(std::make_unique<testing::ScopedEnv>(k, v));
    Seen s = get(c.url);
    std::lock_guard lock(mu);
    if (c.proxyLine.empty()) {
      // The streamed front() is evaluated only when the expectation fails, that is when proxied is
      // not empty.
      EXPECT_TRUE(proxied.empty()) << proxied.front();
      // Bodies are compared only for the plain address, because secure requests get no answer
      // here.
      if (c.url == plain) {
        EXPECT_EQ(s.body, "direct") << s.result.error;
      }
    } else {
      EXPECT_EQ(proxied, std::vector<std::string>{c.proxyLine});
      if (c.url == plain) {
        EXPECT_EQ(s.body, "via proxy") << s.result.error;
      }
    }
  }
}

TEST_F(HttpTest, FollowsOnlyTheFiveRedirectCodes) {
  srv.server().Get(R"(/c/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_header("Location", "/arrived");
    // 304 is given no content, so its expected body is empty. 300, 304, 305 and 306 come back as
    // the answer itself, with their own status.
    if (res.status != 304) res.set_content("moved", "text/plain");
  });
  srv.server().Get("/arrived", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived", "text/plain");
  });
  srv.start();
  for (int code : {300, 301, 302, 303, 304, 305, 306, 307, 308}) {
    SCOPED_TRACE(code);
    const bool follows = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    Seen s = get(srv.url("/c/" + std::to_string(code)));
    EXPECT_EQ(s.result.outcome, HttpOutcome::Done) << s.result.error;
    EXPECT_EQ(s.heads, 1);
    EXPECT_EQ(s.head.status, follows ? 200 : code);
    EXPECT_EQ(s.body, follows ? "arrived" : code == 304 ? "" : "moved");
  }
}

TEST_F(HttpTest, AddressesAreSentPercentEncoded) {
  std::mutex mu;
  std::string target;
  srv.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    target = req.target;
    res.set_content("ok", "text/plain");
  });
  srv.start();
  // Spaces, quotes, angle brackets and every byte above ASCII become %XX with upper-case hex. An
  // existing %20 is sent unchanged, not encoded a second time.
  const std::pair<std::string, std::string> cases[] = {
      {"/dl/Plenko Setup 1.7.AppImage", "/dl/Plenko%20Setup%201.7.AppImage"},
      {"/dl/\xE6\x96\xB0\xE7\x89\x88.AppImage", "/dl/%E6%96%B0%E7%89%88.AppImage"},
      {"/dl/already%20escaped", "/dl/already%20escaped"},
      {"/q?name=a b&n=\xC3\xA9", "/q?name=a%20b&n=%C3%A9"},
      {"/dl/\"quoted\" <x>", "/dl/%22quoted%22%20%3Cx%3E"},
  };
  for (const auto& [path, sent] : cases) {
    SCOPED_TRACE(path);
    Seen s = get(srv.url(path));
    EXPECT_EQ(s.result.outcome, HttpOutcome::Done) << s.result.error;
    EXPECT_EQ(s.body, "ok");
    std::lock_guard lock(mu);
    EXPECT_EQ(target, sent);
  }
}

TEST_F(HttpTest, APortOutOfRangeIsAFailedConnection) {
  // Digits that name no port are a connection that cannot be made; letters are no address at all.
  const std::pair<const char*, HttpOutcome> cases[] = {
      {"http://127.0.0.1:70000/p.AppImage", HttpOutcome::NoAnswer},
      {"http://127.0.0.1:65536/p.AppImage", HttpOutcome::NoAnswer},
      {"http://127.0.0.1:99999999999/p.AppImage", HttpOutcome::NoAnswer},
      {"http://127.0.0.1:80a/p.AppImage", HttpOutcome::BadRequest},
  };
  for (const auto& [url, outcome] : cases) {
    SCOPED_TRACE(url);
    Seen s = get(url);
    EXPECT_EQ(s.result.outcome, outcome);
    EXPECT_FALSE(s.result.error.empty());
    EXPECT_EQ(s.heads, 0);
  }
}


// Peers that stall are ended by the idle limit, long before the overall one.
TEST_F(HttpTest, StalledPeersEndAtTheIdleLimit) {
  using Talk = testing::RawServer::Talk;
  // Sends one byte, then pauses, and stops as soon as a send or pause fails. It holds the
  // connection open after the last byte.
  auto trickle = [](std::string bytes, std::chrono::milliseconds every) -> Talk {
    return [bytes, every](testing::RawConn& c) {
      c.readHead();
      for (char ch : bytes) {
        if (!c.send(std::string_view(&ch, 1)) || !c.pause(every)) return;
      }
      c.holdOpen();
    };
  };
  struct Case {
    const char* what;
    Talk talk;
    HttpOutcome outcome;
    size_t bodyBytes;
  };
  // Announces 200000 bytes, so a body of any shorter length stays unfinished.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n";
  const std::vector<Case> cases = {
      {"accepts and never answers", [](testing::RawConn& c) { c.readHead(); c.holdOpen(); }, HttpOutcome::NoAnswer, 0},
      {"a head that never ends",
       [](testing::RawConn& c) {
         c.readHead();
         if (!c.send("HTTP/1.1 200 OK\r\n")) return;
         // Header lines keep arriving every 20 ms, but the head never ends. The case still expects
         // an idle ending, so a steady flow of head bytes does not keep the request alive.
         while (c.send("X-Pad: 0123456789\r\n") && c.pause(20ms)) {
         }
       },
       HttpOutcome::NoAnswer, 0},
      {"a head a byte at a time", trickle(head + "body", 150ms), HttpOutcome::NoAnswer, 0},
      {"a body a byte at a time",
       [&](testing::RawConn& c) {
         c.readHead();
         if (!c.send(head)) return;
         // One byte every 100 ms arrives far more often than once a second, yet the request must
         // still end idle. A trickle of single bytes counts as stalled.
         while (c.send("x") && c.pause(100ms)) {
         }
       },
       HttpOutcome::BodyError, 0},
      {"a body that stops halfway",
       [&](testing::RawConn& c) {
         c.readHead();
         if (c.send(head) && c.send(std::string(100000, 'h'))) c.holdOpen();
       },
       HttpOutcome::BodyError, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RawServer peer(c.talk);
    HttpRequest req;
    req.url = peer.url("/pkg.7z");
    // The overall limit is 30 s and the idle limit 1 s. The 15 s bound below shows the idle limit
    // ended each case.
    req.timeout = 30s;
    req.idleTimeout = 1s;
    std::string body;
    req.onBody = [&](std::string_view chunk) { return body.append(chunk), true; };
    const auto t0 = std::chrono::steady_clock::now();
    HttpResult r = httpGet(req);
    EXPECT_EQ(r.outcome, c.outcome) << r.error;
    EXPECT_TRUE(r.idle);
    EXPECT_FALSE(r.error.empty());
    if (c.outcome == HttpOutcome::BodyError) {
      EXPECT_EQ(r.head.status, 200);
    }
    // A bodyBytes of 0 means the exact count is not fixed, only that it stays under
    // kHttpIdleBytes.
    if (c.bodyBytes) {
      EXPECT_EQ(body.size(), c.bodyBytes);
    } else {
      EXPECT_LT(body.size(), static_cast<size_t>(kHttpIdleBytes));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);
  }
}

TEST_F(HttpTest, IdleLimitRestartsWithEveryHeadAndSteadyBody) {
  // Redirect heads and a body that pauses below the limit between bursts keep the request alive,
  // though the whole exchange lasts several idle limits. The client's idle clock is the test's:
  // each pause of the server moves it on by 600 ms once the client holds all that was sent, so
  // no pause reaches the limit however late the threads run.
  std::atomic<std::chrono::steady_clock::rep> idleTicks{0};
  std::atomic<size_t> received{0};
  // Waits until the client holds every byte sent so far, then moves the idle clock on by 600 ms,
  // below the 1 s limit.
  auto pause = [&](size_t sent) {
    testing::waitUntil([&] { return received == sent; });
    idleTicks += std::chrono::steady_clock::duration(600ms).count();
  };
  srv.server().Get("/hop/(\\d)", [&](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    pause(0);
    res.set_redirect("/hop/" + std::to_string(n - 1));
    // /hop/3 leads to /hop/2 and /hop/1, which redirects to /paused. That is three hop pauses plus
    // six body pauses, so the idle clock advances 5.4 s in all.
    if (n == 1) res.set_redirect("/paused");
  });
  const std::string body = pattern(6 * 65536);
  srv.server().Get("/paused", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               pause(offset);
                               // Writes the body in 65536-byte pieces, so offset runs 0, 65536 and
                               // onward, and each pause waits for that many bytes.
                               return sink.write(body.data() + offset, std::min<size_t>(65536, body.size() - offset));
                             });
  });
  srv.start();
  HttpRequest req;
  req.url = srv.url("/hop/3");
  req.timeout = 30s;
  req.idleTimeout = 1s;
  // The clock starts at the epoch and moves only when pause() adds ticks.
  req.idleClock = [&] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(idleTicks)); };
  std::string got;
  req.onBody = [&](std::string_view chunk) {
    got.append(chunk);
    received += chunk.size();
    return true;
  };
  HttpResult r = httpGet(req);
  EXPECT_EQ(r.outcome, HttpOutcome::Done) << r.error;
  EXPECT_FALSE(r.idle);
  EXPECT_EQ(r.head.status, 200);
  EXPECT_TRUE(got == body);
}

TEST_F(HttpTest, ConnectTimeOut) {
  // A listener whose queue is full never completes the handshake.
  testing::RawServer full(nullptr, testing::RawServer::Mode::Backlogged);
  HttpRequest req;
  req.url = full.url("/pkg.7z");
  req.timeout = 20s;
  // Only the connect limit is short. The check below requires the request to end well before the
  // 20 s overall limit, and without being marked idle.
  req.connectTimeout = 300ms;
  req.idleTimeout = 0ms;
  const auto t0 = std::chrono::steady_clock::now();
  HttpResult r = httpGet(req);
  EXPECT_EQ(r.outcome, HttpOutcome::NoAnswer);
  EXPECT_FALSE(r.idle);
  EXPECT_FALSE(r.error.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);  // the connect limit, not the overall one
}

}  // namespace
}  // namespace plenko
