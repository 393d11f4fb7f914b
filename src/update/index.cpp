/*
 * Fetches the version index over http and reads it leniently. fetchIndexText collects at most
 * kIndexMaxBytes of a 2xx body and turns transport failures into fixed messages. parseLatest then
 * decodes one JSON object and takes each field from the first key in its list that holds a
 * non-empty value, matching exact key names before case-folded ones. Notes become a list of items
 * through notesOf and splitLines.
 */
#include "update/index.h"

#include <chrono>

#include "core/http.h"
#include "core/util.h"
#include "plenko/config.h"
#include "update/fold.h"

namespace plenko {

std::string indexURL(std::string_view server) {
  return "http://" + std::string(server) + "/up" + "/" + "plenko" + "/index.json";
}

Result<latest> fetchLatest() { return fetchLatest(config::kUpdateServer); }

Result<latest> fetchLatest(std::string_view server) {
  auto text = fetchIndexText(server);
  if (!text) return fail(text.error());
  return parseLatest(*text);
}

Result<std::string> fetchIndexText(std::string_view server) {
  std::string body;
  HttpRequest req;
  req.url = indexURL(server);
  req.timeout = std::chrono::seconds(20);
  req.onHead = [](const HttpHead& h) { return h.status >= 200 && h.status <= 299; };
  req.onBody = [&body](std::string_view chunk) {
    // The body never grows past the cap: with 262000 bytes held, a 1000-byte chunk adds only 144
    // and the callback answers false.
    size_t room = kIndexMaxBytes - body.size();
    body.append(chunk.substr(0, room));
    return body.size() < kIndexMaxBytes;
  };
  HttpResult r = httpGet(req);
  switch (r.outcome) {
    case HttpOutcome::BadRequest: return fail("请求版本信息失败");
    case HttpOutcome::NoAnswer: return fail("请求版本信息失败：error sending request");
    default: break;
  }
  // The status is checked before the body outcome, so a non-2xx answer reports its code even when
  // reading its body also failed.
  if (r.head.status < 200 || r.head.status > 299) return fail(statusError("请求版本信息失败：HTTP %d", r.head.status));
  if (r.outcome == HttpOutcome::BodyError) return fail("读取版本信息失败");
  // A body that ends before its announced length did not arrive whole.
  if (!r.stopped && r.head.contentLength >= 0 && static_cast<int64_t>(body.size()) < r.head.contentLength) {
    return fail("读取版本信息失败");
  }
  return body;
}

Result<latest> parseLatest(std::string_view text) {
  // Three leading marker bytes and surrounding blanks are removed before the text goes to the JSON
  // parser.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  text = trimSpace(text);
  if (text.empty()) return fail("版本信息内容为空");
  auto obj = parseJSONObject(text);
  if (!obj) return fail("版本信息不是合法 JSON");
  latest l;
  l.version = fieldOf(*obj, versionKeys);
  l.downloadURL = fieldOf(*obj, downloadUrlKeys);
  // The index fails only when both version and address are missing; date, notes and file name may
  // stay empty.
  if (l.version.empty() && l.downloadURL.empty()) return fail("版本信息里既没有版本号也没有下载地址");
  l.date = fieldOf(*obj, dateKeys);
  l.notes = notesOf(*obj);
  l.fileName = fieldOf(*obj, fileNameKeys);
  return l;
}

std::string valueToText(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return std::string(trimSpace(v.get_ref<const std::string&>()));
    case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    // Every number, integers included, is read as a double and formatted by trimFloat.
    case Json::value_t::number_float: return trimFloat(v.get<double>());
    case Json::value_t::array: {
      std::string out;
      for (const Json& e : v) {
        std::string t = valueToText(e);
        if (t.empty()) continue;
        if (!out.empty()) out += '\n';
        out += t;
      }
      return out;
    }
    default:  // null, object, anything else
      return {};
  }
}

// All exact names are tried before any folded one. With {"URL":"a","link":"b"} and
// downloadUrlKeys, the exact pass finds "link" and answers "b", even though "URL" folds to the
// earlier key "url".
std::string fieldOf(const Json& obj, std::span<const std::string_view> keys) {
  if (!obj.is_object()) return {};
  for (std::string_view k : keys) {
    auto it = obj.find(k);
    if (it == obj.end()) continue;
    if (std::string t = valueToText(*it); !t.empty()) return t;
  }
  for (std::string_view k : keys) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      if (!equalFold(it.key(), k)) continue;
      if (std::string t = valueToText(it.value()); !t.empty()) return t;
    }
  }
  return {};
}

std::vector<std::string> notesOf(const Json& obj) {
  if (!obj.is_object()) return {};
  for (std::string_view k : notesKeys) {
    auto it = obj.find(k);
    if (it == obj.end()) {
      // Unlike fieldOf, each key gets its folded match before the next key is tried, so
      // {"Notes":...,"changelog":...} takes "Notes".
      for (auto m = obj.begin(); m != obj.end(); ++m) {
        if (equalFold(m.key(), k)) {
          it = m;
          break;
        }
      }
    }
    if (it == obj.end()) continue;
    std::vector<std::string> items;
    // Array elements become one item each, with no cutting at separators; any other value is split
    // like a text.
    if (it->is_array()) {
      for (const Json& e : *it) {
        if (std::string t = valueToText(e); !t.empty()) items.push_back(std::move(t));
      }
    } else {
      items = splitLines(valueToText(*it));
    }
    if (!items.empty()) return items;
  }
  return {};
}

namespace {

// Leading bullets: "-", "*", "·", "•" and blanks, in any mix.
std::string_view dropBullets(std::string_view s) {
  for (;;) {
    if (s.starts_with('-') || s.starts_with('*') || s.starts_with(' ')) {
      s.remove_prefix(1);
    } else if (s.starts_with("\u00B7")) {
      // The middle dot takes two bytes in UTF-8 and the bullet three, so each is removed whole.
      s.remove_prefix(2);
    } else if (s.starts_with("\u2022")) {
      s.remove_prefix(3);
    } else {
      return s;
    }
  }
}

void cutPieces(std::string_view line, std::vector<std::string>& out) {
  while (true) {
    size_t cut = std::string_view::npos, len = 0;
    // The earliest of the three separators cuts first: "a；b|c" yields "a", "b" and "c", and empty
    // pieces are dropped.
    for (std::string_view sep : {std::string_view("|"), std::string_view("\uFF1B"), std::string_view(";")}) {
      size_t p = line.find(sep);
      if (p < cut) cut = p, len = sep.size();
    }
    std::string_view piece = trimSpace(line.substr(0, cut));
    if (!piece.empty()) out.emplace_back(piece);
    if (cut == std::string_view::npos) return;
    line.remove_prefix(cut + len);
  }
}

}  // namespace

std::vector<std::string> splitLines(std::string_view text) {
  std::string t;
  t.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both CR LF and a lone CR become one LF, so Windows and old Mac line ends split alike.
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      t += '\n';
    } else {
      t += text[i];
    }
  }
  std::vector<std::string> items;
  std::string_view rest = t;
  while (true) {
    size_t nl = rest.find('\n');
    // Bullets are dropped only at a line's start: "- a | - b" yields "a" and "- b".
    std::string_view line = trimSpace(dropBullets(rest.substr(0, nl)));
    if (!line.empty()) cutPieces(line, items);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return items;
}

}  // namespace plenko
