// The kit's push button: one of the five looks in a colour scheme, rippling
// while the mouse is over it or presses it, with hover, press, focus and the
// Enter key. A caption that begins with "~}" is rich text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/lmx_button_painters.h"
#include "controls/lmx_commons.h"
#include "controls/lmx_kit_control.h"
#include "controls/lmx_rich_caption.h"
#include "platform/vcl_stdctrls.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "surfaces/qsf_surfaces_vcl.h"

class TLMXButton;

class TButtonScene : public TRenderingSceneDirect, public cKitCaptionLook {
 public:
  TButtonScene();
  ~TButtonScene() override;

  void Render(int32_t width, int32_t height) override;
  void Tick() override;

  // Hover from a point in client coordinates, and with press the pressed
  // state with it; true when either changed (the scene then repaints).
  bool UpdateHover(int32_t x, int32_t y, bool press);
  void Repaint();
  // The rich caption is built again at the next render.
  void CaptionChanged() { mRichStale = true; }
  cKitRichCaption* RichCaption() const { return mRich.get(); }

  std::string ButtonText = "Lumenix Button";
  TButtonType ButtonType = BTN_ROUND;
  bool ButtonShadow = true;
  bool ClipText = true;
  uint32_t FontColor = 0xFFFFFFFFu;
  TColorIndex ColorIndex = CLR_BLUE;
  bool Anisotropic = false;
  bool Animate = true;
  // BTN_CANDY only: the ball's own light and dark colours.
  bool OwnColors = false;
  uint32_t OwnLight = 0xFFFFFFFFu;
  uint32_t OwnDark = 0xFF000000u;

  TLMXButton* Button = nullptr;
  cHitTest Hit;
  bool Hovered = false;
  bool Pressed = false;
  bool Focused = false;
  bool KeyPressed = false;
  TPoint Mouse;
  double Phase = 1.0;
  int64_t KeyTime = 0;

 private:
  void SetDistortion(bool wave, bool swirl, double period, double amplitude, double x, double y);

  std::unique_ptr<cKitRichCaption> mRich;
  bool mRichStale = true;
};

// TabStop starts off, as for every custom control: a button takes clicks
// (and the focus) only once its form turns TabStop on.
class TLMXButton : public TLMXKitControl {
 public:
  explicit TLMXButton(TComponent* owner);
  ~TLMXButton() override;

  TButtonScene* ButtonScene() const { return mScene.get(); }

  const std::string& ButtonText() const { return mScene->ButtonText; }
  void SetButtonText(const std::string& value);
  TButtonType ButtonType() const { return mScene->ButtonType; }
  void SetButtonType(TButtonType value);
  bool ButtonShadow() const { return mScene->ButtonShadow; }
  void SetButtonShadow(bool value);
  bool ClipText() const { return mScene->ClipText; }
  void SetClipText(bool value);
  uint32_t FontColor() const { return mScene->FontColor; }
  void SetFontColor(uint32_t value);
  TColorIndex ColorIndex() const { return mScene->ColorIndex; }
  void SetColorIndex(TColorIndex value);
  bool Anisotropic() const { return mScene->Anisotropic; }
  void SetAnisotropic(bool value);
  bool Animate() const { return mScene->Animate; }
  void SetAnimate(bool value);
  // A disabled button takes no mouse or key input.
  bool Enabled() const { return mEnabled; }
  void SetEnabled(bool value) {
    mEnabled = value;
    SetFocusable(value);
  }

  TNotifyEvent OnClick;
  // The button's own focus and key handlers, which a form may replace.
  TNotifyEvent& OnEnter() { return mInput.OnEnter; }
  TNotifyEvent& OnExit() { return mInput.OnExit; }
  TKeyEvent& OnKeyDown() { return mInput.OnKeyDown; }

  void WMMouseMove(TWMMouseMove& message) override;
  void WMLButtonDown(TWMLButtonDown& message) override;
  void WMLButtonUp(TWMLButtonUp& message) override;
  void WMCaptureChanged(TMessage& message) override;
  void KeyDown(TObject* sender, uint16_t& key, TShiftState shift);

 protected:
  cKitCaptionLook& Look() const override { return *mScene; }
  void LookChanged(bool font) override { Changed(font); }

 private:
  void Changed(bool caption);

  std::unique_ptr<TButtonScene> mScene;
  TInputHook mInput;
  bool mEnabled = true;
};
