// The dialog heading's scene and its input.
#include "controls/lmx_heading.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_text.h"

#include <numbers>

namespace {

struct rThemeStops {
  uint8_t top[3];
  uint8_t bottom[3];
};

// Indexed by the TColorTheme value, so the rows must keep the enum's order. Each row holds red,
// green and blue for the top and for the bottom of the bar.
constexpr rThemeStops kThemes[8] = {
    {{16, 57, 105}, {23, 149, 206}}, {{33, 94, 67}, {114, 152, 92}},     {{152, 21, 21}, {216, 45, 45}},
    {{162, 72, 0}, {247, 152, 77}},  {{255, 150, 21}, {254, 225, 121}},  {{88, 0, 139}, {155, 57, 216}},
    {{41, 41, 41}, {73, 73, 73}},    {{182, 190, 203}, {229, 239, 241}},
};

// Twenty-four steps make one full turn of 2π. The wrap at 200π is a hundred whole turns, so
// subtracting it keeps the number small without a visible jump in the ripple.
constexpr double kPhaseStep = std::numbers::pi / 12;
constexpr double kPhaseWrap = 200 * std::numbers::pi;
constexpr double kButtonMargin = 10;
constexpr uint8_t kCompositionScreen = 16;

// Drops trailing spaces and tabs; a text of nothing else becomes empty, which both PaintButton and
// UpdateFocusable take to mean that there is no button.
std::string trim_right(const std::string& text) {
  const size_t end = text.find_last_not_of(" \t");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

THeadingScene::THeadingScene() : cKitCaptionLook("Verdana", 13.0, 1) {}

THeadingScene::~THeadingScene() = default;

void THeadingScene::Repaint() {
  Invalidate(true, Owner != nullptr ? Owner->Width() : 0, Owner != nullptr ? Owner->Height() : 0);
}

// Tests against the zone the last render left in ButtonHit, so hover follows what is on screen.
// The point is stored even when hover stays the same, because PaintButton may centre the ripple on
// it.
bool THeadingScene::TrackMouse(int32_t x, int32_t y) {
  Mouse = {x, y};
  const bool hovered = ButtonHit.HitPress(x, y);
  if (hovered == Hovered) return false;
  Hovered = hovered;
  Repaint();
  return true;
}

void THeadingScene::SetDistortion(bool wave, bool swirl, double period, double amplitude, double x,
                                  double y) {
  cRendererSurface& s = *Renderer;
  if (wave) s.AddWaveDistortion();
  if (swirl) s.AddSwirlDistortion();
  s.SetDistortionCenter(x, y);
  s.SetDistortionPeriod(period);
  s.SetDistortionAmplitude(amplitude);
  s.SetDistortionPhase(Phase);
}

// Lays the button out from the right edge and records its place for Render. At width 400 with a
// bar of 34, a candy button gets x = 400 - 25 - 10 = 365 and y = 17 - 10 = 7. Without a text the
// recorded width stays 0 and ButtonHit stays empty, so nothing can be hovered.
void THeadingScene::PaintButton(double width, double bar) {
  cRendererSurface& s = *Renderer;
  const std::string text = trim_right(ButtonText);
  mButtonLeft = mButtonWidth = 0;
  if (text.empty()) return;
  kit_select_font(Font, ButtonFace, ButtonStyle, ButtonSize);
  s.SetFont(&Font);
  s.SetTextColorARGB(ButtonColor);
  const double p = Pressed ? 1 : 0;
  // TextWidth measures with the font selected just above, so that selection must come first. The
  // candy button has a fixed width because it shows a question mark, not ButtonText, which still
  // decides whether the button exists.
  const double bw = ButtonType == BTN_CANDY ? 25 : s.TextWidth(ButtonText) + 30, bh = 20;
  const double x = width - bw - kButtonMargin - p, y = bar / 2 - bh / 2 - p;
  mButtonLeft = x;
  mButtonWidth = bw;
  if (Animate && Hovered) {
    // The pointer relative to the button's own corner, used as the ripple's centre by some of the
    // pressed styles.
    const double mx = Mouse.X - x, my = Mouse.Y - y;
    switch (ButtonType) {
      case BTN_CANDY:
        SetDistortion(true, false, Pressed ? 0.5 : 1.5, 50, 1, 1);
        break;
      case BTN_ROUND:
      case BTN_BOX:
        if (Pressed)
          SetDistortion(true, false, 1, 50, mx, my);
        else
          SetDistortion(true, false, 1, 10, 50, 50);
        break;
      case BTN_GEL:
        if (Pressed)
          SetDistortion(true, false, 40, 50, 0, 0);
        else
          SetDistortion(true, true, 2, 20, 1, 10);
        break;
      case BTN_GLASS:
        if (Pressed)
          SetDistortion(true, true, 5, 50, mx, my);
        else
          SetDistortion(true, true, 5, 50, 0, 0);
        break;
    }
  }
  // A pressed button grows by one pixel on each side: x and y moved back by p, so the size gains
  // 2p. The candy button above goes from 25 by 20 at (365, 7) to 27 by 22 at (364, 6).
  const double w = bw + 2 * p, h = bh + 2 * p;
  // The button is what the heading's focus is for, so the focus shows on it
  // as on the push buttons.
  const bool glow = Hovered || Focused;
  switch (ButtonType) {
    case BTN_CANDY:
      paint_button_candy(s, "?", false, x, y, w, h, ColorButton, glow, true, &ButtonHit, nullptr,
                         CustomColors, TopColor, BottomColor);
      break;
    case BTN_ROUND:
      paint_button_round(s, ButtonText, false, x, y, w, h, ColorButton, glow, &ButtonHit, nullptr);
      break;
    case BTN_BOX:
      paint_button_box(s, ButtonText, false, x, y, w, h, ColorButton, glow, &ButtonHit, nullptr);
      break;
    case BTN_GLASS:
      paint_button_glass(s, ButtonText, false, x, y, w, h, ColorButton, glow, &ButtonHit, nullptr);
      break;
    case BTN_GEL:
      paint_button_gel(s, ButtonText, false, x, y, w, h, ColorButton, glow, &ButtonHit, nullptr);
      break;
  }
  // Render draws the caption on the same surface next; a distortion, transformation or clip left
  // on would carry over to it.
  s.DistortionOff();
  s.ResetTransformations();
  s.ResetClip();
}

void THeadingScene::Render(int32_t width, int32_t height) {
  cRendererSurface& s = *Renderer;
  s.FillSurfaceARGB(control_back_color(Owner, MasterColor));
  // Cleared on every render because PaintButton fills it again only when there is a button;
  // otherwise the zone of a removed button would stay hot.
  ButtonHit.Clear();
  s.SetFont(&Font);

  const double bar = BarHeight(height);
  cGradientLinearY fill(0, 100);
  if (CustomColors) {
    fill.AddStopARGB(0, TopColor);
    fill.AddStopARGB(1, BottomColor);
  } else {
    const rThemeStops& t = kThemes[ColorHeading < 8 ? ColorHeading : CT_GRAY];
    fill.AddStopParts(0, t.top[0], t.top[1], t.top[2], 255);
    fill.AddStopParts(1, t.bottom[0], t.bottom[1], t.bottom[2], 255);
  }
  s.NoPen();
  s.SetFillGradient(&fill);
  s.DrawRectangle(0, 0, width, bar);

  cGradientLinearY gloss(0, 100);
  gloss.AddStopParts(0, 255, 255, 255, 255);
  gloss.AddStopParts(0.2, 255, 255, 255, 220);
  gloss.AddStopParts(1, 105, 105, 105, 200);
  s.SetFillGradient(&gloss);
  // Screen blending can only lighten, which gives the upper half its gloss. Mode and opacity are
  // put back right after, or the button and caption would be blended the same way.
  s.SetCompositionMode(kCompositionScreen);
  s.SetAlphaFloat(1, 0.8);
  s.DrawRectangle(0, 0, width, bar / 2);
  s.SetCompositionMode(0);
  s.SetAlphaFloat(1, 1.0);
  s.ResetFillGradient();
  s.FillOn();

  // The button comes before the caption because its width decides how much room the caption has.
  PaintButton(width, bar);
  const double button_width = mButtonWidth > 0 ? mButtonWidth : -5;

  s.ResetShadow();
  s.SetZoomShadow(1.0);
  s.SetShadowEffect(1);
  s.SetShadowBlur(5);
  s.SetShadowColorParts(0, 0, 50, 200);
  kit_select_font(Font, FontFace, FontStyle, FontSize);
  s.SetFont(&Font);
  s.SetTextColorARGB(CaptionColor);
  s.SetTextAlignment(ALIGN_LEFT, ALIGN_CENTER);
  s.NoPen();
  // The caption starts at 15. At width 400 with a candy button the room is 400 - 25 - 25 - 10 =
  // 340, so the text ends by 355, ten pixels before the button. Without a button the width counts
  // as -5 and the room is 370.
  mCaptionRoom = width - 5 - 10 - 10 - button_width - kButtonMargin;
  const double caption_width = s.TextWidth(CaptionText);
  mCaptionScale = 1;
  if (caption_width > mCaptionRoom && caption_width > 0) {
    mCaptionScale = std::max(mCaptionRoom, 0.0) / caption_width;
    // Scales about the point (15, bar / 2), so the caption keeps its left edge and its vertical
    // centre. A caption 680 wide in a room of 340 is drawn at 0.5.
    s.Translate(-15, -bar / 2);
    s.Scale(mCaptionScale, mCaptionScale);
    s.Translate(15, bar / 2);
  }
  // On a control too narrow for any caption the scale is 0 and the text is left out.
  if (mCaptionScale > 0) s.DrawText(CaptionText, 15, bar / 2);
  s.ResetTransformations();
  s.NoShadow();
}

// Does nothing unless hovered, so an idle heading is not redrawn. The hover check runs even with
// Animate off, since a hover can end without a mouse move.
void THeadingScene::Tick() {
  if (!Hovered) return;
  if (Animate) {
    Phase += kPhaseStep;
    if (Phase > kPhaseWrap) Phase -= kPhaseWrap;
  }
  if (hover_left(Heading, ButtonHit)) {
    Hovered = false;
    Repaint();
  } else if (Animate) {
    Repaint();
  }
}

// ---------------------------------------------------------------------------

TLMXHeading::TLMXHeading(TComponent* owner)
    : TLMXKitControl(owner), mScene(std::make_unique<THeadingScene>()), mInput(*this) {
  // Without this style the second press of a quick pair arrives as an ordinary press, so fast
  // clicking is not lost.
  SetControlStyle(ControlStyle() & ~csDoubleClicks);
  SetBounds(Left(), Top(), 400, 42);
  SetColor(clBtnFace);
  SetTabStop(true);
  mScene->Heading = this;
  // The handlers keep a plain pointer to the scene; mInput is declared after mScene and is
  // therefore destroyed before it.
  track_focus(mInput, mScene.get());
  // Return does what a click on the button does. OnKeyDown() hands out this same event, so
  // assigning to it replaces this handler.
  mInput.OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) {
    if (key == VK_RETURN && mScene->Enabled && OnClick) OnClick(this);
  };
  SetScene(mScene.get());
  mScene->StartTimer(100);
}

void TLMXHeading::UpdateFocusable() {
  // Only its button takes input: a heading without one (or disabled) is no
  // stop of the Tab key, which would leave the focus where nothing shows it.
  SetFocusable(mScene->Enabled && !trim_right(mScene->ButtonText).empty());
}

// Detaches the scene while it still exists; the members are destroyed before the base class
// destructor runs.
TLMXHeading::~TLMXHeading() {
  SetScene(nullptr);
}

void TLMXHeading::Changed() {
  mScene->Repaint();
}

// Disabling stops clicks and focus, while hover and the pressed look still follow the mouse.
void TLMXHeading::SetEnabled(bool value) {
  mScene->Enabled = value;
  UpdateFocusable();
  Changed();
}
void TLMXHeading::SetAnimate(bool value) {
  mScene->Animate = value;
  Changed();
}
void TLMXHeading::SetCaptionText(const std::string& value) {
  mScene->CaptionText = value;
  Changed();
}
void TLMXHeading::SetCaptionColor(uint32_t value) {
  mScene->CaptionColor = value;
  Changed();
}
void TLMXHeading::SetButtonType(TButtonType value) {
  mScene->ButtonType = value;
  Changed();
}
void TLMXHeading::SetButtonText(const std::string& value) {
  mScene->ButtonText = value;
  UpdateFocusable();
  Changed();
}
void TLMXHeading::SetButtonColor(uint32_t value) {
  mScene->ButtonColor = value;
  Changed();
}
void TLMXHeading::SetButtonFace(const std::string& value) {
  mScene->ButtonFace = value;
  Changed();
}
void TLMXHeading::SetButtonSize(double value) {
  mScene->ButtonSize = value;
  Changed();
}
void TLMXHeading::SetButtonStyle(uint8_t value) {
  mScene->ButtonStyle = value;
  Changed();
}
void TLMXHeading::SetColorHeading(TColorTheme value) {
  mScene->ColorHeading = value;
  Changed();
}
void TLMXHeading::SetColorButton(TColorIndex value) {
  mScene->ColorButton = value;
  Changed();
}
void TLMXHeading::SetFullHeight(bool value) {
  mScene->FullHeight = value;
  Changed();
}

// With repaint false the colours are stored and show at the next paint, whatever causes it. They
// also reach the candy button, not just the bar.
void TLMXHeading::SetCustomColors(bool custom, uint32_t top, uint32_t bottom, bool repaint) {
  mScene->CustomColors = custom;
  mScene->TopColor = top;
  mScene->BottomColor = bottom;
  if (repaint) Changed();
}

void TLMXHeading::SetButtonTipType(eBtnTipType value) {
  mTipType = value;
  switch (value) {
    case BTT_TAB:
      ButtonTip = "Get Help about this Tab";
      break;
    case BTT_WINDOW:
      ButtonTip = "Get Help about this Window";
      break;
    default:
      ButtonTip.clear();
      break;
  }
}

// The hint is passed on only when it changes, as the pointer enters or leaves the button, not on
// every move. With ShowHint off the hover is still tracked.
void TLMXHeading::WMMouseMove(TWMMouseMove& message) {
  mScene->TrackMouse(message.XPos, message.YPos);
  if (!ShowHint) return;
  const std::string hint = mScene->Hovered ? ButtonTip : std::string();
  if (hint == mHint) return;
  mHint = hint;
  set_control_hint(*this, mHint);
  cancel_hint();
}

// Tracks first, so the press is judged at its own point and not at the last move. The capture
// brings the release here even when the pointer has left the control.
void TLMXHeading::WMLButtonDown(TWMLButtonDown& message) {
  mScene->TrackMouse(message.XPos, message.YPos);
  SetFocus();
  if (!mScene->Hovered) return;
  mScene->Pressed = true;
  mScene->Repaint();
  SetCapture(Handle());
}

// The release point decides, so dragging off the button cancels the click. ReleaseCapture makes
// WMCaptureChanged clear the pressed look before OnClick runs, and nothing here touches the
// control after the handler.
void TLMXHeading::WMLButtonUp(TWMLButtonUp& message) {
  mScene->TrackMouse(message.XPos, message.YPos);
  const bool click = mScene->Hovered && mScene->Enabled && OnClick;
  ReleaseCapture();
  if (click) OnClick(this);
}

// Pressed is cleared here alone, which covers both a normal release and a capture taken away by
// another window.
void TLMXHeading::WMCaptureChanged(TMessage&) {
  if (!mScene->Pressed) return;
  mScene->Pressed = false;
  mScene->Repaint();
}
