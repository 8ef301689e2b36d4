// The banner scene and its control.
#include "controls/lmx_banner.h"
#include "core/qsf_base_resources.h"

#include <algorithm>

#include "controls/lmx_info_view.h"
#include "images/qsf_bitmap_filters.h"
#include "images/qsf_svg.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_images.h"

namespace {

// The pictures come from the program's own table only: a picture that is not
// there stays out of the banner instead of being looked for on the disk.
cImageSVG* embedded_svg(const char* name) {
  // The lookup comes first because the loader is handed a plain file name; an unknown name gives
  // null, which Render tests before drawing each picture.
  return resource_find(name) != nullptr ? load_svg_file(name) : nullptr;
}

cImage* embedded_image(const char* name) {
  return resource_find(name) != nullptr ? load_image_file(name) : nullptr;
}

}  // namespace

TLumenixBanner::TLumenixBanner()
    : Product(embedded_svg(kBannerProductPicture)),
      Watermark(embedded_svg(kBannerWatermark)),
      Logo(embedded_svg(kBannerLogo)),
      Photograph(embedded_image(kBannerPhotograph)) {
  // From here on Tick runs by itself, so hover and glow advance even while no mouse message
  // arrives.
  StartTimer(10);
}

TLumenixBanner::~TLumenixBanner() = default;

void TLumenixBanner::SetFramed(bool framed) {
  Framed = framed ? 1 : 0;
  Repaint();
}

void TLumenixBanner::Repaint() {
  Invalidate(true, Owner != nullptr ? Owner->Width() : 0, Owner != nullptr ? Owner->Height() : 0);
}

double TLumenixBanner::ProductWidth(double banner_width) {
  // The 30 is three margins of 10 and the 236 is the logo's width, so a narrow banner keeps a gap
  // of 10 between both pictures. A width of 600 gives 334: the product ends at 344 and the logo
  // starts at 354. From 830 on the result stays at 564, which is also what the narrow formula
  // gives there, so the size does not jump.
  return banner_width - 30 - 800 < 0 ? banner_width - 30 - 236 : 564;
}

void TLumenixBanner::DrawGlow(cImageSVG* svg, double x, double y, double width, int32_t margin) {
  cRendererSurface& s = *Renderer;
  const bool pressed = Pressed != 0;
  const int32_t amount = GlowAmount;
  // The state is captured by value, so the callback needs nothing from the scene. The picture is
  // inverted, reduced to green while pressed or red otherwise, shifted in brightness by the glow
  // amount and blurred last.
  s.SetFilterCallback(
      [pressed, amount](cBitmap* bitmap, bool&, cBase*) {
        bf_invert(bitmap, 0, {});
        if (pressed)
          bf_keep_green(bitmap, 0, {}, 1.0);
        else
          bf_keep_red(bitmap, 0, {}, 1.0);
        if (amount >= 0)
          bf_lightness(bitmap, amount, 0, {});
        else
          bf_darkness(bitmap, -amount, 0, {});
        bf_gaussian_blur(bitmap, 2, 0, {});
      },
      margin, nullptr);
  s.DrawSVGSized(svg, nullptr, x, y + 0.5, width, 0);
  // Cleared at once, or the sharp picture drawn next would go through the glow filter as well.
  s.ClearFilterCallback();
}

void TLumenixBanner::Render(int32_t width, int32_t height) {
  cRendererSurface& s = *Renderer;
  s.FillSurfaceARGB(0xFFFFFFFFu);
  // Hit areas and rectangles are emptied on every render, so a picture that is not drawn this time
  // cannot keep an old area that still reacts to the mouse.
  Hit1.Clear();
  Hit2.Clear();
  ProductRect = LogoRect = rRectDouble{0, 0, 0, 0};
  double W = width, H = height;
  const auto* host = dynamic_cast<const TLumenixControl*>(Owner);
  const double w = width, h = height;
  if (host != nullptr && host->Align == alLeft) {
    // For a side banner the layout size is the control's size swapped: a control 100 wide and 600
    // high is laid out as 600 by 100. Everything below must therefore use W and H, not width and
    // height.
    W = h, H = w;
    s.Translate(-w, 0);
    s.Rotate(-90);
    s.Translate(0, h - w);
  } else if (host != nullptr && host->Align == alRight) {
    W = h, H = w;
    s.Translate(-w, 0);
    s.Rotate(90);
    s.Translate(w, w);
  }
  // Taken while the turn is still in force, because the end of the render resets it; the scene
  // owns the returned object and frees the previous one.
  mTransformations.reset(s.GetTransformations());

  if (Photograph != nullptr && Photograph->Bitmap(0) != nullptr) {
    s.SetAlphaFloat(0, 0.8);
    s.SetImageFilter(1);
    s.DrawBitmap(Photograph->Bitmap(0), 0, -78, 582, 620 - 78, 0);
  }
  // Full opacity is restored here, outside the test, so the frame and the pictures do not inherit
  // the photograph's 0.8.
  s.SetAlphaFloat(0, 1.0);
  s.NoFill();
  if (Framed != 0) {
    s.DrawRectangle(0.5, 0.5, W - 0.5, H - 0.5);
    s.DrawLine(0.5, H - 0.5, W - 0.5, H - 0.5);
  }
  if (Watermark != nullptr) {
    s.SetAlphaFloat(0, 0.15);
    s.DrawSVGSized(Watermark.get(), nullptr, W - 368, -24, 368, 0);
    s.SetAlphaFloat(0, 1.0);
  }
  // A rectangle of almost transparent white is drawn over the picture's bounds to fill the hit
  // test, so gaps inside the artwork count as part of the link too.
  const auto record = [&](const rRectDouble& r, cHitTest& hit) {
    s.NoPen();
    s.FillOn();
    s.SetFillColorARGB(0x01FFFFFFu);
    s.DrawRectangle(r.left, r.top, r.right, r.bottom, &hit);
  };
  const double r = ProductWidth(W);
  if (Product != nullptr && r > 1) {
    rRectDouble b{0, 0, 0, 0};
    // Only the width is chosen; the measured bounds supply the height, which is needed to centre
    // the picture.
    s.SVGSizedBounds(Product.get(), 0, 0, 0, r, 0, b);
    const double y = (H - (b.bottom - b.top)) / 2;
    if (Hovered1 != 0) DrawGlow(Product.get(), 10, y, r, 10);
    s.DrawSVGSized(Product.get(), nullptr, 10, y, r, 0);
    // The rectangle's fields run top, left, right, bottom, hence y comes first.
    ProductRect = rRectDouble{y, 10, 10 + r, y + (b.bottom - b.top)};
    record(ProductRect, Hit1);
  }
  if (Logo != nullptr) {
    rRectDouble b{0, 0, 0, 0};
    s.SVGSizedBounds(Logo.get(), 0, 0, 0, 236, 0, b);
    const double x = W - 10 - 236;
    if (Hovered2 != 0) DrawGlow(Logo.get(), x, 17, 236, 15);
    s.DrawSVGSized(Logo.get(), &Hit2, x, 17, 236, 0);
    LogoRect = rRectDouble{17, x, x + 236, 17 + (b.bottom - b.top)};
    record(LogoRect, Hit2);
  }
  s.ResetTransformations();
}

void TLumenixBanner::TrackHover(int32_t x, int32_t y, bool apply_cursor) {
  const bool foreground = form_in_foreground(Owner);
  // The hit tests hold the areas as drawn, in the control's pixels.
  const uint8_t one = foreground && !Hit1.IsEmpty() && Hit1.HitContains(x, y) ? 1 : 0;
  const uint8_t two = foreground && !Hit2.IsEmpty() && Hit2.HitContains(x, y) ? 1 : 0;
  if (one != Hovered1 || two != Hovered2) {
    // The swing restarts only when nothing was hovered before; passing straight from one picture
    // to the other keeps it going. The test needs the old flags, so it must stay ahead of the
    // assignments.
    if (Hovered1 == 0 && Hovered2 == 0) {
      GlowAmount = 0;
      GlowStep = 10;
    }
    Hovered1 = one;
    Hovered2 = two;
    Repaint();
  }
  if (Owner != nullptr && foreground && x > 0 && x < Owner->Width() && y > 0 && y < Owner->Height()) {
    TCursor cursor = crArrow;
    // The custom link cursor is tried first and the standard hand is the fallback; away from both
    // pictures the arrow stays.
    if ((Hovered1 != 0 || Hovered2 != 0) && !custom_cursor(crHRef, cursor)) cursor = crHandPoint;
    const HWND window = Owner->Handle();
    if (apply_cursor || GetWindowCursor(window) != cursor) SetWindowCursor(window, cursor);
  }
}

void TLumenixBanner::Tick() {
  TPoint at;
  if (dynamic_cast<TLumenixControl*>(Owner) != nullptr && cursor_in_client(Owner, at))
    TrackHover(at.X, at.Y, true);
  GlowAmount += GlowStep;
  // The direction turns after the limit is passed, so the amount swings between -110 and 160: 150
  // becomes 160, the step flips, and the next tick returns to 150.
  if (GlowAmount < -100 || GlowAmount > 150) GlowStep = -GlowStep;
  if (Hovered1 != 0 || Hovered2 != 0) Repaint();
}

// ---------------------------------------------------------------------------

TLumenixControl::TLumenixControl(TComponent* owner) : TLMXCustomControl(owner) {
  // Without this style the second press of a double click is handled as an ordinary press.
  SetControlStyle(ControlStyle() & ~csDoubleClicks);
}

TLumenixBanner* TLumenixControl::Banner() const {
  // Null when the control has no scene or one of another kind, which is why each mouse handler
  // tests the result.
  return dynamic_cast<TLumenixBanner*>(Scene());
}

void TLumenixControl::WMMouseMove(TWMMouseMove& message) {
  if (TLumenixBanner* banner = Banner()) banner->TrackHover(message.XPos, message.YPos, false);
}

void TLumenixControl::WMLButtonDown(TWMLButtonDown& message) {
  TLumenixBanner* banner = Banner();
  if (banner == nullptr) return;
  // Set ahead of TrackHover, so that a repaint caused by the new hover already shows the pressed
  // glow.
  banner->Pressed = 1;
  banner->TrackHover(message.XPos, message.YPos, false);
  // Capture brings the release to this control even when the pointer has left it by then.
  SetMouseCapture(true);
}

void TLumenixControl::WMLButtonUp(TWMLButtonUp& message) {
  TLumenixBanner* banner = Banner();
  if (banner == nullptr) return;
  if (banner->Pressed != 0) {
    // The hover is worked out again at the release point, and that result decides which page
    // opens, if any.
    banner->TrackHover(message.XPos, message.YPos, false);
    // Cleared first: the capture's loss comes back here.
    banner->Pressed = 0;
    if (banner->Hovered1 != 0)
      open_link_target(kBannerProductPage, &Log);
    else if (banner->Hovered2 != 0)
      open_link_target(kBannerMakerPage, &Log);
  }
  if (MouseCapture()) SetMouseCapture(false);
}

void TLumenixControl::WMCaptureChanged(TMessage& message) {
  // Losing the capture cancels the press: a release arriving later finds Pressed at 0 and opens
  // nothing.
  if (TLumenixBanner* banner = Banner()) banner->Pressed = 0;
}
