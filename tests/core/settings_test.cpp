#include "core/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/jsonx.h"
#include "core/paths.h"
#include "core/util.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::slurp;
using testing::TempDir;

// Every name in a folder.
std::vector<std::string> listing(const std::string& dir) {
  // Names come in the order directory_iterator gives, which is unspecified; the tests only compare
  // listings of a single name.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

TEST(SettingsFormat, SortedIndentedEscapedWithoutFinalLineFeed) {
  TempDir t;
  const std::string file = t / "data/plenko.json";
  Json obj = Json::parse(R"({
    "b": 1, "a": {"z": [30, "x", {}], "c": []}, "Z": null, "中文": "值",
    "html": "<a href=\"x\">&</a>", "seps": "\u2028\u2029", "ctl": "q\"b\\n\n\t\r\u0001\u001f",
    "n30": 30, "n03": 0.3, "big": 1e21, "below": 999999999999999999999, "tiny": 1e-7,
    "micro": 0.000001, "neg": -2.5, "t": true, "f": false})");
  // The data folder does not exist yet; the save makes it.
  ASSERT_TRUE(saveSettingsTo(file, obj));
  // Keys are sorted by bytes, so "Z" comes before "a" and "中文" comes last. 999999999999999999999
  // is read as the double 1e21 and written as 1e+21.
  const std::string want =
      "{\n"
      "  \"Z\": null,\n"
      "  \"a\": {\n"
      "    \"c\": [],\n"
      "    \"z\": [\n"
      "      30,\n"
      "      \"x\",\n"
      "      {}\n"
      "    ]\n"
      "  },\n"
      "  \"b\": 1,\n"
      "  \"below\": 1e+21,\n"
      "  \"big\": 1e+21,\n"
      "  \"ctl\": \"q\\\"b\\\\n\\n\\t\\r\\u0001\\u001f\",\n"
      "  \"f\": false,\n"
      "  \"html\": \"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\",\n"
      "  \"micro\": 0.000001,\n"
      "  \"n03\": 0.3,\n"
      "  \"n30\": 30,\n"
      "  \"neg\": -2.5,\n"
      "  \"seps\": \"\\u2028\\u2029\",\n"
      "  \"t\": true,\n"
      "  \"tiny\": 1e-7,\n"
      "  \"中文\": \"值\"\n"
      "}";
  EXPECT_EQ(slurp(file), want);
  EXPECT_EQ(loadSettingsFrom(file), obj) << "every value reads back";
}

TEST(SettingsFormat, EmptyAndAbsentObjectsWriteTwoCharacters) {
  TempDir t;
  // An empty object and a null Json both write "{}".
  for (const Json& v : {Json::object(), Json(nullptr)}) {
    ASSERT_TRUE(saveSettingsTo(t / "s.json", v));
    EXPECT_EQ(slurp(t / "s.json"), "{}");
  }
}

TEST(SettingsFormat, NumbersTakeTheShortestForm) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {30, "30"},        {0.3, "0.3"},      {1e21, "1e+21"},     {1e-7, "1e-7"},    {1e-6, "0.000001"},
      {1.5e-10, "1.5e-10"}, {1e100, "1e+100"}, {-1e-7, "-1e-7"}, {1e20, "100000000000000000000"},
      {123.456, "123.456"}, {5e-324, "5e-324"},
  };
  // Exponent form is used from 1e21 up and below 1e-6: 1e20 prints all 21 digits, 1e-6 prints as
  // 0.000001 and 1e-7 as 1e-7. 5e-324 is the smallest subnormal double.
  for (const auto& c : cases) EXPECT_EQ(dumpJSON(Json(c.v)), c.want) << c.want;
  EXPECT_EQ(dumpJSON(Json(int64_t{-42})), "-42");
  // dumpJSON writes compact text with keys sorted and < escaped.
  EXPECT_EQ(dumpJSON(Json::parse(R"({"b":[1,{"a":"<"}],"a":null})")), R"({"a":null,"b":[1,{"a":"\u003c"}]})");
}

TEST(ParseJSON, NegativeZeroKeepsItsSignThroughASaveAndLoad) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"-0", "-0"},
      {"{\"a\":-0}", "{\"a\":-0}"},
      {"[-0,0,-0.0,-0e3,-10]", "[-0,0,-0,-0,-10]"},
      {"{\"s\":\"-0\",\"z\":-0 }", "{\"s\":\"-0\",\"z\":-0}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parseJSON(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(dumpJSON(*v), c.written);
    // Reading back the written text must give the same text again, so -0 is not turned into 0 on
    // the second pass.
    auto again = parseJSON(dumpJSON(*v));
    ASSERT_TRUE(again);
    EXPECT_EQ(dumpJSON(*again), c.written);
  }
  auto z = parseJSON("-0");
  // The parsed -0 is a float with its sign bit set.
  ASSERT_TRUE(z && z->is_number_float());
  EXPECT_TRUE(std::signbit(z->get<double>()));
  // A leading zero followed by more digits, a trailing letter, and a bare minus are all refused.
  for (const char* bad : {"-00", "-0x", "-"}) EXPECT_FALSE(parseJSON(bad)) << bad;
}

// Only a whole value that is a minus sign and a zero is the negative zero; a "-0" inside an
// exponent is an ordinary number part. Each form stands as a value of a settings object, is read
// by parseJSONObject and by the settings load, and keeps its value through a save and a load.
TEST(SettingsLoad, EveryNumberFormKeepsItsValue) {
  TempDir t;
  const std::string file = t / "plenko.json";
  const struct {
    const char* form;
    const char* written;  // nullptr: the text is refused
  } cases[] = {
      {"1e-0", "1"},           {"4e-0", "4"},  {"2.5E-0", "2.5"}, {"1e-00", "1"},   {"-0", "-0"},
      {"-0.0", "-0"},          {"-0e1", "-0"}, {"-0E-0", "-0"},   {"[-0]", "[-0]"}, {"{\"a\":-0}", "{\"a\":-0}"},
      {"[1e-0,-0]", "[1,-0]"}, {"1E+0", "1"},  {"0", "0"},        {"-01", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    // Each form becomes the value of key v and is checked three ways: by parseJSONObject, by the
    // load, and by a save followed by a load.
    const std::string text = std::string("{\"v\":") + c.form + "}";
    const auto parsed = parseJSONObject(text);
    testing::writeFile(file, text);
    const Json loaded = loadSettingsFrom(file);
    // A null written value means both readers must refuse the text, and the load then gives null.
    if (!c.written) {
      EXPECT_FALSE(parsed);
      EXPECT_EQ(loaded, nullptr);
      continue;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(dumpJSON((*parsed)["v"]), c.written);
    ASSERT_TRUE(loaded.is_object());
    EXPECT_EQ(dumpJSON(loaded["v"]), c.written);
    ASSERT_TRUE(saveSettingsTo(file, loaded));
    const Json again = loadSettingsFrom(file);
    ASSERT_TRUE(again.is_object()) << testing::slurp(file);
    EXPECT_EQ(dumpJSON(again["v"]), c.written);
  }
}

// An object holding arrays nested so that the whole text is `depth` levels deep.
std::string nestedObject(int depth) {
  // The object itself is one level and the depth - 1 brackets add the rest: depth 64 gives {"a":
  // followed by 63 [ and 63 ].
  return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(SettingsLoad, AnythingButOneObjectIsNull) {
  TempDir t;
  struct Case {
    const char* name;
    std::string bytes;
    Json want;
  } cases[] = {
      {"null", "null", nullptr},
      {"array", "[1,2]", nullptr},
      {"number", "3", nullptr},
      {"text", "\"x\"", nullptr},
      {"empty", "", nullptr},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", nullptr},
      {"two objects", "{\"a\":1}{\"b\":2}", nullptr},
      {"trailing garbage", "{\"a\":1} x", nullptr},
      {"cut short", "{\"a\":", nullptr},
      {"comment", "{} // note", nullptr},
      {"white space around", " \r\n\t{\"a\":1}\n ", Json{{"a", 1}}},
      {"repeated key", "{\"a\":1,\"a\":2}", Json{{"a", 2}}},
      {"invalid UTF-8", "{\"a\":\"x\xff\"}", Json{{"a", "x\uFFFD"}}},
      {"lone surrogates", R"({"a":"\ud800x\udc00\ud83d"})", Json{{"a", "\uFFFDx\uFFFD\uFFFD"}}},
      {"surrogate pair", R"({"a":"\ud83d\ude00\\ud800"})", Json{{"a", "\U0001F600\\ud800"}}},
      {"64 levels", nestedObject(64), Json::parse(nestedObject(64))},
      {"65 levels", nestedObject(65), nullptr},
  };
  for (const auto& c : cases) {
    // One file is reused for every case and overwritten each time.
    testing::writeFile(t / "s.json", c.bytes);
    EXPECT_EQ(loadSettingsFrom(t / "s.json"), c.want) << c.name;
  }
  EXPECT_EQ(loadSettingsFrom(t / "missing.json"), nullptr);
  // A folder in the file's place also reads as null.
  EXPECT_EQ(loadSettingsFrom(t.path()), nullptr) << "a folder";
}

TEST(SettingsSave, CreatesTheFolderAndReportsWhatBlocksIt) {
  TempDir t;
  ASSERT_TRUE(saveSettingsTo(t / "new/data/plenko.json", Json{{"k", "v"}}));
  EXPECT_EQ(loadSettingsFrom(t / "new/data/plenko.json"), (Json{{"k", "v"}}));

  // A file named data blocks making the folder; the error names the mkdir that failed, after the
  // save's prefix.
  testing::writeFile(t / "data", "a file in the folder's place");
  auto r = saveSettingsTo(t / "data/plenko.json", Json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "创建配置目录失败: mkdir " + (t / "data") + ": Not a directory");

  // The settings file's place is taken by a folder: the write fails and leaves no temporary file.
  ASSERT_TRUE(makeDirs(t / "busy/plenko.json/inner"));
  // plenko.json is a folder with something inside, so putting the file in its place fails, and
  // only plenko.json may remain in busy afterwards.
  r = saveSettingsTo(t / "busy/plenko.json", Json::object());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().msg.starts_with("保存设置失败: ")) << r.error().msg;
  EXPECT_EQ(listing(t / "busy"), std::vector<std::string>{"plenko.json"});
}

TEST(SettingsSave, OverlappingSavesLeaveOneWholeFile) {
  TempDir t;
  const std::string file = t / "plenko.json";
  std::vector<std::thread> threads;
  // Eight threads make twenty saves each, with a 5000-byte pad so every write is large; a torn or
  // mixed write would show up as a pad of the wrong length or another writer's key.
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(saveSettingsTo(file, Json{{"writer", k}, {"pad", std::string(5000, 'p')}}));
    });
  for (auto& th : threads) th.join();
  Json got = loadSettingsFrom(file);
  ASSERT_TRUE(got.is_object());
  // One writer's whole document, its pad included.
  ASSERT_TRUE(got["writer"].is_number_integer()) << got;
  // writer names whichever thread's document won; any value from 0 to 7 is fine.
  EXPECT_GE(got["writer"].get<int>(), 0);
  EXPECT_LT(got["writer"].get<int>(), 8);
  EXPECT_EQ(got, (Json{{"writer", got["writer"]}, {"pad", std::string(5000, 'p')}}));
  // None of the 160 saves may leave a temporary file behind.
  EXPECT_EQ(listing(t.path()), std::vector<std::string>{"plenko.json"});
}

TEST(ParseJSONObject, OnlyAnObjectAtTheTop) {
  EXPECT_EQ(parseJSONObject("{}"), Json::object());
  EXPECT_EQ(parseJSONObject(" {\"a\":[1]} "), (Json{{"a", {1}}}));
  // A trailing }, an unclosed {, and a leading byte-order mark are refused like any non-object.
  for (const char* bad : {"", " ", "null", "[]", "\"{}\"", "1", "true", "{}}", "{", "\xEF\xBB\xBF{}"})
    EXPECT_FALSE(parseJSONObject(bad)) << bad;
}

TEST(ParseJSON, NestingBeyondSixtyFourLevelsIsRefused) {
  const struct {
    const char* why;
    std::string text;
    bool accepted;
  } cases[] = {
      {"64 levels", nestedObject(64), true},
      {"65 levels", nestedObject(65), false},
      {"64 levels of objects", [] {
         std::string t;
         // 63 wrappers plus the inner {} make 64 levels of objects.
         for (int k = 0; k < 63; ++k) t += "{\"k\":";
         return t + "{}" + std::string(63, '}');
       }(), true},
      {"65 levels of objects", [] {
         std::string t;
         for (int k = 0; k < 64; ++k) t += "{\"k\":";
         return t + "{}" + std::string(64, '}');
       }(), false},
      {"deep but closed between", "[" + std::string(63, '[') + std::string(63, ']') + "," + std::string(63, '[') +
                                      std::string(63, ']') + "]", true},
      {"100000 levels", std::string(100000, '[') + std::string(100000, ']'), false},
      {"brackets inside texts do not count", "{\"a\":\"" + std::string(20000, '[') + "\\\"\"}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto v = parseJSON(c.text);
    EXPECT_EQ(v.has_value(), c.accepted);
    if (v) {
      // Every accepted text must equal what the library's own parser reads from it.
      EXPECT_EQ(*v, Json::parse(c.text));
    }
  }
}

}  // namespace
}  // namespace plenko
