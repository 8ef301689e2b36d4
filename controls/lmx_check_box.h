// The kit's check box: a rounded square (or, in the radio look, a circle)
// with a mark when checked, its caption to the right glowing while the mouse
// is over it, and the space bar to toggle it. The radio look keeps no group.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/lmx_commons.h"
#include "controls/lmx_kit_control.h"
#include "platform/vcl_stdctrls.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_hittest.h"
#include "surfaces/qsf_surfaces_vcl.h"

class TLMXCheckBox;

class TCheckBoxScene : public TRenderingSceneDirect, public cKitCaptionLook {
 public:
  TCheckBoxScene();
  ~TCheckBoxScene() override;

  void Render(int32_t width, int32_t height) override;
  void Tick() override;
  void Repaint();

  cHitTest Hit;
  bool Hovered = false;
  bool Pressed = false;
  bool Enabled = true;
  bool Focused = false;
  bool IsRadio = false;
  std::string Caption = "Check Box";
  bool Checked = false;
  TLMXCheckBox* Box = nullptr;
};

class TLMXCheckBox : public TLMXKitControl {
 public:
  explicit TLMXCheckBox(TComponent* owner);
  ~TLMXCheckBox() override;

  TCheckBoxScene* CheckBoxScene() const { return mScene.get(); }

  const std::string& Caption() const { return mScene->Caption; }
  void SetCaption(const std::string& value);
  bool Checked() const { return mScene->Checked; }
  // Fires OnClick when the value changes, whoever sets it.
  void SetChecked(bool value);
  bool IsRadio() const { return mScene->IsRadio; }
  void SetIsRadio(bool value);
  bool Enabled() const { return mScene->Enabled; }
  void SetEnabled(bool value);

  TNotifyEvent OnClick;
  TNotifyEvent& OnEnter() { return mInput.OnEnter; }
  TNotifyEvent& OnExit() { return mInput.OnExit; }
  TKeyEvent& OnKeyDown() { return mInput.OnKeyDown; }

  // Hover from a point in client coordinates; a change repaints.
  // Hover from a point; a press (PRESS) brings the form forward and counts.
  void TrackHover(int32_t x, int32_t y, bool press = false);

  void WMMouseMove(TWMMouseMove& message) override;
  void WMLButtonDown(TWMLButtonDown& message) override;
  void WMLButtonUp(TWMLButtonUp& message) override;
  void WMCaptureChanged(TMessage& message) override;

 protected:
  cKitCaptionLook& Look() const override { return *mScene; }
  void LookChanged(bool font) override { mScene->Repaint(); }

 private:
  std::unique_ptr<TCheckBoxScene> mScene;
  TInputHook mInput;
};
