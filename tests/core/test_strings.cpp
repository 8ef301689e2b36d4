/*
 * Pins down the exact results of the string, number, date and memory helpers, mostly through
 * tables of inputs and expected texts or values. The numeric flags, types and modes in the tables
 * are part of the contract, so a changed row means changed behaviour for callers. Parsers are
 * checked as much on what they refuse as on what they accept, and a refused number reads as 0. The
 * last two tests feed formatted random numbers back into the parsers, which ties the two
 * directions together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/qsf_base_object.h"
#include "core/qsf_base_strings.h"
#include "core/qsf_platform.h"

using namespace std::string_literals;

TEST(Strings, ZeroTerminatedTexts) {
  EXPECT_EQ(pchar_length(nullptr), 0);
  EXPECT_EQ(pchar_length("abc"), 3);
  EXPECT_EQ(wchar_length(nullptr), 0);
  EXPECT_EQ(wchar_length(u"abcd"), 4);
  EXPECT_EQ(ucs4_length(static_cast<const int32_t*>(nullptr)), 0);
  // Counts code points, not UTF-16 units: 0x1F600 would take two units in UTF-16 but is one
  // element here, so the length is 2.
  const int32_t points[] = {0x1F600, 65, 0};
  EXPECT_EQ(ucs4_length(points), 2);

  EXPECT_EQ(pchar_duplicate(nullptr), nullptr);
  // The copy belongs to the caller, who gives it back through mem_free.
  char* copy = pchar_duplicate("hello");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "hello");
  EXPECT_TRUE(mem_free(copy));

  char dummy = 'x';
  char* target = &dummy;  // the routine must set the target either way
  // A null source still counts as success and yields a null target, while the empty text below
  // yields a real allocation holding just the terminator. Callers can therefore tell the two
  // apart.
  EXPECT_TRUE(pchar_duplicate_into(nullptr, target));
  EXPECT_EQ(target, nullptr);
  EXPECT_TRUE(pchar_duplicate_into("", target));
  ASSERT_NE(target, nullptr);
  EXPECT_STREQ(target, "");
  mem_free(target);

  EXPECT_EQ(str_from_pchar(nullptr), "");
  EXPECT_EQ(str_from_pchar("a b"), "a b");
  EXPECT_TRUE(pchar_is_empty(nullptr));
  EXPECT_TRUE(pchar_is_empty(""));
  EXPECT_FALSE(pchar_is_empty(" "));
  // Trims on the right only; the two leading blanks survive.
  EXPECT_EQ(pchar_trim_upper("  key name  "), "  KEY NAME");
  EXPECT_EQ(pchar_trim_upper(nullptr), "");
}

TEST(Strings, TextRoutines) {
  EXPECT_EQ(str_fill('x', 3), "xxx");
  EXPECT_EQ(str_fill('x', 0), "");
  EXPECT_EQ(str_fill('x', -4), "");
  // The s suffix keeps both zero bytes in the expected value; a plain literal would end at the
  // first one and compare as empty.
  EXPECT_EQ(str_fill('\0', 2), "\0\0"s);

  EXPECT_EQ(str_remove_char("a-b--c-", '-'), "abc");
  EXPECT_EQ(str_remove_char("a\0b"s, '\0'), "ab");
  // Each quote is doubled and none is put around the text: four quotes go in, eight come out.
  EXPECT_EQ(str_double_quotes(R"(say "hi" "")"), R"(say ""hi"" """")");

  EXPECT_EQ(path_add_backslash("C:"), "C:\\");
  EXPECT_EQ(path_add_backslash("C:\\"), "C:\\");
  // An empty path stays empty, since a lone backslash would turn it into the root directory.
  EXPECT_EQ(path_add_backslash(""), "");
  EXPECT_EQ(path_add_backslash("dir\\sub"), "dir\\sub\\");

  // The last dot decides and is part of the result, even when it is the first or the final
  // character.
  EXPECT_EQ(str_extension("archive.tar.gz"), ".gz");
  EXPECT_EQ(str_extension("README"), "");
  EXPECT_EQ(str_extension("name."), ".");
  EXPECT_EQ(str_extension(".config"), ".config");
}

TEST(Strings, BarsToMarkup) {
  // Bars are taken in pairs from the left: a pair becomes "~(p)" and a leftover single bar "~)".
  // So "|||" gives one of each, in that order.
  const std::pair<const char*, const char*> cases[] = {
      {"a||b", "a~(p)b"},   {"a|b", "a~)b"},    {"a|", "a~)"}, {"|||", "~(p)~)"},
      {"||||", "~(p)~(p)"}, {"plain", "plain"}, {"", ""},      {"|x|y", "~)x~)y"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(str_bars_to_markup(input), expected) << input;
}

TEST(Strings, GroupThousands) {
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"1234567", false, "1,234,567"},
      {"1234567", true, "1.234.567"},
      {"123", false, "123"},
      {"1234", false, "1,234"},
      {"123456", false, "123,456"},
      {"", false, ""},
      {"12", true, "12"},
  };
  for (const auto& [digits, dot, expected] : cases) EXPECT_EQ(str_group_thousands(digits, dot), expected);
}

TEST(Strings, IntToStr) {
  struct Case {
    int64_t value;
    uint32_t flags;
    int32_t width;
    const char* expected;
  };
  // Flag 2 groups by thousands, 4 fills with zeros up to the width, and 8 makes the group
  // separator a dot. INT64_MIN is listed because its magnitude does not fit in int64_t, so simply
  // negating the value would overflow.
  const Case cases[] = {
      {0, 0, 0, "0"},
      {-42, 4, 5, "-00042"},  // the width counts digits; the sign goes in front
      {42, 4, 1, "42"},
      {1234567, 2, 0, "1,234,567"},
      {1234567, 2 | 8, 0, "1.234.567"},
      {-1234567, 2, 0, "-1,234,567"},
      {42, 4 | 2, 5, "00,042"},  // filled first, then grouped
      {42, 0, 8, "42"},          // width only with flag 4
      {INT64_MIN, 0, 0, "-9223372036854775808"},
      {INT64_MAX, 2, 0, "9,223,372,036,854,775,807"},
  };
  for (const Case& c : cases) EXPECT_EQ(int_to_str(c.value, c.flags, c.width), c.expected) << c.value;
}

TEST(Strings, FloatToStr) {
  struct Case {
    double value;
    uint8_t decimals;
    uint16_t flags;
    int32_t width;
    const char* expected;
  };
  // Flag 0x80 ignores the decimals argument and drops trailing zeros. With flag 2 or 4 the
  // fraction is first taken to four places, then rounded to the decimals asked for: 2.96 with one
  // decimal gives 9600 / 1000 = 9.6, which rounds to 10 and carries, hence "3.0". With no decimals
  // nothing carries, so 2.7 becomes "02" where the plain path would round up. Flag 8 swaps both
  // separators.
  const Case cases[] = {
      // Plain fixed point, rounded to nearest with ties to even.
      {-0.25, 2, 0, 0, "-0.25"},
      {2.5, 0, 0, 0, "2"},
      {3.5, 0, 0, 0, "4"},
      {0.125, 2, 0, 0, "0.12"},
      {0.375, 2, 0, 0, "0.38"},
      {1.005, 2, 0, 0, "1.00"},  // 1.005 is slightly below the tie as a double
      {1234567.891, 2, 0, 0, "1234567.89"},
      {0.0, 3, 0, 0, "0.000"},
      // Automatic decimals.
      {2.5, 0, 0x80, 0, "2.5"},
      {3.0, 5, 0x80, 0, "3"},
      {0.1234, 0, 0x80, 0, "0.1234"},
      {0.12344, 0, 0x80, 0, "0.1234"},  // taken to four places first
      {7.25, 0, 0x80, 0, "7.25"},
      {-1.5, 0, 0x80, 0, "-1.5"},
      // Zero-filled or grouped: the integer part truncated.
      {2.96, 1, 4, 1, "3.0"},
      {2.7, 0, 4, 2, "02"},
      {-2.7, 0, 4, 3, "-002"},
      {1234567.5, 1, 2, 0, "1,234,567.5"},
      {1234567.5, 1, 2 | 8, 0, "1.234.567,5"},
      {1234.56789, 6, 2, 0, "1,234.567900"},  // four places, then zeros
      {0.99996, 2, 4, 1, "1.00"},             // the fraction rounds up to 1
      {0.125, 2, 4, 1, "0.12"},               // 1250 / 100 = 12.5, the tie goes to even
      {0.135, 2, 4, 1, "0.14"},
      {12.0, 0, 4 | 2, 5, "00,012"},
      {1234.5, 0, 2 | 0x80, 0, "1,234.5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(float_to_str(c.value, c.decimals, c.flags, c.width), c.expected)
        << c.value << " decimals " << int(c.decimals) << " flags " << c.flags;

  // 1e20 lies beyond the range of any 64-bit integer, so the whole part must not pass through one.
  EXPECT_EQ(float_to_str(1e20, 0, 4, 0), "100000000000000000000");
  // The longest text there is: every whole digit of the largest double and 255 decimals.
  const std::string longest = float_to_str(-std::numeric_limits<double>::max(), 255);
  // Sign, whole digits, point and decimals add up to 566 characters, which any fixed buffer in the
  // conversion has to hold.
  EXPECT_EQ(longest.size(), 1u + 309u + 1u + 255u);
  EXPECT_EQ(longest.substr(0, 5), "-1797");
  // Index 310 is the point: the sign sits at 0 and the 309 digits at 1 to 309.
  EXPECT_EQ(longest.substr(310, 3), ".00");
  EXPECT_EQ(float_to_str(std::numeric_limits<double>::quiet_NaN(), 2), "NAN");
  EXPECT_EQ(float_to_str(-std::numeric_limits<double>::infinity(), 2, 4), "-INF");
}

TEST(Strings, BoolConversions) {
  // The second argument picks the pair of words: 9 gives on/off and 8 yes/no, while 0 and the
  // unlisted code 200 give true/false.
  EXPECT_EQ(bool_to_str(true, 9), "on");
  EXPECT_EQ(bool_to_str(false, 9), "off");
  EXPECT_EQ(bool_to_str(true, 8), "yes");
  EXPECT_EQ(bool_to_str(false, 8), "no");
  EXPECT_EQ(bool_to_str(false, 0), "false");
  EXPECT_EQ(bool_to_str(true, 200), "true");

  // Case is ignored but blanks are not trimmed, and "1" does not count as true.
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"TRUE", true}, {"On", true},     {"yEs", true}, {"yes ", false},
      {" on", false}, {"1", false},   {"false", false}, {"", false},   {"onx", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(str_to_bool(text), expected) << text;
}

TEST(Strings, StrToInt) {
  struct Case {
    const char* text;
    uint8_t type;
    uint8_t mode;
    int64_t expected;
  };
  // The type sets the range and the mode what happens outside it: mode 0 gives 0, mode 10 clamps
  // to the nearest limit. Minus signs are kept wherever they stand, so "1-2" fails to read instead
  // of becoming 12. Dropping the point turns "12.5" into 125.
  const Case cases[] = {
      {"42", 1, 0, 42},
      {"4a2b", 1, 0, 42},  // every other character is dropped, anywhere
      {"12.5", 9, 0, 125},
      {" -7 ", 1, 0, -7},
      {"1-2", 1, 0, 0},
      {"--5", 1, 0, 0},
      {"", 1, 0, 0},
      {"abc", 1, 0, 0},
      {"3,000,000,000", 1, 0, 0},
      {"3,000,000,000", 1, 10, 2147483647},
      {"3,000,000,000", 9, 0, 3000000000},
      {"300", 4, 10, 255},
      {"-5", 6, 10, 0},
      {"99999999999999999999", 9, 10, 0},  // beyond 64 bits: not a number
      {"-9223372036854775808", 10, 0, INT64_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(str_to_int(c.text, c.type, c.mode), c.expected) << c.text;
}

TEST(Strings, HexToInt) {
  struct Case {
    const char* text;
    uint8_t type;
    uint8_t mode;
    int64_t expected;
  };
  // Stricter than str_to_int: apart from blanks, a foreign character spoils the whole text, so
  // "1G" and "0x1F" give 0. The range rules for mode 0 and mode 10 are the same.
  const Case cases[] = {
      {"ff", 9, 0, 255},
      {"-1A", 9, 0, -26},
      {"1G", 9, 0, 0},
      {"f f", 9, 0, 255},  // blanks are removed
      {"", 9, 0, 0},
      {"-", 9, 0, 0},
      {"--1", 9, 0, 0},
      {"0x1F", 9, 0, 0},
      {"FFFFFFFF", 9, 0, 4294967295},
      {"FFFFFFFF", 1, 4, -1},  // mode 4 keeps the low 32 bits as a signed value
      {"FFFFFFFF", 1, 0, 0},
      {"FFFFFFFF", 1, 10, 2147483647},
      {"1FF", 4, 10, 255},
      {"7fffffffffffffff", 10, 0, INT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_to_int(c.text, c.type, c.mode), c.expected) << c.text;
}

TEST(Strings, StrToFloat) {
  struct Case {
    const char* text;
    uint16_t flags;
    double expected;
  };
  // A text that cannot be read gives 0, which a caller cannot tell from a genuine zero.
  const Case cases[] = {
      {"1,5", 0, 1.5},            // one comma and no "." after it: decimal comma
      {"1,234.5", 0, 1234.5},     // a "." after the comma: the comma groups
      {"1.234,5", 0, 1234.5},     // decimal comma, "." groups
      {"1,234,567", 0, 1234567},  // two commas group
      {"1.234", 0, 1.234},        //
      {"1.234", 8, 1234},         // flag 8 forces the decimal comma
      {"  -2.5e3", 0, -2500},     // leading blanks skipped
      {"1 000", 0, 1000},         // inner blanks dropped
      {"3e-2", 0, 0.03},          //
      {"1E+2", 0, 100},           //
      {"5.", 0, 5},               //
      {".5", 0, 0},               // must start with "-" or a digit
      {"+1", 0, 0},               //
      {"10px", 0, 0},             //
      {"", 0, 0},                 //
      {"   ", 0, 0},              //
      {"1.2.3", 0, 0},            // does not read
      {"1-2", 0, 0},              //
      {"1e400", 0, 0},            // no double holds it
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(str_to_float(c.text, 0, c.flags), c.expected) << c.text;
}

TEST(Strings, StrToFloatTypeRanges) {
  struct Case {
    const char* text;
    uint8_t type;
    uint16_t flags;
    double expected;
  };
  // Outside the range of type 11 the result is 0, or the nearest limit with flag 0x400. The upper
  // limit for type 12 shows as 2^63 because 2^63 - 1 has no exact double.
  const Case cases[] = {
      {"3000000000", 11, 0, 0},
      {"3000000000", 11, 0x400, 2147483647.0},
      {"-3000000000", 11, 0x400, -2147483648.0},
      {"2147483647", 11, 0, 2147483647.0},
      // Type 12 keeps a double beyond 2^63 unless saturation is asked for.
      {"1e20", 12, 0, 1e20},
      {"1e20", 12, 0x400, 9223372036854775808.0},
      {"-1e20", 12, 0x400, -9223372036854775808.0},
      {"-1e20", 12, 0, -1e20},
      {"1e20", 1, 0, 1e20},  // other codes are not checked
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(str_to_float(c.text, c.type, c.flags), c.expected) << c.text << " type " << int(c.type);
}

TEST(Strings, DateAndTimeTexts) {
  EXPECT_EQ(date_to_str(rDate{24, 12, 2010, 0}), "24.12.2010");
  EXPECT_EQ(date_to_str(rDate{1, 2, 33, 0}), "01.02.0033");
  EXPECT_EQ(time_to_str(rTime{7, 5, 9, 999}), "07:05:09");
  EXPECT_EQ(time_to_str(rTime{23, 59, 0, 0}), "23:59:00");

  struct DateCase {
    const char* text;
    int day, month, year;
  };
  // Exactly three groups of digits are required, and one bad group clears the whole date:
  // "300.1.2000" loses its valid month and year too.
  const DateCase dates[] = {
      {"24.12.2010", 24, 12, 2010},
      {"1.2.3", 1, 2, 3},
      {"..", 0, 0, 0},  // empty groups read 0
      {"24/12/2010", 0, 0, 0},
      {"24.12", 0, 0, 0},
      {"24.12.2010.", 0, 0, 0},
      {" 24.12.2010", 0, 0, 0},
      {"24.-1.2010", 0, 0, 0},
      {"300.1.2000", 0, 0, 0},  // too large for the day
      {"1.1.70000", 0, 0, 0},
  };
  for (const DateCase& c : dates) {
    // Starting from nines shows that each field is written, on failure as well, including the
    // weekday, which the text never supplies.
    rDate date{9, 9, 9, 9};
    str_to_date(c.text, date);
    EXPECT_EQ(date.day, c.day) << c.text;
    EXPECT_EQ(date.month, c.month) << c.text;
    EXPECT_EQ(date.year, c.year) << c.text;
    EXPECT_EQ(date.weekday, 0) << c.text;
  }

  struct TimeCase {
    const char* text;
    int hour, minute, second;
  };
  // Second 60 is accepted as it stands, so the parser does not limit seconds to 59.
  const TimeCase times[] = {
      {"07:05:09", 7, 5, 9}, {"23:59:60", 23, 59, 60}, {"1:2", 0, 0, 0},
      {"1.2.3", 0, 0, 0},    {"1:2:3x", 0, 0, 0},
  };
  for (const TimeCase& c : times) {
    rTime time{9, 9, 9, 9};
    str_to_time(c.text, time);
    EXPECT_EQ(time.hour, c.hour) << c.text;
    EXPECT_EQ(time.minute, c.minute) << c.text;
    EXPECT_EQ(time.second, c.second) << c.text;
    EXPECT_EQ(time.millisecond, 0) << c.text;
  }
}

TEST(Strings, FloatHelpers) {
  // The sum differs from 0.3 in its last bit, which float_equal must tolerate while rejecting a
  // gap of 1e-13 near 1. float_near is looser, with its limit between 1e-11 and 1e-9.
  EXPECT_TRUE(float_equal(0.1 + 0.2, 0.3));
  EXPECT_FALSE(float_equal(1.0, 1.0 + 1e-13));
  EXPECT_TRUE(float_near(1.0, 1.0 + 1e-11));
  EXPECT_FALSE(float_near(1.0, 1.0 + 1e-9));

  EXPECT_EQ(float_power(0.0, 0.0), 1.0);
  EXPECT_EQ(float_power(5.0, 0.0), 1.0);
  EXPECT_EQ(float_power(0.0, 3.0), 0.0);
  EXPECT_NEAR(float_power(2.0, 10.0), 1024.0, 1e-9);
  EXPECT_NEAR(float_power(9.0, 0.5), 3.0, 1e-12);
  EXPECT_NEAR(float_power(10.0, -2.0), 0.01, 1e-15);
  // A negative base gives NaN even for a whole exponent, where std::pow would return 4.
  EXPECT_TRUE(std::isnan(float_power(-2.0, 2.0)));

  EXPECT_EQ(swap32(0x11223344u), 0x44332211u);
  EXPECT_EQ(swap16(0xABCD), 0xCDAB);
}

TEST(Strings, MemEqualText) {
  const char run[] = "abc";
  // The length bounds the run, which needs no terminator, and the text must match it in full:
  // neither side may be a mere prefix of the other.
  EXPECT_TRUE(mem_equal_text(run, 2, "ab"));
  EXPECT_FALSE(mem_equal_text(run, 2, "abc"));
  EXPECT_FALSE(mem_equal_text(run, 3, "ab"));
  EXPECT_TRUE(mem_equal_text(run, 3, "ABC", 0x800));
  EXPECT_FALSE(mem_equal_text(run, 3, "ABC"));
  EXPECT_FALSE(mem_equal_text(nullptr, 2, "ab"));
  EXPECT_FALSE(mem_equal_text(run, 2, nullptr));
  // A run of length zero or less equals nothing, not even the empty text, unlike mem_equal, which
  // treats two empty runs as equal.
  EXPECT_FALSE(mem_equal_text(run, 0, ""));
  EXPECT_FALSE(mem_equal_text(run, -1, ""));
}

namespace {

// Round trips of the number conversions over random values: what int_to_str
// and a shortest exact double text give, str_to_int and str_to_float read back.
TEST(Strings, IntegersRoundTripWithAndWithoutGroups) {
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 random(5);
  for (int i = 0; i < 20000; ++i) {
    // The random shift spreads the values over all bit lengths; without it nearly all would have
    // 18 or 19 digits and short numbers would go untested.
    const auto value = static_cast<int64_t>(random() >> (random() % 64));
    const int64_t signed_value = random() % 2 == 0 ? value : -value;
    SCOPED_TRACE(signed_value);
    ASSERT_EQ(str_to_int(int_to_str(signed_value), 10, 0), signed_value);
    // Works because str_to_int drops the group commas before reading.
    ASSERT_EQ(str_to_int(int_to_str(signed_value, cnFmtGroup), 10, 0), signed_value);
  }
  EXPECT_EQ(str_to_int(int_to_str(INT64_MIN), 10, 0), INT64_MIN);
}

TEST(Strings, DoublesRoundTripExactly) {
  std::mt19937_64 random(6);
  for (int i = 0; i < 20000; ++i) {
    double value;
    // Random bits reach every exponent, not just everyday magnitudes; the NaNs and infinities
    // among them are skipped, as they have no digits to read back.
    const uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    char text[64];
    // Seventeen significant digits identify any double uniquely, so the exact comparison below is
    // fair.
    std::snprintf(text, sizeof text, "%.17g", value);
    SCOPED_TRACE(text);
    const double back = str_to_float(text, 0, 0);
    // A subnormal may be refused as out of range; every other value reads back exactly.
    if (back == 0.0 && value != 0.0) {
      // The bound sits just above the smallest normal double, about 2.225e-308, so a larger value
      // read as 0 still fails.
      ASSERT_LT(std::fabs(value), 2.3e-308);
      continue;
    }
    ASSERT_EQ(back, value);
  }
}

}  // namespace
