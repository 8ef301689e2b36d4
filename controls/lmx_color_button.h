// A rounded colour swatch with a glossy highlight and a caption, for picking
// colours: a left click fires OnClick, a right click OnRClick, Enter OnClick.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/lmx_commons.h"
#include "controls/lmx_kit_control.h"
#include "platform/vcl_stdctrls.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_hittest.h"
#include "surfaces/qsf_surfaces_vcl.h"

// Declares a colour swatch as two cooperating classes: a scene that holds the state and draws it,
// and a control that owns the scene and feeds it input. The control keeps no copy of the caption,
// colour or flags; its getters and setters go straight to the scene. Code that writes the scene's
// fields directly must call Repaint itself.
class TLMXColorButton;

class TColorButtonScene : public TRenderingSceneDirect, public cKitCaptionLook {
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

  // Refilled by each Render; empty before the first one and while the swatch is too small to draw.
  cHitTest Hit;
  bool Hovered = false;
  bool Pressed = false;
  bool Focused = false;
  bool Enabled = true;
  std::string ButtonText = "Color Button";
  // As 0xAARRGGBB; the alpha byte counts only while ButtonAlpha is set.
  uint32_t ButtonColor = 0xFF808080u;
  bool ButtonAlpha = true;
  // Not owned; while it is null, Tick does nothing.
  TLMXColorButton* Button = nullptr;

 private:
  std::unique_ptr<cGradient> mGradient;
  bool mCaptionShown = false;
};

class TLMXColorButton : public TLMXKitControl {
 public:
  explicit TLMXColorButton(TComponent* owner);
  ~TLMXColorButton() override;

  // The way to set a gradient, as the control has no setter for one. The pointer is valid only as
  // long as the control.
  TColorButtonScene* ColorScene() const { return mScene.get(); }

  const std::string& ButtonText() const { return mScene->ButtonText; }
  void SetButtonText(const std::string& value);
  uint32_t ButtonColor() const { return mScene->ButtonColor; }
  void SetButtonColor(uint32_t value);
  bool ButtonAlpha() const { return mScene->ButtonAlpha; }
  void SetButtonAlpha(bool value);
  bool Enabled() const { return mScene->Enabled; }
  void SetEnabled(bool value);

  TNotifyEvent OnClick;
  TNotifyEvent OnRClick;
  TNotifyEvent& OnEnter() { return mInput.OnEnter; }
  TNotifyEvent& OnExit() { return mInput.OnExit; }
  // Assigning a handler replaces the one from the constructor that turns Enter into OnClick.
  TKeyEvent& OnKeyDown() { return mInput.OnKeyDown; }

  void TrackHover(int32_t x, int32_t y);
  void WMMouseMove(TWMMouseMove& message) override;
  void WMLButtonDown(TWMLButtonDown& message) override;
  void WMLButtonUp(TWMLButtonUp& message) override;
  void WMRButtonDown(TWMMouse& message);
  void WMRButtonUp(TWMMouse& message);
  void WMCaptureChanged(TMessage& message) override;

 protected:
  cKitCaptionLook& Look() const override { return *mScene; }
  void LookChanged(bool font) override { mScene->Repaint(); }

 private:
  // Declared before mInput and so destroyed after it, as the hook's handlers use the scene.
  std::unique_ptr<TColorButtonScene> mScene;
  TInputHook mInput;
};
