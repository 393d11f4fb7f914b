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

TEST(EqualFold, OnlySimpleFoldingPairsMatch) {
  // Characters whose only folding is the Turkic one, or a full (multi-character) one, stay
  // themselves; simple foldings that lower-casing alone misses still match.
  struct Case {
    const char* a;
    const char* b;
    bool want;
  };
  const Case cases[] = {
      {"t\u0131me", "time", false},         // dotless i
      {"T\u0131ME", "TIME", false},
      {"F\u0130LE", "file", false},         // capital I with dot
      {"f\u0130le", "FILE", false},
      {"\u0130", "\u0131", false},
      {"stra\u00DFe", "STRASSE", false},    // sharp s folds to "ss" only fully
      {"\u1E9E", "\u00DF", true},           // capital sharp s: simple folding to sharp s
      {"\u01C4", "\u01C5", true},           // DŽ, Dž and dž fold together
      {"\u01C5", "\u01C6", true},
      {"\u13A0", "\uAB70", true},           // Cherokee folds to its capital
      {"\u03F4", "\u03B8", true},           // capital theta symbol
      {"\u1E9B", "\u1E61", true},           // long s with dot above
      {"\u0345", "\u03B9", true},           // combining ypogegrammeni
      {"\xFF", "\xFE", true},               // invalid bytes both count as U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(equalFold(c.a, c.b), c.want) << c.a << " vs " << c.b;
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
