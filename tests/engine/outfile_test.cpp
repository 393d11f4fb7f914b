// The hidden file the final video is written to before it takes the output's name.
#include "engine/outfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "support/tempdir.h"

namespace plenko {
namespace {

// ffmpeg picks the container from what follows the last dot of the path it is given, so the
// hidden file carries exactly what follows the last dot of the output's own name. A name with
// nothing after a dot gets ".mp4": the file that the copy path writes there is an MP4.
TEST(OutputTempPath, KeepsTheOutputsExtensionInTheSameFolder) {
  struct Case {
    std::string output, suffix;
  } cases[] = {
      {"/v/out.mp4", ".mp4"},
      {"/v/out.mkv", ".mkv"},
      {"/v/OUT.MKV", ".MKV"},
      {"/v/film.tar.mov", ".mov"},
      {"/v/out", ".mp4"},
      {"/v/out.", ".mp4"},
      {"/v/.mkv", ".mkv"},
      // A dot in a folder name is no extension of the file.
      {"/v.mp4/out", ".mp4"},
      {"/v.mkv/out", ".mp4"},
      {"myvideo", ".mp4"},
      {"rel.d/clip.webm", ".webm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string temp = outputTempPath(c.output);
    const std::string folder = c.output.substr(0, c.output.rfind('/') + 1);
    ASSERT_TRUE(temp.starts_with(folder + ".plenko-")) << temp;
    const std::string name = temp.substr(folder.size());
    // ".plenko-" and sixteen hex digits, then the suffix.
    ASSERT_EQ(name.size(), 8 + 16 + c.suffix.size()) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 8), c.suffix.empty() ? std::string::npos : 24) << name;
    EXPECT_EQ(name.substr(24), c.suffix);
  }
  EXPECT_NE(outputTempPath("/v/out.mkv"), outputTempPath("/v/out.mkv"));
}

// The probe's own name is short, so it cannot tell a name too long for the output's folder: the
// check measures the name itself, in bytes, against what that folder's file system takes.
TEST(CheckOutputWritable, RefusesANameLongerThanTheFolderTakes) {
  testing::TempDir dir;
  const long limit = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 8) << "the folder's file system tells no name limit";
  const auto bytes = static_cast<size_t>(limit);
  // A name of `n` bytes ending ".mp4"; `wide` fills it with three-byte characters as far as they go.
  auto name = [](size_t n, bool wide) {
    std::string stem;
    while (wide && stem.size() + 3 <= n - 4) stem += "视";
    return stem + std::string(n - 4 - stem.size(), 'v') + ".mp4";
  };
  struct Case {
    const char* what;
    std::string name;
    bool refused;
  } cases[] = {
      {"a name of exactly the limit", name(bytes, false), false},
      {"one byte over the limit", name(bytes + 1, false), true},
      {"a multi-byte name of exactly the limit", name(bytes, true), false},
      // Far fewer characters than the limit, but more bytes.
      {"a multi-byte name one byte over", name(bytes + 1, true), true},
      {"a short name", "video.mp4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string output = dir / c.name;
    auto r = checkOutputWritable(output);
    if (c.refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().msg, "open " + output + ": File name too long");
      EXPECT_EQ(outputWriteError(r.error()).msg, "写入输出文件失败: open " + output + ": File name too long");
    } else {
      EXPECT_TRUE(r) << r.error().msg;
    }
    // The probe is gone either way, and the output was never made.
    EXPECT_EQ(testing::namesIn(dir.path()), std::set<std::string>{});
  }
}

}  // namespace
}  // namespace plenko
