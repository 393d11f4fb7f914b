/*
 * Compares versions as runs of digits and turns fetch failures into messages shown to the user.
 * checkUpdate and fetchChangelog each fetch the latest entry with fetchLatest. On failure they log
 * the full detail and pass the error through userError. Otherwise a blank version falls back to
 * the running one, notes are masked with maskAddresses, and an update is reported only for a
 * strictly newer version.
 */
#include "update/check.h"

#include <limits>

#include "core/runlog.h"
#include "core/scrub.h"
#include "core/util.h"
#include "update/index.h"

namespace plenko {

Json toJson(const updateStatus& s) {
  return Json{{"current", s.Current}, {"latest", s.Latest}, {"hasUpdate", s.HasUpdate},
              {"date", s.Date},       {"notes", s.Notes},   {"error", s.Error}};
}

// "v1.10-rc2" gives [1, 10, 2]; a text with no digits gives [].
std::vector<int64_t> verParts(std::string_view v) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  std::vector<int64_t> parts;
  size_t i = 0;
  while (i < v.size()) {
    if (v[i] < '0' || v[i] > '9') {
      ++i;
      continue;
    }
    int64_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
      int d = v[i] - '0';
      // n > (kMax - d) / 10 is exactly the case where n * 10 + d would pass kMax, so the value
      // saturates instead of overflowing.
      n = n > (kMax - d) / 10 ? kMax : n * 10 + d;  // a run too long for 64 bits stays at the largest value
    }
    parts.push_back(n);
  }
  return parts;
}

// Missing parts count as 0: "1.2" equals "1.2.0", "1.10" is newer than "1.9", and "1.2" is older
// than "1.2-rc1" ([1, 2] against [1, 2, 1]).
int compareVersion(std::string_view a, std::string_view b) {
  auto pa = verParts(a), pb = verParts(b);
  size_t n = std::max(pa.size(), pb.size());
  for (size_t i = 0; i < n; ++i) {
    int64_t x = i < pa.size() ? pa[i] : 0;
    int64_t y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

// A plain, case-sensitive substring test against each marker.
bool looksTechnicalStatus(std::string_view text) {
  // clang-format off
  static constexpr std::string_view markers[] = {
      "http://",  "https://",         "://",           "连接失败",  "请求版本信息失败", "读取版本信息失败",
      "下载失败：", "下载内容读取失败", "error sending", "timed out", "os error",         "index.json"};
  // clang-format on
  for (auto m : markers)
    if (text.find(m) != std::string_view::npos) return true;
  return false;
}

std::string userError(const Error& e) {
  // Only an HttpStatus error with code 404 or 403 counts as a missing package; other kinds with
  // those codes go on to the text test.
  if (e.kind == ErrorKind::HttpStatus && (e.code == 404 || e.code == 403)) return "升级包不存在，请联系售后";
  if (!looksTechnicalStatus(e.msg)) return e.msg;
  return "升级服务器连不上，请检查网络后重试";
}

namespace {

std::vector<std::string> maskedNotes(const std::vector<std::string>& notes) {
  std::vector<std::string> out;
  out.reserve(notes.size());
  for (const auto& n : notes) out.push_back(maskAddresses(n));
  return out;
}

}  // namespace

updateStatus checkUpdate(std::string_view server, const std::string& current) {
  updateStatus st;
  // Latest starts as the running version, so a failed check reports no newer version.
  st.Current = st.Latest = current;
  auto l = fetchLatest(server);
  if (!l) {
    logf("[升级] 检查失败明细：%s", l.error().msg);
    st.Error = userError(l.error());
    return st;
  }
  // A blank version keeps Latest at the running version, which makes HasUpdate false.
  if (auto v = trimSpace(l->version); !v.empty()) st.Latest = std::string(v);
  st.Date = std::string(trimSpace(l->date));
  st.Notes = maskedNotes(l->notes);
  st.HasUpdate = compareVersion(st.Latest, current) == 1;
  return st;
}

// A failure keeps the same shape, with empty entries and the plain message in "error". Success
// carries a single entry for the latest version.
Json fetchChangelog(std::string_view server, const std::string& current) {
  auto l = fetchLatest(server);
  if (!l) {
    logf("[升级] 更新日志读取失败明细：%s", l.error().msg);
    return Json{{"current_version", current},
                {"latest_version", current},
                {"has_update", false},
                {"entries", Json::array()},
                {"error", userError(l.error())}};
  }
  std::string latestVer(trimSpace(l->version));
  if (latestVer.empty()) latestVer = current;
  Json entry{{"ver", latestVer}, {"items", Json(maskedNotes(l->notes))}};
  return Json{{"current_version", current},
              {"latest_version", latestVer},
              {"has_update", compareVersion(latestVer, current) == 1},
              {"entries", Json::array({entry})},
              {"error", ""}};
}

}  // namespace plenko
