// The cached local time stamp of log records against a fresh localtime_r.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/qsf_platform.h"

namespace {

// Sets TZ for one test and puts the old one back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) mOld = old, mHadOld = true;
    Set(zone);
  }
  ~ZoneScope() {
    if (mHadOld)
      setenv("TZ", mOld.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void Set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::string mOld;
  bool mHadOld = false;
};

struct rStamp {
  rDate date;
  rTime time;
};

// The stamp as the log took it before: a plain localtime_r of the moment.
rStamp fresh_stamp(int64_t seconds, int32_t nanos) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  rStamp s{};
  s.date = {static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_mon + 1),
            static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_wday + 1)};
  s.time = {static_cast<uint16_t>(tm.tm_hour), static_cast<uint16_t>(tm.tm_min),
            static_cast<uint16_t>(tm.tm_sec), static_cast<uint16_t>(nanos / 1000000)};
  return s;
}

rStamp cached_stamp(int64_t seconds, int32_t nanos) {
  rStamp s{};
  datetime_local_at(seconds, nanos, s.date, s.time);
  return s;
}

std::string text_of(const rStamp& s) {
  char text[64];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u(%u) %02u:%02u:%02u.%03u", s.date.year, s.date.month,
                s.date.day, s.date.weekday, s.time.hour, s.time.minute, s.time.second, s.time.millisecond);
  return text;
}

int64_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<int64_t>(timegm(&tm));
}

// A rule zone needs no zone files: central European time with its summer time.
constexpr const char* kRuleZone = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(LocalTime, StampMatchesAFreshLookUpAcrossBothDstChanges) {
  ZoneScope zone(kRuleZone);
  struct rCase {
    const char* name;
    int64_t change;  // the UTC second the offset changes
  };
  const rCase cases[] = {
      {"spring forward", utc(2026, 3, 29, 1, 0, 0)},
      {"fall back", utc(2026, 10, 25, 1, 0, 0)},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Several reads per second, as a burst of records makes them: the first
    // read of a second looks up, the rest reuse it.
    for (int64_t s = c.change - 3; s <= c.change + 3; ++s)
      for (int32_t nanos : {0, 1000000, 499999999, 999999999}) {
        SCOPED_TRACE(s - c.change);
        EXPECT_EQ(text_of(cached_stamp(s, nanos)), text_of(fresh_stamp(s, nanos)));
      }
  }
  // The hour really jumps: the cache does not carry the old offset over.
  EXPECT_EQ(cached_stamp(cases[0].change - 1, 0).time.hour, 1);
  EXPECT_EQ(cached_stamp(cases[0].change, 0).time.hour, 3);
  EXPECT_EQ(cached_stamp(cases[1].change - 1, 0).time.hour, 2);
  EXPECT_EQ(cached_stamp(cases[1].change, 0).time.hour, 2);
  EXPECT_EQ(cached_stamp(cases[1].change, 0).time.minute, 0);
}

TEST(LocalTime, ZoneChangeWithinOneSecondIsSeen) {
  ZoneScope zone("UTC0");
  const int64_t moment = utc(2026, 7, 1, 23, 30, 15);
  EXPECT_EQ(text_of(cached_stamp(moment, 5000000)), "2026-07-01(4) 23:30:15.005");
  // The same second again in other zones: summer time, then a day later.
  ZoneScope::Set(kRuleZone);
  EXPECT_EQ(text_of(cached_stamp(moment, 5000000)), "2026-07-02(5) 01:30:15.005");
  ZoneScope::Set("XXX-11");
  EXPECT_EQ(text_of(cached_stamp(moment, 5000000)), "2026-07-02(5) 10:30:15.005");
  ZoneScope::Set("UTC0");
  EXPECT_EQ(text_of(cached_stamp(moment, 5000000)), "2026-07-01(4) 23:30:15.005");
  // A zone text too long to keep is looked up every time, still right.
  const std::string long_zone = "XXX-11" + std::string(300, ' ');
  ZoneScope::Set(long_zone.c_str());
  EXPECT_EQ(text_of(cached_stamp(moment, 0)), text_of(fresh_stamp(moment, 0)));
}

TEST(LocalTime, NowLiesBetweenTwoFreshReadings) {
  ZoneScope zone("XXX-11");
  for (int i = 0; i < 50; ++i) {
    rDate before_date{}, after_date{};
    rTime before_time{}, after_time{};
    date_today(before_date);
    time_now(before_time);
    rStamp now{};
    datetime_local_now(now.date, now.time);
    time_now(after_time);
    date_today(after_date);
    const rStamp before{before_date, before_time}, after{after_date, after_time};
    // The text sorts as the moment does while the offset stays (this zone has no summer time).
    EXPECT_LE(text_of(before), text_of(now));
    EXPECT_LE(text_of(now), text_of(after));
  }
}

}  // namespace
