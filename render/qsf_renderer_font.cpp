// Fonts: point-size arithmetic and glyph-bound metrics (cFont), and the
// TrueType font over AGG's FreeType engine (cFontWinTT).
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "render/qsf_renderer_font.h"

namespace {

// How far Windows leans an upright face asked for in italic: x moves by this
// much per unit of height.
constexpr double cnFontSlant = 0.2;
// FreeType refuses larger pixel sizes.
constexpr double cnFontMaxHeight = 65535;

}  // namespace

// ===========================================================================
// cFont
// ===========================================================================

void cFont::SetMetrics(double ascent, double descent, double leading) {
  mAscent = ascent;
  mDescent = descent;
  mLeading = leading;
  mTextHeight = ascent + descent;
  mLineHeight = mTextHeight + leading;
}

void cFont::RefreshMetrics() {
  font_cache_type* cache = GetCacheManager();
  if (cache == nullptr) {
    SetMetrics(0, 0, 0);
    return;
  }
  // Unflipped outlines run y-down, so a glyph's top is its y1; the engine's
  // substitute for a missing character (glyph index 0) does not count.
  auto extent = [&](char code, bool top) -> std::optional<double> {
    const agg::glyph_cache* glyph = cache->glyph(uint8_t(code));
    if (glyph == nullptr || glyph->glyph_index == 0) return std::nullopt;
    return std::abs(double(top != mFlip ? glyph->bounds.y1 : glyph->bounds.y2));
  };
  const double ascent = extent('H', true).value_or(0);
  double descent = 0;
  for (char code : std::string_view("Qgjpqy")) descent = std::max(descent, extent(code, false).value_or(0));
  SetMetrics(ascent, descent, std::max(0.0, GetHeight() - ascent - descent));
}

bool cFont::SetPointSize(double points) {
  return SetHeight(mDPIY * points / 72);
}

double cFont::GetPointSize() const {
  return mDPIY == 0 ? 0 : GetHeight() * 72 / mDPIY;
}

void cFont::SetDPI(uint32_t x, uint32_t y) {
  mDPIX = x;
  mDPIY = y;
}

double cFont::DefaultHeight() const {
  return mDPIY == 0 ? 16 : mDPIY * 12.0 / 72;
}

// ===========================================================================
// cFontWinTT
// ===========================================================================

cFontWinTT::cFontWinTT()
    : mEngine(std::make_unique<font_engine_type>(32)),
      mCache(std::make_unique<font_cache_type>(*mEngine, 32)) {
  // At 72 dpi the engine's sizes are pixels and keep their fractions (its
  // pixel-size mode would cut them to whole pixels).
  mEngine->resolution(72);
}

cFontWinTT::~cFontWinTT() = default;

double cFontWinTT::EffectiveHeight(double height, bool flip) const {
  const double size = float_equal(height, 0) ? DefaultHeight() : height;
  return flip ? -size : size;
}

bool cFontWinTT::ResolveFile(std::string_view face, uint8_t style, rFontFile& file) {
  const std::string key = str_upper(face);
  for (const std::vector<rPin>* list : {&mPins, &mResolved}) {
    for (const rPin& pin : *list) {
      if (pin.face == key && pin.style == style) {
        file = pin.file;
        return true;
      }
    }
  }
  if (!font_resolve_face(face, style, file)) return false;
  mResolved.push_back(rPin{key, style, file});
  return true;
}

bool cFontWinTT::ReadFace(const rFontFile& file, rFontFaceInfo& info) {
  for (const rKnownFace& known : mKnownFaces) {
    if (known.file.file == file.file && known.file.index == file.index) {
      info = known.info;
      return true;
    }
  }
  if (!font_read_face(file, info)) return false;
  mKnownFaces.push_back(rKnownFace{file, info});
  return true;
}

void cFontWinTT::PinFaceFile(std::string_view face, uint8_t style, std::string_view file, uint32_t index) {
  rPin pin{str_upper(face), style, rFontFile{std::string(file), index}};
  auto same = std::find_if(mPins.begin(), mPins.end(),
                           [&](const rPin& p) { return p.face == pin.face && p.style == pin.style; });
  if (same != mPins.end()) {
    *same = std::move(pin);
  } else {
    mPins.push_back(std::move(pin));
  }
}

bool cFontWinTT::LoadEngineFace(const rFontFile& file, double em, bool flip_y, bool shear) {
  if (!mEngine->load_font(file.file.c_str(), file.index, agg::glyph_ren_outline)) return false;
  // A symbol face without a Unicode map keeps the map FreeType chose for it.
  mEngine->char_map(FT_ENCODING_UNICODE);
  mEngine->flip_y(flip_y);
  // The engine applies the matrix after the flip, where the tops of flipped
  // glyphs lie at negative y.
  mEngine->transform(shear ? agg::trans_affine(1, 0, flip_y ? -cnFontSlant : cnFontSlant, 1, 0, 0)
                           : agg::trans_affine());
  return mEngine->height(em);
}

bool cFontWinTT::CreateFont(std::string_view face, double height, uint8_t style) {
  const double size = std::fabs(height);
  if (face.empty() || !(size > 0 && size <= cnFontMaxHeight)) return false;
  rFontFile file;
  rFontFaceInfo info;
  if (!ResolveFile(face, style, file) || !ReadFace(file, info)) return false;
  // A negative height is the cell height, which Windows takes as the Windows
  // ascent plus descent.
  double em = size;
  const int32_t cell = info.has_win_metrics ? info.win_ascent + info.win_descent : info.cell;
  if (height < 0 && cell > 0) em = std::min(size * info.units_per_em / cell, cnFontMaxHeight);
  // Windows slants an upright face asked for in italic; a face without a
  // bold cut stays as it is.
  const bool shear = (style & cnFontItalic) != 0 && !info.italic;
  if (!LoadEngineFace(file, em, height > 0, shear)) {
    // The engine may have dropped its face: bring the previous one back.
    if (!mFaceFile.file.empty()) LoadEngineFace(mFaceFile, mEm, !mFlip, mShear);
    return false;
  }
  mFace = face;
  mHeight = size;
  mStyle = style;
  mFlip = height < 0;
  mFaceFile = std::move(file);
  mFaceInfo = info;
  mEm = em;
  mShear = shear;
  RefreshMetrics();
  return true;
}

bool cFontWinTT::Select(std::string_view face, uint8_t style, double height) {
  bool ok = false;
  if (face.empty()) {
    ok = SetHeight(height);
    ok = SetStyle(style) && ok;
  } else if (std::isfinite(height)) {
    const bool zero = float_equal(height, 0);
    const double size = zero ? DefaultHeight() : std::fabs(height);
    const bool flip = !zero && height < 0;
    // The height is compared in its stored form, so that a negative or zero
    // height selected again does not create the font again.
    if (face == mFace && float_equal(size, mHeight) && flip == mFlip && style == mStyle && !mChanged) {
      ok = true;
    } else {
      ok = CreateFont(face, flip ? -size : size, style);
    }
  }
  mChanged = false;
  return ok;
}

bool cFontWinTT::SetFace(std::string_view face) {
  bool ok = false;
  if (!face.empty()) {
    ok = (face == mFace && !mChanged) || CreateFont(face, EffectiveHeight(mHeight, mFlip), mStyle);
  }
  mChanged = false;
  return ok;
}

bool cFontWinTT::SetHeight(double height) {
  bool ok = false;
  if (std::isfinite(height)) {
    const bool zero = float_equal(height, 0);
    const double size = zero ? (mFace.empty() ? 0 : DefaultHeight()) : std::fabs(height);
    const bool flip = !zero && height < 0;
    if (float_equal(size, mHeight) && flip == mFlip && !mChanged) {
      ok = true;
    } else if (mFace.empty()) {
      mHeight = size;
      mFlip = flip;
      ok = true;
    } else {
      ok = CreateFont(mFace, flip ? -size : size, mStyle);
    }
  }
  mChanged = false;
  return ok;
}

bool cFontWinTT::SetStyle(uint8_t style) {
  bool ok = true;
  if (mFace.empty() || (style == mStyle && !mChanged)) {
    mStyle = style;
  } else {
    // Negated when flipped, so that a cell height stays a cell height.
    ok = CreateFont(mFace, EffectiveHeight(mHeight, mFlip), style);
  }
  mChanged = false;
  return ok;
}

void cFontWinTT::SetHinting(bool on) {
  mEngine->hinting(on);
}

bool cFontWinTT::GetHinting() const {
  return mEngine->hinting();
}

void cFontWinTT::RefreshMetrics() {
  if (mFaceFile.file.empty()) {
    SetMetrics(0, 0, 0);
    return;
  }
  const rFontFaceInfo& info = mFaceInfo;
  if (!info.has_win_metrics) {
    cFont::RefreshMetrics();
    return;
  }
  // Windows reports whole pixels, and an external leading of what the hhea
  // line gap adds beyond the Windows ascent and descent.
  const double scale = mEm / info.units_per_em;
  const int32_t gap = std::max(0, info.hhea_line_gap - ((info.win_ascent + info.win_descent) -
                                                        (info.hhea_ascender - info.hhea_descender)));
  SetMetrics(std::round(info.win_ascent * scale), std::round(info.win_descent * scale),
             std::round(gap * scale));
}
