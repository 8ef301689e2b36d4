// The coloured bar across the top of the dialogs: a gradient in one of eight
// themes with a glossy upper half, a bold caption that shrinks to fit, and an
// optional help button at the right that ripples while hovered and fires the
// control's OnClick.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/lmx_button_painters.h"
#include "controls/lmx_commons.h"
#include "controls/lmx_kit_control.h"
#include "platform/vcl_stdctrls.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "surfaces/qsf_surfaces_vcl.h"

enum TColorTheme : uint8_t {
  CT_BLUE = 0,
  CT_GREEN = 1,
  CT_RED = 2,
  CT_ORANGE = 3,
  CT_YELLOW = 4,
  CT_VIOLET = 5,
  CT_GRAY = 6,
  CT_BLUEGRAY = 7,
};

enum eBtnTipType : uint8_t { BTT_TIP = 0, BTT_TAB = 1, BTT_WINDOW = 2 };

class TLMXHeading;

class THeadingScene : public TRenderingSceneDirect, public cKitCaptionLook {
 public:
  THeadingScene();
  ~THeadingScene() override;

  void Render(int32_t width, int32_t height) override;
  void Tick() override;
  void Repaint();
  // Hover from a point in client coordinates; true when it changed.
  bool TrackMouse(int32_t x, int32_t y);

  // The bar's height for a control height, and the room left for the
  // caption at a width, as the last render laid them out.
  double BarHeight(int32_t height) const { return FullHeight ? height : height - 8; }
  double CaptionRoom() const { return mCaptionRoom; }
  double CaptionScale() const { return mCaptionScale; }
  // The help button's rectangle at the last render; empty without one.
  double ButtonLeft() const { return mButtonLeft; }
  double ButtonWidth() const { return mButtonWidth; }

  bool Enabled = true;
  bool Animate = true;
  std::string CaptionText = "Dialog Title";
  uint32_t CaptionColor = 0xFFFFFFFFu;
  TButtonType ButtonType = BTN_CANDY;
  std::string ButtonText;
  uint32_t ButtonColor = 0xFFFFFFFFu;
  std::string ButtonFace = "Verdana";
  double ButtonSize = 8.0;
  uint8_t ButtonStyle = 1;
  TColorTheme ColorHeading = CT_GRAY;
  TColorIndex ColorButton = CLR_ORANGE;
  bool FullHeight = false;
  bool CustomColors = false;
  uint32_t TopColor = 0xFFFFFFFFu;
  uint32_t BottomColor = 0xFF000000u;
  std::string AHelpFile;

  TLMXHeading* Heading = nullptr;
  bool Hovered = false;
  bool Pressed = false;
  bool Focused = false;
  double Phase = 1.0;
  TPoint Mouse;
  cHitTest ButtonHit;

 private:
  void PaintButton(double width, double bar);
  void SetDistortion(bool wave, bool swirl, double period, double amplitude, double x, double y);

  double mCaptionRoom = 0;
  double mCaptionScale = 1;
  double mButtonLeft = 0;
  double mButtonWidth = 0;
};

class TLMXHeading : public TLMXKitControl {
 public:
  explicit TLMXHeading(TComponent* owner);
  ~TLMXHeading() override;

  THeadingScene* HeadingScene() const { return mScene.get(); }

  bool Enabled() const { return mScene->Enabled; }
  void SetEnabled(bool value);
  bool Animate() const { return mScene->Animate; }
  void SetAnimate(bool value);
  const std::string& CaptionText() const { return mScene->CaptionText; }
  void SetCaptionText(const std::string& value);
  uint32_t CaptionColor() const { return mScene->CaptionColor; }
  void SetCaptionColor(uint32_t value);
  TButtonType ButtonType() const { return mScene->ButtonType; }
  void SetButtonType(TButtonType value);
  const std::string& ButtonText() const { return mScene->ButtonText; }
  void SetButtonText(const std::string& value);
  uint32_t ButtonColor() const { return mScene->ButtonColor; }
  void SetButtonColor(uint32_t value);
  const std::string& ButtonFace() const { return mScene->ButtonFace; }
  void SetButtonFace(const std::string& value);
  double ButtonSize() const { return mScene->ButtonSize; }
  void SetButtonSize(double value);
  uint8_t ButtonStyle() const { return mScene->ButtonStyle; }
  void SetButtonStyle(uint8_t value);
  TColorTheme ColorHeading() const { return mScene->ColorHeading; }
  void SetColorHeading(TColorTheme value);
  TColorIndex ColorButton() const { return mScene->ColorButton; }
  void SetColorButton(TColorIndex value);
  bool FullHeight() const { return mScene->FullHeight; }
  void SetFullHeight(bool value);
  const std::string& AHelpFile() const { return mScene->AHelpFile; }
  void SetAHelpFile(const std::string& value) { mScene->AHelpFile = value; }
  void SetCustomColors(bool custom, uint32_t top, uint32_t bottom, bool repaint);

  std::string ButtonTip;
  eBtnTipType ButtonTipType() const { return mTipType; }
  void SetButtonTipType(eBtnTipType value);
  bool ShowHint = true;
  // The hint the control shows now (the button's tip while it is hovered).
  const std::string& Hint() const { return mHint; }

  TNotifyEvent OnClick;
  TNotifyEvent& OnEnter() { return mInput.OnEnter; }
  TNotifyEvent& OnExit() { return mInput.OnExit; }
  TKeyEvent& OnKeyDown() { return mInput.OnKeyDown; }

  void WMMouseMove(TWMMouseMove& message) override;
  void WMLButtonDown(TWMLButtonDown& message) override;
  void WMLButtonUp(TWMLButtonUp& message) override;
  void WMCaptureChanged(TMessage& message) override;

 protected:
  cKitCaptionLook& Look() const override { return *mScene; }
  void LookChanged(bool font) override { Changed(); }

 private:
  void Changed();
  void UpdateFocusable();

  std::unique_ptr<THeadingScene> mScene;
  TInputHook mInput;
  eBtnTipType mTipType = BTT_TIP;
  std::string mHint;
};
