// A context with a pinned Liberation Sans selected, and ink probes for the
// text tests.
#pragma once

#include <climits>

#include "render/qsf_renderer_font.h"
#include "render/test_context_support.h"
#include "render/test_font_support.h"

// Bounds of the pixels whose alpha is above a threshold; x2, y2 inclusive.
struct rInk {
  // Starting inverted lets the first pixel found set all four edges through min and max. When none
  // is found, x1 stays above x2, which is what Empty tests.
  int x1 = INT_MAX, y1 = INT_MAX, x2 = INT_MIN, y2 = INT_MIN;
  bool Empty() const { return x1 > x2; }
};

// The threshold itself does not count as ink: a pixel needs a higher alpha. The far edges are
// inclusive and clamped to the last column and row, so the defaults cover the whole buffer; x1 and
// y1 are used as given.
inline rInk ink_of(const rContextTarget& t, int threshold = 96, int x1 = 0, int y1 = 0, int x2 = INT_MAX,
                   int y2 = INT_MAX) {
  rInk ink;
  x2 = std::min<int>(x2, int(t.buffer.width()) - 1), y2 = std::min<int>(y2, int(t.buffer.height()) - 1);
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x)
      if (t.Alpha(x, y) > threshold) {
        ink.x1 = std::min(ink.x1, x), ink.y1 = std::min(ink.y1, y);
        ink.x2 = std::max(ink.x2, x), ink.y2 = std::max(ink.y2, y);
      }
  return ink;
}

struct rTextTarget : rContextTarget {
  // The target owns the font; the context only gets its raw pointer.
  std::unique_ptr<cFontWinTT> font = make_pinned_font();

  explicit rTextTarget(int32_t width = 200, int32_t height = 80, double height_px = 32, uint8_t style = 0)
      : rContextTarget(width, height) {
    EXPECT_TRUE(font->Select("Arial", style, height_px));
    context.SetFont(font.get());
  }
};

// Sizes are compared first, so that no row is read beyond its width. Rows are compared one by one
// over width * 4 bytes, which leaves out padding between them.
inline bool same_pixels(const rContextTarget& a, const rContextTarget& b) {
  if (a.buffer.width() != b.buffer.width() || a.buffer.height() != b.buffer.height()) return false;
  for (uint32_t y = 0; y < a.buffer.height(); ++y)
    if (!std::equal(a.buffer.row_ptr(y), a.buffer.row_ptr(y) + a.buffer.width() * 4, b.buffer.row_ptr(y)))
      return false;
  return true;
}
