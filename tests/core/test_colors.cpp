#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "core/qsf_colors.h"

namespace {

TEST(ColorWords, BuildAndSplit) {
  EXPECT_EQ(color_rgb(0x12, 0x34, 0x56), 0xFF123456u);
  EXPECT_EQ(color_rgba(0x12, 0x34, 0x56, 0x78), 0x78123456u);
  EXPECT_EQ(color_with_alpha(0xFF123456u, 0x80), 0x80123456u);
  EXPECT_EQ(color_with_alpha(0x00ABCDEFu, 0xFF), 0xFFABCDEFu);
  uint8_t r = 0, g = 0, b = 0, a = 0;
  color_split_rgba(0x78123456u, r, g, b, a);
  EXPECT_EQ(r, 0x12);
  EXPECT_EQ(g, 0x34);
  EXPECT_EQ(b, 0x56);
  EXPECT_EQ(a, 0x78);
  r = g = b = 0;
  color_split_rgb(0xFFA0B0C0u, r, g, b);
  EXPECT_EQ(r, 0xA0);
  EXPECT_EQ(g, 0xB0);
  EXPECT_EQ(b, 0xC0);
}

TEST(ColorWords, RedBlueExchange) {
  EXPECT_EQ(color_swap_rb(0x11223344u), 0x11443322u);
  EXPECT_EQ(color_swap_rb(color_swap_rb(0x89ABCDEFu)), 0x89ABCDEFu);
  // In memory the exchanged word reads red, green, blue, alpha.
  uint32_t word = color_to_rgba_bytes(0x44112233u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&word);
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[1], 0x22);
  EXPECT_EQ(bytes[2], 0x33);
  EXPECT_EQ(bytes[3], 0x44);
  // The opaque form ignores the top byte of its argument.
  EXPECT_EQ(color_swap_rb_opaque(0x00123456u), 0xFF563412u);
  EXPECT_EQ(color_swap_rb_opaque(0x7F123456u), 0xFF563412u);
}

TEST(ColorWords, Text) {
  EXPECT_EQ(color_to_text(rgb_none), "none");
  EXPECT_EQ(color_to_text(0x80FF0000u), "[255,0,0,128]");
  EXPECT_EQ(color_to_text(0xFF010203u), "[1,2,3,255]");
  // Only the word 0 is "none": black with alpha 0 is still a colour elsewhere.
  EXPECT_EQ(color_to_text(0x00000001u), "[0,0,1,0]");
}

void expect_hls(uint8_t r, uint8_t g, uint8_t b, float h, float l, float s) {
  const uint8_t rgb[3] = {r, g, b};
  rHLS hls{-1, -1, -1};
  rgb_to_hls(rgb, hls);
  EXPECT_FLOAT_EQ(hls.h, h) << int(r) << "," << int(g) << "," << int(b);
  EXPECT_FLOAT_EQ(hls.l, l) << int(r) << "," << int(g) << "," << int(b);
  EXPECT_FLOAT_EQ(hls.s, s) << int(r) << "," << int(g) << "," << int(b);
}

TEST(HueLightnessSaturation, FromRgb) {
  expect_hls(255, 0, 0, 0, 0.5f, 1);
  expect_hls(0, 255, 0, 120, 0.5f, 1);
  expect_hls(0, 0, 255, 240, 0.5f, 1);
  expect_hls(255, 0, 255, 300, 0.5f, 1);  // a negative hue gets 360 added
  expect_hls(0, 0, 0, 0, 0, 0);
  expect_hls(255, 255, 255, 0, 1, 0);  // lightness stays within 1 for white
  expect_hls(128, 128, 128, 0, 256 * 0.0019607844f, 0);
  // Above half lightness the saturation divides by 510 - hi - lo.
  expect_hls(255, 128, 128, 0, 383 * 0.0019607844f, 1);
  expect_hls(200, 100, 50, 20, 250 * 0.0019607844f, 150.0f / 250.0f);
}

void expect_rgb(rHLS hls, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t rgb[3] = {1, 2, 3};
  hls_to_rgb(hls, rgb);
  EXPECT_EQ(rgb[0], r) << hls.h << " " << hls.l << " " << hls.s;
  EXPECT_EQ(rgb[1], g) << hls.h << " " << hls.l << " " << hls.s;
  EXPECT_EQ(rgb[2], b) << hls.h << " " << hls.l << " " << hls.s;
}

TEST(HueLightnessSaturation, ToRgb) {
  expect_rgb({0, 0.5f, 1}, 255, 0, 0);
  expect_rgb({120, 0.5f, 1}, 0, 255, 0);
  expect_rgb({480, 0.5f, 1}, 0, 255, 0);  // hue brought into 0..360
  expect_rgb({-240, 0.5f, 1}, 0, 255, 0);
  expect_rgb({360, 0.5f, 1}, 255, 0, 0);
  expect_rgb({240, 0.5f, 1}, 0, 0, 255);
  expect_rgb({60, 0.5f, 1}, 255, 255, 0);
  expect_rgb({0, 2.0f, 0.5f}, 255, 255, 255);  // lightness clamped to 1
  expect_rgb({0, -1.0f, 0.5f}, 0, 0, 0);
  expect_rgb({0, 0.25f, 7.0f}, 128, 0, 0);  // saturation clamped to 1: 0.5 x 255 = 127.5
}

TEST(HueLightnessSaturation, RoundsToTheNearestByte) {
  // Grey of lightness 0.5 is 127.5 per channel: rounding, not truncation.
  expect_rgb({0, 0.5f, 0}, 128, 128, 128);
  // 0.2 x 255 = 51.000001 and 0.8 x 255 = 203.99999 in single precision.
  expect_rgb({0, 0.2f, 0}, 51, 51, 51);
  expect_rgb({0, 0.8f, 0}, 204, 204, 204);
}

TEST(HueLightnessSaturation, RoundTripOfEveryGreyAndPrimaryRamp) {
  for (int v = 0; v <= 255; v += 5) {
    for (const auto& seed : {std::array<int, 3>{v, v, v}, std::array<int, 3>{v, 0, 0},
                             std::array<int, 3>{0, v, 255 - v}, std::array<int, 3>{255, v, 128}}) {
      const uint8_t rgb[3] = {uint8_t(seed[0]), uint8_t(seed[1]), uint8_t(seed[2])};
      rHLS hls;
      rgb_to_hls(rgb, hls);
      uint8_t back[3];
      hls_to_rgb(hls, back);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(back[i], rgb[i]) << seed[0] << "," << seed[1] << "," << seed[2];
    }
  }
}

TEST(HueLightnessSaturation, NonNumbersRaise) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  uint8_t rgb[3];
  try {
    hls_to_rgb({0, nan, 1}, rgb);
    FAIL() << "a lightness that is not a number must raise";
  } catch (const exError& e) {
    EXPECT_EQ(e.Code(), errPostCondition);
    EXPECT_NE(e.Message().find("{r<>0..255}"), std::string::npos) << e.Message();
  }
  // A hue that is not a number lies in no sector, so every channel takes the
  // low value m1 (here 0).
  expect_rgb({nan, 0.5f, 1}, 0, 0, 0);
  // An infinite hue has no direction: it is taken as 0 (red) instead of hanging.
  expect_rgb({inf, 0.5f, 1}, 255, 0, 0);
  expect_rgb({-inf, 0.5f, 1}, 255, 0, 0);
  // Huge hues reduce in one step, to the hue the remainder names.
  expect_rgb({360.0f * 65536 + 120, 0.5f, 1}, 0, 255, 0);  // exact in single precision
}

TEST(Palette, CreateOpenEntry) {
  cPalette palette;
  EXPECT_TRUE(palette.Identify(id_cPalette));
  EXPECT_TRUE(palette.Identify(id_cBase));
  EXPECT_EQ(palette.Count(), 0);
  EXPECT_EQ(palette.Entry(1), nullptr);

  EXPECT_EQ(palette.Create(0), nullptr);
  uint32_t* entries = palette.Create(3);
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(palette.Count(), 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(*palette.Entry(i), 0u);
  EXPECT_EQ(palette.Entry(0), nullptr);
  EXPECT_EQ(palette.Entry(4), nullptr);
  EXPECT_EQ(palette.Entry(1), entries);
  EXPECT_EQ(palette.Entry(3), entries + 2);

  const uint32_t source[2] = {0x00030201u, 0x00060504u};
  ASSERT_NE(palette.Open(source, 2), nullptr);
  EXPECT_EQ(palette.Count(), 2);
  EXPECT_EQ(*palette.Entry(2), 0x00060504u);
  EXPECT_NE(palette.Entry(1), source) << "Open keeps a copy";
}

TEST(Palette, FailuresLeaveThePaletteAsItWas) {
  cPalette palette;
  const uint32_t source[2] = {7, 8};
  ASSERT_NE(palette.Open(source, 2), nullptr);
  EXPECT_EQ(palette.Open(nullptr, 2), nullptr);
  EXPECT_EQ(palette.Open(source, 0), nullptr);
  EXPECT_EQ(palette.Open(source, -3), nullptr);
  EXPECT_EQ(palette.Create(0), nullptr);
  EXPECT_EQ(palette.Create(0x80000000u), nullptr);  // more entries than the count can hold
  ASSERT_EQ(palette.Count(), 2);
  EXPECT_EQ(*palette.Entry(1), 7u);
  EXPECT_EQ(*palette.Entry(2), 8u);
}

TEST(Palette, OpenFromItsOwnEntries) {
  cPalette palette;
  const uint32_t source[3] = {1, 2, 3};
  ASSERT_NE(palette.Open(source, 3), nullptr);
  ASSERT_NE(palette.Open(palette.Entries(), palette.Count()), nullptr);
  EXPECT_EQ(palette.Count(), 3);
  EXPECT_EQ(*palette.Entry(3), 3u);
}

TEST(Palette, Clone) {
  cPalette empty;
  std::unique_ptr<cPalette> empty_copy(empty.Clone());
  ASSERT_NE(empty_copy, nullptr);
  EXPECT_EQ(empty_copy->Count(), 0);
  EXPECT_EQ(empty_copy->Entry(1), nullptr);

  cPalette palette;
  const uint32_t source[2] = {0x00112233u, 0x00445566u};
  ASSERT_NE(palette.Open(source, 2), nullptr);
  std::unique_ptr<cPalette> copy(palette.Clone());
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_NE(copy->Entries(), palette.Entries());
  EXPECT_EQ(*copy->Entry(2), 0x00445566u);
  *palette.Entry(2) = 0;
  EXPECT_EQ(*copy->Entry(2), 0x00445566u);
}

}  // namespace
