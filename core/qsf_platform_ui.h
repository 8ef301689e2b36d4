// Screen metrics. core knows no window system: the platform layer installs a
// query of the primary screen at start (screen_set_query); without one, or
// while it finds no screen, the metrics are the fallbacks 96 dpi, 0 x 0.
#pragma once

#include <cstdint>

#include "core/qsf_bitmaps_formats.h"

struct rScreenMetrics {
  int32_t dpi_y;   // vertical dots per inch
  int32_t width;   // pixels
  int32_t height;  // pixels
};

// Fills metrics from the primary screen; false when there is no screen.
using tScreenQuery = bool (*)(rScreenMetrics& metrics);

// Installs the query (nullptr removes it).
void screen_set_query(tScreenQuery query);

// The screen's "device context": a snapshot of its metrics, or nullptr when no
// screen can be queried. Give it back with screen_dc_release (nullptr is
// ignored).
const rScreenMetrics* screen_dc_get();
void screen_dc_release(const rScreenMetrics* dc);

int32_t screen_dpi_y();   // 96 without a screen
int32_t screen_width();   // 0 without a screen
int32_t screen_height();  // 0 without a screen
