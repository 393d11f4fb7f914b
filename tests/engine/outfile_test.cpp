// The hidden file the final video is written to before it takes the output's name.
#include "engine/outfile.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace plenko
