// The run time's date-time values: days from 30 December 1899 as a double with
// the time of day as the fraction. Every computation goes through whole
// milliseconds on a straight time line, so sums of dates and times never drift
// by a rounding step and values before 1899 (whose fraction counts away from
// zero) compare and step like any other.
#include <cmath>
#include <ctime>

#include "core/qsf_base_error.h"
#include "core/qsf_platform.h"

namespace {

// Day numbers of the first and the last representable day (1 January 0001 and
// 31 December 9999).
constexpr int64_t kFirstDay = -693593;
constexpr int64_t kLastDay = 2958465;
// 30 December 1899 counted from 1 January 1970.
constexpr int64_t kEpochFromUnix = -25569;

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool is_leap_year(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t days_in_month(int64_t year, int32_t month) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// The proleptic Gregorian day number of a civil date, counted from 30 December 1899.
int64_t day_from_civil(int64_t year, int32_t month, int32_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = floor_div(year, 400);
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 - kEpochFromUnix;
}

struct rCivil {
  int64_t year;
  int32_t month;
  int32_t day;
};

rCivil civil_from_day(int64_t number) {
  const int64_t z = number + kEpochFromUnix + 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  rCivil civil;
  civil.day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  civil.month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  civil.year = yoe + era * 400 + (civil.month <= 2 ? 1 : 0);
  return civil;
}

void check_date(int64_t year, int32_t month, int32_t day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
    raise_error(errEConvertError, "{invalid date}");
}

int64_t time_ms(int32_t hour, int32_t minute, int32_t second, int32_t millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    raise_error(errEConvertError, "{invalid time}");
  return ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
}

// The run-time form of a moment on the straight line: before day 0 the
// fraction is subtracted, so it still reads as the time of that day.
TDateTime datetime_from_ms(int64_t ms) {
  const int64_t day = floor_div(ms, cnMSecsPerDay);
  const double time = static_cast<double>(ms - day * cnMSecsPerDay) / static_cast<double>(cnMSecsPerDay);
  return day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
}

TDateTime encode_moment(int64_t year, int32_t month, int32_t day, int64_t ms_of_day) {
  check_date(year, month, day);
  return datetime_from_ms(day_from_civil(year, month, day) * cnMSecsPerDay + ms_of_day);
}

}  // namespace

int64_t datetime_to_ms(TDateTime value) {
  if (!std::isfinite(value)) raise_error(errEConvertError, "{datetime out of range}");
  const double whole = std::trunc(value);
  if (whole < static_cast<double>(kFirstDay) || whole > static_cast<double>(kLastDay))
    raise_error(errEConvertError, "{datetime out of range}");
  const int64_t day = static_cast<int64_t>(whole);
  const int64_t ms = day * cnMSecsPerDay + std::llround(std::fabs(value - whole) * cnMSecsPerDay);
  if (ms > (kLastDay + 1) * cnMSecsPerDay - 1) raise_error(errEConvertError, "{datetime out of range}");
  return ms;
}

TDateTime datetime_encode_date(int32_t year, int32_t month, int32_t day) {
  return encode_moment(year, month, day, 0);
}

TDateTime datetime_encode_time(int32_t hour, int32_t minute, int32_t second, int32_t millisecond) {
  return static_cast<double>(time_ms(hour, minute, second, millisecond)) / static_cast<double>(cnMSecsPerDay);
}

TDateTime datetime_encode(const rDate& date, const rTime& time) {
  return encode_moment(date.year, date.month, date.day,
                       time_ms(time.hour, time.minute, time.second, time.millisecond));
}

void datetime_decode(TDateTime value, rDate& date, rTime& time) {
  const int64_t ms = datetime_to_ms(value);
  const int64_t day = floor_div(ms, cnMSecsPerDay);
  const int64_t rest = ms - day * cnMSecsPerDay;
  const rCivil civil = civil_from_day(day);
  date.day = static_cast<uint8_t>(civil.day);
  date.month = static_cast<uint8_t>(civil.month);
  date.year = static_cast<uint16_t>(civil.year);
  // Day 0 was a Saturday (7).
  date.weekday = static_cast<uint16_t>((day % 7 + 7 + 6) % 7 + 1);
  time.millisecond = static_cast<uint16_t>(rest % 1000);
  time.second = static_cast<uint16_t>(rest / 1000 % 60);
  time.minute = static_cast<uint16_t>(rest / 60000 % 60);
  time.hour = static_cast<uint16_t>(rest / 3600000);
}

TDateTime datetime_now() {
  // One reading of the clock for both the date and the time, so a call at
  // midnight cannot pair one day's date with the next day's time.
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  const int64_t ms = time_ms(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec,
                             static_cast<int32_t>(ts.tv_nsec / 1000000));
  return encode_moment(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, ms);
}

TDateTime datetime_add_months(TDateTime value, int32_t months) {
  const int64_t ms = datetime_to_ms(value);
  const int64_t day = floor_div(ms, cnMSecsPerDay);
  const rCivil civil = civil_from_day(day);
  const int64_t index = civil.year * 12 + (civil.month - 1) + months;
  const int64_t year = floor_div(index, 12);
  const int32_t month = static_cast<int32_t>(index - year * 12 + 1);
  if (year < 1 || year > 9999) raise_error(errEConvertError, "{datetime out of range}");
  const int32_t cut = civil.day < days_in_month(year, month) ? civil.day : days_in_month(year, month);
  return encode_moment(year, month, cut, ms - day * cnMSecsPerDay);
}
