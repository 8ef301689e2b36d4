// Scenes and helpers shared by the scene and control tests.
#pragma once

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "surfaces/qsf_surfaces_vcl.h"

// Fills its bitmap with one colour and counts its renders.
class cFlatScene : public TRenderingSceneDirect {
 public:
  explicit cFlatScene(uint32_t argb = 0xFF3060A0u) : color(argb) {}
  void Render(int32_t width, int32_t height) override {
    ++renders;
    last_width = width;
    last_height = height;
    Renderer->GetPixelOffset(offset_x, offset_y);
    Renderer->FillSurfaceARGB(color);
    if (throws) throw std::runtime_error("render fails");
  }
  bool DependsOnView() const override { return view_dependent; }

  uint32_t color;
  int renders = 0;
  int32_t last_width = 0, last_height = 0;
  int32_t offset_x = 0, offset_y = 0;
  bool throws = false;
  bool view_dependent = false;
};

// B, G, R, A of one pixel of a 32-bit bitmap.
inline uint32_t pixel_at(const TBitmap& bitmap, int32_t x, int32_t y) {
  uint32_t value;
  std::memcpy(&value, bitmap.ScanLine(y) + 4 * x, 4);
  return value;  // 0xAARRGGBB on a little-endian machine
}
