// The sparse stack blur of shadow coverage against the blur of every row and
// column: the same bytes, whatever the buffer holds and however large the
// radius.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "render/qsf_renderer_blur.h"

namespace {

// A width x height coverage buffer with a stride wider than its rows, the
// padding filled with a marker that no blur may touch.
struct rCoverage {
  // The padding follows the pixels of each row. Because first_difference also compares these
  // bytes, a blur that runs past a row's end in only one of the two versions shows up as a
  // mismatch.
  static constexpr uint8_t kPad = 0xA5;
  unsigned width, height, stride;
  std::vector<uint8_t> bytes;
  agg::rendering_buffer rows;

  // Members are initialised in the order they are declared, so stride must stay declared before
  // bytes, which is sized from it. A width of 30 gives a stride of 33.
  rCoverage(unsigned w, unsigned h) : width(w), height(h), stride(w + 3), bytes(stride * h, 0) {
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = w; x < stride; ++x) bytes[y * stride + x] = kPad;
    // The row view holds a raw pointer into bytes. Copying the struct copies that pointer, so a
    // copy must attach rows again before it is drawn into.
    rows.attach(bytes.data(), w, h, static_cast<int>(stride));
  }
  uint8_t& at(unsigned x, unsigned y) { return bytes[y * stride + x]; }
};

// The first pixel where the two differ, or "" when they are the same.
std::string first_difference(const rCoverage& a, const rCoverage& b) {
  // The inner loop runs over the stride, not the width, so the padding is compared as well: for a
  // width of 30, a reported x of 30 to 32 lies in the padding. Both buffers must have the same
  // size.
  for (unsigned y = 0; y < a.height; ++y)
    for (unsigned x = 0; x < a.stride; ++x)
      if (a.bytes[y * a.stride + x] != b.bytes[y * b.stride + x])
        return "at " + std::to_string(x) + "," + std::to_string(y) + ": whole " +
               std::to_string(a.bytes[y * a.stride + x]) + ", sparse " +
               std::to_string(b.bytes[y * b.stride + x]);
  return "";
}

// Blurs copies of the buffer both ways and compares them; the spans are
// shared between calls as they are in a drawing context.
std::string compare_blurs(const rCoverage& source, unsigned radius, gray8_blur_spans& spans) {
  rCoverage whole = source, sparse = source;
  // After the copy both views still point at the bytes of source. Without these two attach calls
  // both blurs would run on source, and the comparison would see two untouched copies.
  whole.rows.attach(whole.bytes.data(), whole.width, whole.height, static_cast<int>(whole.stride));
  sparse.rows.attach(sparse.bytes.data(), sparse.width, sparse.height, static_cast<int>(sparse.stride));
  stack_blur_gray8_whole(whole.rows, radius);
  stack_blur_gray8_sparse(sparse.rows, radius, spans);
  return first_difference(whole, sparse);
}

void line(rCoverage& c, int x0, int y0, int x1, int y1, uint8_t value, int thickness) {
  // One step per pixel of the longer axis leaves no gaps. From 3,5 to 60,58 that is max(57, 53) =
  // 57 steps, and step 28 lands on x = 31, y = 5 + 53 * 28 / 57 = 31.
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int i = 0; i <= steps; ++i) {
    // Equal end points give zero steps; the loop then runs once, and the test here avoids dividing
    // by zero.
    const int x = x0 + (steps == 0 ? 0 : (x1 - x0) * i / steps);
    const int y = y0 + (steps == 0 ? 0 : (y1 - y0) * i / steps);
    // Thickness grows to the right only. Pixels outside the buffer are dropped, so a thick line at
    // the right edge cannot write into the padding.
    for (int t = 0; t < thickness; ++t)
      if (x + t >= 0 && x + t < static_cast<int>(c.width) && y >= 0 && y < static_cast<int>(c.height))
        c.at(x + t, y) = value;
  }
}

}  // namespace

// The extent is half-open: last is one past the final non-zero pixel. Non-zero pixels at 17 and 29
// give 17 and 30, while an empty or all-zero line gives 0 and 0.
TEST(ShadowBlur, CoverageExtentFindsTheFirstAndLastNonZeroPixel) {
  struct rCase {
    std::vector<uint8_t> line;
    unsigned first, last;
  };
  std::vector<uint8_t> long_line(40, 0);
  long_line[17] = 1, long_line[29] = 200;
  std::vector<uint8_t> ends(40, 0);
  ends[0] = 9, ends[39] = 9;
  const rCase cases[] = {{{}, 0, 0},
                         {{0, 0, 0}, 0, 0},
                         {std::vector<uint8_t>(40, 0), 0, 0},
                         {{7}, 0, 1},
                         {{0, 0, 3}, 2, 3},
                         {long_line, 17, 30},
                         {ends, 0, 40},
                         {std::vector<uint8_t>(23, 255), 0, 23}};
  for (const rCase& c : cases) {
    // Both start at a value no case expects, so an extent left unset on a blank line is noticed.
    unsigned first = 99, last = 99;
    coverage_extent(c.line.data(), static_cast<unsigned>(c.line.size()), first, last);
    EXPECT_EQ(first, c.first) << c.line.size();
    EXPECT_EQ(last, c.last) << c.line.size();
  }
}

TEST(ShadowBlur, SparseBlurEqualsTheWholeBoxBlur) {
  using tFill = std::function<void(rCoverage&)>;
  struct rCase {
    const char* name;
    unsigned width, height;
    tFill fill;
  };
  // A negative coordinate counts from the far edge: x = -1 in a 30 wide buffer wraps in unsigned
  // arithmetic to 29. This lets one helper reach all four corners and edges.
  const auto pixel = [](int x, int y, uint8_t v = 255) {
    return [=](rCoverage& c) {
      c.at(x < 0 ? c.width + x : x, y < 0 ? c.height + y : y) = v;
    };
  };
  const rCase cases[] = {
      {"empty", 30, 20, [](rCoverage&) {}},
      {"top-left corner", 30, 20, pixel(0, 0)},
      {"top-right corner", 30, 20, pixel(-1, 0)},
      {"bottom-left corner", 30, 20, pixel(0, -1)},
      {"bottom-right corner", 30, 20, pixel(-1, -1)},
      {"top edge", 30, 20, pixel(13, 0, 77)},
      {"bottom edge", 30, 20, pixel(13, -1, 77)},
      {"left edge", 30, 20, pixel(0, 9, 1)},
      {"right edge", 30, 20, pixel(-1, 9, 1)},
      {"centre", 30, 20, pixel(15, 10)},
      {"thin diagonal", 64, 64, [&](rCoverage& c) { line(c, 3, 5, 60, 58, 255, 2); }},
      {"thin anti-diagonal", 64, 64, [&](rCoverage& c) { line(c, 61, 2, 4, 60, 180, 3); }},
      {"diagonal corner to corner", 50, 50, [&](rCoverage& c) { line(c, 0, 0, 49, 49, 255, 1); }},
      {"full", 25, 17, [](rCoverage& c) {
         // The largest value is 24 * 7 + 16 * 3 = 216, so nothing wraps and only the pixel at 0,0
         // stays zero.
         for (unsigned y = 0; y < c.height; ++y)
           for (unsigned x = 0; x < c.width; ++x) c.at(x, y) = static_cast<uint8_t>(x * 7 + y * 3);
       }},
      {"rows touching both edges", 40, 30, [](rCoverage& c) {
         for (unsigned x = 0; x < c.width; ++x) c.at(x, 4) = 255, c.at(x, 20) = static_cast<uint8_t>(x);
       }},
      {"columns touching both edges", 40, 30, [](rCoverage& c) {
         for (unsigned y = 0; y < c.height; ++y) c.at(6, y) = 255, c.at(33, y) = 100;
       }},
      {"ring with an empty middle", 60, 60, [](rCoverage& c) {
         for (unsigned y = 0; y < c.height; ++y)
           for (unsigned x = 0; x < c.width; ++x) {
             const int dx = static_cast<int>(x) - 30, dy = static_cast<int>(y) - 30;
             const int d = dx * dx + dy * dy;
             // Rows through the middle hold two separate runs with a gap between them: row 30 is
             // set at x 7 to 10 and 50 to 53.
             if (d >= 20 * 20 && d <= 23 * 23) c.at(x, y) = 255;
           }
       }},
      {"one row", 40, 1, [](rCoverage& c) { c.at(10, 0) = 255, c.at(11, 0) = 90; }},
      {"one column", 1, 40, [](rCoverage& c) { c.at(0, 10) = 255, c.at(0, 30) = 90; }},
      {"one pixel buffer", 1, 1, pixel(0, 0)},
  };
  // The spans outlive each case, so a blur may start with those of a bigger buffer, such as the 50
  // x 50 diagonal just before the 25 x 17 fill. Leftovers must not change the result.
  gray8_blur_spans spans;
  for (const rCase& c : cases) {
    rCoverage source(c.width, c.height);
    c.fill(source);
    // The radii run from no blur at all to 254 and 300, which exceed the sides of all the buffers
    // above.
    for (unsigned radius : {0u, 1u, 2u, 3u, 7u, 16u, 40u, 254u, 300u}) {
      EXPECT_EQ(compare_blurs(source, radius, spans), "") << c.name << ", radius " << radius;
    }
  }
}

TEST(ShadowBlur, SparseBlurEqualsTheWholeBoxBlurOnRandomSparseBuffers) {
  // The fixed seed repeats the same number sequence on each run, so a failing round can be
  // reproduced.
  std::mt19937 random(20261227);
  gray8_blur_spans spans;
  for (int round = 0; round < 300; ++round) {
    const unsigned w = 1 + random() % 90, h = 1 + random() % 90;
    rCoverage source(w, h);
    // Zero marks is possible, which keeps blank buffers in the mix; with at most 11 marks, large
    // buffers stay mostly empty.
    const unsigned marks = random() % 12;
    for (unsigned i = 0; i < marks; ++i) {
      const int x0 = static_cast<int>(random() % w), y0 = static_cast<int>(random() % h);
      if (random() % 2 == 0)
        source.at(x0, y0) = static_cast<uint8_t>(1 + random() % 255);
      else
        line(source, x0, y0, static_cast<int>(random() % w), static_cast<int>(random() % h),
             static_cast<uint8_t>(1 + random() % 255), 1 + static_cast<int>(random() % 4));
    }
    // One round in ten draws a radius up to 254; the others stay within 1 to 12, where separate
    // marks can keep gaps between them.
    const unsigned radius = 1 + random() % (round % 10 == 0 ? 254 : 12);
    ASSERT_EQ(compare_blurs(source, radius, spans), "")
        << "round " << round << ": " << w << " x " << h << ", radius " << radius;
  }
}
