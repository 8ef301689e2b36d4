// The four-at-a-time spans against the library's own pixel formats, which
// blend pixel by pixel: every byte must come out the same, for any pixels
// (also ones whose colours pass their alpha), colours and coverages, and
// any length, so that the last pixels of a span take the one-by-one path.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "agg_pixfmt_gray.h"
#include "agg_pixfmt_rgba.h"
#include "agg_rendering_buffer.h"
#include "render/qsf_blend_spans.h"

namespace {

constexpr unsigned kLongest = 41;

// A byte that is often 0 or 255, the values with paths of their own.
uint8_t pick(std::mt19937& random) {
  const unsigned roll = random() % 8;
  return roll == 0 ? 0 : roll == 1 ? 255 : static_cast<uint8_t>(random());
}

struct rCase {
  std::vector<uint8_t> pixels;  // kLongest pixels
  std::vector<agg::rgba8> colors;
  std::vector<uint8_t> covers;  // also the grey coverage
  agg::rgba8 color;
  uint8_t cover;
  unsigned x, len;
};

rCase random_case(std::mt19937& random) {
  rCase c;
  c.pixels.resize(size_t(kLongest) * 4);
  for (uint8_t& b : c.pixels) b = static_cast<uint8_t>(random());
  c.colors.resize(kLongest);
  c.covers.resize(kLongest);
  // Runs of one coverage, as a shape's inside and outside give them.
  const bool runs = random() % 3 == 0;
  for (unsigned i = 0; i < kLongest; ++i) {
    c.colors[i] = agg::rgba8(pick(random), pick(random), pick(random), pick(random));
    c.covers[i] = runs && i > 0 && random() % 4 != 0 ? c.covers[i - 1] : pick(random);
  }
  c.color = agg::rgba8(pick(random), pick(random), pick(random), pick(random));
  c.cover = pick(random);
  c.x = random() % 5;
  c.len = 1 + random() % (kLongest - c.x);
  return c;
}

template <class PixFmt>
void expect_as_the_library(bool bgra) {
  std::mt19937 random(bgra ? 20261227u : 1227u);
  for (int round = 0; round < 4000; ++round) {
    const rCase c = random_case(random);
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << c.len << " pixels from " << c.x);
    for (int kind = 0; kind < 4; ++kind) {
      std::vector<uint8_t> theirs = c.pixels, ours = c.pixels;
      agg::rendering_buffer rows(theirs.data(), kLongest, 1, int(kLongest) * 4);
      PixFmt library(rows);
      std::vector<uint8_t> grays = c.covers;
      agg::rendering_buffer gray_rows(grays.data(), kLongest, 1, int(kLongest));
      agg::pixfmt_gray8 gray(gray_rows);
      uint8_t* at = ours.data() + size_t(c.x) * 4;
      switch (kind) {
        case 0:
          library.blend_solid_hspan(int(c.x), 0, c.len, c.color, c.covers.data());
          blend_solid_span32(at, c.len, c.color, c.covers.data(), bgra);
          break;
        case 1:
          library.blend_color_hspan(int(c.x), 0, c.len, c.colors.data(), c.covers.data(), c.cover);
          blend_color_span32(at, c.len, c.colors.data(), c.covers.data(), c.cover, bgra);
          break;
        case 2:
          library.blend_color_hspan(int(c.x), 0, c.len, c.colors.data(), nullptr, c.cover);
          blend_color_span32(at, c.len, c.colors.data(), nullptr, c.cover, bgra);
          break;
        default:
          library.blend_from_color(gray, c.color, int(c.x), 0, 0, 0, c.len, c.cover);
          blend_gray_span32(at, c.len, c.color, grays.data(), c.cover, bgra);
          break;
      }
      ASSERT_EQ(ours, theirs) << "kind " << kind;
    }
  }
}

TEST(BlendSpans, EveryPixelComesOutAsTheLibraryBlendsIt) {
  {
    SCOPED_TRACE("blue first");
    expect_as_the_library<agg::pixfmt_bgra32>(true);
  }
  {
    SCOPED_TRACE("red first");
    expect_as_the_library<agg::pixfmt_rgba32>(false);
  }
}

}  // namespace
