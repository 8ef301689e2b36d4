// Gradient objects: placement, frame options, colour ramps with their lookup
// tables, and the twelve kinds.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/qsf_colors.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_gradient_functions.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"

namespace {

// Red sits in the low byte, so 0x80FF0000 becomes blue 255 at alpha 128, not red.
agg::rgba8 word_to_rgba8(uint32_t word) {
  return agg::rgba8(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF, word >> 24);
}

}  // namespace

// ---------------------------------------------------------------------------
// cGradient

void cGradient::Translate(double dx, double dy) {
  matrix_translate(mMatrix, dx, dy);
}

// Turns about the centre by moving it to the origin, rotating and moving it back. The centre comes
// from the kind's own size and is not run through mMatrix, so an earlier Translate is swung around
// it too.
void cGradient::Rotate(double degrees) {
  double cx, cy;
  RotationCentre(cx, cy);
  matrix_translate(mMatrix, -cx, -cy);
  matrix_rotate(mMatrix, degrees);
  matrix_translate(mMatrix, cx, cy);
}

void cGradient::Scale(double sx, double sy) {
  matrix_scale(mMatrix, sx, sy);
}

void cGradient::Skew(double ax, double ay) {
  matrix_skew(mMatrix, ax, ay);
}

void cGradient::SetD1(double d1) {
  mD1 = std::fabs(d1);
}

void cGradient::SetD2(double d2) {
  mD2 = std::fabs(d2);
}

void cGradient::SetBounds(bool on, double x, double y, double width, double height) {
  // Switching the frame off leaves the old corners in mBounds; GetBounds then returns false
  // without touching its outputs.
  mHasBounds = on;
  if (!on) return;
  mBounds[0] = x;
  mBounds[1] = y;
  mBounds[2] = x + width;
  mBounds[3] = y + height;
}

bool cGradient::GetBounds(double& x1, double& y1, double& x2, double& y2) const {
  if (!mHasBounds) return false;
  x1 = mBounds[0];
  y1 = mBounds[1];
  x2 = mBounds[2];
  y2 = mBounds[3];
  return true;
}

// ---------------------------------------------------------------------------
// cGradientColorRamp

cGradientColorRamp::cGradientColorRamp()
    : mRamp(std::make_unique<cColorRamp>()), mWalk(std::make_unique<cArrayIterator>(mRamp.get())) {}

cGradientColorRamp::~cGradientColorRamp() = default;

// Renews what depends on the stops: the iterator is attached to the ramp again, and the table is
// dropped so that the next Table() call rebuilds it.
void cGradientColorRamp::Changed() {
  mWalk->Attach(mRamp.get());
  mTable.reset();
}

bool cGradientColorRamp::AddStop(double offset, uint32_t color) {
  return guard(this, false, [&] {
    // Written as a negation so that NaN, which fails every comparison, is caught here. Both checks
    // come before Append, so a refused stop leaves the ramp untouched.
    if (!(offset >= 0)) raise_contract_error(errPreCondition, "{offs<0}");
    if (offset > 1) raise_contract_error(errPreCondition, "{offs>1}");
    if (GetAlpha() != 255) {
      // The scaled alpha is stored in the stop itself, so a later SetAlpha does not reach stops
      // already added.
      color = color_with_alpha(color, gradient_scale_alpha(static_cast<uint8_t>(color >> 24), GetAlpha()));
    }
    auto* stop = static_cast<rColorStop*>(mRamp->Append());
    if (stop == nullptr) return false;
    stop->offset = offset;
    stop->color = color;
    // Stops closer than 0.001 compare equal and keep the order of adding.
    mRamp->SortInsertion([](const void* a, const void* b) {
      return static_cast<int32_t>(static_cast<const rColorStop*>(a)->offset * 1000 -
                                  static_cast<const rColorStop*>(b)->offset * 1000);
    });
    Changed();
    return true;
  });
}

// This and the next two variants only convert the colour; going through the virtual AddStop gives
// them its checks, alpha scaling and sorting.
bool cGradientColorRamp::AddStopARGB(double offset, uint32_t argb) {
  return AddStop(offset, color_to_rgba_bytes(argb));
}

bool cGradientColorRamp::AddStopRGB(double offset, uint32_t rgb, uint8_t alpha) {
  return AddStop(offset, color_with_alpha(color_to_rgba_bytes(rgb), alpha));
}

bool cGradientColorRamp::AddStopParts(double offset, uint8_t red, uint8_t green, uint8_t blue,
                                      uint8_t alpha) {
  // The channels are widened before shifting: a uint8_t promotes to int, and 255 << 24 does not
  // fit in one.
  return AddStop(offset, red | uint32_t{green} << 8 | uint32_t{blue} << 16 | uint32_t{alpha} << 24);
}

// FirstStop and NextStop share the one iterator mWalk, so two walks over the same gradient cannot
// be interleaved.
const rColorStop* cGradientColorRamp::FirstStop() {
  return static_cast<const rColorStop*>(mWalk->First());
}

const rColorStop* cGradientColorRamp::NextStop() {
  return static_cast<const rColorStop*>(mWalk->Next());
}

void cGradientColorRamp::Clear() {
  mRamp->Clear();
  Changed();
}

void cGradientColorRamp::SetSteps(uint32_t steps) {
  mSteps = std::clamp<uint32_t>(steps, 2, cnGradientMaxSteps);
  // The stops are unchanged, so only the table goes and a walk in progress is left alone.
  mTable.reset();
}

// Builds the table on demand from the stops, whose positions count from 1. It is stored in mTable
// only once complete, so an exception on the way leaves no half-filled table behind.
gradient_color_table* cGradientColorRamp::Table() {
  if (mTable != nullptr) return mTable.get();
  auto table = std::make_unique<gradient_color_table>(mSteps);
  for (uint32_t i = 1; i <= mRamp->Count(); ++i) {
    const rColorStop* stop = mRamp->Stop(i);
    table->add_color(stop->offset, word_to_rgba8(stop->color));
  }
  table->build_lut();
  mTable = std::move(table);
  return mTable.get();
}

const agg::rgba8* cGradientColorRamp::ColorAt(uint32_t index) {
  return guard(this, static_cast<const agg::rgba8*>(nullptr), [&] {
    // mSteps is at least 2, so the unsigned subtraction cannot wrap. The pointer returned leads
    // into the table and dies with it at the next change of stops or steps.
    if (index > mSteps - 1) raise_contract_error(errPreCondition, "{index>mMaxColors-1}");
    return &(*Table())[index];
  });
}

gradient_color_table* cGradientColorRamp::GetColorFunction() {
  return guard(this, static_cast<gradient_color_table*>(nullptr), [&] { return Table(); });
}

// ---------------------------------------------------------------------------
// The kinds

cGradientColorRamp::cGradientColorRamp(double d1, double d2) : cGradientColorRamp() {
  // During construction these calls reach this class's versions, not the overrides of a derived
  // kind. That is why cGradientContour hands both distances to mContour in its own initialiser.
  SetD1(d1);
  SetD2(d2);
  SetValidKind();
}

cGradientRadialFocus::cGradientRadialFocus(bool extended, double radius, double focus_x, double focus_y)
    : cGradientColorRamp(0, 100), mRadius(radius), mFocusX(focus_x), mFocusY(focus_y), mExtended(extended) {}

void cGradientContour::SetD1(double d1) {
  cGradientColorRamp::SetD1(d1);
  // Reads the value back so that the contour gets the absolute one: SetD1(-20) passes on 20.
  mContour.SetD1(GetD1());
}

void cGradientContour::SetD2(double d2) {
  cGradientColorRamp::SetD2(d2);
  mContour.SetD2(GetD2());
}

bool cGradientContour::SetPath(cBase* path) {
  if (!is_framework_object(path, id_cPath)) return false;
  // The path is rasterised here and not kept, so later edits to it show only after another
  // SetPath.
  return mContour.BuildFromPath(&static_cast<cPath*>(path)->GetStorage()) != nullptr;
}

// The centre follows the raster of the moment, so SetPath has to come before Rotate; a raster
// built later does not alter a rotation already in the matrix.
void cGradientContour::RotationCentre(double& x, double& y) const {
  x = mContour.Width() / 2.0;
  y = mContour.Height() / 2.0;
}

cGradientAutoContour::cGradientAutoContour(double d1, double d2) : cGradientContour(d1, d2) {
  SetTieTo(true);
  SetFitTo(true);
  Contour().SetFrame(0);
}

// ---------------------------------------------------------------------------
// cGradientBitmap

cGradientBitmap::cGradientBitmap() : mImage(GetAlpha()) {
  // The ramp kinds get this flag from their shared constructor; this kind has no ramp and sets it
  // itself.
  SetValidKind();
}

void cGradientBitmap::SetAlpha(uint8_t alpha) {
  cGradient::SetAlpha(alpha);
  // The image applies alpha when a pixel is read, so unlike ramp stops it follows each change.
  mImage.SetAlpha(alpha);
}

void cGradientBitmap::RotationCentre(double& x, double& y) const {
  x = mSourceWidth / 2.0;
  y = mSourceHeight / 2.0;
}

bool cGradientBitmap::SetImage(const cBitmap* bitmap, uint8_t mode) {
  rChannelOrder order;
  if (!bitmap_has_order(bitmap, order)) return false;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  const bool mirrored = mode == 2;
  const int32_t factor = mirrored ? 2 : 1;
  const uint8_t clear[4] = {0, 0, 0, 0};
  if (mImage.CreateImage(width * factor, height * factor, clear) == nullptr) return false;
  // The unit stays the source size even for a mirrored tile: a 100 x 60 bitmap in mode 2 fills a
  // 200 x 120 image but still rotates about (50, 30).
  mSourceWidth = width;
  mSourceHeight = height;
  uint8_t* image = mImage.Image();
  const int32_t stride = mImage.Stride(), image_width = mImage.Width(), image_height = mImage.Height();
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image + static_cast<size_t>(y) * stride;
    bitmap_row_to_rgba(*bitmap, order, y, row);
    if (!mirrored) continue;
    // The other quadrants mirror it across x, across y and across both.
    for (int32_t x = 0; x < width; ++x) std::memcpy(row + (image_width - 1 - x) * 4, row + x * 4, 4);
    // The row already holds its mirrored right half, so one copy fills both lower quadrants. With
    // a source height of 3, row 0 goes to row 5 and row 2 to row 3.
    std::memcpy(image + static_cast<size_t>(image_height - 1 - y) * stride, row,
                static_cast<size_t>(image_width) * 4);
  }
  return true;
}
