// The drawing context's graphics state: colours, the pen, fill, shadow,
// image and text groups, and the caller's snapshots of the pen, fill and
// shadow.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "agg_color_rgba.h"
#include "agg_math_stroke.h"
#include "agg_trans_affine.h"
#include "core/qsf_base_object.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_path_lists.h"
#include "render/qsf_renderer_transformations.h"

class cBitmap;
class cFont;
class cGradient;
class cGradientColorRamp;
class cRendererSurface;

// A stored colour: the colour value (grey, red, green, blue, alpha) and the
// alpha the caller asked for. Global alpha never changes it; it reaches the
// drawing through the rasterizer's coverage.
struct rStateColor {
  uint8_t grey = 0;
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 0;
  uint8_t requested = 0;

  // From a renderer colour word (red in bits 0-7, alpha in 24-31).
  static rStateColor FromWord(uint32_t color);
  uint32_t Word() const;
  agg::rgba8 Agg() const { return agg::rgba8(red, green, blue, alpha); }
  // The colour value again from the requested alpha.
  void Rederive() { alpha = requested; }
};

// Renderer colour words from the caller's forms.
inline uint32_t color_from_argb(uint32_t argb) {
  return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
}
inline uint32_t color_from_parts(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16 | uint32_t{alpha} << 24;
}
// 0xRRGGBB (top byte ignored) with its alpha.
inline uint32_t color_from_rgb(uint32_t rgb, uint8_t alpha) {
  return color_from_argb((rgb & 0xFFFFFFu) | uint32_t{alpha} << 24);
}

// The per-drawing bitmap filter: the offscreen layer, a keep flag (false on
// entry; set it to take ownership of the bitmap) and the user object.
using tFilterCallback = std::function<void(cBitmap* bitmap, bool& keep, cBase* user)>;
// Draws a fill pattern tile through the nested context.
using tPatternDraw = std::function<void(cRendererSurface* context, int32_t user)>;

enum eFillKind : uint8_t { fkNone = 0, fkSolid = 1, fkPattern = 2, fkGradient = 3 };
enum ePenKind : uint8_t { pkNone = 0, pkSolid = 1, pkDashed = 2 };
enum eShadowKind : uint8_t { shNone = 0, shDrop = 1, shZoom = 3 };
enum eRenderMode : uint8_t { rmFill = 1, rmStroke = 2, rmFillStroke = 3 };

struct rGeneralState {
  uint8_t Culling = 0;
  uint8_t CompositionMode = 0;
  uint8_t GlobalAlpha = 255;
  double Gamma = 1.0;
  uint8_t PixelSnap = 0;
  double SnapX = -1;
  double SnapY = -1;
  uint8_t FilterOn = 0;
  tFilterCallback FilterCallback;
  double FilterMargin = 0;
  cBase* FilterUser = nullptr;
  rStateColor SVGColor;
};

struct rTransformationState {
  cTransformationsStack Transformations;
  agg::trans_affine ViewportMatrix;
};

struct rClipState {
  uint8_t ClipOn = 0;
  uint8_t ClipDirty = 0;
  cClipSegments Clips;
};

// The copyable part of the pen group (the containers live beside it).
struct rPenSettings {
  uint8_t SavedPenKind = pkSolid;
  uint8_t PenKind = pkSolid;
  uint8_t PenGradientOn = 0;
  rStateColor PenColor = rStateColor::FromWord(0xFF000000u);
  int32_t LineCap = agg::butt_cap;
  int32_t LineJoin = agg::miter_join;
  double MiterLimit = 4.0;
  double PenWidth = 1.0;
  double PenWidthScale = 1.0;
  uint8_t PenDistortion = 0;
  uint8_t MarkersOn = 0;
  uint8_t StartMarkerOn = 0;
  uint8_t EndMarkerOn = 0;
  double MarkerScale = 0;
  uint8_t MarkerScaleOn = 0;
  double StartMarkerSize = 1.0;
  double EndMarkerSize = 1.0;
  uint8_t PenGradientKind = 0;
  cGradient* PenGradient = nullptr;
};

struct rPenState {
  rPenSettings s;
  cDashSegments Dashes;
  cCustomPath StartMarker;
  cCustomPath EndMarker;
};

struct rFillSettings {
  uint8_t SavedFillKind = fkSolid;
  uint8_t FillKind = fkSolid;
  rStateColor FillColor = rStateColor::FromWord(0xFFFFFFFFu);
  uint8_t EvenOdd = 0;
  uint8_t PatternValid = 0;
  uint8_t FillGradientKind = 0;
  cGradient* FillGradient = nullptr;
  uint8_t DistortionOn = 0;
  int32_t WaveOrder = 0;
  int32_t SwirlOrder = 0;
  double DistortionX = 0;
  double DistortionY = 0;
  double DistortionPeriod = 1.0;
  double DistortionAmplitude = 10.0;
  double DistortionPhase = 0;
};

struct rFillState {
  rFillSettings s;
  std::unique_ptr<owned_rgba_buffer> Pattern;  // the tile, grown on demand
};

struct rShadowState {
  uint8_t SavedShadowKind = shNone;
  uint8_t ShadowKind = shNone;
  uint8_t ShadowEffect = 1;
  uint8_t ShadowDirection = 3;
  rStateColor ShadowColor = rStateColor::FromWord(0xFF7F7F7Fu);
  double ShadowBlur = 5.0;
  double ShadowSize = 5.0;
  uint8_t ShadowFromFill = 1;
  cGradientColorRamp* ShadowGradient = nullptr;
};

struct rImageState {
  uint8_t ImageFilter = 0;
  uint8_t DownscaleCheck = 0;
  double DownscaleLimitX = 0.35;
  double DownscaleLimitY = 0.35;
  rStateColor SpareColor = rStateColor::FromWord(0xFF000000u);
};

struct rTextState {
  uint8_t TextOutlined = 0;
  rStateColor TextColor = rStateColor::FromWord(0xFF000000u);
  cFont* Font = nullptr;
  uint8_t TextAlignH = 1;  // ALIGN_LEFT
  uint8_t TextAlignV = 5;  // ALIGN_BOTTOM: on the baseline
  double TextAngle = 0;
  double TextScaleX = 1.0;
  double TextScaleY = 1.0;
  double LineSpacing = 5.0;
  uint8_t TextGradientFit = 0;
  uint8_t TextHinting = 0;
  uint8_t TextBackgroundOn = 0;
  rStateColor TextBackground = rStateColor::FromWord(0xFF00FFFFu);
  uint8_t Underline = 0;
  uint8_t UnderlinePiecewise = 0;
  uint8_t UnderlineDivisor = 30;
  uint8_t Strikeout = 0;
  uint8_t StrikeoutPiecewise = 0;
  uint8_t StrikeoutDivisor = 50;
};

// The whole graphics state of a drawing context.
struct rRendererState {
  rGeneralState general;
  rTransformationState transformation;
  rClipState clip;
  rPenState pen;
  rFillState fill;
  rShadowState shadow;
  rImageState image;
  rTextState text;
};

// The gradient kind 1..14 a gradient object is drawn as; 0 for nullptr,
// anything that is not a gradient, or one whose constructor did not finish.
uint8_t gradient_kind_of(const cBase* gradient);

// Snapshots of the pen, fill and shadow groups. With defaults the snapshot
// holds the group of a fresh context; without, the context fills it.
class cPen : public cBase {
 public:
  explicit cPen(bool defaults = false);
  rPenSettings settings;
  cDashSegments Dashes;
  cCustomPath StartMarker;
  cCustomPath EndMarker;
};

class cFill : public cBase {
 public:
  explicit cFill(bool defaults = false);
  rFillSettings settings;
  std::unique_ptr<owned_rgba_buffer> Pattern;  // none when the state had none
};

class cShadow : public cBase {
 public:
  explicit cShadow(bool defaults = false);
  rShadowState settings;
};
