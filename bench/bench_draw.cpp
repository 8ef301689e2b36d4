// The drawing context against the same shapes drawn with plain AGG calls at
// 256 x 256: filled and stroked circles, rounded rectangles, a rotated
// polygon and dashed arcs. The last line is the ratio of the median times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "agg_arc.h"
#include "agg_ellipse.h"
#include "agg_rounded_rect.h"
#include "bench/bench_rounds.h"
#include "core/qsf_base_units.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_state.h"
#include "render/qsf_renderer_surface.h"

namespace {

constexpr int kSize = 256;

// A circle is x, y and radius; a rectangle is left, top, right, bottom and corner radius. Both
// rigs draw from this one record, so a shape changed here changes on both sides of the ratio.
struct rScene {
  double circles[6][3];
  double rects[4][5];
  agg::rgba8 fill{200, 120, 40, 255};
  agg::rgba8 pen{20, 30, 90, 200};
};

const rScene& scene() {
  static const rScene s = [] {
    rScene r{};
    // The last circle (i = 5) is centred at (220, 80) with radius 29, so its edge at x 249 and
    // half the pen still fit the 256 pixels.
    for (int i = 0; i < 6; ++i)
      r.circles[i][0] = 30 + i * 38, r.circles[i][1] = 50 + (i % 2) * 30, r.circles[i][2] = 14 + i * 3;
    // Each rectangle is 50 wide; the last runs from (190, 120) to (240, 194) with radius 12.
    for (int i = 0; i < 4; ++i)
      r.rects[i][0] = 10 + i * 60, r.rects[i][1] = 120, r.rects[i][2] = 60 + i * 60,
      r.rects[i][3] = 170 + i * 8, r.rects[i][4] = 6 + i * 2;
    return r;
  }();
  return s;
}

uint32_t word(const agg::rgba8& c) {
  return color_from_parts(c.r, c.g, c.b, c.a);
}

// The points lie around the origin, so a rotation turns the star about its own centre.
const rPointDouble kStar[] = {{0, -40}, {12, -12}, {40, 0},  {12, 12},
                              {0, 40},  {-12, 12}, {-40, 0}, {-12, -12}};

struct rContextRig {
  owned_rgba_buffer buffer;
  cSurfaceBitmapRGBA surface;
  cRendererSurface c;
  rContextRig() {
    buffer.Resize(kSize, kSize);
    surface.Attach(&buffer);
  }
  void Draw() {
    const rScene& s = scene();
    const rPointDouble* star = kStar;
    c.AttachSurface(&surface);
    c.FillSurface(0xFFFFFFFFu);
    c.SetFillColor(word(s.fill));
    c.SetPenColor(word(s.pen));
    c.SetPenWidth(3);
    for (const auto& k : s.circles) c.DrawCircle(k[0], k[1], k[2]);
    for (const auto& k : s.rects) c.DrawRoundRectRadius(k[0], k[1], k[2], k[3], k[4]);
    c.Translate(-0.0, -0.0);
    // The rotation must come before the move: the tip (0, -40) turns to about (20, -34.6) and
    // lands at (220, 180.4). The other way round, the star would swing about the surface's corner.
    c.Rotate(30);
    c.Translate(200, 215);
    c.DrawPolygon(star, 8);
    // The arcs are given in surface coordinates and would otherwise be turned and moved like the
    // star.
    c.ResetTransformations();
    c.AddDash(8, 4);
    c.SetPenWidth(2);
    for (int i = 0; i < 3; ++i) c.DrawArc(80, 215, 20 + i * 10, 15 + i * 8, 200, 340);
    c.DetachSurface();
    // At four bytes a pixel, byte 400 belongs to pixel 100 of the row. Using it keeps the compiler
    // from dropping the drawing as unused work.
    benchmark::DoNotOptimize(buffer.row_ptr(100)[400]);
  }
};

void BM_Context(benchmark::State& state) {
  // Built outside the timed loop, so the buffer's allocation is not measured.
  rContextRig rig;
  for (auto _ : state) rig.Draw();
}

// Rasterizes one path and fills it with one colour. The reset drops the previous shape's cells,
// which would otherwise be drawn again in the new colour.
template <class Source>
void render(agg::rasterizer_scanline_aa<>& ras, agg::scanline_u8& sl,
            agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_rgba32>>& solid, Source& src,
            const agg::rgba8& color) {
  ras.reset();
  ras.add_path(src);
  solid.color(color);
  agg::render_scanlines(ras, sl, solid);
}

struct rAggRig {
  owned_rgba_buffer buffer;
  agg::pixfmt_rgba32 pixfmt{buffer};
  agg::renderer_base<agg::pixfmt_rgba32> base;
  agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_rgba32>> solid;
  agg::rasterizer_scanline_aa<> ras;
  agg::scanline_u8 sl;
  agg::path_storage path;
  rAggRig() {
    buffer.Resize(kSize, kSize);
    // The attachments follow the resize because the base renderer takes its clip box from the
    // pixel format's size at that moment.
    pixfmt.attach(buffer);
    base.attach(pixfmt);
    solid.attach(base);
  }
  void Draw() {
    const rScene& s = scene();
    const rPointDouble* star = kStar;
    base.clear(agg::rgba8(255, 255, 255, 255));
    for (const auto& k : s.circles) {
      agg::arc arc(k[0], k[1], k[2], k[2], 2 * agg::pi, 0, false);
      arc.approximation_scale(2.0);
      path.remove_all();
      path.concat_path(arc);
      // Closing the path makes the stroke join at angle 0 instead of ending in two caps.
      path.close_polygon();
      render(ras, sl, solid, path, s.fill);
      agg::conv_stroke<agg::path_storage> stroke(path);
      stroke.width(3);
      stroke.approximation_scale(2.0);
      render(ras, sl, solid, stroke, s.pen);
    }
    for (const auto& k : s.rects) {
      agg::rounded_rect rr(k[0], k[1], k[2], k[3], k[4]);
      rr.normalize_radius();
      rr.approximation_scale(2.0);
      path.remove_all();
      path.concat_path(rr);
      render(ras, sl, solid, path, s.fill);
      agg::conv_stroke<agg::path_storage> stroke(path);
      stroke.width(3);
      render(ras, sl, solid, stroke, s.pen);
    }
    // AGG applies the left factor first, so this is the same turn and then move as in the
    // context's scene.
    agg::trans_affine m =
        agg::trans_affine_rotation(30 * agg::pi / 180) * agg::trans_affine_translation(200, 215);
    path.remove_all();
    path.move_to(star[0].x, star[0].y);
    for (int i = 1; i < 8; ++i) path.line_to(star[i].x, star[i].y);
    path.close_polygon();
    agg::conv_transform<agg::path_storage> moved(path, m);
    render(ras, sl, solid, moved, s.fill);
    // The outline is made from the unturned star and transformed afterwards; a rotation and a move
    // leave its width at 3.
    agg::conv_stroke<agg::path_storage> stroke(path);
    stroke.width(3);
    agg::conv_transform<agg::conv_stroke<agg::path_storage>> moved_stroke(stroke, m);
    render(ras, sl, solid, moved_stroke, s.pen);
    for (int i = 0; i < 3; ++i) {
      // With the last argument false the angle falls from 340 to 200 degrees, a sweep of 140. With
      // true it would run on from 340 to 560, the other 220 degrees.
      agg::arc arc(80, 215, 20 + i * 10, 15 + i * 8, 340 * agg::pi / 180, 200 * agg::pi / 180, false);
      arc.approximation_scale(2.0);
      path.remove_all();
      path.concat_path(arc);
      // Dashes are cut from the centre line first and each piece is then stroked.
      agg::conv_dash<agg::path_storage> dash(path);
      dash.add_dash(8, 4);
      agg::conv_stroke<agg::conv_dash<agg::path_storage>> dashed(dash);
      dashed.width(2);
      render(ras, sl, solid, dashed, s.pen);
    }
    benchmark::DoNotOptimize(buffer.row_ptr(100)[400]);
  }
};

void BM_Agg(benchmark::State& state) {
  rAggRig rig;
  for (auto _ : state) rig.Draw();
}

// The machine is shared: the two are timed in alternating rounds, so that a
// change of load falls on both; the ratio is the median of the rounds' ratios.
double median_ratio(int rounds) {
  rContextRig context;
  rAggRig plain;
  return bench::run_case({"shapes", [&] { context.Draw(); }, [&] { plain.Draw(); }, nullptr}, rounds).median;
}

}  // namespace

int main(int argc, char** argv) {
  framework_start(argc, argv);
  qsf_renderer_start();
  benchmark::RegisterBenchmark("context", BM_Context)->Unit(benchmark::kMicrosecond)->Repetitions(3);
  benchmark::RegisterBenchmark("agg", BM_Agg)->Unit(benchmark::kMicrosecond)->Repetitions(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The rigs live inside this call and are gone before the renderer and the framework stop. An odd
  // number of rounds has a single middle value.
  const double ratio = median_ratio(21);
  benchmark::Shutdown();
  qsf_renderer_stop();
  framework_stop();
  std::printf("context/agg time ratio: %.3f\n", ratio);
  return 0;
}
