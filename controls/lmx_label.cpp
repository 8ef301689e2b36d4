// The label's scene: the caption is parsed once and laid out once per width.
#include "controls/lmx_label.h"
#include "render/qsf_renderer_context.h"

TLabelScene::TLabelScene() : cKitCaptionLook("Arial", 9.0, 0) {}

TLabelScene::~TLabelScene() = default;

void TLabelScene::Repaint() {
  Invalidate(true, Owner != nullptr ? Owner->Width() : 0, Owner != nullptr ? Owner->Height() : 0);
}

void TLabelScene::Render(int32_t width, int32_t height) {
  cRendererSurface& s = *Renderer;
  s.FillSurfaceARGB(control_back_color(Owner, MasterColor));
  s.SetFont(&Font);
  s.SetTextColorARGB(Enabled ? LabelColor : 0xFFA9A9A9u);
  if (!mFormatted) {
    mText.reset();
    mLaidOut = false;
    // Counts each attempt, including those that fail.
    ++mFormats;
    auto text = std::make_unique<cComplexText>();
    try {
      if (text->SetText(Caption) && text->Format(&s, &Font, AlignHor, AlignVer, LineSp, ForceAscii ? 1 : 0))
        mText = std::move(text);
    } catch (const exError&) {
    }
    // Set after a failure too, so a caption that does not read is tried once and not at every
    // render; until DropText the label then shows only its background.
    mFormatted = true;
  }
  if (mText == nullptr) return;
  if (!mLaidOut) {
    mText->Layout(width);
    mLaidOut = true;
  }
  const double box = mText->GetBoxWidth();
  // Text wider than the label shrinks evenly in both directions: a box 200 wide in a label of 100
  // is drawn at half size. Narrower text is never enlarged.
  if (width < box && box > 0) s.Scale(width / box, width / box);
  mText->Render(&s, 2 | 4, 0, 0, nullptr);
  s.ResetTransformations();
}

// ---------------------------------------------------------------------------

TLMXLabel::TLMXLabel(TComponent* owner) : TLMXKitControl(owner), mScene(std::make_unique<TLabelScene>()) {
  SetControlStyle(ControlStyle() & ~csDoubleClicks);
  SetBounds(Left(), Top(), 100, 17);
  SetColor(clBtnFace);
  SetTabStop(false);
  SetScene(mScene.get());
}

TLMXLabel::~TLMXLabel() {
  // The scene is detached before mScene frees it.
  SetScene(nullptr);
}

void TLMXLabel::WMSize(TWMSize& message) {
  // A new width needs a new layout only; the parsed text stays.
  mScene->DropLayout();
  mScene->Invalidate(true, message.Width, message.Height);
  message.Result = 1;
}

void TLMXLabel::WMLButtonUp(TWMLButtonUp& message) {
  TLMXCustomControl::WMLButtonUp(message);
  // The release may lie outside the label, even at negative coordinates, and then it is no click.
  const bool inside =
      message.XPos >= 0 && message.YPos >= 0 && message.XPos < Width() && message.YPos < Height();
  if (inside && OnClick) OnClick(this);
}

void TLMXLabel::TextChanged() {
  // For values that SetText or Format takes in, so the caption must be parsed again.
  mScene->DropText();
  mScene->Repaint();
}

void TLMXLabel::SetCaption(const std::string& value) {
  mScene->Caption = value;
  TextChanged();
}
void TLMXLabel::SetAlignHor(uint8_t value) {
  mScene->AlignHor = value;
  TextChanged();
}
void TLMXLabel::SetAlignVer(uint8_t value) {
  mScene->AlignVer = value;
  TextChanged();
}
void TLMXLabel::SetLineSp(double value) {
  mScene->LineSp = value;
  TextChanged();
}
void TLMXLabel::SetForceAscii(bool value) {
  mScene->ForceAscii = value;
  TextChanged();
}
void TLMXLabel::SetLabelColor(uint32_t value) {
  mScene->LabelColor = value;
  // Render sets the colour each time, so a repaint is enough and the parsed text stays.
  mScene->Repaint();
}
void TLMXLabel::SetEnabled(bool value) {
  mScene->Enabled = value;
  mScene->Repaint();
}
