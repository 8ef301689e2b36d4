// The information balloon's layout, shapes, drawing, mouse and window, and
// the shell's balloon of the clock's information.
#include "app/com_balloon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/lmx_commons.h"
#include "platform/vcl_app.h"
#include "platform/win_window.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_text.h"
#include "richtext/qsf_complex_text.h"

namespace {

constexpr uint8_t kCompositionAlpha = 0;
constexpr uint8_t kCompositionScreen = 16;
// Empty room around the shape inside its window. The bare 20s in pin_popup_place are the same
// margin on the far sides and in the anchor offsets, so they must change together with this.
constexpr double kContentMargin = 20;
// Thickness of the frame: the frame path is the outline less a rectangle this much smaller on each
// side.
constexpr double kFrameInset = 8;
constexpr int32_t kMonitorMargin = 10;
constexpr uint32_t kDeferredWait = 50;
constexpr uint32_t kFollowInterval = 250;

// 2 is right, 3 is centre and anything else left. draw_text in Render reads the same codes to
// shift the text box within its row.
uint8_t text_alignment(uint8_t alignment) {
  if (alignment == 2) return ALIGN_RIGHT;
  if (alignment == 3) return ALIGN_CENTER;
  return ALIGN_LEFT;
}

// Two shapes drawn while the context only records, joined by a polygon
// operation. nullptr when either shape recorded nothing or the operation
// fails.
template <class tFirst, class tSecond>
std::unique_ptr<cPath> combine(cRendererSurface& r, tFirst first, tSecond second, uint8_t operation) {
  cPathGroup group;
  if (!r.RecordPaths(&group, 1, 0)) return nullptr;
  first();
  second();
  // Recording ends before the count is checked, so the early return leaves the context drawing
  // normally again.
  r.StopRecordingPaths();
  if (group.Count() != 2) return nullptr;
  return std::unique_ptr<cPath>(group.Combine(1, 2, operation));
}

bool empty_path(cPath* path) {
  if (path == nullptr) return true;
  const agg::rect_d b = path->GetBounds();
  // Written as a negated comparison so that bounds that are not numbers count as empty too.
  return !(b.x2 > b.x1 && b.y2 > b.y1);
}

void rect_path(cRendererSurface& r, double x1, double y1, double x2, double y2) {
  r.DrawRectangle(x1, y1, x2, y2);
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout

bool pin_popup_measure(cPopupStyles& styles, cPopupEntries& entries) {
  cRendererSurface* r = nullptr;
  // The small canvas serves to get a context for measuring text; its size has no bearing on the
  // balloon's.
  if (styles.PopupCanvas->PrepareCanvas(5, 5, r) == nullptr || r == nullptr) return false;
  r->SetLineSpacing(styles.LineSpacing);
  cFontWinTT* font = styles.PopupCanvas->Font();
  r->SetFont(font);
  for (uint32_t i = 1; i <= entries.Count(); ++i) {
    rPopupEntry& e = *entries.Entry(i);
    // Rows start hidden and become visible once their style is found and their text is built. The
    // later passes skip the others, so a bad row takes no space instead of failing the whole
    // balloon.
    e.Visible = false;
    e.Hit.reset();
    e.Style = styles.FindStyle(e.StyleName);
    if (e.Style == nullptr) continue;
    if (!build_complex_text_cached(e.Text, r, font, e.Complex, e.Crc, 0, text_alignment(e.Alignment)) ||
        e.Complex == nullptr)
      continue;
    e.Visible = true;
    e.TextWidth = e.Complex->GetBoxWidth();
    e.TextHeight = e.Complex->GetBoxHeight();
    // Without a hover and a pressed look a row could not show that it takes
    // the click.
    if (e.OnClick && e.Style->HoverTop != 0 && e.Style->PressedTop != 0) e.Hit = std::make_unique<cHitTest>();
  }
  return true;
}

void pin_popup_place(const cPopupStyles& styles, cPopupEntries& entries, uint8_t side, int32_t anchor_x,
                     int32_t anchor_y, const TRect& monitor, rPinPlacement& p) {
  const double I = styles.PinHalfWidth, P = styles.PinLength, spacing = styles.LineSpacing;
  // The shape's left and top edges in the window, moved in by the pin's length when the pin sticks
  // out on that side. With a pin of 15 on the left, S is 35 and the tip lies at 20, which is why
  // the window is placed at anchor_x - 20.
  const double S = side == psLeft ? P + kContentMargin : kContentMargin;
  const double T = side == psTop ? P + kContentMargin : kContentMargin;
  double W = 0, running = T;
  for (uint32_t i = 1; i <= entries.Count(); ++i) {
    rPopupEntry& e = *entries.Entry(i);
    if (!e.Visible) continue;
    const double width = e.MarginLeft + e.TextWidth + e.MarginRight;
    // One line spacing is taken off the text box, and draw_text in Render lifts the text by the
    // same amount; the two must stay paired. Margins of 4, a box of 26 and a spacing of 6 give a
    // row of 28.
    const double height = e.MarginTop + (e.TextHeight - spacing) + e.MarginBottom;
    e.RowLeft = S;
    e.RowTop = running;
    e.RowRight = S + width;
    e.RowBottom = running + height;
    e.TextX = S + e.MarginLeft;
    e.TextY = running + e.MarginTop;
    running += height;
    W = std::max(W, width);
  }
  const double H = running - T;
  // The common width is known only after the first pass, so rows are stretched in a second one.
  // With rows of 120 and 200, the first gets a slack of 80, and centred text moves by 40.
  for (uint32_t i = 1; i <= entries.Count(); ++i) {
    rPopupEntry& e = *entries.Entry(i);
    if (!e.Visible) continue;
    e.Slack = W - (e.RowRight - e.RowLeft);
    e.RowRight = S + W;
  }
  const auto pin = static_cast<int32_t>(std::ceil(P));
  p.left = S;
  p.top = T;
  p.W = W;
  p.H = H;
  // Rounded up so that a fractional width does not cut off the edge. With S 20, W 200 and a pin of
  // 15 on the right, the window is 255 wide and the tip lies at 235, its width less 20, matching
  // the x chosen for that side.
  p.width = static_cast<int32_t>(std::ceil(S + W)) + (side == psRight ? pin : 0) + 20;
  p.height = static_cast<int32_t>(std::ceil(T + H)) + (side == psBottom ? pin : 0) + 20;

  const double cx = S + W / 2, cy = T + H / 2;
  switch (side) {
    case psTop:
      p.x = anchor_x - p.width / 2;
      p.y = anchor_y - 20;
      p.pin[0] = {cx - I, T};
      p.pin[1] = {cx + I, T};
      p.pin[2] = {cx, T - P};
      break;
    case psRight:
      p.x = anchor_x - (p.width - 20);
      p.y = anchor_y - p.height / 2;
      p.pin[0] = {S + W, cy - I};
      p.pin[1] = {S + W, cy + I};
      p.pin[2] = {S + W + P, cy};
      break;
    case psLeft:
      p.x = anchor_x - 20;
      p.y = anchor_y - p.height / 2;
      p.pin[0] = {S, cy - I};
      p.pin[1] = {S, cy + I};
      p.pin[2] = {S - P, cy};
      break;
    default:
      p.x = anchor_x - p.width / 2;
      p.y = anchor_y - (p.height - 20);
      p.pin[0] = {cx - I, T + H};
      p.pin[1] = {cx + I, T + H};
      p.pin[2] = {cx, T + H + P};
      break;
  }

  const int32_t x0 = p.x, y0 = p.y;
  // The limit at the far edge is applied first and the near one last, so a balloon larger than its
  // monitor keeps its left and top edges in view.
  p.x = std::max(std::min(p.x, monitor.Right - p.width - kMonitorMargin), monitor.Left + kMonitorMargin);
  p.y = std::max(std::min(p.y, monitor.Bottom - p.height - kMonitorMargin), monitor.Top + kMonitorMargin);

  // The pin follows the anchor back along its edge, but never into a corner.
  const bool horizontal = side == psBottom || side == psTop;
  const double moved = horizontal ? p.x - x0 : p.y - y0;
  // The pin may move until its base reaches the rounded corner. For W 200, a half-width of 10 and
  // a radius of 10 the limit is 80: if the window was pushed 110 to the left, the pin goes 80 to
  // the right and its tip ends 30 short of the anchor.
  const double limit = std::floor((horizontal ? W : H) / 2 - I - styles.CornerRadius);
  // An edge too short for any movement gives a limit of zero or less, and the pin then stays in
  // the middle. A push across the edge instead of along it is not made up for.
  if (moved != 0 && limit > 0) {
    const double d = std::min(std::fabs(moved), limit) * (moved > 0 ? -1 : 1);
    for (rPointDouble& point : p.pin) (horizontal ? point.x : point.y) += d;
  }
}

bool pin_popup_shapes(cPopupStyles& styles, cPopupEntries& entries, const rPinPlacement& p) {
  cRendererSurface* rp = nullptr;
  if (styles.PopupCanvas->PrepareCanvas(5, 5, rp) == nullptr || rp == nullptr) return false;
  cRendererSurface& r = *rp;
  r.FillOn();
  r.NoPen();
  const double S = p.left, T = p.top, W = p.W, H = p.H, radius = styles.CornerRadius;
  // Old shapes go first, so a step that fails does not leave a path that fits the former size.
  styles.OutlinePath.reset();
  styles.FramePath.reset();
  styles.HeadGlossPath.reset();

  // Body and pin become one outline, so the frame and its shadow run around both without a seam.
  styles.OutlinePath = combine(
      r, [&] { r.DrawRoundRectRadius(S, T, S + W, T + H, radius); },
      [&] { r.DrawTriangle(p.pin[0].x, p.pin[0].y, p.pin[1].x, p.pin[1].y, p.pin[2].x, p.pin[2].y); },
      poUnion);
  if (empty_path(styles.OutlinePath.get())) return false;

  // A caption head is the first visible row and is drawn as part of the frame, not as a row with a
  // background of its own.
  rPopupEntry* head = styles.CaptionHead ? entries.FirstVisible() : nullptr;
  const double head_height = head != nullptr ? head->RowBottom - head->RowTop : 0;
  if (head != nullptr) {
    styles.HeadGlossPath = combine(
        r, [&] { r.DrawPath(styles.OutlinePath.get(), 0, 0); },
        [&] {
          // The gloss covers the upper half of the head and is cut by the outline to follow its
          // rounded corners.
          r.DrawRoundRect(S, T, S + W, T + head_height / 2, radius, radius, radius, radius, 0, 0, 0, 0);
        },
        poIntersection);
    if (empty_path(styles.HeadGlossPath.get())) styles.HeadGlossPath.reset();
  }
  // Lowers the frame's opening to the bottom of the head. A head of 30 gives 22, and with the
  // inset of 8 the opening starts 30 below the top, where the next row begins.
  const double D = head != nullptr ? head_height - kFrameInset : 0;
  styles.FramePath = combine(
      r, [&] { r.DrawPath(styles.OutlinePath.get(), 0, 0); },
      [&] { rect_path(r, S + kFrameInset, T + kFrameInset + D, S + W - kFrameInset, T + H - kFrameInset); },
      poAMinusB);
  if (empty_path(styles.FramePath.get())) return false;

  const uint32_t visible = entries.VisibleCount();
  uint32_t number = 0;
  for (uint32_t i = 1; i <= entries.Count(); ++i) {
    rPopupEntry& e = *entries.Entry(i);
    if (!e.Visible) continue;
    ++number;
    const double height = e.RowBottom - e.RowTop;
    const double G = number == 1 || number == visible ? (height - kFrameInset) / 2 : height / 2;
    auto frame = [&] { r.DrawPath(styles.FramePath.get(), 0, 0); };
    // The frame is cut out of the row, so a partly transparent frame does not show the row's
    // colour through it and the outer rows keep inside the rounded corners.
    e.Background = combine(
        r, [&] { rect_path(r, e.RowLeft + kFrameInset, e.RowTop, e.RowRight - kFrameInset, e.RowBottom); },
        frame, poAMinusB);
    e.GlossPath = combine(
        r, [&] { rect_path(r, e.RowLeft + kFrameInset, e.RowTop, e.RowRight - kFrameInset, e.RowTop + G); },
        frame, poAMinusB);
  }
  // The order is top, left, right, bottom. Render places the close button by the first and third
  // values.
  styles.ContentRect[0] = T;
  styles.ContentRect[1] = S;
  styles.ContentRect[2] = S + W;
  styles.ContentRect[3] = T + H;
  return true;
}

bool pin_popup_layout(cPopupStyles& styles, cPopupEntries& entries, uint8_t side, int32_t anchor_x,
                      int32_t anchor_y, rPinPlacement& placement) {
  try {
    // Held over all three steps, because each uses what the one before left in the lists: text
    // sizes, then row positions, then paths.
    std::lock_guard<TMutexLock> hold(*styles.Lock);
    // A pin with no rows tells nothing.
    if (!pin_popup_measure(styles, entries) || entries.VisibleCount() == 0) return false;
    TPoint point{anchor_x, anchor_y};
    TRect monitor;
    // The monitor is found by the anchor, as the window has no position yet.
    monitor_rect_of_point(point, monitor);
    pin_popup_place(styles, entries, side, anchor_x, anchor_y, monitor, placement);
    return pin_popup_shapes(styles, entries, placement);
  } catch (const std::exception&) {
    return false;
  }
}

void show_pin_popup(TComponent* application, int32_t anchor_x, int32_t anchor_y, bool modal,
                    TFormPinPopup** reference, cPopupStyles* styles, cPopupEntries* entries, uint8_t side) {
  if (reference == nullptr) return;
  *reference = nullptr;
  if (styles == nullptr || entries == nullptr) return;
  rPinPlacement placement;
  // The layout is tried before a form exists, so a failure shows no window and leaves the
  // reference null.
  if (!pin_popup_layout(*styles, *entries, side, anchor_x, anchor_y, placement)) return;
  // Made outside the lock: showing draws, and drawing takes the lock.
  TFormPinPopup* form = nullptr;
  try {
    form = new TFormPinPopup(application, reference, entries, styles, placement.x, placement.y,
                             placement.width, placement.height);
    *reference = form;
    // FormCreate makes the view and the control that FormShow sizes and draws, so the order is
    // fixed.
    form->FormCreate();
    form->FormShow();
  } catch (const std::exception&) {
    delete form;  // clears the reference
    return;
  }
  if (!modal) return;
  // Until the balloon is gone.
  ProcessMessagesUntil(*form, [] { return false; });
}

// ---------------------------------------------------------------------------
// Drawing

void TPinPopupView::Render(int32_t width, int32_t height) {
  // Cleared before the checks, so a view already cut off from its form draws nothing rather than
  // an old picture.
  Clear(0);
  if (Form == nullptr || Control == nullptr || Form->Styles == nullptr || Form->Entries == nullptr) return;
  cPopupStyles& styles = *Form->Styles;
  cPopupEntries& entries = *Form->Entries;
  std::lock_guard<TMutexLock> hold(*styles.Lock);
  cRendererSurface& r = *Renderer;
  // Hit areas are emptied and then filled again by the draw calls that take them, so the mouse
  // tests what was last drawn. They share the styles' lock with the mouse code for that reason.
  Control->BodyHit->Clear();
  Control->CloseHit->Clear();
  for (uint32_t i = 1; i <= entries.Count(); ++i)
    if (entries.Entry(i)->Hit != nullptr) entries.Entry(i)->Hit->Clear();
  if (styles.OutlinePath == nullptr || styles.FramePath == nullptr) return;

  r.SetFont(styles.PopupCanvas->Font());
  r.SetLineSpacing(styles.LineSpacing);
  const double spacing = styles.LineSpacing;
  // Seen by the mouse, not by the eye.
  r.NoPen();
  r.FillOn();
  r.NoShadow();
  r.SetFillColorParts(255, 255, 255, 1);
  r.DrawPath(styles.OutlinePath.get(), 0, 0, Control->BodyHit.get());

  // Built at the first drawing and kept in the styles for the ones after it.
  if (styles.GlossGradient == nullptr) {
    auto gloss = std::make_unique<cGradientLinearY>();
    gloss->AddStopParts(0, 255, 255, 255, 240);
    gloss->AddStopParts(0.2, 255, 255, 255, 220);
    gloss->AddStopParts(1, 105, 105, 105, 200);
    styles.GlossGradient = std::move(gloss);
  }

  rPopupEntry* head = styles.CaptionHead ? entries.FirstVisible() : nullptr;
  const uint32_t visible = entries.VisibleCount();
  auto draw_text = [&](rPopupEntry& e, double shift) {
    const double offset = e.Alignment == 2 ? e.Slack : e.Alignment == 3 ? e.Slack / 2 : 0;
    r.SetTextColorARGB(e.Style->TextColor);
    e.Complex->Render(&r, 6, e.TextX + offset, e.TextY - spacing + shift, nullptr);
  };
  uint32_t number = 0;
  for (uint32_t i = 1; i <= entries.Count(); ++i) {
    rPopupEntry& e = *entries.Entry(i);
    if (!e.Visible) continue;
    ++number;
    if (&e == head) continue;
    const bool hovered = Control->HoverRow == &e;
    // The pressed look needs the pointer to be still on the row: dragging off shows the hover look
    // and coming back restores the pressed one.
    const bool pressed = hovered && Control->Inside && Control->PressKind == hkRow;
    uint32_t solid = 0;
    cGradient* fill = e.Style->Fill(pressed ? 2 : hovered ? 1 : 0, solid);
    r.NoPen();
    r.FillOn();
    r.NoShadow();
    if (fill != nullptr) {
      r.SetFillGradient(fill);
    } else {
      r.SetFillColorARGB(solid);
    }
    // Drawing the background also records the row's click area. Rows that take no click have no
    // hit test and pass null.
    r.DrawPath(e.Background.get(), 0, 0, e.Hit.get());
    r.ResetFillGradient();
    r.FillOn();
    if (!pressed && e.Style->Gloss && e.GlossPath != nullptr) {
      r.SetFillGradient(styles.GlossGradient.get());
      // Screen mode can only lighten what lies beneath. Mode, alpha and gradient are set back
      // afterwards, as the context would carry them into the next row's text.
      r.SetCompositionMode(kCompositionScreen);
      r.SetAlphaFloat(1, 0.6);
      r.DrawPath(e.GlossPath.get(), 0, 0);
      r.SetCompositionMode(kCompositionAlpha);
      r.SetAlphaFloat(1, 1.0);
      r.ResetFillGradient();
      r.FillOn();
    }
    // The frame covers 8 units of the outermost rows, so the middle of what is left lies 4 further
    // in: the first row's text moves down and the last one's up. A single row counts as the first.
    draw_text(e, number == 1 ? 4 : number == visible ? -4 : 0);
  }

  // The lines between rows, on whole pixels.
  r.SetPixelSnap(0.5, 0.5);
  r.SetPenColorARGB(styles.FrameBottom);
  r.SetPenWidth(1);
  r.PenOn();
  number = 0;
  for (uint32_t i = 1; i <= entries.Count(); ++i) {
    rPopupEntry& e = *entries.Entry(i);
    if (!e.Visible) continue;
    ++number;
    // The last row has no neighbour below, and the edge under the head is already drawn by the
    // frame.
    if (number == visible || &e == head) continue;
    r.DrawLine(e.RowLeft + kFrameInset, e.RowBottom, e.RowRight - kFrameInset, e.RowBottom);
  }
  r.ResetPixelSnap();

  // The shadow is cast by an almost invisible stroke drawn before the frame, which then covers the
  // stroke. A shadow colour of zero turns it off.
  if (styles.ShadowColor != 0) {
    r.SetZoomShadow(0.5);
    r.SetShadowBlur(2.5);
    r.SetShadowDirection(3);
    r.SetShadowFromFill(0);
    r.SetShadowColorARGB(styles.ShadowColor);
    r.SetPenWidth(3);
    r.SetPenColorParts(255, 255, 255, 1);
    r.PenOn();
    r.NoFill();
    r.DrawPath(styles.FramePath.get(), 0, 0);
  }

  r.NoShadow();
  r.NoPen();
  r.FillOn();
  // Equal colours need no gradient and are filled directly.
  if (styles.FrameTop == styles.FrameBottom) {
    r.SetFillColorARGB(styles.FrameTop);
  } else {
    if (styles.FrameGradient == nullptr) {
      auto frame = std::make_unique<cGradientLinearY>();
      frame->AddStopARGB(0, styles.FrameTop);
      frame->AddStopARGB(1, styles.FrameBottom);
      if (styles.FrameAngle != 0) frame->Rotate(styles.FrameAngle);
      styles.FrameGradient = std::move(frame);
    }
    r.SetFillGradient(styles.FrameGradient.get());
  }
  r.DrawPath(styles.FramePath.get(), 0, 0);
  r.ResetFillGradient();
  r.FillOn();

  if (styles.HeadGlossPath != nullptr) {
    r.SetFillGradient(styles.GlossGradient.get());
    r.SetCompositionMode(kCompositionScreen);
    r.SetAlphaFloat(1, 0.6);
    r.DrawPath(styles.HeadGlossPath.get(), 0, 0);
    r.SetCompositionMode(kCompositionAlpha);
    r.SetAlphaFloat(1, 1.0);
    r.ResetFillGradient();
    r.FillOn();
  }
  if (head != nullptr) {
    r.ResetShadow();
    r.SetZoomShadow(1.0);
    r.SetShadowEffect(1);
    r.SetShadowBlur(5);
    r.SetShadowColorParts(0, 0, 50, 200);
    draw_text(*head, 0);
    r.NoShadow();
  }

  // The close button appears while the pointer is anywhere on the balloon. With the content's
  // right edge at 220 and its top at 20, the centre is (202, 20) and the circle reaches from 8 to
  // 32, so it sits across the top edge but inside the window's margin.
  if (Control->HoverKind != hkNothing) {
    const double cx = styles.ContentRect[2] - 18, cy = styles.ContentRect[0];
    r.SetPenColorParts(0, 0, 0, 255);
    r.SetPenWidth(1);
    r.PenOn();
    r.FillOn();
    // Declared outside the branch that sets it, because DrawCircle below still fills with it.
    cGradientLinearX pressed_fill;
    if (Control->HoverKind == hkClose) {
      if (Control->PressKind == hkClose && Control->Inside) {
        pressed_fill.AddStopParts(0, 250, 25, 25, 255);
        pressed_fill.AddStopParts(1, 220, 220, 220, 255);
        pressed_fill.Rotate(45);
        r.SetFillGradient(&pressed_fill);
      } else {
        r.SetFillColorParts(255, 255, 255, 255);
      }
      r.ResetShadow();
      r.SetZoomShadow(0.5);
      r.SetShadowBlur(5);
      r.SetShadowDirection(3);
      r.SetShadowFromFill(1);
      r.SetShadowColorParts(0, 0, 0, 255);
    } else {
      r.SetFillColorParts(255, 255, 255, 255);
      // About 30 percent opacity while the pointer is elsewhere on the balloon. The full value is
      // set again after the cross is drawn.
      r.SetAlphaFloat(1, 76.0 / 255.0);
    }
    r.DrawCircle(cx, cy, 12, Control->CloseHit.get());
    r.ResetFillGradient();
    r.FillOn();
    r.NoShadow();
    r.SetPenWidth(1.5);
    r.DrawLine(cx + 5, cy - 5, cx - 5, cy + 5);
    r.DrawLine(cx - 5, cy - 5, cx + 5, cy + 5);
    r.SetAlphaFloat(1, 1.0);
  }
}

// ---------------------------------------------------------------------------
// The control

TPinPopupControl::TPinPopupControl(TFormPinPopup* form, TPinPopupView* scene)
    : TLMXCompositeCustomControl(form),
      Form(form),
      View(scene),
      BodyHit(std::make_unique<cHitTest>()),
      CloseHit(std::make_unique<cHitTest>()),
      mShown(std::make_unique<TBitmap>()) {
  ScrollBars = 0;
  BackgroundColor = 0;  // the back buffer starts fully transparent
}

TPinPopupControl::~TPinPopupControl() {
  // The timer's callback holds this control, so it goes before the members the callback uses.
  mHoverTimer.reset();
}

const TBitmap& TPinPopupControl::Shown() const {
  return *mShown;
}

void TPinPopupControl::WMEraseBkgnd(TWMEraseBkgnd& message) {
  // The first erase starts a 25 ms hover timer and later ones keep it.
  if (mHoverTimer == nullptr) {
    mHoverTimer = std::make_unique<TTimer>(nullptr);
    mHoverTimer->SetInterval(25);
    mHoverTimer->SetOnTimer([this](TObject* sender) { HoverTimer(sender); });
  }
  // Tells the system that the background is dealt with, so that it does not fill it behind the
  // transparent parts.
  message.Result = 1;
}

bool TPinPopupControl::FramesWanted() const {
  return TLMXCompositeCustomControl::FramesWanted() || PressKind != hkNothing || HoverKind != hkNothing;
}

void TPinPopupControl::Invalidate() {
  // Asks for a new drawing of the scene; the window itself is invalidated by Show once the picture
  // is ready.
  if (View != nullptr) View->Invalidate(true, 0, 0);
}

void TPinPopupControl::Paint() {
  TLMXCompositeCustomControl::Paint();
  Show();
}

// The composed picture goes to the window as it stands, alpha and all; the
// pointer is taken only where the balloon shows.
void TPinPopupControl::Show() {
  const int32_t width = BackBuffer->Width(), height = BackBuffer->Height();
  // The picture is built in a fresh bitmap and swapped in when complete. Rows are copied one by
  // one because scan lines need not follow each other in memory, with four bytes per pixel.
  auto shown = std::make_unique<TBitmap>();
  shown->SetPixelFormat(pf32bit);
  shown->SetSize(width, height);
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(shown->ScanLine(row), BackBuffer->ScanLine(row), static_cast<size_t>(width) * 4);
  mShown = std::move(shown);
  std::vector<TRect> input = alpha_coverage(*mShown);
  // The input region is sent again when it differs from the last one, or as long as no earlier
  // attempt has succeeded.
  if ((!mInputSent || input != mInput) && SetWindowInputRegion(Form->Handle(), input)) mInputSent = true;
  mInput = std::move(input);
  // Skipped when WindowPicture asked for the picture: invalidating during a paint would call for
  // the next paint without end.
  if (!mInPaintEvent) TWinControl::Invalidate();
}

const TBitmap* TPinPopupControl::WindowPicture() {
  mInPaintEvent = true;
  Paint();
  mInPaintEvent = false;
  return mShown.get();
}

void TPinPopupControl::TrackHover(int32_t x, int32_t y, bool& handled) {
  if (Form == nullptr || Form->Styles == nullptr || Form->Entries == nullptr) return;
  auto set_cursor = [this](TCursor cursor) {
    if (GetWindowCursor(Handle()) != cursor) SetWindowCursor(Handle(), cursor);
  };
  // The hover is frozen during a press, so that WMLButtonUp can still compare it with what was
  // pressed.
  if (PressKind != hkNothing) {
    set_cursor(PressKind == hkRow ? crHandPoint : crArrow);
    return;
  }
  uint8_t kind = hkNothing;
  rPopupEntry* row = nullptr;
  {
    std::lock_guard<TMutexLock> hold(*Form->Styles->Lock);
    // The close button is tested first as it lies over the rows, and the body last because it
    // covers them all.
    if (CloseHit->HitContains(x, y)) {
      kind = hkClose;
    } else {
      for (uint32_t i = 1; i <= Form->Entries->Count() && row == nullptr; ++i) {
        rPopupEntry* e = Form->Entries->Entry(i);
        if (e->Visible && e->Hit != nullptr && e->Hit->HitContains(x, y)) row = e;
      }
      if (row != nullptr) {
        kind = hkRow;
      } else if (BodyHit->HitContains(x, y)) {
        kind = hkBody;
      }
    }
  }
  set_cursor(kind == hkRow ? crHandPoint : crArrow);
  // A redraw is asked for only on a change, since the timer comes here many times a second. By now
  // the lock is released.
  if (kind != HoverKind || row != HoverRow) {
    HoverKind = kind;
    HoverRow = row;
    handled = true;
    Invalidate();
  }
}

void TPinPopupControl::WMLButtonDown(TWMLButtonDown& message) {
  try {
    TLMXCompositeCustomControl::WMLButtonDown(message);
    if (message.Result == 0 || HoverKind == hkNothing) return;
    std::lock_guard<TMutexLock> hold(*Form->Styles->Lock);
    // The press goes by the last tracked hover. The body has no area here, so pressing it starts
    // nothing, and PressKind becomes either hkClose or hkRow.
    cHitTest* area = HoverKind == hkClose                        ? CloseHit.get()
                     : HoverKind == hkRow && HoverRow != nullptr ? HoverRow->Hit.get()
                                                                 : nullptr;
    if (area == nullptr || !area->HitPress(message.XPos, message.YPos)) return;
    PressHit = area;
    // With the capture, the release arrives here even when the button is let go outside the
    // balloon.
    SetMouseCapture(true);
    const bool changed = PressKind != HoverKind;
    PressKind = HoverKind;
    Inside = true;
    if (changed) Invalidate();
  } catch (const std::exception&) {
  }
}

void TPinPopupControl::WMMouseMove(TWMMouseMove& message) {
  try {
    TLMXCompositeCustomControl::WMMouseMove(message);
    if (PressHit == nullptr || (PressKind != hkClose && PressKind != hkRow)) return;
    bool inside;
    {
      std::lock_guard<TMutexLock> hold(*Form->Styles->Lock);
      inside = PressHit->HitContains(message.XPos, message.YPos);
    }
    if (inside != Inside) {
      Inside = inside;
      Invalidate();
    }
  } catch (const std::exception&) {
  }
}

void TPinPopupControl::WMLButtonUp(TWMLButtonUp& message) {
  try {
    if ((PressKind == hkClose || PressKind == hkRow) && PressHit != nullptr) {
      std::lock_guard<TMutexLock> hold(*Form->Styles->Lock);
      // Letting go outside the pressed area cancels the click.
      if (!PressHit->HitContains(message.XPos, message.YPos)) PressKind = hkNothing;
    }
    // The press as it stood before the capture is given up, which clears it.
    const uint8_t press = PressKind;
    // Copied before the inherited call, like the press kind, so that the click is judged by one
    // consistent set of values.
    rPopupEntry* row = HoverRow;
    const bool counted = press != hkNothing && HoverKind == press;
    TLMXCompositeCustomControl::WMLButtonUp(message);
    // A press whose capture went without telling ends here all the same.
    if (PressHit != nullptr || PressKind != hkNothing) {
      TMessage lost;
      WMCaptureChanged(lost);
    }
    if (!counted) return;
    if (press == hkClose) {
      Form->Close();
      return;
    }
    if (press == hkRow && row != nullptr) {
      // Handler and flag are copied out of the row, because the handler may cause the lists that
      // hold it to be freed.
      const TNotifyEvent click = row->OnClick;
      const bool closes = row->Closes;
      // The handler may release the balloon itself; it closes only once.
      const TWindowAlive alive = WatchWindow(Form->Handle());
      if (click) click(nullptr);
      if (closes && alive()) Form->Close();
    }
  } catch (const std::exception&) {
  }
}

void TPinPopupControl::WMCaptureChanged(TMessage& message) {
  TLMXCompositeCustomControl::WMCaptureChanged(message);
  const bool held = PressKind != hkNothing;
  // Worked out before the press is cleared. A row that closes the balloon is not redrawn, since
  // the window is about to go.
  const bool closing_row = PressKind == hkRow && HoverRow != nullptr && HoverRow->Closes;
  // Reached both after a normal release and when another window takes the capture; in the second
  // case the press ends without a click.
  if (PressHit != nullptr) PressHit->HitRelease(true);
  PressHit = nullptr;
  Inside = false;
  PressKind = hkNothing;
  if (held && !closing_row) Invalidate();
}

// ---------------------------------------------------------------------------
// The form

TFormPinPopup::TFormPinPopup(TComponent* owner, TFormPinPopup** reference, cPopupEntries* entries,
                             cPopupStyles* styles, int32_t x, int32_t y, int32_t width, int32_t height)
    : TForm(owner), X(x), Y(y), W(width), H(height), Entries(entries), Styles(styles), Reference(reference) {
  SetFormPopupLayered(*this);
  // Keys reach the form before its controls.
  SetFormKeyPreview(*this, [this](char key) { return FormKeyPress(key); });
  Name = "FormPinPopup";
  SetCaption("FormPinPopup");
  // A provisional size; FormShow sets the measured one kept in W and H.
  SetBounds(x, y, 150, 150);
}

TFormPinPopup::~TFormPinPopup() {
  FormDestroy();
  // The control goes first: its layer points at the scene.
  delete Control;
  Control = nullptr;
}

void TFormPinPopup::FormCreate() {
  // The view is made first because the control takes it in its constructor.
  View = std::make_unique<TPinPopupView>();
  Control = new TPinPopupControl(this, View.get());
  View->Form = this;
  View->Control = Control;
  Control->SetParent(this);
}

void TFormPinPopup::FormShow() {
  // The layout already kept the balloon on its monitor with its real size;
  // a second clamp would move it off the pin's anchor.
  SetBounds(X, Y, W, H);
  Control->SetBounds(0, 0, W, H);
  Control->ClearLayers(1);
  // The layer is in place before the window shows, so that the first paint already has the balloon
  // to draw.
  Control->AddLayer(0, 0, W, H, View.get(), 0, 0);
  Show();
  MoveWindowFrame(Handle(), X, Y);
  // The first erase makes the hover timer; a window that is never exposed
  // (offscreen) still follows the mouse.
  TWMEraseBkgnd erase;
  Control->WMEraseBkgnd(erase);
  Control->Repaint();
}

// Takes no ownership. The caller keeps the old lists alive until this returns, since the guard
// below still holds the old styles' lock after the pointers have changed, and keeps the new ones
// for as long as the form uses them.
void TFormPinPopup::Adopt(cPopupEntries* entries, cPopupStyles* styles, const rPinPlacement& placement) {
  {
    // The old lists may still be drawn from until the pointers change.
    std::lock_guard<TMutexLock> hold(*Styles->Lock);
    Entries = entries;
    Styles = styles;
    X = placement.x;
    Y = placement.y;
    W = placement.width;
    H = placement.height;
    if (Control != nullptr) {
      // The row the mouse was over is gone; the hover timer finds the new one.
      if (Control->HoverKind == hkRow) Control->HoverKind = hkBody;
      Control->HoverRow = nullptr;
    }
  }
  if (Control == nullptr) return;
  // Resizing and drawing happen outside the block above, because Render takes the styles' lock
  // itself.
  Control->WakeFrames();
  SetBounds(X, Y, W, H);
  Control->SetBounds(0, 0, W, H);
  Control->ClearLayers(1);
  Control->AddLayer(0, 0, W, H, View.get(), 0, 0);
  MoveWindowFrame(Handle(), X, Y);
  View->Invalidate(true, 0, 0);
  Control->Repaint();
}

bool TFormPinPopup::FormKeyPress(char key) {
  return key == 13 || key == 27;
}

void TFormPinPopup::FormDestroy() {
  if (Control != nullptr) {
    // Render tests both pointers, so a late drawing finds them null and stops after clearing.
    View->Control = nullptr;
    View->Form = nullptr;
  }
  // Cleared only if it still names this form, so that a newer balloon's pointer is not wiped. This
  // is also how cInfoBalloon learns that its balloon is gone.
  if (Reference != nullptr && *Reference == this) *Reference = nullptr;
  Reference = nullptr;
}

void TFormPinPopup::Close() {
  // A second close would post a second delete of the same form.
  if (mClosing) return;
  mClosing = true;
  Hide();
  // Freed once the event that closed it is done: a row's handler or the
  // mouse code may still be on the stack.
  PostDelayedCall(0, Handle(), [this](const TWindowAlive&) { delete this; });
}

// ---------------------------------------------------------------------------
// The shell's balloon

uint8_t balloon_side_for_taskbar(bool present, uint8_t edge) {
  // The pin points at the taskbar's edge. With no taskbar, or an edge outside the known ones, it
  // points down.
  if (!present) return psBottom;
  switch (edge) {
    case taskbar_right:
      return psRight;
    case taskbar_left:
      return psLeft;
    case taskbar_top:
      return psTop;
    default:
      return psBottom;
  }
}

namespace {

// The lists of the clock's information in the balloon's font and spacing.
void build_info_lists(const rInfoFacts& facts, const rInfoCommands& commands, cPopupStyles& styles,
                      cPopupEntries& entries) {
  build_info_popup(facts, commands, styles, entries);
  // Set after the lists are built, so these values stand over any that build_info_popup chose.
  styles.PopupCanvas->Font()->Select("Verdana", 0, 14);
  styles.LineSpacing = 6.0;
}

}  // namespace

cInfoBalloon::cInfoBalloon(TControl* main, tFacts facts, rInfoCommands commands)
    : mMain(main), mFacts(std::move(facts)), mCommands(std::move(commands)) {}

cInfoBalloon::~cInfoBalloon() {
  // The timer stops first because its callback uses both the balloon and the lists.
  mFollow.reset();
  // The balloon points at the lists: it goes before them.
  delete Popup;
  Popup = nullptr;
}

void cInfoBalloon::Release() {
  if (Popup != nullptr) Popup->Release();
}

void cInfoBalloon::ShowInfoPopup(int32_t x, int32_t y, uint8_t side) {
  rInfoFacts facts;
  // Without facts nothing happens, and a balloon already open stays.
  if (!mFacts || !mFacts(facts)) return;
  if (Popup != nullptr) {
    // Two balloons are not shown at once: the open one is released, the request is kept in the
    // Deferred fields, and DeferredShow tries again after 50 ms.
    Popup->Release();
    DeferredX = x;
    DeferredY = y;
    DeferredSide = side;
    // With the main window as the context: a window gone in the meantime
    // takes the call with it.
    TDelayed::Create(kDeferredWait, mMain, [this](TObject*) { DeferredShow(); });
    return;
  }
  auto styles = std::make_unique<cPopupStyles>();
  auto entries = std::make_unique<cPopupEntries>();
  build_info_lists(facts, mCommands, *styles, *entries);
  // The lists move into the members before the balloon is made, because the form keeps plain
  // pointers to them.
  Entries = std::move(entries);
  Styles = std::move(styles);
  show_pin_popup(Application, x, y, false, &Popup, Styles.get(), Entries.get(), side);
  if (Popup == nullptr) return;
  // The anchor and side are kept so that FollowState can lay out changed rows around the same
  // point.
  mAnchorX = x;
  mAnchorY = y;
  mSide = side;
  if (mFollow == nullptr) {
    mFollow = std::make_unique<TTimer>(nullptr);
    mFollow->SetInterval(kFollowInterval);
    mFollow->SetOnTimer([this](TObject*) { FollowState(); });
  }
  mFollow->SetEnabled(true);
}

namespace {

// Whether two lists hold the same rows: style, text and whether they take
// a click.
bool same_rows(const cPopupEntries& a, const cPopupEntries& b) {
  if (a.Count() != b.Count()) return false;
  for (uint32_t i = 1; i <= a.Count(); ++i) {
    const rPopupEntry& x = *a.Entry(i);
    const rPopupEntry& y = *b.Entry(i);
    if (x.StyleName != y.StyleName || x.Text != y.Text || x.Closes != y.Closes) return false;
  }
  return true;
}

}  // namespace

void cInfoBalloon::FollowState() {
  if (Popup == nullptr || Popup->Closing()) {
    // The timer switches itself off once the balloon is gone or closing; the next ShowInfoPopup
    // enables it again.
    if (mFollow != nullptr) mFollow->SetEnabled(false);
    return;
  }
  if (Entries == nullptr || Styles == nullptr) return;
  // A press in hand keeps the row it is on; the next turn catches up.
  if (Popup->Control != nullptr && Popup->Control->PressKind != hkNothing) return;
  rInfoFacts facts;
  if (!mFacts || !mFacts(facts)) return;
  auto styles = std::make_unique<cPopupStyles>();
  auto entries = std::make_unique<cPopupEntries>();
  build_info_lists(facts, mCommands, *styles, *entries);
  // Unchanged rows end the turn here, which spares a layout and a redraw four times a second.
  if (same_rows(*entries, *Entries)) return;
  rPinPlacement placement;
  // If the new rows can't be laid out, the fresh lists are dropped and the balloon goes on with
  // the old ones.
  if (!pin_popup_layout(*styles, *entries, mSide, mAnchorX, mAnchorY, placement)) return;
  Popup->Adopt(entries.get(), styles.get(), placement);
  // The balloon points at the new lists now; the old ones can go.
  Entries = std::move(entries);
  Styles = std::move(styles);
}

void cInfoBalloon::DeferredShow() {
  if (Popup != nullptr) {
    // The old balloon is not freed yet, so the wait starts over. A newer request in the meantime
    // overwrites the Deferred fields, and the last position asked for is the one shown.
    TDelayed::Create(kDeferredWait, mMain, [this](TObject*) { DeferredShow(); });
    return;
  }
  ShowInfoPopup(DeferredX, DeferredY, DeferredSide);
}
