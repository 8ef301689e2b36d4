// The renderer's connection to VCL bitmaps: a pixel surface over a TBitmap,
// filling and blending whole bitmaps, and the conversions between TColor and
// the renderer's ARGB words. Built as its own library (qsf_render_vcl) over
// the platform layer, so the renderer itself needs no window system.
#pragma once

#include <cstdint>

#include "platform/vcl_graphics.h"
#include "render/qsf_renderer.h"

// Read by the animated scenes of the control kit; 0 after the unit's first
// start, and nothing in the renderer changes it.
extern int32_t SurfacesSignal;

// A surface bound to the pixels of a TBitmap it does not own.
class cSurfaceTBitmap : public cSurface {
 public:
  cSurfaceTBitmap() = default;

  // Binds the surface to a pf24bit (format 54, px24BGR) or pf32bit (79,
  // px32BGRA) bitmap. With top_down 1 row 0 is the picture's top row, with 0
  // its bottom row, whichever way the bitmap keeps its rows in memory.
  // Rebinding an unchanged bitmap with the same argument changes nothing.
  // False, with the error logged and the previous binding kept, for a nil
  // ("{bitmap=NIL}"), empty ("{bitmap.Empty}") or otherwise formatted
  // ("{bitmap.PixelFormat}") bitmap (exError 279).
  bool AttachBitmap(TBitmap* bitmap, uint8_t top_down);
  TBitmap* Bitmap() const { return mBitmap; }

 private:
  TBitmap* mBitmap = nullptr;
};

// Every pixel of a pf24bit bitmap gets the colour's red, green and blue
// (color read as 0xAARRGGBB), of a pf32bit bitmap also its alpha, as they
// stand. Nothing for nil, empty or other bitmaps.
void tbitmap_fill(TBitmap* bitmap, uint32_t color);

// Draws the source, placed at (x, y) in content coordinates, over the
// destination, which shows the content from (view_x, view_y). A 32-bit source
// is taken as premultiplied: an opaque pixel is copied, a translucent one laid
// over the destination (each colour d := (256 - a) * d / 256 + s, held at 255
// for sources that are not premultiplied; a 32-bit destination's alpha grows
// to 255 - (255 - alpha) * (256 - a) / 256). A 24-bit source is copied as
// opaque. False when either bitmap is nil or neither pf24bit nor pf32bit, or
// when they do not overlap.
bool tbitmap_blend(TBitmap* destination, int32_t view_x, int32_t view_y, const TBitmap* source, int32_t x,
                   int32_t y);

// A TColor (system colours resolved) as an opaque 0xAARRGGBB word.
uint32_t color_from_tcolor(TColor color);
// The red, green and blue of an ARGB word as a TColor; alpha is dropped.
TColor color_to_tcolor(uint32_t argb);

// The unit's start sets SurfacesSignal on the first start only; stop frees
// nothing.
void qsf_surfaces_vcl_start();
void qsf_surfaces_vcl_stop();
