// Components, controls and mouse capture over Qt widgets.
#include "platform/vcl_controls.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

// The widget of a windowed control: hands its events to the control's
// handlers. The control pointer is cleared before the control's destruction
// reaches the widget, so no event meets a half-destroyed control.
class cControlHost : public QWidget {
 public:
  explicit cControlHost(TWinControl* control) : mControl(control) {
    setMouseTracking(true);  // moves arrive without a button held, as on the desktop
    setAttribute(Qt::WA_NoSystemBackground);
  }
  TWinControl* Control() const { return mControl; }
  void Detach() { mControl = nullptr; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  TWinControl* mControl;
};

namespace {

// The control holding the mouse capture; its widget tells when it is gone.
TWinControl* gCapture = nullptr;

void lose_capture();

// While a capture is held, watches the whole application for popups, which
// take the mouse from every other window.
class cPopupWatch : public QObject {
 public:
  explicit cPopupWatch(QObject* parent) : QObject(parent) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->windowType() == Qt::Popup) lose_capture();
    }
    return false;
  }
};

// Made once and freed with the Qt application; the capture may end inside
// its own filter, so it is only taken off, never freed, in between.
QPointer<cPopupWatch> gPopupWatch;

void watch_popups(bool on) {
  if (qApp == nullptr) return;
  if (gPopupWatch == nullptr) gPopupWatch = new cPopupWatch(qApp);
  if (on) {
    qApp->installEventFilter(gPopupWatch);
  } else {
    qApp->removeEventFilter(gPopupWatch);
  }
}

// Clears the capture without telling anyone; answers the former holder.
TWinControl* drop_capture() {
  TWinControl* old = gCapture;
  if (old == nullptr) return nullptr;
  gCapture = nullptr;
  watch_popups(false);
  QWidget* widget = old->Widget();
  if (widget != nullptr && QWidget::mouseGrabber() == widget) widget->releaseMouse();
  return old;
}

void lose_capture() {
  TWinControl* old = drop_capture();
  if (old == nullptr) return;
  TMessage message{WM_CAPTURECHANGED, 0, 0, 0};
  old->WMCaptureChanged(message);
}

uint32_t mouse_keys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  uint32_t keys = 0;
  if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

TShiftState shift_state(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

TWMMouse mouse_message(uint32_t msg, const QMouseEvent* event) {
  const QPointF at = event->position();
  return TWMMouse{msg, mouse_keys(event->buttons(), event->modifiers()),
                  static_cast<int32_t>(std::floor(at.x())), static_cast<int32_t>(std::floor(at.y())), 0};
}

}  // namespace

bool cControlHost::event(QEvent* event) {
  // A window deactivated while it holds the capture loses it.
  if (event->type() == QEvent::WindowDeactivate && mControl != nullptr && gCapture == mControl)
    lose_capture();
  return QWidget::event(event);
}

void cControlHost::paintEvent(QPaintEvent* event) {
  if (mControl == nullptr) return;
  QPainter painter(this);
  TCanvas canvas;
  canvas.Brush.Color = mControl->Color();
  canvas.BeginPainting(&painter);
  TWMEraseBkgnd erase;
  erase.DC = &canvas;
  mControl->WMEraseBkgnd(erase);
  canvas.EndPainting();
  if (const TBitmap* picture = mControl->WindowPicture()) {
    // The picture replaces every pixel, rectangle by rectangle of the
    // region: drawn whole through a region of many rectangles, Qt cuts a
    // large image up on the threads of its pool, which then wake at every
    // paint. Beyond the picture the window is clear.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QImage image = premultiplied_image(*picture);
    for (const QRect& rect : event->region()) {
      const QRect shown = rect & image.rect();
      if (shown != rect) painter.fillRect(rect, Qt::transparent);
      if (!shown.isEmpty()) painter.drawImage(shown.topLeft(), image, shown);
    }
    return;
  }
  mControl->PaintWindow(painter);
}

void cControlHost::resizeEvent(QResizeEvent*) {
  if (mControl != nullptr) mControl->SizeChanged(width(), height());
}

void cControlHost::mousePressEvent(QMouseEvent* event) {
  if (mControl == nullptr || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  TWMLButtonDown message = mouse_message(WM_LBUTTONDOWN, event);
  mControl->WMLButtonDown(message);
}

void cControlHost::mouseReleaseEvent(QMouseEvent* event) {
  if (mControl == nullptr || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  TWMLButtonUp message = mouse_message(WM_LBUTTONUP, event);
  mControl->WMLButtonUp(message);
}

void cControlHost::mouseDoubleClickEvent(QMouseEvent* event) {
  if (mControl == nullptr || event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  // Without csDoubleClicks the second click is an ordinary press.
  if ((mControl->ControlStyle() & csDoubleClicks) == 0) return mousePressEvent(event);
  TWMLButtonDblClk message = mouse_message(WM_LBUTTONDBLCLK, event);
  mControl->WMLButtonDblClk(message);
}

void cControlHost::mouseMoveEvent(QMouseEvent* event) {
  if (mControl == nullptr) return QWidget::mouseMoveEvent(event);
  TWMMouseMove message = mouse_message(WM_MOUSEMOVE, event);
  mControl->WMMouseMove(message);
}

void cControlHost::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  TMessage message{CM_MOUSEENTER, 0, 0, 0};
  if (mControl != nullptr) mControl->CMMouseEnter(message);
}

void cControlHost::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  TMessage message{CM_MOUSELEAVE, 0, 0, 0};
  if (mControl != nullptr) mControl->CMMouseLeave(message);
}

void cControlHost::wheelEvent(QWheelEvent* event) {
  const int32_t delta = event->angleDelta().y();
  // A sideways turn is a message of its own on the desktop, which these
  // controls do not take.
  if (mControl == nullptr || delta == 0) return event->ignore();
  const QPoint screen = event->globalPosition().toPoint();
  const TShiftState shift = shift_state(event->buttons(), event->modifiers());
  // A turn no control takes goes on to the parent, as the desktop passes the
  // message on, along our own parent chain.
  for (TControl* control = mControl; control != nullptr; control = control->Parent()) {
    if (control->DoMouseWheel(shift, delta, TPoint{screen.x(), screen.y()})) break;
  }
  event->accept();
}

void cControlHost::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  TMessage message{WM_SETFOCUS, 0, 0, 0};
  if (mControl != nullptr) mControl->WMSetFocus(message);
}

void cControlHost::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  TMessage message{WM_KILLFOCUS, 0, 0, 0};
  if (mControl != nullptr) mControl->WMKillFocus(message);
}

void cControlHost::hideEvent(QHideEvent* event) {
  // Also reached when a parent hides: Qt tells every shown child.
  if (mControl != nullptr && gCapture == mControl) lose_capture();
  QWidget::hideEvent(event);
}

void cControlHost::changeEvent(QEvent* event) {
  // Every widget of a window hears that it deactivated.
  if (event->type() == QEvent::ActivationChange && mControl != nullptr && gCapture == mControl &&
      !isActiveWindow())
    lose_capture();
  QWidget::changeEvent(event);
}

// ---------------------------------------------------------------------------
// Components

TComponent::TComponent(TComponent* owner) : mOwner(owner) {
  if (owner != nullptr) owner->mComponents.push_back(this);
}

TComponent::~TComponent() {
  while (!mComponents.empty()) {
    TComponent* last = mComponents.back();
    mComponents.pop_back();
    last->mOwner = nullptr;
    delete last;
  }
  if (mOwner != nullptr) {
    auto& list = mOwner->mComponents;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

// ---------------------------------------------------------------------------
// Controls

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  if (mParent != nullptr) mParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == mParent) return;
  if (mParent != nullptr) mParent->RemoveControl(this);
  mParent = parent;
  if (parent != nullptr) parent->InsertControl(this);
  if (QWidget* widget = Widget()) {
    widget->setParent(parent != nullptr ? parent->Widget() : nullptr);
    widget->setGeometry(mLeft, mTop, mWidth, mHeight);
  }
  UpdateShowing();
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const bool resized = width != mWidth || height != mHeight;
  if (!resized && left == mLeft && top == mTop) return;
  mLeft = left;
  mTop = top;
  BoundsChanged();
  if (resized) SizeChanged(width, height);
}

void TControl::SizeChanged(int32_t width, int32_t height) {
  if (width == mWidth && height == mHeight) return;
  mWidth = width;
  mHeight = height;
  BoundsChanged();
  TWMSize message;
  message.Width = width;
  message.Height = height;
  WMSize(message);
}

void TControl::SetVisible(bool visible) {
  if (visible == mVisible) return;
  mVisible = visible;
  UpdateShowing();
}

void TControl::SetColor(TColor color) {
  if (color == mColor) return;
  mColor = color;
  Invalidate();
}

bool TControl::MouseCapture() const {
  return gCapture != nullptr && gCapture == this;
}

void TControl::SetMouseCapture(bool capture) {
  auto* window = dynamic_cast<TWinControl*>(this);
  if (window == nullptr) return;
  if (capture) {
    SetCapture(window->Handle());
  } else if (MouseCapture()) {
    ReleaseCapture();
  }
}

TPoint TControl::ScreenToClient(TPoint point) const {
  QWidget* widget = Widget();
  if (widget == nullptr) return point;
  const QPoint local = widget->mapFromGlobal(QPoint(point.X, point.Y));
  return {local.x(), local.y()};
}

TPoint TControl::ClientToScreen(TPoint point) const {
  QWidget* widget = Widget();
  if (widget == nullptr) return point;
  const QPoint global = widget->mapToGlobal(QPoint(point.X, point.Y));
  return {global.x(), global.y()};
}

void TControl::WMLButtonDown(TWMLButtonDown& message) {
  if (mControlStyle & csCaptureMouse) SetMouseCapture(true);
}

void TControl::WMLButtonUp(TWMLButtonUp& message) {
  if (mControlStyle & csCaptureMouse) SetMouseCapture(false);
}

bool TControl::DoMouseWheel(TShiftState shift, int32_t wheel_delta, TPoint mouse_pos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, wheel_delta, mouse_pos, handled);
  return handled;
}

// ---------------------------------------------------------------------------
// Windowed controls

TWinControl::TWinControl(TComponent* owner) : TControl(owner), mHost(new cControlHost(this)) {
  mHost->setFocusPolicy(Qt::NoFocus);
}

TWinControl::~TWinControl() {
  if (gCapture == this) drop_capture();
  mHost->Detach();
  while (!mControls.empty()) delete mControls.back();
  delete mHost;
}

QWidget* TWinControl::Widget() const {
  return mHost;
}

void TWinControl::InsertControl(TControl* control) {
  mControls.push_back(control);
}

void TWinControl::RemoveControl(TControl* control) {
  mControls.erase(std::remove(mControls.begin(), mControls.end(), control), mControls.end());
  control->mParent = nullptr;
}

namespace {

// Whether the Tab key stops at the widget of that window, as Qt decides it.
bool is_tab_stop(const QWidget* widget, const QWidget* window) {
  return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->focusProxy() == nullptr &&
         widget->window() == window && widget->isVisibleTo(window) && widget->isEnabled();
}

// The control a widget belongs to: its own, or that of the nearest control
// around a part.
TWinControl* control_of(QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (auto* host = dynamic_cast<cControlHost*>(widget)) {
      if (host->Control() != nullptr) return host->Control();
    }
    if (widget->isWindow()) break;
  }
  return nullptr;
}

// The first Tab stop after the widget in its window's chain, nullptr when
// none but itself.
QWidget* next_tab_stop(QWidget* from) {
  QWidget* window = from->window();
  for (QWidget* w = from->nextInFocusChain(); w != nullptr && w != from; w = w->nextInFocusChain()) {
    if (is_tab_stop(w, window)) return w;
  }
  return nullptr;
}

}  // namespace

void TWinControl::UpdateFocusPolicy() {
  // Clicks do not move the focus on the desktop; only SetFocus and the tab key.
  mHost->setFocusPolicy(mTabStop && mFocusable ? Qt::TabFocus : Qt::NoFocus);
}

void TWinControl::SetTabStop(bool tab_stop) {
  mTabStop = tab_stop;
  UpdateFocusPolicy();
}

void TWinControl::SetFocusable(bool focusable) {
  if (focusable == mFocusable) return;
  mFocusable = focusable;
  UpdateFocusPolicy();
  if (focusable || !mHost->hasFocus()) return;
  QWidget* next = next_tab_stop(mHost);
  if (next != nullptr && control_of(next) != this) {
    next->setFocus(Qt::TabFocusReason);
  } else {
    mHost->clearFocus();
  }
}

bool TWinControl::Focused() const {
  // Qt answers for the focus proxy when there is one.
  return mHost->hasFocus();
}

void TWinControl::SetFocus() {
  if (!mFocusable) return;
  mHost->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Showing() const {
  return mHost->isVisible();
}

void TWinControl::Invalidate() {
  mHost->update();
}

void TWinControl::Repaint() {
  mHost->repaint();
}

void TWinControl::RepaintRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  mHost->repaint(QRect(x, y, width, height));
}

void TWinControl::RepaintRects(const std::vector<TRect>& rects) {
  const QRegion region = rects_region(rects);
  if (!region.isEmpty()) mHost->repaint(region);
}

void TWinControl::InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  mHost->update(QRect(x, y, width, height));
}

QRegion rects_region(const std::vector<TRect>& rects) {
  // Between every two edges in y lies a band: the x spans of the rectangles
  // across it, joined where they touch. A band like the one above it only
  // makes that one taller.
  std::vector<int32_t> edges;
  for (const TRect& r : rects) {
    if (r.Right <= r.Left || r.Bottom <= r.Top) continue;
    edges.push_back(r.Top);
    edges.push_back(r.Bottom);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<QRect> bands;
  std::vector<std::pair<int32_t, int32_t>> spans, above;
  size_t above_first = 0;
  int32_t above_bottom = INT32_MIN;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const int32_t top = edges[i], bottom = edges[i + 1];
    spans.clear();
    for (const TRect& r : rects)
      if (r.Right > r.Left && r.Top <= top && r.Bottom >= bottom) spans.emplace_back(r.Left, r.Right);
    std::sort(spans.begin(), spans.end());
    size_t joined = 0;
    for (const auto& span : spans) {
      if (joined > 0 && spans[joined - 1].second >= span.first) {
        spans[joined - 1].second = std::max(spans[joined - 1].second, span.second);
      } else {
        spans[joined++] = span;
      }
    }
    spans.resize(joined);
    if (spans.empty()) continue;
    if (above_bottom == top && spans == above) {
      for (size_t b = above_first; b < bands.size(); ++b) bands[b].setBottom(bottom - 1);
    } else {
      above_first = bands.size();
      for (const auto& span : spans) bands.emplace_back(QPoint(span.first, top), QPoint(span.second - 1, bottom - 1));
      above = spans;
    }
    above_bottom = bottom;
  }
  QRegion region;
  if (!bands.empty()) region.setRects(bands.data(), static_cast<int>(bands.size()));
  return region;
}

void TWinControl::InvalidateRects(const std::vector<TRect>& rects) {
  const QRegion region = rects_region(rects);
  if (!region.isEmpty()) mHost->update(region);
}

void TWinControl::SetControlStyle(uint32_t style) {
  TControl::SetControlStyle(style);
  mHost->setAttribute(Qt::WA_OpaquePaintEvent, (style & csOpaque) != 0);
}

void TWinControl::WMEraseBkgnd(TWMEraseBkgnd& message) {
  if (message.DC != nullptr) message.DC->FillRect(0, 0, Width(), Height());
  message.Result = 1;
}

void TWinControl::UpdateShowing() {
  // A control without a parent is no window of its own, unless it is a form.
  const bool show = Visible() && (Parent() != nullptr || TopLevel());
  mHost->setVisible(show);
}

void TWinControl::BoundsChanged() {
  if (TopLevel()) {
    mHost->resize(Width(), Height());
    mHost->move(Left(), Top());
  } else {
    mHost->setGeometry(Left(), Top(), Width(), Height());
  }
}

// ---------------------------------------------------------------------------
// Custom controls

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {}

void TCustomControl::PaintWindow(QPainter& painter) {
  mCanvas.BeginPainting(&painter);
  Paint();
  mCanvas.EndPainting();
}

// ---------------------------------------------------------------------------
// Capture

TWinControl* FindControl(HWND window) {
  auto* host = dynamic_cast<cControlHost*>(reinterpret_cast<QWidget*>(window));
  return host != nullptr ? host->Control() : nullptr;
}

HWND SetCapture(HWND window) {
  TWinControl* control = FindControl(window);
  HWND previous = gCapture != nullptr ? gCapture->Handle() : nullptr;
  if (control == nullptr || control == gCapture) return previous;
  TWinControl* old = drop_capture();
  gCapture = control;
  watch_popups(true);
  // Qt's grab also brings moves outside the window on X11; it needs a shown
  // widget, and other platforms (the tests' offscreen one) have none.
  if (control->Widget()->isVisible() && QGuiApplication::platformName() == QLatin1String("xcb"))
    control->Widget()->grabMouse();
  // The former holder hears of it with the new holder already in place.
  if (old != nullptr) {
    TMessage message{WM_CAPTURECHANGED, 0, reinterpret_cast<intptr_t>(window), 0};
    old->WMCaptureChanged(message);
  }
  return previous;
}

bool ReleaseCapture() {
  lose_capture();
  return true;
}

HWND GetCapture() {
  return gCapture != nullptr ? gCapture->Handle() : nullptr;
}

std::vector<TWinControl*> TabOrderOf(const TWinControl& form) {
  std::vector<TWinControl*> order;
  QWidget* window = form.Widget()->window();
  for (QWidget* w = window->nextInFocusChain(); w != nullptr && w != window; w = w->nextInFocusChain()) {
    if (!is_tab_stop(w, window)) continue;
    TWinControl* control = control_of(w);
    if (control != nullptr && (order.empty() || order.back() != control)) order.push_back(control);
  }
  return order;
}

TWinControl* FocusedControlOf(const TWinControl& form) {
  QWidget* focus = form.Widget()->window()->focusWidget();
  return focus != nullptr ? control_of(focus) : nullptr;
}

void FocusAsTab(TWinControl& control) {
  if (!control.Focusable()) return;
  QWidget* host = control.Widget();
  QWidget* window = host->window();
  QWidget* target = host;
  while (target->focusProxy() != nullptr) target = target->focusProxy();
  if (!is_tab_stop(target, window)) {
    // A control whose parts take the focus (the tabs of a notebook).
    target = nullptr;
    for (QWidget* w = host->nextInFocusChain(); w != nullptr && w != host; w = w->nextInFocusChain()) {
      if (!host->isAncestorOf(w)) break;
      if (is_tab_stop(w, window)) {
        target = w;
        break;
      }
    }
  }
  if (target != nullptr) target->setFocus(Qt::TabFocusReason);
}
