#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/jsonx.h"
#include "core/paths.h"
#include "core/util.h"
#include "support/child.h"
#include "support/env.h"
#include "support/specialfile.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::slurp;
using testing::TempDir;

// Points the per-user store at a fresh folder for one test.
class RegistryStore : public ::testing::Test {
 protected:
  std::string file() const { return dir_ / "zelkorsoft/registry.json"; }
  TempDir dir_;
  testing::ScopedEnv store_{"XDG_CONFIG_HOME", dir_.path()};
};

TEST_F(RegistryStore, LivesUnderTheUserConfigFolder) {
  EXPECT_EQ(registryFile(), file());
  testing::ScopedEnv noStore("XDG_CONFIG_HOME", ""), home("HOME", "/home/someone");
  EXPECT_EQ(registryFile(), "/home/someone/.config/zelkorsoft/registry.json");
}

TEST_F(RegistryStore, UnusableContentReadsEmpty) {
  EXPECT_EQ(readRegistryValue("ffmpeg"), "") << "no file";
  ASSERT_TRUE(makeDirs(dir_ / "zelkorsoft"));
  for (const char* bytes : {"", "not json", "[\"x\"]", "{\"ffmpeg\": 5}", "{\"ffmpeg\": null}",
                            "{\"ffmpeg\": [\"/opt\"]}", "{\"other\": \"/opt\"}", "\xEF\xBB\xBF{\"ffmpeg\": \"/opt\"}"}) {
    testing::writeFile(file(), bytes);
    EXPECT_EQ(readRegistryValue("ffmpeg"), "") << bytes;
  }
  // Nesting of 65 levels is no JSON, as a store of names and texts never holds it.
  testing::writeFile(file(), "{\"ffmpeg\": \"/opt\", \"deep\": " + std::string(64, '[') + std::string(64, ']') + "}");
  EXPECT_EQ(readRegistryValue("ffmpeg"), "") << "65 levels";
  testing::writeFile(file(), "{\"ffmpeg\": \" \\\"/opt/ff mpeg\\\" \"}");
  EXPECT_EQ(readRegistryValue("ffmpeg"), " \"/opt/ff mpeg\" ") << "the value as stored, unchanged";
}

TEST_F(RegistryStore, WriteCreatesTheFolderAndKeepsOtherValues) {
  ASSERT_TRUE(writeRegistryValue("ffmpeg", "/opt/工具/bin"));
  EXPECT_EQ(readRegistryValue("ffmpeg"), "/opt/工具/bin");

  testing::writeFile(file(), R"({"other": "keep", "n": 3})");
  ASSERT_TRUE(writeRegistryValue("ffmpeg", "/new"));
  EXPECT_EQ(*parseJSONObject(slurp(file())), (Json{{"other", "keep"}, {"n", 3}, {"ffmpeg", "/new"}}));

  testing::writeFile(file(), "garbage");
  ASSERT_TRUE(writeRegistryValue("ffmpeg", "/again"));
  EXPECT_EQ(*parseJSONObject(slurp(file())), (Json{{"ffmpeg", "/again"}}));
}

// A number with a zero exponent ("1e-0") is ordinary JSON: the store reads, and a write keeps it.
TEST_F(RegistryStore, ANumberWithAZeroExponentKeepsTheStore) {
  ASSERT_TRUE(makeDirs(dir_ / "zelkorsoft"));
  testing::writeFile(file(), R"({"ffmpeg": "/opt", "n": 1e-0, "m": -2.5E-0})");
  EXPECT_EQ(readRegistryValue("ffmpeg"), "/opt");
  ASSERT_TRUE(writeRegistryValue("ffmpeg", "/new"));
  EXPECT_EQ(*parseJSONObject(slurp(file())), (Json{{"ffmpeg", "/new"}, {"n", 1}, {"m", -2.5}}));
}

TEST_F(RegistryStore, WriteFailureIsReported) {
  testing::writeFile(dir_ / "zelkorsoft", "a file where the folder belongs");
  auto r = writeRegistryValue("ffmpeg", "/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "写入注册表失败: mkdir " + (dir_ / "zelkorsoft") + ": Not a directory");
}

// A pipe in the store's place is no store: reading it would wait for a writer for ever. It reads
// as empty, at once, and a write puts the store there as a file. Run in a child with a limit.
TEST_F(RegistryStore, APipeInItsPlaceReadsEmptyAndAWriteReplacesIt) {
  ASSERT_TRUE(makeDirs(dir_ / "zelkorsoft"));
  testing::makeFifo(file());
  auto said = testing::runInChild([] {
    const std::string before = readRegistryValue("ffmpeg");
    auto w = writeRegistryValue("ffmpeg", "/opt/ff");
    return "[" + before + "] " + (w ? readRegistryValue("ffmpeg") : w.error().msg);
  });
  ASSERT_TRUE(said) << "the store was waited on";
  EXPECT_EQ(*said, "[] /opt/ff");
  struct stat st {};
  ASSERT_EQ(::lstat(file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
}  // namespace plenko
