// What the owner-drawn controls and the shell's forms share: the dialogs'
// caption, one-shot delayed calls, the background a control takes from its
// parent, placing forms on monitors, the kit's cursor table and colours, and
// a cache of 32-bit drawing bitmaps by size. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/qsf_base_array.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"
#include "platform/vcl_app.h"
#include "platform/vcl_forms.h"
#include "platform/vcl_stdctrls.h"
#include "platform/win_window.h"

// The application title, shown as the dialogs' captions; the main window
// sets it.
extern std::string gAppTitle;

// The kit's shared colours (0xAARRGGBB).
constexpr uint32_t gKitColorWhite = 0xFFFFFFFF;
constexpr uint32_t gKitHeadTop = 0xFFFCFDFE;
constexpr uint32_t gKitHeadBottom = 0xFFD3DAED;

// Runs an event once, interval milliseconds from now, with a nil sender, then
// stores 0 in the flag when one is given. The event belongs to the target
// control (usually the form whose method it calls): when the target is
// destroyed first, neither the event runs nor the flag is touched, so a form
// closed in the meantime is never called, and when the event itself frees
// the target the flag (usually the target's own) is left alone. Without a
// target the call always happens; a target without a window gets none.
// Nothing is left to free: the call cleans up after itself.
class TDelayed {
 public:
  TDelayed() = delete;
  static void Create(uint32_t interval, TControl* target, TNotifyEvent event, int32_t* flag = nullptr);
};

// For a form or a panel, color becomes its Color as opaque ARGB; for any
// other control (and nullptr) it stays as it is, which callers start as white.
void parent_back_color(TControl* control, uint32_t& color);

// The background an owner-drawn control paints under itself: with master
// its parent's (white when the parent gives none), else its own Color;
// white without a control.
uint32_t control_back_color(const TControl* control, bool master);

class cFontWinTT;
class cHitTest;

// The control's form is the active window of the desktop; false without a
// form.
bool form_in_foreground(const TControl* control);
// A press on a control of a shown form brings the form forward, as a click
// on a window does on the desktop, and counts as one in the foreground even
// before the window manager has made it the active window.
bool form_takes_press(const TControl* control);
// The cursor position in the control's client coordinates; false when it
// cannot be read.
bool cursor_in_client(const TControl* control, TPoint& point);
// The cursor is over the control but outside its hot zone: a hover the
// control still shows has ended without a mouse move telling it so.
bool hover_left(const TControl* control, const cHitTest& zone);

// Focus coming and going marks the scene (its Focused field) and redraws it.
template <class tScene>
void track_focus(TInputHook& input, tScene* scene) {
  input.OnEnter = [scene](TObject*) {
    scene->Focused = true;
    scene->Repaint();
  };
  input.OnExit = [scene](TObject*) {
    scene->Focused = false;
    scene->Repaint();
  };
}

// Selects the face (style bits: 1 bold, 2 italic) at a size in points.
void kit_select_font(cFontWinTT& font, const std::string& face, uint8_t style, double points);

// Milliseconds on a steady clock, for the kit's timing rules (key repeat,
// animation). Tests put in a clock of their own; nullptr brings the steady
// clock back.
using tKitClock = std::function<int64_t()>;
int64_t kit_clock_ms();
void set_kit_clock(tKitClock clock);

// Places the form inside an area with a 20-pixel margin: 1 centred, 2 bottom
// left, 3 top left, 4 bottom right, 5 top right; any other position leaves it
// where it is. The area is the area form's bounds or, without one, the
// monitor holding the form's top-left corner.
void place_wait_form(TCustomForm* form, TCustomForm* area_form, int32_t position);
// Moves the form to (x, y), kept on the monitor holding that point: at most
// 10 pixels short of its right edge and 35 of its bottom edge, and at least 1
// pixel inside its left and top edges. (-1, -1) centres the form on the
// primary monitor first. Then the form with its frame is kept inside that
// monitor's work area, once more when the window manager has framed it (a
// form larger than the area keeps its top-left corner in it).
void place_form_on_monitor(TCustomForm* form, int32_t x, int32_t y);
// The work area of the monitor whose bounds hold the point (right and bottom
// edges excluded), else of the primary monitor.
TRect work_area_of_point(TPoint point);
// Where the rectangle's top-left corner goes when it is moved as little as
// it takes to lie inside the area; one larger than the area keeps its left
// or top edge on the area's.
TPoint keep_rect_in_area(const TRect& rect, const TRect& area);
// The whole bounds of the first monitor that holds the point (right and
// bottom edges excluded), with the point made relative to its top-left
// corner; without one the primary monitor's bounds, the point unchanged.
void monitor_rect_of_point(TPoint& point, TRect& rect);
// The same for the cursor position, which point receives first.
void cursor_monitor_rect(TPoint& point, TRect& rect);

// The custom cursor table. Index 99 is the link cursor; the other indexes are
// kept with their resource names for the skins' tools that use them, but the
// program ships no pictures for them, so the table never holds them.
struct rCustomCursor {
  int32_t index;
  const char* resource;
};
constexpr int32_t kCustomCursorCount = 37;
extern const rCustomCursor gCustomCursors[kCustomCursorCount];
constexpr int32_t crHRef = 99;

// Fills the table with every cursor that has a picture.
void load_custom_cursors();
// The cursor loaded under the index; false when the table holds none.
bool custom_cursor(int32_t index, TCursor& cursor);

// Drawing bitmaps (pf32bit, owned) cached by their exact size.
struct rCanvasBuffer {
  rCanvasBuffer* next;
  TBitmap* bitmap;
  double width;
  double height;
};

class cCanvasBuffer : public cArray {
 public:
  cCanvasBuffer() : cArray(sizeof(rCanvasBuffer), 5, 1) {}
  ~cCanvasBuffer() override { Clear(); }

  // The cached bitmap of exactly that size (compared as given), made and kept
  // on first use with the size rounded to whole pixels; nullptr, keeping
  // nothing, for a size that is negative, not a number or too large.
  TBitmap* Bitmap(double width, double height);

  void FinalizeEntries(void* first, uint32_t count) override;
  // Entries own their bitmaps: they are neither copied nor stored.
  bool CopyEntries(const void* source, void* destination, uint32_t count) override { return false; }
  bool ReadEntries(void* first, uint32_t count, cFlow* flow) override { return false; }
  bool WriteEntries(const void* first, uint32_t count, cFlow* flow) override { return false; }
};

class cSurfaceTBitmap;
class cRendererSurface;
class cFontWinTT;

// A drawing kit for code that paints into bitmaps of its own: the bitmaps by
// size, the surface over them and the drawing context, with an Arial font of
// 15 pixels. Owns everything it holds, the three spare slots included.
class cCustomDraw : public cBase {
 public:
  explicit cCustomDraw(int32_t value);
  ~cCustomDraw() override;

  // The cached 32-bit bitmap of exactly that size, attached to the surface
  // and the surface to the drawing context, which is handed out in renderer;
  // nullptr with a nil renderer when either attachment fails.
  TBitmap* PrepareCanvas(double width, double height, cRendererSurface*& renderer);

  int32_t Value() const { return mValue; }
  cFontWinTT* Font() const { return mFont.get(); }
  std::unique_ptr<cBase> Slots[3];

 private:
  cCanvasBuffer mBuffer;
  std::unique_ptr<cSurfaceTBitmap> mSurface;
  std::unique_ptr<cRendererSurface> mRenderer;
  std::unique_ptr<cFontWinTT> mFont;
  int32_t mValue;
};

// The first start loads the custom cursors; stop releases the unit's strings.
void lmx_commons_start();
void lmx_commons_stop();
