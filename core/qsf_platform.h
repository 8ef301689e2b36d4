// Platform services: the high-resolution counter, today's date and the time of
// day, file-time splitting, the program's parameters and the wave-out volume.
#pragma once

#include <cstdint>
#include <string>

struct rDate {
  uint8_t day;    // 1..31
  uint8_t month;  // 1..12
  uint16_t year;
  uint16_t weekday;  // date_today: 1 = Sunday .. 7 = Saturday; filetime_split: 0 = Sunday .. 6
};

struct rTime {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;
};

struct rDateTime {
  rDate date;
  rTime time;
};

// The counter runs on CLOCK_MONOTONIC in nanoseconds.
bool perf_counter(int64_t& value);
double perf_elapsed_ms(int64_t since);
int64_t perf_frequency();

void date_today(rDate& date);
void time_now(rTime& time);
// The local date and time of one reading of the clock, as date_today and
// time_now give them; cheap enough to stamp every log record.
void datetime_local_now(rDate& date, rTime& time);
// The same for a given moment: seconds since 1970-01-01 UTC and the
// nanoseconds into that second.
void datetime_local_at(int64_t seconds, int32_t nanos, rDate& date, rTime& time);

// A file time counts 100-ns ticks since 1 January 1601; it is split as stored
// (no time-zone change).
void filetime_split(rDateTime& out, uint64_t filetime);

// Index 0 is the full path of the running program (from /proc/self/exe),
// 1.. the command-line arguments handed to platform_set_arguments.
bool param_str(int32_t index, std::string& text);
void platform_set_arguments(int argc, const char* const* argv);

// The wave-out volume is a process-wide gain held here and applied by the sound
// player; no system mixer is touched. The word holds the left channel in the
// low 16 bits and the right channel in the high 16 bits.
void wave_volume_set(double percent);
double wave_volume_get();
uint32_t wave_volume_word();

void platform_start();
void platform_stop();
bool platform_started();

// ===========================================================================
// Run-time date-time values
// ===========================================================================

// A date-time counts days from 30 December 1899 00:00 with the time of day as
// the fraction. Values before that day keep the run time's form: the whole part
// is the (negative) day and the fraction is measured away from zero, so -1.25
// is 29 December 1899 06:00. Years 1 to 9999 are representable; anything
// outside, and every invalid date or time, raises exError 263 (errEConvertError).
using TDateTime = double;

constexpr int64_t cnMSecsPerDay = 86400000;

// Raises on a month outside 1..12, a day outside the month (29 February of a
// common year), a year outside 1..9999.
TDateTime datetime_encode_date(int32_t year, int32_t month, int32_t day);
// Raises on hour > 23, minute > 59, second > 59, millisecond > 999 or a negative part.
TDateTime datetime_encode_time(int32_t hour, int32_t minute, int32_t second, int32_t millisecond);
// The date and the time of day together (the date's weekday is ignored).
TDateTime datetime_encode(const rDate& date, const rTime& time);
// The value rounded to the millisecond; weekday 1 = Sunday .. 7 = Saturday as
// date_today gives it.
void datetime_decode(TDateTime value, rDate& date, rTime& time);
// The current local date and time, milliseconds included.
TDateTime datetime_now();
// The same time of day, months later (or earlier for a negative count); the day
// is cut to the last day of the target month (31 January + 1 gives 28 or 29 February).
TDateTime datetime_add_months(TDateTime value, int32_t months);
// Milliseconds from 30 December 1899 00:00 on a straight time line (negative
// before it), rounded: what comparisons and differences of date-times use.
int64_t datetime_to_ms(TDateTime value);
