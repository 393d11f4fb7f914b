#include "host/listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/app.h"
#include "support/pdfmaker.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

using testing::TempDir;
using testing::writeFile;

TEST(ListPDFs, SortsByBytesAndKeepsOnlyPDFFiles) {
  TempDir dir;
  for (const char* name : {"b.PDF", "A.pdf", "c.pdf.txt", "10.pdf", "2.pdf", ".pdf", "notes.txt", "x.Pdf", "pdf"})
    writeFile(dir / name, "%PDF");
  std::filesystem::create_directory(dir / "d.pdf");
  // A link is listed as a link, not followed: even one that points at a folder.
  std::filesystem::create_directory_symlink(dir / "d.pdf", dir / "link.pdf");

  auto r = listPDFs(dir.path());
  ASSERT_TRUE(r) << r.error().msg;
  std::vector<std::string> want;
  for (const char* name : {".pdf", "10.pdf", "2.pdf", "A.pdf", "b.PDF", "link.pdf", "x.Pdf"}) want.push_back(dir / name);
  EXPECT_EQ(*r, want);
}

TEST(ListPDFs, TrimsTheFolderTextAndCleansTheJoinedPaths) {
  TempDir dir;
  writeFile(dir / "a.pdf", "%PDF");
  auto r = listPDFs("  " + dir.path() + "//./ \t");
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(*r, std::vector<std::string>{dir / "a.pdf"});
}

TEST(ListPDFs, MissingBlankOrNonFolderPathsRepeatTheTextAsGiven) {
  TempDir dir;
  writeFile(dir / "file.pdf", "%PDF");
  for (std::string in : {std::string(""), std::string("   "), " " + (dir / "missing") + " ", dir / "file.pdf"}) {
    auto r = listPDFs(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().msg, "目录不存在: " + in);
  }
}

TEST(ListPDFs, AnUnreadableFolderAnswersTheSystemsOwnText) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  std::filesystem::create_directory(dir / "locked");
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
  auto r = listPDFs(dir / "locked");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "Permission denied");
}

TEST(ListPDFs, TheCommandAnswersAnArrayEvenWhenEmpty) {
  TempDir dir;
  App app;
  Json args{{"dir", dir.path()}};
  auto r = app.Call("list_pdfs", &args);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_array());
  EXPECT_EQ(dumpJSON(*r), "[]");

  writeFile(dir / "z.pdf", "%PDF");
  r = app.Call("list_pdfs", &args);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Json::array({dir / "z.pdf"}));

  Json missing{{"dir", 5}};
  r = app.Call("list_pdfs", &missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "目录不存在: ");
}

}  // namespace
}  // namespace plenko

namespace plenko {
namespace {

TEST(PdfPageCount, CountsTheTrimmedPathAndPassesErrorsOn) {
  testing::TempDir dir;
  testing::writePDF(dir / "three.pdf", testing::samePages(3));
  App app;
  Json args{{"path", "  " + (dir / "three.pdf") + "\n"}};
  auto r = app.Call("pdf_page_count", &args);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(*r, 3);
  EXPECT_TRUE(r->is_number_integer());

  struct Case {
    Json args;
    const char* msg;
  } cases[] = {
      {Json::object(), "PDF 文件路径为空"},
      {Json{{"path", "   "}}, "PDF 文件路径为空"},
      {Json{{"path", dir / "missing.pdf"}}, "无法读取 PDF 文件: 文件不存在"},
  };
  for (const auto& c : cases) {
    auto e = app.Call("pdf_page_count", &c.args);
    ASSERT_FALSE(e) << c.args;
    EXPECT_EQ(e.error().msg, c.msg) << c.args;
  }
}

}  // namespace
}  // namespace plenko
