// The window system's functions on a window handle (a control's Handle), as
// the shell and the control kit call them: visibility, place, activation,
// enabling, the owner a dialog stays over, the stacking modes and the dock,
// and calls run later on behalf of a window. Free of Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/vcl_controls.h"
#include "platform/win_stacking.h"

// The desktop has a window for the handle: a control's window is made when
// it first shows (or when asked for, as SetWindowOwner does). False for
// nullptr.
bool IsWindow(HWND window);
// The window is minimised.
bool IsIconic(HWND window);
// The one show command the shell gives: back from minimised (or maximised)
// to its normal size and shown.
constexpr int32_t SW_SHOWNORMAL = 1;
void ShowWindow(HWND window, int32_t command);

// The window's rectangle with the window manager's frame, in screen
// coordinates (a top-level window's Left and Top are its frame's corner);
// false for a handle without a window.
bool GetWindowRect(HWND window, TRect& rect);
// Moves the window's frame corner to (x, y), its size kept.
void MoveWindowFrame(HWND window, int32_t x, int32_t y);

// Makes the window the active one (the window manager may refuse).
void SetActiveWindow(HWND window);
// Raises the window over the others of its layer and activates it.
void BringWindowToTop(HWND window);
// A disabled window and its children take no input and show so.
void EnableWindow(HWND window, bool enable);

// The window belongs to the top-level window of owner: the window manager
// keeps it over that window, in that window's layer or a higher one. Made
// before the window maps, since the link is read then. Nothing happens when
// both are the same window or owner has no window yet.
void SetWindowOwner(HWND window, HWND owner);

// The stacking mode of a top-level window; nothing happens before it has a
// window.
void SetWindowStacking(HWND window, eStacking stacking);
// Raises or lowers the window once, within its stacking mode, without
// activating it.
void RaiseWindow(HWND window);
void LowerWindow(HWND window);
// The desktop is shown: the window manager has hidden the windows for it.
bool DesktopShown();

// The dock of the monitor under the cursor, else of the primary one: its
// rectangle (the strip it takes from the screen) and its edge (0 right,
// 1 left, 2 top, 3 bottom); false when there is none.
bool GetTaskbarPos(TRect& rect, uint8_t& edge);

// Tells a delayed call whether the window it belongs to still exists.
using TWindowAlive = std::function<bool()>;
// Runs the call once, interval milliseconds from now, on the UI thread, to
// the millisecond. With a window the call belongs to it: it is dropped when
// the window is destroyed first, and alive tells the call whether the window
// outlived what the call itself did. Without a window (nullptr) the call
// always runs and alive answers true.
void PostDelayedCall(uint32_t interval, HWND window, std::function<void(const TWindowAlive& alive)> call);

// Cursor shapes, numbered as the VCL numbers its cursors.
using TCursor = int16_t;
constexpr TCursor crDefault = 0;  // the window's own: the parent's cursor
constexpr TCursor crArrow = -2;
constexpr TCursor crHandPoint = -21;  // the desktop's hand over links
// The cursor shown over the window; crDefault for a shape this list lacks.
TCursor GetWindowCursor(HWND window);
void SetWindowCursor(HWND window, TCursor cursor);

// The rectangles (one band of equal runs per group of rows) that cover the
// pixels whose alpha is not 0 in a 32-bit premultiplied bitmap.
std::vector<TRect> alpha_coverage(const TBitmap& picture);
// Only these rectangles (client coordinates) of the top-level window take
// the pointer; an empty list lets every click through. False, and nothing
// sent, while the window does not exist yet.
bool SetWindowInputRegion(HWND window, const std::vector<TRect>& region);
// The whole window takes the pointer again; false while the window does not
// exist yet.
bool ClearWindowInputRegion(HWND window);

// The window manager's "show desktop" state: the event hears each change of
// it (nullptr stops hearing).
void SetOnDesktopShown(std::function<void(bool shown)> event);
// The modifier keys as the window system last told of them, whichever
// program has the keyboard: Shift 1, Control 4, Alt 8. False while it has
// told nothing (ask GetKeyState then). Listening starts with the first event
// set; the event follows every change (nullptr stops hearing).
void SetOnModifiers(std::function<void()> event);
bool HeldModifiers(uint8_t& mask);

// Tells, from now on, whether the window still exists: a handler that may
// free it asks before touching it again.
TWindowAlive WatchWindow(HWND window);

// The window is kept out of the taskbar and the pager (or let back in); sent
// again by the caller after every show, since window managers forget it for
// a hidden window. Nothing happens before the window exists.
void SetWindowSkipTaskbar(HWND window, bool skip);
// Restores a minimised window, raises and activates it; tells whether it is
// the active window afterwards (on X the answer often comes later). False
// for a handle without a window.
bool ForceForegroundWindow(HWND window);
