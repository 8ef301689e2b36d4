// The window functions over the controls' Qt widgets and the desktop
// backend.
#include "platform/win_window.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>
#include <algorithm>
#include <limits>

#include "platform/win_desktop.h"

namespace {

// The handle is the widget's own address, so a null handle comes out as nullptr, which the callers
// test for. Nothing here can tell a destroyed widget from a live one: code that may outlive the
// window takes a WatchWindow while it still exists.
QWidget* widget_of(HWND window) {
  return reinterpret_cast<QWidget*>(window);
}

// The desktop's window of the handle, nullptr before it is made.
QWindow* native_of(HWND window) {
  QWidget* widget = widget_of(window);
  // Also nullptr for a child widget without a native window of its own, so the functions that test
  // this result do nothing for such a control.
  return widget != nullptr ? widget->windowHandle() : nullptr;
}

}  // namespace

bool IsWindow(HWND window) {
  return native_of(window) != nullptr;
}

bool IsIconic(HWND window) {
  QWidget* widget = widget_of(window);
  return widget != nullptr && widget->isMinimized();
}

void ShowWindow(HWND window, int32_t command) {
  QWidget* widget = widget_of(window);
  if (widget != nullptr && command == SW_SHOWNORMAL) widget->showNormal();
}

bool GetWindowRect(HWND window, TRect& rect) {
  QWidget* widget = widget_of(window);
  if (widget == nullptr) return false;
  const QRect frame = widget->frameGeometry();
  // For a top-level widget x() and y() already include the frame, so the size must come from
  // frameGeometry() too; geometry() would leave out the title bar.
  rect = {widget->x(), widget->y(), widget->x() + frame.width(), widget->y() + frame.height()};
  return true;
}

void MoveWindowFrame(HWND window, int32_t x, int32_t y) {
  if (QWidget* widget = widget_of(window)) widget->move(x, y);
}

void SetActiveWindow(HWND window) {
  if (QWidget* widget = widget_of(window)) widget->activateWindow();
}

void BringWindowToTop(HWND window) {
  QWidget* widget = widget_of(window);
  if (widget == nullptr) return;
  widget->raise();
  widget->activateWindow();
}

void EnableWindow(HWND window, bool enable) {
  if (QWidget* widget = widget_of(window)) widget->setEnabled(enable);
}

void SetWindowOwner(HWND window, HWND owner) {
  QWidget* widget = widget_of(window);
  QWidget* owner_widget = widget_of(owner);
  if (widget == nullptr || owner_widget == nullptr) return;
  QWidget* top = owner_widget->window();
  if (top == widget || top->windowHandle() == nullptr) return;
  // winId() makes the native window without showing it. Without this call a dialog not yet shown
  // would have no windowHandle() and the link would be skipped.
  widget->winId();
  if (QWindow* own = widget->windowHandle()) own->setTransientParent(top->windowHandle());
}

void SetWindowStacking(HWND window, eStacking stacking) {
  if (QWindow* native = native_of(window)) desktop_backend().SetStacking(native, stacking);
}

void RaiseWindow(HWND window) {
  if (QWindow* native = native_of(window)) desktop_backend().Raise(native);
}

void LowerWindow(HWND window) {
  if (QWindow* native = native_of(window)) desktop_backend().Lower(native);
}

bool DesktopShown() {
  return desktop_backend().ShowingDesktop();
}

bool GetTaskbarPos(TRect& rect, uint8_t& edge) {
  QRect bar;
  if (!taskbar_edge(bar, edge)) return false;
  // Right and bottom are exclusive here, whereas QRect::right() is left + width - 1: a bar 1920
  // wide at 0 ends at 1920, not 1919.
  rect = {bar.left(), bar.top(), bar.left() + bar.width(), bar.top() + bar.height()};
  return true;
}

void PostDelayedCall(uint32_t interval, HWND window, std::function<void(const TWindowAlive& alive)> call) {
  // Capped before the cast, since an interval above 2147483647 would turn negative as an int:
  // 3000000000 waits 2147483647 ms.
  const int msec = static_cast<int>(std::min<uint32_t>(interval, std::numeric_limits<int>::max()));
  // The window's widget as the context: Qt drops the call when it goes first.
  QWidget* context = widget_of(window);
  if (context == nullptr) {
    QTimer::singleShot(msec, Qt::PreciseTimer, [call = std::move(call)] {
      if (call) call([] { return true; });
    });
    return;
  }
  QTimer::singleShot(msec, Qt::PreciseTimer, context,
                     [call = std::move(call), alive = QPointer<QWidget>(context)] {
                       // The function handed over refers to the QPointer inside this closure, so
                       // the call may ask it only while it runs; for later questions it takes its
                       // own WatchWindow.
                       if (call) call([&alive] { return !alive.isNull(); });
                     });
}

TCursor GetWindowCursor(HWND window) {
  QWidget* widget = widget_of(window);
  if (widget == nullptr) return crDefault;
  // A widget without a cursor of its own reports its parent's, and a top-level one the arrow, so
  // reading back after setting crDefault can give crArrow.
  switch (widget->cursor().shape()) {
    case Qt::ArrowCursor:
      return crArrow;
    case Qt::PointingHandCursor:
      return crHandPoint;
    default:
      return crDefault;
  }
}

void SetWindowCursor(HWND window, TCursor cursor) {
  QWidget* widget = widget_of(window);
  if (widget == nullptr) return;
  switch (cursor) {
    case crArrow:
      widget->setCursor(Qt::ArrowCursor);
      break;
    case crHandPoint:
      widget->setCursor(Qt::PointingHandCursor);
      break;
    default:
      widget->unsetCursor();
      break;
  }
}

std::vector<TRect> alpha_coverage(const TBitmap& picture) {
  std::vector<TRect> rects;
  for (const QRect& r : alpha_coverage(premultiplied_image(picture)))
    rects.push_back({r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
  return rects;
}

bool SetWindowInputRegion(HWND window, const std::vector<TRect>& region) {
  QWindow* native = native_of(window);
  if (native == nullptr) return false;
  std::vector<QRect> rects;
  rects.reserve(region.size());
  for (const TRect& r : region) rects.emplace_back(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  // An empty list is still sent, since it means that no part takes the pointer;
  // ClearWindowInputRegion is the way back to the whole window.
  desktop_backend().SetInputRegion(native, rects);
  return true;
}

bool ClearWindowInputRegion(HWND window) {
  QWindow* native = native_of(window);
  if (native == nullptr) return false;
  desktop_backend().ClearInputRegion(native);
  return true;
}

void SetOnDesktopShown(std::function<void(bool shown)> event) {
  desktop_backend().SetOnShowingDesktop(std::move(event));
}

void SetOnModifiers(std::function<void()> event) {
  desktop_backend().SetOnModifiers(std::move(event));
}

bool HeldModifiers(uint8_t& mask) {
  return desktop_backend().HeldModifiers(mask);
}

TWindowAlive WatchWindow(HWND window) {
  // The closure owns its QPointer, so it may be kept and copied. A null handle answers false from
  // the start, unlike the alive of a PostDelayedCall without a window.
  return [watched = QPointer<QWidget>(widget_of(window))] { return !watched.isNull(); };
}

void SetWindowSkipTaskbar(HWND window, bool skip) {
  if (QWindow* native = native_of(window)) desktop_backend().SetSkipTaskbar(native, skip);
}

bool ForceForegroundWindow(HWND window) {
  return force_foreground_window(native_of(window));
}
