// The control kit's shared helpers over the platform layer.
#include "controls/lmx_commons.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/vcl_stdctrls.h"
#include "platform/win_window.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "surfaces/qsf_surfaces_vcl.h"

std::string gAppTitle;

// ---------------------------------------------------------------------------
// Delayed calls

void TDelayed::Create(uint32_t interval, TControl* target, TNotifyEvent event, int32_t* flag) {
  // The target's window is destroyed with the control, so the call that
  // belongs to it is dropped when the target goes first.
  const HWND window = target != nullptr ? reinterpret_cast<HWND>(target->Widget()) : nullptr;
  if (target != nullptr && window == nullptr) return;
  PostDelayedCall(interval, window, [event = std::move(event), flag](const TWindowAlive& alive) {
    if (event) event(nullptr);
    // The event may have freed its own form, and the flag with it.
    if (flag != nullptr && alive()) *flag = 0;
  });
}

// ---------------------------------------------------------------------------
// Colours

void parent_back_color(TControl* control, uint32_t& color) {
  if (dynamic_cast<TForm*>(control) != nullptr || dynamic_cast<TPanel*>(control) != nullptr)
    color = color_from_tcolor(control->Color());
}

uint32_t control_back_color(const TControl* control, bool master) {
  uint32_t color = 0xFFFFFFFFu;
  if (control == nullptr) return color;
  if (master)
    parent_back_color(control->Parent(), color);
  else
    color = color_from_tcolor(control->Color());
  return color;
}

bool form_in_foreground(const TControl* control) {
  const TCustomForm* form = GetParentForm(control);
  return form != nullptr && form->Handle() != nullptr && form->Handle() == GetForegroundWindow();
}

bool form_takes_press(const TControl* control) {
  if (form_in_foreground(control)) return true;
  TCustomForm* form = GetParentForm(control);
  if (form == nullptr || form->Handle() == nullptr || !IsWindowVisible(form->Handle())) return false;
  SetActiveWindow(form->Handle());
  return true;
}

bool cursor_in_client(const TControl* control, TPoint& point) {
  if (control == nullptr || !GetCursorPos(point)) return false;
  point = control->ScreenToClient(point);
  return true;
}

bool hover_left(const TControl* control, const cHitTest& zone) {
  TPoint at;
  return cursor_in_client(control, at) && !zone.HitContains(at.X, at.Y);
}

void kit_select_font(cFontWinTT& font, const std::string& face, uint8_t style, double points) {
  font.Select(face, style, font.GetDPIY() * points / 72);
}

namespace {

tKitClock& kit_clock() {
  static tKitClock clock;
  return clock;
}

}  // namespace

int64_t kit_clock_ms() {
  if (kit_clock()) return kit_clock()();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void set_kit_clock(tKitClock clock) {
  kit_clock() = std::move(clock);
}

// ---------------------------------------------------------------------------
// Monitors and placement

namespace {

constexpr int32_t kWaitMargin = 20;
constexpr int32_t kRightMargin = 10;
constexpr int32_t kBottomMargin = 35;

// The primary monitor; the screen's size at the origin, work area and all,
// when the desktop names no monitor.
TMonitor primary_monitor() {
  for (int32_t i = 0; i < Screen->MonitorCount(); ++i) {
    const TMonitor monitor = Screen->Monitors(i);
    if (monitor.Primary) return monitor;
  }
  TMonitor none;
  none.BoundsRect = none.WorkareaRect = {0, 0, Screen->Width(), Screen->Height()};
  return none;
}

TRect primary_rect() {
  return primary_monitor().BoundsRect;
}

bool holds(const TRect& r, const TPoint& p) {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

// The monitor whose bounds hold the point, else the primary one.
TMonitor monitor_of_point(const TPoint& point) {
  for (int32_t i = 0; i < Screen->MonitorCount(); ++i) {
    const TMonitor monitor = Screen->Monitors(i);
    if (holds(monitor.BoundsRect, point)) return monitor;
  }
  return primary_monitor();
}

// The window with its frame for a form whose frame's corner is at (x, y).
TRect framed_rect(const TCustomForm* form, int32_t x, int32_t y) {
  const TRect m = form->FrameMargins();
  return {x, y, x + m.Left + form->Width() + m.Right, y + m.Top + form->Height() + m.Bottom};
}

}  // namespace

TRect work_area_of_point(TPoint point) {
  return monitor_of_point(point).WorkareaRect;
}

TPoint keep_rect_in_area(const TRect& rect, const TRect& area) {
  // 64 bits: a rectangle far outside must not overflow on its way back.
  const int64_t width = int64_t{rect.Right} - rect.Left, height = int64_t{rect.Bottom} - rect.Top;
  int64_t x = rect.Left, y = rect.Top;
  if (x + width > area.Right) x = area.Right - width;
  if (y + height > area.Bottom) y = area.Bottom - height;
  x = std::max<int64_t>(x, area.Left);
  y = std::max<int64_t>(y, area.Top);
  return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

void monitor_rect_of_point(TPoint& point, TRect& rect) {
  for (int32_t i = 0; i < Screen->MonitorCount(); ++i) {
    const TRect bounds = Screen->Monitors(i).BoundsRect;
    if (point.X >= bounds.Left && point.X < bounds.Right && point.Y >= bounds.Top &&
        point.Y < bounds.Bottom) {
      rect = bounds;
      point = {point.X - bounds.Left, point.Y - bounds.Top};
      return;
    }
  }
  rect = primary_rect();
}

void cursor_monitor_rect(TPoint& point, TRect& rect) {
  if (!GetCursorPos(point)) point = {};
  monitor_rect_of_point(point, rect);
}

void place_wait_form(TCustomForm* form, TCustomForm* area_form, int32_t position) {
  if (form == nullptr) return;
  TRect area;
  if (area_form != nullptr) {
    area = {area_form->Left(), area_form->Top(), area_form->Left() + area_form->Width(),
            area_form->Top() + area_form->Height()};
  } else {
    TPoint corner{form->Left(), form->Top()};
    monitor_rect_of_point(corner, area);
  }
  const int32_t width = form->Width();
  const int32_t height = form->Height();
  const int32_t near_left = area.Left + kWaitMargin;
  const int32_t near_top = area.Top + kWaitMargin;
  const int32_t far_left = area.Right - width - kWaitMargin;
  const int32_t far_top = area.Bottom - height - kWaitMargin;
  TPoint at;
  switch (position) {
    case 1:
      at = {area.Left + (area.Right - area.Left - width) / 2,
            area.Top + (area.Bottom - area.Top - height) / 2};
      break;
    case 2:
      at = {near_left, far_top};
      break;
    case 3:
      at = {near_left, near_top};
      break;
    case 4:
      at = {far_left, far_top};
      break;
    case 5:
      at = {far_left, near_top};
      break;
    default:
      return;
  }
  form->SetBounds(at.X, at.Y, width, height);
}

void place_form_on_monitor(TCustomForm* form, int32_t x, int32_t y) {
  if (form == nullptr) return;
  const int32_t width = form->Width();
  const int32_t height = form->Height();
  TRect monitor;
  if (x == -1 && y == -1) {
    monitor = primary_rect();
    x = monitor.Left + (monitor.Right - monitor.Left - width) / 2;
    y = monitor.Top + (monitor.Bottom - monitor.Top - height) / 2;
  } else {
    TPoint point{x, y};
    monitor_rect_of_point(point, monitor);
  }
  if (x + width > monitor.Right - kRightMargin) x = monitor.Right - width - kRightMargin;
  if (y + height > monitor.Bottom - kBottomMargin) y = monitor.Bottom - height - kBottomMargin;
  // The lower limit belongs to the monitor too, so a form meant for a monitor
  // left of or above the primary one stays there.
  if (x <= monitor.Left) x = monitor.Left + 1;
  if (y <= monitor.Top) y = monitor.Top + 1;
  // Inside the work area too, frame and all, so no dock or panel covers any
  // of it. The frame is known for sure only once the window manager has
  // framed the form, so that moment checks once more, and so does every
  // later news of the frame's extents.
  const TRect area = work_area_of_point({x, y});
  TPoint kept = keep_rect_in_area(framed_rect(form, x, y), area);
  if (kept.X <= monitor.Left) kept.X = monitor.Left + 1;
  if (kept.Y <= monitor.Top) kept.Y = monitor.Top + 1;
  form->SetBounds(kept.X, kept.Y, width, height);
  form->OnFramed = [form, area] {
    TRect frame;
    if (!GetWindowRect(form->Handle(), frame)) return;
    const TPoint at = keep_rect_in_area(framed_rect(form, frame.Left, frame.Top), area);
    // The form's own place follows too: the window manager may have moved
    // the frame, and a later SetBounds must not move it back.
    const bool moved = at.X != frame.Left || at.Y != frame.Top;
    form->SetBounds(at.X, at.Y, form->Width(), form->Height());
    if (moved) MoveWindowFrame(form->Handle(), at.X, at.Y);
  };
}

// ---------------------------------------------------------------------------
// Cursors

const rCustomCursor gCustomCursors[kCustomCursorCount] = {
    {1, "C_PAN_WAIT"},      {2, "C_PAN_DRAG"},    {3, "C_ZOOM_IN"},     {4, "C_ZOOM_OUT"},
    {5, "C_EDIT"},          {6, "C_ADD"},         {7, "C_DRAW"},        {8, "C_SIZE_ALL"},
    {9, "C_SIZE_HOR"},      {10, "C_SIZE_VER"},   {11, "C_SIZE_PROP"},  {12, "C_ROTATE"},
    {13, "C_PLUS"},         {14, "C_CROSS"},      {15, "C_HELP"},       {16, "C_PUSH"},
    {17, "C_FLIP_HOR"},     {18, "C_FLIP_VER"},   {19, "C_SKEW_HOR"},   {20, "C_SKEW_VER"},
    {21, "C_ANNOTATE"},     {22, "C_ADD_IMAGE"},  {23, "C_ADD_OBJ"},    {24, "C_ADD_TEXT"},
    {25, "C_DRAW_ELLIPSE"}, {26, "C_DRAW_RECT"},  {27, "C_DRAW_RRECT"}, {28, "C_DRAW_LINE"},
    {29, "C_POINT_MOVE"},   {30, "C_POINT_EDIT"}, {31, "C_EDIT_TEXT"},  {32, "C_ADD_MULTI"},
    {33, "C_ADD_STAR"},     {34, "C_SCALE"},      {35, "C_TOOL_MAGN"},  {36, "C_TOOL_SHAPE"},
    {crHRef, "C_HREF"},
};

namespace {

struct rLoadedCursor {
  int32_t index;
  TCursor cursor;
};

// The cursors the program has pictures for: the desktop's own hand stands
// for the link cursor; nothing else in the program shows the others.
constexpr std::array<rLoadedCursor, 1> kCursorPictures = {{{crHRef, crHandPoint}}};

// The screen's cursor table: index and cursor of each loaded one.
std::vector<rLoadedCursor> gCursorTable;

}  // namespace

void load_custom_cursors() {
  gCursorTable.clear();
  for (const rCustomCursor& cursor : gCustomCursors)
    for (const rLoadedCursor& picture : kCursorPictures)
      if (picture.index == cursor.index) gCursorTable.push_back(picture);
}

bool custom_cursor(int32_t index, TCursor& cursor) {
  for (const rLoadedCursor& loaded : gCursorTable) {
    if (loaded.index != index) continue;
    cursor = loaded.cursor;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Drawing bitmaps

TBitmap* cCanvasBuffer::Bitmap(double width, double height) {
  for (auto* entry = static_cast<rCanvasBuffer*>(First()); entry != nullptr; entry = entry->next)
    if (entry->width == width && entry->height == height) return entry->bitmap;
  const double limit = std::numeric_limits<int32_t>::max();
  if (!(width >= 0 && width <= limit && height >= 0 && height <= limit)) return nullptr;
  std::unique_ptr<TBitmap> bitmap;
  try {
    bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(static_cast<int32_t>(std::lround(width)), static_cast<int32_t>(std::lround(height)));
  } catch (const std::exception&) {
    return nullptr;
  }
  auto* entry = static_cast<rCanvasBuffer*>(Append());
  if (entry == nullptr) return nullptr;
  entry->bitmap = bitmap.release();
  entry->width = width;
  entry->height = height;
  return entry->bitmap;
}

void cCanvasBuffer::FinalizeEntries(void* first, uint32_t count) {
  auto* entry = static_cast<rCanvasBuffer*>(first);
  for (uint32_t i = 0; i < count && entry != nullptr; ++i, entry = entry->next) {
    delete entry->bitmap;
    entry->bitmap = nullptr;
  }
}

cCustomDraw::cCustomDraw(int32_t value)
    : mSurface(std::make_unique<cSurfaceTBitmap>()),
      mRenderer(std::make_unique<cRendererSurface>()),
      mFont(std::make_unique<cFontWinTT>()),
      mValue(value) {
  mFont->Select("Arial", 0, 15);
}

cCustomDraw::~cCustomDraw() {
  mRenderer->DetachSurface();
}

TBitmap* cCustomDraw::PrepareCanvas(double width, double height, cRendererSurface*& renderer) {
  renderer = nullptr;
  TBitmap* bitmap = mBuffer.Bitmap(width, height);
  if (bitmap == nullptr || !mSurface->AttachBitmap(bitmap, 1) || !mRenderer->AttachSurface(mSurface.get()))
    return nullptr;
  renderer = mRenderer.get();
  return bitmap;
}

// ---------------------------------------------------------------------------
// The unit

namespace {
bool gStarted = false;
}

void lmx_commons_start() {
  if (gStarted) return;
  gStarted = true;
  load_custom_cursors();
}

void lmx_commons_stop() {
  gAppTitle.clear();
  gAppTitle.shrink_to_fit();
}
