#include "update/check.h"

#include <limits>

#include "core/runlog.h"
#include "core/scrub.h"
#include "core/util.h"
#include "core/version.h"
#include "plenko/config.h"
#include "update/index.h"

namespace plenko {

Json toJson(const updateStatus& s) {
  return Json{{"current", s.Current}, {"latest", s.Latest}, {"hasUpdate", s.HasUpdate},
              {"date", s.Date},       {"notes", s.Notes},   {"error", s.Error}};
}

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
      n = n > (kMax - d) / 10 ? kMax : n * 10 + d;  // a run too long for 64 bits stays at the largest value
    }
    parts.push_back(n);
  }
  return parts;
}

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

std::string userError(std::string_view msg) {
  if (!looksTechnicalStatus(msg)) return std::string(msg);
  if (msg.find("HTTP 404") != std::string_view::npos || msg.find("HTTP 403") != std::string_view::npos) {
    return "升级包不存在，请联系售后";
  }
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

updateStatus checkUpdate() { return checkUpdateAt(config::kUpdateServer, currentVersion()); }
Json fetchChangelog() { return fetchChangelogAt(config::kUpdateServer, currentVersion()); }

updateStatus checkUpdateAt(std::string_view server, const std::string& current) {
  updateStatus st;
  st.Current = st.Latest = current;
  auto l = fetchLatest(server);
  if (!l) {
    logf("[升级] 检查失败明细：%s", l.error().msg);
    st.Error = userError(l.error().msg);
    return st;
  }
  if (auto v = trimSpace(l->version); !v.empty()) st.Latest = std::string(v);
  st.Date = std::string(trimSpace(l->date));
  st.Notes = maskedNotes(l->notes);
  st.HasUpdate = compareVersion(st.Latest, current) == 1;
  return st;
}

Json fetchChangelogAt(std::string_view server, const std::string& current) {
  auto l = fetchLatest(server);
  if (!l) {
    logf("[升级] 更新日志读取失败明细：%s", l.error().msg);
    return Json{{"current_version", current}, {"latest_version", current}, {"has_update", false},
                {"entries", Json::array()},   {"error", userError(l.error().msg)}};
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
