// "pdf_page_count" on a path that names a pipe or a device: it answers at once, as for a missing
// file. The call runs in a child process with a time limit, since reading a pipe without a
// writer blocks for ever and a device may never end.
#include <gtest/gtest.h>

#include <string>

#include "host/app.h"
#include "support/child.h"
#include "support/specialfile.h"
#include "support/tempdir.h"

namespace plenko {
namespace {

TEST(PdfPageCount, APathThatIsNotAFileAnswersAtOnce) {
  testing::TempDir dir;
  testing::makeFifo(dir / "pipe.pdf");
  for (const std::string& path : {dir / "pipe.pdf", std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    auto said = testing::runInChild([&] {
      App app;
      Json args{{"path", path}};
      auto r = app.Call("pdf_page_count", &args);
      return r ? r->dump() : r.error().msg;
    });
    ASSERT_TRUE(said) << "the command did not answer";
    EXPECT_EQ(*said, "无法读取 PDF 文件: 文件不存在");
  }
}

}  // namespace
}  // namespace plenko
