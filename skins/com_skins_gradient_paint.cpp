// The gradient descriptor on a drawing surface: the renderer gradient built
// from it once, its use as fill or pen with its distortion, and the ringing
// alarm's ping-pong animation of that distortion.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/qsf_base_resources.h"
#include "core/qsf_base_strings.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_images.h"
#include "skins/com_skins_gradient.h"

namespace {

// The lookup table's size: the renderer takes no more (distances times the
// table size must stay in 32 bits) and a ramp needs two ends.
constexpr int32_t kMinSteps = 2;
constexpr int32_t kMaxSteps = static_cast<int32_t>(cnGradientMaxSteps);

// The size change's factor: 0 would make the gradient's matrix singular.
bool size_factor(double change, double& factor) {
  // A change of 0 gives factor 1, 2500 gives 2 and -1250 gives 0.5. Exactly -2500 gives 0 and is
  // refused, while anything lower gives a negative factor and passes.
  factor = (change + 2500.0) / 2500.0;
  return std::isfinite(factor) && !float_equal(factor, 0);
}

// A name the skin may use for a picture on disk: a file of its own folder,
// never a path that leaves it.
bool bare_file_name(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  // Both slash forms and the colon are refused, so the name cannot carry a folder or a drive when
  // BuildGradient appends it to the skin's folder.
  return name.find_first_of("/\\:") == std::string_view::npos;
}

// The caller owns the result. Kinds 0, 10, 13, 14 and unknown values give nullptr. BuildGradient
// casts kind 12 to cGradientBitmap and every other result to cGradientColorRamp without checking,
// so a new case must fit that split. The 0 and 100 are placeholders that its SetD1 and SetD2 calls
// replace.
cGradient* make_gradient(const rGradient& g) {
  switch (g.kind) {
    case 1:
      return new cGradientLinearX(0, 100);
    case 2:
      return new cGradientLinearY(0, 100);
    case 3:
      return new cGradientRadial(0, 100);
    case 4:
      return new cGradientConic(0, 100);
    case 5:
      return new cGradientConicAngle(0, 100);
    case 6:
      return new cGradientDiamond(0, 100);
    case 7:
      return new cGradientXY(0, 100);
    case 8:
      return new cGradientSqrtXY(0, 100);
    case 9:
      return new cGradientRadialFocus(true, g.d2, g.fx, g.fy);
    case 11:
      return new cGradientAutoContour(0, 100);
    case 12:
      return new cGradientBitmap();
    default:
      return nullptr;
  }
}

// One parameter's ping-pong step: the increment's size in the step's own
// direction, turned round once the value has passed the bound.
void advance(double& value, double& step, double increment, double bound) {
  const double size = std::fabs(increment);
  // A step of about zero means no direction has been chosen yet, so the increment's own sign
  // decides it. Later calls keep the step's direction and take only the size from the increment.
  if (std::fabs(step) < 1e-14)
    step = increment;
  else
    step = step < 0 ? -size : size;
  value += step;
  // The turn comes after the value has passed the bound, so it overshoots by up to one step. With
  // bound 499.9 and step 0.5, 499.5 becomes 500.0, the step turns to -0.5, and the next call
  // returns to 499.5.
  if (value < -bound || value > bound) step = -step;
}

}  // namespace

double gradient_stop_offset(double offset, bool flips) {
  // An offset of 0.25 becomes 0.75 when flipped, and 1.5 is first clamped to 1 and then becomes 0.
  // The clamp does not catch NaN, so BuildGradient skips stops that are not finite.
  const double x = std::clamp(offset, 0.0, 1.0);
  return flips ? 1.0 - x : x;
}

rGradient::rPaint::~rPaint() {
  delete gradient;
  if (image != nullptr) image->Release();
}

void rGradient::FreeGradient() {
  delete paint.gradient;
  paint.gradient = nullptr;
}

// The holder's share of the new picture passes to this object, so no share is added here; the one
// held on the old picture is released.
void rGradient::SetImage(cBitmap* bitmap) {
  if (paint.image == bitmap) return;
  if (paint.image != nullptr) paint.image->Release();
  paint.image = bitmap;
  // A bitmap gradient holds a copy of the old picture.
  if (kind == 12) FreeGradient();
}

// A built gradient is returned as it is, so edited fields need FreeGradient first. A failure is
// not remembered: each later call tries again from the start.
cGradient* rGradient::BuildGradient() {
  if (paint.gradient != nullptr) return paint.gradient;
  double scale_x = 0, scale_y = 0;
  // One unusable number drops the whole gradient, before anything is allocated or any picture is
  // loaded.
  if (!size_factor(szdx, scale_x) || !size_factor(szdy, scale_y)) return nullptr;
  if (!std::isfinite(d1) || !std::isfinite(d2) || !std::isfinite(fx) || !std::isfinite(fy) ||
      !std::isfinite(skwx) || !std::isfinite(skwy) || !std::isfinite(rang) || !std::isfinite(ofsx) ||
      !std::isfinite(ofsy))
    return nullptr;
  std::unique_ptr<cGradient> g(make_gradient(*this));
  if (g == nullptr) return nullptr;
  g->SetFitTo(fitto);
  g->SetTieTo(tieto);
  g->SetAlpha(static_cast<uint8_t>(std::clamp(alpha, 0, 255)));
  g->SetPattern(patt);
  g->SetD1(d1);
  g->SetD2(d2);
  g->SetSteps(static_cast<uint32_t>(std::clamp(steps, kMinSteps, kMaxSteps)));
  // These matrix operations do not commute, so changing the order of scale, skew, rotation and
  // offset would move or deform existing skins' gradients.
  g->Scale(scale_x, scale_y);
  g->Skew(skwx, skwy);
  g->Rotate(rang);
  g->Translate(ofsx, ofsy);
  if (kind == 12) {
    // An embedded file of that name wins over one in the skin's folder. The picture found is kept
    // in paint.image, so a rebuild after FreeGradient does not load it again.
    if (paint.image == nullptr && !bmpfn.empty()) {
      std::unique_ptr<cImage> picture;
      if (resource_find(bmpfn) != nullptr)
        picture.reset(load_image_file(bmpfn));
      else if (!folder.empty() && bare_file_name(bmpfn))
        picture.reset(load_image_file(folder + (folder.back() == '\\' ? "" : "\\") + bmpfn));
      if (picture != nullptr && picture->IsOpened()) paint.image = picture->ExtractBitmap();
    }
    auto* bitmap = static_cast<cGradientBitmap*>(g.get());
    if (paint.image == nullptr || !bitmap->SetImage(paint.image, patt)) return nullptr;
  } else {
    auto* ramp = static_cast<cGradientColorRamp*>(g.get());
    // c1 and c2 close the two ends of the ramp around the listed stops. Flipping sends c1 to 1 and
    // c2 to 0, and mirrors the stops between them in the same way.
    ramp->AddStopARGB(gradient_stop_offset(0, flips), c1);
    for (const rStop& stop : stops)
      if (std::isfinite(stop.offset)) ramp->AddStopARGB(gradient_stop_offset(stop.offset, flips), stop.color);
    ramp->AddStopARGB(gradient_stop_offset(1, flips), c2);
  }
  // Ownership moves to paint only once every step has succeeded; on the earlier returns the
  // unique_ptr deletes the unfinished gradient.
  paint.gradient = g.release();
  return paint.gradient;
}

void rGradient::ApplyDistortion(cRendererSurface* surface) const {
  if (!duse) return;
  if (!std::isfinite(dscx) || !std::isfinite(dscy) || !std::isfinite(dspe) || !std::isfinite(dsam) ||
      !std::isfinite(dsph))
    return;
  // The order of the two calls is the only difference between kind 2 and the default. The centre,
  // period, amplitude and phase are set once afterwards, for whichever distortions were added.
  switch (dist) {
    case 0:
      surface->AddWaveDistortion();
      break;
    case 1:
      surface->AddSwirlDistortion();
      break;
    case 2:
      surface->AddWaveDistortion();
      surface->AddSwirlDistortion();
      break;
    default:
      surface->AddSwirlDistortion();
      surface->AddWaveDistortion();
      break;
  }
  surface->SetDistortionCenter(dscx, dscy);
  surface->SetDistortionPeriod(dspe);
  surface->SetDistortionAmplitude(dsam);
  surface->SetDistortionPhase(dsph);
}

bool rGradient::ApplyFill(cRendererSurface* surface) {
  cGradient* g = BuildGradient();
  if (g == nullptr) return false;
  // The gradient object is reused between draws, so bounds set on it earlier are switched off here
  // to let it fit the shape being drawn.
  g->SetBounds(false, 0, 0, 0, 0);
  fill_applied = true;
  surface->RestoreFill();
  surface->SetFillGradient(g);
  ApplyDistortion(surface);
  return true;
}

// Unlike ApplyFill, this leaves the gradient's bounds as they are and first clears the surface's
// distortion, so that one left by an earlier entry does not add to this one.
bool rGradient::ApplyEntryFill(cRendererSurface* surface) {
  cGradient* g = BuildGradient();
  if (g == nullptr) return false;
  fill_applied = true;
  surface->ResetDistortion();
  surface->RestoreFill();
  surface->SetFillGradient(g);
  ApplyDistortion(surface);
  return true;
}

bool rGradient::ApplyPen(cRendererSurface* surface) {
  cGradient* g = BuildGradient();
  if (g == nullptr) return false;
  pen_applied = true;
  surface->ResetDistortion();
  surface->PenOn();
  surface->RestorePen();
  surface->SetPenGradient(g);
  ApplyDistortion(surface);
  surface->SetPenDistortion(1);
  return true;
}

// The flags, text outline and distortion are reset, but the fill gradient itself stays set on the
// surface.
void rGradient::EndApply(cRendererSurface* surface) {
  pen_applied = fill_applied = false;
  surface->SetTextOutlined(0);
  surface->ResetDistortion();
}

// ---------------------------------------------------------------------------
// Distortion animation
// ---------------------------------------------------------------------------

void rDistortionAnimation::Reset(const rGradient& g) {
  on = g.duse;
  interval = g.dsms;
  period = g.dspe, period_increment = g.dipe;
  amplitude = g.dsam, amplitude_increment = g.diam;
  phase = g.dsph, phase_increment = g.diph;
  animate_period = g.dxpe, animate_amplitude = g.dxam, animate_phase = g.dxph;
  period_step = g.step_period, amplitude_step = g.step_amplitude, phase_step = g.step_phase;
  last_time = 0;
}

void rDistortionAnimation::Step(double time) {
  // At most one step is taken per call, however much time has passed. With interval 10 and calls
  // at 0, 8, 16, 24 and 32, steps happen at 16 and 32. If the clock restarts, Reset must run, or
  // the difference stays negative until the old time is reached again.
  if (!on || !std::isfinite(time) || time - last_time < interval) return;
  last_time = time;
  if (animate_period) advance(period, period_step, period_increment, 99.99);
  if (animate_amplitude) advance(amplitude, amplitude_step, amplitude_increment, 999.9);
  if (animate_phase) advance(phase, phase_step, phase_increment, 499.9);
}

// Only the parameters are replaced; the wave or swirl itself and its centre must already be on the
// surface, as ApplyDistortion puts them there.
void rDistortionAnimation::Apply(cRendererSurface* surface) const {
  if (!on || !std::isfinite(period) || !std::isfinite(amplitude) || !std::isfinite(phase)) return;
  surface->SetDistortionPeriod(period);
  surface->SetDistortionAmplitude(amplitude);
  surface->SetDistortionPhase(phase);
}
