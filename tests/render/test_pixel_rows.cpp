// A set of rectangles as the pixels they cover, and a record laid again cut
// to such a set: each pixel of the set gets the drawing once, however the
// rectangles overlap, and nothing outside it changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/qsf_pixel_record.h"
#include "tests/render/test_context_support.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

// Which pixels of the width x height grid the rectangles cover.
std::vector<uint8_t> covered(const std::vector<agg::rect_i>& rects) {
  // One byte per pixel, row by row. x2 and y2 are exclusive, the max and min cut each rectangle to
  // the grid, and an inverted one such as (9, 9, 3, 3) runs no step.
  std::vector<uint8_t> mask(size_t(kWidth) * kHeight, 0);
  for (const agg::rect_i& r : rects)
    for (int y = std::max(r.y1, 0); y < std::min(r.y2, kHeight); ++y)
      for (int x = std::max(r.x1, 0); x < std::min(r.x2, kWidth); ++x) mask[size_t(y) * kWidth + x] = 1;
  return mask;
}

struct rCase {
  const char* what;
  std::vector<agg::rect_i> rects;
};

// Built once and shared by the tests. The box test picks entries 0 and 1 by index, so those two
// must stay in front.
const std::vector<rCase>& cases() {
  static const std::vector<rCase> all = {
      {"none", {}},
      {"one", {{3, 4, 10, 9}}},
      {"two apart in the same rows", {{0, 0, 8, 8}, {16, 0, 24, 8}}},
      {"touching side by side", {{0, 0, 8, 8}, {8, 4, 16, 12}}},
      {"overlapping", {{2, 2, 20, 10}, {10, 5, 30, 20}, {12, 6, 14, 7}}},
      {"the same twice", {{5, 5, 9, 9}, {5, 5, 9, 9}}},
      {"past every edge", {{-5, -3, 4, 2}, {60, 40, 80, 60}, {-10, 20, 100, 21}}},
      {"empty and outside", {{4, 4, 4, 10}, {9, 9, 3, 3}, {70, 0, 80, 10}, {0, -9, 5, -1}}},
  };
  return all;
}

TEST(PixelRows, HoldEachCoveredPixelOnceInSpansLeftToRight) {
  for (const rCase& c : cases()) {
    SCOPED_TRACE(c.what);
    const pixel_rows rows(c.rects, kWidth, kHeight);
    const std::vector<uint8_t> expected = covered(c.rects);
    std::vector<uint8_t> seen(expected.size(), 0);
    bool any = false;
    // Runs from two rows above the grid to two below it, so that a span reported for a row outside
    // fails the checks on y.
    for (int y = -2; y < kHeight + 2; ++y) {
      const pixel_rows::rSpan* span = rows.first(y);
      if (span == nullptr) continue;
      // -1 lets the first span begin at 0. Each later one must begin beyond the last x2, not at
      // it, so touching rectangles have to come out joined: 0..8 and 8..16 give one span 0..16 in
      // rows 4 to 7.
      int after = -1;
      for (const pixel_rows::rSpan* end = rows.last(y); span != end; ++span) {
        ASSERT_GE(y, 0);
        ASSERT_LT(y, kHeight);
        ASSERT_LT(span->x1, span->x2) << "row " << y;
        ASSERT_GT(span->x1, after) << "spans apart and in order in row " << y;
        after = span->x2;
        for (int x = span->x1; x < span->x2; ++x) {
          ASSERT_TRUE(x >= 0 && x < kWidth);
          // Counted, not just marked: a pixel held by two spans would give 2 and differ from the
          // mask's 1.
          ++seen[size_t(y) * kWidth + x];
        }
        any = true;
      }
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(rows.empty(), !any);
  }
}

// A box that holds a pixel of the set is always said to be touched; one far
// from every rectangle is not.
TEST(PixelRows, ABoxWithAPixelOfTheSetIsTouchedAndOneFarFromItIsNot) {
  for (const rCase& c : cases()) {
    SCOPED_TRACE(c.what);
    const pixel_rows rows(c.rects, kWidth, kHeight);
    const std::vector<uint8_t> mask = covered(c.rects);
    for (int y1 = -3; y1 < kHeight + 3; y1 += 2)
      for (int x1 = -3; x1 < kWidth + 3; x1 += 2)
        for (const int side : {1, 3, 9}) {
          bool holds = false;
          for (int y = std::max(y1, 0); y < std::min(y1 + side, kHeight); ++y)
            for (int x = std::max(x1, 0); x < std::min(x1 + side, kWidth); ++x)
              holds |= mask[size_t(y) * kWidth + x] != 0;
          // Checked one way only: may_touch may say yes for a box that holds no pixel of the set,
          // but it must not miss one that does.
          if (holds)
            ASSERT_TRUE(rows.may_touch(x1, y1, x1 + side, y1 + side)) << x1 << "," << y1 << " " << side;
        }
    EXPECT_FALSE(rows.may_touch(5, 5, 5, 9)) << "an empty box";
  }
  EXPECT_FALSE(pixel_rows(cases()[0].rects, kWidth, kHeight).may_touch(0, 0, kWidth, kHeight)) << "no set";
  // Covers columns 3 to 9 and rows 4 to 8, so each box below lies well clear of it.
  const pixel_rows one(cases()[1].rects, kWidth, kHeight);
  EXPECT_FALSE(one.may_touch(24, 24, 40, 40));
  EXPECT_FALSE(one.may_touch(0, 16, kWidth, kHeight)) << "the rows below";
  EXPECT_FALSE(one.may_touch(16, 0, kWidth, 16)) << "the columns beside";
}

// The target with a background that every blend changes.
struct rTarget : rContextTarget {
  rTarget() : rContextTarget(kWidth, kHeight) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // x * 4 stops at 252 and y * 5 at 235, so neither wraps and no two background pixels are
        // alike; one copied to the wrong place shows.
        uint8_t* p = buffer.row_ptr(y) + x * 4;
        p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 5), p[2] = 90, p[3] = 200;
      }
  }
};

// Translucent shapes and a shadow: blended twice, any pixel of them would
// show it.
void draw(cRendererSurface& c) {
  c.NoPen();
  c.FillOn();
  c.SetFillColorARGB(0x8040C020u);
  c.SetDropShadow(2);
  c.SetShadowEffect(1);
  c.SetShadowBlur(2);
  c.SetShadowColor(0x80000000u);
  c.DrawEllipse(30, 22, 24, 17);
  c.ResetStateKeepTransformations();
  c.NoFill();
  c.SetPenColorARGB(0xA0F03010u);
  c.SetPenWidth(3);
  c.DrawLine(2, 40, 60, 3);
}

TEST(PixelRows, ARecordLaidOverThemDrawsEachPixelOfTheSetOnceAndNothingElse) {
  rTarget recorded;
  pixel_call_record record;
  recorded.context.RecordCalls(&record);
  draw(recorded.context);
  // Detached here because record, declared later, is destroyed before recorded, whose context must
  // not be left with a pointer to it.
  recorded.context.RecordCalls(nullptr);
  ASSERT_TRUE(record.valid());
  const std::vector<uint8_t> drawn = recorded.Pixels();
  const std::vector<uint8_t> before = rTarget().Pixels();
  // If the drawing left the background as it was, the cases below would pass without testing
  // anything.
  ASSERT_NE(drawn, before);

  for (const rCase& c : cases()) {
    SCOPED_TRACE(c.what);
    rTarget target;
    target.surface.Replay(record, pixel_rows(c.rects, kWidth, kHeight));
    const std::vector<uint8_t> mask = covered(c.rects);
    // Starts as the untouched background and takes the pixels of the set from the full drawing.
    // The colours are translucent, so a pixel blended twice would not match.
    std::vector<uint8_t> expected = before;
    for (size_t i = 0; i < mask.size(); ++i)
      if (mask[i] != 0) std::memcpy(&expected[i * 4], &drawn[i * 4], 4);
    EXPECT_EQ(target.Pixels(), expected);
  }
}

}  // namespace
