// Whole generation jobs with the real ffmpeg and ffprobe, in both modes, from a made PDF to the
// final MP4: end picture, music, frame-rate check, failures and cancellation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/paths.h"
#include "engine/job.h"
#include "harness.h"
#include "support/media.h"
#include "support/pdfmaker.h"
#include "support/picturemaker.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

namespace fs = std::filesystem;
using testing::Recorder;
using testing::TempDir;
using testing::slurp;
using testing::writeFile;
using testing::writeScript;

// Every line of `want` appears in `lines`, in this order (other lines may come between).
::testing::AssertionResult inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
  // at is the index just past the last match, so each wanted line must be found after the one
  // before it, and a wanted line listed twice needs two separate occurrences in the log.
  size_t at = 0;
  for (const auto& w : want) {
    // The search starts at at, not at the beginning, and that is what enforces order. For lines
    // {a, b, a} and want {a, a}, the first a matches index 0, and the second is searched from
    // index 1 and matches index 2.
    auto it = std::find(lines.begin() + static_cast<long>(at), lines.end(), w);
    if (it == lines.end()) {
      std::string all;
      // On failure the whole log is appended, one indented line per entry, so the message shows
      // what was logged in place of the missing line.
      for (const auto& l : lines) all += "\n  | " + l;
      return ::testing::AssertionFailure() << "missing in order: \"" << w << "\"; the lines were:" << all;
    }
    at = static_cast<size_t>(it - lines.begin()) + 1;
  }
  return ::testing::AssertionSuccess();
}

// True when any recorded line begins with prefix. Tests use it negatively to show that a whole
// stage, such as the end picture or the music stage, never logged anything.
bool hasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// Letter pages at 20 DPI are 170 × 220 pixels: small frames keep the real encoder quick.
struct Job : ::testing::Test {
  TempDir root;  // this test's own temp root: parallel test processes never sweep each other
  // work holds the PDF, the output folder and any inputs a test makes. It is kept apart from root
  // so that checks on root see only what the job itself put there.
  TempDir work;
  Recorder rec;
  GenParams p;

  // Every test starts from a three-page PDF with flip-mode settings. At 10 fps and 1 s per page
  // that is 10 frames a page and 30 in all, which several tests assert.
  void SetUp() override {
    testing::writePDF(work / "doc.pdf", testing::samePages(3));
    p.PDFPath = work / "doc.pdf";
    p.OutputPath = work / "out/video.mp4";
    p.DPI = 20;
    p.FPS = 10;
    p.StaySeconds = 1;
    p.EndStaySeconds = 1;
    p.Speed = 80;
    // The output folder exists before the job, so tests can check that a refused job left it
    // empty.
    fs::create_directory(work / "out");
  }
  // runJobIn is given this test's root as the temp root, so the job's temp folder and its sweep
  // stay inside it. generateInner is passed in as the work the job does.
  Result<void> run(const genContext& ctx) { return runJobIn(root.path(), p, ctx, generateInner); }
  Result<void> run() { return run(rec.ctx()); }
  // Returns the temp folder path the job logged, or an empty string if no such line was logged.
  // Tests compare it with the cleanup line and check that the folder is gone.
  std::string tempLine() const {
    for (const auto& l : rec.lines) {
      if (l.starts_with("[临时目录] ")) return l.substr(std::string("[临时目录] ").size());
    }
    return "";
  }
};

TEST_F(Job, FlipWithoutExtras) {
  // If the job fails, the last log line, which is the failure line, becomes the assertion message.
  ASSERT_TRUE(run()) << rec.lines.back();
  auto v = testing::probeVideo(p.OutputPath);
  EXPECT_EQ(v.codec, "h264");
  EXPECT_EQ(v.width, 170);
  EXPECT_EQ(v.height, 220);
  EXPECT_EQ(v.rate, "10/1");
  // 3 pages × 1 s × 10 fps gives 30 frames.
  EXPECT_EQ(v.frames, 30);
  // An empty codec name means the file has no audio stream.
  EXPECT_EQ(testing::streamCodec(p.OutputPath, "a"), "");

  std::string dir = tempLine();
  // A flip job's temp folder name starts with flip_, and the folder must not exist once the job
  // has returned.
  ASSERT_TRUE(baseName(dir).starts_with("flip_")) << dir;
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(inOrder(rec.lines, {
                                     "  模式: 翻页",
                                     "[临时目录] " + dir,
                                     "正在渲染PDF页面 (翻页模式，逐页直送管道)...",
                                     "基础视频生成完成，时长: 3.0s",
                                     "正在合成最终视频...",
                                     "[帧率] 校验通过：10 fps",
                                     "[音频] 无音频，直接输出视频: " + p.OutputPath,
                                     "[清理] 删除临时目录: " + dir,
                                 }));
  auto size = fs::file_size(p.OutputPath);
  // The closing line gives the size in MB, which is bytes divided by 1048576 printed to two
  // decimals, and it must match exactly.
  EXPECT_EQ(rec.lines.back(), strf("视频生成完成: %s（%.2f MB）", p.OutputPath, size / 1048576.0));
  EXPECT_FALSE(hasPrefix(rec.lines, "[结尾"));
  EXPECT_FALSE(hasPrefix(rec.lines, "正在处理背景音乐"));
  // After a successful job nothing at all is left under the temp root.
  EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST_F(Job, ScrollWithEndPictureFileAndMusic) {
  // Scroll mode with the end picture given as a single file, plus one 10 s tone in the music
  // folder. The tone is longer than the video, so it is only trimmed.
  p.Mode = "scroll";
  p.EndEnabled = true;
  testing::writePNG(work / "end.png", testing::rgbaPixels(40, 30, {250, 200, 0, 255}));
  p.EndImagePath = work / "end.png";
  fs::create_directory(work / "music");
  testing::makeTone(work / "music/song.mp3", 10);
  p.MusicDir = work / "music";

  ASSERT_TRUE(run()) << rec.lines.back();
  // Range 660 − 220 = 440 px at 80 px/s and 10 fps: 55 scroll frames, then 10 end frames.
  auto v = testing::probeVideo(p.OutputPath);
  EXPECT_EQ(v.width, 170);
  EXPECT_EQ(v.height, 220);
  // 55 scroll frames plus 10 end frames gives 65 frames, which at 10 fps is 6.5 s. The music is
  // cut to the same length, so the file lasts about 6.5 s.
  EXPECT_EQ(v.frames, 65);
  EXPECT_EQ(testing::streamCodec(p.OutputPath, "a"), "aac");
  EXPECT_NEAR(testing::mediaDuration(p.OutputPath), 6.5, 0.15);

  std::string dir = tempLine();
  EXPECT_TRUE(baseName(dir).starts_with("scroll_")) << dir;
  EXPECT_TRUE(inOrder(rec.lines, {
                                     "  模式: 滚动",
                                     "  滚动速度: 80 像素/秒",
                                     "  结尾图片: 启用",
                                     "  背景音乐: 启用 (目录: " + p.MusicDir + ")",
                                     "[临时目录] " + dir,
                                     "[结尾图片] 使用固定图片: " + p.EndImagePath,
                                     "正在渲染PDF页面 (滚动模式，需拼接长图)...",
                                     "基础视频生成完成，时长: 6.5s",
                                     "正在处理背景音乐... (目录: " + p.MusicDir + ")",
                                     "[音乐] 找到 1 首音乐（随机顺序）",
                                     "[音乐] 裁剪到 6.5s",
                                     "背景音乐已准备完成: " + dir + "/trimmed_music.mp3",
                                     "正在合成最终视频...",
                                     "[帧率] 校验通过：10 fps",
                                     "[音频] 合并音视频到最终文件",
                                     "[FFmpeg] 合并音视频",
                                     "[清理] 删除临时目录: " + dir,
                                 }));
  // Only the start of the closing line is checked; the size after the bracket is not.
  EXPECT_TRUE(rec.lines.back().starts_with("视频生成完成: " + p.OutputPath + "（"));
  EXPECT_FALSE(fs::exists(dir));
}

// An output named without an extension is an MP4 with or without music, and the hidden file the
// mux wrote beside it has taken its name.
TEST_F(Job, OutputNameWithoutExtensionIsAnMP4WithSound) {
  fs::create_directory(work / "music");
  // A 4 s tone against a 3 s video, so music is muxed and the mux path is exercised for a name
  // without an extension.
  testing::makeTone(work / "music/song.mp3", 4);
  p.MusicDir = work / "music";
  p.OutputPath = work / "out/myvideo";

  ASSERT_TRUE(run()) << rec.lines.back();
  EXPECT_TRUE(inOrder(rec.lines, {"[音频] 合并音视频到最终文件", "[FFmpeg] 合并音视频", "  [完成]"}));
  // This is ffprobe's format name for the MP4 family. The container is recognised from the
  // content, since the name has no extension.
  EXPECT_EQ(testing::containerName(p.OutputPath), "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(testing::streamCodec(p.OutputPath, "v"), "h264");
  EXPECT_EQ(testing::streamCodec(p.OutputPath, "a"), "aac");
  // The output folder holds only the final name, with no hidden file left beside it.
  EXPECT_EQ(testing::namesIn(work / "out"), std::set<std::string>{"myvideo"});
}

TEST_F(Job, FlipWithEndPictureFromAFolder) {
  p.EndEnabled = true;
  fs::create_directory(work / "ends");
  testing::writePNG(work / "ends/only.png", testing::rgbaPixels(20, 20, {0, 0, 255, 255}));
  // The text file sits in the folder but is not a picture, so the random pick can only choose
  // only.png.
  writeFile(work / "ends/notes.txt", "x");
  p.EndImagePath = work / "ends";
  ASSERT_TRUE(run()) << rec.lines.back();
  // Three pages of 10 frames, then 10 end frames.
  EXPECT_EQ(testing::probeVideo(p.OutputPath).frames, 40);
  EXPECT_TRUE(inOrder(rec.lines, {
                                     "  结尾图片: 启用",
                                     "[结尾图片] 文件夹随机选择: " + (work / "ends/only.png"),
                                     "正在渲染PDF页面 (翻页模式，逐页直送管道)...",
                                     "基础视频生成完成，时长: 4.0s",
                                 }));
}

TEST_F(Job, OneSongChosenThreeTimesForA25SecondVideo) {
  // Five pages held 5 s each at 2 fps: a 25 s video.
  testing::writePDF(work / "doc.pdf", testing::samePages(5));
  // 5 pages × 5 s × 2 fps gives 50 frames. The single 10 s song must be taken three times, 30 s in
  // all, to cover 25 s, and is then trimmed back to 25 s.
  p.FPS = 2;
  p.StaySeconds = 5;
  fs::create_directory(work / "music");
  testing::makeTone(work / "music/song.mp3", 10);
  p.MusicDir = work / "music";

  ASSERT_TRUE(run()) << rec.lines.back();
  auto v = testing::probeVideo(p.OutputPath);
  EXPECT_EQ(v.frames, 50);
  EXPECT_EQ(v.rate, "2/1");
  EXPECT_EQ(testing::streamCodec(p.OutputPath, "a"), "aac");
  // Exactly three selection lines for the one song, each adding its 10 s.
  EXPECT_EQ(std::count_if(rec.lines.begin(), rec.lines.end(),
                          [](const std::string& l) { return l.starts_with("  选取: song.mp3 (+10.0s"); }),
            3);
  EXPECT_TRUE(inOrder(rec.lines, {
                                     "基础视频生成完成，时长: 25.0s",
                                     "[音乐] 找到 1 首音乐（随机顺序）",
                                     "[音乐] 拼接音频（目标时长 25.0s）",
                                     "[音乐] 裁剪到 25.0s",
                                     "背景音乐已准备完成: " + tempLine() + "/trimmed_music.mp3",
                                 }));
  // The final file's length is checked against the 25 s target with 0.2 s tolerance.
  EXPECT_NEAR(testing::mediaDuration(p.OutputPath), 25.0, 0.2);
}

TEST_F(Job, MusicThatCannotBeMeasuredGivesASilentVideo) {
  fs::create_directory(work / "music");
  // Both files are found as music but neither can be measured, so the job goes on and produces a
  // silent video instead of failing.
  writeFile(work / "music/a.mp3", "not audio");
  writeFile(work / "music/b.ogg", "not audio either");
  p.MusicDir = work / "music";
  ASSERT_TRUE(run()) << rec.lines.back();
  EXPECT_EQ(testing::streamCodec(p.OutputPath, "a"), "");
  EXPECT_TRUE(inOrder(rec.lines, {
                                     "正在处理背景音乐... (目录: " + p.MusicDir + ")",
                                     "[音乐] 找到 2 首音乐（随机顺序）",
                                     "未找到音乐文件，将生成无声视频",
                                     "正在合成最终视频...",
                                     "[音频] 无音频，直接输出视频: " + p.OutputPath,
                                 }));
}

TEST_F(Job, MissingMusicFolderIsNoMusicWithoutALine) {
  p.MusicDir = work / "no such folder";
  // A music folder that does not exist is treated as no music. The settings line still names the
  // folder, but neither the music stage line nor the not-found line appears.
  ASSERT_TRUE(run()) << rec.lines.back();
  EXPECT_TRUE(inOrder(rec.lines, {"  背景音乐: 启用 (目录: " + p.MusicDir + ")", "基础视频生成完成，时长: 3.0s",
                                  "正在合成最终视频..."}));
  EXPECT_FALSE(hasPrefix(rec.lines, "正在处理背景音乐"));
  EXPECT_FALSE(hasPrefix(rec.lines, "未找到音乐文件"));
}

TEST_F(Job, FrameRateMismatchForcesTheReencode) {
  TempDir tools;
  // The probe reports 24 fps for every video; other questions go to the real ffprobe.
  std::string probe = writeScript(tools / "ffprobe",
                                  "case \"$*\" in *avg_frame_rate*) echo 24/1; exit 0;; esac\n"
                                  "exec /usr/bin/ffprobe \"$@\"\n");
  // Real ffmpeg is paired with the fake probe, so only the frame-rate check sees the wrong rate.
  ASSERT_TRUE(run(rec.ctx("/usr/bin/ffmpeg", probe))) << rec.lines.back();
  EXPECT_TRUE(inOrder(rec.lines, {
                                     "正在合成最终视频...",
                                     "[帧率] 实际 24.000 fps ≠ 目标 10 fps，强制转码统一…",
                                     "[FFmpeg] 强制统一帧率",
                                     "  [完成]",
                                     "[音频] 无音频，直接输出视频: " + p.OutputPath,
                                 }));
  // After the forced re-encode, the output really is at 10 fps.
  EXPECT_EQ(testing::probeVideo(p.OutputPath).rate, "10/1");
}

TEST_F(Job, EncoderFailureRemovesTheFolderAndEndsWithTheFailureLine) {
  TempDir tools;
  writeFile(work / "out/video.mp4", "the user's earlier video");
  // The fake encoder reads and discards all its piped input, then writes an error to stderr and
  // exits with status 1.
  std::string ffmpeg = writeScript(tools / "ffmpeg", "cat > /dev/null\necho 'Unknown encoder' >&2\nexit 1\n");
  auto r = run(rec.ctx(ffmpeg));
  ASSERT_FALSE(r);
  // The job's error is the flip encoding failure. The encoder's stderr is echoed into the log.
  EXPECT_EQ(r.error().msg, "翻页视频编码失败");
  std::string dir = tempLine();
  ASSERT_GE(rec.lines.size(), 2u);
  // Cleanup is logged second to last, just before the failure line.
  EXPECT_EQ(rec.lines[rec.lines.size() - 2], "[清理] 删除临时目录: " + dir);
  EXPECT_EQ(rec.lines.back(), "生成失败: 翻页视频编码失败");
  EXPECT_TRUE(inOrder(rec.lines, {"[翻页模式] FFmpeg 编码失败", "  [stderr] Unknown encoder"}));
  EXPECT_FALSE(fs::exists(dir));
  // A failed job leaves the file already at the output path byte for byte as it was.
  EXPECT_EQ(slurp(work / "out/video.mp4"), "the user's earlier video");
}

TEST_F(Job, RefusedJobsLogNothing) {
  // A folder whose name ends in .pdf, and a plain file where the output path needs a folder.
  fs::create_directory(work / "folder.pdf");
  writeFile(work / "blocker", "a file where a folder should be");
  struct Case {
    const char* what;
    std::string pdf, output, error;
  } cases[] = {
      {"missing PDF", work / "gone.pdf", p.OutputPath, "PDF 文件不存在: " + (work / "gone.pdf")},
      {"PDF path is a folder", work / "folder.pdf", p.OutputPath, "PDF 文件不存在: " + (work / "folder.pdf")},
      {"output folder cannot be made", p.PDFPath, work / "blocker/videos/v.mp4", "无法创建输出目录: "},
      // The video would replace the document it is made from.
      {"output is the PDF", p.PDFPath, p.PDFPath, "输出文件不能与 PDF 文件相同: " + p.PDFPath},
      {"output is the PDF spelled another way", p.PDFPath, work / "out/../doc.pdf", "输出文件不能与 PDF 文件相同: "},
      {"output is a link to the PDF", p.PDFPath, work / "link.pdf", "输出文件不能与 PDF 文件相同: "},
  };
  // The link is made after the cases array. The array holds only path strings, so the case is
  // valid once the link exists.
  fs::create_symlink(p.PDFPath, work / "link.pdf");
  // The source PDF's bytes are captured once, and each case checks afterwards that they did not
  // change.
  const std::string pdfBytes = slurp(p.PDFPath);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder fresh;
    // p keeps each case's paths afterwards, so every case sets both fields.
    p.PDFPath = c.pdf;
    p.OutputPath = c.output;
    auto r = run(fresh.ctx());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().msg.starts_with(c.error)) << r.error().msg;
    // A refused job logs nothing and creates nothing in the temp root.
    EXPECT_TRUE(fresh.lines.empty());
    EXPECT_TRUE(fs::is_empty(root.path()));
    EXPECT_EQ(slurp(work / "doc.pdf"), pdfBytes);
  }
}

// Every job sweeps the temp root: a video saved there would be deleted by the next job, with a
// folder of a job folder's name around it by this very one. Such an output is refused before
// the sweep, and what is already there stays.
TEST_F(Job, OutputInTheTempRootIsRefusedBeforeAnyPage) {
  // Two folders already in the temp root, each holding a file, which the refused jobs must neither
  // touch nor sweep away.
  fs::create_directory(root / "clips_2024");
  writeFile(root / "clips_2024/v.mp4", "the user's earlier video");
  fs::create_directory(root / "out_1");
  writeFile(root / "out_1/v.mp4", "the user's earlier video");
  // work/linked leads into the temp root, so an output under it lies inside the root by way of the
  // link.
  fs::create_directory_symlink(root / "out_1", work / "linked");
  const struct {
    const char* what;
    std::string output;
    std::string existing;  // a file there before the job, or ""
  } cases[] = {
      {"a folder of a job folder's name", root / "clips_2024/v.mp4", root / "clips_2024/v.mp4"},
      {"a link into the temp root", work / "linked/v.mp4", root / "out_1/v.mp4"},
      {"a folder not made yet", root / "new_5/sub/v.mp4", ""},
      {"the temp root spelled another way", work / ("../" + baseName(root.path()) + "/clips_2024/v.mp4"),
       root / "clips_2024/v.mp4"},
      {"the temp root itself", root.path(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder fresh;
    p.OutputPath = c.output;
    auto r = run(fresh.ctx());
    EXPECT_FALSE(r) << "the job ran";
    // If a job did run, the remaining checks make no sense for this case and are skipped.
    if (r) continue;
    EXPECT_EQ(r.error().msg,
              "输出文件不能保存在程序的临时文件夹 " + root.path() + " 中（每次生成都会清空该文件夹）: " + c.output);
    EXPECT_TRUE(fresh.lines.empty());
    EXPECT_TRUE(fresh.progress.empty());
    if (!c.existing.empty()) {
      EXPECT_EQ(slurp(c.existing), "the user's earlier video");
    }
    // The root holds exactly the two folders made above: nothing was swept and nothing was added.
    EXPECT_EQ(testing::namesIn(root.path()), (std::set<std::string>{"clips_2024", "out_1"}));
  }
}

// The output must not replace what the video is made from: the end picture (also any picture of
// a folder the random pick chooses from) and any song the music may take, by any spelling or
// link. A picture is an input only while end pictures are enabled.
TEST_F(Job, OutputThatIsAnInputIsRefusedBeforeAnyPage) {
  fs::create_directory(work / "ends");
  fs::create_directory(work / "music");
  const std::string picture = work / "end.png";
  testing::writePNG(picture, testing::rgbaPixels(20, 20, {0, 0, 255, 255}));
  testing::writePNG(work / "ends/a.png", testing::rgbaPixels(20, 20, {0, 255, 0, 255}));
  testing::writePNG(work / "ends/b.png", testing::rgbaPixels(20, 20, {255, 0, 0, 255}));
  testing::makeTone(work / "music/a.mp3", 1);
  testing::makeTone(work / "music/b.mp3", 1);
  // A link outside the music folder that leads to one of its songs.
  fs::create_symlink(work / "music/b.mp3", work / "song-link.mp3");
  const struct {
    const char* what;
    bool endEnabled;
    std::string endImage, music, output, error;  // error "": the job runs
  } cases[] = {
      {"the end picture", true, picture, "", picture, "输出文件不能与结尾图片相同: "},
      {"the end picture spelled another way", true, picture, "", work / "ends/../end.png",
       "输出文件不能与结尾图片相同: "},
      {"a picture of the end picture folder", true, work / "ends", "", work / "ends/b.png",
       "输出文件不能与结尾图片相同: "},
      {"a song of the music folder", false, "", work / "music", work / "music/a.mp3",
       "输出文件不能与背景音乐文件相同: "},
      {"a link to a song", false, "", work / "music", work / "song-link.mp3", "输出文件不能与背景音乐文件相同: "},
      {"a picture while end pictures are disabled", false, picture, "", picture, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    p.EndEnabled = c.endEnabled;
    p.EndImagePath = c.endImage;
    p.MusicDir = c.music;
    p.OutputPath = c.output;
    // Every output path names an existing file, so its bytes can be compared after the job.
    const std::string before = slurp(c.output);
    ASSERT_FALSE(before.empty());
    Recorder fresh;
    auto r = run(fresh.ctx());
    if (c.error.empty()) {
      // With end pictures disabled, the picture is not an input, so the job runs and overwrites it
      // with a 30-frame video. This case is last, so no earlier case depends on that picture being
      // intact.
      ASSERT_TRUE(r) << r.error().msg;
      EXPECT_EQ(testing::probeVideo(c.output).frames, 30);
      continue;
    }
    EXPECT_FALSE(r) << "the job ran";
    if (r) continue;
    EXPECT_EQ(r.error().msg, c.error + c.output);
    EXPECT_TRUE(fresh.lines.empty());
    EXPECT_TRUE(fresh.progress.empty());
    EXPECT_TRUE(slurp(c.output) == before) << "the input was changed";
    EXPECT_TRUE(fs::is_empty(root.path()));
  }
}

// A name of exactly the output folder's limit is rendered and written; one byte more is refused
// before the header, so no page is rendered only to fail at the final rename.
TEST_F(Job, OutputNameOverTheFoldersLimitIsRefusedBeforeAnyPage) {
  // The longest file name, in bytes, that the output folder's file system accepts.
  const long limit = ::pathconf((work / "out").c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 8) << "the folder's file system tells no name limit";
  for (const long bytes : {limit, limit + 1}) {
    SCOPED_TRACE(bytes);
    // The output folder is made fresh each round, so the emptiness check applies to this round
    // only.
    fs::remove_all(work / "out");
    fs::create_directory(work / "out");
    // bytes − 4 letters plus the four bytes of .mp4 make a name exactly bytes long.
    p.OutputPath = work / ("out/" + std::string(static_cast<size_t>(bytes) - 4, 'v') + ".mp4");
    Recorder fresh;
    auto r = run(fresh.ctx());
    if (bytes == limit) {
      ASSERT_TRUE(r) << r.error().msg;
      EXPECT_EQ(testing::probeVideo(p.OutputPath).frames, 30);
      continue;
    }
    ASSERT_FALSE(r);
    // The refusal reads like a failed open of the output path, carrying the system's message for
    // an over-long name.
    EXPECT_EQ(r.error().msg, "写入输出文件失败: open " + p.OutputPath + ": File name too long");
    EXPECT_TRUE(fresh.lines.empty());
    EXPECT_TRUE(fresh.progress.empty());
    // No page was rendered and no partial file was written, either beside the output or in the
    // temp root.
    EXPECT_TRUE(fs::is_empty(work / "out"));
    EXPECT_TRUE(fs::is_empty(root.path()));
  }
}

TEST_F(Job, CancelDuringTheJobLeavesTheOutputAlone) {
  // Both modes are run against the same earlier file, which is rewritten at the start of each
  // round.
  for (const char* mode : {"flip", "scroll"}) {
    SCOPED_TRACE(mode);
    p.Mode = mode;
    writeFile(work / "out/video.mp4", "the user's earlier video");
    Recorder r2;
    genContext ctx = r2.ctx();
    // The page asks to cancel as soon as the first progress arrives.
    ctx.progress = [&](uint64_t, uint64_t, const std::string&) { r2.cancel = true; };
    auto r = run(ctx);
    ASSERT_FALSE(r);
    // Cancellation ends the job as an error, and the failure line is the last one logged.
    EXPECT_EQ(r.error().msg, "已取消");
    EXPECT_EQ(r2.lines.back(), "生成失败: 已取消");
    // The earlier video at the output path survives a cancelled job, and no temp folder is left
    // behind.
    EXPECT_EQ(slurp(work / "out/video.mp4"), "the user's earlier video");
    EXPECT_TRUE(fs::is_empty(root.path()));
  }
}

TEST_F(Job, GenerateVideoRunsInTheProgramsTempRoot) {
  // Only a job refused at once here: a running job in the shared temp root could be swept by a
  // test process running beside this one.
  p.PDFPath = work / "gone.pdf";
  std::vector<std::string> lines;
  // generateVideo is called directly with the real tool paths. Log lines go to a local vector, and
  // the two remaining callbacks are null.
  auto r = generateVideo(p, FfmpegInfo{"", "/usr/bin/ffmpeg", "/usr/bin/ffprobe", ""},
                         [&](const std::string& l) { lines.push_back(l); }, nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "PDF 文件不存在: " + p.PDFPath);
  // Even through this entry point, a refused job logs nothing.
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace plenko
