// Bitmaps drawn through the drawing context: mappings, image filters,
// straight-alpha sources and hit recording.
#include <cmath>

#include "agg_ellipse.h"

#include "images/qsf_png.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "tests/render/test_context_support.h"
#include "tests/render/test_raster_support.h"

namespace {

void put(cBitmap* b, int x, int y, uint8_t r, uint8_t g, uint8_t bl, uint8_t a) {
  uint8_t* p = b->Data() + y * b->Stride() + x * 4;
  p[0] = r, p[1] = g, p[2] = bl, p[3] = a;
}

// A w x h RGBA bitmap: red in the left half, blue in the right, a white
// one-pixel frame.
tTestBitmap halves(int w, int h) {
  tTestBitmap b = make_raw_bitmap(w, h, cnBitmap32RGBA);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
        put(b.get(), x, y, 255, 255, 255, 255);
      else if (x < w / 2)
        put(b.get(), x, y, 255, 0, 0, 255);
      else
        put(b.get(), x, y, 0, 0, 255, 255);
    }
  b->PixelsChanged();
  return b;
}

}  // namespace

TEST(ContextBitmap, EachImageFilterMapsTheBitmapOntoTheRectangle) {
  tTestBitmap bitmap = halves(100, 50);
  // Enlarged twice, shrunk four times, and at unit scale.
  struct rScale {
    const char* name;
    double x2, y2;
  };
  const rScale scales[] = {{"up", 200, 100}, {"down", 25, 12.5}, {"unit", 100, 50}};
  for (const rScale& s : scales) {
    for (uint8_t filter = 0; filter <= 16; ++filter) {
      rContextTarget t(200, 100);
      t.context.SetImageFilter(filter);
      t.context.DrawBitmap(bitmap.get(), 0, 0, s.x2, s.y2, 0);
      const int qx = static_cast<int>(s.x2 / 4), qy = static_cast<int>(s.y2 / 2);
      EXPECT_GE(t.Red(qx, qy), 240) << s.name << " " << int(filter);
      EXPECT_LE(t.Blue(qx, qy), 15) << s.name << " " << int(filter);
      EXPECT_GE(t.Blue(3 * qx, qy), 240) << s.name << " " << int(filter);
      if (s.x2 < 199) {
        EXPECT_EQ(t.Alpha(static_cast<int>(s.x2) + 1, 99), 0);
      }
      if (filter == 0 || filter == 5 || filter == 10)
        t.WritePng("bitmap_" + std::string(s.name) + std::to_string(filter));
    }
  }
}

TEST(ContextBitmap, DownscaleCheckGivesHardPixels) {
  tTestBitmap bitmap = halves(100, 50);
  rContextTarget smooth(400, 200), hard(400, 200);
  hard.context.SetDownscaleCheck(1);
  smooth.context.DrawBitmap(bitmap.get(), 0, 0, 400, 200, 0);
  hard.context.DrawBitmap(bitmap.get(), 0, 0, 400, 200, 0);
  // Source pixels 49 (red) and 50 (blue) meet at x 200: nearest neighbour
  // switches at once, bilinear blends over a few pixels.
  EXPECT_GE(hard.Red(199, 100), 250);
  EXPECT_GE(hard.Blue(200, 100), 250);
  EXPECT_LT(smooth.Red(199, 100), 250);
  hard.WritePng("bitmap_nearest");
}

TEST(ContextBitmap, SourceRectangleIsClampedToTheBitmap) {
  tTestBitmap bitmap = halves(100, 50);
  rContextTarget a(100, 50), b(100, 50);
  a.context.DrawBitmapRect(bitmap.get(), -20, 0, 150, 50, 0, 0, 100, 50, 0);
  b.context.DrawBitmap(bitmap.get(), 0, 0, 100, 50, 0);
  for (int x = 0; x < 100; x += 7) EXPECT_EQ(bytes4(a.Pixel(x, 25)), bytes4(b.Pixel(x, 25))) << x;
  // A part of it: the blue half alone fills the rectangle.
  rContextTarget part(50, 50);
  part.context.DrawBitmapRect(bitmap.get(), 50, 1, 99, 49, 0, 0, 50, 50, 0);
  EXPECT_GE(part.Blue(2, 25), 250);
  EXPECT_LE(part.Red(2, 25), 5);
}

TEST(ContextBitmap, TwentyFourBitBitmapsDrawOpaque) {
  tTestBitmap bitmap = make_raw_bitmap(4, 4, cnBitmap24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = bitmap->Data() + y * bitmap->Stride() + x * 3;
      p[0] = 10, p[1] = 200, p[2] = 30;
    }
  bitmap->PixelsChanged();
  rContextTarget t(8, 8);
  t.context.DrawBitmap(bitmap.get(), 0, 0, 8, 8, 0);
  EXPECT_EQ(t.Alpha(4, 4), 255);
  EXPECT_EQ(t.Green(4, 4), 200);
}

TEST(ContextBitmap, AChangedBitmapIsConvertedAgain) {
  tTestBitmap bitmap = halves(10, 10);
  rContextTarget t(10, 10);
  t.context.DrawBitmap(bitmap.get(), 0, 0, 10, 10, 0);
  EXPECT_GE(t.Red(2, 5), 250);
  put(bitmap.get(), 2, 5, 0, 255, 0, 255);
  // Same versions: the cached copy is used and the change is not seen.
  t.context.DrawBitmap(bitmap.get(), 0, 0, 10, 10, 0);
  EXPECT_GE(t.Red(2, 5), 250);
  bitmap->PixelsChanged();
  t.context.DrawBitmap(bitmap.get(), 0, 0, 10, 10, 0);
  EXPECT_GE(t.Green(2, 5), 250);
}

TEST(ContextBitmap, StraightAlphaSoftEdgesCompositeWithoutFringes) {
  // As a codec delivers a soft-edged image: straight alpha, the colour of
  // (nearly) transparent pixels is whatever the encoder left (green here).
  const int n = 16;
  tTestBitmap bitmap = make_raw_bitmap(n, n, cnBitmap32RGBA);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double d = std::hypot(x + 0.5 - n / 2.0, y + 0.5 - n / 2.0);
      const double a = std::clamp((7.0 - d) / 3.0, 0.0, 1.0);
      if (a <= 0)
        put(bitmap.get(), x, y, 0, 255, 0, 0);
      else
        put(bitmap.get(), x, y, 255, 0, 0, static_cast<uint8_t>(a * 255 + 0.5));
    }
  bitmap->PixelsChanged();
  for (uint8_t filter : {0, 1, 5}) {
    rContextTarget t(64, 64, 0xFFFFFFFFu);  // opaque white
    t.context.SetImageFilter(filter);
    t.context.DrawBitmap(bitmap.get(), 0, 0, 64, 64, 0);
    if (filter == 0) t.WritePng("bitmap_soft_edges");
    // Red over white at any coverage leaves green equal to blue; a fringe
    // of the transparent pixels' green would lift green above blue.
    int edge = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const int r = t.Red(x, y), g = t.Green(x, y), b = t.Blue(x, y);
        EXPECT_GE(r, 250) << x << "," << y << " filter " << int(filter);
        EXPECT_LE(std::abs(g - b), 3) << x << "," << y << " filter " << int(filter);
        if (g > 20 && g < 235) ++edge;
      }
    EXPECT_GT(edge, 100) << int(filter);  // the edge is soft indeed
  }
  // On a transparent target the result is the premultiplied image: no
  // colour where alpha is 0, red where it is not.
  rContextTarget clear(64, 64);
  clear.context.DrawBitmap(bitmap.get(), 0, 0, 64, 64, 0);
  for (int x = 0; x < 64; ++x) {
    if (clear.Alpha(x, 32) == 0) {
      EXPECT_EQ(clear.Green(x, 32), 0) << x;
    } else {
      EXPECT_LE(clear.Green(x, 32), 2) << x;
    }
  }
}

TEST(ContextBitmap, PremultipliedSourcesAreTakenAsTheyAre) {
  tTestBitmap bitmap = make_raw_bitmap(2, 2, cnBitmap32RGBA);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) put(bitmap.get(), x, y, 128, 0, 0, 128);  // red at half alpha, premultiplied
  bitmap->PixelsChanged();
  rContextTarget t(4, 4, 0xFFFFFFFFu);
  t.context.DrawBitmap(bitmap.get(), 0, 0, 4, 4, 1);
  EXPECT_NEAR(t.Red(1, 1), 255, 2);
  EXPECT_NEAR(t.Green(1, 1), 127, 2);
  // The same pixels declared straight: red at alpha 128 over white.
  rContextTarget s(4, 4, 0xFFFFFFFFu);
  s.context.DrawBitmap(bitmap.get(), 0, 0, 4, 4, 0);
  EXPECT_NEAR(s.Red(1, 1), 191, 2);
  EXPECT_NEAR(s.Green(1, 1), 127, 2);
}

TEST(ContextBitmap, InAPathShowsOnlyInsideIt) {
  tTestBitmap bitmap = halves(40, 40);
  rContextTarget t(64, 64);
  cPath circle;
  agg::path_storage& p = circle.GetStorage();
  agg::ellipse e(32, 32, 24, 24, 64);
  p.concat_path(e);
  t.context.DrawBitmapInPath(bitmap.get(), &circle, 0);
  t.WritePng("bitmap_in_circle");
  EXPECT_EQ(t.Alpha(10, 10), 0);  // in the box, outside the circle
  EXPECT_GE(t.Red(20, 32), 250);
  EXPECT_GE(t.Blue(44, 32), 250);
  // The frame lies on the box, outside the circle but for the tangent points.
  EXPECT_EQ(t.Alpha(9, 9), 0);
}

TEST(ContextBitmap, FollowsAffineAndPerspectiveMappings) {
  tTestBitmap bitmap = halves(40, 40);
  rContextTarget rotated(80, 80);
  rotated.context.Translate(-20, -20);
  rotated.context.Rotate(45);
  rotated.context.Translate(40, 40);
  rotated.context.SetImageFilter(2);
  rotated.context.DrawBitmap(bitmap.get(), 0, 0, 40, 40, 0);
  rotated.WritePng("bitmap_rotated");
  EXPECT_EQ(rotated.Alpha(3, 3), 0);
  EXPECT_GT(rotated.Alpha(40, 40), 250);

  rContextTarget t(64, 64);
  const rPointDouble quad[4] = {{20, 4}, {44, 4}, {60, 60}, {4, 60}};
  t.context.AddPerspective(quad, 0, 0, 40, 40);
  t.context.DrawBitmap(bitmap.get(), 0, 0, 40, 40, 0);
  t.WritePng("bitmap_perspective");
  // Inside the quad near its corners: the frame's white, the halves' colours.
  EXPECT_GE(t.Red(16, 50), 200);
  EXPECT_GE(t.Blue(48, 50), 200);
  EXPECT_EQ(t.Alpha(6, 8), 0);  // left of the slanted edge
  EXPECT_EQ(t.Alpha(58, 8), 0);
  EXPECT_GT(t.Alpha(32, 58), 200);
}

TEST(ContextBitmap, HitRecordsBrightOpaquePixels) {
  tTestBitmap bitmap = make_raw_bitmap(20, 10, cnBitmap32RGBA);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      put(bitmap.get(), x, y, x < 10 ? 255 : 0, x < 10 ? 255 : 0, x < 10 ? 255 : 0, 255);
  bitmap->PixelsChanged();
  rContextTarget t(40, 20);
  cHitTest hit;
  t.context.DrawBitmap(bitmap.get(), 0, 0, 40, 20, 0, &hit);
  EXPECT_TRUE(hit.HitContains(5, 10));    // white
  EXPECT_FALSE(hit.HitContains(35, 10));  // black records nothing
}

TEST(ContextBitmap, GoesThroughTheFilterLayerAndTheClip) {
  tTestBitmap bitmap = halves(20, 20);
  rContextTarget layered(40, 40);
  int calls = 0;
  uint32_t width = 0;
  layered.context.SetFilterCallback(
      [&](cBitmap* b, bool&, cBase*) {
        ++calls;
        width = b->Width();
      },
      2, nullptr);
  layered.context.DrawBitmap(bitmap.get(), 10, 10, 30, 30, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_GE(width, 24u);  // the bitmap's 20 pixels and the margin on both sides
  EXPECT_LE(width, 26u);
  EXPECT_GE(layered.Red(15, 20), 250);
  EXPECT_GE(layered.Blue(25, 20), 250);

  rContextTarget clipped(40, 40);
  clipped.context.ClipRect(0, 0, 20, 40);
  clipped.context.DrawBitmap(bitmap.get(), 10, 10, 30, 30, 0);
  clipped.context.ResetClip();
  EXPECT_GE(clipped.Red(15, 20), 250);
  EXPECT_EQ(clipped.Alpha(25, 20), 0);
}

TEST(ContextBitmap, SoftEdgedPngDrawsWithoutFringes) {
  // A PNG (always straight alpha) of a soft red disc whose transparent
  // pixels carry green, written and decoded by the codecs.
  const int n = 16;
  rContextTarget source(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double d = std::hypot(x + 0.5 - n / 2.0, y + 0.5 - n / 2.0);
      const double a = std::clamp((7.0 - d) / 3.0, 0.0, 1.0);
      uint8_t* p = const_cast<uint8_t*>(source.Pixel(x, y));
      p[0] = a > 0 ? 255 : 0, p[1] = a > 0 ? 0 : 255, p[2] = 0, p[3] = static_cast<uint8_t>(a * 255 + 0.5);
    }
  source.WritePng("soft_disc_source");
  std::FILE* f = std::fopen("pictures/soft_disc_source.png", "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  auto flow = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  ASSERT_TRUE(flow->Open());
  cImagePNG png;
  ASSERT_TRUE(png.Open(flow.get()));
  cBitmap* bitmap = png.Bitmap(0);
  ASSERT_NE(bitmap, nullptr);

  rContextTarget t(64, 64, 0xFFFFFFFFu);
  t.context.SetImageFilter(1);
  t.context.DrawBitmap(bitmap, 0, 0, 64, 64, 0);
  t.WritePng("bitmap_soft_png");
  // The edge ring: red over white, green and blue equal, no green fringe.
  int edge = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const int r = t.Red(x, y), g = t.Green(x, y), b = t.Blue(x, y);
      EXPECT_GE(r, 250) << x << "," << y;
      EXPECT_LE(std::abs(g - b), 3) << x << "," << y;
      edge += g > 20 && g < 235;
    }
  EXPECT_GT(edge, 100);
  // Half way through the edge (radius 5.5 of 7 source pixels, 22 device
  // pixels): about half covered.
  EXPECT_NEAR(t.Green(32 + 22, 32), 127, 30);
}

TEST(ContextBitmap, CompositionModesApplyToBitmaps) {
  tTestBitmap bitmap = halves(10, 10);
  rContextTarget t(10, 10, 0xFF00FF00u);  // opaque green
  t.context.SetCompositionMode(cmMultiply);
  t.context.DrawBitmap(bitmap.get(), 0, 0, 10, 10, 0);
  // Red times green is black; plain blending would leave red.
  EXPECT_LE(t.Red(3, 5), 2);
  EXPECT_LE(t.Green(3, 5), 2);
  EXPECT_EQ(t.Alpha(3, 5), 255);
}

// A quarter turn has zero diagonals; the bitmap must still be drawn.
TEST(ContextBitmap, QuarterTurnsStillDraw) {
  tTestBitmap bitmap = halves(40, 40);
  for (double angle : {90.0, 270.0}) {
    rContextTarget t(60, 60);
    t.context.Translate(-20, -20);
    t.context.Rotate(angle);
    t.context.Translate(30, 30);
    t.context.DrawBitmap(bitmap.get(), 0, 0, 40, 40, 0);
    EXPECT_GT(t.Alpha(30, 20), 250) << angle;
    EXPECT_EQ(t.Alpha(3, 3), 0) << angle;
  }
}
