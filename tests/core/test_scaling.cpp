/*
 * Checks how bitmaps are copied, scaled, tiled and cropped. Most tests build a small source, send
 * it through Clone or Resize with an operation flag, and compare the resulting pixels with values
 * worked out by hand. The ramp source encodes each pixel's position in its colour, so a wrong
 * pixel tells where it was taken from. Clone leaves the source alone and returns a new bitmap,
 * while Resize changes the bitmap in place. The last test repeats the transforms with random sizes
 * and offsets.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <vector>

#include "core/qsf_bitmaps.h"
#include "tests/core/test_bitmap_support.h"

namespace {

// The colour of ramp pixel (x, y): x in red and blue, y in green, so a result
// tells which source pixel it came from.
uint32_t ramp(uint32_t x, uint32_t y) {
  // x is split over two channels so that wide sources stay unambiguous: column 10922 (0x2AAA)
  // gives red 0x2A and blue 0xAA. y has a single byte and repeats after 256 rows.
  return 0xFF000000u | (x >> 8 & 0xFF) << 16 | (y & 0xFF) << 8 | (x & 0xFF);
}

tBitmap make_ramp(uint32_t width, uint32_t height, tBitmapType type = cnBitmap24BGR) {
  tBitmap bitmap = make_bitmap(width, height, type);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) bitmap->SetPixel(x, y, ramp(x, y));
  }
  return bitmap;
}

}  // namespace

// ---------------------------------------------------------------------------
// Clone and Resize
// ---------------------------------------------------------------------------

TEST(BitmapClone, ZeroSizeWithFitIsAnExactCopyWithPalette) {
  tBitmap source = make_bitmap(2, 2, cnBitmap32BGRA, {kRed, kBlue, kRed, kGreen}, 0x80102030u);
  // Two real size changes bring the geometry version to 2, the value the copy must carry. They
  // come before MakePalette because a resize drops the palette.
  source->Resize(3, 3, cnBitmapNearest);
  source->Resize(2, 2, cnBitmapNearest);
  source->MakePalette();
  source->SetTransparentColor(kBlue);
  source->PixelsChanged();
  source->Share();

  tBitmap copy(source->Clone(0, 0, cnBitmapFit));
  source->Release();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Width(), 2);
  // The hold taken by Share belongs to the source object; a copy starts without holders.
  EXPECT_EQ(copy->Holders(), 0);
  EXPECT_EQ(copy->PixelGeometry()->pixel_format, px32BGRA);
  EXPECT_EQ(copy->BackgroundColor(), 0x80102030u);
  EXPECT_EQ(copy->TransparentColor(), kBlue);
  EXPECT_EQ(copy->PixelsVersion(), 1);
  EXPECT_EQ(copy->GeometryVersion(), 2);
  // 16 bytes are the whole store: 2 x 2 pixels of 4 bytes.
  EXPECT_EQ(std::vector<uint8_t>(copy->Data(), copy->Data() + 16),
            std::vector<uint8_t>(source->Data(), source->Data() + 16));
  ASSERT_NE(copy->Palette(), nullptr);
  // The copy owns a separate palette, so that either bitmap can go first.
  EXPECT_NE(copy->Palette(), source->Palette());
  EXPECT_EQ(copy->Palette()->Count(), 3);

  // The bitmap's own size with a scaling mode is an exact copy too.
  tBitmap same(source->Clone(2, 2, cnBitmapNearest));
  // The palette is the evidence here: a real transform would have dropped it.
  ASSERT_NE(same->Palette(), nullptr);
}

TEST(BitmapClone, ArgumentsAreChecked) {
  tBitmap bitmap = make_bitmap(2, 2, cnBitmap24BGR);
  // Clone needs an operation bit; alignment or version flags alone do not count. Width is checked
  // before height, so 0 x 0 reports the width. A size of 0 x 0 means an exact copy with
  // cnBitmapFit, but is refused with cnBitmapBlank.
  struct Case {
    int32_t width, height;
    uint32_t flags;
    const char* tag;
  } cases[] = {
      {4, 4, 0, "{wrong_resize_operation}"},
      {4, 4, cnBitmapAlignTop | cnBitmapKeepVersion, "{wrong_resize_operation}"},
      {0, 4, cnBitmapNearest, "{width<1}"},
      {4, -1, cnBitmapBilinear, "{height<1}"},
      {0, 0, cnBitmapBlank, "{width<1}"},
      {-3, 2, cnBitmapCrop, "{width<1}"},
      {cnBitmapMaxSide + 1, 2, cnBitmapTile, "{width>cnBitmapMaxSide}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bitmap->Clone(c.width, c.height, c.flags), nullptr) << c.tag;
    EXPECT_EQ(last_error(*bitmap), c.tag);
  }
  // A bitmap that was created but not opened has nothing to copy, so even the exact copy is
  // refused.
  tBitmap closed(cBitmap::New(1, 1, cnBitmap24BGR));
  EXPECT_EQ(closed->Clone(0, 0, cnBitmapFit), nullptr);
  EXPECT_EQ(last_error(*closed), "{not IsOpened}");

  // Crop and tile take any size; 0 stands for 1.
  tBitmap tiny(bitmap->Clone(0, 0, cnBitmapTile));
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(tiny->Width(), 1);
  EXPECT_EQ(tiny->Height(), 1);
}

TEST(BitmapClone, TransformsCarryColoursAndVersionsButNoPalette) {
  tBitmap source = make_bitmap(2, 2, cnBitmap24RGB, {kRed, kRed, kRed, kRed}, 0xFF445566u);
  source->MakePalette();
  source->PixelsChanged();
  // A blank clone has the new size and none of the old pixels, yet keeps format, background and
  // version. A palette describes pixels, so it is not carried over.
  tBitmap blank(source->Clone(5, 3, cnBitmapBlank));
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->Width(), 5);
  EXPECT_EQ(blank->Height(), 3);
  EXPECT_EQ(blank->PixelGeometry()->pixel_format, px24RGB);
  EXPECT_EQ(blank->Palette(), nullptr);
  EXPECT_EQ(blank->BackgroundColor(), 0xFF445566u);
  EXPECT_EQ(blank->PixelsVersion(), 1);
}

TEST(BitmapResize, SameSizeChangesNothingAndOtherSizesBumpTheGeometryVersion) {
  tBitmap bitmap = make_ramp(4, 4);
  bitmap->MakePalette();
  std::vector<uint8_t> before(bitmap->Data(), bitmap->Data() + bitmap->Stride() * 4);
  // The size already matches, so the call succeeds at once and the crop offsets are ignored; even
  // the palette stays.
  EXPECT_TRUE(bitmap->Resize(4, 4, cnBitmapCrop, 1, 1, 2, 2));
  EXPECT_EQ(std::vector<uint8_t>(bitmap->Data(), bitmap->Data() + bitmap->Stride() * 4), before);
  EXPECT_EQ(bitmap->GeometryVersion(), 0);
  EXPECT_NE(bitmap->Palette(), nullptr);

  // Unlike Clone, Resize accepts flags without an operation.
  EXPECT_TRUE(bitmap->Resize(2, 2, 0));  // no operation bit: bilinear
  EXPECT_EQ(bitmap->Width(), 2);
  // Two pixels of 3 bytes make 6, padded to 8.
  EXPECT_EQ(bitmap->Stride(), 8);
  EXPECT_EQ(bitmap->GeometryVersion(), 1);
  EXPECT_EQ(bitmap->Palette(), nullptr);
  EXPECT_EQ(bitmap->GetPixel(1, 1), ramp(1, 1));  // samples (1.5, 1.5), truncated
  // cnBitmapKeepVersion suppresses the increment, although the size really changes.
  EXPECT_TRUE(bitmap->Resize(3, 2, cnBitmapNearest | cnBitmapKeepVersion));
  EXPECT_EQ(bitmap->GeometryVersion(), 1);
}

// Arguments must be refused before anything is altered, so that a caller can go on using the
// bitmap after a failed resize.
TEST(BitmapResize, FailureKeepsPixelsSizeAndVersions) {
  tBitmap bitmap = make_ramp(3, 2);
  bitmap->PixelsChanged();
  struct Case {
    int32_t width, height;
    const char* tag;
  } cases[] = {
      {0, 2, "{width<1}"}, {2, 0, "{height<1}"}, {cnBitmapMaxSide + 1, 1, "{width>cnBitmapMaxSide}"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(bitmap->Resize(c.width, c.height, cnBitmapNearest));
    EXPECT_EQ(last_error(*bitmap), c.tag);
  }
  EXPECT_EQ(bitmap->Width(), 3);
  EXPECT_EQ(bitmap->Height(), 2);
  EXPECT_EQ(bitmap->PixelsVersion(), 1);
  EXPECT_EQ(bitmap->GeometryVersion(), 0);
  EXPECT_EQ(bitmap->GetPixel(2, 1), ramp(2, 1));
}

// ---------------------------------------------------------------------------
// Nearest neighbour
// ---------------------------------------------------------------------------

// Scale 3 gives blocks of round-half-even(3.5) = 4 pixels; later blocks
// overwrite earlier ones.
TEST(BitmapNearest, EnlargingCopiesOverlappingBlocks) {
  // The red block covers columns 0 to 3. The blue one starts at column 3, overwrites it and is cut
  // off at the target's edge.
  tBitmap wide = make_bitmap(2, 1, cnBitmap24BGR, {kRed, kBlue});
  tBitmap result(wide->Clone(6, 1, cnBitmapNearest));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(row_colors(*result, 0), (std::vector<uint32_t>{kRed, kRed, kRed, kBlue, kBlue, kBlue}));

  tBitmap tall = make_bitmap(1, 2, cnBitmap32BGRA, {kRed, kBlue});
  // An odd alpha on the blue pixel shows that alpha moves along with the colour.
  tall->SetAlpha(0, 1, 7);
  tBitmap down(tall->Clone(2, 5, cnBitmapNearest));
  ASSERT_NE(down, nullptr);
  const uint32_t expected[5] = {kRed, kRed, kBlue, kBlue, kBlue};  // scale 2.5: blocks of 3
  for (uint32_t y = 0; y < 5; ++y) {
    EXPECT_EQ(row_colors(*down, y), (std::vector<uint32_t>(2, expected[y]))) << y;
  }
  EXPECT_EQ(down->GetAlpha(1, 4), 7);
}

// The step is source size x 65536 div target size, and the whole part of the running sum picks the
// source pixel. From 4 to 2 the step is 2.0, giving columns 0 and 2.
TEST(BitmapNearest, ShrinkingStepsInFixedPoint) {
  tBitmap source = make_ramp(4, 1);
  tBitmap half(source->Clone(2, 1, cnBitmapNearest));
  EXPECT_EQ(row_colors(*half, 0), (std::vector<uint32_t>{ramp(0, 0), ramp(2, 0)}));

  // Shrinking on one axis takes the fixed-point path for both.
  tBitmap mixed_source = make_ramp(2, 4);
  // Columns step by 0.5 and give 0, 0, 1, 1; rows step by 2 and give 0, 2.
  tBitmap mixed(mixed_source->Clone(4, 2, cnBitmapNearest));
  EXPECT_EQ(row_colors(*mixed, 0), (std::vector<uint32_t>{ramp(0, 0), ramp(0, 0), ramp(1, 0), ramp(1, 0)}));
  EXPECT_EQ(row_colors(*mixed, 1), (std::vector<uint32_t>{ramp(0, 2), ramp(0, 2), ramp(1, 2), ramp(1, 2)}));
}

// The widest allowed source keeps every step inside the source.
TEST(BitmapNearest, WidestSourceShrinksWithoutOverflow) {
  // 32767 x 65536 = 2147418112 still fits in a signed 32-bit number; a wider source would not.
  tBitmap source = make_ramp(cnBitmapMaxSide, 1);
  tBitmap result(source->Clone(3, 1, cnBitmapNearest));
  ASSERT_NE(result, nullptr);
  // steps of (32767 x 65536) div 3: columns 0, 10922 and 21844
  EXPECT_EQ(row_colors(*result, 0), (std::vector<uint32_t>{ramp(0, 0), ramp(10922, 0), ramp(21844, 0)}));
  // Bilinear steps over the distance between first and last column: 32766 / 2 = 16383 exactly, so
  // no neighbour is mixed in.
  tBitmap smooth(source->Clone(2, 1, cnBitmapBilinear));
  ASSERT_NE(smooth, nullptr);
  EXPECT_EQ(row_colors(*smooth, 0), (std::vector<uint32_t>{ramp(0, 0), ramp(16383, 0)}));
}

// ---------------------------------------------------------------------------
// Bilinear
// ---------------------------------------------------------------------------

TEST(BitmapBilinear, OnePixelBecomesCopiesOfItself) {
  // With one pixel there is no right or lower neighbour to blend with, and the step is (1 - 1) / 3
  // = 0, so each target pixel reads the same source pixel.
  tBitmap source = make_bitmap(1, 1, cnBitmap32RGBA, {0xFF336699u});
  source->SetAlpha(0, 0, 77);
  tBitmap result(source->Clone(3, 3, cnBitmapBilinear));
  ASSERT_NE(result, nullptr);
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(result->GetPixel(x, y), 0xFF336699u);
      // GetPixel reports the colour as opaque, so the blended alpha has to be read separately.
      EXPECT_EQ(result->GetAlpha(x, y), 77);
    }
  }
}

// The step divides by the target size, so the last column falls short of the
// source's last column: 0, 63.75, 127.5, 191.25 truncated.
TEST(BitmapBilinear, WeightsInFifteenBitFixedPoint) {
  tBitmap line = make_bitmap(2, 1, cnBitmap24BGR, {kBlack, kWhite});
  // With a real target size, cnBitmapFit scales with bilinear weights.
  tBitmap result(line->Clone(4, 1, cnBitmapFit));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(row_colors(*result, 0), (std::vector<uint32_t>{kBlack, 0xFF3F3F3Fu, 0xFF7F7F7Fu, 0xFFBFBFBFu}));

  // At (1, 1) of 4 x 4: fx = fy = 8192, weights 18432, 6144, 6144, 2048 over
  // 0, 255, 255, 0 give (2 x 6144 x 255) >> 15 = 95.
  tBitmap square = make_bitmap(2, 2, cnBitmap24BGR, {kBlack, kWhite, kWhite, kBlack});
  // Each weight is a product of two 15-bit fractions: 24576 x 24576 >> 15 = 18432. The four add up
  // to 32768, so an even area keeps its colour.
  tBitmap grid(square->Clone(4, 4, cnBitmapBilinear));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetPixel(1, 1), 0xFF5F5F5Fu);
  EXPECT_EQ(grid->GetPixel(0, 0), kBlack);
}

// ---------------------------------------------------------------------------
// Tiling
// ---------------------------------------------------------------------------

TEST(BitmapTile, OffsetsWrapWithTheMathematicalModulo) {
  // Target column 0 reads source column -1 mod 3 = 2, and row 0 reads row -2 mod 2 = 0. The C++
  // remainder of -1 would be -1, a column outside the source.
  tBitmap source = make_ramp(3, 2);
  tBitmap result(source->Clone(4, 4, cnBitmapTile, -1, -2));
  ASSERT_NE(result, nullptr);
  const std::vector<uint32_t> row0 = {ramp(2, 0), ramp(0, 0), ramp(1, 0), ramp(2, 0)};
  const std::vector<uint32_t> row1 = {ramp(2, 1), ramp(0, 1), ramp(1, 1), ramp(2, 1)};
  EXPECT_EQ(row_colors(*result, 0), row0);
  EXPECT_EQ(row_colors(*result, 1), row1);
  EXPECT_EQ(row_colors(*result, 2), row0);
  EXPECT_EQ(row_colors(*result, 3), row1);

  // Adding the column to INT32_MAX would overflow, so the offset has to be reduced to the source
  // size before it is advanced.
  tBitmap far(source->Clone(2, 1, cnBitmapTile, INT32_MAX, INT32_MIN));
  ASSERT_NE(far, nullptr);
  // 2147483647 mod 3 = 1; -2147483648 mod 2 = 0
  EXPECT_EQ(row_colors(*far, 0), (std::vector<uint32_t>{ramp(1, 0), ramp(2, 0)}));
}

// ---------------------------------------------------------------------------
// Cropping
// ---------------------------------------------------------------------------

TEST(BitmapCrop, CentredCropOfALargerSource) {
  // Without alignment flags the spare pixels are split evenly: (10 - 4) / 2 = 3 columns and rows
  // are skipped before the first one taken.
  tBitmap source = make_ramp(10, 10);
  tBitmap result(source->Clone(4, 4, cnBitmapCrop));
  ASSERT_NE(result, nullptr);
  for (uint32_t y = 0; y < 4; ++y) {
    EXPECT_EQ(row_colors(*result, y),
              (std::vector<uint32_t>{ramp(3, y + 3), ramp(4, y + 3), ramp(5, y + 3), ramp(6, y + 3)}));
  }
}

// Each axis is aligned separately, and an axis without a flag is centred: a 2 pixel source in 4
// lands at 0, 1 or 2 for left, centre or right.
TEST(BitmapCrop, AlignmentPlacesASmallerSourceAndFillsTheRest) {
  const uint32_t bg = 0xFF445566u;
  struct Case {
    uint32_t flags;
    int32_t dx, dy;  // where the source lands
  } cases[] = {
      {cnBitmapAlignLeft | cnBitmapAlignTop, 0, 0},
      {cnBitmapAlignRight | cnBitmapAlignBottom, 2, 2},
      {cnBitmapAlignRight | cnBitmapAlignTop, 2, 0},
      {0, 1, 1},
      {cnBitmapAlignLeft, 0, 1},
      {cnBitmapAlignBottom, 1, 2},
  };
  // A new source for each case, with its background set before the clone, because the fill colour
  // is taken from the source.
  for (const Case& c : cases) {
    tBitmap source = make_ramp(2, 2);
    source->SetBackgroundColor(bg);
    tBitmap result(source->Clone(4, 4, cnBitmapCrop | c.flags));
    ASSERT_NE(result, nullptr);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        bool inside = x >= c.dx && x < c.dx + 2 && y >= c.dy && y < c.dy + 2;
        uint32_t expected = inside ? ramp(x - c.dx, y - c.dy) : bg;
        EXPECT_EQ(result->GetPixel(x, y), expected) << c.flags << " at " << x << "," << y;
      }
    }
  }
}

TEST(BitmapCrop, FillAlphaComesFromTheBackgroundOrIsZero) {
  tBitmap source = make_bitmap(1, 1, cnBitmap32BGRA, {kRed}, 0x80445566u);
  tBitmap filled(source->Clone(2, 1, cnBitmapCrop | cnBitmapAlignLeft));
  // GetPixel shows the fill as opaque; its real alpha, 0x80, comes from the background colour.
  EXPECT_EQ(filled->GetPixel(1, 0), 0xFF445566u);
  EXPECT_EQ(filled->GetAlpha(1, 0), 0x80);
  tBitmap clear(source->Clone(2, 1, cnBitmapCrop | cnBitmapAlignLeft | cnBitmapTransparentFill));
  EXPECT_EQ(clear->GetAlpha(1, 0), 0);
  EXPECT_EQ(clear->GetPixel(0, 0), kRed);
  // The transparent fill affects only the added pixels; the copied one keeps its alpha.
  EXPECT_EQ(clear->GetAlpha(0, 0), 0x80);
}

TEST(BitmapCrop, SourceRectangleIsClampedToTheSource) {
  tBitmap source = make_ramp(5, 3);
  // A width or height of 0 means up to the end of the source. A negative start moves to 0 and
  // keeps its length, so -4 with width 2 gives columns 0 and 1. A length that is too large is cut:
  // from column 4 of 5 only one pixel remains.
  struct Case {
    int32_t x, y, w, h;
    std::vector<uint32_t> row0;  // of a 3 x 1 crop, left/top aligned
  } cases[] = {
      {1, 0, 0, 0, {ramp(1, 0), ramp(2, 0), ramp(3, 0)}},
      {-4, 1, 2, 1, {ramp(0, 1), ramp(1, 1), kBlack}},
      {4, 2, 9, 9, {ramp(4, 2), kBlack, kBlack}},
      {7, 0, 0, 0, {kBlack, kBlack, kBlack}},  // beyond the source: nothing but fill
  };
  for (const Case& c : cases) {
    tBitmap result(
        source->Clone(3, 1, cnBitmapCrop | cnBitmapAlignLeft | cnBitmapAlignTop, c.x, c.y, c.w, c.h));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(row_colors(*result, 0), c.row0) << c.x << "," << c.y;
  }
}

// Calls the transforms directly, without the checks of Clone. The open bitmaps have equal sizes,
// so only the format can be the reason: 3 and 4 byte pixels cannot be copied into each other. A
// bitmap that is not open and a null source are refused as well.
TEST(BitmapTransforms, RefuseBitmapsOfDifferentFormats) {
  tBitmap source = make_ramp(2, 2, cnBitmap24BGR);
  tBitmap target = make_bitmap(2, 2, cnBitmap32BGRA);
  tBitmap closed(cBitmap::New(2, 2, cnBitmap24BGR));
  EXPECT_FALSE(bitmap_resize(source.get(), target.get()));
  EXPECT_FALSE(bitmap_bilinear(source.get(), target.get()));
  EXPECT_FALSE(bitmap_tile(source.get(), target.get(), 0, 0));
  EXPECT_FALSE(bitmap_crop(source.get(), target.get(), 0, 0, 0, 0, false, 0, 0));
  EXPECT_FALSE(bitmap_resize(source.get(), closed.get()));
  EXPECT_FALSE(bitmap_tile(nullptr, target.get(), 0, 0));
}

namespace {

// One draw in eight is an extreme value, to provoke overflow in the offset arithmetic. The rest
// lie from -30 to 30, close enough to the sizes used to hit partial overlaps.
int32_t random_offset(std::mt19937& random) {
  static constexpr int32_t kExtremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
  if (random() % 8 == 0) return kExtremes[random() % std::size(kExtremes)];
  return static_cast<int32_t>(random() % 61) - 30;
}

}  // namespace

// Random sizes, offsets and source rectangles for every bitmap transform: each
// target pixel must come from the source or be the fill colour, and nothing may
// be touched outside either store (the sanitizers watch the latter).
TEST(BitmapTransforms, RandomSizesStayInsideTheStoresAndUseSourceColours) {
  // The seed is fixed, so a failure comes back when the same build runs again.
  std::mt19937 random(99);
  const uint32_t operations[] = {cnBitmapFit, cnBitmapNearest, cnBitmapBilinear, cnBitmapCrop, cnBitmapTile};
  const uint32_t aligns[] = {0, cnBitmapAlignTop | cnBitmapAlignLeft,
                             cnBitmapAlignBottom | cnBitmapAlignRight};
  for (tBitmapType type : {cnBitmap24RGB, cnBitmap32RGBA}) {
    for (int round = 0; round < 300; ++round) {
      const uint32_t w = 1 + random() % 17, h = 1 + random() % 17;
      tBitmap source = make_bitmap(w, h, type, {}, 0xFF123456u);
      // The background is allowed from the start because a crop may fill with it.
      std::set<uint32_t> allowed = {source->BackgroundColor()};
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
          const uint32_t color = (random() % 2 == 0) ? kRed : kBlue;
          ASSERT_TRUE(source->SetPixel(x, y, color));
          // Stores the colour as it is read back, which is the form the target is compared in.
          allowed.insert(source->GetPixel(x, y));
        }
      }
      const uint32_t operation = operations[random() % std::size(operations)];
      const uint32_t flags = operation | aligns[random() % std::size(aligns)];
      // Targets of 1 to 40 against sources of 1 to 17 give both enlarging and shrinking, often
      // mixed between the axes. Zero is left out because the scaling operations refuse it.
      const int32_t tw = 1 + static_cast<int32_t>(random() % 40),
                    th = 1 + static_cast<int32_t>(random() % 40);
      // The four random values are x, y, width and height of the source rectangle, so negative and
      // huge lengths occur and must still produce a bitmap.
      tBitmap target(source->Clone(tw, th, flags, random_offset(random), random_offset(random),
                                   random_offset(random), random_offset(random)));
      ASSERT_NE(target, nullptr) << last_error(*source);
      ASSERT_EQ(target->Width(), tw);
      ASSERT_EQ(target->Height(), th);
      // Bilinear mixes colours; the others only move or fill pixels.
      if (operation == cnBitmapFit || operation == cnBitmapBilinear) continue;
      // The loops compare only crop, tile and nearest results; for the blending operations the
      // size checks above have to do.
      for (int32_t y = 0; y < th; ++y)
        for (int32_t x = 0; x < tw; ++x)
          ASSERT_TRUE(allowed.count(target->GetPixel(x, y)) != 0)
              << "operation " << operation << " source " << w << "x" << h << " at " << x << "," << y;
    }
  }
}
