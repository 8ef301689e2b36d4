/*
 * Tests the conversion between calendar fields and a TDateTime, a double that counts days from 30
 * December 1899 with the time of day as its fraction. Known pairs are checked in both directions,
 * then rounding, a sweep over the supported years 1 to 9999, adding months, and the current time.
 * Before the epoch the fraction still counts forward within its day although the number is
 * negative, and several tests guard that rule. Input out of range must raise errEConvertError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/qsf_base_error.h"
#include "core/qsf_platform.h"

namespace {

struct rMoment {
  int year, month, day, hour, minute, second, ms;
};

TDateTime encode(const rMoment& m) {
  return datetime_encode(
      rDate{static_cast<uint8_t>(m.day), static_cast<uint8_t>(m.month), static_cast<uint16_t>(m.year), 0},
      rTime{static_cast<uint16_t>(m.hour), static_cast<uint16_t>(m.minute), static_cast<uint16_t>(m.second),
            static_cast<uint16_t>(m.ms)});
}

// A weekday of 0 means that it isn't compared; real ones run from 1 to 7. The value is added to
// each message, because many cases share these checks.
void expect_decodes_to(TDateTime value, const rMoment& m, int weekday = 0) {
  rDate date{};
  rTime time{};
  datetime_decode(value, date, time);
  EXPECT_EQ(date.year, m.year) << value;
  EXPECT_EQ(date.month, m.month) << value;
  EXPECT_EQ(date.day, m.day) << value;
  EXPECT_EQ(time.hour, m.hour) << value;
  EXPECT_EQ(time.minute, m.minute) << value;
  EXPECT_EQ(time.second, m.second) << value;
  EXPECT_EQ(time.millisecond, m.ms) << value;
  if (weekday != 0) {
    EXPECT_EQ(date.weekday, weekday) << value;
  }
}

// Gives the code of an exError, or 0 when the call returns normally. An exception of another type
// passes through and fails the test.
int32_t code_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const exError& e) {
    return e.Code();
  }
  return 0;
}

}  // namespace

TEST(DateTime, KnownValues) {
  struct Case {
    rMoment moment;
    TDateTime value;
    int weekday;  // 1 = Sunday
  };
  // The epoch itself is day 0, a Saturday, so weekday 7. The value -1.25 is one day back, 29
  // December, plus a quarter of a day, 06:00.
  const Case cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0, 7},
      {{1899, 12, 31, 0, 0, 0, 0}, 1.0, 1},
      {{1900, 1, 1, 0, 0, 0, 0}, 2.0, 2},
      {{2000, 1, 1, 18, 0, 0, 0}, 36526.75, 7},
      {{2010, 12, 24, 12, 0, 0, 0}, 40536.5, 6},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25, 6},  // before the epoch the fraction counts away from zero
      {{1899, 12, 2, 18, 0, 0, 0}, -28.75, 7},
      {{1, 1, 1, 0, 0, 0, 0}, -693593.0, 2},
      {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0, 6},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(encode(c.moment), c.value);
    expect_decodes_to(c.value, c.moment, c.weekday);
  }
  // 1 January 2000 is 36526; 31 days of January and 28 more give 36585.
  EXPECT_DOUBLE_EQ(datetime_encode_date(2000, 2, 29), 36585.0);
  EXPECT_DOUBLE_EQ(datetime_encode_time(6, 0, 0, 0), 0.25);
  // The last millisecond of a day, one short of the 86400000 a day has, so the fraction stays
  // below 1.
  EXPECT_DOUBLE_EQ(datetime_encode_time(23, 59, 59, 999), 86399999.0 / 86400000.0);
}

TEST(DateTime, NegativeValuesReadTheirFractionAwayFromZero) {
  // -0.5 and 0.5 are the same moment in the run time's form; -1.5 is the day
  // before at noon, not 29 December 00:00 plus half a day counted backwards.
  expect_decodes_to(-0.5, {1899, 12, 30, 12, 0, 0, 0});
  expect_decodes_to(-1.5, {1899, 12, 29, 12, 0, 0, 0});
  expect_decodes_to(-1.75, {1899, 12, 29, 18, 0, 0, 0});
  // Day -1 and 18 hours are -86400000 + 64800000 = -21600000 ms.
  EXPECT_EQ(datetime_to_ms(-1.75), -cnMSecsPerDay + 18 * 3600000);
  // As plain doubles -1.75 is the smaller one, so moments before the epoch must be ordered by
  // their milliseconds and not by the raw values.
  EXPECT_GT(datetime_to_ms(-1.75), datetime_to_ms(-1.25));  // 18:00 comes after 06:00 of the same day
}

TEST(DateTime, DecodeRoundsToTheMillisecond) {
  // The time rounds up to a full 24 hours, which must carry into the next day as 00:00 and not
  // show as hour 24. The negative value below does the same from 29 to 30 December.
  expect_decodes_to(0.99999999999, {1899, 12, 31, 0, 0, 0, 0});
  expect_decodes_to(-1.99999999999, {1899, 12, 30, 0, 0, 0, 0});
  expect_decodes_to(0.5 + 0.4 / cnMSecsPerDay, {1899, 12, 30, 12, 0, 0, 0});
  expect_decodes_to(0.5 + 0.6 / cnMSecsPerDay, {1899, 12, 30, 12, 0, 0, 1});
}

TEST(DateTime, RoundTrips) {
  // The fixed seed makes the times the same on each run, so a failing day can be repeated.
  std::mt19937 random(2010);
  // Starts at 1 January of year 1 and stays within 31 December 9999. The step isn't a multiple of
  // 7, so the weekday changes from one sample to the next.
  for (int64_t day = -693593; day <= 2958465; day += 997) {
    rDate date{};
    rTime time{};
    datetime_decode(static_cast<double>(day), date, time);
    const rTime t{static_cast<uint16_t>(random() % 24), static_cast<uint16_t>(random() % 60),
                  static_cast<uint16_t>(random() % 60), static_cast<uint16_t>(random() % 1000)};
    const TDateTime value = datetime_encode(date, t);
    rDate date2{};
    rTime time2{};
    datetime_decode(value, date2, time2);
    ASSERT_EQ(date2.year, date.year) << day;
    ASSERT_EQ(date2.month, date.month) << day;
    ASSERT_EQ(date2.day, date.day) << day;
    ASSERT_EQ(date2.weekday, date.weekday) << day;
    ASSERT_EQ(time2.hour, t.hour) << day;
    ASSERT_EQ(time2.minute, t.minute) << day;
    ASSERT_EQ(time2.second, t.second) << day;
    ASSERT_EQ(time2.millisecond, t.millisecond) << day;
    // Cutting the fraction must give the day back on both sides of the epoch: 18:00 on day -5 is
    // -5.75, which truncates to -5.
    ASSERT_EQ(std::trunc(value), static_cast<double>(day));
  }
}

TEST(DateTime, InvalidDatesAndTimesRaise) {
  // Besides impossible fields, the list has a NaN, values beyond both ends of the range (-693594
  // is the day before year 1) and month steps that would leave it for year 10000 or year 0.
  const std::function<void()> calls[] = {
      [] { datetime_encode_date(2001, 2, 29); },  // not a leap year
      [] { datetime_encode_date(1900, 2, 29); },  // century, not a leap year
      [] { datetime_encode_date(2010, 13, 1); },
      [] { datetime_encode_date(2010, 0, 1); },
      [] { datetime_encode_date(2010, 4, 31); },
      [] { datetime_encode_date(2010, 1, 0); },
      [] { datetime_encode_date(0, 1, 1); },
      [] { datetime_encode_date(10000, 1, 1); },
      [] { datetime_encode_time(24, 0, 0, 0); },
      [] { datetime_encode_time(0, 60, 0, 0); },
      [] { datetime_encode_time(0, 0, 60, 0); },
      [] { datetime_encode_time(0, 0, 0, 1000); },
      [] { datetime_encode_time(-1, 0, 0, 0); },
      [] {
        encode({2001, 2, 29, 0, 0, 0, 0});
      },
      [] { datetime_to_ms(std::numeric_limits<double>::quiet_NaN()); },
      [] { datetime_to_ms(1e10); },
      [] { datetime_to_ms(-693594.0); },
      [] { datetime_add_months(datetime_encode_date(9999, 12, 1), 1); },
      [] { datetime_add_months(datetime_encode_date(1, 1, 31), -1); },
  };
  for (size_t i = 0; i < std::size(calls); ++i)
    EXPECT_EQ(code_of(calls[i]), errEConvertError) << "call " << i;
  // The counterpart of the refused dates: 2000 is a leap year because it divides by 400, and 2004
  // is an ordinary one.
  EXPECT_EQ(code_of([] { datetime_encode_date(2000, 2, 29); }), 0);
  EXPECT_EQ(code_of([] { datetime_encode_date(2004, 2, 29); }), 0);
}

TEST(DateTime, AddMonthsCutsTheDay) {
  struct Case {
    rMoment from;
    int32_t months;
    rMoment to;
  };
  // The day is cut only if the target month is too short, so 31 January becomes 28 or 29 February,
  // and the time of day is kept. 48 months from 29 February 2000 keep the 29th, as 2004 is a leap
  // year. A step of -13 from January 2010 crosses two year ends, to December 2008.
  const Case cases[] = {
      {{2001, 1, 31, 12, 30, 0, 0}, 1, {2001, 2, 28, 12, 30, 0, 0}},
      {{2000, 1, 31, 12, 30, 0, 0}, 1, {2000, 2, 29, 12, 30, 0, 0}},
      {{2001, 3, 31, 0, 0, 0, 0}, -1, {2001, 2, 28, 0, 0, 0, 0}},
      {{2001, 1, 31, 0, 0, 0, 0}, 3, {2001, 4, 30, 0, 0, 0, 0}},
      {{2010, 12, 15, 8, 0, 0, 5}, 1, {2011, 1, 15, 8, 0, 0, 5}},
      {{2010, 1, 15, 0, 0, 0, 0}, -13, {2008, 12, 15, 0, 0, 0, 0}},
      {{2000, 2, 29, 0, 0, 0, 0}, 12, {2001, 2, 28, 0, 0, 0, 0}},
      {{2000, 2, 29, 0, 0, 0, 0}, 48, {2004, 2, 29, 0, 0, 0, 0}},
      {{1899, 1, 31, 10, 0, 0, 0}, 1, {1899, 2, 28, 10, 0, 0, 0}},  // before the epoch
      {{1899, 11, 30, 18, 0, 0, 0}, 1, {1899, 12, 30, 18, 0, 0, 0}},
      {{1900, 1, 15, 6, 0, 0, 0}, -1, {1899, 12, 15, 6, 0, 0, 0}},
      {{2010, 5, 5, 0, 0, 0, 0}, 0, {2010, 5, 5, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) expect_decodes_to(datetime_add_months(encode(c.from), c.months), c.to);
}

TEST(DateTime, NowIsTodayLocally) {
  rDate before{};
  // The date is read on both sides of datetime_now, which brackets the moment in between.
  date_today(before);
  const TDateTime now = datetime_now();
  rDate after{};
  date_today(after);
  rDate date{};
  rTime time{};
  datetime_decode(now, date, time);
  // Midnight may pass between the readings: the date is one of the two.
  const bool is_before = date.day == before.day && date.month == before.month && date.year == before.year;
  const bool is_after = date.day == after.day && date.month == after.month && date.year == after.year;
  EXPECT_TRUE(is_before || is_after);
  // The weekday is compared with the reading whose date matched, so a change of day during the
  // test doesn't matter.
  EXPECT_EQ(date.weekday, is_before ? before.weekday : after.weekday);
}
