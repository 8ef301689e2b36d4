// Random sizes, offsets and source rectangles for every bitmap transform: each
// target pixel must come from the source or be the fill colour, and nothing may
// be touched outside either store (the sanitizers watch the latter).
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>

#include "test_bitmap_support.h"

namespace {

int32_t random_offset(std::mt19937& random) {
  static constexpr int32_t kExtremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
  if (random() % 8 == 0) return kExtremes[random() % std::size(kExtremes)];
  return static_cast<int32_t>(random() % 61) - 30;
}

TEST(ReviewBitmapTransforms, RandomSizesStayInsideTheStoresAndUseSourceColours) {
  std::mt19937 random(99);
  const uint32_t operations[] = {cnBitmapFit, cnBitmapNearest, cnBitmapBilinear, cnBitmapCrop, cnBitmapTile};
  const uint32_t aligns[] = {0, cnBitmapAlignTop | cnBitmapAlignLeft,
                             cnBitmapAlignBottom | cnBitmapAlignRight};
  for (tBitmapType type : {cnBitmap24RGB, cnBitmap32RGBA}) {
    for (int round = 0; round < 300; ++round) {
      const uint32_t w = 1 + random() % 17, h = 1 + random() % 17;
      tBitmap source = make_bitmap(w, h, type, {}, 0xFF123456u);
      std::set<uint32_t> allowed = {source->BackgroundColor()};
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
          const uint32_t color = (random() % 2 == 0) ? kRed : kBlue;
          ASSERT_TRUE(source->SetPixel(x, y, color));
          allowed.insert(source->GetPixel(x, y));
        }
      }
      const uint32_t operation = operations[random() % std::size(operations)];
      const uint32_t flags = operation | aligns[random() % std::size(aligns)];
      const int32_t tw = 1 + static_cast<int32_t>(random() % 40),
                    th = 1 + static_cast<int32_t>(random() % 40);
      tBitmap target(source->Clone(tw, th, flags, random_offset(random), random_offset(random),
                                   random_offset(random), random_offset(random)));
      ASSERT_NE(target, nullptr) << last_error(*source);
      ASSERT_EQ(target->Width(), tw);
      ASSERT_EQ(target->Height(), th);
      // Bilinear mixes colours; the others only move or fill pixels.
      if (operation == cnBitmapFit || operation == cnBitmapBilinear) continue;
      for (int32_t y = 0; y < th; ++y)
        for (int32_t x = 0; x < tw; ++x)
          ASSERT_TRUE(allowed.count(target->GetPixel(x, y)) != 0)
              << "operation " << operation << " source " << w << "x" << h << " at " << x << "," << y;
    }
  }
}

// A caller's rows of the bitmap's own format may be packed tighter than the
// bitmap's own aligned rows: each row is taken from its own stride, and the
// last one is not read past its end.
TEST(ReviewBitmapImport, SameFormatRowsPackedTighterThanTheStore) {
  rPixelGeometry packed{};
  pixel_format_info(px24BGR, packed);
  packed.row_align = 1;
  const uint8_t rows[6] = {1, 2, 3, 4, 5, 6};  // two rows of one pixel, stride 3
  tBitmap bitmap(cBitmap::New(1, 1, cnBitmap24BGR));
  ASSERT_TRUE(bitmap->Import(rows, nullptr, 1, 2, &packed, nullptr, 0, nullptr, 0)) << last_error(*bitmap);
  EXPECT_EQ(bitmap->GetPixel(0, 0), 0xFF030201u);
  EXPECT_EQ(bitmap->GetPixel(0, 1), 0xFF060504u);
}

// A bitmap copied onto itself with overlapping rectangles reads every source
// pixel before it is overwritten, in every copy mode and direction.
TEST(ReviewBitmapCopy, OntoItselfWithOverlapKeepsTheSourcePixels) {
  struct Case {
    int32_t x, y, opacity;
    uint32_t sx, sy;
  } cases[] = {
      {0, 1, -1, 0, 0},   // one row down, plain row runs
      {1, 0, -1, 0, 0},   // one column right
      {0, 0, -1, 0, 1},   // one row up
      {1, 1, 128, 0, 0},  // blended, down and right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " opacity " << c.opacity);
    tBitmap bitmap = make_bitmap(3, 3, cnBitmap24RGB);
    tBitmap model = make_bitmap(3, 3, cnBitmap24RGB);
    for (uint32_t y = 0; y < 3; ++y) {
      for (uint32_t x = 0; x < 3; ++x) {
        const uint32_t color = 0xFF000000u | (x * 40 + 10) << 16 | (y * 40 + 10) << 8 | 7;
        ASSERT_TRUE(bitmap->SetPixel(x, y, color));
        ASSERT_TRUE(model->SetPixel(x, y, color));
      }
    }
    tBitmap copy(model->Clone(0, 0, cnBitmapFit));
    ASSERT_TRUE(model->CopyBitmap(copy.get(), c.x, c.y, c.opacity, c.sx, c.sy, 0, 0));
    ASSERT_TRUE(bitmap->CopyBitmap(bitmap.get(), c.x, c.y, c.opacity, c.sx, c.sy, 0, 0));
    for (uint32_t y = 0; y < 3; ++y) EXPECT_EQ(row_colors(*bitmap, y), row_colors(*model, y)) << "row " << y;
  }
}

}  // namespace
