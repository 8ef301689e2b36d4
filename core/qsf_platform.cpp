#include "core/qsf_platform.h"

#include "core/qsf_base_units.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> gPlatformStarted{false};
std::atomic<uint32_t> gWaveVolume{0xFFFFFFFFu};

std::mutex gArgumentsLock;
std::vector<std::string> gArguments;

constexpr int64_t kNanosPerSecond = 1000000000;

std::string program_path() {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return {};
  path.resize(static_cast<size_t>(n));
  return path;
}

void local_now(std::tm& tm, int64_t& nanos) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  localtime_r(&ts.tv_sec, &tm);
  nanos = ts.tv_nsec;
}

// The local breakdown of the last whole second this thread looked up, with
// what the zone rules depended on then. Within one second the local time can
// only differ by its milliseconds (offsets change on whole seconds), so a new
// look-up is needed only when the second or the zone settings change.
struct rLocalSecond {
  bool valid = false;
  time_t second = 0;
  std::tm tm{};
  // The zone in force: the TZ text (or its absence) and what tzset() set.
  bool tz_set = false;
  char tz[256] = {};
  long zone_offset = 0;
  int daylight_flag = 0;
  const char* names[2] = {nullptr, nullptr};
};

thread_local rLocalSecond tLocalSecond;

// False when TZ is too long to keep: such a zone is looked up every time.
bool zone_matches(const rLocalSecond& cache, const char* tz) {
  if ((tz != nullptr) != cache.tz_set) return false;
  if (tz != nullptr && std::strcmp(tz, cache.tz) != 0) return false;
  return cache.zone_offset == timezone && cache.daylight_flag == daylight && cache.names[0] == tzname[0] &&
         cache.names[1] == tzname[1];
}

void local_second_cached(time_t second, std::tm& tm) {
  rLocalSecond& cache = tLocalSecond;
  const char* tz = std::getenv("TZ");
  if (cache.valid && cache.second == second && zone_matches(cache, tz)) {
    tm = cache.tm;
    return;
  }
  localtime_r(&second, &tm);
  // localtime_r may load the zone on first use: read the settings after it.
  const size_t tz_length = tz != nullptr ? std::strlen(tz) : 0;
  cache.valid = tz_length < sizeof(cache.tz);
  if (!cache.valid) return;
  cache.second = second;
  cache.tm = tm;
  cache.tz_set = tz != nullptr;
  if (tz != nullptr) std::memcpy(cache.tz, tz, tz_length + 1);
  cache.zone_offset = timezone;
  cache.daylight_flag = daylight;
  cache.names[0] = tzname[0];
  cache.names[1] = tzname[1];
}

}  // namespace

bool perf_counter(int64_t& value) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
    value = 0;
    return false;
  }
  value = static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
  return true;
}

int64_t perf_frequency() {
  return kNanosPerSecond;
}

double perf_elapsed_ms(int64_t since) {
  int64_t now = 0;
  perf_counter(now);
  long double diff = static_cast<long double>(now - since);
  return static_cast<double>(diff * 1000.0L / static_cast<long double>(perf_frequency()));
}

namespace {

void split_date(const std::tm& tm, rDate& date) {
  date.day = static_cast<uint8_t>(tm.tm_mday);
  date.month = static_cast<uint8_t>(tm.tm_mon + 1);
  date.year = static_cast<uint16_t>(tm.tm_year + 1900);
  date.weekday = static_cast<uint16_t>(tm.tm_wday + 1);
}

void split_time(const std::tm& tm, int64_t nanos, rTime& time) {
  time.hour = static_cast<uint16_t>(tm.tm_hour);
  time.minute = static_cast<uint16_t>(tm.tm_min);
  time.second = static_cast<uint16_t>(tm.tm_sec);
  time.millisecond = static_cast<uint16_t>(nanos / 1000000);
}

}  // namespace

void date_today(rDate& date) {
  std::tm tm{};
  int64_t nanos = 0;
  local_now(tm, nanos);
  split_date(tm, date);
}

void time_now(rTime& time) {
  std::tm tm{};
  int64_t nanos = 0;
  local_now(tm, nanos);
  split_time(tm, nanos, time);
}

void datetime_local_at(int64_t seconds, int32_t nanos, rDate& date, rTime& time) {
  std::tm tm{};
  local_second_cached(static_cast<time_t>(seconds), tm);
  split_date(tm, date);
  split_time(tm, nanos, time);
}

void datetime_local_now(rDate& date, rTime& time) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  datetime_local_at(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec), date, time);
}

void filetime_split(rDateTime& out, uint64_t filetime) {
  // Days since 1601-01-01 and the rest of the day, then the civil date by the
  // proleptic Gregorian calendar (days_from_civil inverted).
  constexpr uint64_t kTicksPerDay = 864000000000ull;
  uint64_t days = filetime / kTicksPerDay;
  uint64_t rest = filetime % kTicksPerDay;
  out.date.weekday = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday

  // Shift to days since 0000-03-01 (1601-01-01 is day 584,694 of that count).
  int64_t z = static_cast<int64_t>(days) + 584694;
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  out.date.day = static_cast<uint8_t>(day);
  out.date.month = static_cast<uint8_t>(month);
  out.date.year = static_cast<uint16_t>(year);

  uint64_t ms = rest / 10000;
  out.time.millisecond = static_cast<uint16_t>(ms % 1000);
  out.time.second = static_cast<uint16_t>(ms / 1000 % 60);
  out.time.minute = static_cast<uint16_t>(ms / 60000 % 60);
  out.time.hour = static_cast<uint16_t>(ms / 3600000);
}

void platform_set_arguments(int argc, const char* const* argv) {
  std::lock_guard<std::mutex> hold(gArgumentsLock);
  gArguments.clear();
  for (int i = 1; i < argc; ++i) gArguments.emplace_back(argv[i] ? argv[i] : "");
}

bool param_str(int32_t index, std::string& text) {
  text.clear();
  if (index < 0) return false;
  if (index == 0) {
    text = program_path();
    return !text.empty();
  }
  std::lock_guard<std::mutex> hold(gArgumentsLock);
  if (static_cast<size_t>(index) > gArguments.size()) return false;
  text = gArguments[static_cast<size_t>(index) - 1];
  return true;
}

void wave_volume_set(double percent) {
  long double p = percent;
  if (p > 100) p = 100;
  if (!(p >= 0)) p = 0;  // negative or not a number
  // p * 65535 / 100 is exact for the percentages people give, so a tie such as
  // 32,767.5 (50 %) reaches the even neighbour 32,768 as the rounding rule says.
  long double v = std::nearbyint(p * 65535.0L / 100.0L);
  uint32_t word = static_cast<uint32_t>(v) & 0xFFFFu;
  gWaveVolume.store(word | (word << 16));
}

double wave_volume_get() {
  return static_cast<double>((gWaveVolume.load() & 0xFFFFu) / 655.35L);
}

uint32_t wave_volume_word() {
  return gWaveVolume.load();
}

void platform_start() {
  gPlatformStarted.store(true);
}
void platform_stop() {
  gPlatformStarted.store(false);
}
namespace {
// The platform services come before every other registered unit.
[[maybe_unused]] const bool gPlatformUnit = unit_register(10, platform_start, platform_stop);
}  // namespace

bool platform_started() {
  return gPlatformStarted.load();
}
