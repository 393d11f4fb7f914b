#include "core/scrub.h"

#include <gtest/gtest.h>
#include <plenko/config.h>

#include <array>
#include <string>
#include <vector>

namespace plenko {
namespace {

const std::string M(kAddressMarker);

TEST(Marker, IsSevenCharactersInFullWidthParentheses) {
  // The size is counted in bytes, not characters.
  EXPECT_EQ(kAddressMarker.size(), 21u);
  EXPECT_TRUE(kAddressMarker.starts_with("\uFF08"));
  EXPECT_TRUE(kAddressMarker.ends_with("\uFF09"));
}

TEST(FindScheme, EarliestOfEitherScheme) {
  EXPECT_EQ(findScheme(""), -1);
  EXPECT_EQ(findScheme("ftp://x HTTP://y"), -1);
  EXPECT_EQ(findScheme("a https://x http://y"), 2);
  EXPECT_EQ(findScheme("a http://x https://y"), 2);
  EXPECT_EQ(findScheme("xhttp://"), 1);
}

TEST(IsURLEnd, ExactlyTheListedCharacters) {
  // Full-width closing punctuation and ASCII separators end an address, and so does the full-width
  // opening parenthesis.
  for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'，', U'。', U'；', U'、', U'）', U'】', U'》',
                     U'”', U'"', U'\'', U'<', U'>', U'（', U',', U';', U')'})
    EXPECT_TRUE(isURLEnd(c)) << static_cast<uint32_t>(c);
  // The ideographic and no-break spaces, the brackets ] and }, and . and / do not end an address,
  // so it runs on past them.
  for (char32_t c : {U'\u3000', U'\u00A0', U']', U'}', U'!', U'(', U'“', U'【', U'.', U'/', U'\uFFFD', U'a'})
    EXPECT_FALSE(isURLEnd(c)) << static_cast<uint32_t>(c);
}

TEST(MaskAddresses, AddressesBecomeTheMarker) {
  const std::vector<std::string_view> none;
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"没有地址", "没有地址"},
      {"http://", M},
      {"下载 https://a.example/x?y=1，请重试", "下载 " + M + "，请重试"},
      {"https://a/1 http://b/2", M + " " + M},
      {"see https://a.example/end", "see " + M},
      {"xhttp://a", "x" + M},
      {"(http://a/b) [https://c]", "(" + M + ") [" + M},
      {"http://a/b,c d", M + ",c d"},
      {"http://a/b\u3000still\u00A0here。后", M + "。后"},
      {"HTTP://A/B Https://c", "HTTP://A/B Https://c"},
      {"ftp://files.example/x", "ftp://files.example/x"},
      {"「https://a/“引用”」", "「" + M + "”」"},
      {"http://a\xff\xfe/b c", M + " c"},  // bytes that are not UTF-8 belong to the address
      {"line http://a\nnext", "line " + M + "\nnext"},
      {"<a href='http://x/y'>", "<a href='" + M + "'>"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskAddressesWith(c.in, none), c.want) << c.in;
}

TEST(MaskAddresses, ServiceHostNamesEverywhere) {
  const std::array<std::string_view, 2> hosts = {"update.svc.example", "svc.example"};
  struct Case {
    std::string in, want;
  } cases[] = {
      // The host goes first, so it becomes one marker, not "update." and a marker.
      {"连接 update.svc.example:8080 失败", "连接 " + M + ":8080 失败"},
      {"plenko-svc.example.7z", "plenko-" + M + ".7z"},
      {"ftp://svc.example/x", "ftp://" + M + "/x"},
      {"https://update.svc.example/index.json 超时", M + " 超时"},
      {"svc.examplesvc.example", M + M},
      {"SVC.EXAMPLE", "SVC.EXAMPLE"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskAddressesWith(c.in, hosts), c.want) << c.in;
}

TEST(MaskAddresses, UsesTheConfiguredHostNames) {
  // Each configured host, followed by a full stop, becomes one marker, and the full stop stays.
  for (std::string_view h : config::kServiceHosts)
    EXPECT_EQ(maskAddresses("at " + std::string(h) + "."), "at " + M + ".");
  EXPECT_EQ(maskAddresses("https://example.org/a b"), M + " b");
}

TEST(LooksLikeURL, TrimmedAndCaseless) {
  struct Case {
    const char* in;
    bool want;
  } cases[] = {
      {"", false},
      {"   ", false},
      {"http://a", true},
      {"  HTTPS://A/B  ", true},
      {"\u3000\u00A0hTtP://x\u3000", true},
      {"http:/a", false},
      {"www.example.com", false},
      {"ftp://x", false},
      {"x http://a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looksLikeURL(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace plenko
