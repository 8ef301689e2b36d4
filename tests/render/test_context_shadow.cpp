// The gamma, global alpha and image filter take effect however often they
// are set or reset.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_gradient.h"
#include "tests/render/test_context_support.h"
#include "tests/render/test_raster_support.h"

namespace {


// The first pixel where two targets of one size differ, or "".
std::string first_difference(const rContextTarget& a, const rContextTarget& b) {
  for (uint32_t y = 0; y < a.buffer.height(); ++y)
    for (uint32_t x = 0; x < a.buffer.width(); ++x)
      for (int c = 0; c < 4; ++c)
        if (a.Pixel(x, y)[c] != b.Pixel(x, y)[c])
          return "at " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) + ": " +
                 std::to_string(a.Pixel(x, y)[c]) + " against " + std::to_string(b.Pixel(x, y)[c]);
  return "";
}

}  // namespace

namespace {

// A filled circle with a blurred drop shadow in slot i of a row of 40-pixel
// slots, set up afresh each time (a state reset clears the shadow).
void draw_slot(cRendererSurface& c, int slot) {
  c.SetPenColor(0xFF000080u);
  c.SetPenWidth(1.5);
  c.SetFillColor(0xFF40A0E0u);
  c.SetDropShadow(3);
  c.SetShadowBlur(3);
  c.SetShadowColor(0xFF000000u);
  c.DrawCircle(40.0 * slot + 17.3, 17.6, 11.4);
}

// 12 x 12 opaque noise.
tTestBitmap noise_bitmap() {
  tTestBitmap b = make_raw_bitmap(12, 12, cnBitmap32RGBA);
  std::mt19937 random(7);
  for (uint32_t y = 0; y < 12; ++y)
    for (uint32_t x = 0; x < 12; ++x) {
      uint8_t* p = b->Data() + y * b->Stride() + x * 4;
      p[0] = static_cast<uint8_t>(random()), p[1] = static_cast<uint8_t>(random());
      p[2] = static_cast<uint8_t>(random()), p[3] = 255;
    }
  b->PixelsChanged();
  return b;
}

// The bitmap enlarged and shrunk in slot i.
void draw_bitmap_slot(cRendererSurface& c, cBitmap* bitmap, int slot) {
  const double x = 40.0 * slot + 1.5;
  c.DrawBitmap(bitmap, x, 1.5, x + 29, 30.5, 0);
  c.DrawBitmap(bitmap, x + 30, 2, x + 37, 9, 0);
}

}  // namespace

TEST(RendererCaching, GammaAndGlobalAlphaTakeEffectHoweverOftenTheyAreSet) {
  struct rStep {
    const char* name;
    std::function<void(cRendererSurface&)> change;
    double gamma;  // the setting the step leaves
    uint32_t alpha;
  };
  const rStep steps[] = {
      {"defaults", [](cRendererSurface&) {}, 1.0, 255},
      {"gamma 0.5", [](cRendererSurface& c) { c.SetGamma(0.5); }, 0.5, 255},
      {"gamma 0.5 again", [](cRendererSurface& c) { c.SetGamma(0.5); }, 0.5, 255},
      {"alpha 128", [](cRendererSurface& c) { c.SetAlpha(128); }, 0.5, 128},
      {"alpha 128 again", [](cRendererSurface& c) { c.SetAlpha(128); }, 0.5, 128},
      {"gamma 2.2", [](cRendererSurface& c) { c.SetGamma(2.2); }, 2.2, 128},
      {"options reset", [](cRendererSurface& c) { c.ResetOptions(); }, 1.0, 255},
      {"alpha 90", [](cRendererSurface& c) { c.SetAlphaFloat(0, 90 / 255.0); }, 1.0, 90},
      {"state reset", [](cRendererSurface& c) { c.ResetState(); }, 1.0, 255},
      {"gamma 1.6 after the reset", [](cRendererSurface& c) { c.SetGamma(1.6); }, 1.6, 255},
  };
  const int n = static_cast<int>(std::size(steps));
  rContextTarget changed(40 * n, 40), fresh(40 * n, 40);
  for (int i = 0; i < n; ++i) {
    steps[i].change(changed.context);
    draw_slot(changed.context, i);
    // The same setting given to a context that has drawn nothing before.
    cRendererSurface reference;
    ASSERT_TRUE(reference.AttachSurface(&fresh.surface));
    if (steps[i].alpha != 255) reference.SetAlpha(steps[i].alpha);
    if (steps[i].gamma != 1.0) reference.SetGamma(steps[i].gamma);
    draw_slot(reference, i);
    reference.DetachSurface();
  }
  changed.WritePng("caching_gamma_alpha");
  EXPECT_EQ(first_difference(changed, fresh), "");
  // Each setting changes the picture, so a table left stale shows.
  rContextTarget plain(40, 40), gamma(40, 40), faint(40, 40);
  draw_slot(plain.context, 0);
  gamma.context.SetGamma(0.5);
  draw_slot(gamma.context, 0);
  faint.context.SetAlpha(128);
  draw_slot(faint.context, 0);
  EXPECT_NE(first_difference(plain, gamma), "");
  EXPECT_NE(first_difference(plain, faint), "");
}

TEST(RendererCaching, ImageFilterTakesEffectHoweverOftenItIsSet) {
  tTestBitmap bitmap = noise_bitmap();
  struct rStep {
    const char* name;
    std::function<void(cRendererSurface&)> change;
    uint8_t filter;  // the filter the step leaves
  };
  const rStep steps[] = {
      {"defaults", [](cRendererSurface&) {}, 0},
      {"hanning", [](cRendererSurface& c) { c.SetImageFilter(2); }, 2},
      {"hanning again", [](cRendererSurface& c) { c.SetImageFilter(2); }, 2},
      {"sinc", [](cRendererSurface& c) { c.SetImageFilter(16); }, 16},
      {"bilinear table", [](cRendererSurface& c) { c.SetImageFilter(1); }, 1},
      {"out of range", [](cRendererSurface& c) { c.SetImageFilter(99); }, 99},
      {"catrom", [](cRendererSurface& c) { c.SetImageFilter(6); }, 6},
      {"settings reset", [](cRendererSurface& c) { c.ResetImageSettings(); }, 0},
      {"bilinear table after the reset", [](cRendererSurface& c) { c.SetImageFilter(1); }, 1},
      {"lanczos", [](cRendererSurface& c) { c.SetImageFilter(10); }, 10},
      {"state reset", [](cRendererSurface& c) { c.ResetState(); }, 0},
      {"lanczos after the reset", [](cRendererSurface& c) { c.SetImageFilter(10); }, 10},
  };
  const int n = static_cast<int>(std::size(steps));
  rContextTarget changed(40 * n, 40), fresh(40 * n, 40);
  for (int i = 0; i < n; ++i) {
    steps[i].change(changed.context);
    draw_bitmap_slot(changed.context, bitmap.get(), i);
    cRendererSurface reference;
    ASSERT_TRUE(reference.AttachSurface(&fresh.surface));
    reference.SetImageFilter(steps[i].filter);
    draw_bitmap_slot(reference, bitmap.get(), i);
    reference.DetachSurface();
  }
  changed.WritePng("caching_image_filter");
  EXPECT_EQ(first_difference(changed, fresh), "");
  // The filters' tables draw different pictures, so a table left stale
  // shows (the bilinear table enlarging only when the image is shrunk).
  const uint8_t filters[] = {1, 2, 6, 10, 16};
  for (size_t i = 0; i + 1 < std::size(filters); ++i) {
    rContextTarget one(40, 40), next(40, 40);
    one.context.SetImageFilter(filters[i]);
    draw_bitmap_slot(one.context, bitmap.get(), 0);
    next.context.SetImageFilter(filters[i + 1]);
    draw_bitmap_slot(next.context, bitmap.get(), 0);
    EXPECT_NE(first_difference(one, next), "") << int(filters[i]) << " " << int(filters[i + 1]);
  }
}
