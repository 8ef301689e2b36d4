/*
 * Exercises the platform services: sound volume, splitting of file times, clock and program
 * parameters, the recursive lock and the random source. Most checks compare against fixed values;
 * clock and random results can only be held to ranges. The volume is state that outlives a call,
 * so its test ends by setting it back to full.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <thread>

#include "core/RNDGen.h"
#include "core/mutex_lock.h"
#include "core/qsf_platform.h"

TEST(PlatformServices, WaveVolumeRounding) {
  struct Case {
    double percent;
    uint32_t half;
  };
  // The percentage is clamped to 0..100, with NaN taken as 0, then scaled to 65535 and rounded: 25
  // gives 16383.75, so 16384. Both 16-bit halves of the word carry the same value.
  const Case cases[] = {
      {100, 65535}, {250, 65535}, {-3, 0}, {std::nan(""), 0}, {50, 32768}, {0, 0}, {1, 655}, {25, 16384},
  };
  for (const Case& c : cases) {
    wave_volume_set(c.percent);
    EXPECT_EQ(wave_volume_word(), c.half | (c.half << 16)) << c.percent;
  }
  wave_volume_set(100);
  EXPECT_DOUBLE_EQ(wave_volume_get(), 100.0);
  wave_volume_set(50);
  // The value is worked out from the stored word, not remembered: 32768 / 65535 is slightly more
  // than half.
  EXPECT_NEAR(wave_volume_get(), 50.0008, 1e-3);
  wave_volume_set(100);
}

TEST(PlatformServices, FiletimeSplit) {
  struct Case {
    uint64_t ticks;
    int year, month, day, weekday, hour, minute, second, ms;
  };
  // Ticks are 100 ns long and count from 1601-01-01, so a day is 86400 x 10^7 and a millisecond
  // 10000.
  const uint64_t day = 864000000000ull;
  // Weekdays run from Monday = 1. Day 59 is March 1, as 1601 has no leap day, and 59 mod 7 = 3
  // moves Monday on to Thursday.
  const Case cases[] = {
      {0, 1601, 1, 1, 1, 0, 0, 0, 0},
      {day - 10000, 1601, 1, 1, 1, 23, 59, 59, 999},
      {59 * day, 1601, 3, 1, 4, 0, 0, 0, 0},
      // 1970-01-01 (a Thursday) and 2000-02-29 (a Tuesday) 12:34:56.789
      {116444736000000000ull, 1970, 1, 1, 4, 0, 0, 0, 0},
      {125962560000000000ull + (12 * 3600 + 34 * 60 + 56) * 10000000ull + 7890000ull, 2000, 2, 29, 2, 12, 34,
       56, 789},
  };
  for (const Case& c : cases) {
    rDateTime dt{};
    filetime_split(dt, c.ticks);
    EXPECT_EQ(dt.date.year, c.year) << c.ticks;
    EXPECT_EQ(dt.date.month, c.month) << c.ticks;
    EXPECT_EQ(dt.date.day, c.day) << c.ticks;
    EXPECT_EQ(dt.date.weekday, c.weekday) << c.ticks;
    EXPECT_EQ(dt.time.hour, c.hour);
    EXPECT_EQ(dt.time.minute, c.minute);
    EXPECT_EQ(dt.time.second, c.second);
    EXPECT_EQ(dt.time.millisecond, c.ms);
  }
}

TEST(PlatformServices, CounterDateAndParameters) {
  int64_t start = 0;
  ASSERT_TRUE(perf_counter(start));
  double elapsed = perf_elapsed_ms(start);
  EXPECT_GE(elapsed, 0.0);
  EXPECT_LT(elapsed, 60000.0);

  rDate date{};
  date_today(date);
  EXPECT_GE(date.weekday, 1);
  EXPECT_LE(date.weekday, 7);
  EXPECT_GE(date.month, 1);
  EXPECT_LE(date.month, 12);
  rTime time{};
  time_now(time);
  EXPECT_LT(time.hour, 24);
  EXPECT_LT(time.millisecond, 1000);

  std::string path;
  ASSERT_TRUE(param_str(0, path));
  EXPECT_EQ(path.front(), '/');
  // Parameter 0 is the program's own path, so this depends on the name of the test binary or its
  // folder.
  EXPECT_NE(path.find("test_core"), std::string::npos);
  EXPECT_FALSE(param_str(-1, path));
  EXPECT_FALSE(param_str(100000, path));
  EXPECT_TRUE(platform_started());
}

TEST(MutexLock, IsRecursiveAndExcludesOtherThreads) {
  TMutexLock lock;
  lock.Lock();
  lock.Lock();
  // Starts as true, so the first EXPECT_FALSE also proves that the thread ran. Another thread is
  // needed because the owner could enter again; joining at once makes the flag safe to read.
  bool other_entered = true;
  std::thread([&] {
    other_entered = lock.TryLock();
    if (other_entered) lock.Unlock();
  }).join();
  EXPECT_FALSE(other_entered);
  lock.Unlock();
  std::thread([&] {
    other_entered = lock.TryLock();
    if (other_entered) lock.Unlock();
  }).join();
  EXPECT_FALSE(other_entered);  // still held once
  lock.Unlock();
  std::thread([&] {
    other_entered = lock.TryLock();
    if (other_entered) lock.Unlock();
  }).join();
  EXPECT_TRUE(other_entered);
}

TEST(RandomBytes, BoundsAndFill) {
  for (int i = 0; i < 100; ++i) EXPECT_EQ(random_below(1), 0);
  for (int32_t n : {0, -5, INT_MIN}) {
    int32_t v = random_below(n);
    EXPECT_GE(v, 0);
  }
  // Every value of a small bound turns up, and nothing outside it.
  int seen[7] = {};
  // About 1000 hits per value are expected with a spread near 29, so the limit of 700 does not
  // fail by bad luck.
  for (int i = 0; i < 7000; ++i) {
    int32_t v = random_below(7);
    // Must be fatal, since v is used as an index next.
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 7);
    ++seen[v];
  }
  for (int count : seen) EXPECT_GT(count, 700);

  uint8_t buffer[64] = {};
  uint8_t untouched[4] = {9, 9, 9, 9};
  random_bytes(untouched, 0);
  EXPECT_EQ(untouched[0], 9);
  random_bytes(buffer, sizeof buffer);
  // Bytes that came from a real generator are not all alike (the chance that
  // 64 random bytes are equal is nil).
  int distinct = 0;
  for (uint8_t b : buffer) distinct += b != buffer[0];
  EXPECT_GT(distinct, 0);
}
