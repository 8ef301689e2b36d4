// A rounded colour swatch with a glossy highlight and a caption, for picking
// colours: a left click fires OnClick, a right click OnRClick, Enter OnClick.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/lmx_commons.h"
#include "platform/vcl_stdctrls.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_surfaces_vcl.h"

class TLMXColorButton;

class TColorButtonScene : public TRenderingSceneDirect {
 public:
  TColorButtonScene();
  ~TColorButtonScene() override;

  void Render(int32_t width, int32_t height) override;
  void Tick() override;
  void Repaint();
  // Fills the swatch instead of ButtonColor until ButtonColor is set; the
  // scene owns it.
  void SetGradient(std::unique_ptr<cGradient> gradient) { mGradient = std::move(gradient); }
  cGradient* Gradient() const { return mGradient.get(); }
  // The caption was drawn at the last render.
  bool CaptionShown() const { return mCaptionShown; }

  cFontWinTT Font;
  cHitTest Hit;
  std::string FontFace = "Verdana";
  double FontSize = 9.0;
  uint8_t FontStyle = 1;
  bool MasterColor = true;
  bool Hovered = false;
  bool Pressed = false;
  bool Focused = false;
  bool Enabled = true;
  std::string ButtonText = "Color Button";
  uint32_t ButtonColor = 0xFF808080u;
  bool ButtonAlpha = true;
  TLMXColorButton* Button = nullptr;

 private:
  std::unique_ptr<cGradient> mGradient;
  bool mCaptionShown = false;
};

class TLMXColorButton : public TLMXCustomControl {
 public:
  explicit TLMXColorButton(TComponent* owner);
  ~TLMXColorButton() override;

  TColorButtonScene* ColorScene() const { return mScene.get(); }

  bool MasterColor() const { return mScene->MasterColor; }
  void SetMasterColor(bool value);
  const std::string& ButtonText() const { return mScene->ButtonText; }
  void SetButtonText(const std::string& value);
  uint32_t ButtonColor() const { return mScene->ButtonColor; }
  void SetButtonColor(uint32_t value);
  bool ButtonAlpha() const { return mScene->ButtonAlpha; }
  void SetButtonAlpha(bool value);
  const std::string& FontFace() const { return mScene->FontFace; }
  void SetFontFace(const std::string& value);
  double FontSize() const { return mScene->FontSize; }
  void SetFontSize(double value);
  uint8_t FontStyle() const { return mScene->FontStyle; }
  void SetFontStyle(uint8_t value);
  bool Enabled() const { return mScene->Enabled; }
  void SetEnabled(bool value);

  TNotifyEvent OnClick;
  TNotifyEvent OnRClick;
  TNotifyEvent& OnEnter() { return mInput.OnEnter; }
  TNotifyEvent& OnExit() { return mInput.OnExit; }
  TKeyEvent& OnKeyDown() { return mInput.OnKeyDown; }

  void TrackHover(int32_t x, int32_t y);
  void WMMouseMove(TWMMouseMove& message) override;
  void WMLButtonDown(TWMLButtonDown& message) override;
  void WMLButtonUp(TWMLButtonUp& message) override;
  void WMRButtonDown(TWMMouse& message);
  void WMRButtonUp(TWMMouse& message);
  void WMCaptureChanged(TMessage& message) override;

 private:
  void FontChanged();

  std::unique_ptr<TColorButtonScene> mScene;
  TInputHook mInput;
};
