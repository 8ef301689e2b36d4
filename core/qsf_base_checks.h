// Checksums, range checks of integer types, rectangles, date spans and the XOR
// scrambler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/qsf_platform.h"

// The reflected CRC-32 (polynomial 0xEDB88320) over the bytes. The register is
// neither preset nor inverted: start with 0xFFFFFFFF and invert the result for
// the standard CRC-32.
uint32_t crc32_update(uint32_t crc, const void* data, int32_t length);

// Type codes: 1, 7 signed 32-bit; 2, 8 unsigned 32-bit; 3 signed 8-bit; 4
// unsigned 8-bit; 5 signed 16-bit; 6 unsigned 16-bit; 9, 10 signed 64-bit;
// 11, 12 the 32-bit and 64-bit ranges of the float reader. Mode 10 saturates an
// out-of-range value at the nearer bound; other modes give 0.
constexpr uint8_t cnRangeSaturate = 10;
int64_t int_type_check(uint8_t type, uint8_t mode, int64_t value);
double int_type_max(uint8_t type);
double int_type_min(uint8_t type);
// high when value > high, else low when value < low (high is tested first).
int32_t clamp_int(int32_t value, int32_t low, int32_t high);

struct rRectInt {
  int32_t top;
  int32_t left;
  int32_t right;
  int32_t bottom;

  // Note the argument order: x before y, unlike the fields.
  rRectInt& Init(int32_t left_, int32_t top_, int32_t right_, int32_t bottom_);
  // Each pair of bounds in ascending order; result may be this record.
  void Normalize(rRectInt& result) const;
};

struct rRectDouble {
  double top;
  double left;
  double right;
  double bottom;

  void Init();
  // The record becomes the intersection (also when it is empty); true when
  // that is a valid rectangle. Rectangles touching along an edge give false.
  bool Intersect(const rRectDouble& other);
  bool IsValid() const;
};

// The split of the span from From to To; every value is negative or 0 when To
// is before From.
struct rDateSpan {
  double year_span;           // (To − From) / 365.25
  double month_span;          // (To − From) / 30.4375
  double week_span;           // (To − From) / 7
  double whole_days;          // To − From truncated toward zero
  double hour_span;           // (To − From) × 24
  double minute_span;         // (To − From) × 1,440
  double second_span;         // (To − From) × 86,400
  int32_t years;              // calendar years stepped
  int32_t months;             // calendar months stepped after the years
  int32_t weeks;              // weeks stepped after the months
  int32_t days_after_months;  // weeks × 7 + days
  int32_t days;               // days stepped after the weeks
  int32_t hours;              // of the time-of-day part of the span
  int32_t minutes;
  int32_t seconds;
  uint8_t not_negative;  // 1 when To is not before From

  void Init();
};

// Raises exError 263 for a value outside the date-time range.
void date_span_split(rDateSpan& span, TDateTime from, TDateTime to);

// XOR with the repeating key; applying it twice restores the input. Nothing
// changes for an empty key.
void mem_scramble(void* buffer, int64_t count, std::string_view key);
std::string str_scramble(std::string_view text, std::string_view key);
