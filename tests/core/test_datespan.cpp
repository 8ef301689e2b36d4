/*
 * Tests date_span_split, which breaks the distance between two moments into calendar counts and
 * into fractional totals per unit. Tables of moments with their expected counts cover forward and
 * backward spans, month ends and leap days. Further tests cover the fractional totals, distances
 * across the epoch, clearing with Init and values outside the supported years. Expected counts are
 * compared field by field, with a label that names the failing case.
 */
#include <gtest/gtest.h>

#include "core/qsf_base_checks.h"
#include "core/qsf_base_error.h"
#include "core/qsf_platform.h"

namespace {

// The casts are needed because brace initialisation refuses to narrow an int. The last member of
// each record stays 0.
TDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return datetime_encode(
      rDate{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint16_t>(year), 0},
      rTime{static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), static_cast<uint16_t>(second), 0});
}

// The fields overlap. days_after_months is what remains after years and months; weeks and days
// split that same remainder, so 19 gives 2 weeks and 5 days. whole_days is the full distance in
// days without the part of a day, and not_negative is 0 only for a backward span.
struct rCounts {
  int years, months, weeks, days_after_months, days, hours, minutes, seconds;
  double whole_days;
  int not_negative;
};

void expect_counts(const rDateSpan& s, const rCounts& c, const char* label) {
  EXPECT_EQ(s.years, c.years) << label;
  EXPECT_EQ(s.months, c.months) << label;
  EXPECT_EQ(s.weeks, c.weeks) << label;
  EXPECT_EQ(s.days_after_months, c.days_after_months) << label;
  EXPECT_EQ(s.days, c.days) << label;
  EXPECT_EQ(s.hours, c.hours) << label;
  EXPECT_EQ(s.minutes, c.minutes) << label;
  EXPECT_EQ(s.seconds, c.seconds) << label;
  EXPECT_EQ(s.whole_days, c.whole_days) << label;
  EXPECT_EQ(s.not_negative, c.not_negative) << label;
}

}  // namespace

TEST(DateSpan, SplitsCountdowns) {
  struct Case {
    const char* label;
    TDateTime from, to;
    rCounts counts;
  };
  // A traced case: from 1 January 2000 to 15 June 2010 06:00 is 10 years and 5 months, which
  // reaches 1 June. The 14 days left are 2 weeks and 0 days, then 6 hours. In whole days that is
  // 3653 for the ten years, 151 up to June and 14 more, 3818 together.
  const Case cases[] = {
      // An exact whole unit counts as that unit.
      {"one exact day", at(2010, 1, 1), at(2010, 1, 2), {0, 0, 0, 1, 1, 0, 0, 0, 1, 1}},
      {"one exact week", at(2010, 1, 1), at(2010, 1, 8), {0, 0, 1, 7, 0, 0, 0, 0, 7, 1}},
      {"one exact month", at(2010, 1, 15), at(2010, 2, 15), {0, 1, 0, 0, 0, 0, 0, 0, 31, 1}},
      {"one exact year", at(2010, 3, 1), at(2011, 3, 1), {1, 0, 0, 0, 0, 0, 0, 0, 365, 1}},
      // Months are counted from From itself, so 31 January reaches 31 March.
      {"31 Jan to 31 Mar", at(2001, 1, 31, 12), at(2001, 3, 31, 12), {0, 2, 0, 0, 0, 0, 0, 0, 59, 1}},
      {"31 Jan to 31 Mar, leap year",
       at(2024, 1, 31, 12),
       at(2024, 3, 31, 12),
       {0, 2, 0, 0, 0, 0, 0, 0, 60, 1}},
      {"time of day", at(2010, 5, 3, 10), at(2010, 5, 5, 8, 30, 15), {0, 0, 0, 1, 1, 22, 30, 15, 1, 1}},
      {"weeks and days", at(2001, 1, 1), at(2001, 1, 20, 10), {0, 0, 2, 19, 5, 10, 0, 0, 19, 1}},
      {"years and months", at(2000, 1, 1), at(2010, 6, 15, 6), {10, 5, 2, 14, 0, 6, 0, 0, 3818, 1}},
      // Across the end of February of a leap year.
      {"over the leap day",
       at(2024, 2, 27, 15),
       at(2024, 3, 2, 9, 15, 30),
       {0, 0, 0, 3, 3, 18, 15, 30, 3, 1}},
      {"month cut to the leap day", at(2024, 1, 30), at(2024, 3, 1), {0, 1, 0, 1, 1, 0, 0, 0, 31, 1}},
      {"from a leap day, a year", at(2020, 2, 29), at(2021, 2, 28), {1, 0, 0, 0, 0, 0, 0, 0, 365, 1}},
      // Four years from 29 February 2020 is 29 February 2024, not the 28th the
      // first year's cut would leave.
      {"from a leap day, four years", at(2020, 2, 29), at(2024, 3, 1), {4, 0, 0, 1, 1, 0, 0, 0, 1462, 1}},
      {"same moment", at(2010, 1, 1, 5), at(2010, 1, 1, 5), {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    rDateSpan span{};
    date_span_split(span, c.from, c.to);
    expect_counts(span, c.counts, c.label);
  }
}

TEST(DateSpan, BackwardSpansAreNegative) {
  struct Case {
    const char* label;
    TDateTime from, to;
    rCounts counts;
  };
  // Backward counts carry the minus sign in each field that isn't 0. From 31 March 2011, a year
  // back is 31 March 2010 and a month more is cut to 28 February, so nothing remains after the
  // months; the distance is 365 + 31 = 396 days.
  const Case cases[] = {
      {"90 minutes", at(2010, 1, 1, 12), at(2010, 1, 1, 10, 30), {0, 0, 0, 0, 0, -1, -30, 0, 0, 0}},
      {"31 Mar back to 31 Jan", at(2001, 3, 31, 12), at(2001, 1, 31, 12), {0, -2, 0, 0, 0, 0, 0, 0, -59, 0}},
      {"almost a day", at(2010, 1, 2, 8, 30, 15), at(2010, 1, 1, 10), {0, 0, 0, 0, 0, -22, -30, -15, 0, 0}},
      {"a week and a day", at(2010, 1, 9), at(2010, 1, 1), {0, 0, -1, -8, -1, 0, 0, 0, -8, 0}},
      {"a year and a month", at(2011, 3, 31), at(2010, 2, 28), {-1, -1, 0, 0, 0, 0, 0, 0, -396, 0}},
  };
  for (const Case& c : cases) {
    rDateSpan span{};
    date_span_split(span, c.from, c.to);
    expect_counts(span, c.counts, c.label);
  }
}

TEST(DateSpan, FractionalSpans) {
  rDateSpan span{};
  date_span_split(span, at(2001, 1, 31, 12), at(2001, 3, 31, 12));
  // The two months hold 28 + 31 = 59 days. Years and months are averages here, 365.25 days and a
  // twelfth of that, 30.4375, so month_span isn't the 2 of the calendar count.
  EXPECT_DOUBLE_EQ(span.year_span, 59 / 365.25);
  EXPECT_DOUBLE_EQ(span.month_span, 59 / 30.4375);
  EXPECT_DOUBLE_EQ(span.week_span, 59 / 7.0);
  EXPECT_DOUBLE_EQ(span.hour_span, 59 * 24.0);
  EXPECT_DOUBLE_EQ(span.minute_span, 59 * 1440.0);
  EXPECT_DOUBLE_EQ(span.second_span, 59 * 86400.0);

  date_span_split(span, at(2010, 1, 1, 12), at(2010, 1, 1, 10, 30));
  EXPECT_DOUBLE_EQ(span.hour_span, -1.5);
  EXPECT_DOUBLE_EQ(span.minute_span, -90.0);
  EXPECT_DOUBLE_EQ(span.second_span, -5400.0);
}

TEST(DateSpan, BeforeTheEpochUsesTheRealDistance) {
  // 28 December 1899 12:00 is -2.5 and 30 December 06:00 is 0.25: 1 day 18
  // hours apart, though the raw difference of the two doubles is 2.75.
  rDateSpan span{};
  date_span_split(span, -2.5, 0.25);
  expect_counts(span, {0, 0, 0, 1, 1, 18, 0, 0, 1, 1}, "across the epoch");
  // One day and 18 hours make 42 hours; the raw difference of 2.75 would have given 66.
  EXPECT_DOUBLE_EQ(span.hour_span, 42.0);
}

TEST(DateSpan, InitClearsAndBadValuesRaise) {
  rDateSpan span{};
  // Fills the span first, so that Init has something to clear.
  date_span_split(span, at(2000, 1, 1), at(2010, 6, 15, 6));
  span.Init();
  // After Init not_negative is 0 too, although a split of two equal moments sets it to 1.
  expect_counts(span, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "after Init");
  EXPECT_EQ(span.year_span, 0.0);
  EXPECT_EQ(span.second_span, 0.0);

  // The code stays 0 if nothing is thrown, and the check below then fails.
  int32_t code = 0;
  try {
    date_span_split(span, 0.0, 1e12);
  } catch (const exError& e) {
    code = e.Code();
  }
  EXPECT_EQ(code, errEConvertError);

  // The last representable year still splits: stepping past it ends the count.
  date_span_split(span, at(9999, 6, 1), at(9999, 12, 31));
  EXPECT_EQ(span.years, 0);
  EXPECT_EQ(span.months, 6);
  EXPECT_EQ(span.days, 2);
}
