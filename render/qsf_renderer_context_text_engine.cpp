// The text engine: one line of glyph outlines from the selected font,
// placed by their advances, aligned against the drawing point, turned and
// scaled about it or bent along one or two guide paths. Every glyph and
// every line goes through RenderPath, so the shadow, the fills, the clip,
// the transformations, global alpha and gamma apply to text as to shapes.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "agg_conv_segmentator.h"
#include "agg_trans_double_path.h"
#include "agg_trans_single_path.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_state.h"
#include "render/qsf_renderer_text.h"
#include "render/qsf_renderer_text_reading.h"
#include "render/qsf_renderer_vertex.h"

namespace {

// A glyph made by the engine for this text alone.
struct rOwnedGlyph {
  agg::glyph_cache glyph{};
  std::vector<agg::int8u> data;
};

struct rGlyphStep {
  int32_t code = 0;
  const agg::glyph_cache* glyph = nullptr;  // nullptr: no glyph, skipped
  std::shared_ptr<rOwnedGlyph> own;
};

// The cache files glyphs under the low 16 bits of their code, where a code
// above FFFF hexadecimal would meet the glyph of another; such glyphs are
// made by the engine for each text and never enter the cache.
std::shared_ptr<rOwnedGlyph> engine_glyph(cFont& font, unsigned code) {
  auto* tt = dynamic_cast<cFontWinTT*>(&font);
  font_engine_type* engine = tt != nullptr ? tt->GetEngine() : nullptr;
  if (engine == nullptr || !engine->prepare_glyph(code) || engine->glyph_index() == 0 ||
      engine->data_type() != agg::glyph_data_outline)
    return nullptr;
  auto own = std::make_shared<rOwnedGlyph>();
  own->data.resize(engine->data_size());
  engine->write_glyph_to(own->data.data());
  own->glyph.glyph_index = engine->glyph_index();
  own->glyph.data = own->data.data();
  own->glyph.data_size = engine->data_size();
  own->glyph.data_type = engine->data_type();
  own->glyph.bounds = engine->bounds();
  own->glyph.advance_x = engine->advance_x();
  own->glyph.advance_y = engine->advance_y();
  return own;
}

// The text points of a reader from its start, each with its glyph. A code
// the face has no glyph for (FreeType's index 0, the missing-glyph box) is
// skipped like one the cache cannot give.
void read_glyphs(rTextReader* reader, cFont& font, std::vector<rGlyphStep>& steps) {
  font_cache_type& cache = *font.GetCacheManager();
  steps.clear();
  std::vector<int32_t> points;
  text_reader_points(reader, points);
  for (int32_t code : points) {
    rGlyphStep step;
    step.code = code;
    if (code > 0xFFFF) {
      step.own = engine_glyph(font, static_cast<unsigned>(code));
      if (step.own != nullptr) step.glyph = &step.own->glyph;
    } else {
      const agg::glyph_cache* glyph = cache.glyph(static_cast<unsigned>(code));
      if (glyph != nullptr && glyph->glyph_index != 0 && glyph->data_type == agg::glyph_data_outline)
        step.glyph = glyph;
    }
    steps.push_back(std::move(step));
  }
}

void extent_of(const std::vector<rGlyphStep>& steps, rRectDouble& e) {
  e = rRectDouble{0, 0, 0, 0};
  double px = 0, py = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const agg::glyph_cache* g = steps[i].glyph;
    if (g == nullptr) continue;
    if (i == 0) {
      e.left = g->bounds.x1, e.top = g->bounds.y1, e.right = g->bounds.x2, e.bottom = g->bounds.y2;
      if (g->bounds.x1 == g->bounds.x2) e.right = e.left + g->advance_x;
    } else {
      e.right = std::max(e.right, px + g->bounds.x2);
      e.top = std::min(e.top, py + g->bounds.y1);
      e.bottom = std::max(e.bottom, py + g->bounds.y2);
    }
    px += g->advance_x, py += g->advance_y;
  }
}

// Where the pen starts against the drawing point, and the turn and scale
// about it.
struct rPlacement {
  rRectDouble extent{0, 0, 0, 0};
  double width = 0;
  double dx = 0;
  double dy = 0;
  bool turned = false;
  agg::trans_affine turn;
};

void place(const cFont& font, const rTextState& t, const std::vector<rGlyphStep>& steps, double x, double y,
           rPlacement& p) {
  extent_of(steps, p.extent);
  p.width = p.extent.right - p.extent.left;
  const double top_gap = font.IsFlipped() ? p.extent.bottom : -p.extent.top;
  p.dx = t.TextAlignH == ALIGN_RIGHT ? -p.width : t.TextAlignH == ALIGN_CENTER ? -p.width / 2 : 0;
  p.dy = 0;
  if (t.TextAlignV == ALIGN_CENTER) p.dy = -(font.GetTextHeight() / 2 - font.GetDescent());
  if (t.TextAlignV == ALIGN_TOP) p.dy = -top_gap;
  if (!font.IsFlipped()) p.dy = -p.dy;
  p.turned = t.TextAngle != 0 || t.TextScaleX != 1 || t.TextScaleY != 1;
  if (p.turned) {
    p.turn = agg::trans_affine_translation(-x, -y);
    p.turn *= agg::trans_affine_scaling(t.TextScaleX, t.TextScaleY);
    p.turn *= agg::trans_affine_rotation(agg::deg2rad(t.TextAngle));
    p.turn *= agg::trans_affine_translation(x, y);
  }
}

// One or two guide paths as a transformer of glyph coordinates.
class text_guide {
 public:
  text_guide(agg::path_storage& guide1, agg::path_storage* guide2, uint8_t base_length_on, double base_length,
             uint8_t keep_x_scale, double ascent)
      : mDouble(guide2 != nullptr) {
    agg::conv_curve<agg::path_storage> curve1(guide1);
    if (mDouble) {
      agg::conv_curve<agg::path_storage> curve2(*guide2);
      mTwo.base_height(-ascent);
      mTwo.preserve_x_scale(keep_x_scale != 0);
      if (base_length_on != 0) mTwo.base_length(base_length);
      mTwo.add_paths(curve1, curve2);
    } else {
      mOne.preserve_x_scale(keep_x_scale != 0);
      if (base_length_on != 0) mOne.base_length(base_length);
      mOne.add_path(curve1);
    }
  }
  void transform(double* x, double* y) const {
    // AGG finds the guide's piece by an index from the coordinate and reads
    // past its vertices for a coordinate that is no number, for a guide of no
    // length and for a coordinate on the guide's very end (which it reads as
    // the start of a piece after the last). Such points stay where they are,
    // and the end is taken as just beyond it, which AGG extends the last
    // piece to: the same point.
    const double end = total_length();
    if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(end) || end <= 0) return;
    if (*x >= end * (1 - 1e-12)) *x = std::max(*x, end * (1 + 1e-9) + 1e-9);
    if (mDouble)
      mTwo.transform(x, y);
    else
      mOne.transform(x, y);
  }
  double total_length() const { return mDouble ? mTwo.total_length1() : mOne.total_length(); }
  bool is_double() const { return mDouble; }

 private:
  bool mDouble;
  agg::trans_single_path mOne;
  agg::trans_double_path mTwo;
};

// Copies a source into a path through the glyph chain: the guide (curves
// flattened and cut into short pieces first, so that they bend), or the
// turn, or as it stands.
template <class Source>
void through_chain(Source& source, agg::path_storage& out, text_guide* guide, double curve_scale,
                   agg::trans_affine* turn) {
  if (guide != nullptr) {
    agg::conv_curve<Source> curves(source);
    curves.approximation_scale(curve_scale);
    agg::conv_segmentator<agg::conv_curve<Source>> pieces(curves);
    pieces.approximation_scale(3.0);
    agg::conv_transform<agg::conv_segmentator<agg::conv_curve<Source>>, text_guide> bent(pieces, *guide);
    out.concat_path(bent);
  } else if (turn != nullptr) {
    agg::conv_transform<Source> turned(source, *turn);
    out.concat_path(turned);
  } else {
    out.concat_path(source);
  }
}

}  // namespace

double cRendererSurface::MeasureTextWidth(rTextReader* reader) {
  cFont* font = mState.text.Font;
  font_cache_type* cache = font != nullptr ? font->GetCacheManager() : nullptr;
  if (cache == nullptr) return 0;
  std::vector<rGlyphStep> steps;
  read_glyphs(reader, *font, steps);
  double width = 0;
  for (const rGlyphStep& s : steps)
    if (s.glyph != nullptr) width += s.glyph->advance_x;
  return width;
}

void cRendererSurface::MeasureTextExtent(rTextReader* reader, rRectDouble& extent) {
  extent = rRectDouble{0, 0, 0, 0};
  cFont* font = mState.text.Font;
  font_cache_type* cache = font != nullptr ? font->GetCacheManager() : nullptr;
  if (cache == nullptr) return;
  std::vector<rGlyphStep> steps;
  read_glyphs(reader, *font, steps);
  extent_of(steps, extent);
}

void cRendererSurface::MeasureTextBounds(rTextReader* reader, uint8_t plain, rRectDouble& bounds, double x,
                                         double y) {
  bounds = rRectDouble{0, 0, 0, 0};
  cFont* font = mState.text.Font;
  font_cache_type* cache = font != nullptr ? font->GetCacheManager() : nullptr;
  if (cache == nullptr) return;
  std::vector<rGlyphStep> steps;
  read_glyphs(reader, *font, steps);
  rPlacement p;
  place(*font, mState.text, steps, x, y, p);
  const double x1 = p.extent.left + x + p.dx, y1 = p.extent.top + y + p.dy;
  const double x2 = p.extent.right + x + p.dx, y2 = p.extent.bottom + y + p.dy;
  bounds = rRectDouble{y1, x1, x2, y2};
  if (plain != 0 || !p.turned) return;
  double xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
  for (int i = 0; i < 4; ++i) p.turn.transform(&xs[i], &ys[i]);
  bounds.left = *std::min_element(xs, xs + 4), bounds.right = *std::max_element(xs, xs + 4);
  bounds.top = *std::min_element(ys, ys + 4), bounds.bottom = *std::max_element(ys, ys + 4);
}

void cRendererSurface::RenderTextBox(const agg::path_storage& box, const agg::rgba8& color) {
  FreeFilterLayer();
  if (!mAttached) return;
  agg::path_storage& work = mWorkPath.GetStorage();
  work = box;
  SetCurrentPath(&work, 0, 0);
  mSource.attach(mState.general.PixelSnap != 0 ? static_cast<vertex_source_base*>(&mSnapRef)
                                               : static_cast<vertex_source_base*>(&mPath));
  PrepareTransforms();
  RenderSolid(mFillEnd, true, 0, color);
}

void cRendererSurface::RenderText(rTextReader* reader, cHitTest* hit, double x, double y,
                                  agg::path_storage* guide1, agg::path_storage* guide2,
                                  uint8_t base_length_on, double base_length, uint8_t stop_at_end,
                                  uint8_t keep_x_scale) {
  cFont* font = mState.text.Font;
  font_cache_type* cache = font != nullptr ? font->GetCacheManager() : nullptr;
  if (cache == nullptr || reader == nullptr) return;
  const rTextState& t = mState.text;
  if (font->GetHinting() != (t.TextHinting != 0)) font->SetHinting(t.TextHinting != 0);
  std::vector<rGlyphStep> steps;
  read_glyphs(reader, *font, steps);
  if (steps.empty()) return;

  rPlacement p;
  place(*font, t, steps, x, y, p);
  std::unique_ptr<text_guide> guide;
  if (guide1 != nullptr)
    guide = std::make_unique<text_guide>(*guide1, guide2, base_length_on, base_length, keep_x_scale,
                                         font->GetAscent());
  agg::trans_affine* turn = guide == nullptr && p.turned ? &p.turn : nullptr;
  const double curve_scale = guide != nullptr && guide->is_double() ? 5.0 : 2.0;
  const double start_x = guide != nullptr ? p.dx : x + p.dx;
  const double start_y = guide != nullptr ? p.dy : y + p.dy;
  const bool stops = guide != nullptr && stop_at_end != 0;
  const double total = guide != nullptr ? guide->total_length() : 0;

  // How far the glyphs run: up to the guide's end when they stop there.
  double laid = p.width;
  if (stops) {
    double advance = 0;
    for (const rGlyphStep& s : steps) {
      if (s.glyph == nullptr) continue;
      if (total < advance) break;
      advance += s.glyph->advance_x;
    }
    laid = advance;
  }
  const double laid_or_width = laid != 0 ? laid : p.width;

  const double sign = font->IsFlipped() ? -1.0 : 1.0;
  if (t.TextBackgroundOn != 0 && t.TextBackground.alpha != 0 &&
      !(mRecording != nullptr && mRecordOnly != 0)) {
    const double a = font->GetAscent(), b = font->GetDescent() + font->GetLeading();
    const double up = font->IsFlipped() ? b : a, down = font->IsFlipped() ? a : b;
    agg::path_storage rect, box;
    if (guide != nullptr) {
      rect.move_to(p.dx, p.dy - up), rect.line_to(p.dx + laid, p.dy - up);
      rect.line_to(p.dx + laid, p.dy + down), rect.line_to(p.dx, p.dy + down);
      rect.close_polygon();
      agg::conv_segmentator<agg::path_storage> pieces(rect);
      pieces.approximation_scale(3.0);
      agg::conv_transform<agg::conv_segmentator<agg::path_storage>, text_guide> bent(pieces, *guide);
      box.concat_path(bent);
    } else {
      const double x1 = x + p.dx, x2 = x1 + laid_or_width, y1 = y + p.dy - up, y2 = y + p.dy + down;
      rect.move_to(x1, y1), rect.line_to(x2, y1), rect.line_to(x2, y2), rect.line_to(x1, y2);
      rect.close_polygon();
      if (turn != nullptr) {
        agg::conv_transform<agg::path_storage> turned(rect, *turn);
        agg::conv_segmentator<agg::conv_transform<agg::path_storage>> pieces(turned);
        pieces.approximation_scale(3.0);
        box.concat_path(pieces);
      } else {
        box = rect;
      }
    }
    RenderTextBox(box, t.TextBackground.Agg());
  }

  // Underline and strike-out, whole or one piece per word.
  auto line_at = [&](double offset, bool piecewise, agg::path_storage& out) {
    agg::path_storage line;
    const double ly = start_y + offset;
    if (!piecewise) {
      line.move_to(start_x, ly), line.line_to(start_x + laid_or_width, ly);
    } else {
      double px = start_x;
      bool open = false;
      double run_start = 0, run_end = 0;
      for (const rGlyphStep& s : steps) {
        if (s.glyph == nullptr) continue;
        if (stops && total < px - start_x) break;
        if (s.code == 32) {
          if (open) line.move_to(run_start, ly), line.line_to(run_end, ly);
          open = false;
        } else {
          if (!open) run_start = px, open = true;
          run_end = px + s.glyph->advance_x;
        }
        px += s.glyph->advance_x;
      }
      if (open) line.move_to(run_start, ly), line.line_to(run_end, ly);
    }
    through_chain(line, out, guide.get(), curve_scale, turn);
  };
  agg::path_storage underline, strikeout;
  if (t.Underline != 0) {
    const double k = t.UnderlineDivisor != 0 ? sign * font->GetDescent() * t.UnderlineDivisor / 100.0 : 0;
    line_at(k, t.UnderlinePiecewise != 0, underline);
  }
  if (t.Strikeout != 0) {
    const double k = t.StrikeoutDivisor != 0
                         ? sign * (font->GetTextHeight() * t.StrikeoutDivisor / 100.0 - font->GetDescent())
                         : 0;
    line_at(-k, t.StrikeoutPiecewise != 0, strikeout);
  }

  agg::path_storage& work = mWorkPath.GetStorage();
  const agg::rgba8 color = t.TextColor.Agg();
  font_engine_type::path_adaptor_type outline;
  auto pass = [&](cHitTest* pass_hit, bool shadow, bool draw) {
    auto stroke_line = [&](const agg::path_storage& line) {
      if (line.total_vertices() == 0) return;
      work = line;
      SetCurrentPath(&work, 0, 0);
      RenderPath(rmStroke, pass_hit, nullptr, shadow, draw);
    };
    stroke_line(underline);
    double px = start_x, py = start_y;
    for (const rGlyphStep& s : steps) {
      if (s.glyph == nullptr) continue;
      if (stops && total < px - start_x) break;
      const agg::glyph_cache* glyph = s.glyph;
      outline.init(glyph->data, glyph->data_size, px, py, 1.0);
      work.remove_all();
      through_chain(outline, work, guide.get(), curve_scale, turn);
      SetCurrentPath(&work, 0, 0);
      if (t.TextOutlined == 0)
        RenderPath(rmFill, pass_hit, &color, shadow, draw);
      else
        RenderPath(rmFillStroke, pass_hit, nullptr, shadow, draw);
      px += glyph->advance_x, py += glyph->advance_y;
    }
    stroke_line(strikeout);
  };

  if (mState.shadow.ShadowKind != shNone) {
    // The shadow pass draws nothing a recording keeps: recorded once, in
    // the drawing pass; with record only there is nothing to cast.
    if (mRecording == nullptr) {
      pass(nullptr, true, false);
    } else if (mRecordOnly == 0) {
      cPathGroup* recording = mRecording;
      mRecording = nullptr;
      pass(nullptr, true, false);
      mRecording = recording;
    }
    pass(hit, false, true);
  } else {
    pass(hit, true, true);
  }
}
