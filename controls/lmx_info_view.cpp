// The information view: the page scene, the lit-link scene over it and the
// control that lays both out, tracks the links under the mouse and opens them.
#include "controls/lmx_info_view.h"

#include <algorithm>
#include <cmath>

#include "core/qsf_bitmaps.h"
#include "platform/win_shell.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_text.h"

namespace {

constexpr int32_t kMargin = 10;  // the layers' place in the content
// WMSize takes this much off the control's width before it lays out the text, so a control 400
// wide gives 350.
constexpr int32_t kTextRoom = 50;

// Paints one 16 by 16 tile for SetFillPattern: white, with a grey 8 by 8 square at the upper left
// and another at the lower right. Repeated side by side the tiles make the checkerboard.
void checker_tile(cRendererSurface* tile, int32_t) {
  tile->FillSurfaceARGB(0xFFFFFFFFu);
  tile->NoPen();
  tile->SetFillColorARGB(0xFFD2D2D2u);
  tile->DrawRectangle(0, 0, 8, 8);
  tile->DrawRectangle(8, 8, 16, 16);
}

}  // namespace

bool open_link_target(const std::string& target, cBase* log) {
  if (!url_is_web_address(target)) {
    // A refused target is written to the log as an exError and not thrown, so the click that
    // brought it here just ends with false.
    log_exception(
        exError(errRunTime, nullptr, "{open_link_target} not a web address: " + target, rCodePlace::Here()),
        log);
    return false;
  }
  return shell_open_url(target);
}

// ---------------------------------------------------------------------------
// The page

TInfoScene::TInfoScene(TInfoControl* control, int32_t font_size)
    : Control(control), FontSize(font_size), mText(std::make_unique<cComplexText>()) {
  PixelFormat = pf32bit;
  mLock = std::make_unique<TMutexLock>();
  kit_select_font(mFont, "Arial", 0, font_size);
}

TInfoScene::~TInfoScene() = default;

bool TInfoScene::SetContent(const std::string& text, int32_t width, uint32_t frame_color, uint8_t backdrop,
                            double largest_width, int32_t gap, cImage* picture, bool ascii) {
  // The lock covers the exchange of picture, sizes and text, because the overlay's Render reads
  // the text and TextX under this same lock.
  Lock();
  mPicture.reset(picture);
  // Reset first, so that a call without a picture, or with one that has no bitmap, keeps no room
  // from the picture before.
  PictureWidth = PictureHeight = 0;
  Gap = Indent = 0;
  Backdrop = backdrop;
  FrameColor = frame_color;
  cBitmap* bitmap = mPicture != nullptr ? mPicture->Bitmap(0) : nullptr;
  if (bitmap != nullptr) {
    PictureWidth = bitmap->Width();
    PictureHeight = bitmap->Height();
    Gap = gap;
    if (largest_width > 0 && PictureWidth > largest_width) {
      // The height goes first because it needs the width as it still is: 400 by 300 with a largest
      // width of 200 gives 300 * 200 / 400 = 150, then 200.
      PictureHeight *= largest_width / PictureWidth;
      PictureWidth = largest_width;
    }
    Indent = static_cast<int32_t>(std::lround(PictureWidth)) + Gap;
    // When fewer than 50 units would stay beside the picture, the text is laid out to the full
    // width instead. With Indent 210, a width of 300 leaves the text 90, while at 250 Indent drops
    // to 0. TextX does not look at Indent, so the text still starts right of the picture and the
    // page becomes wider.
    if (width - 50 < Indent) Indent = 0;
  }
  // The surface measures the text; it is bound to the scene's bitmap only
  // while rendering, so the font alone serves here.
  mText = std::make_unique<cComplexText>();
  mFormatted = false;
  try {
    mFormatted = mText->SetText(text) &&
                 mText->Format(Renderer.get(), &mFont, ALIGN_LEFT, ALIGN_BOTTOM, 5.0, ascii ? 1 : 0);
  } catch (const exError&) {
    // An exError from the parser counts like a false from SetText or Format: the page then draws
    // the picture alone and the caller gets false.
    mFormatted = false;
  }
  if (mFormatted) Relayout(width, false);
  Unlock();
  // Told only after Unlock and after the layout, since the control sizes its layers from the new
  // content.
  if (Control != nullptr) Control->ContentChanged();
  return mFormatted;
}

// Callers that already hold the lock pass false, as SetContent does; WMSize passes true. An Indent
// larger than the width gives a layout width of 0, not a negative one.
void TInfoScene::Relayout(int32_t width, bool lock) {
  if (lock) Lock();
  if (mFormatted) mText->Layout(std::max(width - Indent, 0));
  if (lock) Unlock();
}

int32_t TInfoScene::ContentWidth() const {
  return static_cast<int32_t>(std::lround(mText->GetBoxWidth() + PictureWidth + Gap));
}

int32_t TInfoScene::ContentHeight() const {
  // The gap counts below the picture as well: a picture 150 high with a gap of 10 needs 160, even
  // beside text only 120 high.
  return std::max(static_cast<int32_t>(std::lround(mText->GetTextHeight())),
                  static_cast<int32_t>(std::lround(Gap + PictureHeight)));
}

int32_t TInfoScene::LayoutWidth() const {
  return static_cast<int32_t>(std::lround(mText->GetLayoutWidth()));
}

double TInfoScene::TextX() const {
  return std::round(PictureWidth) + Gap;
}

void TInfoScene::Render(int32_t width, int32_t height) {
  cRendererSurface& s = *Renderer;
  s.FillSurfaceParts(0, 0, 0, 0);
  s.SetFont(&mFont);
  cBitmap* bitmap = mPicture != nullptr ? mPicture->Bitmap(0) : nullptr;
  if (bitmap != nullptr) {
    if (Backdrop == 1) {
      s.NoPen();
      // The pattern shows where the picture lets it through, so it is drawn first, and it is reset
      // before other drawing uses the fill.
      s.SetFillPattern(16, 16, checker_tile, 0);
      s.DrawRectangle(0, 0, PictureWidth, PictureHeight);
      s.ResetFillPattern(true);
    }
    s.SetImageFilter(1);
    s.DrawBitmap(bitmap, 0, 0, PictureWidth, PictureHeight, 0);
    if (FrameColor != 0) {
      // The half-pixel shift centres the pen of width 1 on a row or column of pixels, which keeps
      // the frame sharp. The snap and the fill are put back afterwards, before the text is drawn.
      s.SetPixelSnap(0.5, 0.5);
      s.PenOn();
      s.SetPenWidth(1);
      s.NoFill();
      s.SetPenColorARGB(FrameColor);
      s.DrawRectangle(0, 0, PictureWidth, PictureHeight);
      s.ResetPixelSnap();
      s.RestoreFill();
      s.FillOn();
    }
  }
  // The page draws with 2 and the overlay with 4, both from TextX and 0, so that a lit link falls
  // exactly on its text. Both places must change together.
  if (mFormatted) mText->Render(&s, 2, TextX(), 0, nullptr);
}

void TInfoSceneHRefs::Render(int32_t width, int32_t height) {
  cRendererSurface& s = *Renderer;
  // The text belongs to the page scene and SetContent replaces it under this lock, so it is held
  // for as long as the text is in use.
  Scene->Lock();
  s.FillSurfaceParts(0, 0, 0, 0);
  s.SetFont(&Scene->Font());
  if (Scene->Text() != nullptr) Scene->Text()->Render(&s, 4, Scene->TextX(), 0, nullptr);
  Scene->Unlock();
}

// ---------------------------------------------------------------------------
// The control

TInfoControl::TInfoControl(TComponent* owner) : TLMXCompositeCustomControl(owner) {
  SetColor(color_to_tcolor(0xFFFFFAF0u));
  SetBackgroundColor(0xFFFFFAF0u);
  SetBarColor(0xFFCC9900u);
  // It takes no keys (the wheel and the bars scroll it), so the Tab key does
  // not stop where a focus would show nothing and do nothing.
  SetTabStop(false);
}

TInfoControl::~TInfoControl() {
  // The layers refer to scenes the control does not own, so they are taken off here, while the
  // creator still keeps those scenes alive.
  ClearLayers(0);
}

void TInfoControl::SetScenes(TInfoScene* scene, TInfoSceneHRefs* overlay) {
  mScene = scene;
  mOverlay = overlay;
  ContentChanged();
}

void TInfoControl::ContentChanged() {
  // Content may be set before the scenes are attached; SetScenes calls this again once both are
  // known.
  if (mScene == nullptr || mOverlay == nullptr) return;
  BeginUpdate();
  ClearLayers(0);
  // Both layers get the same place and size, with the overlay added after the page, so a lit link
  // covers its own text.
  const int32_t w = mScene->ContentWidth() + kMargin, h = mScene->ContentHeight();
  AddLayer(kMargin, kMargin, w, h, mScene, 0, 0);
  AddLayer(kMargin, kMargin, w, h, mOverlay, 0, 0);
  InvalidateLayers();
  EndUpdate();
}

void TInfoControl::WMSize(TWMSize& message) {
  TLMXCompositeCustomControl::WMSize(message);
  const int32_t text_width = message.Width > kTextRoom ? message.Width - kTextRoom : 0;
  if (mScene != nullptr && text_width != mScene->LayoutWidth()) {
    // The layout comes before ContentChanged, which reads the new height and box width from it.
    mScene->Relayout(text_width, true);
    ContentChanged();
  }
  message.Result = 1;
}

bool TInfoControl::ClearLinks() {
  bool changed = false;
  cComplexText* text = mScene != nullptr ? mScene->Text() : nullptr;
  if (text == nullptr) return false;
  for (rHyperLink* link = text->FirstLink(); link != nullptr; link = text->NextLink()) {
    // The old state is looked at before it is overwritten, otherwise nothing would ever count as
    // changed.
    changed = changed || link->state != 0;
    link->state = 0;
  }
  return changed;
}

rHyperLink* TInfoControl::LinkTest(int32_t x, int32_t y, uint8_t state, bool& changed) {
  changed = false;
  cComplexText* text = mScene != nullptr ? mScene->Text() : nullptr;
  if (text == nullptr) return nullptr;
  // Turns a point of the control into one of the layer, where the links' hit areas lie: x 30 with
  // ScrollX 100 gives 30 + 100 - 10 = 120.
  const int32_t px = x + ScrollX - kMargin, py = y + ScrollY - kMargin;
  rHyperLink* hit = nullptr;
  // The text itself keeps the place of this walk, as NextLink takes no argument. The search must
  // therefore end before ClearLinks or the loop below starts a walk of its own.
  for (rHyperLink* link = text->FirstLink(); link != nullptr && hit == nullptr; link = text->NextLink())
    if (link->hit != nullptr && link->hit->HitContains(px, py)) hit = link;
  if (hit == nullptr) {
    changed = ClearLinks();
    return nullptr;
  }
  // A link broken over lines is several fragments of one target.
  const std::string target = hyperlink_target(hit->target);
  for (rHyperLink* link = text->FirstLink(); link != nullptr; link = text->NextLink()) {
    const uint8_t next = hyperlink_target(link->target) == target ? state : 0;
    changed = changed || link->state != next;
    link->state = next;
  }
  return hit;
}

void TInfoControl::SetLinkCursor(bool over_link) {
  TCursor cursor = crArrow;
  // custom_cursor fills in the cursor when it has one; the system's hand stands in when it returns
  // false.
  if (over_link && !custom_cursor(crHRef, cursor)) cursor = crHandPoint;
  SetWindowCursor(Handle(), cursor);
}

void TInfoControl::RepaintOverlay() {
  // Only the overlay is rendered anew, because a link's state shows there and not on the page.
  if (mOverlay != nullptr) mOverlay->Invalidate(true, 0, 0);
  Repaint();
}

void TInfoControl::TrackHover(int32_t x, int32_t y, bool& handled) {
  TLMXCompositeCustomControl::TrackHover(x, y, handled);
  if (handled) return;
  bool changed = false;
  rHyperLink* link = LinkTest(x, y, mPressed != 0 ? 2 : 1, changed);
  // A hover code other than hcNone means that the base class tracks something else under the
  // mouse, so a link that LinkTest has just lit loses its state again.
  if (HoverCode != hcNone || link == nullptr) {
    // ClearLinks stands first on purpose: after a true changed, the || would skip the call and
    // leave the link lit.
    changed = ClearLinks() || changed;
    link = nullptr;
  }
  if (changed) {
    SetLinkCursor(link != nullptr);
    RepaintOverlay();
  }
}

void TInfoControl::WMMouseMove(TWMMouseMove& message) {
  TLMXCompositeCustomControl::WMMouseMove(message);
  if (message.Result != 1) return;
  bool changed = false;
  // While a press is held the link under the mouse takes state 2, otherwise 1, so a drag from one
  // link to another moves the pressed look along.
  rHyperLink* link = LinkTest(message.XPos, message.YPos, mPressed != 0 ? 2 : 1, changed);
  SetLinkCursor(link != nullptr);
  if (changed) RepaintOverlay();
}

void TInfoControl::WMLButtonDown(TWMLButtonDown& message) {
  TLMXCompositeCustomControl::WMLButtonDown(message);
  if (message.Result != 1) return;
  bool changed = false;
  rHyperLink* link = LinkTest(message.XPos, message.YPos, 2, changed);
  SetLinkCursor(link != nullptr);
  if (link != nullptr) {
    // With the capture the release arrives here even when the mouse has left the control.
    SetMouseCapture(true);
    mPressed = 1;
  }
  // A drag scroll starts only from a spot without a link, and only when the press changed no
  // link's state.
  if (changed)
    RepaintOverlay();
  else if (link == nullptr)
    BeginDragScroll(message.XPos, message.YPos);
}

void TInfoControl::WMLButtonUp(TWMLButtonUp& message) {
  // Without a pressed link the release is the base class's affair, for example the end of a drag
  // scroll.
  if (mPressed == 0) {
    TLMXCompositeCustomControl::WMLButtonUp(message);
    return;
  }
  bool changed = false;
  rHyperLink* link = LinkTest(message.XPos, message.YPos, 1, changed);
  SetLinkCursor(link != nullptr);
  // Cleared before the capture goes, whose loss would clear the links too.
  mPressed = 0;
  // The link under the release is the one that opens; a release beside the links opens nothing.
  if (link != nullptr) open_link_target(hyperlink_target(link->target), &Log);
  if (MouseCapture()) SetMouseCapture(false);
  if (changed) RepaintOverlay();
  message.Result = 0;
}

void TInfoControl::WMCaptureChanged(TMessage& message) {
  TLMXCompositeCustomControl::WMCaptureChanged(message);
  // A capture lost in the middle of a press drops the press and the lit links without opening
  // anything. After a normal release mPressed is already 0, so this stops here.
  if (message.Result != 1 || mPressed == 0) return;
  mPressed = 0;
  if (ClearLinks()) RepaintOverlay();
}

void TInfoControl::DrawOverlay(int32_t width, int32_t height) {
  TLMXCompositeCustomControl::DrawOverlay(width, height);
  if (!Frame) return;
  cRendererSurface& s = *Renderer;
  s.SetPixelSnap(0.5, 0.5);
  s.NoFill();
  s.SetPenWidth(1);
  s.SetPenColorARGB(0xFF808080u);
  // One less than the size keeps the right and bottom lines in the last column and row: with a
  // width of 200 and the half-pixel shift, the right line is centred on 199.5.
  s.DrawRectangle(0, 0, width - 1, height - 1);
  s.ResetPixelSnap();
  s.RestoreFill();
}
