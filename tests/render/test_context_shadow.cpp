// Shadows drawn through the context give the pictures they always gave, and
// the gamma, global alpha and image filter take effect however often they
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

constexpr uint32_t kRed = 0xFF0000FFu;  // renderer words: red in the low byte
// Alpha is the top byte, so FF FF 00 00 reads as opaque, full blue, no green, no red.
constexpr uint32_t kBlue = 0xFFFF0000u;

// FNV-1a over the target's bytes.
uint64_t digest(const rContextTarget& t) {
  // The hash depends on the position of each byte as well as its value, so a picture moved by one
  // pixel gives another digest.
  uint64_t h = 1469598103934665603ull;
  for (uint32_t y = 0; y < t.buffer.height(); ++y) {
    // Rows are fetched one at a time and only width * 4 bytes of each are read, so any padding
    // between rows stays out of the digest.
    const uint8_t* row = t.buffer.row_ptr(static_cast<int>(y));
    for (uint32_t i = 0; i < t.buffer.width() * 4; ++i) h = (h ^ row[i]) * 1099511628211ull;
  }
  return h;
}

// Sixteen digits with leading zeros, plus the 0x and ull, make a failure message show a literal in
// the form the case table uses, as in 0x005e249aa1f2728dull. That is 21 characters, well within
// the buffer.
std::string hex(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(v));
  return text;
}

// The first pixel where two targets of one size differ, or "".
std::string first_difference(const rContextTarget& a, const rContextTarget& b) {
  // The bounds come from the first target alone, so the second must be at least as large. Rows go
  // from top to bottom, and the first channel that differs ends the search.
  for (uint32_t y = 0; y < a.buffer.height(); ++y)
    for (uint32_t x = 0; x < a.buffer.width(); ++x)
      for (int c = 0; c < 4; ++c)
        if (a.Pixel(x, y)[c] != b.Pixel(x, y)[c])
          return "at " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) + ": " +
                 std::to_string(a.Pixel(x, y)[c]) + " against " + std::to_string(b.Pixel(x, y)[c]);
  // Callers compare the result with "" instead of a bool, so a failed check prints the place and
  // both values.
  return "";
}

// The caller owns the gradient. The contexts are handed only a raw pointer to it, so it has to
// outlive the drawing.
std::unique_ptr<cGradientLinearX> red_to_blue() {
  auto g = std::make_unique<cGradientLinearX>(0, 100);
  g->AddStop(0, kRed);
  g->AddStop(1, kBlue);
  return g;
}

}  // namespace

// The digests were taken from the pictures the shadow pass drew when it
// blurred and blended the whole of every shadow's box; the pictures are
// written under pictures/ to look at.
TEST(ShadowPictures, ShadowsDrawTheSamePixelsAsTheWholeBoxPass) {
  // Declared before the cases because their lambdas hold it by reference and run later, in the
  // loop at the end.
  auto ramp = red_to_blue();
  struct rCase {
    const char* name;
    int width, height;
    // Some cases use a background that is not opaque, such as 0x80FFFFFF. The digest covers alpha
    // too, so the blending of the target's own alpha is checked along with its colours.
    uint32_t background;
    std::function<void(cRendererSurface&)> draw;
    uint64_t expected;
  };
  const rCase cases[] = {
      {"second_hand", 260, 260, 0xFFD0E0F0u,
       [](cRendererSurface& c) {
         c.NoFill();
         c.SetPenColor(0xFF202020u);
         c.SetPenWidth(4);
         c.SetDropShadow(6);
         c.SetShadowDirection(3);
         c.SetShadowBlur(4);
         c.SetShadowColor(0xE0000000u);
         // A 4 wide stroke running corner to corner through a box of about 106 by 108 leaves most
         // of the shadow's box empty. Both lines use the one shadow setup, and the second shadow
         // may fall on the first line.
         c.DrawLine(130, 130, 236, 22);
         c.DrawLine(130, 130, 40, 230);
       },
       0x57e09a09478de8d3ull},
      {"gradient_table_polygon", 120, 120, 0x80FFFFFFu,
       [&](cRendererSurface& c) {
         c.NoPen();
         c.SetFillColor(kRed);
         c.SetDropShadow(6);
         c.SetShadowDirection(6);
         c.SetShadowBlur(7);
         c.SetShadowGradient(ramp.get());
         // A sliver 10 wide and 85 tall, whose shadow takes its colours from the gradient instead
         // of a single shadow colour.
         const rPointDouble hand[] = {{55, 100}, {60, 15}, {65, 100}};
         c.DrawPolygon(hand, 3);
       },
       0xf53de55ccd46e445ull},
      {"zoom_ellipse", 100, 100, 0xFFFFFFFFu,
       [](cRendererSurface& c) {
         c.SetPenWidth(2);
         c.SetPenColor(0xFF0000FFu);
         c.SetFillColor(0xFF00C000u);
         // The one case that uses the zoom shadow in place of a drop shadow.
         c.SetZoomShadow(5);
         c.SetShadowBlur(3);
         c.SetShadowColor(0xC0400000u);
         c.DrawEllipse(50, 50, 25, 15);
       },
       0xcd60fa5e53b0a091ull},
      {"unblurred_ring", 100, 100, 0xFF808080u,
       [](cRendererSurface& c) {
         // With no fill, the shape is a thin band around a large empty middle.
         c.NoFill();
         c.SetPenWidth(3);
         c.SetDropShadow(3);
         c.SetShadowEffect(0);
         c.SetShadowFromFill(0);
         c.SetShadowColor(0xFF000000u);
         c.DrawEllipse(50, 50, 40, 40);
       },
       0xfd71f8179c3621f5ull},
      {"blurred_ring_with_table", 100, 100, 0xFF808080u,
       [&](cRendererSurface& c) {
         c.NoFill();
         c.SetPenWidth(2);
         c.SetDropShadow(2);
         c.SetShadowBlur(4);
         c.SetShadowGradient(ramp.get());
         c.DrawEllipse(50, 50, 40, 40);
       },
       0xeb4bd8093b6c9c3eull},
      {"past_the_edges", 80, 80, 0xFFF0F0F0u,
       [](cRendererSurface& c) {
         c.NoPen();
         c.SetFillColor(kRed);
         c.SetDropShadow(4);
         c.SetShadowDirection(3);
         c.SetShadowBlur(9);
         c.SetShadowColor(0xFF000000u);
         // The target is 80 by 80, so this rectangle leaves it on the left and at the bottom. The
         // next two leave it at the top right and bottom right corners, which brings clipping in
         // on all four sides.
         c.DrawRectangle(-10, 3, 20, 90);
         // Only the direction changes here; blur, distance and colour carry over from the first
         // rectangle to the next two.
         c.SetShadowDirection(0);
         c.DrawRectangle(60, -5, 95, 8);
         c.DrawRectangle(50, 60, 95, 95);
       },
       0x9da0e6f3a2ac3486ull},
      {"alpha_gamma_rotated", 120, 120, 0xFFFFFFFFu,
       [](cRendererSurface& c) {
         // Alpha, gamma and a rotation act together here, so the shadow is taken from a slanted
         // shape drawn with changed coverage.
         c.SetAlpha(160);
         c.SetGamma(1.8);
         c.Translate(60, 60);
         c.Rotate(35);
         c.NoPen();
         c.SetFillColor(0xFF3060A0u);
         c.SetDropShadow(5);
         c.SetShadowBlur(6);
         c.SetShadowColor(0xFF000000u);
         c.DrawRectangle(-4, -50, 4, 10);
       },
       0x005e249aa1f2728dull},
      {"composed_table", 100, 100, 0xC0A0C0E0u,
       [&](cRendererSurface& c) {
         // Same shape and gradient as the next case, but under source-over, where a fully
         // transparent source pixel leaves the target as it was.
         c.SetCompositionMode(cmSrcOver);
         c.NoPen();
         c.SetFillColor(kRed);
         c.SetDropShadow(5);
         c.SetShadowBlur(5);
         c.SetShadowGradient(ramp.get());
         c.DrawRectangle(30, 20, 40, 80);
       },
       0xd38050d7208fadabull},
      // Under a composition operation the whole box is blended, zeros too.
      {"source_composed_table", 100, 100, 0xC0A0C0E0u,
       [&](cRendererSurface& c) {
         // In source mode the source replaces the target even where it is transparent. Skipping
         // zero pixels, harmless under source-over, would therefore change this picture.
         c.SetCompositionMode(cmSrc);
         c.NoPen();
         c.SetFillColor(kRed);
         c.SetDropShadow(5);
         c.SetShadowBlur(4);
         c.SetShadowGradient(ramp.get());
         c.DrawRectangle(30, 20, 40, 80);
       },
       0x2ae6397cd36cb6beull},
      {"huge_blur", 90, 90, 0xFFFFFFFFu,
       [](cRendererSurface& c) {
         c.NoPen();
         c.SetFillColor(kRed);
         c.SetDropShadow(2);
         // The blur is more than three times the width of the 90 pixel target, while the shape is
         // only 10 by 10. This covers a blur that reaches far past both.
         c.SetShadowBlur(300);
         c.SetShadowColor(0xFF000000u);
         c.DrawRectangle(40, 40, 50, 50);
       },
       0x4b4fabba1f1ae33bull},
  };
  for (const rCase& c : cases) {
    // Each case has its own target and context, so no pen, shadow or transform setting leaks from
    // one into the next.
    rContextTarget t(c.width, c.height, c.background);
    c.draw(t.context);
    // Written before the check, so a case that fails still leaves its picture to look at.
    t.WritePng(std::string("shadow_same_") + c.name);
    EXPECT_EQ(hex(digest(t)), hex(c.expected)) << c.name;
  }
}

namespace {

// A filled circle with a blurred drop shadow in slot i of a row of 40-pixel
// slots, set up afresh each time (a state reset clears the shadow).
void draw_slot(cRendererSurface& c, int slot) {
  // Gamma and global alpha are deliberately not set here. They come from the context as the caller
  // left it, which is what the tests compare.
  c.SetPenColor(0xFF000080u);
  c.SetPenWidth(1.5);
  c.SetFillColor(0xFF40A0E0u);
  c.SetDropShadow(3);
  c.SetShadowBlur(3);
  c.SetShadowColor(0xFF000000u);
  // The fractional centre and radius give partly covered edge pixels, where gamma has something to
  // change. In slot 0 the outline runs from about x 5 to 29.5, leaving room for the shadow inside
  // the 40 pixels.
  c.DrawCircle(40.0 * slot + 17.3, 17.6, 11.4);
}

// 12 x 12 opaque noise.
tTestBitmap noise_bitmap() {
  tTestBitmap b = make_raw_bitmap(12, 12, cnBitmap32RGBA);
  // The fixed seed gives the same noise on every run, since the standard fixes the sequence of
  // mt19937.
  std::mt19937 random(7);
  for (uint32_t y = 0; y < 12; ++y)
    for (uint32_t x = 0; x < 12; ++x) {
      uint8_t* p = b->Data() + y * b->Stride() + x * 4;
      p[0] = static_cast<uint8_t>(random()), p[1] = static_cast<uint8_t>(random());
      p[2] = static_cast<uint8_t>(random()), p[3] = 255;
    }
  // The pixels were written directly through Data(), so the bitmap is told before anything draws
  // it.
  b->PixelsChanged();
  return b;
}

// The bitmap enlarged and shrunk in slot i.
void draw_bitmap_slot(cRendererSurface& c, cBitmap* bitmap, int slot) {
  // In slot 0 the large copy spans 1.5 to 30.5, stretching 12 pixels to 29, and the small one 31.5
  // to 38.5, squeezing 12 into 7. Both stay inside the slot, and a filter is used in both
  // directions.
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
  // Order matters: one context runs through all the steps, so each starts from what the last one
  // left. Repeated values try setting what is already set, and the steps after a reset try setting
  // anew what was just cleared.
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
    // The change comes first, then the drawing, so slot i shows the state after step i. The same
    // context is kept throughout, with whatever it holds from earlier steps.
    steps[i].change(changed.context);
    draw_slot(changed.context, i);
    // The same setting given to a context that has drawn nothing before.
    cRendererSurface reference;
    ASSERT_TRUE(reference.AttachSurface(&fresh.surface));
    // Default values are not set at all, so in those slots the reference is a context whose gamma
    // and alpha were never touched.
    if (steps[i].alpha != 255) reference.SetAlpha(steps[i].alpha);
    if (steps[i].gamma != 1.0) reference.SetGamma(steps[i].gamma);
    draw_slot(reference, i);
    // Detached before the next step's context attaches to the same surface.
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
  // Without these two checks the comparison above would also pass if gamma and alpha did nothing.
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
    // Set even when the filter is 0, so choosing 0 outright must match the untouched default and
    // both resets. For 99 the check is only that a used context and a new one treat it alike.
    reference.SetImageFilter(steps[i].filter);
    draw_bitmap_slot(reference, bitmap.get(), i);
    reference.DetachSurface();
  }
  changed.WritePng("caching_image_filter");
  EXPECT_EQ(first_difference(changed, fresh), "");
  // The filters' tables draw different pictures, so a table left stale
  // shows (the bilinear table enlarging only when the image is shrunk).
  const uint8_t filters[] = {1, 2, 6, 10, 16};
  // Neighbours are compared, giving four pairs: 1 with 2, 2 with 6, 6 with 10 and 10 with 16. The
  // bound i + 1 keeps the second index inside the array.
  for (size_t i = 0; i + 1 < std::size(filters); ++i) {
    rContextTarget one(40, 40), next(40, 40);
    one.context.SetImageFilter(filters[i]);
    draw_bitmap_slot(one.context, bitmap.get(), 0);
    next.context.SetImageFilter(filters[i + 1]);
    draw_bitmap_slot(next.context, bitmap.get(), 0);
    // The casts make the filters print as numbers, since a uint8_t would be streamed as a
    // character.
    EXPECT_NE(first_difference(one, next), "") << int(filters[i]) << " " << int(filters[i + 1]);
  }
}
