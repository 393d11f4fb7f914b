#include "update/filename.h"

#include <gtest/gtest.h>

#include "update/fold.h"

namespace plenko {
namespace {

TEST(FileNameOf, TakesTheLastPathElement) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h/dl/plenko-1.7.AppImage", "plenko-1.7.AppImage"},
      {"http://h/dl/new%20build?x=1/y#frag", "new build"},
      {"http://h/dl/pkg/", "pkg"},
      {"http://h/dl/pkg///", "pkg"},
      {"http://h:8080", "h8080"},                 // no path: the host part, colon removed
      {"http://h/a%2F..%2Fb", ""},                 // decoded "a/../b" holds ".."
      {"http://h/%2e%2e", ""},
      {"http://h/%ZZ%4", "%ZZ%4"},                 // broken escapes stay
      {"http://h/a+b", "a+b"},
      {"http://h/x%3Ay%5Cz%7C", "xyz"},            // decoded forbidden characters are dropped
      {"http://h/%E4%B8%AD.AppImage", "中.AppImage"},
      {"http://h/%FF.bin", "\xEF\xBF\xBD.bin"},    // an invalid byte becomes U+FFFD
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(fileNameOf(url), want) << url;
}

TEST(SanitizeName, KeepsOneElementInsideTheFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a\"b*c/d:e<f>g?h\\i|j.AppImage \t", "abcdefghij.AppImage"},
      {"../../etc/passwd", ""},
      {"x..y", ""},
      {"/abs/path.AppImage", "abspath.AppImage"},
      {"\u3000新版.AppImage\u3000", "新版.AppImage"},
      {"a\tb", "a\tb"},                         // control characters stay
      {std::string("ok\0/x.AppImage", 14), "okx.AppImage"},  // NUL would cut the name short
      {".", "."},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitizeName(in), want) << in;
}

TEST(SamePath, CleanFormsCompareCaseInsensitively) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  };
  const Case cases[] = {
      {"/opt/p/Plenko.AppImage", "/opt/p/plenko.appimage", true},
      {"/opt/p/./x/../Plenko.AppImage", "/opt//p/PLENKO.APPIMAGE", true},
      {"/opt/p/ÄB", "/opt/p/äb", true},
      {"/opt/p/a", "/opt/p/a_1.7", false},
      {"/opt/p/a", "/opt/q/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(samePath(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(EqualFold, UnicodeSimpleFolding) {
  EXPECT_TRUE(equalFold("Version", "vERSION"));
  EXPECT_TRUE(equalFold("\u212Aey", "key"));  // Kelvin sign
  EXPECT_TRUE(equalFold("ſtate", "STATE"));   // long s
  EXPECT_TRUE(equalFold("ΣΑΣ", "σας"));
  EXPECT_TRUE(equalFold("版本", "版本"));
  EXPECT_FALSE(equalFold("version", "versio"));
  EXPECT_FALSE(equalFold("url", "urk"));
}

TEST(DottedExt, ExtensionOfTheLastElement) {
  EXPECT_EQ(dottedExt("/a/b.AppImage"), ".AppImage");
  EXPECT_EQ(dottedExt("/a.b/c"), "");
  EXPECT_EQ(dottedExt("x.tar.gz"), ".gz");
  EXPECT_EQ(dottedExt("noext"), "");
  EXPECT_EQ(dottedExt("dot."), ".");
}

}  // namespace
}  // namespace plenko
