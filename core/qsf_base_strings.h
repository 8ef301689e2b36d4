// Small text routines: zero-terminated texts, quoting and file-name pieces, and
// the framework's fixed number, Boolean, date and time formats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/qsf_platform.h"

// Zero-terminated texts; nullptr counts as empty.
int64_t pchar_length(const char* text);
int64_t wchar_length(const char16_t* text);
int64_t ucs4_length(const int32_t* text);
// A copy including the 0, from mem_alloc (free it with mem_free); nullptr for
// nullptr or when the allocation fails.
char* pchar_duplicate(const char* text);
// nullptr text: target nullptr and true; otherwise target = pchar_duplicate(text)
// and true when that is not nullptr.
bool pchar_duplicate_into(const char* text, char*& target);
std::string str_from_pchar(const char* text);
bool pchar_is_empty(const char* text);
std::string pchar_trim_upper(const char* text);

// 8-bit texts; each returns a new text.
std::string str_fill(char c, int64_t count);
std::string str_remove_char(std::string_view text, char c);
std::string str_double_quotes(std::string_view text);
// "\" appended unless the text is empty or already ends in "\".
std::string path_add_backslash(std::string_view text);
// From the last "." to the end, the dot included; empty without a dot.
std::string str_extension(std::string_view text);
// "||" becomes "~(p)", a "|" before any other character "~)" before it, and a
// "|" at the end "~)".
std::string str_bars_to_markup(std::string_view text);
// Groups a run of digits by threes from the right with "," (or "." when dot).
std::string str_group_thousands(std::string_view digits, bool dot);

// Number formatting flags.
constexpr uint32_t cnFmtGroup = 0x2;          // group thousands
constexpr uint32_t cnFmtZeroFill = 0x4;       // fill the integer part with "0" to the width
constexpr uint32_t cnFmtDotGroups = 0x8;      // "." groups and "," is the decimal mark
constexpr uint32_t cnFmtAutoDecimals = 0x80;  // float_to_str: fewest decimals (0..4) that show the value
// Text to number: flag 8 forces the decimal comma; flag 0x400 saturates type
// codes 11 and 12 at their bounds.
constexpr uint16_t cnReadDecimalComma = 0x8;
constexpr uint16_t cnReadSaturate = 0x400;

// Decimal text; the width counts digits, the "-" comes in front of the fill.
std::string int_to_str(int64_t value, uint32_t flags = 0, int32_t width = 0);
// Fixed-point text rounded to nearest, ties to even. With zero fill or grouping
// the integer part is truncated and the fraction taken to four places first.
std::string float_to_str(double value, uint8_t decimals, uint16_t flags = 0, int32_t width = 0);
// "yes"/"no" for style 8, "on"/"off" for style 9, "true"/"false" otherwise.
std::string bool_to_str(bool value, uint8_t style = 0);
// Keeps only "-" and the digits of the text, anywhere in it ("12.5" reads 125),
// then int_type_check; a text that is then not a number gives 0.
int64_t str_to_int(std::string_view text, uint8_t type, uint8_t mode);
// Hexadecimal, blanks ignored, optional leading "-"; mode 4 keeps the low 32
// bits as a signed value; bad digits give 0.
int64_t hex_to_int(std::string_view text, uint8_t type, uint8_t mode);
// Decimal mark "." unless flag 8 is set or the text holds exactly one "," and
// no "." after it; the other mark is a group mark. 0 for a text that does not read.
double str_to_float(std::string_view text, uint8_t type, uint16_t flags);
bool str_to_bool(std::string_view text);
std::string date_to_str(const rDate& date);  // 24.12.2010
std::string time_to_str(const rTime& time);  // 07:05:09
// "day.month.year" and "hour:minute:second"; the record is cleared first and
// stays cleared for a text of another shape or a part too large for its field.
void str_to_date(std::string_view text, rDate& date);
void str_to_time(std::string_view text, rTime& time);

bool float_equal(double a, double b);  // closer than 1e-14
bool float_near(double a, double b);   // closer than 1e-10
// 1 for exponent 0; 0 for base 0; otherwise 2^(exponent × log2(base)), which
// is NaN for a negative base.
double float_power(double base, double exponent);
uint32_t swap32(uint32_t value);
uint16_t swap16(uint16_t value);

// True when the text has exactly length bytes before its 0 and they match the
// run; false for a nullptr run or text, or a length of 0 or less.
bool mem_equal_text(const void* run, int64_t length, const char* text, uint32_t flags = 0);
