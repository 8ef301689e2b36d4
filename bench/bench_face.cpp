// One clock-face-like scene at 400 x 400 through the drawing context and the
// same scene through cairo: a radial gradient face, 60 stroked ticks, twelve
// numerals in Liberation Sans, three hands with a blurred drop shadow, a
// glass highlight with a linear gradient and one straight-alpha bitmap. Both
// frames are saved as PNG; the last line is the ratio of the median times per
// frame.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_cairo_support.h"
#include "bench/bench_rounds.h"
#include "core/qsf_base_units.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_surface.h"
#include "render/qsf_renderer_text.h"

namespace {

constexpr int kSize = 400;
constexpr double kCentre = 200;
constexpr double kPi = 3.14159265358979323846;

// Hands as polygons pointing up from the centre: length, half width at the
// root, colour (0xAARRGGBB), angle in degrees.
struct rHand {
  double length, width;
  uint32_t argb;
  double angle;
};
const rHand kHands[] = {{100, 7, 0xFF202830u, 300}, {150, 5, 0xFF202830u, 62}, {165, 1.5, 0xFFC02020u, 170}};

// The numerals: one fixed file on both sides, so that both draw the same
// outlines whatever fontconfig would pick; unhinted, at an em of kNumeralEm
// pixels, each ink box centred on the circle of radius kNumeralRadius.
// Both sides draw from the same baseline origins, laid out once from the
// exact outlines (our measures give whole-pixel glyph boxes, cairo's exact
// ones, which would move the numerals apart by up to half a pixel). Cairo's
// image surfaces still put each glyph at a whole pixel; ours keep the
// fraction, so the two frames differ by that much at the numerals' edges.
const char* const kFontFile = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* const kFontFace = "Liberation Sans";
constexpr double kNumeralEm = 28;
constexpr double kNumeralRadius = 124;
constexpr uint32_t kNumeralArgb = 0xFF283038u;
const char* const kNumerals[] = {"12", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bench_face: %s\n", what);
  std::exit(1);
}

// The baseline origin of each numeral (0 for 12 o'clock), from the unhinted
// outlines at kNumeralEm pixels (72 dpi: points are pixels).
const std::vector<rPointDouble>& numeral_origins() {
  static const std::vector<rPointDouble> origins = [] {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0) fail("cannot start FreeType");
    if (FT_New_Face(library, kFontFile, 0, &face) != 0 ||
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(kNumeralEm * 64), 72, 72) != 0)
      fail("cannot load the numerals' font");
    std::vector<rPointDouble> result;
    for (int i = 0; i < 12; ++i) {
      // The ink box (outlines in y-up 26.6 pixels), the pen moved by the
      // unrounded advances (16.16 pixels) as unhinted text is laid.
      double pen = 0, x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9;
      for (const char* p = kNumerals[i]; *p != 0; ++p) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(*p), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
          fail("the numerals' font lacks a figure");
        FT_BBox box;
        if (FT_Outline_Get_BBox(&face->glyph->outline, &box) != 0) fail("cannot measure a figure");
        x1 = std::min(x1, pen + box.xMin / 64.0), x2 = std::max(x2, pen + box.xMax / 64.0);
        y1 = std::min(y1, box.yMin / 64.0), y2 = std::max(y2, box.yMax / 64.0);
        pen += face->glyph->linearHoriAdvance / 65536.0;
      }
      const double a = i * 30 * kPi / 180;
      const double cx = kCentre + std::sin(a) * kNumeralRadius, cy = kCentre - std::cos(a) * kNumeralRadius;
      result.push_back({cx - (x1 + x2) / 2, cy + (y1 + y2) / 2});
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return result;
  }();
  return origins;
}

// A 64 x 64 emblem with soft edges, straight alpha as a codec delivers it.
std::vector<uint8_t> emblem_pixels() {
  std::vector<uint8_t> rgba(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const double d = std::hypot(x + 0.5 - 32, y + 0.5 - 32);
      const double a = std::clamp((30 - d) / 4, 0.0, 1.0);
      uint8_t* p = &rgba[(y * 64 + x) * 4];
      p[0] = static_cast<uint8_t>(40 + x * 3), p[1] = 90, p[2] = static_cast<uint8_t>(200 - y * 2);
      p[3] = static_cast<uint8_t>(a * 255 + 0.5);
    }
  return rgba;
}

void hand_polygon(const rHand& h, rPointDouble out[4]) {
  out[0] = {-h.width, 18};
  out[1] = {h.width, 18};
  out[2] = {h.width * 0.3, -h.length};
  out[3] = {-h.width * 0.3, -h.length};
}

// ---------------------------------------------------------------------------
// Ours
// ---------------------------------------------------------------------------

struct rOurs {
  owned_rgba_buffer buffer;
  cSurfaceBitmapRGBA surface;
  cRendererSurface c;
  cGradientRadial face;
  cGradientLinearY glass;
  cBitmap* emblem = nullptr;
  cFontWinTT font;

  rOurs() {
    font.PinFaceFile(kFontFace, 0, kFontFile);
    if (!font.Select(kFontFace, 0, kNumeralEm)) fail("cannot load the numerals' font");
    numeral_origins();
    buffer.Resize(kSize, kSize);
    surface.Attach(&buffer);
    face.AddStopARGB(0, 0xFFF8F4E8u);
    face.AddStopARGB(0.85, 0xFFD8D0B8u);
    face.AddStopARGB(1, 0xFF908870u);
    glass.AddStopARGB(0, 0x90FFFFFFu);
    glass.AddStopARGB(1, 0x00FFFFFFu);
    emblem = cBitmap::New(64, 64, cnBitmap32RGBA);
    emblem->Create();
    const std::vector<uint8_t> px = emblem_pixels();
    for (int y = 0; y < 64; ++y) std::memcpy(emblem->Data() + y * emblem->Stride(), &px[y * 256], 256);
    emblem->PixelsChanged();
  }
  ~rOurs() { emblem->Release(); }

  void Draw() {
    c.AttachSurface(&surface);
    c.FillSurfaceARGB(0xFF303840u);
    // Face.
    c.SetFillGradient(&face);
    c.SetPenColorARGB(0xFF404040u);
    c.SetPenWidth(4);
    c.DrawCircle(kCentre, kCentre, 180);
    // Ticks.
    c.NoFill();
    c.SetPenColorARGB(0xFF303030u);
    for (int i = 0; i < 60; ++i) {
      const double a = i * 6 * kPi / 180, s = std::sin(a), co = std::cos(a);
      const double r1 = i % 5 == 0 ? 148 : 160;
      c.SetPenWidth(i % 5 == 0 ? 5 : 2);
      c.DrawLine(kCentre + s * r1, kCentre - co * r1, kCentre + s * 172, kCentre - co * 172);
    }
    // Numerals, drawn from the baseline.
    c.SetFont(&font);
    c.SetTextColorARGB(kNumeralArgb);
    c.SetTextAlignment(ALIGN_LEFT, ALIGN_BOTTOM);
    const std::vector<rPointDouble>& origins = numeral_origins();
    for (int i = 0; i < 12; ++i) c.DrawText(kNumerals[i], origins[i].x, origins[i].y);
    // Emblem.
    c.DrawBitmap(emblem, kCentre - 32, 250, kCentre + 32, 314, 0);
    // Hands with a drop shadow.
    c.NoPen();
    c.SetDropShadow(5);
    c.SetShadowBlur(4);
    c.SetShadowColorARGB(0x80000000u);
    for (const rHand& h : kHands) {
      rPointDouble poly[4];
      hand_polygon(h, poly);
      c.ResetTransformations(false);
      c.Rotate(h.angle);
      c.Translate(kCentre, kCentre);
      c.SetFillColorARGB(h.argb);
      c.DrawPolygon(poly, 4);
    }
    c.ResetTransformations();
    c.NoShadow();
    c.SetFillColorARGB(0xFF202830u);
    c.DrawCircle(kCentre, kCentre, 9);
    // Glass highlight.
    c.SetFillGradient(&glass);
    c.DrawEllipse(kCentre, 120, 130, 80);
    c.DetachSurface();
  }
};

// ---------------------------------------------------------------------------
// Cairo
// ---------------------------------------------------------------------------

void set_argb(cairo_t* cr, uint32_t argb) {
  cairo_set_source_rgba(cr, (argb >> 16 & 255) / 255.0, (argb >> 8 & 255) / 255.0, (argb & 255) / 255.0,
                        (argb >> 24) / 255.0);
}
void stop_argb(cairo_pattern_t* p, double offset, uint32_t argb) {
  cairo_pattern_add_color_stop_rgba(p, offset, (argb >> 16 & 255) / 255.0, (argb >> 8 & 255) / 255.0,
                                    (argb & 255) / 255.0, (argb >> 24) / 255.0);
}



// The drop shadow: the hands moved by kShadowOffset, blurred by two box
// passes of kShadowBlurRadius (ours: SetDropShadow(5), SetShadowBlur(4)).
constexpr double kShadowOffset = 5;
constexpr int kShadowBlurRadius = 2;

// The pixels the hands' shadow can touch: the box of the moved hands, grown
// by a pixel of antialiasing and the reach of both blur passes, on the
// surface.
struct rBox {
  int x, y, w, h;
};
rBox shadow_box() {
  double x1 = kSize, y1 = kSize, x2 = 0, y2 = 0;
  for (const rHand& h : kHands) {
    rPointDouble poly[4];
    hand_polygon(h, poly);
    const double a = h.angle * kPi / 180, s = std::sin(a), c = std::cos(a);
    for (const rPointDouble& p : poly) {
      const double x = kCentre + kShadowOffset + p.x * c - p.y * s;
      const double y = kCentre + kShadowOffset + p.x * s + p.y * c;
      x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
    }
  }
  const int margin = 1 + 2 * kShadowBlurRadius;
  const int left = std::max(0, static_cast<int>(std::floor(x1)) - margin);
  const int top = std::max(0, static_cast<int>(std::floor(y1)) - margin);
  const int right = std::min(kSize, static_cast<int>(std::ceil(x2)) + margin);
  const int bottom = std::min(kSize, static_cast<int>(std::ceil(y2)) + margin);
  return {left, top, right - left, bottom - top};
}

struct rCairo {
  cairo_surface_t* target;
  cairo_surface_t* shadow;
  cairo_surface_t* emblem;
  cairo_font_face_t* font;
  cairo_font_options_t* font_options;
  std::vector<uint8_t> tmp;

  rCairo() {
    font = load_cairo_font(kFontFile);
    numeral_origins();
    // As ours draws them: unhinted outlines at fractional advances, grey
    // antialiasing.
    font_options = cairo_font_options_create();
    cairo_font_options_set_antialias(font_options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(font_options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(font_options, CAIRO_HINT_METRICS_OFF);
    target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    shadow = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
    emblem = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    // Cairo wants premultiplied pixels: converted once, as our cache does.
    const std::vector<uint8_t> px = emblem_pixels();
    cairo_surface_flush(emblem);
    uint8_t* d = cairo_image_surface_get_data(emblem);
    const int stride = cairo_image_surface_get_stride(emblem);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint8_t* s = &px[(y * 64 + x) * 4];
        const unsigned a = s[3];
        uint32_t v =
            a << 24 | ((s[0] * a + 127) / 255) << 16 | ((s[1] * a + 127) / 255) << 8 | (s[2] * a + 127) / 255;
        std::memcpy(d + y * stride + x * 4, &v, 4);
      }
    cairo_surface_mark_dirty(emblem);
  }
  ~rCairo() {
    cairo_font_options_destroy(font_options);
    cairo_font_face_destroy(font);
    cairo_surface_destroy(emblem);
    cairo_surface_destroy(shadow);
    cairo_surface_destroy(target);
  }

  void Draw() {
    cairo_t* cr = cairo_create(target);
    set_argb(cr, 0xFF303840u);
    cairo_paint(cr);
    // Face.
    cairo_pattern_t* face = cairo_pattern_create_radial(kCentre, kCentre, 0, kCentre, kCentre, 180);
    stop_argb(face, 0, 0xFFF8F4E8u);
    stop_argb(face, 0.85, 0xFFD8D0B8u);
    stop_argb(face, 1, 0xFF908870u);
    cairo_arc(cr, kCentre, kCentre, 180, 0, 2 * kPi);
    cairo_set_source(cr, face);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(face);
    set_argb(cr, 0xFF404040u);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    // Ticks.
    set_argb(cr, 0xFF303030u);
    for (int i = 0; i < 60; ++i) {
      const double a = i * 6 * kPi / 180, s = std::sin(a), co = std::cos(a);
      const double r1 = i % 5 == 0 ? 148 : 160;
      cairo_set_line_width(cr, i % 5 == 0 ? 5 : 2);
      cairo_move_to(cr, kCentre + s * r1, kCentre - co * r1);
      cairo_line_to(cr, kCentre + s * 172, kCentre - co * 172);
      cairo_stroke(cr);
    }
    // Numerals.
    cairo_set_font_face(cr, font);
    cairo_set_font_size(cr, kNumeralEm);
    cairo_set_font_options(cr, font_options);
    set_argb(cr, kNumeralArgb);
    const std::vector<rPointDouble>& origins = numeral_origins();
    for (int i = 0; i < 12; ++i) {
      cairo_move_to(cr, origins[i].x, origins[i].y);
      cairo_show_text(cr, kNumerals[i]);
    }
    // Emblem.
    cairo_save(cr);
    cairo_rectangle(cr, kCentre - 32, 250, 64, 64);
    cairo_set_source_surface(cr, emblem, kCentre - 32, 250);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_fill(cr);
    cairo_restore(cr);
    // Hand shadows: the hands' coverage in an 8-bit mask, blurred, then
    // painted through it; the hands on top. As ours does, only the hands'
    // box and the blur's reach around it are cleared, blurred and painted
    // (the rest of the mask stays empty, so the picture is the same).
    const rBox box = shadow_box();
    cairo_t* sh = cairo_create(shadow);
    cairo_set_operator(sh, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(sh, box.x, box.y, box.w, box.h);
    cairo_fill(sh);
    cairo_set_operator(sh, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(sh, 0, 0, 0, 1);
    for (const rHand& h : kHands) {
      rPointDouble poly[4];
      hand_polygon(h, poly);
      cairo_save(sh);
      cairo_translate(sh, kCentre + kShadowOffset, kCentre + kShadowOffset);
      cairo_rotate(sh, h.angle * kPi / 180);
      cairo_move_to(sh, poly[0].x, poly[0].y);
      for (int i = 1; i < 4; ++i) cairo_line_to(sh, poly[i].x, poly[i].y);
      cairo_close_path(sh);
      cairo_fill(sh);
      cairo_restore(sh);
    }
    cairo_destroy(sh);
    cairo_surface_flush(shadow);
    const int stride = cairo_image_surface_get_stride(shadow);
    box_blur_a8(cairo_image_surface_get_data(shadow) + box.y * stride + box.x, box.w, box.h, stride,
                kShadowBlurRadius, tmp);
    cairo_surface_mark_dirty_rectangle(shadow, box.x, box.y, box.w, box.h);
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_clip(cr);
    set_argb(cr, 0x80000000u);
    cairo_mask_surface(cr, shadow, 0, 0);
    cairo_restore(cr);
    for (const rHand& h : kHands) {
      rPointDouble poly[4];
      hand_polygon(h, poly);
      cairo_save(cr);
      cairo_translate(cr, kCentre, kCentre);
      cairo_rotate(cr, h.angle * kPi / 180);
      cairo_move_to(cr, poly[0].x, poly[0].y);
      for (int i = 1; i < 4; ++i) cairo_line_to(cr, poly[i].x, poly[i].y);
      cairo_close_path(cr);
      set_argb(cr, h.argb);
      cairo_fill(cr);
      cairo_restore(cr);
    }
    set_argb(cr, 0xFF202830u);
    cairo_arc(cr, kCentre, kCentre, 9, 0, 2 * kPi);
    cairo_fill(cr);
    // Glass highlight.
    cairo_pattern_t* glass = cairo_pattern_create_linear(0, 40, 0, 200);
    stop_argb(glass, 0, 0x90FFFFFFu);
    stop_argb(glass, 1, 0x00FFFFFFu);
    cairo_save(cr);
    cairo_translate(cr, kCentre, 120);
    cairo_scale(cr, 130, 80);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_set_source(cr, glass);
    cairo_fill(cr);
    cairo_pattern_destroy(glass);
    cairo_destroy(cr);
    cairo_surface_flush(target);
  }
};

void save_ours(const rOurs& ours, const char* name) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_surface_flush(s);
  uint8_t* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const uint8_t* p = ours.buffer.row_ptr(y) + x * 4;  // opaque: no premultiplying needed
      const uint32_t v = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      std::memcpy(d + y * stride + x * 4, &v, 4);
    }
  cairo_surface_mark_dirty(s);
  cairo_surface_write_to_png(s, name);
  cairo_surface_destroy(s);
}

void BM_Ours(benchmark::State& state) {
  rOurs rig;
  for (auto _ : state) rig.Draw();
}

void BM_Cairo(benchmark::State& state) {
  rCairo rig;
  for (auto _ : state) rig.Draw();
}

// Alternating rounds, so that a change of load falls on both; one frame of
// each is kept to look at.
double median_ratio(int rounds) {
  rOurs ours;
  rCairo cairo;
  const double ratio =
      bench::run_case({"face", [&] { ours.Draw(); }, [&] { cairo.Draw(); }, nullptr}, rounds).median;
  save_ours(ours, "bench_face_ours.png");
  cairo_surface_write_to_png(cairo.target, "bench_face_cairo.png");
  return ratio;
}

}  // namespace

int main(int argc, char** argv) {
  framework_start(argc, argv);
  qsf_renderer_start();
  benchmark::RegisterBenchmark("ours", BM_Ours)->Unit(benchmark::kMicrosecond)->Repetitions(3);
  benchmark::RegisterBenchmark("cairo", BM_Cairo)->Unit(benchmark::kMicrosecond)->Repetitions(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double ratio = median_ratio(15);
  benchmark::Shutdown();
  qsf_renderer_stop();
  framework_stop();
  std::printf("ours/cairo time ratio: %.3f\n", ratio);
  return 0;
}
