#pragma once
// The update server's version index: fetched over plain http and read leniently.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/jsonx.h"

namespace plenko {

// One parsed version index. At least one of version and downloadURL is non-empty.
struct latest {
  std::string version;
  std::string date;
  std::vector<std::string> notes;
  std::string fileName;
  std::string downloadURL;
};

// The key names each field may stand under, in the order in which they win.
// clang-format off
inline constexpr std::array<std::string_view, 7> versionKeys = {
    "版本", "版本号", "最新版", "最新版本", "version", "ver", "tag"};
inline constexpr std::array<std::string_view, 12> downloadUrlKeys = {
    "下载地址", "下载链接", "下载", "地址", "链接", "url",
    "download", "downloadurl", "download_url", "downurl", "link", "urlc"};
inline constexpr std::array<std::string_view, 7> dateKeys = {
    "更新时间", "更新日期", "时间", "日期", "date", "time", "updated"};
inline constexpr std::array<std::string_view, 13> notesKeys = {
    "更新说明", "更新内容", "更新描述", "更新日志", "说明", "内容", "描述",
    "详情", "notes", "desc", "description", "content", "changelog"};
inline constexpr std::array<std::string_view, 7> fileNameKeys = {
    "文件名", "包名", "名称", "name", "filename", "file", "namec"};
// clang-format on

// Largest part of the index body that is read; the rest is ignored.
inline constexpr size_t kIndexMaxBytes = 262144;

// "http://<server>/up/plenko/index.json" for an update server's "host:port".
std::string indexURL(std::string_view server);

// The index of the configured update server, or of `server` ("host:port").
Result<latest> fetchLatest();
Result<latest> fetchLatest(std::string_view server);
Result<std::string> fetchIndexText(std::string_view server);

Result<latest> parseLatest(std::string_view text);

// The first non-empty value text for a key list: exact names first, then case-insensitive ones.
std::string fieldOf(const Json& obj, std::span<const std::string_view> keys);
// Text form of one decoded JSON value (arrays joined by line feeds, objects empty).
std::string valueToText(const Json& v);
// The release-note items of a decoded index.
std::vector<std::string> notesOf(const Json& obj);
// The items of a notes text: one per line, bullets dropped, cut at "|", "；" and ";".
std::vector<std::string> splitLines(std::string_view text);

}  // namespace plenko
