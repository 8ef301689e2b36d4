// Gradient fills and strokes as a skin document describes them, and the
// ping-pong animation of a gradient's distortion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/qsf_base_flow.h"

class cBitmap;
class cGradient;
class cRendererSurface;
struct rRFToken;

// A gradient fill or stroke as a document describes it.
struct rGradient {
  struct rStop {
    double offset = 0;
    uint32_t color = 0;
  };
  bool used = false;
  uint8_t kind = 1, patt = 0;
  bool fitto = true, tieto = true, flips = false;
  int32_t alpha = 255, steps = 256;
  double d1 = 0, d2 = 1000, fx = 0, fy = 0;
  uint32_t c1 = 0xFFFFFFFF, c2 = 0xFF000000;
  double ofsx = 0, ofsy = 0, skwx = 0, skwy = 0, szdx = 0, szdy = 0, rang = 0;
  std::string bmpfn;
  bool duse = false;
  uint8_t dist = 0;
  double dscx = 0, dscy = 0;
  int32_t dsms = 10;
  double dspe = 1.0, dipe = 0.5, dsam = 100.0, diam = 0.5, dsph = 0.0, diph = 0.1;
  bool dxpe = false, dxam = false, dxph = true, stoo = false;
  int32_t maxs = 5, refn = 0;
  std::vector<rStop> stops;

  // Painting: the renderer gradient built from the descriptor on first use
  // (nullptr when it builds none), and the three ways of applying it.
  cGradient* BuildGradient();
  bool ApplyFill(cRendererSurface* surface);       // fitted to the drawn shape's own box
  bool ApplyEntryFill(cRendererSurface* surface);  // the fill-gradient style entry
  bool ApplyPen(cRendererSurface* surface);        // the pen-gradient style entry
  void EndApply(cRendererSurface* surface);        // after drawing with ApplyFill
  // The descriptor's own distortion onto the surface, when it has one.
  void ApplyDistortion(cRendererSurface* surface) const;
  // Drops the built gradient (not the picture), so that changed fields take
  // effect at the next apply.
  void FreeGradient();
  // The BITMAP kind's picture; SetImage takes over the holder's share.
  cBitmap* Image() const { return paint.image; }
  void SetImage(cBitmap* bitmap);

  // Where a bare `bmpfn` may be found on disk besides the embedded-file
  // table: the skin's own folder, in the program's file-name form ("\"
  // between folders); empty keeps the lookup to the table.
  std::string folder;
  // Copied into the animation record when it is reset.
  double step_period = 0, step_amplitude = 0, step_phase = 0;
  bool pen_applied = false, fill_applied = false;

  // What painting built: a copy starts without it and builds its own.
  struct rPaint {
    cGradient* gradient = nullptr;  // owned
    cBitmap* image = nullptr;       // one share held
    rPaint() = default;
    rPaint(const rPaint&) {}
    rPaint& operator=(const rPaint&) { return *this; }
    ~rPaint();
  } paint;
};

// The ping-pong animation of a gradient entry's distortion while the alarm
// rings.
struct rDistortionAnimation {
  bool on = false;
  int32_t interval = 10;  // milliseconds between steps
  double period = 1.0, period_increment = 0.5;
  double amplitude = 100.0, amplitude_increment = 0.5;
  double phase = 0.0, phase_increment = 0.1;
  bool animate_period = false, animate_amplitude = false, animate_phase = true;
  double period_step = 0, amplitude_step = 0, phase_step = 0;
  double last_time = 0;

  void Init() { *this = rDistortionAnimation{}; }
  void Reset(const rGradient& gradient);
  // `time`: milliseconds since ringing began.
  void Step(double time);
  void Apply(cRendererSurface* surface) const;
};

std::string gradient_kind_name(uint8_t kind);
uint8_t gradient_kind_from_name(std::string_view text);
std::string gradient_pattern_name(uint8_t pattern);
uint8_t gradient_pattern_from_name(std::string_view text);
std::string distortion_name(uint8_t kind);
uint8_t distortion_from_name(std::string_view text);
// A stop's place on the ramp: clamped to 0..1, mirrored when `flips` is set.
double gradient_stop_offset(double offset, bool flips);
// `leading` goes before the descriptor's own keys, each of its keys ending with ";".
void gradient_to_runeform(const rGradient& gradient, cWriteFlow* flow, std::string_view indent,
                          std::string_view name, std::string_view leading);
// The cursor ends on the element's closer; `name` is its label (empty: none).
bool gradient_from_runeform(rGradient& gradient, const rRFToken*& cursor, std::string_view name);
