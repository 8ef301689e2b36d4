/*
 * Drives the public calls of cBitmap through small bitmaps and checks returned values, stored
 * bytes, version counters and the text and code of the last logged error. A bitmap is built by
 * New, which sets only size and format, and then opened by Create, CreateUnfilled or Import; pixel
 * work needs the opened state, and changing the format through SetPixelFormat needs the unopened
 * one. Most cases read results back with GetPixel, which reports 0xFF in the top byte whatever the
 * stored alpha is, so alpha is checked apart through GetAlpha. Refused calls return a failure
 * value and leave a tag on the bitmap they were called on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/qsf_bitmaps.h"
#include "tests/core/test_bitmap_support.h"

// ---------------------------------------------------------------------------
// Creation, lifetime and sharing
// ---------------------------------------------------------------------------

TEST(Bitmap, NewGivesAnUnopenedBitmapAndCreateFillsWithTheBackground) {
  // A side of 0 is taken as 1, so the smallest bitmap is 1 x 1. The size, format and colours can
  // be read before any store exists.
  tBitmap bitmap(cBitmap::New(0, 0, cnBitmap32BGRA));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_FALSE(bitmap->IsOpened());
  EXPECT_EQ(bitmap->Width(), 1);
  EXPECT_EQ(bitmap->Height(), 1);
  EXPECT_EQ(bitmap->PixelGeometry()->pixel_format, px32BGRA);
  EXPECT_EQ(bitmap->BackgroundColor(), 0xFF000000u);
  EXPECT_EQ(bitmap->TransparentColor(), 0u);
  EXPECT_EQ(bitmap->Palette(), nullptr);
  // Holders counts the extra holders beyond the first owner, so a bitmap with one owner reports 0.
  EXPECT_EQ(bitmap->Holders(), 0);

  // Zeros passed to Create keep the size that New set; other values replace it, as Create(4, 1)
  // does further down.
  ASSERT_TRUE(bitmap->Create(0, 0));
  EXPECT_EQ(bitmap->GetPixel(0, 0), 0xFF000000u);
  EXPECT_EQ(bitmap->GetAlpha(0, 0), 255);
  EXPECT_TRUE(bitmap->Identify(id_cBitmap));
  EXPECT_TRUE(bitmap->Identify(id_cException));
  EXPECT_FALSE(bitmap->Identify(id_cArray));
}

// The background 0x80FF0000 splits in two on reading: GetPixel gives the colour as 0xFFFF0000, and
// GetAlpha gives the stored 0x80, which is 128.
TEST(Bitmap, CreateWritesTheBackgroundAlphaIntoAlphaFormats) {
  tBitmap bitmap = make_bitmap(3, 2, cnBitmap32BGRA, {}, 0x80FF0000u);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(bitmap->GetPixel(x, y), 0xFFFF0000u);
      EXPECT_EQ(bitmap->GetAlpha(x, y), 128);
    }
  }
  // Filling with the background is part of opening and does not count as a change, so both
  // versions start at 0. The stride is 3 pixels x 4 bytes = 12, already a multiple of 4.
  EXPECT_EQ(bitmap->PixelsVersion(), 0);
  EXPECT_EQ(bitmap->GeometryVersion(), 0);
  EXPECT_EQ(bitmap->Stride(), 12);
}

TEST(Bitmap, CreateRefusesAnOpenedBitmapAndCloseRefusesAClosedOne) {
  tBitmap bitmap = make_bitmap(2, 2, cnBitmap24BGR);
  // The second Create fails before touching the store: the bitmap is still open afterwards, which
  // the successful Close proves.
  EXPECT_FALSE(bitmap->Create());
  EXPECT_EQ(last_error(*bitmap), "{IsOpened}");
  EXPECT_EQ(last_code(*bitmap), errInvariant);
  EXPECT_TRUE(bitmap->Close());
  EXPECT_FALSE(bitmap->IsOpened());
  // The channel order exists only while the bitmap is open, so a pointer taken from Order must not
  // be used after Close.
  EXPECT_EQ(bitmap->Order(), nullptr);
  EXPECT_FALSE(bitmap->Close());
  EXPECT_EQ(last_error(*bitmap), "{not IsOpened}");
  // The format id stays, so a later Create restores the order.
  ASSERT_TRUE(bitmap->Create(4, 1));
  EXPECT_EQ(bitmap->PixelGeometry()->pixel_format, px24BGR);
  EXPECT_NE(bitmap->Order(), nullptr);
  EXPECT_EQ(bitmap->Width(), 4);
  EXPECT_EQ(bitmap->Stride(), 12);
}

// The decoders' create: the same store and checks as Create, the pixels left
// for the caller, the padding after each row zeroed.
TEST(Bitmap, CreateUnfilledOpensLikeCreateAndZeroesOnlyTheRowPadding) {
  // The widths pick out the padding: 5 pixels of 3 bytes are 15 bytes, rounded up to 16, while 4 x
  // 3 and 3 x 4 both give 12 and leave none.
  struct rCase {
    tBitmapType type;
    uint32_t width;
    int32_t stride;
  } const cases[] = {{cnBitmap24BGR, 5, 16}, {cnBitmap24RGB, 4, 12}, {cnBitmap32BGRA, 3, 12}};
  for (const rCase& c : cases) {
    tBitmap bitmap(cBitmap::New(c.width, 3, c.type));
    ASSERT_NE(bitmap, nullptr);
    ASSERT_TRUE(bitmap->CreateUnfilled());
    EXPECT_TRUE(bitmap->IsOpened());
    EXPECT_NE(bitmap->Order(), nullptr);
    EXPECT_EQ(bitmap->Stride(), c.stride);
    EXPECT_EQ(bitmap->PixelsVersion(), 0);
    // The first byte after the pixels of a row. For width 5 it is 15, so the inner loop checks one
    // byte per row; for the other widths it equals the stride and the loop has nothing to check.
    // The pixel bytes are left out because their content is not defined here.
    const int32_t used = static_cast<int32_t>(c.width) * bitmap->PixelGeometry()->block_bytes;
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t i = used; i < c.stride; ++i)
        EXPECT_EQ(bitmap->Data()[y * c.stride + i], 0) << y << "," << i;
    EXPECT_FALSE(bitmap->CreateUnfilled());
    EXPECT_EQ(last_error(*bitmap), "{IsOpened}");
  }
  // New would already refuse this width, so the bitmap starts at 1 x 1 and the oversize side goes
  // in through CreateUnfilled.
  tBitmap huge(cBitmap::New(1, 1, cnBitmap24BGR));
  EXPECT_FALSE(huge->CreateUnfilled(static_cast<uint32_t>(cnBitmapMaxSide) + 1, 1));
}

// Image headers give the sizes: sides and store bytes are checked before any
// allocation, in 64-bit arithmetic.
TEST(Bitmap, SizesBeyondTheLimitsAreRefusedBeforeAllocating) {
  // With a bad size New returns null, so there is no object to hold an error and the caller must
  // test the pointer. The height 0x80000000 would turn negative if it were held in a signed 32-bit
  // value, and it has to be refused as too large.
  EXPECT_EQ(cBitmap::New(cnBitmapMaxSide + 1, 1, cnBitmap24BGR), nullptr);
  EXPECT_EQ(cBitmap::New(1, 0x80000000u, cnBitmap24BGR), nullptr);

  // Create can log the reason, so each limit has its own tag. In the last case both sides are
  // within the side limit, and only the check on the total bytes can refuse it.
  struct Case {
    uint32_t width, height;
    const char* tag;
  } cases[] = {
      {cnBitmapMaxSide + 1, 1, "{width>cnBitmapMaxSide}"},
      {1, 0xFFFFFFFFu, "{height>cnBitmapMaxSide}"},
      {cnBitmapMaxSide, cnBitmapMaxSide, "{size>cnBitmapMaxBytes}"},  // 4 GiB of BGRA
  };
  for (const Case& c : cases) {
    tBitmap bitmap(cBitmap::New(1, 1, cnBitmap32BGRA));
    EXPECT_FALSE(bitmap->Create(c.width, c.height)) << c.tag;
    EXPECT_EQ(last_error(*bitmap), c.tag);
    EXPECT_FALSE(bitmap->IsOpened());
  }
  // The side limit itself is allowed: the checks refuse only what is greater.
  tBitmap largest(cBitmap::New(cnBitmapMaxSide, 1, cnBitmap32BGRA));
  EXPECT_TRUE(largest->Create());
}

TEST(Bitmap, SetPixelFormatChangesTheFormatOnlyWhileNotOpened) {
  tBitmap bitmap(cBitmap::New(10, 2, cnBitmap24BGR));
  // The stride follows the format even before there is a store: 10 x 3 = 30 bytes round up to 32,
  // and after the change 10 x 4 = 40 need no padding.
  EXPECT_EQ(bitmap->Stride(), 32);
  bitmap->SetPixelFormat(cnBitmap32RGBA, false);
  EXPECT_EQ(bitmap->PixelGeometry()->pixel_format, px32RGBA);
  EXPECT_EQ(bitmap->Stride(), 40);
  ASSERT_TRUE(bitmap->Create());
  // The call is ignored on an open bitmap. The stored bytes are laid out for the old format, and a
  // new one would make them be read at wrong offsets.
  bitmap->SetPixelFormat(cnBitmap24RGB, false);
  EXPECT_EQ(bitmap->PixelGeometry()->pixel_format, px32RGBA);

  // Without a format, keep falls back to the platform's.
  tBitmap none(cBitmap::New(2, 2, 0));
  EXPECT_EQ(none->PixelGeometry()->pixel_format, 0);
  none->SetPixelFormat(0, true);
  EXPECT_EQ(none->PixelGeometry()->pixel_format, px24BGR);
}

TEST(Bitmap, ShareReleaseAndUnshareCountHolders) {
  tBitmap bitmap = make_bitmap(2, 1, cnBitmap24BGR, {kRed, kBlue});
  // With no extra holder there is nobody to protect from changes, so Unshare returns the same
  // object and makes no copy.
  EXPECT_EQ(bitmap->Unshare(), bitmap.get());

  EXPECT_EQ(bitmap->Share(), bitmap.get());
  EXPECT_EQ(bitmap->Holders(), 1);
  // With an extra holder, Unshare makes a separate bitmap and gives up one hold on the original,
  // whose count goes from 1 to 0. The result is a new object, so it gets an owner of its own.
  tBitmap copy(bitmap->Unshare());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), bitmap.get());
  EXPECT_EQ(bitmap->Holders(), 0);
  EXPECT_EQ(copy->Holders(), 0);
  EXPECT_EQ(row_colors(*copy, 0), (std::vector<uint32_t>{kRed, kBlue}));

  // Share must come before Release here: Release uses up that extra hold, and the smart pointer
  // still owns the bitmap for the reads below.
  bitmap->Share();
  bitmap->Release();  // drops the extra holder, the bitmap stays
  EXPECT_EQ(bitmap->Holders(), 0);
  EXPECT_EQ(bitmap->GetPixel(0, 0), kRed);
}

TEST(Bitmap, HasOrderCopiesTheChannelOffsets) {
  // The function accepts null and unopened bitmaps and answers false for both, so callers can ask
  // without testing first. The offsets count bytes within a pixel: in ARGB alpha is byte 0 and
  // blue is byte 3.
  rChannelOrder order{};
  EXPECT_FALSE(bitmap_has_order(nullptr, order));
  tBitmap closed(cBitmap::New(1, 1, cnBitmap32ARGB));
  EXPECT_FALSE(bitmap_has_order(closed.get(), order));
  tBitmap bitmap = make_bitmap(1, 1, cnBitmap32ARGB);
  ASSERT_TRUE(bitmap_has_order(bitmap.get(), order));
  EXPECT_EQ(order.red, 1);
  EXPECT_EQ(order.green, 2);
  EXPECT_EQ(order.blue, 3);
  EXPECT_EQ(order.alpha, 0);
}

// ---------------------------------------------------------------------------
// Pixels
// ---------------------------------------------------------------------------

TEST(BitmapPixels, SetPixelWritesTheChannelsAtTheFormatsOffsets) {
  struct Case {
    tBitmapType type;
    std::vector<uint8_t> bytes;  // of 0x11223344 over a background alpha of 0x80
  } cases[] = {
      {cnBitmap24RGB, {0x22, 0x33, 0x44}},        {cnBitmap24BGR, {0x44, 0x33, 0x22}},
      {cnBitmap32RGBA, {0x22, 0x33, 0x44, 0x80}}, {cnBitmap32BGRA, {0x44, 0x33, 0x22, 0x80}},
      {cnBitmap32ARGB, {0x80, 0x22, 0x33, 0x44}}, {cnBitmap32ABGR, {0x80, 0x44, 0x33, 0x22}},
  };
  for (const Case& c : cases) {
    tBitmap bitmap = make_bitmap(2, 1, c.type, {}, 0x80000000u);
    // The alpha 0x11 in the colour is not stored: the 32-bit formats keep 0x80 from the
    // background. Writing pixel 1 and not pixel 0 also shows that the position is scaled by the
    // pixel size.
    ASSERT_TRUE(bitmap->SetPixel(1, 0, 0x11223344u));
    const uint8_t* p = bitmap->Data() + bitmap->PixelGeometry()->block_bytes;
    EXPECT_EQ(std::vector<uint8_t>(p, p + c.bytes.size()), c.bytes) << int(c.type);
    EXPECT_EQ(bitmap->GetPixel(1, 0), 0xFF223344u);
    EXPECT_EQ(bitmap->GetAlpha(1, 0), bitmap->HasAlpha() ? 0x80 : 255);
    // SetPixel does not raise the version; a caller that wants the change noticed calls
    // PixelsChanged itself.
    EXPECT_EQ(bitmap->PixelsVersion(), 0);
  }
}

TEST(BitmapPixels, OutOfRangeAndAbsentColourAreRefusedAndChangeNothing) {
  tBitmap bitmap = make_bitmap(2, 2, cnBitmap24BGR);
  // The snapshot takes whole rows with padding, 2 x 8 = 16 bytes, so a stray write just after the
  // pixels of a row would show as well.
  std::vector<uint8_t> before(bitmap->Data(), bitmap->Data() + bitmap->Stride() * 2);
  // Column 2 is the first one outside, and 0xFFFFFFFF would look like -1 in a signed comparison.
  // Colour 0 means no colour, so black has to be passed as 0xFF000000.
  struct Case {
    uint32_t x, y, color;
    const char* tag;
  } cases[] = {
      {2, 0, kRed, "{x>mWidth-1}"},
      {0, 2, kRed, "{y>mHeight-1}"},
      {0xFFFFFFFFu, 0, kRed, "{x>mWidth-1}"},
      {0, 0, 0, "{clr=rgb_none}"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(bitmap->SetPixel(c.x, c.y, c.color));
    EXPECT_EQ(last_error(*bitmap), c.tag);
    EXPECT_EQ(last_code(*bitmap), errPreCondition);
  }
  EXPECT_EQ(std::vector<uint8_t>(bitmap->Data(), bitmap->Data() + bitmap->Stride() * 2), before);
  // A failed GetPixel returns 0, which no real pixel gives because their top byte is 0xFF.
  // GetAlpha falls back to 255, the same value as an opaque pixel, so it cannot serve as a range
  // check.
  EXPECT_EQ(bitmap->GetPixel(2, 0), 0u);
  EXPECT_EQ(bitmap->GetAlpha(0, 5), 255);
  EXPECT_FALSE(bitmap->SetAlpha(5, 0, 0));

  tBitmap closed(cBitmap::New(1, 1, cnBitmap24BGR));
  EXPECT_EQ(closed->GetPixel(0, 0), 0u);
  EXPECT_EQ(last_error(*closed), "{not IsOpened}");
}

TEST(BitmapPixels, AlphaExistsOnlyInThe32BitFormats) {
  tBitmap bgr = make_bitmap(1, 1, cnBitmap24BGR, {kRed});
  EXPECT_EQ(bgr->GetAlpha(0, 0), 255);
  // Setting alpha in a format without it succeeds, stores nothing and logs nothing, so callers
  // need not branch on the format. The position is still checked: the same call outside the bitmap
  // returned false above.
  EXPECT_TRUE(bgr->SetAlpha(0, 0, 7));
  EXPECT_EQ(log_count(*bgr), 0u);
  EXPECT_EQ(bgr->GetPixel(0, 0), kRed);

  tBitmap bgra = make_bitmap(1, 1, cnBitmap32BGRA, {kRed});
  EXPECT_TRUE(bgra->SetAlpha(0, 0, 7));
  EXPECT_EQ(bgra->GetAlpha(0, 0), 7);
  EXPECT_EQ(bgra->GetPixel(0, 0), kRed);
  // SetPixel leaves the alpha byte alone.
  EXPECT_TRUE(bgra->SetPixel(0, 0, 0x00123456u));
  EXPECT_EQ(bgra->GetAlpha(0, 0), 7);
}

TEST(BitmapPixels, FloatRowsUnpackAndPackWithRoundingAndSaturation) {
  tBitmap bgra = make_bitmap(2, 1, cnBitmap32BGRA, {0xFF336699u, kRed});
  // 51 is chosen because 51 / 255 is exactly 0.2, the alpha expected below.
  bgra->SetAlpha(1, 0, 51);
  rPixelRGBA row[2];
  bgra->UnpackRow(2, bgra->Data(), row);
  EXPECT_FLOAT_EQ(row[0].red, 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(row[0].green, 0x66 / 255.0f);
  EXPECT_FLOAT_EQ(row[0].blue, 0x99 / 255.0f);
  EXPECT_FLOAT_EQ(row[0].alpha, 1.0f);
  EXPECT_FLOAT_EQ(row[1].alpha, 0.2f);

  // 0.5 x 255 = 127.5 rounds to the even 128; out-of-range values saturate.
  const rPixelRGBA packed[2] = {{0.5f, 2.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.2f, 0.5f}};
  // Colours are stored as given and not multiplied by alpha: the first pixel has alpha 0 and still
  // keeps its red and green. In the second, 0.2 x 255 = 51 = 0x33.
  bgra->PackRow(2, packed, bgra->Data());
  EXPECT_EQ(bgra->GetPixel(0, 0), 0xFF80FF00u);
  EXPECT_EQ(bgra->GetAlpha(0, 0), 0);
  EXPECT_EQ(bgra->GetPixel(1, 0), 0xFFFF0033u);
  EXPECT_EQ(bgra->GetAlpha(1, 0), 128);

  tBitmap rgb = make_bitmap(1, 1, cnBitmap24RGB, {kBlue});
  rgb->UnpackRow(1, rgb->Data(), row);
  EXPECT_FLOAT_EQ(row[0].blue, 1.0f);
  EXPECT_FLOAT_EQ(row[0].alpha, 1.0f);
}

// ---------------------------------------------------------------------------
// Clear
// ---------------------------------------------------------------------------

TEST(BitmapClear, OpacityZeroChangesNothingButTheVersion) {
  tBitmap bitmap = make_bitmap(2, 1, cnBitmap24BGR, {kBlue, kGreen});
  // The version goes up although no pixel changed, so a higher version means a Clear took place,
  // not that the content differs. cnBitmapKeepVersion holds the counter still even when the pixels
  // do change.
  EXPECT_TRUE(bitmap->Clear(kRed, 0));
  EXPECT_EQ(row_colors(*bitmap, 0), (std::vector<uint32_t>{kBlue, kGreen}));
  EXPECT_EQ(bitmap->PixelsVersion(), 1);
  EXPECT_TRUE(bitmap->Clear(kRed, 255, nullptr, cnBitmapKeepVersion));
  EXPECT_EQ(row_colors(*bitmap, 0), (std::vector<uint32_t>{kRed, kRed}));
  EXPECT_EQ(bitmap->PixelsVersion(), 1);
}

// Blends round to the nearest byte: opaque reproduces the colour, and white at
// 128 over black is 128.
TEST(BitmapClear, BlendsByOpacityAndWritesAlphaOnlyAtMinus255) {
  // Opacities above 255 act as 255. Negative ones paint the colour fully, and of these only -255
  // also stores the colour's own alpha, here 0x20 in place of 0x40.
  struct Case {
    uint32_t color;
    int32_t opacity;
    uint32_t expected;
    uint8_t alpha;  // of a BGRA pixel whose alpha was 0x40
  } cases[] = {
      {kWhite, 128, 0xFF808080u, 0x40}, {kWhite, 254, 0xFFFEFEFEu, 0x40},  {kWhite, 1, 0xFF010101u, 0x40},
      {0x20FFFFFFu, 255, kWhite, 0x40}, {0x20FFFFFFu, 1000, kWhite, 0x40}, {0x20FFFFFFu, -255, kWhite, 0x20},
      {0x20FFFFFFu, -1, kWhite, 0x40},  {0, 255, 0xFF102030u, 0x40},  // 0: the background colour
  };
  for (const Case& c : cases) {
    tBitmap bitmap = make_bitmap(1, 1, cnBitmap32BGRA, {}, 0x40000000u);
    // Set after the bitmap was filled, so the pixel is still black with alpha 0x40. The new
    // background shows up only in the case with colour 0, where Clear uses it and gives
    // 0xFF102030.
    bitmap->SetBackgroundColor(0x40102030u);
    ASSERT_TRUE(bitmap->Clear(c.color, c.opacity));
    EXPECT_EQ(bitmap->GetPixel(0, 0), c.expected) << c.opacity;
    EXPECT_EQ(bitmap->GetAlpha(0, 0), c.alpha) << c.opacity;
  }
}

TEST(BitmapClear, RectangleIsNormalisedAndClipped) {
  tBitmap bitmap = make_bitmap(4, 2, cnBitmap24BGR);
  rRectInt rect;
  // Sorting the edges gives columns 1 to 3 and rows -2 to 1; clipping leaves row 0. The right and
  // bottom edges are exclusive, so columns 1 and 2 turn red and column 3 and row 1 stay black.
  rect.Init(3, 1, 1, -2);  // left 3, top 1, right 1, bottom -2
  ASSERT_TRUE(bitmap->Clear(kRed, 255, &rect));
  EXPECT_EQ(row_colors(*bitmap, 0), (std::vector<uint32_t>{kBlack, kRed, kRed, kBlack}));
  EXPECT_EQ(row_colors(*bitmap, 1), (std::vector<uint32_t>(4, kBlack)));
  rect.Init(-5, -5, 100, 100);
  ASSERT_TRUE(bitmap->Clear(kBlue, 255, &rect));
  EXPECT_EQ(row_colors(*bitmap, 1), (std::vector<uint32_t>(4, kBlue)));
}

// ---------------------------------------------------------------------------
// CopyBitmap
// ---------------------------------------------------------------------------

TEST(BitmapCopy, NegativeOriginMovesTheSourceRectangle) {
  tBitmap source(cBitmap::New(8, 1, cnBitmap24BGR));
  source->Create();
  // Each pixel stores its own column number in blue, so the target shows which source column
  // reached it.
  for (uint32_t x = 0; x < 8; ++x) source->SetPixel(x, 0, 0xFF000000u | x);
  tBitmap target = make_bitmap(4, 1, cnBitmap24BGR);
  // An origin of -5 skips the first five source columns: columns 5, 6 and 7 land on 0, 1 and 2.
  // The source ends there, and target column 3 keeps its black.
  ASSERT_TRUE(target->CopyBitmap(source.get(), -5, 0, -1));
  EXPECT_EQ(row_colors(*target, 0), (std::vector<uint32_t>{0xFF000005u, 0xFF000006u, 0xFF000007u, kBlack}));
}

TEST(BitmapCopy, RectanglesOutsideEitherBitmapCopyNothingAndSucceed) {
  tBitmap source = make_bitmap(2, 2, cnBitmap24BGR, {kRed, kRed, kRed, kRed});
  tBitmap target = make_bitmap(2, 2, cnBitmap24BGR);
  // A width or height of 0 means the rest of the source. The last case would wrap in 32 bits,
  // since 0xFFFFFFFF + 1 is 0, and could then pass for a rectangle inside the source. An empty
  // overlap is a normal result, so nothing is logged.
  struct Case {
    int32_t x, y;
    uint32_t sx, sy, w, h;
  } cases[] = {
      {2, 0, 0, 0, 0, 0},
      {100, 0, 0, 0, 0, 0},
      {0, 2, 0, 0, 0, 0},
      {-2, 0, 0, 0, 0, 0},
      {0, 0, 2, 0, 0, 0},
      {0, 0, 0, 0xFFFFFFFFu, 0, 0},
      {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(target->CopyBitmap(source.get(), c.x, c.y, -1, c.sx, c.sy, c.w, c.h));
  }
  EXPECT_EQ(row_colors(*target, 0), (std::vector<uint32_t>{kBlack, kBlack}));
  EXPECT_EQ(row_colors(*target, 1), (std::vector<uint32_t>{kBlack, kBlack}));
  EXPECT_EQ(log_count(*target), 0u);
}

TEST(BitmapCopy, OpacityChoosesBetweenCopyAndTheTwoBlends) {
  // The opacity selects the mode: -1 and values from 255 up copy, values below 255 down to 0 blend
  // by that constant, and -255 blends by each source pixel's alpha. Only the plain copy between
  // two alpha formats replaces the target's alpha; both blends leave it at 0x40.
  struct Case {
    int32_t opacity;
    tBitmapType source_type;
    uint32_t expected;
    uint8_t alpha;  // of the BGRA target, 0x40 before
  } cases[] = {
      {255, cnBitmap32BGRA, kWhite, 0x80},  // plain: alpha copied between alpha formats
      {1000, cnBitmap32BGRA, kWhite, 0x80},      {-1, cnBitmap32BGRA, kWhite, 0x80},
      {255, cnBitmap24BGR, kWhite, 0x40},         // plain from a format without alpha
      {-255, cnBitmap24BGR, kWhite, 0x40},        // no source alpha: a plain copy
      {128, cnBitmap32BGRA, 0xFF808080u, 0x40},   // constant opacity
      {0, cnBitmap32BGRA, kBlack, 0x40},          // constant 0 keeps the target
      {-255, cnBitmap32BGRA, 0xFF808080u, 0x40},  // the source's alpha 0x80 = 128
  };
  for (const Case& c : cases) {
    // The white source has alpha 0x80, so blending it over black by its alpha gives 255 x 128 /
    // 255 = 128, the same grey as constant opacity 128.
    tBitmap source = make_bitmap(1, 1, c.source_type, {kWhite}, 0x80000000u);
    tBitmap target = make_bitmap(1, 1, cnBitmap32BGRA, {}, 0x40000000u);
    ASSERT_TRUE(target->CopyBitmap(source.get(), 0, 0, c.opacity));
    EXPECT_EQ(target->GetPixel(0, 0), c.expected) << c.opacity << " " << int(c.source_type);
    EXPECT_EQ(target->GetAlpha(0, 0), c.alpha) << c.opacity << " " << int(c.source_type);
  }
}

// Blending by the source's alpha: opaque source pixels reproduce themselves,
// transparent ones leave the target.
TEST(BitmapCopy, SourceAlphaBlendReproducesOpaquePixels) {
  tBitmap source = make_bitmap(3, 1, cnBitmap32RGBA, {0xFFC86432u, 0xFFC86432u, 0xFFC86432u});
  // The three equal pixels now differ only in alpha: 255, 0 and 64. The target has no alpha
  // channel, so the blend shows in its colours alone.
  source->SetAlpha(1, 0, 0);
  source->SetAlpha(2, 0, 64);
  tBitmap target = make_bitmap(3, 1, cnBitmap24BGR, {}, 0xFF0A0A0Au);
  ASSERT_TRUE(target->CopyBitmap(source.get(), 0, 0, -255));
  // (10 x 191 + 200 x 64 + 127) / 255 = 58, (10 x 191 + 100 x 64 + 127) / 255 = 33, ... = 20
  EXPECT_EQ(row_colors(*target, 0), (std::vector<uint32_t>{0xFFC86432u, 0xFF0A0A0Au, 0xFF3A2114u}));
}

TEST(BitmapCopy, TransparentColourIsSkippedAndRunsMatchPixelCopies) {
  tBitmap source = make_bitmap(3, 2, cnBitmap32BGRA, {kRed, kBlue, kRed, kGreen, kRed, kWhite});
  // One target has the source's format and the other has not, which puts the row copy and the
  // channel-by-channel copy side by side; both have to give the same colours.
  tBitmap same = make_bitmap(3, 2, cnBitmap32BGRA, {}, 0xFF111111u);
  tBitmap other = make_bitmap(3, 2, cnBitmap32ARGB, {}, 0xFF111111u);
  ASSERT_TRUE(same->CopyBitmap(source.get(), 0, 0, 255));
  ASSERT_TRUE(other->CopyBitmap(source.get(), 0, 0, 255));
  for (uint32_t y = 0; y < 2; ++y) EXPECT_EQ(row_colors(*same, y), row_colors(*other, y));
  EXPECT_EQ(row_colors(*same, 1), (std::vector<uint32_t>{kGreen, kRed, kWhite}));

  source->SetTransparentColor(0x00FF0000u);  // the alpha byte does not take part
  // The key colour sits at both ends of row 0 and in the middle of row 1, so runs of copied pixels
  // have to start late, stop early and resume. Skipped pixels keep the target's 0xFF111111.
  tBitmap keyed = make_bitmap(3, 2, cnBitmap32BGRA, {}, 0xFF111111u);
  ASSERT_TRUE(keyed->CopyBitmap(source.get(), 0, 0, 255));
  EXPECT_EQ(row_colors(*keyed, 0), (std::vector<uint32_t>{0xFF111111u, kBlue, 0xFF111111u}));
  EXPECT_EQ(row_colors(*keyed, 1), (std::vector<uint32_t>{kGreen, 0xFF111111u, kWhite}));
}

TEST(BitmapCopy, SourceRectangleAndVersions) {
  // The values start at 1 because SetPixel refuses 0 as a colour.
  tBitmap source = make_bitmap(3, 3, cnBitmap24BGR, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  tBitmap target = make_bitmap(3, 3, cnBitmap24BGR);
  // Takes 2 x 1 pixels from column 1 of row 0, the values 2 and 3, and puts them at column 1 of
  // row 1. Unlike Clear, CopyBitmap leaves the version alone.
  ASSERT_TRUE(target->CopyBitmap(source.get(), 1, 1, -1, 1, 0, 2, 1));
  EXPECT_EQ(row_colors(*target, 1), (std::vector<uint32_t>{kBlack, 0xFF000002u, 0xFF000003u}));
  EXPECT_EQ(row_colors(*target, 2), (std::vector<uint32_t>(3, kBlack)));
  EXPECT_EQ(target->PixelsVersion(), 0);
}

TEST(BitmapCopy, BadSourcesAreNamedFrom) {
  tBitmap target = make_bitmap(1, 1, cnBitmap24BGR);
  // The error is logged on the target, the object the call was made on. The prefix "from" in the
  // tag tells a bad source from a target that is itself not open, as in the last call.
  EXPECT_FALSE(target->CopyBitmap(nullptr, 0, 0, -1));
  EXPECT_EQ(last_error(*target), "{from=NIL}");
  tBitmap closed(cBitmap::New(1, 1, cnBitmap24BGR));
  EXPECT_FALSE(target->CopyBitmap(closed.get(), 0, 0, -1));
  EXPECT_EQ(last_error(*target), "{not from.IsOpened}");
  EXPECT_EQ(last_code(*target), errPreCondition);
  EXPECT_FALSE(closed->CopyBitmap(target.get(), 0, 0, -1));
  EXPECT_EQ(last_error(*closed), "{not IsOpened}");
}

// ---------------------------------------------------------------------------
// Colours and palettes
// ---------------------------------------------------------------------------

TEST(BitmapColors, CountColorsCountsDistinctTriples) {
  tBitmap bitmap = make_bitmap(2, 2, cnBitmap32BGRA, {kRed, kBlue, kRed, kGreen});
  bitmap->SetAlpha(0, 0, 3);  // alpha does not make a colour
  EXPECT_EQ(bitmap->CountColors(), 3);
  EXPECT_EQ(make_bitmap(5, 5, cnBitmap24RGB)->CountColors(), 1);
  tBitmap closed(cBitmap::New(1, 1, cnBitmap24BGR));
  // Failure is -1, so it cannot be mistaken for a count.
  EXPECT_EQ(closed->CountColors(), -1);
  EXPECT_EQ(last_error(*closed), "{not IsOpened}");
}

TEST(BitmapColors, MakePaletteListsColoursInFirstOccurrenceOrder) {
  tBitmap bitmap = make_bitmap(2, 2, cnBitmap24BGR, {kRed, kBlue, kRed, kGreen});
  ASSERT_TRUE(bitmap->MakePalette());
  const cPalette* palette = bitmap->Palette();
  ASSERT_NE(palette, nullptr);
  ASSERT_EQ(palette->Count(), 3);
  // An entry is red, green, blue and a zero byte, whatever the channel order of the bitmap.
  // Entries are numbered from 1, hence i + 1 below.
  const uint8_t expected[3][4] = {{255, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::memcmp(palette->Entry(i + 1), expected[i], 4), 0) << i;
  }
  // A new palette replaces the old one.
  ASSERT_TRUE(bitmap->Clear(kWhite, 255));
  ASSERT_TRUE(bitmap->MakePalette());
  ASSERT_EQ(bitmap->Palette()->Count(), 1);
  const uint8_t white[4] = {255, 255, 255, 0};
  EXPECT_EQ(std::memcmp(bitmap->Palette()->Entry(1), white, 4), 0);
}

// ---------------------------------------------------------------------------
// Convert and ConvertTransparencyToAlpha
// ---------------------------------------------------------------------------

TEST(BitmapConvert, KeepsColoursAndSetsAlphaFromTheSourceOr255) {
  tBitmap bitmap = make_bitmap(3, 1, cnBitmap24BGR, {kRed, 0xFF123456u, kBlue});
  bitmap->MakePalette();
  // Raises the version to 1 first, so the check after Convert can tell a version that is kept from
  // one that is reset to 0.
  bitmap->PixelsChanged();
  ASSERT_TRUE(bitmap->Convert(cnBitmap32ARGB));
  EXPECT_EQ(bitmap->PixelGeometry()->pixel_format, px32ARGB);
  EXPECT_EQ(bitmap->Stride(), 12);
  EXPECT_EQ(row_colors(*bitmap, 0), (std::vector<uint32_t>{kRed, 0xFF123456u, kBlue}));
  EXPECT_EQ(bitmap->GetAlpha(1, 0), 255);
  EXPECT_NE(bitmap->Palette(), nullptr);
  EXPECT_EQ(bitmap->PixelsVersion(), 1);

  // An alpha other than 255 shows that Convert moves the stored value between 32-bit formats
  // instead of writing a default. Going on to 24 bits drops it and keeps the colour; the stride
  // stays 12 because 3 x 3 = 9 rounds up to it.
  bitmap->SetAlpha(1, 0, 9);
  ASSERT_TRUE(bitmap->Convert(cnBitmap32RGBA));
  EXPECT_EQ(bitmap->GetAlpha(1, 0), 9);
  ASSERT_TRUE(bitmap->Convert(cnBitmap24RGB));
  EXPECT_EQ(bitmap->GetPixel(1, 0), 0xFF123456u);
  EXPECT_EQ(bitmap->Stride(), 12);

  ASSERT_TRUE(bitmap->Convert(cnBitmap24RGB));  // the same format: nothing changes
  ASSERT_TRUE(bitmap->Convert(99));             // outside 1..7: the platform format
  EXPECT_EQ(bitmap->PixelGeometry()->pixel_format, px24BGR);
  EXPECT_EQ(row_colors(*bitmap, 0), (std::vector<uint32_t>{kRed, 0xFF123456u, kBlue}));
}

TEST(BitmapConvert, TransparencyToAlphaMakesTheKeyedPixelsTransparent) {
  // The second pixel differs from the key by one step of red; with both tolerances at 0 it stays
  // opaque.
  tBitmap bitmap = make_bitmap(4, 1, cnBitmap24BGR, {kRed, 0xFFFE0000u, kBlue, kRed});
  bitmap->SetTransparentColor(kRed);
  ASSERT_TRUE(bitmap->ConvertTransparencyToAlpha(0, 0));
  EXPECT_EQ(bitmap->PixelGeometry()->pixel_format, px32BGRA);
  EXPECT_EQ(bitmap->GetAlpha(0, 0), 0);
  EXPECT_EQ(bitmap->GetAlpha(1, 0), 255);
  EXPECT_EQ(bitmap->GetAlpha(2, 0), 255);
  EXPECT_EQ(bitmap->GetAlpha(3, 0), 0);
  // The key is cleared once alpha carries the transparency, so a second call has no key and is
  // refused.
  EXPECT_EQ(bitmap->TransparentColor(), 0u);
  EXPECT_EQ(bitmap->PixelsVersion(), 1);

  EXPECT_FALSE(bitmap->ConvertTransparencyToAlpha(0, 0));
  EXPECT_EQ(last_error(*bitmap), "{mTransparentColor=rgb_none}");
}

// The tolerance range is taken in integers: it does not wrap around 0 or 255.
TEST(BitmapConvert, TransparencyToleranceDoesNotWrap) {
  tBitmap bitmap =
      make_bitmap(5, 1, cnBitmap24RGB, {0xFFFAFA00u, 0xFFFFFF05u, 0xFFF5FA00u, 0xFFF0FA00u, 0xFF04FA00u});
  // The tolerances reach 10 up and 5 down from the key. Red 250 gives 245 to 260: 255 and 245
  // match, 240 does not. In a byte 260 would wrap to 4, which is why the last pixel has red 4 and
  // must stay opaque.
  bitmap->SetTransparentColor(0xFFFAFA00u);
  ASSERT_TRUE(bitmap->ConvertTransparencyToAlpha(10, 5, cnBitmapKeepVersion));
  EXPECT_EQ(bitmap->PixelGeometry()->pixel_format, px32RGBA);
  const uint8_t expected[5] = {0, 0, 0, 255, 255};
  for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(bitmap->GetAlpha(x, 0), expected[x]) << x;
  EXPECT_EQ(bitmap->PixelsVersion(), 0);
}

// ---------------------------------------------------------------------------
// Import
// ---------------------------------------------------------------------------

namespace {

// Passed as the context pointer of Import, so a test can tell how often the row routine ran, if at
// all.
struct rGrayRows {
  int calls = 0;
};

// Reads one byte per pixel as grey.
void import_gray(int32_t width, const void* source_row, rPixelRGBA* row, void* context) {
  ++static_cast<rGrayRows*>(context)->calls;
  const uint8_t* s = static_cast<const uint8_t*>(source_row);
  for (int32_t i = 0; i < width; ++i) {
    float v = s[i] / 255.0f;
    row[i] = {v, v, v, 0.5f};
  }
}

}  // namespace

TEST(BitmapImport, SameFormatCopiesRowsAndOtherFormatsGoThroughTheRowRoutine) {
  rPixelGeometry bgr{};
  pixel_format_info(px24BGR, bgr);
  const uint8_t rows[2][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}};  // stride 4
  rGrayRows counter;
  tBitmap copied(cBitmap::New(1, 1, cnBitmap24BGR));
  // Import opens the bitmap with a version of 0, so the 1 set here has to be gone afterwards.
  copied->PixelsChanged();
  // The size comes from the arguments and replaces the 1 x 1 of New. Rows of the same format are
  // copied as bytes, so the routine does not run and no buffer is needed. The bytes 1, 2, 3 are
  // blue, green, red and read back as 0xFF030201.
  ASSERT_TRUE(copied->Import(rows, &counter, 1, 2, &bgr, import_gray, cnBitmap32RGBA, nullptr, 0));
  EXPECT_EQ(copied->PixelGeometry()->pixel_format, px24BGR);  // the type argument is not used
  EXPECT_EQ(copied->GetPixel(0, 0), 0xFF030201u);
  EXPECT_EQ(copied->GetPixel(0, 1), 0xFF060504u);
  EXPECT_EQ(counter.calls, 0);
  EXPECT_EQ(copied->PixelsVersion(), 0);

  rPixelGeometry gray{};
  pixel_format_info(px8GRAY, gray);
  const uint8_t gray_rows[3][2] = {{0, 255}, {16, 32}, {64, 128}};
  // Holds one row of two pixels and is reused for each of the three rows, so after the call it
  // contains the last one, 64 and 128.
  rPixelRGBA buffer[2];
  tBitmap packed(cBitmap::New(1, 1, cnBitmap32BGRA));
  ASSERT_TRUE(packed->Import(gray_rows, &counter, 2, 3, &gray, import_gray, 0, buffer, sizeof(buffer)));
  EXPECT_EQ(counter.calls, 3);
  EXPECT_EQ(packed->Width(), 2);
  EXPECT_EQ(packed->GetPixel(1, 0), kWhite);
  EXPECT_EQ(packed->GetPixel(1, 2), 0xFF808080u);
  EXPECT_EQ(packed->GetAlpha(0, 1), 128);
  EXPECT_FLOAT_EQ(buffer[0].red, 64 / 255.0f);  // the caller's buffer was used
}

TEST(BitmapImport, ArgumentsAreChecked) {
  rPixelGeometry gray{};
  pixel_format_info(px8GRAY, gray);
  const uint8_t data[4] = {};
  // Each case breaks one argument, so the tag names the check that refused it. The oversize width
  // comes with only 4 bytes of data, so it has to be refused before any row is read. A null
  // routine is an error here because grey rows differ from the bitmap's format.
  struct Case {
    const void* data;
    int32_t width, height;
    const rPixelGeometry* pixel;
    bitmap_import_row routine;
    const char* tag;
  } cases[] = {
      {nullptr, 1, 1, &gray, import_gray, "{map_data=NIL}"},
      {data, 1, 1, nullptr, import_gray, "{map_pixel=NIL}"},
      {data, 0, 1, &gray, import_gray, "{map_width<1}"},
      {data, 1, 0, &gray, import_gray, "{map_height<1}"},
      {data, 1, 1, &gray, nullptr, "{map_import=NIL}"},
      {data, cnBitmapMaxSide + 1, 1, &gray, import_gray, "{width>cnBitmapMaxSide}"},
  };
  for (const Case& c : cases) {
    tBitmap bitmap(cBitmap::New(1, 1, cnBitmap24BGR));
    rGrayRows counter;
    EXPECT_FALSE(bitmap->Import(c.data, &counter, c.width, c.height, c.pixel, c.routine, 0, nullptr, 0));
    EXPECT_EQ(last_error(*bitmap), c.tag);
    EXPECT_FALSE(bitmap->IsOpened());
  }
  tBitmap opened = make_bitmap(1, 1, cnBitmap24BGR);
  EXPECT_FALSE(opened->Import(data, nullptr, 1, 1, &gray, import_gray, 0, nullptr, 0));
  EXPECT_EQ(last_error(*opened), "{IsOpened}");
}

// A caller's rows of the bitmap's own format may be packed tighter than the
// bitmap's own aligned rows: each row is taken from its own stride, and the
// last one is not read past its end.
TEST(BitmapImport, SameFormatRowsPackedTighterThanTheStore) {
  rPixelGeometry packed{};
  pixel_format_info(px24BGR, packed);
  // With alignment 1 the second source row starts at byte 3, while the store's rows are 4 bytes
  // apart. Stepping through the source by 4 would shift the second pixel, and copying 4 bytes from
  // the last row would read beyond the 6 given.
  packed.row_align = 1;
  const uint8_t rows[6] = {1, 2, 3, 4, 5, 6};  // two rows of one pixel, stride 3
  tBitmap bitmap(cBitmap::New(1, 1, cnBitmap24BGR));
  // A null routine is accepted because the formats match and no row has to be unpacked.
  ASSERT_TRUE(bitmap->Import(rows, nullptr, 1, 2, &packed, nullptr, 0, nullptr, 0)) << last_error(*bitmap);
  EXPECT_EQ(bitmap->GetPixel(0, 0), 0xFF030201u);
  EXPECT_EQ(bitmap->GetPixel(0, 1), 0xFF060504u);
}

// A bitmap copied onto itself with overlapping rectangles reads every source
// pixel before it is overwritten, in every copy mode and direction.
TEST(BitmapCopy, OntoItselfWithOverlapKeepsTheSourcePixels) {
  // Moving down by one row, a copy from the top would overwrite row 1 before reading it, and row 2
  // would receive row 0. Moving up has the same problem from the other end, so the cases cover
  // both directions.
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
        // Red steps through 10, 50, 90 with the column and green with the row, so all nine pixels
        // differ and a misplaced one is noticed.
        const uint32_t color = 0xFF000000u | (x * 40 + 10) << 16 | (y * 40 + 10) << 8 | 7;
        ASSERT_TRUE(bitmap->SetPixel(x, y, color));
        ASSERT_TRUE(model->SetPixel(x, y, color));
      }
    }
    // The model is copied from a separate clone, so its source cannot change during the copy. It
    // gives the result that the overlapping copy has to match.
    tBitmap copy(model->Clone(0, 0, cnBitmapFit));
    ASSERT_TRUE(model->CopyBitmap(copy.get(), c.x, c.y, c.opacity, c.sx, c.sy, 0, 0));
    ASSERT_TRUE(bitmap->CopyBitmap(bitmap.get(), c.x, c.y, c.opacity, c.sx, c.sy, 0, 0));
    for (uint32_t y = 0; y < 3; ++y) EXPECT_EQ(row_colors(*bitmap, y), row_colors(*model, y)) << "row " << y;
  }
}
