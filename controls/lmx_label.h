// The kit's static text: a rich-text caption laid out to the control's width
// and drawn on the parent's background.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/lmx_commons.h"
#include "controls/lmx_kit_control.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_text.h"
#include "surfaces/qsf_surfaces_vcl.h"
#include "richtext/qsf_complex_text.h"

class TLabelScene : public TRenderingSceneDirect, public cKitCaptionLook {
 public:
  TLabelScene();
  ~TLabelScene() override;

  void Render(int32_t width, int32_t height) override;
  void Repaint();
  // The caption is parsed again at the next render.
  void DropText() { mFormatted = false; }
  void DropLayout() { mLaidOut = false; }
  cComplexText* Text() const { return mText.get(); }
  // How often the caption was parsed and formatted.
  int32_t Formats() const { return mFormats; }

  bool Enabled = true;
  std::string Caption = "Label";
  uint32_t LabelColor = 0xFF000000u;
  uint8_t AlignHor = ALIGN_LEFT;
  uint8_t AlignVer = ALIGN_BOTTOM;
  double LineSp = 3.0;
  bool ForceAscii = true;

 private:
  std::unique_ptr<cComplexText> mText;
  bool mFormatted = false;
  bool mLaidOut = false;
  int32_t mFormats = 0;
};

class TLMXLabel : public TLMXKitControl {
 public:
  explicit TLMXLabel(TComponent* owner);
  ~TLMXLabel() override;

  TLabelScene* LabelScene() const { return mScene.get(); }

  const std::string& Caption() const { return mScene->Caption; }
  void SetCaption(const std::string& value);
  uint8_t AlignHor() const { return mScene->AlignHor; }
  void SetAlignHor(uint8_t value);
  uint8_t AlignVer() const { return mScene->AlignVer; }
  void SetAlignVer(uint8_t value);
  double LineSp() const { return mScene->LineSp; }
  void SetLineSp(double value);
  bool ForceAscii() const { return mScene->ForceAscii; }
  void SetForceAscii(bool value);
  uint32_t LabelColor() const { return mScene->LabelColor; }
  void SetLabelColor(uint32_t value);
  bool Enabled() const { return mScene->Enabled; }
  void SetEnabled(bool value);

  // Fires on a left release inside the label.
  TNotifyEvent OnClick;
  void WMLButtonUp(TWMLButtonUp& message) override;

 protected:
  cKitCaptionLook& Look() const override { return *mScene; }
  void LookChanged(bool font) override { mScene->Repaint(); }
  void WMSize(TWMSize& message) override;

 private:
  void TextChanged();

  std::unique_ptr<TLabelScene> mScene;
};
