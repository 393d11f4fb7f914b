/*
 * Drives App::Call by command name and checks the answers of the simpler commands: unknown names,
 * ping, cancel and is_running with no job, the desktop shortcut, the built-in logo as a Base64
 * data URL, and settings stored in and read from the settings file. A local Base64 decoder checks
 * the logo bytes and base64Encode. The argument helpers argStr and argMap and the event sink
 * behind emit are tested on their own.
 */
#include "host/app.h"

#include <gtest/gtest.h>


#include <filesystem>

#include "command_names.h"
#include "core/fileio.h"
#include "core/paths.h"
#include "core/settings.h"
#include "host/assets.h"
#include "support/env.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

// Call takes the arguments by pointer; the default is an empty object, while some tests pass
// nullptr directly.
Result<Json> call(App& app, const std::string& name, const Json& args = Json::object()) { return app.Call(name, &args); }

TEST(AppCall, NamesOutsideTheTableAreUnknown) {
  App app;
  // Names must match exactly: a change of case, a blank, a trailing line feed or a hyphen for an
  // underscore makes a name unknown, and the message quotes it verbatim.
  for (const char* name : {"PING", " ping", "ping ", "Ping", "", "pong", "load-logo", "start_generate\n"}) {
    auto r = call(app, name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().msg, std::string("未知命令: ") + name);
  }
  // This six-byte name contains a NUL, so the lookup has to compare the whole string and not stop
  // at the first NUL.
  auto embedded = app.Call(std::string("ping\0x", 6), nullptr);
  ASSERT_FALSE(embedded);
  EXPECT_EQ(embedded.error().msg, "未知命令: " + std::string("ping\0x", 6));
}

TEST(AppCall, EveryTableNameIsKnown) {
  // Names served by later parts of the host answer their own error, never "未知命令".
  App app;
  testing::TempDir programDir;
  updateEnv nowhere;  // no real server: a port nothing listens on
  nowhere.server = "127.0.0.1:1";
  nowhere.dir = programDir.path();
  app.setUpdateEndpoints(nowhere);
  // A command may fail on its own terms here; only the unknown-command message counts as a
  // failure.
  for (const char* name : testing::kCommandNames) {
    if (std::string(name).starts_with("pick_") || std::string(name) == "save_settings") continue;  // touch the desktop or disk
    auto r = call(app, name);
    if (!r) {
      EXPECT_FALSE(r.error().msg.starts_with("未知命令")) << name << ": " << r.error().msg;
    }
  }
}

TEST(AppCall, PingAnswersPongWhateverTheArguments) {
  App app;
  const Json array = Json::array({1});
  // ping ignores its arguments: null, an array and an object all answer pong.
  for (const Json* args : {static_cast<const Json*>(nullptr), &array}) {
    auto r = app.Call("ping", args);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "pong");
  }
  auto r = call(app, "ping", Json{{"x", 1}, {"y", {1, 2}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "pong");
}

TEST(AppCall, CancelWithoutAJobStartsNothing) {
  App app;
  auto running = call(app, "is_running");
  ASSERT_TRUE(running);
  EXPECT_EQ(*running, false);

  // With no job running, cancel answers null and is_running stays false.
  auto cancel = app.Call("cancel_generate", nullptr);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(*cancel, nullptr);
  EXPECT_EQ(*call(app, "is_running"), false);
}

TEST(AppCall, ShortcutIsAcceptedAndMakesNothing) {
  testing::TempDir home;
  ASSERT_TRUE(makeDirs(home / "Desktop"));
  Result<Json> r;
  {
    // HOME points at a temporary folder with an empty Desktop only while the App is built and
    // called; the call succeeds, yet the folder stays empty.
    testing::ScopedEnv homeVar("HOME", home.path());
    App app;
    r = call(app, "create_desktop_shortcut", Json{{"name", "x"}});
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(home / "Desktop"));
}

// Standard Base64 (RFC 4648), "=" padding; nullopt on any other character.
std::optional<std::string> base64Decode(std::string_view s) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Valid text comes in groups of four characters; each group gives 24 bits. For example, Zg==
  // gives 25 << 18 | 32 << 12, whose top byte is 102, the letter f.
  if (s.size() % 4) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < s.size(); i += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = s[i + k];
      size_t d = abc.find(c);
      // Padding counts only in the last group and only in its third or fourth place, where it adds
      // zero bits.
      if (c == '=' && i + 4 == s.size() && k >= 2) {
        ++pad;
        d = 0;
      } else if (d == std::string::npos || pad) {
        return std::nullopt;
      }
      v = v << 6 | static_cast<uint32_t>(d);
    }
    // One padding character drops the group's last byte; two drop the last two.
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>(v >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"\xff\xfe\xfd", "//79"}, {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& c : cases) {
    // Each case goes both ways: the encoder must give the expected text, and decoding must give
    // back the input, including bytes above 0x7F and NULs.
    EXPECT_EQ(base64Encode(c.in), c.want);
    EXPECT_EQ(base64Decode(c.want), c.in);
  }
}

TEST(AppCall, LoadLogoIsTheLogoFileByteForByte) {
  App app;
  auto r = app.Call("load_logo", nullptr);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->is_object());
  // The answer is an object of exactly two keys, the source and a data URL whose Base64 must
  // decode to the logo file's bytes.
  EXPECT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)["from"], "builtin");
  const std::string url = (*r)["data_url"].get<std::string>();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(url.starts_with(prefix));
  auto png = base64Decode(std::string_view(url).substr(prefix.size()));
  ASSERT_TRUE(png) << "not standard Base64";
  auto file = readFile(PLENKO_SOURCE_DIR "/frontend/logo.png");
  ASSERT_TRUE(file);
  ASSERT_GT(file->size(), 8u);
  // The file must be a real image of more than 8 bytes starting with the PNG signature, so the
  // comparison below cannot pass on two empty strings.
  EXPECT_TRUE(file->starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_TRUE(*png == *file) << "decoded " << png->size() << " bytes, file has " << file->size();
}

TEST(AppCall, SettingsRoundTripThroughTheStore) {
  App app;
  const std::string file = settingsFile();
  const auto before = readFile(file);
  // The test writes the user's real settings file, so Restore puts the earlier bytes back on every
  // exit, or removes the file if there was none.
  struct Restore {
    std::string path;
    std::optional<std::string> bytes;
    ~Restore() {
      if (bytes) (void)writeFileAtomic(path, *bytes);
      else std::filesystem::remove(path);
    }
  } restore{file, before};

  // A missing or non-object "settings" stores the empty object.
  for (const Json& args : {Json{{"settings", Json::array({1, 2})}}, Json::object(), Json{{"settings", "x"}}}) {
    // A real object is saved first, so the empty object written next is seen to replace it.
    ASSERT_TRUE(call(app, "save_settings", Json{{"settings", {{"old", 1}}}}));
    auto saved = call(app, "save_settings", args);
    ASSERT_TRUE(saved) << saved.error().msg;
    EXPECT_EQ(*saved, nullptr);
    EXPECT_EQ(readFile(file), "{}") << args.dump();
  }
  ASSERT_TRUE(call(app, "save_settings", Json{{"settings", {{"fps", 30}, {"mode", "flip"}}}}));
  auto loaded = app.Call("load_settings", nullptr);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, (Json{{"fps", 30}, {"mode", "flip"}}));

  // With no settings file, load_settings answers null rather than an error or an empty object.
  std::filesystem::remove(file);
  loaded = call(app, "load_settings");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, nullptr);
}

TEST(Arguments, WrongTypesBecomeEmpty) {
  const Json args = {{"s", "  text "}, {"n", 5}, {"b", true}, {"z", nullptr}, {"a", {1}}, {"o", {{"k", 1}}}};
  // argStr returns a string unchanged, blanks included, and an empty string for any other type or
  // a missing key; argMap likewise returns only objects, otherwise an empty object.
  EXPECT_EQ(argStr(args, "s"), "  text ");
  for (const char* key : {"n", "b", "z", "a", "o", "missing"}) EXPECT_EQ(argStr(args, key), "") << key;
  EXPECT_EQ(argMap(args, "o"), (Json{{"k", 1}}));
  for (const char* key : {"s", "n", "b", "z", "a", "missing"}) EXPECT_EQ(argMap(args, key), Json::object()) << key;
}

TEST(Emit, NothingWithoutASinkThenEveryEventInOrder) {
  App app;
  // Before a sink is set, emit drops the event instead of holding it for a later sink, which is
  // why got ends with only two events.
  app.emit("gen-log", "lost");
  std::vector<std::pair<std::string, Json>> got;
  app.setEventSink([&](const std::string& name, const Json& payload) { got.emplace_back(name, payload); });
  app.emit("gen-log", "第一行");
  app.emit("gen-progress", Json{{"cur", 1}, {"total", 2}, {"msg", ""}});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, "gen-log");
  EXPECT_EQ(got[0].second, "第一行");
  EXPECT_EQ(got[1].second["total"], 2);
}

}  // namespace
}  // namespace plenko
