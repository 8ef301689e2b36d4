// Checksums, range checks, rectangles, date spans and the XOR scrambler.
#include <zlib.h>

#include <array>
#include <cmath>

#include "core/qsf_base_checks.h"
#include "core/qsf_base_error.h"
#include "core/qsf_platform.h"

// ---------------------------------------------------------------------------
// CRC-32
// ---------------------------------------------------------------------------

// zlib's table-driven routine is several times faster than a byte-wise loop,
// which counts on image data. It presets and inverts the register itself; this
// form leaves both to the caller, so the register goes in and out inverted.
uint32_t crc32_update(uint32_t crc, const void* data, int32_t length) {
  if (length <= 0 || data == nullptr) return crc;
  return ~static_cast<uint32_t>(crc32(~crc, static_cast<const Bytef*>(data), static_cast<uInt>(length)));
}

// ---------------------------------------------------------------------------
// Ranges
// ---------------------------------------------------------------------------

namespace {

struct rRange {
  int64_t low;
  int64_t high;
};

bool type_range(uint8_t type, rRange& range) {
  switch (type) {
    case 1:
    case 7:
      range = {INT32_MIN, INT32_MAX};
      return true;
    case 2:
    case 8:
      range = {0, UINT32_MAX};
      return true;
    case 3:
      range = {INT8_MIN, INT8_MAX};
      return true;
    case 4:
      range = {0, UINT8_MAX};
      return true;
    case 5:
      range = {INT16_MIN, INT16_MAX};
      return true;
    case 6:
      range = {0, UINT16_MAX};
      return true;
    default:  // 9 and 10 span all of int64; other codes are not checked
      return false;
  }
}

}  // namespace

int64_t int_type_check(uint8_t type, uint8_t mode, int64_t value) {
  rRange range{};
  if (!type_range(type, range)) return value;
  if (value > range.high) return mode == cnRangeSaturate ? range.high : 0;
  if (value < range.low) return mode == cnRangeSaturate ? range.low : 0;
  return value;
}

double int_type_max(uint8_t type) {
  if (type == 11) return 2147483647.0;
  if (type == 12) return 9223372036854775808.0;  // 2^63
  return 0.0;
}

double int_type_min(uint8_t type) {
  if (type == 11) return -2147483648.0;
  if (type == 12) return -9223372036854775808.0;
  return 0.0;
}

int32_t clamp_int(int32_t value, int32_t low, int32_t high) {
  if (value > high) return high;
  if (value < low) return low;
  return value;
}

// ---------------------------------------------------------------------------
// Rectangles
// ---------------------------------------------------------------------------

rRectInt& rRectInt::Init(int32_t left_, int32_t top_, int32_t right_, int32_t bottom_) {
  top = top_;
  left = left_;
  right = right_;
  bottom = bottom_;
  return *this;
}

void rRectInt::Normalize(rRectInt& result) const {
  const rRectInt r = *this;
  result.top = r.top < r.bottom ? r.top : r.bottom;
  result.bottom = r.top < r.bottom ? r.bottom : r.top;
  result.left = r.left < r.right ? r.left : r.right;
  result.right = r.left < r.right ? r.right : r.left;
}

void rRectDouble::Init() {
  top = left = right = bottom = 0.0;
}

bool rRectDouble::Intersect(const rRectDouble& other) {
  if (other.right < right) right = other.right;
  if (other.bottom < bottom) bottom = other.bottom;
  if (other.left > left) left = other.left;
  if (other.top > top) top = other.top;
  return IsValid();
}

bool rRectDouble::IsValid() const {
  return left < right && top < bottom;
}

// ---------------------------------------------------------------------------
// Date spans
// ---------------------------------------------------------------------------

void rDateSpan::Init() {
  *this = rDateSpan{};
}

namespace {

// Counts whole units from the start while one more unit does not pass the end
// (does not go before it, backwards); at returns the moment reached. Months
// are always added to From itself, so a day cut short by a short month is not
// carried into later steps.
int32_t count_months(TDateTime from, int64_t from_ms, int64_t to_ms, int32_t done, int32_t unit,
                     int64_t& at) {
  const int32_t step = to_ms >= from_ms ? unit : -unit;
  int32_t count = 0;
  for (;;) {
    int64_t next = 0;
    try {
      next = datetime_to_ms(datetime_add_months(from, done + (count + 1) * step));
    } catch (const exError&) {
      break;  // beyond the years a date-time holds, so beyond To as well
    }
    if (step > 0 ? next > to_ms : next < to_ms) break;
    ++count;
    at = next;
  }
  return count;
}

int32_t count_days(int64_t to_ms, int64_t unit_ms, int64_t& at) {
  const int64_t step = to_ms >= at ? unit_ms : -unit_ms;
  int32_t count = 0;
  while (step > 0 ? at + step <= to_ms : at + step >= to_ms) {
    at += step;
    ++count;
  }
  return count;
}

}  // namespace

void date_span_split(rDateSpan& span, TDateTime from, TDateTime to) {
  span.Init();
  // Differences are taken on the straight millisecond line: for values before
  // 1899 the run-time form's raw difference would not be the span.
  const int64_t from_ms = datetime_to_ms(from);
  const int64_t to_ms = datetime_to_ms(to);
  const int64_t diff_ms = to_ms - from_ms;
  const double diff = static_cast<double>(diff_ms) / static_cast<double>(cnMSecsPerDay);
  const int32_t sign = diff_ms < 0 ? -1 : 1;
  const int64_t magnitude = diff_ms < 0 ? -diff_ms : diff_ms;

  span.not_negative = diff_ms < 0 ? 0 : 1;
  span.whole_days = std::trunc(diff);
  const int64_t time_of_day = magnitude % cnMSecsPerDay;
  span.hours = sign * static_cast<int32_t>(time_of_day / 3600000);
  span.minutes = sign * static_cast<int32_t>(time_of_day / 60000 % 60);
  span.seconds = sign * static_cast<int32_t>(time_of_day / 1000 % 60);

  span.year_span = diff / 365.25;
  span.month_span = diff / 30.4375;
  span.week_span = diff / 7.0;
  span.hour_span = diff * 24.0;
  span.minute_span = diff * 1440.0;
  span.second_span = diff * 86400.0;

  if (diff_ms == 0) return;
  int64_t at = from_ms;
  const int32_t years = count_months(from, from_ms, to_ms, 0, 12, at);
  const int32_t months = count_months(from, from_ms, to_ms, years * 12 * sign, 1, at);
  const int32_t weeks = count_days(to_ms, 7 * cnMSecsPerDay, at);
  const int32_t days = count_days(to_ms, cnMSecsPerDay, at);
  span.years = sign * years;
  span.months = sign * months;
  span.weeks = sign * weeks;
  span.days = sign * days;
  span.days_after_months = span.weeks * 7 + span.days;
}

// ---------------------------------------------------------------------------
// Scrambler
// ---------------------------------------------------------------------------

void mem_scramble(void* buffer, int64_t count, std::string_view key) {
  if (buffer == nullptr || key.empty()) return;
  auto* p = static_cast<uint8_t*>(buffer);
  for (int64_t i = 0; i < count; ++i) p[i] ^= static_cast<uint8_t>(key[static_cast<size_t>(i) % key.size()]);
}

std::string str_scramble(std::string_view text, std::string_view key) {
  std::string result(text);
  mem_scramble(result.data(), static_cast<int64_t>(result.size()), key);
  return result;
}
