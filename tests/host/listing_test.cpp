#include "host/listing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/app.h"
#include "support/child.h"
#include "support/pdfmaker.h"
#include "support/runlog_tail.h"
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

// The folder is read by a user who is not root (root reads every folder): a test run as root
// lets a child drop to "nobody" for the listing.
TEST(ListPDFs, AnUnreadableFolderAnswersOpenPathAndReason) {
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec);
  std::filesystem::create_directory(dir / "locked");
  writeFile(dir / "locked/a.pdf", "%PDF");
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);

  auto said = testing::runInChild([&] {
    if (!testing::dropRootPrivileges()) return std::string("could not drop root");
    auto r = listPDFs(dir / "locked");
    return r ? std::string("listed") : r.error().msg;
  });
  ASSERT_TRUE(said) << "the child did not answer";
  EXPECT_EQ(*said, "open " + (dir / "locked") + ": Permission denied");
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);  // so that it can be removed
}

// A name that is not UTF-8 cannot reach the page as it is: it would come back altered and name no
// file. Such a file is left out, and the run log names it with its bytes escaped.
TEST(ListPDFs, NamesThatAreNotUTF8AreLeftOutAndLogged) {
  TempDir dir;
  for (const char* name : {"caf\xE9.pdf", "café.pdf", "\xFF.PDF", "ok.pdf"}) writeFile(dir / name, "%PDF");
  testing::RunLogTail log;
  auto r = listPDFs(dir.path());
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(*r, (std::vector<std::string>{dir / "café.pdf", dir / "ok.pdf"}));
  for (const char* name : {"caf\xE9.pdf", "\xFF.PDF"})
    EXPECT_NE(log.added().find("列表跳过名称不是 UTF-8 的文件: " + strf("%q", dir / name)), std::string::npos)
        << log.added();

  // Through the command the page sees only names it can send back.
  App app;
  Json args{{"dir", dir.path()}};
  auto listed = app.Call("list_pdfs", &args);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, Json::array({dir / "café.pdf", dir / "ok.pdf"}));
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
