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
