// Components and controls of our stand-in for the VCL. Each windowed control
// owns one Qt widget that forwards its paint, resize, mouse, wheel and focus
// events to virtual handlers named after the window messages they stand for;
// a handler takes a small message record and sets its Result. The header is
// free of Qt (platform/vcl_qt.h reaches the widgets).
//
// Mouse capture follows the window system's rules: one control at a time
// holds it; WM_CAPTURECHANGED reaches the control losing it synchronously,
// inside ReleaseCapture or SetCapture of another control, and also when its
// window deactivates, the control hides or a popup opens (Qt has no such
// event). A control that is destroyed while holding the capture loses it
// without a message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl_graphics.h"

class QWidget;
class cControlHost;
class QRegion;

// A window handle: the control's widget, opaque to callers.
struct HWND__;
using HWND = HWND__*;

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const TRect&) const = default;
};

// The pixels of the rectangles (right and bottom exclusive; empty ones add
// nothing) as a region, built band by band in one pass: a region grown a
// rectangle at a time costs time square in their number.
QRegion rects_region(const std::vector<TRect>& rects);

constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
// The pointer came onto the control's window, or left it (the window system
// tells of both only where the window takes the pointer: never through an
// empty input region).
constexpr uint32_t CM_MOUSEENTER = 0xB013;
constexpr uint32_t CM_MOUSELEAVE = 0xB014;

// Keys of a mouse message.
constexpr uint32_t MK_LBUTTON = 0x01;
constexpr uint32_t MK_RBUTTON = 0x02;
constexpr uint32_t MK_SHIFT = 0x04;
constexpr uint32_t MK_CONTROL = 0x08;
constexpr uint32_t MK_MBUTTON = 0x10;

constexpr int32_t SIZE_RESTORED = 0;
constexpr int32_t SIZE_MINIMIZED = 1;
constexpr int32_t SIZE_MAXIMIZED = 2;

// The general message record (WM_CAPTURECHANGED: LParam is the handle that
// takes the capture, 0 when none; focus messages: WParam the other window).
struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

struct TWMEraseBkgnd {
  uint32_t Msg = WM_ERASEBKGND;
  TCanvas* DC = nullptr;  // the canvas to erase on
  intptr_t Result = 0;    // non-zero: erased
};

struct TWMSize {
  uint32_t Msg = WM_SIZE;
  int32_t SizeType = SIZE_RESTORED;
  int32_t Width = 0;  // new client width
  int32_t Height = 0;
  intptr_t Result = 0;
};

// Mouse messages: client coordinates of the cursor.
struct TWMMouse {
  uint32_t Msg = 0;
  uint32_t Keys = 0;  // MK_ flags
  int32_t XPos = 0;
  int32_t YPos = 0;
  intptr_t Result = 0;
};
using TWMMouseMove = TWMMouse;
using TWMLButtonDown = TWMMouse;
using TWMLButtonUp = TWMMouse;
using TWMLButtonDblClk = TWMMouse;

using TShiftState = uint32_t;
constexpr TShiftState ssShift = 0x01;
constexpr TShiftState ssAlt = 0x02;
constexpr TShiftState ssCtrl = 0x04;
constexpr TShiftState ssLeft = 0x08;
constexpr TShiftState ssRight = 0x10;
constexpr TShiftState ssMiddle = 0x20;
constexpr TShiftState ssDouble = 0x40;

// Control styles.
constexpr uint32_t csAcceptsControls = 0x0001;
constexpr uint32_t csCaptureMouse = 0x0002;
constexpr uint32_t csClickEvents = 0x0004;
constexpr uint32_t csSetCaption = 0x0008;
constexpr uint32_t csOpaque = 0x0010;
constexpr uint32_t csDoubleClicks = 0x0020;

using TNotifyEvent = std::function<void(TObject* sender)>;
// WheelDelta: 120 per notch, positive away from the user; MousePos in screen
// coordinates, as the wheel message gives them.
using TMouseWheelEvent = std::function<void(TObject* sender, TShiftState shift, int32_t wheel_delta,
                                            TPoint mouse_pos, bool& handled)>;

// Ownership: a component frees the components it owns (the last first) when
// it is destroyed, and leaves its owner's list when destroyed first itself.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return mOwner; }
  int32_t ComponentCount() const { return static_cast<int32_t>(mComponents.size()); }
  TComponent* Components(int32_t index) const { return mComponents.at(static_cast<size_t>(index)); }

  std::string Name;

 private:
  TComponent* mOwner = nullptr;
  std::vector<TComponent*> mComponents;
};

class TWinControl;

// A control: geometry in its parent's client coordinates, visibility, style,
// and the mouse handlers. Every control of this layer is windowed
// (TWinControl); the split keeps the VCL's names.
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TWinControl* Parent() const { return mParent; }
  virtual void SetParent(TWinControl* parent);

  int32_t Left() const { return mLeft; }
  int32_t Top() const { return mTop; }
  int32_t Width() const { return mWidth; }
  int32_t Height() const { return mHeight; }
  int32_t ClientWidth() const { return mWidth; }
  int32_t ClientHeight() const { return mHeight; }
  TRect ClientRect() const { return {0, 0, mWidth, mHeight}; }
  // A changed size reaches WMSize at once, shown or not (negative sizes are
  // taken as 0).
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  void SetLeft(int32_t left) { SetBounds(left, mTop, mWidth, mHeight); }
  void SetTop(int32_t top) { SetBounds(mLeft, top, mWidth, mHeight); }
  void SetWidth(int32_t width) { SetBounds(mLeft, mTop, width, mHeight); }
  void SetHeight(int32_t height) { SetBounds(mLeft, mTop, mWidth, height); }

  // Visible is the control's own flag; it shows only inside a showing parent.
  bool Visible() const { return mVisible; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  uint32_t ControlStyle() const { return mControlStyle; }
  virtual void SetControlStyle(uint32_t style) { mControlStyle = style; }
  TColor Color() const { return mColor; }
  void SetColor(TColor color);

  // Asks for a paint later; Repaint paints at once (when shown).
  virtual void Invalidate() {}
  virtual void Repaint() {}

  bool MouseCapture() const;
  void SetMouseCapture(bool capture);

  TPoint ScreenToClient(TPoint point) const;
  TPoint ClientToScreen(TPoint point) const;

  TMouseWheelEvent OnMouseWheel;

  // The message handlers. The base ones do what the window system's default
  // handling does: the button handlers take and release the capture for a
  // control with csCaptureMouse; the others leave Result 0.
  virtual void WMMouseMove(TWMMouseMove& message) {}
  virtual void WMLButtonDown(TWMLButtonDown& message);
  virtual void WMLButtonUp(TWMLButtonUp& message);
  // Sent instead of WMLButtonDown only to controls with csDoubleClicks.
  virtual void WMLButtonDblClk(TWMLButtonDblClk& message) {}
  virtual void WMCaptureChanged(TMessage& message) {}
  virtual void CMMouseEnter(TMessage& message) {}
  virtual void CMMouseLeave(TMessage& message) {}
  // The wheel: OnMouseWheel decides; true when it handled the turn (an
  // unhandled turn goes on to the parent).
  virtual bool DoMouseWheel(TShiftState shift, int32_t wheel_delta, TPoint mouse_pos);

  // The control's widget; nullptr for a control without a window.
  virtual QWidget* Widget() const { return nullptr; }

 protected:
  // Records a size that the window system changed and sends WMSize.
  void SizeChanged(int32_t width, int32_t height);
  virtual void WMSize(TWMSize& message) {}
  virtual void UpdateShowing() {}
  virtual void BoundsChanged() {}

 private:
  friend class TWinControl;
  TWinControl* mParent = nullptr;
  int32_t mLeft = 0;
  int32_t mTop = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  bool mVisible = true;
  uint32_t mControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  TColor mColor = clBtnFace;
};

// A control with its own window (a Qt widget): the parent of other controls,
// keyboard focus, erasing and painting.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  // Destroys the child controls first, as the window system destroys child
  // windows with their parent.
  ~TWinControl() override;

  HWND Handle() const { return reinterpret_cast<HWND>(Widget()); }
  QWidget* Widget() const override;

  int32_t ControlCount() const { return static_cast<int32_t>(mControls.size()); }
  TControl* Controls(int32_t index) const { return mControls.at(static_cast<size_t>(index)); }

  bool TabStop() const { return mTabStop; }
  void SetTabStop(bool tab_stop);
  // A control the user cannot use now (the kit's controls keep their own
  // Enabled flag) takes no focus: the Tab key passes it over and SetFocus
  // leaves the focus where it is. A control that loses its use while it has
  // the focus hands the focus on to the next one, so no key is typed into a
  // control that cannot take it.
  bool Focusable() const { return mFocusable; }
  void SetFocusable(bool focusable);
  // True also while a part the control hands its focus to has it (an
  // edit's text field).
  bool Focused() const;
  // Takes the keyboard focus, unless the control is not focusable.
  void SetFocus();
  // Shown on screen: visible, with every parent showing.
  bool Showing() const;

  void Invalidate() override;
  void Repaint() override;
  // Repaints the rectangle of the window (client pixels) at once; only that
  // part is painted and sent to the screen.
  void RepaintRect(int32_t x, int32_t y, int32_t width, int32_t height);
  // The same for the pixels of all the rectangles.
  void RepaintRects(const std::vector<TRect>& rects);
  // Marks the rectangle (client pixels) to be painted once the event loop
  // gets to it; only that part is painted and sent to the screen.
  void InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height);
  // The same for the pixels of all the rectangles.
  void InvalidateRects(const std::vector<TRect>& rects);
  void SetControlStyle(uint32_t style) override;

 protected:
  // Default: fills the canvas with Color and answers 1.
  virtual void WMEraseBkgnd(TWMEraseBkgnd& message);
  virtual void WMSetFocus(TMessage& message) {}
  virtual void WMKillFocus(TMessage& message) {}
  // The paint after the erase; TCustomControl paints its canvas here.
  virtual void PaintWindow(QPainter& painter) {}
  // A window that shows a picture of its own, alpha and all, answers it
  // here at each paint, after the erase: a 32-bit premultiplied bitmap whose
  // pixels replace the window's from its top-left corner, the rest of the
  // window left clear. nullptr paints through PaintWindow instead.
  virtual const TBitmap* WindowPicture() { return nullptr; }
  // True for a window of its own on the desktop (a form).
  virtual bool TopLevel() const { return false; }

  void UpdateShowing() override;
  void BoundsChanged() override;

 private:
  friend class TControl;
  friend class cControlHost;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  void UpdateFocusPolicy();

  cControlHost* mHost;
  std::vector<TControl*> mControls;
  bool mTabStop = false;
  bool mFocusable = true;
};

// A windowed control that paints itself on its Canvas.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* owner);

  TCanvas* Canvas() { return &mCanvas; }
  virtual void Paint() {}

 protected:
  void PaintWindow(QPainter& painter) override;

 private:
  TCanvas mCanvas;
};

// The window system's capture functions. SetCapture answers the previous
// holder (nullptr when none); a handle without a control is ignored.
HWND SetCapture(HWND window);
bool ReleaseCapture();
HWND GetCapture();

// The control whose widget the handle is, nullptr when none.
TWinControl* FindControl(HWND window);

// The Tab order of a form: the controls the Tab key stops at, in the order
// it visits them (the order the controls joined the form), only those
// showing now. A control that hands its focus to a part of its own counts
// once.
std::vector<TWinControl*> TabOrderOf(const TWinControl& form);
// The control that has the keyboard focus in the form, nullptr when none.
TWinControl* FocusedControlOf(const TWinControl& form);
// Gives the focus to a control as the Tab key does (to the part that takes
// it), so that it shows the focus as after a Tab.
void FocusAsTab(TWinControl& control);
