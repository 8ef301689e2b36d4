// The check box's scene and its input.
#include "controls/lmx_check_box.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_text.h"

// Draws a check box or radio mark with its caption and turns mouse and keyboard input into a
// checked state. Setters and message handlers write the scene's fields and call Repaint; Render
// then draws from those fields. Render also rebuilds the hit zone that TrackHover and Tick test,
// so hovering depends on the last drawing. A press takes the mouse capture, the release toggles
// through SetChecked, and losing the capture ends the pressed state.
TCheckBoxScene::TCheckBoxScene() : cKitCaptionLook("Arial", 9.0, 0) {}

TCheckBoxScene::~TCheckBoxScene() = default;

void TCheckBoxScene::Repaint() {
  Invalidate(true, Owner != nullptr ? Owner->Width() : 0, Owner != nullptr ? Owner->Height() : 0);
}

void TCheckBoxScene::Render(int32_t width, int32_t height) {
  cRendererSurface& s = *Renderer;
  const double w = width, h = height;
  s.FillSurfaceARGB(control_back_color(Owner, MasterColor));
  Hit.Clear();
  s.SetFont(&Font);

  s.NoPen();
  // This nearly transparent fill records the whole client area in Hit, so the caption and the gaps
  // react to the mouse too.
  s.SetFillColorARGB(0x01FFFFFFu);
  s.DrawRectangle(0, 0, w, h, &Hit);

  if (!Enabled) s.SetTextColorARGB(0xFFC0C0C0u);
  s.SetPenColorARGB(!Enabled ? 0xFFC0C0C0u : Focused ? 0xFF1E90FFu : 0xFF7E95A3u);
  s.PenOn();
  s.SetPenWidth(2);
  s.NoFill();
  const double d = (h - 10) / 2;
  if (IsRadio)
    s.DrawCircle(6, d + 5, 5);
  else
    s.DrawRoundRectRadius(1, d, 11, d + 10, 3);

  if (Checked) {
    s.NoPen();
    s.SetFillColorARGB(Enabled ? 0xFF7E95A3u : 0xFFC0C0C0u);
    s.FillOn();
    const double e = (h - 5) / 2;
    if (IsRadio)
      s.DrawCircle(6, e + 2.5, 2.5);
    else
      s.DrawRoundRectRadius(3.5, e, 8.5, e + 5, 1);
  }

  const double text_width = s.TextWidth(Caption);
  // A caption too wide for the room beside the mark shrinks about its left middle, so it stays
  // anchored at x = 19. At width 97 a caption of 156 gets k = 78 / 156 = 0.5. An empty caption
  // must not reach the division.
  if (text_width > w - 19 && text_width > 0) {
    const double k = std::max(w - 19, 0.0) / text_width;
    s.Translate(-19, -h / 2);
    s.Scale(k, k);
    s.Translate(19, h / 2);
  }
  s.SetTextAlignment(ALIGN_LEFT, ALIGN_CENTER);
  if (Hovered && Enabled) {
    s.RestorePen();
    s.RestoreFill();
    s.SetZoomShadow(1.0);
    s.SetShadowEffect(1);
    s.SetShadowBlur(5);
    s.SetShadowColorARGB(Pressed ? 0xFF32CD32u : 0xFF1E90FFu);
  }
  s.DrawText(Caption, 19, h / 2);
  s.ResetTransformations();
  s.NoShadow();
}

void TCheckBoxScene::Tick() {
  // No mouse move arrives once the pointer has left the window, so the timer looks for the cursor
  // itself.
  if (!Hovered || Box == nullptr) return;
  if (hover_left(Box, Hit)) {
    Hovered = false;
    Repaint();
  }
}

// ---------------------------------------------------------------------------

TLMXCheckBox::TLMXCheckBox(TComponent* owner)
    : TLMXKitControl(owner), mScene(std::make_unique<TCheckBoxScene>()), mInput(*this) {
  SetControlStyle(ControlStyle() & ~csDoubleClicks);
  SetBounds(Left(), Top(), 97, 17);
  SetColor(clBtnFace);
  SetTabStop(true);
  mScene->Box = this;
  track_focus(mInput, mScene.get());
  mInput.OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) {
    if (key == VK_SPACE && mScene->Enabled) SetChecked(!mScene->Checked);
  };
  SetScene(mScene.get());
  mScene->StartTimer(100);
}

TLMXCheckBox::~TLMXCheckBox() {
  SetScene(nullptr);
}

void TLMXCheckBox::SetCaption(const std::string& value) {
  mScene->Caption = value;
  mScene->Repaint();
}
void TLMXCheckBox::SetChecked(bool value) {
  const bool changed = mScene->Checked != value;
  mScene->Checked = value;
  mScene->Repaint();
  // Last, so the handler already reads the new value.
  if (changed && OnClick) OnClick(this);
}
void TLMXCheckBox::SetIsRadio(bool value) {
  mScene->IsRadio = value;
  mScene->Repaint();
}
void TLMXCheckBox::SetEnabled(bool value) {
  mScene->Enabled = value;
  SetFocusable(value);
  mScene->Repaint();
}

void TLMXCheckBox::TrackHover(int32_t x, int32_t y, bool press) {
  // A press may activate the form first; a plain move counts only in the foreground form or while
  // a press is under way.
  const bool active = press ? form_takes_press(this) : (mScene->Pressed || form_in_foreground(this));
  const bool hovered = active && mScene->Hit.HitContains(x, y);
  if (hovered == mScene->Hovered) return;
  mScene->Hovered = hovered;
  mScene->Repaint();
}

void TLMXCheckBox::WMMouseMove(TWMMouseMove& message) {
  TrackHover(message.XPos, message.YPos);
}

void TLMXCheckBox::WMLButtonDown(TWMLButtonDown& message) {
  TrackHover(message.XPos, message.YPos, true);
  if (!mScene->Hovered) return;
  SetFocus();
  mScene->Pressed = true;
  mScene->Repaint();
  SetCapture(Handle());
}

void TLMXCheckBox::WMLButtonUp(TWMLButtonUp& message) {
  TrackHover(message.XPos, message.YPos);
  // Hover was just updated for the release point, so dragging off the box before letting go
  // cancels the toggle.
  const bool toggle = mScene->Hovered && mScene->Enabled;
  ReleaseCapture();
  if (toggle) SetChecked(!mScene->Checked);
}

void TLMXCheckBox::WMCaptureChanged(TMessage&) {
  if (!mScene->Pressed) return;
  mScene->Pressed = false;
  mScene->Repaint();
}
