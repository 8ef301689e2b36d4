// Bitmap filters: exact pixels on tiny bitmaps, the blur's in-place order and
// edges, progress and cancel, the change report and refused formats.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "images/qsf_bitmap_filters.h"
#include "png_test_support.h"

namespace {

using tHold = std::unique_ptr<cBitmap, rBitmapRelease>;
using tRGB = std::array<uint8_t, 3>;

// A width x height bitmap whose pixels are given row by row.
tHold make_bitmap(int32_t width, int32_t height, tBitmapType type, const std::vector<tRGB>& pixels) {
  tHold b(cBitmap::New(width, height, type));
  // EXPECT rather than ASSERT, since a fatal gtest assertion needs a function returning void and
  // this one returns the bitmap.
  EXPECT_TRUE(b->Create());
  for (int32_t i = 0; i < width * height; ++i) {
    // The colours repeat when there are fewer of them than pixels, so one entry gives a flat
    // bitmap and two entries on a width of 2 give columns. The list must not be empty, as its size
    // is the divisor.
    const tRGB& c = pixels[i % pixels.size()];
    b->SetPixel(i % width, i / width, color_rgb(c[0], c[1], c[2]));
  }
  return b;
}

// A grey bitmap whose alpha (in 32-bit formats) equals the grey level too.
tHold grey_bitmap(int32_t width, int32_t height, tBitmapType type, const std::vector<uint8_t>& levels) {
  tHold b(cBitmap::New(width, height, type));
  EXPECT_TRUE(b->Create());
  for (int32_t i = 0; i < width * height; ++i) {
    // Unlike in make_bitmap the levels do not repeat, so the caller has to give width * height of
    // them.
    b->SetPixel(i % width, i / width, color_rgb(levels[i], levels[i], levels[i]));
    b->SetAlpha(i % width, i / width, levels[i]);
  }
  return b;
}

// Goes through GetPixel and color_split_rgb, so the result is in red, green, blue order whatever
// the bitmap's own channel order is.
tRGB rgb_at(cBitmap& b, uint32_t x, uint32_t y) {
  uint8_t r, g, bl;
  color_split_rgb(b.GetPixel(x, y), r, g, bl);
  return {r, g, bl};
}

// The green channel row by row; for the bitmaps of grey_bitmap it stands for the whole colour, as
// the three channels start equal.
std::vector<uint8_t> greens(cBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) out.push_back(rgb_at(b, x, y)[1]);
  return out;
}

std::vector<uint8_t> alphas(cBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) out.push_back(b.GetAlpha(x, y));
  return out;
}

using tFilter = std::function<bool(cBitmap*, uint8_t, const tProgressCallback&)>;

// One filter call with its parameters bound in, leaving only the bitmap, the flags and the
// progress callback open, so that filters with different signatures fit one table.
struct rPixelCase {
  const char* name;
  tFilter filter;
  tRGB before;
  tRGB after;
};

TEST(Filters, EachColourFilterGivesTheExactPixels) {
  // The lightness results fit a division by 256, rounded down, not by 255: 190 adds 255 * 190 /
  // 256 = 189 to a 0 and 155 * 190 / 256 = 115 to a 100. At -128 a 255 loses 127 and becomes 128,
  // while a 1 loses nothing. Darkness at -255 doubles a channel, with 200 held at 255.
  const rPixelCase cases[] = {
      {"invert",
       [](cBitmap* b, uint8_t f, const tProgressCallback& p) { return bf_invert(b, f, p); },
       {0, 100, 255},
       {255, 155, 0}},
      {"darkness 255",
       [](cBitmap* b, uint8_t f, auto& p) { return bf_darkness(b, 255, f, p); },
       {10, 128, 255},
       {0, 0, 0}},
      {"darkness -255",
       [](cBitmap* b, uint8_t f, auto& p) { return bf_darkness(b, -255, f, p); },
       {10, 100, 200},
       {20, 200, 255}},
      // 200 - 20000 div 255 = 200 - 78.
      {"darkness 100",
       [](cBitmap* b, uint8_t f, auto& p) { return bf_darkness(b, 100, f, p); },
       {200, 1, 0},
       {122, 1, 0}},
      {"lightness 190",
       [](cBitmap* b, uint8_t f, auto& p) { return bf_lightness(b, 190, f, p); },
       {0, 255, 100},
       {189, 255, 215}},
      {"lightness -128",
       [](cBitmap* b, uint8_t f, auto& p) { return bf_lightness(b, -128, f, p); },
       {200, 255, 1},
       {100, 128, 1}},
      {"lightness 256",
       [](cBitmap* b, uint8_t f, auto& p) { return bf_lightness(b, 256, f, p); },
       {0, 77, 254},
       {255, 255, 255}},
      {"keep green 1.0",
       [](cBitmap* b, uint8_t f, auto& p) { return bf_keep_green(b, f, p, 1.0); },
       {10, 20, 30},
       {0, 20, 0}},
      // Halves go to the even neighbour: 2.5 becomes 2.
      {"keep red 0.5",
       [](cBitmap* b, uint8_t f, auto& p) { return bf_keep_red(b, f, p, 0.5); },
       {5, 20, 30},
       {2, 0, 0}},
      // Factors above 1 saturate instead of wrapping round.
      {"keep blue 2.0",
       [](cBitmap* b, uint8_t f, auto& p) { return bf_keep_blue(b, f, p, 2.0); },
       {5, 20, 200},
       {0, 0, 255}},
      {"keep blue 1.5",
       [](cBitmap* b, uint8_t f, auto& p) { return bf_keep_blue(b, f, p, 1.5); },
       {5, 20, 101},
       {0, 0, 152}},
  };
  for (const rPixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same expected colours must come out of every channel order, so a filter that mixed up
    // red and blue or wrote into the alpha byte would fail in at least one format.
    for (tBitmapType type :
         {cnBitmap24RGB, cnBitmap24BGR, cnBitmap32RGBA, cnBitmap32BGRA, cnBitmap32ARGB, cnBitmap32ABGR}) {
      SCOPED_TRACE(int{type});
      tHold b = make_bitmap(2, 1, type, {c.before});
      // Only the second pixel gets its own alpha; the first keeps the 255 that a new bitmap is
      // expected to have, so both an opaque and a partly transparent pixel are checked.
      b->SetAlpha(1, 0, 77);
      ASSERT_TRUE(c.filter(b.get(), 0, nullptr));
      EXPECT_EQ(rgb_at(*b, 0, 0), c.after);
      EXPECT_EQ(rgb_at(*b, 1, 0), c.after);
      // Alpha is never touched by the colour filters.
      EXPECT_EQ(b->GetAlpha(0, 0), 255);
      // Formats without an alpha channel read back as 255, whatever SetAlpha was given.
      EXPECT_EQ(b->GetAlpha(1, 0), b->HasAlpha() ? 77 : 255);
    }
  }
}

TEST(Filters, InvertTwiceRestoresTheBitmap) {
  tHold b = make_bitmap(3, 2, cnBitmap32BGRA, {{1, 2, 3}, {250, 128, 0}, {9, 99, 199}});
  // A copy of the raw rows over the full stride, so the comparison at the end covers the alpha
  // bytes as well as the colours.
  const std::vector<uint8_t> before(b->Data(), b->Data() + b->Stride() * b->Height());
  ASSERT_TRUE(bf_invert(b.get(), 0, nullptr));
  // The middle check shows that the first call did change the pixels; without it a filter doing
  // nothing would pass. The parentheses keep the commas inside the braces from splitting the
  // macro's arguments.
  EXPECT_EQ(rgb_at(*b, 1, 0), (tRGB{5, 127, 255}));
  ASSERT_TRUE(bf_invert(b.get(), 0, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(b->Data(), b->Data() + b->Stride() * b->Height()), before);
}

// Worked through by hand: each pixel reads its four diagonal neighbours with
// the ones already blurred (above and to the left) in their new values.
TEST(Filters, SplitBlurReadsTheBitmapAsChangedSoFar) {
  for (tBitmapType type : {cnBitmap24BGR, cnBitmap32BGRA, cnBitmap32ARGB}) {
    SCOPED_TRACE(int{type});
    tHold b = grey_bitmap(2, 2, type, {0, 100, 200, 40});
    rChannelOrder order{};
    ASSERT_TRUE(bitmap_has_order(b.get(), order));
    const int32_t version = b->PixelsVersion();
    // The pass takes the channel order from its caller, which is why bitmap_has_order has to
    // succeed first.
    bf_split_blur(order, b.get(), 1, true, nullptr);
    // Reads beyond an edge are clamped to it, so each pixel here averages all four, rounded down:
    // (0 + 100 + 200 + 40) / 4 = 85, then (85 + 100 + 200 + 40) / 4 = 106, (85 + 106 + 200 + 40) /
    // 4 = 107 and (85 + 106 + 107 + 40) / 4 = 84. Reading only old values would give 85 four
    // times.
    const std::vector<uint8_t> expected{85, 106, 107, 84};
    EXPECT_EQ(greens(*b), expected);
    if (b->HasAlpha()) {
      EXPECT_EQ(alphas(*b), expected);
    }
    // A single pass changes pixels without raising the version; the report is left to the caller,
    // as the next test shows for bf_gaussian_blur.
    EXPECT_EQ(b->PixelsVersion(), version);
  }
}

TEST(Filters, GaussianBlurOfOnePassIsOneSplitPass) {
  tHold b = grey_bitmap(2, 2, cnBitmap32BGRA, {0, 100, 200, 40});
  const int32_t version = b->PixelsVersion();
  ASSERT_TRUE(bf_gaussian_blur(b.get(), 1, 0, nullptr));
  EXPECT_EQ(greens(*b), (std::vector<uint8_t>{85, 106, 107, 84}));
  EXPECT_EQ(alphas(*b), (std::vector<uint8_t>{85, 106, 107, 84}));
  EXPECT_EQ(b->PixelsVersion(), version + 1);
}

TEST(Filters, BlurLeavesOneColourAndOnePixelAlone) {
  // Zero passes count as success too and leave the bitmap as it was.
  for (int32_t passes : {0, 1, 3, 7}) {
    SCOPED_TRACE(passes);
    // The average of equal values is that value, so any change in a flat bitmap would come from
    // rounding, from a wrong channel or from a read outside the pixels.
    tHold flat = make_bitmap(5, 3, cnBitmap32BGRA, {{12, 34, 56}});
    ASSERT_TRUE(bf_gaussian_blur(flat.get(), passes, 0, nullptr));
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(rgb_at(*flat, x, y), (tRGB{12, 34, 56}));
    tHold one = make_bitmap(1, 1, cnBitmap24BGR, {{200, 1, 7}});
    ASSERT_TRUE(bf_gaussian_blur(one.get(), passes, 0, nullptr));
    EXPECT_EQ(rgb_at(*one, 0, 0), (tRGB{200, 1, 7}));
  }
}

// Without clamping the pass mirrors at the edges, which for distances beyond
// the bitmap would leave it; the reads stay inside (the sanitizer watches).
TEST(Filters, UnclampedBlurNeverReadsOutsideTheBitmap) {
  // The distances run from inside the 3 x 2 bitmap to well beyond both its sides; the 1 x 1 bitmap
  // below is exceeded by each of them.
  for (int32_t d : {1, 2, 4, 9}) {
    SCOPED_TRACE(d);
    tHold b = make_bitmap(3, 2, cnBitmap24BGR, {{40, 80, 120}});
    rChannelOrder order{};
    ASSERT_TRUE(bitmap_has_order(b.get(), order));
    bf_split_blur(order, b.get(), d, false, nullptr);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(rgb_at(*b, x, y), (tRGB{40, 80, 120}));
    tHold one = make_bitmap(1, 1, cnBitmap32BGRA, {{9, 8, 7}});
    ASSERT_TRUE(bitmap_has_order(one.get(), order));
    bf_split_blur(order, one.get(), d, false, nullptr);
    EXPECT_EQ(rgb_at(*one, 0, 0), (tRGB{9, 8, 7}));
  }
}

TEST(Filters, ProgressRunsBeforeEachRowAndOnceAtTheEnd) {
  tHold b = make_bitmap(2, 4, cnBitmap24BGR, {{1, 2, 3}});
  std::vector<double> seen;
  // Returning true lets the filter go on; the object handed over must be the bitmap being
  // filtered.
  tProgressCallback record = [&](cBase* object, double percent) {
    EXPECT_EQ(object, b.get());
    seen.push_back(percent);
    return true;
  };
  ASSERT_TRUE(bf_darkness(b.get(), 10, 0, record));
  // Four rows give 0, 25, 50 and 75, each before its row, and the closing 100 comes once the last
  // row is done.
  EXPECT_EQ(seen, (std::vector<double>{0.0, 25.0, 50.0, 75.0, 100.0}));

  seen.clear();
  ASSERT_TRUE(bf_gaussian_blur(b.get(), 4, 0, record));
  // Here the steps are passes, not rows, and each is counted as if already done: 25 comes before
  // the first of the four passes. The last pass therefore reports 100 itself, and the closing call
  // repeats it.
  EXPECT_EQ(seen, (std::vector<double>{25.0, 50.0, 75.0, 100.0, 100.0}));

  seen.clear();
  rChannelOrder order{};
  ASSERT_TRUE(bitmap_has_order(b.get(), order));
  bf_split_blur(order, b.get(), 1, true, record);
  // The bare pass counts rows in the same way, from 25 to 100, but makes no closing call.
  EXPECT_EQ(seen, (std::vector<double>{25.0, 50.0, 75.0, 100.0}));
}

TEST(Filters, CancelOnTheSecondRowKeepsOnlyTheFirstRowChanged) {
  const struct {
    const char* tag;
    tFilter filter;
  } cases[] = {
      {"{bf_invert}", [](cBitmap* b, uint8_t f, const tProgressCallback& p) { return bf_invert(b, f, p); }},
      {"{bf_keep_red}", [](cBitmap* b, uint8_t f, auto& p) { return bf_keep_red(b, f, p, 1.0); }},
      {"{bf_lightness}", [](cBitmap* b, uint8_t f, auto& p) { return bf_lightness(b, 60, f, p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    tHold b = make_bitmap(2, 3, cnBitmap24BGR, {{10, 20, 30}});
    const int32_t version = b->PixelsVersion();
    int calls = 0;
    // The callback agrees on the first call and refuses on the second, which comes before row 1 is
    // touched, so row 0 is finished and rows 1 and 2 keep their colour.
    EXPECT_FALSE(c.filter(b.get(), 0, [&](cBase*, double) { return ++calls < 2; }));
    EXPECT_NE(rgb_at(*b, 0, 0), (tRGB{10, 20, 30}));
    EXPECT_NE(rgb_at(*b, 1, 0), (tRGB{10, 20, 30}));
    EXPECT_EQ(rgb_at(*b, 0, 1), (tRGB{10, 20, 30}));
    EXPECT_EQ(rgb_at(*b, 1, 2), (tRGB{10, 20, 30}));
    EXPECT_EQ(log_codes(*b), std::vector<int32_t>{errProgressBreak});
    EXPECT_NE(last_text(*b).find(c.tag), std::string::npos) << last_text(*b);
    // A cancelled filter does not raise the version, even though the first row has changed.
    EXPECT_EQ(b->PixelsVersion(), version);
  }
}

// bf_split_blur throws exError when cancelled, whereas the filters above turn the cancel into a
// false result and an entry in the bitmap's log.
TEST(Filters, SplitBlurCancelRaisesToTheCaller) {
  tHold b = make_bitmap(2, 3, cnBitmap24BGR, {{10, 20, 30}, {200, 100, 0}});
  rChannelOrder order{};
  ASSERT_TRUE(bitmap_has_order(b.get(), order));
  try {
    bf_split_blur(order, b.get(), 1, true, [](cBase*, double) { return false; });
    FAIL() << "no cancel";
  } catch (const exError& e) {
    EXPECT_EQ(e.Code(), errProgressBreak);
    EXPECT_NE(e.Message().find("{bf_split_blur}"), std::string::npos);
  }
  // The first call already refuses, and it comes before the first row is written. Had the row been
  // blurred, this pixel would be the average of the two columns, {105, 60, 15}.
  EXPECT_EQ(rgb_at(*b, 0, 0), (tRGB{10, 20, 30}));
  // The blur's own cancel: the pass before the cancelled one stays done.
  tHold g = grey_bitmap(2, 2, cnBitmap24BGR, {0, 100, 200, 40});
  int calls = 0;
  EXPECT_FALSE(bf_gaussian_blur(g.get(), 3, 0, [&](cBase*, double) { return ++calls < 2; }));
  // The values of exactly one pass: the second call refused before the second of the three passes
  // began.
  EXPECT_EQ(greens(*g), (std::vector<uint8_t>{85, 106, 107, 84}));
  EXPECT_NE(last_text(*g).find("{bf_gaussian_blur}"), std::string::npos);
}

TEST(Filters, FlagFourLeavesTheChangeReportToTheLastCall) {
  tHold b = make_bitmap(2, 2, cnBitmap32BGRA, {{10, 20, 30}});
  const int32_t version = b->PixelsVersion();
  // With this flag a filter changes the pixels but leaves the version alone, so a chain of filters
  // can count as one change, reported by the last call, which passes 0.
  ASSERT_TRUE(bf_invert(b.get(), cnFilterNoChangeReport, nullptr));
  ASSERT_TRUE(bf_keep_green(b.get(), cnFilterNoChangeReport, nullptr, 1.0));
  ASSERT_TRUE(bf_lightness(b.get(), 60, cnFilterNoChangeReport, nullptr));
  EXPECT_EQ(b->PixelsVersion(), version);
  ASSERT_TRUE(bf_gaussian_blur(b.get(), 2, 0, nullptr));
  EXPECT_EQ(b->PixelsVersion(), version + 1);
  // The chain the controls use for a glow: invert, keep green, lighten, blur.
  EXPECT_EQ(rgb_at(*b, 0, 0), (tRGB{59, 239, 59}));
}

TEST(Filters, BitmapsWithoutOrderAreRefusedAndLeftAlone) {
  // Without a bitmap there is no log to write to, so the false result is the only sign of the
  // refusal.
  EXPECT_FALSE(bf_invert(nullptr, 0, nullptr));
  EXPECT_FALSE(bf_gaussian_blur(nullptr, 2, 0, nullptr));

  // New without Create: the size and format are set, but the bitmap has no channel order yet, and
  // that is what the filters ask for.
  tHold unopened(cBitmap::New(2, 2, cnBitmap24BGR));
  EXPECT_FALSE(bf_darkness(unopened.get(), 10, 0, nullptr));
  EXPECT_EQ(log_codes(*unopened), std::vector<int32_t>{errPreCondition});
  EXPECT_NE(last_text(*unopened).find("{not bitmap_has_order}"), std::string::npos);

  // A closed bitmap has lost its order as well as its pixels.
  tHold closed = make_bitmap(2, 2, cnBitmap32BGRA, {{1, 2, 3}});
  ASSERT_TRUE(closed->Close());
  ASSERT_EQ(closed->Order(), nullptr);
  EXPECT_FALSE(bf_gaussian_blur(closed.get(), 1, 0, nullptr));
  EXPECT_FALSE(bf_keep_blue(closed.get(), 0, nullptr, 1.0));
  // One entry for each refused call, and none from Close itself.
  EXPECT_EQ(log_codes(*closed), (std::vector<int32_t>{errPreCondition, errPreCondition}));
}

}  // namespace
