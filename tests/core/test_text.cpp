/*
 * Covers trimming, upper-casing and comparing of byte runs that may hold zero bytes or bytes above
 * 0x7F. The comparison cases go through both mem_compare and mem_equal, which must agree: equal
 * exactly when the order is 0. Null pointers and odd lengths are checked apart from the table.
 */
#include <gtest/gtest.h>

#include "core/qsf_base_text.h"

using namespace std::string_literals;

TEST(TextHelpers, TrimAndUpper) {
  struct Case {
    std::string input, trim_right, trim, upper, trim_upper;
  };
  // str_trim_right strips blanks and zero bytes from the end, whereas str_trim strips only blanks,
  // from both ends, and so stops at a trailing zero byte.
  const Case cases[] = {
      {"abc \0 "s, "abc", "abc \0"s, "ABC \0 "s, "ABC"},
      {"  ab  c "s, "  ab  c", "ab  c", "  AB  C ", "  AB  C"},
      {""s, "", "", "", ""},
      {"\0\0"s, "", "\0\0"s, "\0\0"s, ""},
      {"Mixed_z{}\xE4"s, "Mixed_z{}\xE4"s, "Mixed_z{}\xE4"s, "MIXED_Z{}\xE4"s, "MIXED_Z{}\xE4"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str_trim_right(c.input), c.trim_right);
    EXPECT_EQ(str_trim(c.input), c.trim);
    EXPECT_EQ(str_upper(c.input), c.upper);
    EXPECT_EQ(str_trim_upper(c.input), c.trim_upper);
  }
  // Long texts pass whole.
  std::string long_text(300, 'x');
  long_text[0] = ' ';
  EXPECT_EQ(str_trim(long_text).size(), 299u);
  EXPECT_EQ(str_upper(long_text).size(), 300u);
  EXPECT_EQ(str_trim_right(long_text + "   ").size(), 300u);
}

TEST(TextHelpers, CompareRuns) {
  struct Case {
    const char* a;
    const char* b;
    uint32_t flags;
    int sign;
  };
  const Case cases[] = {
      {"abc", "ABD", 0x800, -1}, {"abc", "ABC", 0x800, 0}, {"abc", "ABC", 0, 1},
      {"ab", "abc", 0, -1},      {"b", "abc", 0, 1},       {"", "", 0, 0},
      {"", "a", 0, -1},          {"\xFF", "a", 0, 1},      {"Zeta", "alpha", 0x800, 1},
  };
  for (const Case& c : cases) {
    int32_t r = mem_compare(std::string_view(c.a), std::string_view(c.b), c.flags);
    // Reduces the result to -1, 0 or 1, so the table fixes only the order and not the size of the
    // difference.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(mem_equal(std::string_view(c.a), std::string_view(c.b), c.flags), c.sign == 0) << c.a;
  }
  EXPECT_EQ(mem_compare("ab", 2, "abc", 3, 0), -1);
  // A missing run is an empty one, never equal to a non-empty run.
  EXPECT_LT(mem_compare(nullptr, 0, "abc", 3, 0), 0);
  // The length given with a null pointer is ignored: the 5 here still means an empty run.
  EXPECT_GT(mem_compare("abc", 3, nullptr, 5, 0), 0);
  EXPECT_EQ(mem_compare(nullptr, 0, nullptr, 0, 0), 0);
  EXPECT_TRUE(mem_equal(nullptr, 0, nullptr, -1, 0));
  EXPECT_FALSE(mem_equal(nullptr, 3, "abc", 3, 0));
  // Only a to z fold; other bytes compare as unsigned values.
  EXPECT_NE(mem_compare("\xE4", 1, "\xC4", 1, 0x800), 0);
}
