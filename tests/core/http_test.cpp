#include "core/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "support/env.h"
#include "support/loopback_server.h"

namespace plenko {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// Everything one request handed to its callbacks.
struct Seen {
  int heads = 0;
  HttpHead head;
  std::string body;
  std::vector<size_t> chunks;
  HttpResult result;
};

Seen get(const std::string& url, std::chrono::milliseconds timeout = 5000ms) {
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

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// The loopback tests must not be routed through a proxy of the machine.
class HttpTest : public ::testing::Test {
 protected:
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
    if (c.status != 204) {
      EXPECT_EQ(s.head.contentLength, static_cast<int64_t>(c.body.size()));
    }
  }
}

TEST_F(HttpTest, LargeBodyArrivesWholeInBoundedReads) {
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
      res.set_redirect("/r/" + std::to_string(n - 1), n % 2 ? 302 : 301);
      res.set_content("moved", "text/plain");
      return;
    }
    res.set_content("arrived", "text/plain");
  });
  srv.start();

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
    srv.waitRelease(5s);
    res.set_content("late", "text/plain");
  });
  srv.server().Get("/slowbody", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset > 0) {
        srv.waitRelease(5s);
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
  srv.release();
}

TEST_F(HttpTest, ConnectionAndAddressFailures) {
  Seen refused = get("http://127.0.0.1:" + std::to_string(testing::unusedPort()) + "/pkg.7z");
  EXPECT_EQ(refused.result.outcome, HttpOutcome::NoAnswer);
  EXPECT_FALSE(refused.result.error.empty());
  EXPECT_EQ(refused.heads, 0);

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
    testing::ScopedEnv noProxyList("no_proxy", std::nullopt), noProxyListUpper("NO_PROXY", std::nullopt);
    testing::ScopedEnv proxy("http_proxy", srv.url(""));
    s = get("http://download.zelkor.example/plenko/pkg.7z");
  }
  EXPECT_EQ(s.result.outcome, HttpOutcome::Done) << s.result.error;
  EXPECT_EQ(s.body, "via proxy");
  EXPECT_EQ(host, "download.zelkor.example");
  EXPECT_EQ(target, "http://download.zelkor.example/plenko/pkg.7z");
}

}  // namespace
}  // namespace plenko
