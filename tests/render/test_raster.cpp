// Raster additions: owned buffers, distortions, gamma, snapping, the bilinear
// filter with a background colour, gradient functions and the tint converter.
#include <gtest/gtest.h>

#include <cmath>

#include "agg_span_gradient.h"
#include "render/qsf_agg_extensions.h"
#include "tests/render/test_raster_support.h"

// ---------------------------------------------------------------------------
// owned_gray8_buffer

TEST(OwnedGray8Buffer, GrowsToExactlyTheSizeAskedAndKeepsItsCapacity) {
  owned_gray8_buffer buffer;
  EXPECT_FALSE(buffer.Valid());
  ASSERT_TRUE(buffer.Resize(10, 4, true));
  EXPECT_EQ(buffer.CapacityWidth(), 10);
  EXPECT_EQ(buffer.CapacityHeight(), 4);
  EXPECT_EQ(buffer.stride(), 10);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(buffer.row_ptr(y)[x], 0);
  }
  buffer.PixelFormat().copy_pixel(7, 1, agg::gray8(77));
  EXPECT_EQ(buffer.row_ptr(1)[7], 77);

  // Smaller: same memory and stride; without clear the pixels stay.
  ASSERT_TRUE(buffer.Resize(5, 2, false));
  // Capacity and row step stay 10 for a 5 x 2 buffer, so (7, 1) is still byte 17 and can be read
  // although it lies beyond the new width.
  EXPECT_EQ(buffer.CapacityWidth(), 10);
  EXPECT_EQ(buffer.stride(), 10);
  EXPECT_EQ(buffer.width(), 5u);
  EXPECT_EQ(buffer.row_ptr(1)[7], 77);
  buffer.PixelFormat().copy_pixel(1, 1, agg::gray8(9));
  // Clear touches only the first width bytes of each row.
  ASSERT_TRUE(buffer.Resize(5, 2, true));
  EXPECT_EQ(buffer.row_ptr(1)[1], 0);
  EXPECT_EQ(buffer.row_ptr(1)[7], 77);

  // Wider but lower still reallocates, to exactly the new size.
  ASSERT_TRUE(buffer.Resize(12, 3, true));
  // The new capacity is not the larger of old and new: the height drops from 4 to 3 while the
  // width grows from 10 to 12.
  EXPECT_EQ(buffer.CapacityWidth(), 12);
  EXPECT_EQ(buffer.CapacityHeight(), 3);
  EXPECT_EQ(buffer.stride(), 12);
}

TEST(OwnedGray8Buffer, RefusesSizesNoPixelStoreCouldHave) {
  owned_gray8_buffer buffer;
  EXPECT_FALSE(buffer.Resize(-1, 4, true));
  EXPECT_FALSE(buffer.Valid());
  EXPECT_FALSE(buffer.Resize(cnBitmapMaxSide + 1, 1, true));
  EXPECT_TRUE(buffer.Resize(3, 3, true));
  EXPECT_TRUE(buffer.Valid());
}

// ---------------------------------------------------------------------------
// owned_rgba_buffer

TEST(OwnedRgbaBuffer, ResizeClearsRowsAndForgetsTheSource) {
  owned_rgba_buffer buffer;
  tTestBitmap bitmap = make_raw_bitmap(2, 1, cnBitmap32RGBA, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(buffer.LoadBitmap(bitmap.get()));
  EXPECT_EQ(buffer.SourceSerial(), bitmap->Serial());
  ASSERT_TRUE(buffer.Resize(1, 1));
  EXPECT_EQ(buffer.stride(), 8);  // capacity width 2 kept
  EXPECT_EQ(bytes4(buffer.row_ptr(0)), 0u);
  EXPECT_EQ(bytes4(buffer.row_ptr(0) + 4), 0x05060708u);  // beyond the width: untouched
  // Serial 0 and versions of -1 stand for no source, so that the next LoadBitmap does not take the
  // cleared pixels for a converted bitmap.
  EXPECT_EQ(buffer.SourceSerial(), 0u);
  EXPECT_EQ(buffer.SourcePixelsVersion(), -1);
  EXPECT_EQ(buffer.SourceGeometryVersion(), -1);
}

TEST(OwnedRgbaBuffer, LoadBitmapReadsEveryChannelOrder) {
  // Red 10, green 20, blue 30, alpha 40 in each format's byte order.
  struct rCase {
    tBitmapType type;
    std::initializer_list<uint8_t> bytes;
    uint32_t expected;
  };
  // Each order comes out as red, green, blue, alpha: 10, 20, 30, 40 reads 0x0A141E28. The 24-bit
  // types carry no alpha and get 0xFF.
  const rCase cases[] = {
      {cnBitmap24RGB, {10, 20, 30}, 0x0A141EFFu},      {cnBitmap24BGR, {30, 20, 10}, 0x0A141EFFu},
      {cnBitmap32RGBA, {10, 20, 30, 40}, 0x0A141E28u}, {cnBitmap32BGRA, {30, 20, 10, 40}, 0x0A141E28u},
      {cnBitmap32ARGB, {40, 10, 20, 30}, 0x0A141E28u}, {cnBitmap32ABGR, {40, 30, 20, 10}, 0x0A141E28u},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(int(c.type));
    tTestBitmap bitmap = make_raw_bitmap(1, 2, c.type, c.bytes);
    owned_rgba_buffer buffer;
    ASSERT_TRUE(buffer.LoadBitmap(bitmap.get()));
    EXPECT_EQ(bytes4(buffer.row_ptr(0)), c.expected);
    EXPECT_EQ(buffer.width(), 1u);
    EXPECT_EQ(buffer.height(), 2u);
  }
}

TEST(OwnedRgbaBuffer, LoadBitmapConvertsOnlyWhatChanged) {
  tTestBitmap bitmap = make_raw_bitmap(1, 1, cnBitmap32RGBA, {1, 2, 3, 4});
  owned_rgba_buffer buffer;
  ASSERT_TRUE(buffer.LoadBitmap(bitmap.get()));
  buffer.row_ptr(0)[0] = 99;  // marks the converted copy
  ASSERT_TRUE(buffer.LoadBitmap(bitmap.get()));
  EXPECT_EQ(buffer.row_ptr(0)[0], 99) << "an unchanged bitmap is converted once";
  // The bitmap's bytes are as before and only its version moves on, so the 1 read below must come
  // from a new conversion.
  bitmap->PixelsChanged();
  ASSERT_TRUE(buffer.LoadBitmap(bitmap.get()));
  EXPECT_EQ(buffer.row_ptr(0)[0], 1);
}

TEST(OwnedRgbaBuffer, AnotherBitmapWithEqualVersionsIsConvertedAgain) {
  // Both bitmaps have versions 0; only the serial tells them apart (a bitmap
  // created where a freed one stood must not reuse the stale copy).
  tTestBitmap first = make_raw_bitmap(1, 1, cnBitmap32RGBA, {1, 2, 3, 4});
  tTestBitmap second = make_raw_bitmap(1, 1, cnBitmap32RGBA, {5, 6, 7, 8});
  ASSERT_EQ(first->PixelsVersion(), second->PixelsVersion());
  ASSERT_NE(first->Serial(), second->Serial());
  owned_rgba_buffer buffer;
  ASSERT_TRUE(buffer.LoadBitmap(first.get()));
  ASSERT_TRUE(buffer.LoadBitmap(second.get()));
  EXPECT_EQ(bytes4(buffer.row_ptr(0)), 0x05060708u);
}

TEST(OwnedRgbaBuffer, LoadBitmapGrowsEachSideAgainstItsCapacity) {
  // 200 x 50 has fewer pixels than 100 x 100 but longer rows.
  owned_rgba_buffer buffer;
  // A check on the pixel count alone would keep this memory, as 200 * 50 = 10,000 fits in 100 *
  // 100, yet its 400-byte rows cannot hold 800 bytes.
  ASSERT_TRUE(buffer.Resize(100, 100));
  tTestBitmap bitmap = make_raw_bitmap(200, 50, cnBitmap24BGR);
  // Row 49, column 199, third byte: BGR keeps red last. In the buffer red comes first, at 199 * 4.
  bitmap->Data()[49 * bitmap->Stride() + 199 * 3 + 2] = 77;  // red of the last pixel
  ASSERT_TRUE(buffer.LoadBitmap(bitmap.get()));
  EXPECT_EQ(buffer.CapacityWidth(), 200);
  EXPECT_EQ(buffer.CapacityHeight(), 50);
  EXPECT_EQ(buffer.stride(), 800);
  EXPECT_EQ(buffer.row_ptr(49)[199 * 4], 77);
}

TEST(OwnedRgbaBuffer, LoadBitmapRefusesWhatItCannotConvert) {
  owned_rgba_buffer buffer;
  EXPECT_FALSE(buffer.LoadBitmap(nullptr));
  // A bitmap straight from New, with no further call, cannot be converted, and the refused load
  // leaves the buffer not valid.
  tTestBitmap closed(cBitmap::New(2, 2, cnBitmap32RGBA));
  EXPECT_FALSE(buffer.LoadBitmap(closed.get()));
  EXPECT_FALSE(buffer.Valid());
}

TEST(OwnedRgbaBuffer, CloneCopiesMemoryAndState) {
  tTestBitmap bitmap = make_raw_bitmap(2, 2, cnBitmap32RGBA, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  owned_rgba_buffer buffer;
  ASSERT_TRUE(buffer.LoadBitmap(bitmap.get()));
  std::unique_ptr<owned_rgba_buffer> copy(buffer.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->Memory(), buffer.Memory());
  EXPECT_TRUE(copy->Valid());
  EXPECT_EQ(copy->stride(), buffer.stride());
  // A row holds 2 * 4 = 8 bytes, so row 1 begins with the ninth value of the list.
  EXPECT_EQ(bytes4(copy->row_ptr(1)), 0x090A0B0Cu);
  EXPECT_EQ(copy->SourceSerial(), bitmap->Serial());
  // The copy knows its source: loading the same bitmap converts nothing.
  copy->row_ptr(0)[0] = 99;
  ASSERT_TRUE(copy->LoadBitmap(bitmap.get()));
  EXPECT_EQ(copy->row_ptr(0)[0], 99);

  owned_rgba_buffer empty;
  std::unique_ptr<owned_rgba_buffer> empty_copy(empty.Clone());
  ASSERT_NE(empty_copy, nullptr);
  EXPECT_EQ(empty_copy->Memory(), nullptr);
  EXPECT_FALSE(empty_copy->Valid());
}

// ---------------------------------------------------------------------------
// Distortions

namespace {

wave_swirl_distortion make_distortion(eDistortionVariant variant) {
  wave_swirl_distortion d(variant);
  d.SetCenter(0, 0);
  d.SetPeriod(1);
  d.SetAmplitude(10);
  d.SetPhase(0);
  return d;
}

}  // namespace

TEST(Distortion, WaveLeavesThePointsNearTheCentre) {
  wave_swirl_distortion wave = make_distortion(dvWave);
  // Calculate takes 1/256 pixels: (153, 153) is 0.85 pixel from the centre, (-200, 100) 0.87 and
  // (256, 0) exactly 1. The wave acts only beyond 1; its factor divides by the distance and would
  // grow without limit near 0.
  for (auto [x0, y0] : {std::pair{0, 0}, {153, 153}, {256, 0}, {-200, 100}}) {
    int x = x0, y = y0;
    wave.Calculate(x, y);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
  }
}

TEST(Distortion, WaveAndSwirlAtSamplePoints) {
  wave_swirl_distortion wave = make_distortion(dvWave);
  EXPECT_DOUBLE_EQ(wave.StoredAmplitude(), 0.1);
  // 2 pixels out: moved by cos(0.125) * 10 / 2 + 1.
  int x = 512, y = 0;
  // The factor is cos(0.125) * 5 + 1 = 5.961, so x becomes 2 * 5.961 * 256 = 3052.
  wave.Calculate(x, y);
  EXPECT_EQ(x, 3052);
  EXPECT_EQ(y, 0);

  // 10 pixels out the swirl turns by (100 - 10) / 100 * (0.1 / -0.1) = -0.9 rad.
  wave_swirl_distortion swirl = make_distortion(dvSwirl);
  x = 2560, y = 0;
  // 2560 * cos(0.9) = 1591.3 and -2560 * sin(0.9) = -2005.3, with the fractions dropped.
  swirl.Calculate(x, y);
  EXPECT_EQ(x, 1591);
  EXPECT_EQ(y, -2005);
}

TEST(Distortion, CombinedVariantsApplyBothInTheirOrder) {
  const wave_swirl_distortion wave = make_distortion(dvWave), swirl = make_distortion(dvSwirl);
  auto run = [](const wave_swirl_distortion& d, int& x, int& y) { d.Calculate(x, y); };
  int wx = 700, wy = -300, sx = 700, sy = -300;
  run(wave, wx, wy), run(swirl, wx, wy);
  run(swirl, sx, sy), run(wave, sx, sy);
  // The two orders must part at this point, which lies about 3 pixels out; otherwise a variant
  // that mixed them up would pass.
  ASSERT_NE(wx, sx);

  int x = 700, y = -300;
  make_distortion(dvWaveSwirl).Calculate(x, y);
  EXPECT_EQ(x, wx);
  EXPECT_EQ(y, wy);
  x = 700, y = -300;
  make_distortion(dvSwirlWave).Calculate(x, y);
  EXPECT_EQ(x, sx);
  EXPECT_EQ(y, sy);
}

TEST(Distortion, VariantFollowsTheStateOrders) {
  struct rCase {
    int32_t wave, swirl;
    bool on;
    eDistortionVariant variant;
  };
  // An order of 0 means off, and the lower of two orders acts first. With one effect on, its
  // number does not matter: wave 1 and wave 2 both give dvWave.
  const rCase cases[] = {
      {1, 0, true, dvWave},      {2, 0, true, dvWave},  {1, 2, true, dvWaveSwirl},
      {2, 1, true, dvSwirlWave}, {0, 1, true, dvSwirl}, {0, 0, false, dvWave},
  };
  for (const rCase& c : cases) {
    eDistortionVariant variant = dvWave;
    EXPECT_EQ(distortion_variant(c.wave, c.swirl, variant), c.on) << c.wave << " " << c.swirl;
    if (c.on) {
      EXPECT_EQ(variant, c.variant) << c.wave << " " << c.swirl;
    }
  }
}

TEST(Distortion, InterpolatorDistortsEveryCoordinate) {
  agg::trans_affine identity;
  const wave_swirl_distortion wave = make_distortion(dvWave);
  span_interpolator_distorted<> interpolator(identity, wave);
  // Under the identity matrix (2, 0) is 512 in 1/256 pixels, the same point as in the wave sample
  // above, hence 3052 again.
  interpolator.begin(2.0, 0.0, 2);
  int x, y;
  interpolator.coordinates(&x, &y);
  EXPECT_EQ(x, 3052);
  EXPECT_EQ(y, 0);
  ++interpolator;  // (3, 0): 3 pixels out
  interpolator.coordinates(&x, &y);
  int ex = 768, ey = 0;
  wave.Calculate(ex, ey);
  EXPECT_EQ(x, ex);
  EXPECT_NE(x, 768);
}

// ---------------------------------------------------------------------------
// Gamma and snapping

TEST(GammaAlphaPower, PowerTimesMultiplierCappedAtOne) {
  // The first argument is the exponent, the second the multiplier: 0.5 squared is 0.25, and 0.8 *
  // 2 = 1.6 is cut to 1.
  EXPECT_DOUBLE_EQ(gamma_alpha_power(1.0, 0.5)(0.6), 0.3);
  EXPECT_DOUBLE_EQ(gamma_alpha_power(2.0, 1.0)(0.5), 0.25);
  EXPECT_DOUBLE_EQ(gamma_alpha_power(1.0, 2.0)(0.8), 1.0);
  // 0 to a negative power has no value: the inner value is 1.
  EXPECT_DOUBLE_EQ(gamma_alpha_power(-1.0, 0.5)(0.0), 0.5);
}

TEST(TransPixelSnap, SnapsInsideTheOpenRangeOnly) {
  double x = 3.2, y = 7.9;
  // The whole part is taken downwards and the fraction replaced: 3.2 gives 3.5 and 7.9 gives 7.5.
  // Further down, -7.9 goes to -8 + 0.25 = -7.75, where cutting towards zero would give -6.75.
  trans_pixel_snap(0.5, 0.5).transform(&x, &y);
  EXPECT_DOUBLE_EQ(x, 3.5);
  EXPECT_DOUBLE_EQ(y, 7.5);
  // The ends 0 and 1 count as outside and switch off snapping on x alone; y is still snapped.
  for (double f : {-1.0, 0.0, 1.0}) {
    x = 3.2, y = -7.9;
    trans_pixel_snap(f, 0.25).transform(&x, &y);
    EXPECT_DOUBLE_EQ(x, 3.2);
    EXPECT_DOUBLE_EQ(y, -7.75);
  }
}

// ---------------------------------------------------------------------------
// Bilinear filter with a background colour

namespace {

// 2 x 2 RGBA source: black, red 100 / green 100, blue 100; all opaque.
struct BilinearSource : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(source.Resize(2, 2));
    const uint8_t pixels[2][8] = {{0, 0, 0, 255, 100, 0, 0, 255}, {0, 100, 0, 255, 0, 0, 100, 255}};
    for (int y = 0; y < 2; ++y) std::memcpy(source.row_ptr(y), pixels[y], 8);
  }
  // One span pixel at (x, 0), the source seen through a translation.
  agg::rgba8 Sample(int x, double shift, const rChannelOrder& order = {0, 1, 2, 3}) {
    // The same shift goes to both axes, so 0.5 puts the sample amid four pixels with a quarter of
    // the weight each.
    agg::trans_affine move = agg::trans_affine_translation(shift, shift);
    agg::span_interpolator_linear<> interpolator(move);
    span_image_rgba_bilinear_bg<agg::span_interpolator_linear<>> filter(order, interpolator, background,
                                                                        source);
    agg::rgba8 span;
    filter.generate(&span, x, 0, 1);
    return span;
  }
  owned_rgba_buffer source;
  // Alpha 0 against opaque pixels makes the result's alpha tell how much of a sample came from the
  // source.
  agg::rgba8 background{200, 200, 200, 0};
};

uint32_t word(const agg::rgba8& c) {
  return uint32_t{c.r} << 24 | uint32_t{c.g} << 16 | uint32_t{c.b} << 8 | c.a;
}

}  // namespace

TEST_F(BilinearSource, PixelCentresGiveThePixels) {
  EXPECT_EQ(word(Sample(0, 0)), 0x000000FFu);
  EXPECT_EQ(word(Sample(1, 0)), 0x640000FFu);
}

// Each colour is 100 in one of the four pixels and 0 in the other three: 100 / 4 = 25 = 0x19. All
// four are opaque, so alpha stays 255.
TEST_F(BilinearSource, BetweenPixelsTheFourAreWeighted) {
  // 25.5 rounds down: start 32768, shift by 16.
  EXPECT_EQ(word(Sample(0, 0.5)), 0x191919FFu);
}

// At (1, 0) shifted by 0.5, red is (100 + 200 + 200 + 0) / 4 = 125, green 400 / 4 = 100 and alpha
// 510 / 4 = 127.5, rounded to 128. At -0.5 each colour is 600 / 4 = 150, and alpha 255 / 4 rounds
// to 64.
TEST_F(BilinearSource, BorderSamplesMixInTheBackground) {
  // x = 1 is the last column: its right neighbours are the background.
  EXPECT_EQ(word(Sample(1, 0.5)), 0x7D647D80u);
  // Left of and above the first pixel: three of the four samples are the
  // background.
  EXPECT_EQ(word(Sample(0, -0.5)), 0x96969640u);
}

TEST_F(BilinearSource, FarOutsideGivesTheBackground) {
  EXPECT_EQ(word(Sample(0, -2.5)), word(background));
  EXPECT_EQ(word(Sample(0, 2.0)), word(background));
}

// Each entry of the order is the byte its channel is read from: red takes byte 2, which is 0, and
// blue takes byte 0, which is 100 = 0x64.
TEST_F(BilinearSource, ResultReadsThroughTheChannelOrder) {
  // The same bytes read as BGRA: the red pixel turns blue.
  EXPECT_EQ(word(Sample(1, 0, {2, 1, 0, 3})), 0x000064FFu);
}

// ---------------------------------------------------------------------------
// Gradient functions

TEST(GradientConicAngle, AFullTurnRunsFromZeroToD) {
  struct rCase {
    int x, y, expected;
  };
  // With 1000 for a turn, each quarter adds 250. (100, -100) is at 315 degrees and gives 875: an
  // angle of -45 has to be moved up by a full turn.
  const rCase cases[] = {{100, 0, 0},     {0, 100, 250},    {-100, 0, 500},   {0, -100, 750},
                         {100, 100, 125}, {100, -100, 875}, {-100, -100, 625}};
  for (const rCase& c : cases)
    EXPECT_EQ(gradient_conic_angle::calculate(c.x, c.y, 1000), c.expected) << c.x << "," << c.y;
}

TEST(GradientRadialFocusPlain, EqualsTheExtendedFormForAFocusInside) {
  const gradient_radial_focus_plain plain(100, 30, -20);
  const agg::gradient_radial_focus extended(100, 30, -20);
  for (auto [x, y] : {std::pair{0, 0}, {800, 160}, {-1600, 0}, {400, -1200}}) {
    EXPECT_EQ(plain.calculate(x, y, 1600), extended.calculate(x, y, 1600)) << x << "," << y;
  }
}

TEST(GradientRadialFocusPlain, KeepsAFocusOutsideWithinTheCircle) {
  const gradient_radial_focus_plain plain(100, 300, 0);
  // The focus is pulled in to about 0.99 of the radius. From a focus outside, some rays never meet
  // the circle and would have no place on the ramp.
  EXPECT_NEAR(plain.focus_x(), 99, 0.1);
  EXPECT_NEAR(plain.focus_y(), 0, 0.1);
  // A point on the circle is at the end of the ramp.
  EXPECT_NEAR(plain.calculate(-1600, 0, 1600), 1600, 2);
}

TEST(GradientDistanceNonZero, AZeroDistanceIsTakenAsOneSubpixel) {
  // 32 * 48 = 1536 with the sign dropped, divided by 1 in place of 0; divided by 16 it is 96.
  EXPECT_EQ(gradient_xy_safe::calculate(32, -48, 0), 1536);
  EXPECT_EQ(gradient_xy_safe::calculate(32, -48, 16), 96);
  const agg::gradient_x x_axis;
  const gradient_repeat_adaptor_safe<agg::gradient_x> repeat(x_axis);
  const gradient_reflect_adaptor_safe<agg::gradient_x> reflect(x_axis);
  // With 0 taken as 1, 37 % 1 is 0. Reflect folds over twice the distance: 37 % 2 = 1, then 2 - 1
  // = 1.
  EXPECT_EQ(repeat.calculate(37, 0, 0), 0);
  EXPECT_EQ(reflect.calculate(37, 0, 0), 1);
  EXPECT_EQ(repeat.calculate(250, 0, 100), 50);
  EXPECT_EQ(repeat.calculate(-30, 0, 100), 70);
  // 150 lies in the second half of 0..200 and folds back to 200 - 150 = 50; -30 is first lifted to
  // 170 and then gives 30.
  EXPECT_EQ(reflect.calculate(150, 0, 100), 50);
  EXPECT_EQ(reflect.calculate(-30, 0, 100), 30);
}

// ---------------------------------------------------------------------------
// Tint converter

TEST(SpanTintConverter, CodeThreeWithAnOpaqueColourLeavesSpans) {
  // What the bitmap pipeline passes; also every code outside 1..28.
  owned_rgba_buffer target;
  ASSERT_TRUE(target.Resize(1, 1));
  const pixfmt_any_impl<pixfmt_composition32<agg::order_rgba>> composition(target);
  for (uint8_t code : {3, 0, 29, 255}) {
    agg::rgba8 span[2] = {{200, 100, 0, 255}, {1, 2, 3, 4}};
    // A colour alpha of 255 leaves the scaling without effect, so both pixels, even the
    // translucent one, come back byte for byte.
    span_tint_converter(code, agg::rgba8(0, 0, 0, 255), &composition).generate(span, 0, 0, 2);
    EXPECT_EQ(word(span[0]), 0xC86400FFu) << int(code);
    EXPECT_EQ(word(span[1]), 0x01020304u) << int(code);
  }
}

TEST(SpanTintConverter, CompositesThenScalesByTheColourAlpha) {
  owned_rgba_buffer target;
  ASSERT_TRUE(target.Resize(1, 1));
  pixfmt_any_impl<pixfmt_composition32<agg::order_rgba>> composition(target);
  agg::rgba8 span = {200, 100, 0, 255};
  // The span is the destination: 255 - 200 = 55 = 0x37, 255 - 100 = 155 = 0x9B and 255 - 0 = 255.
  // The tint's 9s do not show.
  span_tint_converter(cmInvert, agg::rgba8(9, 9, 9, 255), &composition).generate(&span, 0, 0, 1);
  EXPECT_EQ(word(span), 0x379BFFFFu);

  span = {200, 100, 0, 255};
  // cmDst keeps the span, so only the scaling shows: value * 128 >> 8 gives 100, 50, 0 and, for
  // the alpha, 127.
  span_tint_converter(cmDst, agg::rgba8(9, 9, 9, 128), &composition).generate(&span, 0, 0, 1);
  EXPECT_EQ(word(span), 0x6432007Fu);

  // Without a compositing pixel format only the alpha scaling is left.
  span = {200, 100, 0, 255};
  span_tint_converter(cmInvert, agg::rgba8(9, 9, 9, 255), nullptr).generate(&span, 0, 0, 1);
  EXPECT_EQ(word(span), 0xC86400FFu);
}
