/*
 * Checks that caseFoldGlob turns each letter into a bracket of both cases, keeping digits, * and .
 * as they are and empty as empty.
 */
#include "platform/picker.h"

#include <gtest/gtest.h>

namespace plenko {
namespace {

TEST(Pickers, FilterPatternsMatchEitherLetterCase) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"*.pdf", "*.[pP][dD][fF]"},
      {"*.MP4", "*.[mM][pP]4"},
      {"*.webp", "*.[wW][eE][bB][pP]"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(caseFoldGlob(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace plenko
