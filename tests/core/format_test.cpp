/*
 * Compares the formatting helpers with fixed expected strings: shortestG and the %g and %v verbs
 * of strf must give the same text for every double, strf's verbs, flags, widths and precisions
 * must match each listed case, misused verbs must render as inline markers, and errf and fail must
 * build error messages by filling a format. Every check is a table of inputs and wanted strings,
 * or a single direct comparison.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/error.h"

namespace plenko {
namespace {

TEST(ShortestG, ExponentFormBelowMinusFourAndFromSixOn) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {1e6, "1e+06"},        {100000, "100000"},   {999999, "999999"},       {1e-5, "1e-05"},
      {0.0001, "0.0001"},    {0.3, "0.3"},         {1.5, "1.5"},             {2, "2"},
      {0, "0"},              {-0.0, "-0"},         {-2.5, "-2.5"},           {1e21, "1e+21"},
      {123456789, "1.23456789e+08"},               {0.1 + 0.2, "0.30000000000000004"},
      {1e100, "1e+100"},     {5e-324, "5e-324"},   {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortestG(c.v), c.want) << c.want;
    EXPECT_EQ(strf("%g", c.v), c.want);
    EXPECT_EQ(strf("%v", c.v), c.want);
  }
}

TEST(Strf, VerbsFlagsAndWidths) {
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {strf("%s|%d|%v", "文本", 42, true), "文本|42|true"},
      {strf("%d", -7LL), "-7"},
      {strf("%d", uint64_t{18446744073709551615ULL}), "18446744073709551615"},
      {strf("%.1f|%.2f|%.3f", 2.25, 1.005, 1.0), "2.2|1.00|1.000"},
      {strf("%.2f", 0.125), "0.12"},
      {strf("%f", 1.5), "1.500000"},
      {strf("%5d|%-5d|%05d|%05d", 42, 42, 42, -42), "   42|42   |00042|-0042"},
      {strf("%+d|%+.1f", 5, 2.0), "+5|+2.0"},
      {strf("[%6s][%-6s]", "ab", "ab"), "[    ab][ab    ]"},
      // Width and precision count characters, not bytes.
      {strf("[%4s][%.2s]", "中文", "中文字"), "[  中文][中文]"},
      {strf("%x|%x|%x", 255, -255, "hi"), "ff|-ff|6869"},
      {strf("%q", "a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\x01\""},
      {strf("%q", "中\xff"), "\"中\\xff\""},
      {strf("100%%"), "100%"},
      {strf("%.3g", 1234567.0), "1.23e+06"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Each mistake is written into the output instead of failing: %!verb(type=value) for a wrong type,
// MISSING for too few arguments, EXTRA listing leftover arguments, and NOVERB for a trailing
// percent sign.
TEST(Strf, MisusedVerbsShowAsGoDoes) {
  EXPECT_EQ(strf("%d", "x"), "%!d(string=x)");
  EXPECT_EQ(strf("%s", 3), "%!s(int=3)");
  EXPECT_EQ(strf("%d", 1.5), "%!d(float64=1.5)");
  EXPECT_EQ(strf("%s %s", "a"), "a %!s(MISSING)");
  EXPECT_EQ(strf("%s", "a", 2, "b"), "a%!(EXTRA int=2, string=b)");
  EXPECT_EQ(strf("50%"), "50%!(NOVERB)");
}

TEST(Errf, MessagesAreTheFilledFormat) {
  // A value that itself holds "%" is inserted unchanged, never read as a format.
  EXPECT_EQ(errf("目录不存在: %s", "/tmp/100% 文件夹").msg, "目录不存在: /tmp/100% 文件夹");
  EXPECT_EQ(errf("已取消").msg, "已取消");
  // An error given as a value contributes its message only.
  Error inner{"磁盘已满"};
  // Only the message of inner appears after the colon, with no other wrapping text.
  EXPECT_EQ(errf("保存设置失败: %v", inner).msg, "保存设置失败: 磁盘已满");
  Result<int> r = fail("第 %d 页", 3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "第 3 页");
}

}  // namespace
}  // namespace plenko
