// Gradients: how a fill, a stroke or a shadow is coloured by position; colour
// ramps and their twelve kinds.
#pragma once

#include <cstdint>
#include <memory>

#include "agg_color_rgba.h"
#include "core/qsf_base_array.h"
#include "core/qsf_base_companions.h"
#include "core/qsf_base_object.h"
#include "render/qsf_renderer_gradient_functions.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_matrix.h"

class cBitmap;
class gradient_color_table;

// One colour stop: offset 0..1 and a renderer colour word (red in bits 0-7,
// green 8-15, blue 16-23, alpha 24-31).
struct rColorStop {
  double offset;
  uint32_t color;
};

// Colour stops kept sorted by offset.
class cColorRamp : public cArray {
 public:
  cColorRamp() : cArray(sizeof(rColorStop), 6, 0) {}
  rColorStop* Stop(uint32_t position) const { return static_cast<rColorStop*>(Get(position)); }
};

// The span generator multiplies gradient distances by the table size in
// 32-bit integers: with at most this many colours that stays in range for
// every distance a bitmap-sized shape can have (32767 pixels x 16 subpixels).
constexpr uint32_t cnGradientMaxSteps = 4096;

// How a fill, a stroke or a shadow is coloured by position. Callers create one
// of the twelve kinds, which the drawing context tells apart by Identify; the
// caller keeps ownership while a context refers to it.
class cGradient : public cBase {
 public:
  cGradient() = default;
  bool Identify(int32_t id) const override { return id == id_cGradient || cBase::Identify(id); }

  virtual void Clear() {}
  // Applied to the gradient matrix, each after the ones before.
  virtual void Translate(double dx, double dy);
  // About the kind's rotation centre (RotationCentre).
  virtual void Rotate(double degrees);
  virtual void Scale(double sx, double sy);
  virtual void Skew(double ax, double ay);
  // Scales the alpha of stops added afterwards (and of the image kind's image).
  virtual void SetAlpha(uint8_t alpha) { mAlpha = alpha; }
  // The absolute value is stored.
  virtual void SetD1(double d1);
  virtual void SetD2(double d2);
  virtual void SetSteps(uint32_t steps) {}
  virtual uint32_t GetSteps() const { return 0; }
  // The lookup table's colour at an index; nullptr beyond the table.
  virtual const agg::rgba8* ColorAt(uint32_t index) { return nullptr; }
  // The table the AGG span gradient reads; nullptr for kinds without one.
  virtual gradient_color_table* GetColorFunction() { return nullptr; }
  virtual double UnitWidth() const { return mD2; }
  virtual double UnitHeight() const { return mD2; }

  bool SetTieTo(bool on) { return mTieTo = on; }
  bool GetTieTo() const { return mTieTo; }
  bool SetFitTo(bool on) { return mFitTo = on; }
  bool GetFitTo() const { return mFitTo; }
  // 0 none (end colours continue), 1 repeat, 2 reflect.
  uint8_t SetPattern(uint8_t pattern) { return mPattern = pattern; }
  uint8_t GetPattern() const { return mPattern; }
  // With the flag the frame becomes (x, y, x + width, y + height); without it
  // only the flag is cleared.
  void SetBounds(bool on, double x, double y, double width, double height);
  bool HasBounds() const { return mHasBounds; }
  bool GetBounds(double& x1, double& y1, double& x2, double& y2) const;
  double GetD1() const { return mD1; }
  double GetD2() const { return mD2; }
  uint8_t GetAlpha() const { return mAlpha; }
  const rAffineMatrix& Matrix() const { return mMatrix; }
  // Set by every concrete kind's constructor; a context refuses a gradient
  // without it.
  bool ValidKind() const { return mValidKind; }

 protected:
  // The point the kind rotates about: the origin here.
  virtual void RotationCentre(double& x, double& y) const { x = y = 0; }
  void SetValidKind() { mValidKind = true; }

 private:
  rAffineMatrix mMatrix{1, 0, 0, 1, 0, 0};
  uint8_t mAlpha = 255;
  bool mTieTo = true;
  bool mFitTo = true;
  bool mHasBounds = false;
  double mBounds[4] = {0, 0, 0, 0};
  uint8_t mPattern = 0;
  double mD1 = 0;
  double mD2 = 100;
  bool mValidKind = false;
};

// A gradient of colour stops and a lookup table of GetSteps colours (256
// unless changed), built on first use after a change.
class cGradientColorRamp : public cGradient {
 public:
  cGradientColorRamp();
  ~cGradientColorRamp() override;
  bool Identify(int32_t id) const override { return id == id_cGradientColorRamp || cGradient::Identify(id); }

  // Offsets outside 0..1 (NaN too) are refused and nothing changes. With a
  // gradient alpha below 255 the stop's alpha is scaled by it.
  virtual bool AddStop(double offset, uint32_t color);
  bool AddStopARGB(double offset, uint32_t argb);
  bool AddStopRGB(double offset, uint32_t rgb, uint8_t alpha);
  bool AddStopParts(double offset, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
  // The stops in offset order; nullptr at the end.
  const rColorStop* FirstStop();
  const rColorStop* NextStop();
  uint32_t StopCount() const { return mRamp->Count(); }

  void Clear() override;
  // At least 2, at most cnGradientMaxSteps.
  void SetSteps(uint32_t steps) override;
  uint32_t GetSteps() const override { return mSteps; }
  const agg::rgba8* ColorAt(uint32_t index) override;
  gradient_color_table* GetColorFunction() override;

 protected:
  // The constructor of the concrete kinds: the distances (absolute values)
  // and the valid-kind flag.
  cGradientColorRamp(double d1, double d2);

 private:
  gradient_color_table* Table();
  void Changed();

  std::unique_ptr<cColorRamp> mRamp;
  std::unique_ptr<cArrayIterator> mWalk;
  uint32_t mSteps = 256;
  std::unique_ptr<gradient_color_table> mTable;
};

// Kinds 1 and 2 rotate about (d2/2, d2/2), the centre of their unit square.
class cGradientLinearX : public cGradientColorRamp {
 public:
  cGradientLinearX(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientLinearX || cGradientColorRamp::Identify(id);
  }

 protected:
  void RotationCentre(double& x, double& y) const override { x = y = GetD2() / 2; }
};

class cGradientLinearY : public cGradientColorRamp {
 public:
  cGradientLinearY(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientLinearY || cGradientColorRamp::Identify(id);
  }

 protected:
  void RotationCentre(double& x, double& y) const override { x = y = GetD2() / 2; }
};

class cGradientRadial : public cGradientColorRamp {
 public:
  cGradientRadial(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientRadial || cGradientColorRamp::Identify(id);
  }
};

class cGradientConic : public cGradientColorRamp {
 public:
  cGradientConic(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientConic || cGradientColorRamp::Identify(id);
  }
};

class cGradientConicAngle : public cGradientColorRamp {
 public:
  cGradientConicAngle(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientConicAngle || cGradientColorRamp::Identify(id);
  }
};

class cGradientDiamond : public cGradientColorRamp {
 public:
  cGradientDiamond(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientDiamond || cGradientColorRamp::Identify(id);
  }
};

class cGradientXY : public cGradientColorRamp {
 public:
  cGradientXY(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientXY || cGradientColorRamp::Identify(id);
  }
};

class cGradientSqrtXY : public cGradientColorRamp {
 public:
  cGradientSqrtXY(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientSqrtXY || cGradientColorRamp::Identify(id);
  }
};

// A radial gradient with a focal point; the extended flag selects AGG's
// extended form (agg::gradient_radial_focus), else the plain one
// (gradient_radial_focus_plain).
class cGradientRadialFocus : public cGradientColorRamp {
 public:
  cGradientRadialFocus(bool extended, double radius, double focus_x, double focus_y);
  bool Identify(int32_t id) const override {
    return id == id_cGradientRadialFocus || cGradientColorRamp::Identify(id);
  }
  virtual double RadiusWidth() const { return mRadius; }
  virtual double RadiusHeight() const { return mRadius; }
  double Radius() const { return mRadius; }
  double FocusX() const { return mFocusX; }
  double FocusY() const { return mFocusY; }
  bool Extended() const { return mExtended; }

 private:
  double mRadius;
  double mFocusX;
  double mFocusY;
  bool mExtended;
};

// Coloured by the distance from a caller's path (SetPath); the unit is the
// contour raster, rotated about its centre.
class cGradientContour : public cGradientColorRamp {
 public:
  cGradientContour(double d1 = 0, double d2 = 100) : cGradientColorRamp(d1, d2), mContour(GetD1(), GetD2()) {}
  bool Identify(int32_t id) const override {
    return id == id_cGradientContour || cGradientColorRamp::Identify(id);
  }

  void SetD1(double d1) override;
  void SetD2(double d2) override;
  double UnitWidth() const override { return mContour.Width(); }
  double UnitHeight() const override { return mContour.Height(); }
  // False for anything but a cPath, or when the raster cannot be built (the
  // old one stays).
  bool SetPath(cBase* path);
  contour_gradient_function& Contour() { return mContour; }

 protected:
  void RotationCentre(double& x, double& y) const override;

 private:
  contour_gradient_function mContour;
};

// The contour of each drawn shape itself, rebuilt at draw time: tied and
// fitted to the shape, without a frame.
class cGradientAutoContour : public cGradientContour {
 public:
  cGradientAutoContour(double d1 = 0, double d2 = 100);
  bool Identify(int32_t id) const override {
    return id == id_cGradientAutoContour || cGradientContour::Identify(id);
  }
};

// A repeating image. The unit is the source bitmap's size, rotated about its
// centre.
class cGradientBitmap : public cGradient {
 public:
  cGradientBitmap();
  bool Identify(int32_t id) const override { return id == id_cGradientBitmap || cGradient::Identify(id); }

  void SetAlpha(uint8_t alpha) override;
  double UnitWidth() const override { return mSourceWidth; }
  double UnitHeight() const override { return mSourceHeight; }
  // Copies an opened bitmap with a channel order into the image in RGBA
  // order; mode 2 makes a 2 x 2 tile of it and its mirror images, which
  // repeats seamlessly. False when the bitmap cannot be used or the image
  // cannot be allocated.
  bool SetImage(const cBitmap* bitmap, uint8_t mode);
  image_gradient_function& Image() { return mImage; }
  int32_t SourceWidth() const { return mSourceWidth; }
  int32_t SourceHeight() const { return mSourceHeight; }

 protected:
  void RotationCentre(double& x, double& y) const override;

 private:
  image_gradient_function mImage;
  int32_t mSourceWidth = 0;
  int32_t mSourceHeight = 0;
};
