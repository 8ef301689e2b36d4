// The colour swatch's scene and its input.
#include "controls/lmx_color_button.h"

#include "controls/lmx_button_painters.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_text.h"

namespace {

// Draws a colour swatch in layers and turns clicks and the Enter key into events. Render paints
// from the bottom up: hit zone, focus glow, checkerboard, colour, gloss and caption, so the order
// of its blocks matters. Setters and input handlers change the scene's fields and call Repaint,
// while TrackHover and Tick test the hit zone left by the last drawing. Both mouse buttons share
// one pressed state, which ends when the capture is lost.
constexpr double kRadius = 12;
constexpr uint8_t kCompositionScreen = 16;

// A 16 x 16 tile: white with silver squares at the top left and bottom right.
void checker_tile(cRendererSurface* tile, int32_t) {
  tile->FillSurfaceARGB(0xFFFFFFFFu);
  tile->NoPen();
  tile->SetFillColorARGB(0xFFC0C0C0u);
  tile->DrawRectangle(0, 0, 8, 8);
  tile->DrawRectangle(8, 8, 16, 16);
}

}  // namespace

TColorButtonScene::TColorButtonScene() : cKitCaptionLook("Verdana", 9.0, 1) {}

TColorButtonScene::~TColorButtonScene() = default;

void TColorButtonScene::Repaint() {
  Invalidate(true, Owner != nullptr ? Owner->Width() : 0, Owner != nullptr ? Owner->Height() : 0);
}

void TColorButtonScene::Render(int32_t width, int32_t height) {
  cRendererSurface& s = *Renderer;
  const double w = width, h = height;
  s.FillSurfaceARGB(control_back_color(Owner, MasterColor));
  Hit.Clear();
  s.SetFont(&Font);
  mCaptionShown = false;
  // At 8 pixels or less either way no body is left inside the 4 pixel margin. Hit then stays
  // empty, so nothing can be hovered, and no filter has been set that would need clearing.
  if (w - 4 <= 4 || h - 4 <= 4) return;

  const bool live = Enabled;
  if (!live) s.SetFilterCallback(button_filter_lighten, 10, &s);

  s.NoPen();
  s.SetFillColorARGB(0x01FFFFFFu);
  // The hit zone keeps the resting size, so the growth of a pressed swatch doesn't move the edge
  // that hovering is tested against.
  s.DrawRoundRectRadius(4, 4, w - 4, h - 4, kRadius, &Hit);

  // A pressed swatch grows by a pixel on each side: at 160 x 40 the body goes from 4..156 by 4..36
  // to 3..157 by 3..37.
  const double p = Pressed && live ? 1 : 0;
  const double x1 = 4 - p, y1 = 4 - p, x2 = w - 4 + p, y2 = h - 4 + p;

  if (live && Focused) {
    s.SetFillColorARGB(0x01FFFFFFu);
    s.SetShadowFromFill(1);
    cGradientLinearY glow(0, 100);
    glow.AddStopParts(0, 255, 251, 152, 255);
    glow.AddStopParts(1, 178, 34, 34, 255);
    s.SetShadowGradient(&glow);
    s.SetZoomShadow(1.0);
    s.SetShadowEffect(1);
    s.SetShadowBlur(2.5);
    s.DrawRoundRectRadius(x1, y1, x2, y2, kRadius);
    s.NoShadow();
    // The gradient is local to this block, so the surface lets go of it here.
    s.SetShadowGradient(nullptr);
  }

  // The tiles lie under the colour, so a translucent ButtonColor shows them through.
  if (ButtonAlpha) {
    s.SetFillPattern(16, 16, checker_tile, 0);
    s.DrawRoundRectRadius(x1, y1, x2, y2, kRadius);
    s.ResetFillPattern(true);
  }

  s.SetPenColorARGB(0xFF000000u);
  s.PenOn();
  s.SetPenWidth(1.5);
  s.FillOn();
  // A gradient wins over ButtonColor. Without ButtonAlpha the colour is forced opaque: 0x80FF0000
  // is drawn as 0xFFFF0000.
  if (mGradient != nullptr)
    s.SetFillGradient(mGradient.get());
  else
    s.SetFillColorARGB(ButtonAlpha ? ButtonColor : (ButtonColor | 0xFF000000u));
  s.DrawRoundRectRadius(x1, y1, x2, y2, kRadius);
  s.ResetFillGradient();
  s.FillOn();

  cGradientLinearY gloss;
  gloss.AddStopParts(0, 255, 255, 255, 255);
  gloss.AddStopParts(0.1, 255, 255, 255, 220);
  gloss.AddStopParts(1, 105, 105, 105, 200);
  s.NoPen();
  s.SetFillGradient(&gloss);
  s.SetCompositionMode(kCompositionScreen);
  // The highlight sits above the middle: at 160 x 40, unpressed, its centre is (80, 16) and its
  // radii 71.5 and 11.5, so it spans 4.5 to 27.5 in height.
  s.DrawEllipse(w / 2, h * 2 / 5, (w - 8 - 9) / 2 + p, (h - 8 - 9) / 2 + p);
  // Back to the normal mode, or the caption would be blended like the gloss.
  s.SetCompositionMode(0);
  s.ResetFillGradient();
  s.FillOn();

  if (w - 18 > 10) {
    const double cx = w / 2, cy = h / 2 - 1;
    s.ResetShadow();
    s.SetZoomShadow(1.0);
    s.SetShadowEffect(1);
    s.SetShadowBlur(5);
    if (live && (Hovered || Pressed)) {
      s.SetTextColorARGB(0xFFFFFF00u);
      s.SetShadowColorARGB(0xFFFF0000u);
    } else {
      s.SetTextColorARGB(0xFFFFFFFFu);
      s.SetShadowColorParts(0, 0, 50, 200);
    }
    s.SetTextAlignment(ALIGN_CENTER, ALIGN_CENTER);
    const double text_width = s.TextWidth(ButtonText);
    // Measured before any scaling. At width 160 the limit is 132, so a caption of 264 is halved
    // about its centre.
    if (text_width > w - 28 && text_width > 0) {
      const double k = std::max(w - 28, 0.0) / text_width;
      s.Translate(-cx, -cy);
      s.Scale(k, k);
      s.Translate(cx, cy);
    }
    s.DrawText(ButtonText, cx, cy);
    s.ResetTransformations();
    s.NoShadow();
    mCaptionShown = true;
  }
  s.ClearFilterCallback();
}

void TColorButtonScene::Tick() {
  if (!Hovered || Button == nullptr) return;
  // Moves stop arriving once the pointer is outside, so the timer ends the hover.
  if (hover_left(Button, Hit)) {
    Hovered = false;
    Repaint();
  }
}

// ---------------------------------------------------------------------------

TLMXColorButton::TLMXColorButton(TComponent* owner)
    : TLMXKitControl(owner), mScene(std::make_unique<TColorButtonScene>()), mInput(*this) {
  SetControlStyle(ControlStyle() & ~csDoubleClicks);
  SetBounds(Left(), Top(), 160, 40);
  SetColor(clBtnFace);
  SetTabStop(true);
  mScene->Button = this;
  track_focus(mInput, mScene.get());
  mInput.OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) {
    if (key == VK_RETURN && mScene->Enabled && OnClick) OnClick(this);
  };
  // The right button's handlers aren't declared as overrides like the left's; the input hook calls
  // them.
  mInput.OnRButtonDown = [this](TWMMouse& message) { WMRButtonDown(message); };
  mInput.OnRButtonUp = [this](TWMMouse& message) { WMRButtonUp(message); };
  SetScene(mScene.get());
  mScene->StartTimer(80);
}

TLMXColorButton::~TLMXColorButton() {
  // The scene is destroyed before the base class, which must not keep a pointer to it.
  SetScene(nullptr);
}

void TLMXColorButton::SetButtonText(const std::string& value) {
  mScene->ButtonText = value;
  mScene->Repaint();
}
void TLMXColorButton::SetButtonColor(uint32_t value) {
  mScene->ButtonColor = value;
  // A gradient left in place would hide the new colour.
  mScene->SetGradient(nullptr);
  mScene->Repaint();
}
void TLMXColorButton::SetButtonAlpha(bool value) {
  mScene->ButtonAlpha = value;
  mScene->Repaint();
}
void TLMXColorButton::SetEnabled(bool value) {
  mScene->Enabled = value;
  // Faded, it takes no focus, from the mouse or the Tab key.
  SetFocusable(value);
  mScene->Repaint();
}

void TLMXColorButton::TrackHover(int32_t x, int32_t y) {
  const bool hovered = mScene->Hit.HitContains(x, y);
  if (hovered == mScene->Hovered) return;
  mScene->Hovered = hovered;
  mScene->Repaint();
}

void TLMXColorButton::WMMouseMove(TWMMouseMove& message) {
  TrackHover(message.XPos, message.YPos);
}

void TLMXColorButton::WMLButtonDown(TWMLButtonDown& message) {
  TrackHover(message.XPos, message.YPos);
  SetFocus();
  // A click in the margin or outside a rounded corner gives focus but starts no press.
  if (!mScene->Hovered) return;
  mScene->Pressed = true;
  mScene->Repaint();
  SetCapture(Handle());
}

void TLMXColorButton::WMLButtonUp(TWMLButtonUp& message) {
  TrackHover(message.XPos, message.YPos);
  // Decided at the release point, so letting go outside the swatch cancels the click. The event
  // fires after the capture is released, leaving the mouse free for whatever the handler opens.
  const bool click = mScene->Hovered && mScene->Enabled && OnClick;
  ReleaseCapture();
  if (click) OnClick(this);
}

void TLMXColorButton::WMRButtonDown(TWMMouse& message) {
  TrackHover(message.XPos, message.YPos);
  // Without a handler a right press only updates the hover.
  if (!OnRClick) return;
  SetFocus();
  if (!mScene->Hovered) return;
  mScene->Pressed = true;
  mScene->Repaint();
  SetCapture(Handle());
}

void TLMXColorButton::WMRButtonUp(TWMMouse& message) {
  TrackHover(message.XPos, message.YPos);
  const bool click = mScene->Hovered && mScene->Enabled && OnRClick;
  ReleaseCapture();
  if (click) OnRClick(this);
}

void TLMXColorButton::WMCaptureChanged(TMessage&) {
  // Pressed is cleared here alone, for a normal release and for a capture taken away in mid-press.
  if (!mScene->Pressed) return;
  mScene->Pressed = false;
  mScene->Repaint();
}
