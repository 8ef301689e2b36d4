// Small text routines: zero-terminated texts, quoting and file-name pieces, and
// the framework's fixed number, Boolean, date and time formats.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/qsf_base_checks.h"
#include "core/qsf_base_object.h"
#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "core/qsf_platform.h"

// ---------------------------------------------------------------------------
// Zero-terminated texts
// ---------------------------------------------------------------------------

namespace {

template <class T>
int64_t zero_terminated_length(const T* text) {
  if (text == nullptr) return 0;
  const T* p = text;
  while (*p != 0) ++p;
  return p - text;
}

}  // namespace

int64_t pchar_length(const char* text) {
  return text ? static_cast<int64_t>(std::strlen(text)) : 0;
}
int64_t wchar_length(const char16_t* text) {
  return zero_terminated_length(text);
}
int64_t ucs4_length(const int32_t* text) {
  return zero_terminated_length(text);
}

char* pchar_duplicate(const char* text) {
  if (text == nullptr) return nullptr;
  const int64_t size = pchar_length(text) + 1;
  char* copy = nullptr;
  if (!mem_alloc(copy, size)) return nullptr;
  std::memcpy(copy, text, static_cast<size_t>(size));
  return copy;
}

bool pchar_duplicate_into(const char* text, char*& target) {
  target = nullptr;
  if (text == nullptr) return true;
  target = pchar_duplicate(text);
  return target != nullptr;
}

std::string str_from_pchar(const char* text) {
  return text ? std::string(text) : std::string();
}

bool pchar_is_empty(const char* text) {
  return text == nullptr || *text == 0;
}

std::string pchar_trim_upper(const char* text) {
  return str_trim_upper(str_from_pchar(text));
}

// ---------------------------------------------------------------------------
// 8-bit texts
// ---------------------------------------------------------------------------

std::string str_fill(char c, int64_t count) {
  return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string();
}

std::string str_remove_char(std::string_view text, char c) {
  std::string result;
  result.reserve(text.size());
  for (char x : text)
    if (x != c) result.push_back(x);
  return result;
}

std::string str_double_quotes(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char x : text) {
    result.push_back(x);
    if (x == '"') result.push_back('"');
  }
  return result;
}

std::string path_add_backslash(std::string_view text) {
  std::string result(text);
  if (!result.empty() && result.back() != '\\') result.push_back('\\');
  return result;
}

std::string str_extension(std::string_view text) {
  const size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(text.substr(dot));
}

std::string str_bars_to_markup(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 8);
  bool pending = false;
  for (char x : text) {
    if (!pending) {
      if (x == '|')
        pending = true;
      else
        result.push_back(x);
      continue;
    }
    pending = false;
    if (x == '|') {
      result += "~(p)";
    } else {
      result += "~)";
      result.push_back(x);
    }
  }
  if (pending) result += "~)";
  return result;
}

std::string str_group_thousands(std::string_view digits, bool dot) {
  const char mark = dot ? '.' : ',';
  std::string result;
  result.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    const size_t from_right = digits.size() - i;
    if (i > 0 && from_right % 3 == 0) result.push_back(mark);
    result.push_back(digits[i]);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

namespace {

std::string zero_filled(std::string digits, int32_t width) {
  if (width > 0 && digits.size() < static_cast<size_t>(width)) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// The decimal digits of a whole, non-negative double of any magnitude.
std::string whole_digits(double whole) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", whole);
  return buffer;
}

// The largest double has 309 whole digits; with a point and at most 255
// decimals every text fits the buffer, so nothing is ever cut.
std::string fixed_point(double v, uint8_t decimals) {
  char buffer[320 + 256];
  const int size = std::snprintf(buffer, sizeof buffer, "%.*f", int{decimals}, v);
  if (size < 0) return {};
  return std::string(buffer, std::min(static_cast<size_t>(size), sizeof buffer - 1));
}

// The fraction of x taken to four places.
double frac4(double x) {
  return std::nearbyint((x - std::trunc(x)) * 10000.0) / 10000.0;
}

// The fewest decimals (0 to 4) that show v taken to four places.
uint8_t auto_decimals(double v) {
  double n = std::nearbyint(v * 10000.0);
  uint8_t d = 0;
  while (d < 4 && !float_equal(frac4(n / 10000.0), 0.0)) {
    n *= 10.0;
    ++d;
  }
  return d;
}

// The zero-filled and grouped form: the integer part truncated, the fraction
// first taken to four places and then rounded to the decimals asked for.
std::string padded_float(double v, uint8_t decimals, uint32_t flags, int32_t width) {
  double whole = std::trunc(v);
  std::string fraction;
  if (decimals > 0) {
    const double k = std::nearbyint((v - whole) * 10000.0);  // 0..10000
    double digits = k;
    if (decimals < 4) digits = std::nearbyint(k / std::pow(10.0, 4 - decimals));
    const double one = decimals < 4 ? std::pow(10.0, decimals) : 10000.0;
    if (digits >= one) {  // the fraction rounded up to 1
      whole += 1.0;
      digits = 0.0;
    }
    fraction = zero_filled(whole_digits(digits), decimals < 4 ? decimals : 4);
    if (decimals > 4) fraction.append(decimals - 4, '0');
  }
  std::string text = whole_digits(whole);
  if (flags & cnFmtZeroFill) text = zero_filled(text, width);
  if (flags & cnFmtGroup) text = str_group_thousands(text, (flags & cnFmtDotGroups) != 0);
  if (decimals > 0) {
    text.push_back((flags & cnFmtDotGroups) ? ',' : '.');
    text += fraction;
  }
  return text;
}

}  // namespace

std::string int_to_str(int64_t value, uint32_t flags, int32_t width) {
  const bool negative = value < 0;
  // The magnitude in unsigned arithmetic, so the most negative value has one too.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string text = std::to_string(magnitude);
  if (flags & cnFmtZeroFill) text = zero_filled(text, width);
  if (flags & cnFmtGroup) text = str_group_thousands(text, (flags & cnFmtDotGroups) != 0);
  return negative ? "-" + text : text;
}

std::string float_to_str(double value, uint8_t decimals, uint16_t flags, int32_t width) {
  // Not-a-number and the infinities have no digits; they get the run time's words.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  const bool negative = value < 0;
  const double v = std::fabs(value);
  if (flags & cnFmtAutoDecimals) decimals = auto_decimals(v);
  std::string text = (flags & (cnFmtZeroFill | cnFmtGroup)) ? padded_float(v, decimals, flags, width)
                                                            : fixed_point(v, decimals);
  if (negative) text.insert(0, 1, '-');
  if ((flags & cnFmtAutoDecimals) && decimals > 0)
    while (text.size() >= 2 && text.back() == '0') text.pop_back();
  return text;
}

std::string bool_to_str(bool value, uint8_t style) {
  if (style == 8) return value ? "yes" : "no";
  if (style == 9) return value ? "on" : "off";
  return value ? "true" : "false";
}

bool str_to_bool(std::string_view text) {
  return mem_equal(text, "true", cnCaseInsensitive) || mem_equal(text, "on", cnCaseInsensitive) ||
         mem_equal(text, "yes", cnCaseInsensitive);
}

int64_t str_to_int(std::string_view text, uint8_t type, uint8_t mode) {
  std::string kept;
  for (char c : text)
    if (c == '-' || (c >= '0' && c <= '9')) kept.push_back(c);
  int64_t value = 0;
  const char* end = kept.data() + kept.size();
  auto [stop, error] = std::from_chars(kept.data(), end, value, 10);
  if (error != std::errc() || stop != end) return 0;
  return int_type_check(type, mode, value);
}

int64_t hex_to_int(std::string_view text, uint8_t type, uint8_t mode) {
  const std::string hex = str_upper(str_remove_char(text, ' '));
  const bool negative = !hex.empty() && hex[0] == '-';
  const size_t first = negative ? 1 : 0;
  if (hex.size() <= first) return 0;
  uint64_t sum = 0;
  for (size_t i = first; i < hex.size(); ++i) {
    const char c = hex[i];
    uint64_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint64_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint64_t>(c - 'A' + 10);
    else
      return 0;
    sum = sum * 16 + digit;  // wraps in 64 bits like the place-value sum
  }
  if (negative) sum = 0 - sum;
  int64_t value = static_cast<int64_t>(sum);
  if (mode == 4) value = static_cast<int32_t>(static_cast<uint32_t>(sum));
  return int_type_check(type, mode, value);
}

namespace {

bool float_text_valid(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size() || !(text[i] == '-' || (text[i] >= '0' && text[i] <= '9'))) return false;
  for (++i; i < text.size(); ++i) {
    const char c = text[i];
    if (!(c == ' ' || c == '+' || c == '-' || (c >= '0' && c <= '9') || c == 'E' || c == 'e' || c == ',' ||
          c == '.'))
      return false;
  }
  return true;
}

bool decimal_comma(std::string_view text, uint16_t flags) {
  if (flags & cnReadDecimalComma) return true;
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) return false;
  return text.find('.', comma + 1) == std::string_view::npos;
}

}  // namespace

double str_to_float(std::string_view text, uint8_t type, uint16_t flags) {
  if (!float_text_valid(text)) return 0.0;
  const bool comma_mode = decimal_comma(text, flags);
  std::string number;
  for (char c : text) {
    if (c == ',') {
      if (comma_mode) number.push_back('.');
    } else if (c == '.') {
      if (!comma_mode) number.push_back('.');
    } else if (c != ' ') {
      number.push_back(c);
    }
  }
  double value = 0.0;
  const char* end = number.data() + number.size();
  auto [stop, error] = std::from_chars(number.data(), end, value);
  if (error != std::errc() || stop != end) return 0.0;  // also for a value no double holds
  if (type != 11 && type != 12) return value;
  const bool saturate = (flags & cnReadSaturate) != 0;
  // The 64-bit range exists for doubles that stand for whole numbers; a larger
  // double is still a valid double, so it is returned as read unless saturation
  // is asked for. The 32-bit range gives 0 when exceeded without saturation.
  if (value > int_type_max(type)) return saturate ? int_type_max(type) : (type == 12 ? value : 0.0);
  if (value < int_type_min(type)) return saturate ? int_type_min(type) : (type == 12 ? value : 0.0);
  return value;
}

// ---------------------------------------------------------------------------
// Dates and times
// ---------------------------------------------------------------------------

std::string date_to_str(const rDate& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02u.%02u.%04u", unsigned{date.day}, unsigned{date.month},
                unsigned{date.year});
  return buffer;
}

std::string time_to_str(const rTime& time) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", unsigned{time.hour}, unsigned{time.minute},
                unsigned{time.second});
  return buffer;
}

namespace {

// Splits "a<sep>b<sep>c" of digits into three numbers, each at most its limit;
// false for any other shape. An empty group reads as 0.
bool split_three(std::string_view text, char separator, const int64_t (&limits)[3], int64_t (&parts)[3]) {
  size_t begin = 0;
  for (int group = 0; group < 3; ++group) {
    size_t end = begin;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (group < 2 ? (end == text.size() || text[end] != separator) : end != text.size()) return false;
    const std::string_view digits = text.substr(begin, end - begin);
    parts[group] = digits.empty() ? 0 : str_to_int(digits, 1, 0);
    // str_to_int gives 0 for a group beyond 32 bits; a value beyond the field
    // would be cut to another number, so both make the text invalid.
    if (parts[group] > limits[group] || (parts[group] == 0 && digits.find_first_not_of('0') != digits.npos))
      return false;
    begin = end + 1;
  }
  return true;
}

}  // namespace

void str_to_date(std::string_view text, rDate& date) {
  date = rDate{};
  int64_t parts[3];
  if (!split_three(text, '.', {255, 255, 65535}, parts)) return;
  date.day = static_cast<uint8_t>(parts[0]);
  date.month = static_cast<uint8_t>(parts[1]);
  date.year = static_cast<uint16_t>(parts[2]);
}

void str_to_time(std::string_view text, rTime& time) {
  time = rTime{};
  int64_t parts[3];
  if (!split_three(text, ':', {65535, 65535, 65535}, parts)) return;
  time.hour = static_cast<uint16_t>(parts[0]);
  time.minute = static_cast<uint16_t>(parts[1]);
  time.second = static_cast<uint16_t>(parts[2]);
}

// ---------------------------------------------------------------------------
// Small numeric helpers and byte runs
// ---------------------------------------------------------------------------

bool float_equal(double a, double b) {
  return std::fabs(a - b) < 1e-14;
}
bool float_near(double a, double b) {
  return std::fabs(a - b) < 1e-10;
}

double float_power(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  if (base == 0.0) return 0.0;
  return std::exp2(exponent * std::log2(base));
}

uint32_t swap32(uint32_t value) {
  return __builtin_bswap32(value);
}
uint16_t swap16(uint16_t value) {
  return __builtin_bswap16(value);
}

bool mem_equal_text(const void* run, int64_t length, const char* text, uint32_t flags) {
  if (run == nullptr || text == nullptr || length <= 0) return false;
  // Looks no further than one byte past the run's length into the text.
  if (static_cast<int64_t>(strnlen(text, static_cast<size_t>(length) + 1)) != length) return false;
  return mem_equal(run, length, text, length, flags);
}
