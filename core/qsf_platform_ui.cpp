#include "core/qsf_platform_ui.h"

#include <atomic>
#include <new>

namespace {

constexpr int32_t kFallbackDpi = 96;

std::atomic<tScreenQuery> gScreenQuery{nullptr};

}  // namespace

void screen_set_query(tScreenQuery query) {
  gScreenQuery.store(query);
}

const rScreenMetrics* screen_dc_get() {
  tScreenQuery query = gScreenQuery.load();
  if (query == nullptr) return nullptr;
  rScreenMetrics metrics{kFallbackDpi, 0, 0};
  if (!query(metrics)) return nullptr;
  // A screen that reports nonsense must not make its callers divide by zero or
  // size windows negatively.
  if (metrics.dpi_y <= 0) metrics.dpi_y = kFallbackDpi;
  if (metrics.width < 0) metrics.width = 0;
  if (metrics.height < 0) metrics.height = 0;
  return new (std::nothrow) rScreenMetrics(metrics);
}

void screen_dc_release(const rScreenMetrics* dc) {
  delete dc;
}

namespace {

// Takes the screen's context, reads one value and gives it back at once.
template <class F>
int32_t screen_value(int32_t fallback, F read) {
  const rScreenMetrics* dc = screen_dc_get();
  if (dc == nullptr) return fallback;
  int32_t value = read(*dc);
  screen_dc_release(dc);
  return value;
}

}  // namespace

int32_t screen_dpi_y() {
  return screen_value(kFallbackDpi, [](const rScreenMetrics& m) { return m.dpi_y; });
}
int32_t screen_width() {
  return screen_value(0, [](const rScreenMetrics& m) { return m.width; });
}
int32_t screen_height() {
  return screen_value(0, [](const rScreenMetrics& m) { return m.height; });
}
