// The owner-drawn control bases: one scene per control, or layers of scenes
// composed into a back buffer with scroll bars drawn over them.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "platform/vcl_forms.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_hittest.h"
#include "surfaces/qsf_surfaces_vcl.h"

// Two window controls that put rendered scenes on screen. The plain one draws a single scene's
// bitmap when it paints. The composite one keeps two marks, mDirty for a whole composition and
// mStale for changed scenes, and Compose turns them into back buffer pixels that Paint copies out.
// Scrolling, resizing, mouse and timer handlers change the scroll position or hover code and then
// ask for a repaint, which InUpdate gathers into one. Drawing the bars also refreshes the hit
// areas and drag scale that the mouse handlers read, so input relies on the last composition.
TLMXCustomControl::TLMXCustomControl(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() | csOpaque);
}

// A null scene detaches the control from drawing, and Paint then shows a dashed red frame.
// Otherwise the owner is set before the invalidation, so the scene already knows its control when
// it is asked to render.
void TLMXCustomControl::SetScene(TRenderingSceneDirect* scene) {
  mScene = scene;
  if (scene == nullptr) return;
  scene->Owner = this;
  scene->Invalidate(true, 0, 0);
}

void TLMXCustomControl::Paint() {
  // While this is set, Repaint does nothing, so a scene that asks for a repaint from inside
  // GetBitmap or Invalidate cannot start a paint within the paint.
  mPainting = true;
  if (mScene != nullptr) {
    TBitmap* bitmap = mScene->GetBitmap();
    if (bitmap != nullptr) {
      Canvas()->Draw(0, 0, bitmap);
    } else {
      // With no bitmap yet there is nothing to draw, so the scene is asked to render and this
      // paint leaves the canvas alone.
      mScene->Invalidate(true, 0, 0);
    }
  } else {
    Canvas()->Pen.Color = clRed;
    Canvas()->Pen.Style = psDash;
    Canvas()->Rectangle(0, 0, Width(), Height());
  }
  mPainting = false;
}

void TLMXCustomControl::Repaint() {
  if (!mPainting) TCustomControl::Repaint();
}

void TLMXCustomControl::WMEraseBkgnd(TWMEraseBkgnd& message) {
  // A nonzero result tells Windows the background is done, which avoids a flash of background
  // colour before the scene is drawn.
  message.Result = 1;
}

void TLMXCustomControl::WMSize(TWMSize& message) {
  // The new size comes from the message and is handed on to the scene with the invalidation.
  if (mScene != nullptr) mScene->Invalidate(true, message.Width, message.Height);
  message.Result = 1;
}

// ===========================================================================

TLMXCompositeCustomControl::TLMXCompositeCustomControl(TComponent* owner)
    : TCustomControl(owner),
      Surface(std::make_unique<cSurfaceTBitmap>()),
      Renderer(std::make_unique<cRendererSurface>()),
      Layers(std::make_unique<cCompositeLayers>()),
      BackBuffer(std::make_unique<TBitmap>()) {
  // Without csDoubleClicks the second press of a fast pair arrives as an ordinary button press, so
  // quick clicks on a scroll arrow each move the content.
  SetControlStyle((ControlStyle() | csOpaque) & ~csDoubleClicks);
  SetTabStop(true);
  OnMouseWheel = [this](TObject* sender, TShiftState shift, int32_t delta, TPoint at, bool& handled) {
    MouseWheel(sender, shift, delta, at, handled);
  };
  BackBuffer->SetPixelFormat(pf32bit);
  // The hit areas must exist from the start: mouse handlers and DrawOverlay dereference them
  // without a check, even before a bar has been drawn.
  for (auto& part : mParts) part = std::make_unique<cHitTest>();
}

TLMXCompositeCustomControl::~TLMXCompositeCustomControl() {
  // The timer goes first because its callback holds this and would reach into members being
  // destroyed.
  mTimer.reset();
  OnMouseWheel = nullptr;
}

// Runs the body with painting held back. Calls may nest: an inner call sees the flag already set
// and leaves the painting to the outermost one, so several changes cost one composition.
template <class F>
void TLMXCompositeCustomControl::InUpdate(F&& body) {
  const bool was = mInUpdate;
  mInUpdate = true;
  body();
  if (!was) EndUpdate();
}

void TLMXCompositeCustomControl::EndUpdate() {
  mInUpdate = false;
  if (mDirty || mStale) {
    // A control that does not compose single changes has no partial path, so a stale scene is
    // raised to a whole composition here.
    if (!ComposesChanges()) mDirty = true;
    PaintNow();
  }
}

// Asks for a whole composition. Inside an update it just leaves the mark, and EndUpdate paints
// later.
void TLMXCompositeCustomControl::Repaint() {
  mDirty = true;
  if (!mInUpdate) PaintNow();
}

// The lighter counterpart of Repaint: a control that composes changes gets mStale alone and can
// redraw just the changed tiles.
void TLMXCompositeCustomControl::SceneChanged() {
  mStale = true;
  if (!ComposesChanges()) mDirty = true;
  if (!mInUpdate) PaintNow();
}

void TLMXCompositeCustomControl::PaintNow() {
  // Here the composition is left to Paint. In the other mode it is done now, because the composed
  // parts decide which areas of the window to repaint.
  if (!ComposesChanges()) {
    TCustomControl::Repaint();
    return;
  }
  // A window that does not show composes at its next paint.
  if (!Showing()) return;
  Compose();
  if (mComposed.Empty()) return;
  if (mComposed == rTileRect{0, 0, Width(), Height()}) {
    // The whole window changed, so an ordinary repaint serves. Paint calls Compose again, which
    // returns at once if nothing was marked since.
    TCustomControl::Repaint();
  } else if (mComposedParts.size() <= 1 || mComposedParts.size() > kMaxRepaintedParts) {
    RepaintRect(mComposed.x, mComposed.y, mComposed.width, mComposed.height);
  } else {
    // Only the parts are painted and sent, not their box: a long hand's box
    // is most of the window. The display takes them all in one write.
    std::vector<TRect> rects;
    rects.reserve(mComposedParts.size());
    for (const rTileRect& part : mComposedParts)
      rects.push_back({part.x, part.y, part.x + part.width, part.y + part.height});
    RepaintRects(rects);
  }
}

// Hands over the box composed so far and resets both records. Until this or TakeComposedParts is
// called, later partial compositions add to them.
rTileRect TLMXCompositeCustomControl::TakeComposed() {
  const rTileRect composed = mComposed;
  mComposed = {};
  mComposedParts.clear();
  return composed;
}

std::vector<rTileRect> TLMXCompositeCustomControl::TakeComposedParts() {
  std::vector<rTileRect> parts = std::move(mComposedParts);
  // A moved-from vector has an unspecified content, so it is cleared explicitly before new parts
  // are added.
  mComposedParts.clear();
  mComposed = {};
  return parts;
}

// Returns null for a null scene or a failed append. Nothing is painted here; the layer shows at
// the next composition, for which mDirty is set.
rCompositeLayer* TLMXCompositeCustomControl::AddLayer(int32_t x, int32_t y, int32_t width, int32_t height,
                                                      TRenderingSceneDirect* scene, uint8_t view_relative,
                                                      uint8_t fixed) {
  if (scene == nullptr) return nullptr;
  rCompositeLayer entry;
  entry.x = x;
  entry.y = y;
  entry.width = width;
  entry.height = height;
  entry.scene = scene;
  entry.control = this;
  entry.fixed = fixed;
  rCompositeLayer* layer = Layers->AppendObject(std::move(entry));
  if (layer == nullptr) return nullptr;
  mDirty = true;
  // The view rectangle is filled in before the scene is linked and invalidated, so a render
  // started by that finds it ready.
  UpdateViewRect(layer, view_relative);
  scene->Layer = layer;
  scene->Invalidate(true, 0, 0);
  return layer;
}

// A null scene addresses every layer. The result says whether a layer matched, not whether its
// size changed. With force set, matching scenes are rendered anew even at the same size and place.
bool TLMXCompositeCustomControl::ResizeLayers(TRenderingSceneDirect* scene, int32_t width, int32_t height,
                                              uint8_t view_relative, uint8_t force) {
  bool matched = false;
  InUpdate([&] {
    for (uint32_t i = 1; i <= Layers->Count(); ++i) {
      rCompositeLayer* layer = Layers->Layer(i);
      if (scene != nullptr && layer->scene != scene) continue;
      matched = true;
      const bool resized = layer->width != width || layer->height != height;
      layer->width = width;
      layer->height = height;
      const bool moved = UpdateViewRect(layer, view_relative);
      if (moved || resized) mDirty = true;
      if (force != 0 || moved || resized) layer->scene->Invalidate(true, 0, 0);
    }
  });
  return matched;
}

// Marks the buffer but does not paint, so the old picture stays until the next paint or
// composition.
void TLMXCompositeCustomControl::ClearLayers(uint8_t reset_scroll) {
  Layers->Clear();
  mExtentX = mExtentY = 0;
  if (reset_scroll != 0) ScrollX = ScrollY = 0;
  mDirty = true;
}

void TLMXCompositeCustomControl::InvalidateLayers() {
  InUpdate([&] {
    for (uint32_t i = 1; i <= Layers->Count(); ++i) Layers->Layer(i)->scene->Invalidate(true, 0, 0);
  });
}

// Has an effect once the timer exists; WMEraseBkgnd creates it with an interval of 25 ms.
void TLMXCompositeCustomControl::SetHoverInterval(uint32_t milliseconds) {
  if (mTimer != nullptr) mTimer->SetInterval(milliseconds);
}

void TLMXCompositeCustomControl::BeginDragScroll(int32_t x, int32_t y) {
  if (x < 0 || x > BackBuffer->Width() || y < 0 || y > BackBuffer->Height()) return;
  mDragScroll = true;
  mDragStart = {x, y};
  // The scroll position at the press is kept so that WMMouseMove can work from the total distance;
  // adding up single moves would drift once a limit cuts one off.
  mDragStartScroll = {ScrollX, ScrollY};
  SetMouseCapture(true);
}

// The upper limit is applied before the zero, so content narrower than the buffer stays at 0. With
// an extent of 800 and a buffer of 500, 400 becomes 300; with an extent of 300, the limit of -200
// is raised to 0.
int32_t TLMXCompositeCustomControl::LimitX(int32_t x) const {
  return std::max(std::min(x, mExtentX - BackBuffer->Width()), 0);
}

int32_t TLMXCompositeCustomControl::LimitY(int32_t y) const {
  return std::max(std::min(y, mExtentY - BackBuffer->Height()), 0);
}

void TLMXCompositeCustomControl::ScrollBy(int32_t dx, int32_t dy) {
  const int32_t x = LimitX(ScrollX + dx), y = LimitY(ScrollY + dy);
  // At a limit nothing moves, and a repaint would compose the same picture again.
  if (x == ScrollX && y == ScrollY) return;
  ScrollX = x;
  ScrollY = y;
  Repaint();
}

// Returns whether the mode or the view rectangle changed, which callers take as the reason to
// render the scene again. For a layer that is not view relative just the mode counts, and its
// rendered view is zeroed.
bool TLMXCompositeCustomControl::UpdateViewRect(rCompositeLayer* layer, uint8_t view_relative) {
  bool changed = layer->view_relative != view_relative;
  layer->view_relative = view_relative;
  if (view_relative == 0) {
    layer->rendered_view_x = layer->rendered_view_y = 0;
    layer->rendered_view_width = layer->rendered_view_height = 0;
    return changed;
  }
  // The layer's origin in window coordinates together with the window's size. A layer at x 50 with
  // ScrollX 80 gives a view_x of -30.
  const int32_t view[4] = {layer->x - ScrollX, layer->y - ScrollY, Width(), Height()};
  int32_t* current[4] = {&layer->view_x, &layer->view_y, &layer->view_width, &layer->view_height};
  for (int i = 0; i < 4; ++i) {
    changed |= *current[i] != view[i];
    *current[i] = view[i];
  }
  return changed;
}

// Handles one group of scenes per call. Those that depend on the view are checked in ComposeAll,
// just before rendering; the others are checked when a resize, wheel turn or drag end comes in.
void TLMXCompositeCustomControl::Revalidate(bool view_dependent) {
  for (uint32_t i = 1; i <= Layers->Count(); ++i) {
    rCompositeLayer* layer = Layers->Layer(i);
    if (layer->scene->DependsOnView() != view_dependent) continue;
    if (UpdateViewRect(layer, layer->view_relative)) layer->scene->Invalidate(true, 0, 0);
  }
}

// The extents are the furthest right and bottom layer edges, measured from 0. Without layers both
// are 0, and then no bar is drawn.
void TLMXCompositeCustomControl::ComputeExtents() {
  mExtentX = mExtentY = 0;
  for (uint32_t i = 1; i <= Layers->Count(); ++i) {
    const rCompositeLayer* layer = Layers->Layer(i);
    mExtentX = std::max(mExtentX, layer->x + layer->width);
    mExtentY = std::max(mExtentY, layer->y + layer->height);
  }
}

void TLMXCompositeCustomControl::ResizeContent(int32_t width, int32_t height) {
  InUpdate([&] {
    ComputeExtents();
    if (ClampScroll != 0) {
      // LimitX cannot be used here: it measures against the back buffer, which keeps its old size
      // until the next Compose.
      const int32_t x = std::max(std::min(ScrollX, mExtentX - width), 0);
      const int32_t y = std::max(std::min(ScrollY, mExtentY - height), 0);
      if (x != ScrollX || y != ScrollY) mDirty = true;
      ScrollX = x;
      ScrollY = y;
    }
    Revalidate(false);
  });
}

// Reached through WMCaptureChanged, so a drag ends the same way whether the button was released or
// another window took the capture. The result becomes 0 when there was a drag to end.
void TLMXCompositeCustomControl::EndDrag(TMessage& message) {
  InUpdate([&] {
    Revalidate(false);
    if (mPressed != nullptr) {
      mPressed->HitRelease(false);
      mPressed = nullptr;
      mDragScroll = false;
      message.Result = 0;
      // This runs inside the update, so it just sets mDirty; the bar loses its pressed look when
      // the update ends.
      Repaint();
    } else if (mDragScroll) {
      mDragScroll = false;
      message.Result = 0;
    }
  });
}

// The delta is used directly as pixels and subtracted, so a positive one moves towards the start:
// from ScrollY 300, a delta of 120 gives 180. The event counts as handled even at a limit, but not
// while the pointer is outside.
void TLMXCompositeCustomControl::MouseWheel(TObject* sender, TShiftState shift, int32_t wheel_delta,
                                            TPoint mouse_pos, bool& handled) {
  if (HoverCode == hcOutside) return;
  // The range test relies on the codes of the horizontal bar's three parts lying next to each
  // other. A Shift, Alt or Ctrl key also turns the wheel sideways.
  const bool horizontal =
      (HoverCode >= hcLeftArrow && HoverCode <= hcRightArrow) || (shift & (ssShift | ssAlt | ssCtrl)) != 0;
  if (horizontal) {
    const int32_t x = LimitX(ScrollX - wheel_delta);
    if (x != ScrollX) {
      ScrollX = x;
      Repaint();
    }
  } else {
    const int32_t y = LimitY(ScrollY - wheel_delta);
    if (y != ScrollY) {
      ScrollY = y;
      Repaint();
    }
  }
  Revalidate(false);
  handled = true;
}

// Does one frame of pointer work: a held arrow scrolls on, otherwise the part under the pointer
// becomes the hover code. A repaint follows only when something changed.
void TLMXCompositeCustomControl::TrackHover(int32_t x, int32_t y, bool& handled) {
  const TCustomForm* form = GetParentForm(this);
  mForeground = form != nullptr && GetForegroundWindow() == form->Handle();
  if (handled || mDragScroll) return;

  const struct {
    size_t part;
    int32_t dx, dy;
  } arrows[] = {{kUp, 0, -1}, {kDown, 0, 1}, {kLeft, -1, 0}, {kRight, 1, 0}};
  // WMLButtonDown made the first step; while the arrow stays pressed, each frame adds another
  // ScrollStep. Hover is not examined during that time.
  for (const auto& arrow : arrows) {
    if (!mParts[arrow.part]->IsPressed()) continue;
    ScrollBy(arrow.dx * ScrollStep, arrow.dy * ScrollStep);
    handled = true;
    return;
  }

  // Without the foreground window the code stays at hcNone, so the bars do not light up under a
  // pointer that is working in another program.
  uint8_t code = hcNone;
  if (mForeground) {
    const std::pair<size_t, uint8_t> order[] = {
        {kUp, hcUpArrow},     {kVerticalThumb, hcVerticalThumb},     {kDown, hcDownArrow},
        {kLeft, hcLeftArrow}, {kHorizontalThumb, hcHorizontalThumb}, {kRight, hcRightArrow}};
    for (auto [part, part_code] : order) {
      if (mParts[part]->HitContains(x, y)) {
        code = part_code;
        break;
      }
    }
  }
  if (code == hcNone && TrackOutside != 0 &&
      (x < 0 || y < 0 || x > BackBuffer->Width() || y > BackBuffer->Height()))
    code = hcOutside;
  if (code != HoverCode) {
    HoverCode = code;
    handled = true;
    Repaint();
  }
}

void TLMXCompositeCustomControl::HoverTimer(TObject* sender) {
  HoverFrame(false);
}

// With pointer_away set the cursor is not queried and the far point stands, which clears a hover
// look or, with TrackOutside, gives hcOutside.
void TLMXCompositeCustomControl::HoverFrame(bool pointer_away) {
  mFrameOwed = false;
  bool handled = false;
  BeforeHover(handled);
  if (IsWindowVisible(Handle())) {
    // Far off the control: the point of a pointer not asked for.
    TPoint at{-32768, -32768};
    if (!pointer_away && GetCursorPos(at)) {
      ::ScreenToClient(Handle(), at);
      // Off the window's rectangle the pointer is off the window for the
      // window system too, which tells when it comes onto it.
      if (!MouseCapture() && (at.X < 0 || at.Y < 0 || at.X >= Width() || at.Y >= Height()))
        mPointer = ePointer::outside;
    }
    // What BeforeHover reported is dropped, so TrackHover does its work in either case.
    handled = false;
    TrackHover(at.X, at.Y, handled);
  } else {
    handled = false;
    HoverHidden(handled);
  }
  // Checked last, since this frame may have settled the hover code and the timer can then stop.
  WakeFrames();
}

// Decides whether the timer must run. An idle control with the pointer away needs no ticks, while
// a drag, a press or a capture keeps them coming.
bool TLMXCompositeCustomControl::FramesWanted() const {
  if (!IsWindowVisible(Handle())) return false;
  if (mPointer == ePointer::inside || mFrameOwed || mPressed != nullptr || mDragScroll || MouseCapture())
    return true;
  // A hover look still shown, or the outside code not yet taken.
  return HoverCode != (TrackOutside != 0 ? hcOutside : hcNone);
}

void TLMXCompositeCustomControl::WakeFrames() {
  TTimer* timer = FrameTimer();
  if (timer == nullptr) return;
  // Only a change touches the timer: restarting it would put its tick off.
  const bool wanted = FramesWanted();
  if (wanted != timer->Enabled()) timer->SetEnabled(wanted);
}

void TLMXCompositeCustomControl::CMMouseEnter(TMessage& message) {
  mPointer = ePointer::inside;
  WakeFrames();
}

void TLMXCompositeCustomControl::CMMouseLeave(TMessage& message) {
  mPointer = ePointer::outside;
  // One more frame must run after the pointer has gone, to take the hover look off the bars.
  mFrameOwed = true;
  WakeFrames();
}

void TLMXCompositeCustomControl::WMEraseBkgnd(TWMEraseBkgnd& message) {
  // The timer is made at the first erase message, and just for a control with at least one scroll
  // bar enabled.
  if (mTimer == nullptr && (ScrollBars & 3) != 0) {
    mTimer = std::make_unique<TTimer>(nullptr);
    mTimer->SetInterval(25);
    mTimer->SetOnTimer([this](TObject* sender) { HoverTimer(sender); });
  }
  message.Result = 1;
}

void TLMXCompositeCustomControl::WMSize(TWMSize& message) {
  ResizeContent(message.Width, message.Height);
}

void TLMXCompositeCustomControl::WMLButtonDown(TWMLButtonDown& message) {
  if (TabStop()) SetFocus();
  message.Result = 1;
  mPointer = ePointer::inside;
  WakeFrames();
  // The thumbs are asked before the arrows; the first part that accepts the press takes it, and
  // the loop ends there.
  const size_t order[] = {kVerticalThumb, kUp, kDown, kHorizontalThumb, kLeft, kRight};
  for (size_t part : order) {
    if (!mParts[part]->HitPress(message.XPos, message.YPos)) continue;
    // Set before any scrolling, because ScrollBy may repaint at once and DrawBar hides the bar
    // when the pointer counts as outside and no part is pressed.
    mPressed = mParts[part].get();
    switch (part) {
      case kVerticalThumb:
        // The thumb's offset at the press is the base to which WMMouseMove adds the drag distance.
        mVertical.press_offset = mVertical.offset;
        break;
      case kHorizontalThumb:
        mHorizontal.press_offset = mHorizontal.offset;
        break;
      case kUp:
        ScrollBy(0, -ScrollStep);
        break;
      case kDown:
        ScrollBy(0, ScrollStep);
        break;
      case kLeft:
        ScrollBy(-ScrollStep, 0);
        break;
      default:
        ScrollBy(ScrollStep, 0);
        break;
    }
    SetMouseCapture(true);
    message.Result = 0;
    // Needed even if ScrollBy did nothing at a limit, so that the pressed look appears.
    Repaint();
    return;
  }
}

void TLMXCompositeCustomControl::WMMouseMove(TWMMouseMove& message) {
  message.Result = 1;
  // A move may come without an enter (the first after start, or while the
  // capture holds the pointer outside).
  if (message.XPos >= 0 && message.YPos >= 0 && message.XPos < Width() && message.YPos < Height())
    mPointer = ePointer::inside;
  WakeFrames();
  if (mDragScroll) {
    // The content follows the pointer. Pressed at 150 with a scroll of 200, a pointer now at 100
    // gives 200 + 150 - 100 = 250.
    const int32_t x = LimitX(mDragStartScroll.X + mDragStart.X - message.XPos);
    const int32_t y = LimitY(mDragStartScroll.Y + mDragStart.Y - message.YPos);
    if (x != ScrollX || y != ScrollY) {
      ScrollX = x;
      ScrollY = y;
      Repaint();
    }
    message.Result = 0;
    return;
  }
  const size_t order[] = {kVerticalThumb, kUp, kDown, kHorizontalThumb, kLeft, kRight};
  for (size_t part : order) {
    cHitTest& hit = *mParts[part];
    const bool thumb = part == kVerticalThumb || part == kHorizontalThumb;
    if (thumb && hit.IsPressed()) {
      const bool vertical = part == kVerticalThumb;
      rBarDrag& bar = vertical ? mVertical : mHorizontal;
      hit.HitDragTo(message.XPos, message.YPos);
      // The thumb stays on its track. The inner max keeps the upper bound from falling below 0,
      // since std::clamp requires ordered bounds and left is negative when the thumb is longer
      // than the track.
      bar.offset = std::clamp((vertical ? hit.DragTotalY() : hit.DragTotalX()) + bar.press_offset, 0.0,
                              std::max(bar.left, 0.0));
      int32_t& scroll = vertical ? ScrollY : ScrollX;
      // Pixels on the track become content pixels through the scale DrawBar stored. At the far
      // end, offset equals left and the result is the extent less the window's side, so no further
      // limit is needed.
      const auto position = static_cast<int32_t>(std::lround(bar.per_pixel * bar.offset));
      if (position != scroll) {
        scroll = position;
        Repaint();
      }
      message.Result = 0;
    }
    if (hit.HitContains(message.XPos, message.YPos)) message.Result = 0;
  }
}

void TLMXCompositeCustomControl::WMLButtonUp(TWMLButtonUp& message) {
  message.Result = 1;
  // Only our own capture: another control's is not ours to end.
  if (MouseCapture()) SetMouseCapture(false);
}

void TLMXCompositeCustomControl::WMCaptureChanged(TMessage& message) {
  message.Result = 1;
  EndDrag(message);
  // The drag's end shows in the next frame.
  mFrameOwed = true;
  WakeFrames();
}

// ---------------------------------------------------------------------------
// Composing

void TLMXCompositeCustomControl::Paint() {
  // Returns at once if PaintNow has already composed and nothing was marked since.
  Compose();
  Canvas()->Draw(0, 0, BackBuffer.get());
}

void TLMXCompositeCustomControl::Compose() {
  // The buffer is resized here rather than in WMSize; its new pixels are undefined for the overlay
  // and layers, so a whole composition follows.
  if (BackBuffer->Width() != Width() || BackBuffer->Height() != Height()) {
    BackBuffer->SetSize(Width(), Height());
    mDirty = true;
  }
  if (!mDirty && !mStale) return;
  // Scenes invalidated while composing only mark the buffer; their fresh
  // bitmaps are taken below, so the composition is not repeated for them.
  const bool was = mInUpdate;
  mInUpdate = true;
  if (mDirty || !ComposesChanges()) {
    ComposeAll();
  } else {
    ComposeChanges();
  }
  // The former value is put back without EndUpdate, which would paint again from within the
  // composition.
  mInUpdate = was;
}

// Gives the window position of a layer's bitmap. A view-relative bitmap holds the part seen when
// it was rendered: for a layer at 0 rendered at ScrollX 100, rendered_view_x is -100. Once ScrollX
// is 130 it is placed at 0 + 100 - 130 = -30, so it moves along until it is rendered anew.
void TLMXCompositeCustomControl::Placement(const rCompositeLayer& layer, int32_t& x, int32_t& y) const {
  if (layer.view_relative != 0) {
    x = layer.x - layer.rendered_view_x - ScrollX;
    y = layer.y - layer.rendered_view_y - ScrollY;
  } else if (layer.fixed != 0) {
    x = layer.x;
    y = layer.y;
  } else {
    x = layer.x - ScrollX;
    y = layer.y - ScrollY;
  }
}

void TLMXCompositeCustomControl::ComposeAll() {
  // The extents come first, since LimitX and LimitY use them, and the view rectangles in
  // Revalidate depend on the limited scroll position.
  ComputeExtents();
  if (ClampScroll != 0) {
    ScrollX = LimitX(ScrollX);
    ScrollY = LimitY(ScrollY);
  }
  Revalidate(true);
  // Cleared after Revalidate, so marks set by its invalidations ask for no second composition, and
  // before rendering, so marks set by the scenes meanwhile are kept.
  mDirty = mStale = false;
  mOverlayKept = false;
  // Every scene is rendered first; what they changed is all composed anyway.
  for (uint32_t i = 1; i <= Layers->Count(); ++i) {
    TRenderingSceneDirect* scene = Layers->Layer(i)->scene;
    scene->GetBitmap();
    // The recorded changes are taken and dropped; otherwise the next ComposeChanges would compose
    // them a second time.
    scene->TakeChanges();
  }
  const rTileRect all{0, 0, BackBuffer->Width(), BackBuffer->Height()};
  ComposeRect(all, true, true);
  mComposed = all;
  mComposedParts.assign(1, all);
}

void TLMXCompositeCustomControl::ComposeChanges() {
  mStale = false;
  const rTileRect all{0, 0, BackBuffer->Width(), BackBuffer->Height()};
  // Only the tiles whose pixels changed are composed, each with the overlay
  // as a whole composition draws it there.
  std::vector<rTileRect> parts;
  rTileRect dirty;
  bool base_changed = false;
  bool only_tiles = true;
  for (uint32_t i = 1; i <= Layers->Count(); ++i) {
    rCompositeLayer* layer = Layers->Layer(i);
    if (layer->scene->GetBitmap() == nullptr) continue;
    int32_t x, y;
    Placement(*layer, x, y);
    bool compared = false;
    std::vector<rTileRect> tiles = layer->scene->TakeChangedTiles(&compared);
    // A change beyond the scene's own pixels may have changed the overlay.
    if (!compared && !tiles.empty()) mOverlayKept = mOverlayTried = only_tiles = false;
    for (rTileRect changed : tiles) {
      changed.x += x;
      changed.y += y;
      // Tiles arrive in the scene's coordinates. After the shift to window coordinates, those
      // scrolled out of the buffer become empty and are skipped.
      changed = tile_rect_intersect(changed, all);
      if (changed.Empty()) continue;
      // The first layer is part of the kept base, so a change in it means the base must be blended
      // again too.
      if (i == 1) base_changed = true;
      dirty = tile_rect_union(dirty, changed);
      parts.push_back(changed);
    }
  }
  if (dirty.Empty()) return;
  // The same tile from two layers is composed once.
  const auto order = [](const rTileRect& r) { return std::tie(r.y, r.x, r.height, r.width); };
  std::sort(parts.begin(), parts.end(), [&](const rTileRect& a, const rTileRect& b) { return order(a) < order(b); });
  // std::unique removes neighbours only. The sort compares all four fields, so equal rectangles do
  // lie next to each other.
  parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
  if (OverlayKeeps() && !mOverlayKept && !mOverlayTried && only_tiles) {
    // Drawn once over a scratch buffer, the overlay is laid over each part
    // from now on, until something beyond the scenes' tiles changes.
    TBitmap scratch;
    scratch.SetPixelFormat(pf32bit);
    scratch.SetSize(all.width, all.height);
    DrawWholeOverlay(&scratch, true);
  }
  // The base is also redone when it does not exist yet or has another size than the buffer.
  const bool refresh_base =
      base_changed || mBase == nullptr || mBase->Width() != all.width || mBase->Height() != all.height;
  // A kept overlay is laid once over all the parts, after their layers: the
  // parts may overlap, and each pixel must get it once.
  const bool lay = OverlayKeeps() && mOverlayKept &&
                   std::find(parts.begin(), parts.end(), all) == parts.end();
  // A base made anew is made whole by the first part; the others only copy it.
  bool fresh = refresh_base;
  for (const rTileRect& part : parts) {
    ComposeRect(part, fresh, !lay);
    // If the first layer changed, fresh stays set, because ComposeRect then renews the base just
    // inside the part it was given.
    if (fresh && !base_changed) fresh = false;
  }
  if (lay && Surface->AttachBitmap(BackBuffer.get(), 1)) {
    std::vector<agg::rect_i> rects;
    rects.reserve(parts.size());
    for (const rTileRect& part : parts) rects.emplace_back(part.x, part.y, part.x + part.width, part.y + part.height);
    Surface->Replay(mOverlay, pixel_rows(rects, all.width, all.height));
  }
  // Added to what earlier compositions left, so areas not yet taken are not lost.
  mComposed = tile_rect_union(mComposed, dirty);
  mComposedParts.insert(mComposedParts.end(), parts.begin(), parts.end());
  // Many small parts from several compositions show as their box.
  if (mComposedParts.size() > kMaxComposedParts) mComposedParts.assign(1, mComposed);
}

// Builds one rectangle of the back buffer from the bottom up: base or background, then the layers,
// then the overlay if asked for. It starts from opaque ground each time, so composing the same
// area twice does not blend a layer twice.
void TLMXCompositeCustomControl::ComposeRect(const rTileRect& rect, bool refresh_base, bool overlay) {
  const rTileRect all{0, 0, BackBuffer->Width(), BackBuffer->Height()};
  uint32_t first = 1;
  auto blend = [&](TBitmap* to, rCompositeLayer* layer) {
    TBitmap* bitmap = layer->scene->GetBitmap();
    if (bitmap == nullptr) return;
    int32_t x, y;
    Placement(*layer, x, y);
    tbitmap_blend_rect(to, 0, 0, bitmap, x, y, rect);
  };
  bool stop = false;
  if (ComposesChanges() && Layers->Count() >= 1) {
    // The background and the first layer change seldom: they are kept
    // blended, and a change above them starts from a copy.
    if (mBase == nullptr) {
      mBase = std::make_unique<TBitmap>();
      mBase->SetPixelFormat(pf32bit);
    }
    const bool resized = mBase->Width() != all.width || mBase->Height() != all.height;
    if (resized) mBase->SetSize(all.width, all.height);
    if (refresh_base || resized) {
      // After a size change the whole base must be filled, not just the requested part, since
      // later parts copy from it without a refresh.
      const rTileRect part = resized ? all : rect;
      tbitmap_fill_rect(mBase.get(), BackgroundColor, part);
      rCompositeLayer* layer = Layers->Layer(1);
      if (TBitmap* bitmap = layer->scene->GetBitmap()) {
        int32_t x, y;
        Placement(*layer, x, y);
        tbitmap_blend_rect(mBase.get(), 0, 0, bitmap, x, y, part);
      }
    }
    tbitmap_copy_rect(BackBuffer.get(), mBase.get(), rect);
    first = 2;
    // If the first layer already ends the stack, the layers above must stay out here as they do in
    // the loop below.
    stop = StopAtLastLayer != 0 && Layers->Layer(1)->scene->IsLastLayer();
  } else {
    tbitmap_fill_rect(BackBuffer.get(), BackgroundColor, rect);
  }
  for (uint32_t i = first; !stop && i <= Layers->Count(); ++i) {
    rCompositeLayer* layer = Layers->Layer(i);
    blend(BackBuffer.get(), layer);
    if (StopAtLastLayer != 0 && layer->scene->IsLastLayer()) break;
  }

  if (!overlay) return;
  const bool whole = rect == all;
  // The whole overlay goes through DrawWholeOverlay, which also records it when the control keeps
  // overlays.
  if (whole) {
    DrawWholeOverlay(BackBuffer.get(), OverlayKeeps());
    return;
  }
  if (OverlayKeeps() && mOverlayKept) {
    if (Surface->AttachBitmap(BackBuffer.get(), 1))
      Surface->Replay(mOverlay, agg::rect_i(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height));
    return;
  }
  if (Surface->AttachBitmapPart(BackBuffer.get(), rect)) {
    // A part keeps the buffer's coordinates through the pixel offset, and
    // the drawing is cut at the whole buffer's edges as a whole overlay is:
    // cut at the part's edges, shapes would cross them at rounded points and
    // their edge pixels could change by a step. Nothing outside the part is
    // drawn, since the surface holds only the part.
    Renderer->ResetPixelOffset();
    // For a part at 64, 32 the buffer's point 70, 40 lands on the part's pixel 6, 8. With an 800
    // by 600 buffer the device box runs from -64, -32 to 736, 568.
    Renderer->SetPixelOffset(-rect.x, -rect.y);
    Renderer->SetDeviceBox(-rect.x, -rect.y, all.width - rect.x, all.height - rect.y);
    if (Renderer->AttachSurface(Surface.get())) {
      DrawOverlay(BackBuffer->Width(), BackBuffer->Height());
      Renderer->DetachSurface();
    }
    Renderer->ResetPixelOffset();
  }
}

// Draws the overlay over the full bitmap and, with keep, records the calls for replay. The old
// recording is dropped first, so an early return leaves none. mOverlayTried keeps ComposeChanges
// from trying again after a recording that could not be kept.
void TLMXCompositeCustomControl::DrawWholeOverlay(TBitmap* bitmap, bool keep) {
  mOverlayKept = false;
  mOverlayTried = keep;
  mOverlay.clear();
  if (!Surface->AttachBitmap(bitmap, 1)) return;
  Renderer->ResetPixelOffset();
  Renderer->SetDeviceBox(0, 0, bitmap->Width(), bitmap->Height());
  if (!Renderer->AttachSurface(Surface.get())) return;
  if (keep) Surface->RecordCalls(&mOverlay);
  DrawOverlay(bitmap->Width(), bitmap->Height());
  // Reached even when the drawing failed, because DrawOverlay catches exceptions; the surface must
  // not go on writing into mOverlay.
  Surface->RecordCalls(nullptr);
  Renderer->DetachSurface();
  // An overlay that read the pixels is drawn anew over each part.
  mOverlayKept = keep && mOverlay.valid();
  if (!mOverlayKept) mOverlay.clear();
}

// Lays out and draws one bar and stores its drag scale. The caller makes sure the extent is larger
// than the side, which keeps the divisions below away from zero.
void TLMXCompositeCustomControl::DrawBar(bool vertical, int32_t width, int32_t height, double a) {
  const double W = width, H = height, h = BarSize;
  const double extent = vertical ? mExtentY : mExtentX;
  const double side = vertical ? H : W;
  const int32_t scroll_position = vertical ? ScrollY : ScrollX;
  cHitTest* first = mParts[vertical ? kUp : kLeft].get();
  cHitTest* thumb = mParts[vertical ? kVerticalThumb : kHorizontalThumb].get();
  cHitTest* second = mParts[vertical ? kDown : kRight].get();
  // The old hit areas are emptied first and filled again by the drawing calls that take a part. If
  // the bar is hidden, they stay empty and the mouse finds nothing.
  first->Clear();
  thumb->Clear();
  second->Clear();

  rBarDrag& bar = vertical ? mVertical : mHorizontal;
  // The margins of 5 at both ends, the two arrows and a free corner of one bar size for the other
  // bar are taken off. With a side of 400 and a BarSize of 15, the track is 345.
  const double track = side - 10 - 3 * h;
  // The thumb takes the visible share of the track but at least two thirds of the bar size. With
  // an extent of 1600 this is 345 * 400 / 1600 = 86.25, which leaves 258.75 to move in.
  const double length = std::max(track * side / extent, 2 * h / 3);
  const double s = std::min<double>(scroll_position, extent - side);
  const double left = track - length;
  // Scrolled to 600 of 1200, the thumb stands at 600 / 12 * 2.5875 = 129.375, halfway along.
  // per_pixel is the inverse scale, 1200 / 258.75, and turns that offset back into 600.
  const double offset = s / ((extent - side) / 100) * (left / 100);
  bar.offset = offset > 0 ? offset : 0;
  bar.left = left;
  bar.per_pixel = left > 0 ? (extent - side) / left : 0;
  // The geometry is already stored at this point. A pressed part keeps the bar visible while a
  // drag leaves the window.
  if ((HoverCode == hcOutside && mPressed == nullptr) || left <= 0) return;

  const uint32_t rgb = BarColor & 0xFFFFFFu;
  const uint8_t codes[3] = {vertical ? hcUpArrow : hcLeftArrow,
                            vertical ? hcVerticalThumb : hcHorizontalThumb,
                            vertical ? hcDownArrow : hcRightArrow};
  auto level = [&](const cHitTest* part, uint8_t code) {
    return part->IsPressed() ? 0.7 * a : HoverCode == code ? 0.5 * a : 0.3 * a;
  };
  // nearbyint rounds halves to the even number in the default mode: a hovered part at full
  // strength gets a pen alpha of 128 from 127.5 and a fill alpha of 82 from 82.5.
  auto byte = [](double value) { return static_cast<uint8_t>(std::nearbyint(value)); };
  auto set_colors = [&](double alpha) {
    Renderer->SetPenColorRGB(rgb, byte(alpha * 255));
    Renderer->SetFillColorRGB(rgb, byte(alpha * 165));
  };
  // With bar shadows on, a blurred zoom shadow is prepared once and switched
  // on only around the arrow circles and the thumbs.
  if (BarShadows != 0) {
    Renderer->SetZoomShadow(1.0);
    Renderer->SetShadowEffect(1);
    Renderer->SetShadowBlur(5);
    Renderer->SetShadowColorARGB(BarShadowColor);
  }
  Renderer->NoShadow();
  auto shadow = [&](bool on) {
    if (BarShadows == 0) return;
    if (on)
      Renderer->RestoreShadow();
    else
      Renderer->NoShadow();
  };

  Renderer->SetPenWidth(1.5);
  // The chevron array holds three points, joined by two lines. Passing the part to DrawCircle
  // makes the circle its hit area; the chevron is drawn without shadow and at the same strength in
  // every state.
  auto arrow = [&](cHitTest* part, uint8_t code, double cx, double cy, const double(&chevron)[6]) {
    set_colors(level(part, code));
    shadow(true);
    Renderer->DrawCircle(cx, cy, h / 2, part);
    shadow(false);
    Renderer->SetPenColorRGB(rgb, byte(0.8 * a * 255));
    Renderer->DrawLine(chevron[0], chevron[1], chevron[2], chevron[3]);
    Renderer->DrawLine(chevron[2], chevron[3], chevron[4], chevron[5]);
  };
  const double radius = (BarSize / 3) * 2;
  // The thumb's near end in window coordinates: the margin and the first arrow come before the
  // track.
  const double start = h + 5 + bar.offset;
  if (vertical) {
    const double x = W - 5 - h / 2;
    arrow(first, codes[0], x, h / 2 + 5, {W - h, h - 2, x, 12, W - 10, h - 2});
    arrow(second, codes[2], x, H - 5 - 2 * h + h / 2,
          {W - h, H - 2 * h + 2, x, H - h - 12, W - 10, H - 2 * h + 2});
    set_colors(level(thumb, codes[1]));
    Renderer->AddDash(5, 5);
    // At offset 0 the thumb touches the first arrow, and there is no track before it to draw.
    if (bar.offset > 0) Renderer->DrawLine(x, start, x, h + 5.5);
    Renderer->DrawLine(x, start + length + 0.5, x, H - 5 - 2 * h - 0.5);
    // The dashes belong to the track lines; they are cleared so that the thumb's outline is solid.
    Renderer->ClearDashes(true);
    shadow(true);
    Renderer->DrawRoundRectXYWH(0, W - h - 3, start + 1, h - 4, length - 2, radius, thumb);
    shadow(false);
  } else {
    // The same layout turned on its side, with the bar along the bottom edge.
    const double y = H - 5 - h / 2;
    arrow(first, codes[0], h / 2 + 5, y, {h - 3, H - h, 11, y, h - 3, H - 10});
    arrow(second, codes[2], W - 5 - 2 * h + h / 2, y,
          {W - 2 * h + 3, H - h, W - h - 11, y, W - 2 * h + 3, H - 10});
    set_colors(level(thumb, codes[1]));
    Renderer->AddDash(5, 5);
    if (bar.offset > 0) Renderer->DrawLine(start, y, h + 5.5, y);
    Renderer->DrawLine(start + length + 0.5, y, W - 5 - 2 * h - 0.5, y);
    Renderer->ClearDashes(true);
    shadow(true);
    Renderer->DrawRoundRectXYWH(0, start + 1, H - h - 3, length - 2, h - 4, radius, thumb);
    shadow(false);
  }
}

// Draws the bars the control has enabled, where the content is larger than the window. ScrollBars
// holds them as bits: 2 for the vertical bar and 1 for the horizontal one.
void TLMXCompositeCustomControl::DrawOverlay(int32_t width, int32_t height) {
  try {
    const double a = DimOverlay != 0 ? 0.65 : 1.0;
    if (DimOverlay != 0) Renderer->SetCompositionMode(27);
    // A bar that is not drawn must not answer the mouse from its last place.
    if ((ScrollBars & 2) != 0 && height < mExtentY) {
      DrawBar(true, width, height, a);
    } else {
      for (size_t part : {kUp, kVerticalThumb, kDown}) mParts[part]->Clear();
    }
    if ((ScrollBars & 1) != 0 && width < mExtentX) {
      DrawBar(false, width, height, a);
    } else {
      for (size_t part : {kLeft, kHorizontalThumb, kRight}) mParts[part]->Clear();
    }
    // The renderer is shared by later overlay drawing, so the mode set for dimming is put back.
    Renderer->SetCompositionMode(0);
  } catch (...) {
    // A failed overlay leaves the composed layers as they are.
  }
}
