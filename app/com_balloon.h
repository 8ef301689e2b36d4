// The information balloon: a frameless, stay-on-top, per-pixel-alpha window
// shaped like a speech balloon, a rounded box of rows with a pin whose tip
// lies on an anchor point (the tray icon or the clock's info button).
// Clickable rows run a command of the shell and close the balloon; a round
// close button shows while the mouse is over it. It bypasses the window
// manager, so nothing moves it off its anchor and it takes no taskbar entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/com_balloon_entries.h"
#include "platform/vcl_app.h"
#include "platform/vcl_forms.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "surfaces/qsf_surfaces_vcl.h"

class TFormPinPopup;
class TPinPopupControl;

// Where the pin sits: on the balloon's bottom edge (the balloon lies above
// the anchor), top edge (below), right edge (left of it), left edge (right of
// it).
enum : uint8_t { psBottom = 0, psTop = 1, psRight = 2, psLeft = 3 };

// The window and the pin, in screen pixels and window coordinates.
struct rPinPlacement {
  int32_t x = 0, y = 0, width = 0, height = 0;
  double left = 0, top = 0;  // the content box's top-left corner
  double W = 0, H = 0;       // the content box's size
  rPointDouble pin[3]{};     // two base points, then the tip
};

// Builds every row's text on the measuring canvas; visible rows get their
// text box size, and a fresh hit test when they are clickable with a hover
// and a pressed colour. False when the canvas cannot be had.
bool pin_popup_measure(cPopupStyles& styles, cPopupEntries& entries);
// Stacks the visible rows, sizes the window and places it with the pin's tip
// on the anchor; then keeps it 10 pixels inside the monitor (screen
// coordinates, right and bottom excluded) and slides the pin back towards
// the anchor as far as the corners allow.
void pin_popup_place(const cPopupStyles& styles, cPopupEntries& entries, uint8_t side, int32_t anchor_x,
                     int32_t anchor_y, const TRect& monitor, rPinPlacement& placement);
// The outline, frame, head gloss and the rows' fill and gloss paths from
// polygon operations; stores the content box. False when the outline or the
// frame comes out empty.
bool pin_popup_shapes(cPopupStyles& styles, cPopupEntries& entries, const rPinPlacement& placement);
// The three steps under the styles' lock, on the monitor of the anchor.
// False when nothing would show.
bool pin_popup_layout(cPopupStyles& styles, cPopupEntries& entries, uint8_t side, int32_t anchor_x,
                      int32_t anchor_y, rPinPlacement& placement);

// Lays out, builds the shapes, makes the form, stores it in the reference and
// shows it (modal: waits until it is gone). The reference is cleared first;
// nothing shows when the lists are missing or any step fails.
void show_pin_popup(TComponent* application, int32_t anchor_x, int32_t anchor_y, bool modal,
                    TFormPinPopup** reference, cPopupStyles* styles, cPopupEntries* entries, uint8_t side);

// The balloon's drawing.
class TPinPopupView : public TRenderingSceneDirect {
 public:
  void Render(int32_t width, int32_t height) override;

  TFormPinPopup* Form = nullptr;
  TPinPopupControl* Control = nullptr;
};

// What the mouse is over.
enum : uint8_t { hkNothing = 0, hkBody = 1, hkClose = 2, hkRow = 3 };

class TPinPopupControl : public TLMXCompositeCustomControl {
 public:
  TPinPopupControl(TFormPinPopup* form, TPinPopupView* scene);
  ~TPinPopupControl() override;

  void Paint() override;
  void TrackHover(int32_t x, int32_t y, bool& handled) override;
  void WMMouseMove(TWMMouseMove& message) override;
  void WMLButtonDown(TWMLButtonDown& message) override;
  void WMLButtonUp(TWMLButtonUp& message) override;
  void WMCaptureChanged(TMessage& message) override;

  // The last picture shown, premultiplied, and where it takes the pointer.
  const TBitmap& Shown() const;
  const std::vector<TRect>& InputRegion() const { return mInput; }

  TFormPinPopup* Form;
  TPinPopupView* View;
  const std::unique_ptr<cHitTest> BodyHit;
  const std::unique_ptr<cHitTest> CloseHit;
  uint8_t HoverKind = hkNothing;
  rPopupEntry* HoverRow = nullptr;
  uint8_t PressKind = hkNothing;
  cHitTest* PressHit = nullptr;
  bool Inside = false;

  // The first erase makes the hover timer, which runs while the pointer is
  // over the balloon, a press is held or a hover look is still shown.
  void WMEraseBkgnd(TWMEraseBkgnd& message) override;
  bool FramesWanted() const override;
  TTimer* HoverFrameTimer() const { return mHoverTimer.get(); }

 protected:
  const TBitmap* WindowPicture() override;
  TTimer* FrameTimer() const override { return mHoverTimer.get(); }

 private:
  void Show();
  void Invalidate() override;
  std::unique_ptr<TTimer> mHoverTimer;
  std::unique_ptr<TBitmap> mShown;
  std::vector<TRect> mInput;
  bool mInputSent = false;
  bool mInPaintEvent = false;
};

class TFormPinPopup : public TForm {
 public:
  TFormPinPopup(TComponent* owner, TFormPinPopup** reference, cPopupEntries* entries, cPopupStyles* styles,
                int32_t x, int32_t y, int32_t width, int32_t height);
  ~TFormPinPopup() override;

  void FormCreate();
  void FormShow();
  // Enter and Esc are swallowed; true when the key was.
  bool FormKeyPress(char key);
  void FormHide() {}
  void FormDestroy();
  // Hides the balloon; it frees itself once the current event is done.
  void Close();
  // The owner's close: the same.
  void Release() { Close(); }
  // Shows new lists in place of the ones it points at, laid out at their
  // placement; nothing the mouse was over is kept.
  void Adopt(cPopupEntries* entries, cPopupStyles* styles, const rPinPlacement& placement);
  bool Closing() const { return mClosing; }

  int32_t X, Y, W, H;
  cPopupEntries* Entries;  // not owned
  cPopupStyles* Styles;    // not owned
  TFormPinPopup** Reference;
  std::unique_ptr<TPinPopupView> View;
  TPinPopupControl* Control = nullptr;  // a child, freed with the form

 private:
  bool mClosing = false;
};

// The shell's side: the balloon of the clock's information. It owns the
// lists of the last balloon and knows the open one. An open balloon follows
// the clock: when what it would tell changes (the alarm rang, a sound began
// or ended, the minute turned), its rows are built anew in place.
class cInfoBalloon {
 public:
  // False when there is nothing to show (no skin).
  using tFacts = std::function<bool(rInfoFacts& facts)>;
  // The main window is the context of the deferred show: when it goes, the
  // waiting calls go with it.
  cInfoBalloon(TControl* main, tFacts facts, rInfoCommands commands);
  ~cInfoBalloon();
  cInfoBalloon(const cInfoBalloon&) = delete;
  cInfoBalloon& operator=(const cInfoBalloon&) = delete;

  // With a balloon open: releases it and shows the new one once it is gone
  // (50 ms later, or later still while it exists).
  void ShowInfoPopup(int32_t x, int32_t y, uint8_t side);
  // Builds the rows of the clock as it is now and, when they differ from
  // the open balloon's, shows them in it at the same anchor. Run every
  // quarter second while a balloon is open; not while a press is held.
  void FollowState();
  void Release();
  bool IsOpen() const { return Popup != nullptr; }

  TFormPinPopup* Popup = nullptr;
  std::unique_ptr<cPopupStyles> Styles;
  std::unique_ptr<cPopupEntries> Entries;
  int32_t DeferredX = 0, DeferredY = 0;
  uint8_t DeferredSide = 0;

 private:
  void DeferredShow();
  TControl* mMain;
  tFacts mFacts;
  rInfoCommands mCommands;
  int32_t mAnchorX = 0, mAnchorY = 0;
  uint8_t mSide = 0;
  std::unique_ptr<TTimer> mFollow;
};

// The side of a balloon opened from the tray: away from the taskbar's edge
// (edge codes of taskbar_edge; no taskbar gives the bottom side).
uint8_t balloon_side_for_taskbar(bool present, uint8_t edge);
