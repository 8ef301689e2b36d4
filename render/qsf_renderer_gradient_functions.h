// The gradient functions of the image and contour gradients: AGG colour
// functions and distance functions over an RGBA image and a distance raster.
#pragma once

#include <cstdint>

#include "agg_color_rgba.h"
#include "agg_path_storage.h"

// int(a/255 * alpha/255 * 255 + 0.5): how a gradient's alpha scales the
// alpha of its stops and of its image.
uint8_t gradient_scale_alpha(uint8_t a, uint8_t alpha);

// An AGG colour function of size 1: every index gives its one colour.
class single_color_table {
 public:
  using color_type = agg::rgba8;
  unsigned size() const { return 1; }
  const agg::rgba8& operator[](unsigned) const { return mColor; }
  void SetColor(const agg::rgba8& color) { mColor = color; }

 private:
  agg::rgba8 mColor{0, 0, 0, 0};
};

// Colours a shape with a repeating RGBA image: calculate samples the pixel
// under (x, y) (gradient subpixels) into the colour function and answers 0,
// the one index the span generator then reads.
class image_gradient_function {
 public:
  explicit image_gradient_function(uint8_t alpha = 255) : mAlpha(alpha) {}
  ~image_gradient_function();
  image_gradient_function(const image_gradient_function&) = delete;
  image_gradient_function& operator=(const image_gradient_function&) = delete;

  // 255 leaves the image's alpha as stored.
  void SetAlpha(uint8_t alpha) { mAlpha = alpha; }
  uint8_t Alpha() const { return mAlpha; }
  // A width x height image with every pixel set to the four bytes, in memory
  // that only grows; nullptr (size 0 x 0) when the memory cannot be had.
  uint8_t* CreateImage(int32_t width, int32_t height, const uint8_t clear[4]);
  uint8_t* Image() const { return mImage; }
  int32_t Stride() const { return mCapacityWidth * 4; }
  int32_t Width() const { return mWidth; }
  int32_t Height() const { return mHeight; }
  int calculate(int x, int y, int d) const;
  single_color_table& ColorFunction() const { return mColor; }

 private:
  uint8_t* mImage = nullptr;
  int32_t mCapacityWidth = 0;
  int32_t mCapacityHeight = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  uint8_t mAlpha;
  mutable single_color_table mColor;
};

// Colours a shape by the distance from a path's outline: a byte raster of the
// distance (0 on the outline, 255 farthest) around the path's bounds plus a
// frame, repeating in both directions.
class contour_gradient_function {
 public:
  contour_gradient_function(double d1 = 0, double d2 = 100) : mD1(d1), mD2(d2) {}
  ~contour_gradient_function();
  contour_gradient_function(const contour_gradient_function&) = delete;
  contour_gradient_function& operator=(const contour_gradient_function&) = delete;

  void SetD1(double d1) { mD1 = d1; }
  void SetD2(double d2) { mD2 = d2; }
  void SetFrame(int32_t frame) { mFrame = frame; }
  double D1() const { return mD1; }
  double D2() const { return mD2; }
  int32_t Frame() const { return mFrame; }
  int32_t Width() const { return mWidth; }
  int32_t Height() const { return mHeight; }
  const uint8_t* Raster() const { return mRaster; }
  // Builds the raster from the flattened path; nullptr (the old raster kept)
  // for nullptr, a path without bounds, a raster beyond the bitmap size
  // limits or missing memory.
  const uint8_t* BuildFromPath(agg::path_storage* path);
  // round(value * d2 / 256 + d1) * 16 (halves to even); 0 without a raster.
  int calculate(int x, int y, int d) const;

 private:
  uint8_t* mRaster = nullptr;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mFrame = 10;
  double mD1;
  double mD2;
};
