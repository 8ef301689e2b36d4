// The five looks of the kit's push buttons, painted into a drawing context:
// body, highlights, an optional focus glow and a centred caption. The
// painters keep no state; the button and the dialog heading call them with a
// rectangle, a colour scheme and the caption. They change the context's
// state freely (pen, fill, shadow, clip, transformations), as every caller
// sets what it needs before drawing.
#pragma once

#include <cstdint>

#include "render/qsf_renderer_text.h"

class cBase;
class cBitmap;
class cHitTest;
class cRendererSurface;

enum TButtonType : uint8_t { BTN_ROUND = 0, BTN_BOX = 1, BTN_GLASS = 2, BTN_GEL = 3, BTN_CANDY = 4 };

// A scheme outside these draws as CLR_GRAY.
enum TColorIndex : uint8_t {
  CLR_BLUE = 0,
  CLR_GREEN = 1,
  CLR_RED = 2,
  CLR_ORANGE = 3,
  CLR_YELLOW = 4,
  CLR_GRAY = 5,
};

// A rich-text caption already laid out for the surface: its box and the
// drawing of its plain and link text with the box's top-left at (x, y). The
// rich-text object supplies it; the painters only place it.
class cButtonRichCaption {
 public:
  virtual ~cButtonRichCaption() = default;
  virtual double BoxWidth() const = 0;
  virtual double BoxHeight() const = 0;
  virtual void Render(cRendererSurface& surface, double x, double y) = 0;
};

// The caption is drawn only when rich is nullptr; with clip it is clipped to
// the body. Only the body is recorded in hit.
void paint_button_round(cRendererSurface& surface, rTextUnits caption, bool clip, double x, double y,
                        double width, double height, int32_t scheme, bool glow, cHitTest* hit,
                        cButtonRichCaption* rich);
void paint_button_box(cRendererSurface& surface, rTextUnits caption, bool clip, double x, double y,
                      double width, double height, int32_t scheme, bool glow, cHitTest* hit,
                      cButtonRichCaption* rich);
void paint_button_glass(cRendererSurface& surface, rTextUnits caption, bool clip, double x, double y,
                        double width, double height, int32_t scheme, bool glow, cHitTest* hit,
                        cButtonRichCaption* rich);
void paint_button_gel(cRendererSurface& surface, rTextUnits caption, bool clip, double x, double y,
                      double width, double height, int32_t scheme, bool glow, cHitTest* hit,
                      cButtonRichCaption* rich);
// The ball keeps its aspect and sits centred in the rectangle, or fills it
// as an ellipse when anisotropic. With own_colors the ball runs from light
// to dark (0xAARRGGBB) instead of the scheme's pair.
void paint_button_candy(cRendererSurface& surface, rTextUnits caption, bool clip, double x, double y,
                        double width, double height, int32_t scheme, bool glow, bool anisotropic,
                        cHitTest* hit, cButtonRichCaption* rich, bool own_colors, uint32_t light,
                        uint32_t dark);

// Per-drawing filters for cRendererSurface::SetFilterCallback. The user
// object must be the drawing context itself: the blur widths follow its
// transformation.
void button_filter_lighten(cBitmap* bitmap, bool& keep, cBase* user);
void button_filter_blur2(cBitmap* bitmap, bool& keep, cBase* user);
void button_filter_blur3(cBitmap* bitmap, bool& keep, cBase* user);
void button_filter_sheen(cBitmap* bitmap, bool& keep, cBase* user);

// How often the filters above have run on this thread; lets a caller see
// whether a drawing went through a filter at all.
uint64_t button_filter_calls();
