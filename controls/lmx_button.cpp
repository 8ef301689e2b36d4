// The push button's scene and its input.
#include "controls/lmx_button.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_text.h"

#include <numbers>

namespace {

// One full turn of the phase takes 24 ticks.
constexpr double kPhaseStep = std::numbers::pi / 12;
// This is 100 full turns, so subtracting it in Tick leaves the phase at the same point of its
// cycle while keeping the number small.
constexpr double kPhaseWrap = 200 * std::numbers::pi;
// KeyDown ignores Enter while KeyPressed is set, and Tick clears the flag only after this time, so
// a held key clicks at a limited rate.
constexpr int64_t kKeyRepeatMs = 100;

}  // namespace

TButtonScene::TButtonScene() : cKitCaptionLook("Verdana", 9.0, 1) {}

TButtonScene::~TButtonScene() = default;

void TButtonScene::Repaint() {
  Invalidate(true, Owner != nullptr ? Owner->Width() : 0, Owner != nullptr ? Owner->Height() : 0);
}

bool TButtonScene::UpdateHover(int32_t x, int32_t y, bool press) {
  if (Button == nullptr) return false;
  // Held down, the button follows the pointer whatever window is active.
  const bool active = press ? form_takes_press(Button) : (Pressed || form_in_foreground(Button));
  // Stored even when no state changes, because Render centres the ripples on this point.
  Mouse = {x, y};
  const bool was_hovered = Hovered, was_pressed = Pressed;
  // The hit test holds the body as last rendered, so before the first render, or when the body was
  // too small to draw, nothing is hovered. The grey scheme never hovers.
  Hovered = active && ColorIndex != CLR_GRAY && Hit.HitContains(x, y);
  // A press off the body sets Pressed to false; a plain move leaves it as it was.
  if (press) Pressed = Hovered;
  if (Hovered == was_hovered && Pressed == was_pressed) return false;
  // The ripple starts from the same phase each time the button leaves its idle state, but is not
  // restarted between hover and press.
  if (!was_hovered && !was_pressed) Phase = 1.0;
  Repaint();
  return true;
}

void TButtonScene::SetDistortion(bool wave, bool swirl, double period, double amplitude, double x, double y) {
  cRendererSurface& s = *Renderer;
  if (wave) s.AddWaveDistortion();
  if (swirl) s.AddSwirlDistortion();
  s.SetDistortionCenter(x, y);
  s.SetDistortionPeriod(period);
  s.SetDistortionAmplitude(amplitude);
  s.SetDistortionPhase(Phase);
}

void TButtonScene::Render(int32_t width, int32_t height) {
  cRendererSurface& s = *Renderer;
  s.FillSurfaceARGB(control_back_color(Owner, MasterColor));
  Hit.Clear();
  s.SetFont(&Font);
  // The rich caption is built here rather than in the setter because it needs the surface and the
  // current font. Build works on the same surface, so the font is selected again afterwards.
  if (mRichStale) {
    mRich = cKitRichCaption::Build(ButtonText, s, Font);
    mRichStale = false;
    s.SetFont(&Font);
  }

  double w = width - (ButtonShadow ? 12 : 8), h = height - 12;
  double x = 3, y = 3;
  const bool animate = Animate;
  // A pressed button with a shadow moves from 3 to 5 and loses the shadow, as if pushed down.
  // Without one it grows by a unit on each side: at a control width of 160 the body goes from
  // 3..155 to 2..156.
  if (Pressed || KeyPressed) {
    if (ButtonShadow) {
      x = y = 5;
    } else {
      x = y = 2;
      w += 2, h += 2;
    }
    if (animate) {
      // A press by key alone has no pointer position of its own, so the ripple is centred on a
      // fixed point instead of the last mouse position.
      const double cx = KeyPressed && !Pressed ? 1 : Mouse.X, cy = KeyPressed && !Pressed ? 1 : Mouse.Y;
      switch (ButtonType) {
        case BTN_ROUND:
          SetDistortion(true, false, 1, 50, cx, cy);
          break;
        case BTN_GEL:
          SetDistortion(true, false, 40, 50, 0, 0);
          break;
        case BTN_CANDY:
          SetDistortion(true, false, 0.5, 50, cx, cy);
          break;
        case BTN_BOX:
        case BTN_GLASS:
          SetDistortion(true, true, 5, 50, cx, cy);
          break;
      }
    }
  } else {
    if (ButtonShadow) {
      s.SetDropShadow(5);
      s.SetShadowEffect(1);
      s.SetShadowBlur(5);
      s.SetShadowDirection(3);  // south-east
      s.SetShadowColorParts(127, 127, 127, 255);
      s.SetShadowFromFill(1);
    }
    if (Hovered && animate) {
      switch (ButtonType) {
        case BTN_ROUND:
          SetDistortion(true, false, 1, 10, 50, 50);
          break;
        case BTN_BOX:
        case BTN_CANDY:
          SetDistortion(true, false, 1.5, 50, Mouse.X, Mouse.Y);
          break;
        case BTN_GEL:
          SetDistortion(true, true, 2, 20, Mouse.X, h / 2);
          break;
        case BTN_GLASS:
          SetDistortion(true, true, 5, 50, 0, 0);
          break;
      }
    }
  }

  s.SetTextColorARGB(FontColor);
  bool glow = Focused;
  // The lightening filter stays set through the whole painter call, and a grey button shows no
  // focus glow even when it has the focus.
  if (ColorIndex == CLR_GRAY) {
    s.SetFilterCallback(button_filter_lighten, 10, &s);
    glow = false;
  }
  const rTextUnits caption(ButtonText);
  switch (ButtonType) {
    case BTN_ROUND:
      paint_button_round(s, caption, ClipText, x, y, w, h, ColorIndex, glow, &Hit, mRich.get());
      break;
    case BTN_BOX:
      paint_button_box(s, caption, ClipText, x, y, w, h, ColorIndex, glow, &Hit, mRich.get());
      break;
    case BTN_GLASS:
      // Left and top move in by 3 while the size shrinks by the same amount, so the right and
      // bottom edges stay where the other looks have them.
      paint_button_glass(s, caption, ClipText, x + 3, y + 3, w - 3, h - 3, ColorIndex, glow, &Hit,
                         mRich.get());
      break;
    case BTN_GEL:
      paint_button_gel(s, caption, ClipText, x, y, w, h, ColorIndex, glow, &Hit, mRich.get());
      break;
    case BTN_CANDY:
      paint_button_candy(s, caption, ClipText, x, y, w, h, ColorIndex, glow, Anisotropic, &Hit, mRich.get(),
                         OwnColors, OwnLight, OwnDark);
      break;
  }
  // Filter and distortion are both ended here whichever branch set them, so neither reaches later
  // drawing on this surface.
  s.ClearFilterCallback();
  s.DistortionOff();
}

void TButtonScene::Tick() {
  // The pointer is polled only while animating; otherwise hover depends on the mouse messages
  // alone.
  if (Animate) {
    Phase += kPhaseStep;
    if (Phase > kPhaseWrap) Phase -= kPhaseWrap;
    TPoint at;
    if (cursor_in_client(Button, at)) UpdateHover(at.X, at.Y, false);
  }
  const bool was_key_pressed = KeyPressed;
  if (KeyPressed && kit_clock_ms() - KeyTime > kKeyRepeatMs) KeyPressed = false;
  // A hovered button repaints on every tick to move the ripple. Otherwise a repaint is needed only
  // when the key press has just run out.
  if (Hovered || KeyPressed != was_key_pressed) Repaint();
}

// ---------------------------------------------------------------------------

TLMXButton::TLMXButton(TComponent* owner)
    : TLMXKitControl(owner), mScene(std::make_unique<TButtonScene>()), mInput(*this) {
  SetControlStyle(ControlStyle() & ~csDoubleClicks);
  SetBounds(Left(), Top(), 160, 40);
  SetColor(clBtnFace);
  // UpdateHover does nothing until this link is set, so it is made before the scene is attached
  // and its timer started.
  mScene->Button = this;
  track_focus(mInput, mScene.get());
  mInput.OnKeyDown = [this](TObject* sender, uint16_t& key, TShiftState shift) {
    KeyDown(sender, key, shift);
  };
  SetScene(mScene.get());
  mScene->StartTimer(80);
}

TLMXButton::~TLMXButton() {
  // The scene is detached first, because the member that owns it is destroyed before the base
  // class, which would be left with a dangling pointer.
  SetScene(nullptr);
}

void TLMXButton::Changed(bool caption) {
  if (caption) mScene->CaptionChanged();
  mScene->Repaint();
}

void TLMXButton::SetButtonText(const std::string& value) {
  mScene->ButtonText = value;
  Changed(true);
}
void TLMXButton::SetButtonType(TButtonType value) {
  mScene->ButtonType = value;
  Changed(false);
}
void TLMXButton::SetButtonShadow(bool value) {
  mScene->ButtonShadow = value;
  Changed(false);
}
void TLMXButton::SetClipText(bool value) {
  mScene->ClipText = value;
  Changed(false);
}
void TLMXButton::SetFontColor(uint32_t value) {
  mScene->FontColor = value;
  Changed(false);
}
void TLMXButton::SetColorIndex(TColorIndex value) {
  mScene->ColorIndex = value;
  // UpdateHover never hovers a grey button, and clearing both flags here also ends a press in
  // progress, so its release does not click.
  if (value == CLR_GRAY) mScene->Hovered = mScene->Pressed = false;
  Changed(false);
}
void TLMXButton::SetAnisotropic(bool value) {
  mScene->Anisotropic = value;
  Changed(false);
}
void TLMXButton::SetAnimate(bool value) {
  mScene->Animate = value;
  Changed(false);
}

void TLMXButton::WMMouseMove(TWMMouseMove& message) {
  if (!mEnabled) return;
  mScene->UpdateHover(message.XPos, message.YPos, false);
}

void TLMXButton::WMLButtonDown(TWMLButtonDown& message) {
  if (!mEnabled) return;
  // TabStop doubles as the press argument: with it off, a button press only updates the hover and
  // Pressed stays unchanged.
  mScene->UpdateHover(message.XPos, message.YPos, TabStop());
  if (mScene->Hovered && TabStop()) {
    SetFocus();
    mScene->Repaint();
  }
  if (mScene->Pressed) SetCapture(Handle());
}

void TLMXButton::WMLButtonUp(TWMLButtonUp& message) {
  // The release itself counts: a release off the body clicks nothing even
  // when no move reported the way out.
  if (mEnabled) mScene->UpdateHover(message.XPos, message.YPos, false);
  const bool click = mEnabled && mScene->Hovered && mScene->Pressed;
  if (click) {
    // Cleared before the handler runs and before the capture is released, since ReleaseCapture
    // leads back into WMCaptureChanged, which reads these flags.
    mScene->Pressed = false;
    mScene->Repaint();
    if (OnClick) OnClick(this);
  }
  ReleaseCapture();
}

void TLMXButton::WMCaptureChanged(TMessage& message) {
  TPoint at;
  const bool was_hovered = mScene->Hovered;
  if (cursor_in_client(this, at)) {
    // When the pointer was off the body the call counts as a press, which makes Pressed follow
    // Hovered: still off the body, both end up false. This is how a release outside ends the
    // press.
    mScene->UpdateHover(at.X, at.Y, !was_hovered);
  } else if (mScene->Pressed) {
    mScene->Pressed = false;
    mScene->Repaint();
  }
}

void TLMXButton::KeyDown(TObject*, uint16_t& key, TShiftState) {
  if (key != VK_RETURN || !mEnabled || mScene->KeyPressed) return;
  // Set before OnClick, so an Enter that arrives while the handler runs is ignored.
  mScene->KeyPressed = true;
  mScene->KeyTime = kit_clock_ms();
  mScene->Repaint();
  if (OnClick) OnClick(this);
}
