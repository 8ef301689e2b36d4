// The clock handled with the mouse. A frame finds the zone under the cursor;
// a press on it starts a drag that lasts until the capture ends, and what
// the drag does depends on the zone: the face moves the window, the rotate
// and resize buttons turn and size the clock, the 3-D frame's handles move
// the corners of the perspective quad, and the other buttons act when they
// are released over themselves.
#include "app/com_clock_mouse.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/com_clock_control.h"
#include "app/installs.h"
#include "app/installs_settings.h"
#include "core/qsf_2D.h"
#include "platform/vcl_app.h"
#include "platform/vcl_forms.h"
#include "platform/win_window.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"

namespace {

// Shortest side, and inward pull per axis, that clock_quad_valid uses to keep the quad from
// collapsing or folding.
constexpr double kMinimumQuadSide = 55;
constexpr double kQuadPull = 13;
constexpr double kEpsilon = 1e-14;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr int32_t kBalloonRoom = 500;
constexpr int32_t kBalloonGap = 10;

// Skin button indices in the order of the codes: rotate, 3-D, resize, close,
// stop, info.
constexpr int kButtonOfCode[6] = {1, 3, 2, 0, 4, 5};

// Creates default settings on first use, so a mouse handler can run before any were set up. The
// object is kept in the global for everyone else.
rAppCommons& settings() {
  if (gAppCommons == nullptr) gAppCommons = new rAppCommons();
  return *gAppCommons;
}

// Runs body under the skin's lock; what it raises is dropped, so that a
// mouse message never ends the program.
template <class F>
void under_skin_lock(rSkinClock* skin, F&& body) {
  skin->Lock();
  try {
    // A std::exception ends the body where it was thrown: what it changed before that stays
    // changed, and the lock is still released below.
    body();
  } catch (const std::exception&) {
  }
  skin->Unlock();
}

int orientation(double ax, double ay, double bx, double by, double px, double py) {
  // Sign of the cross product, telling on which side of the line A-B the point P lies. A (0, 0), B
  // (10, 0), P (5, 5) gives 50, so 1; a point on the line gives 0.
  const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

// P2 against P1-P3, P3 against P2-P4, P4 against P3-P1 and P1 against P4-P2
// all turn the same way.
bool quad_turns_one_way(const double p[8]) {
  // Corner numbers wrap, so i = 3 takes P4, P2 and P1. Each round tests one corner against the
  // diagonal that joins its two neighbours; in a convex quad the sign is the same four times.
  auto at = [&](int i, int k) { return p[(i % 4) * 2 + k]; };
  int first = 0;
  for (int i = 0; i < 4; ++i) {
    const int o = orientation(at(i, 0), at(i, 1), at(i + 2, 0), at(i + 2, 1), at(i + 1, 0), at(i + 1, 1));
    if (i == 0) {
      first = o;
    } else if (o != first) {
      return false;
    }
  }
  return true;
}

void quad_corners(const double box[4], const double offsets[8], double p[8]) {
  // The box is stored as top, left, right, bottom, while the corners run top left, bottom left,
  // bottom right, top right, each as an x, y pair. Offsets must follow the corner order.
  const double top = box[0], left = box[1], right = box[2], bottom = box[3];
  const double base[8] = {left, top, left, bottom, right, bottom, right, top};
  for (int i = 0; i < 8; ++i) p[i] = base[i] + offsets[i];
}

}  // namespace

int clock_zone_button(uint8_t code) {
  // Two ranges of codes lead to the same six buttons: both 2 and kZoneRotate + 1 give button 3.
  // Callers must check for -1, which the face, the frame's handles and kZoneNone give.
  if (code >= 1 && code <= 6) return kButtonOfCode[code - 1];
  if (code >= kZoneRotate && code <= kZoneInfo) return kButtonOfCode[code - kZoneRotate];
  return -1;
}

bool clock_zone_moves_corner(uint8_t code, int corner) {
  // One row per corner, listing the zones that move it: its own knob, the two edges that meet
  // there, and the inside. Code 18 stands in rows 1 and 2, so that edge carries both its ends; 22
  // is in all four rows and shifts the whole quad.
  static constexpr uint8_t kCodes[4][4] = {
      {14, 18, 21, 22}, {15, 18, 19, 22}, {16, 19, 20, 22}, {17, 20, 21, 22}};
  if (corner < 1 || corner > 4) return false;
  const uint8_t* codes = kCodes[corner - 1];
  return std::find(codes, codes + 4, code) != codes + 4;
}

bool clock_quad_valid(const double box[4], const double offsets[8]) {
  double p[8];
  quad_corners(box, offsets, p);
  // This has to come before the length test: a comparison with NaN is false, so a NaN side would
  // not count as too short.
  for (double v : p)
    if (!std::isfinite(v)) return false;
  // Sides P4-P1, P1-P2, P2-P3 and P3-P4.
  for (int i = 0; i < 4; ++i) {
    const int a = (i + 3) % 4, b = i;
    if (std::hypot(p[b * 2] - p[a * 2], p[b * 2 + 1] - p[a * 2 + 1]) < kMinimumQuadSide) return false;
  }
  // Each corner in turn is pulled 13 inward on both axes while the others stay, and the quad must
  // still turn one way. In a 100 by 100 box, P1 at (40, 40) is still convex, but the pull takes it
  // to (53, 53), past the P2-P4 diagonal, so it is refused; (36, 36) goes to (49, 49) and passes.
  static constexpr double kPulls[4][2] = {
      {kQuadPull, kQuadPull}, {kQuadPull, -kQuadPull}, {-kQuadPull, -kQuadPull}, {-kQuadPull, kQuadPull}};
  for (int i = 0; i < 4; ++i) {
    double q[8];
    std::copy(p, p + 8, q);
    q[i * 2] += kPulls[i][0];
    q[i * 2 + 1] += kPulls[i][1];
    if (!quad_turns_one_way(q)) return false;
  }
  return true;
}

double clock_drag_direction(double centre_x, double centre_y, double x, double y) {
  if (std::fabs(x - centre_x) <= kEpsilon) return 270;
  // With y growing downwards the angle grows clockwise from the right. atan2 gives -180 to 180,
  // and negative values are moved up a turn: -45 becomes 315.
  double degrees = std::atan2(y - centre_y, x - centre_x) * kDegreesPerRadian;
  if (degrees < 0) degrees += 360;
  return degrees;
}

uint8_t clock_balloon_side(int32_t cursor_x, int32_t monitor_right, int32_t& balloon_x) {
  // The sum is made in 64 bits so that it cannot overflow. With a monitor ending at 1920, a cursor
  // at 1300 gives side 3 and x 1310; at 1500 there is too little room, giving side 2 and x 1490.
  if (static_cast<int64_t>(cursor_x) + kBalloonRoom < monitor_right) {
    balloon_x = cursor_x + kBalloonGap;
    return 3;
  }
  balloon_x = cursor_x - kBalloonGap;
  return 2;
}

// ---------------------------------------------------------------------------
// Zones

cHitTest* TClock::ZoneHit(uint8_t code) const {
  // The frame's zones belong to the control and are answered even without a skin. Codes 14 to 21
  // use HitTests[1] to [8], and the inside uses [0]; Draw3DFrame must record into the same slots.
  if (code >= kZoneCorner1 && code <= kZoneEdgeTop) return HitTests[code - 13].get();
  if (code == kZoneInside) return HitTests[0].get();
  if (Skin == nullptr) return nullptr;
  if (code == kZoneFace) return Skin->face_hit_zone.get();
  const int button = clock_zone_button(code);
  if (button < 0) return nullptr;
  return code >= kZoneRotate ? Skin->button_zones[button].get() : Skin->button_look_hits[button].get();
}

uint8_t TClock::HoverCodeAt(int32_t x, int32_t y) {
  // The order is the priority, as the first zone hit wins. Knobs (14 to 17) come before the edges
  // (18 to 21) whose ends they cover, and the large inside and face zones come last, or they would
  // hide the buttons lying on them.
  static constexpr uint8_t kOrder[] = {14, 15, 16, 17, 18, 19, 20, 21, 7, 8,  9,
                                       10, 11, 12, 1,  2,  3,  4,  5,  6, 22, 13};
  for (uint8_t code : kOrder) {
    const cHitTest* hit = ZoneHit(code);
    if (hit != nullptr && hit->HitContains(x, y)) return code;
  }
  return kZoneNone;
}

void TClock::SetHoverCode(uint8_t code) {
  HoverZone = code;
  if (Skin == nullptr) return;
  Skin->ClearHover();
  Skin->ClearPressed();
  const int button = clock_zone_button(code);
  if ((code >= 1 && code <= 6) || code == kZoneFace || code == kZoneInside) {
    // With UseBtView on, codes 1 to 6, the face and the inside mark the clock as a whole instead
    // of one button. Codes from kZoneRotate on mark their own button in either case.
    if (Skin->UseBtView != 0) {
      Skin->over_clock = 1;
    } else if (button >= 0) {
      Skin->hover_marks[button] = 1;
    }
  } else if (button >= 0) {
    Skin->hover_marks[button] = 1;
  }
  HandsScene->Invalidate(true, 0, 0);
  ControlsScene->Invalidate(true, 0, 0);
}

bool TClock::Is3DQuadValid() const {
  if (Skin == nullptr) return false;
  // NewCorners is tested, not Corners, so a candidate shape must be written there before the call.
  return clock_quad_valid(Skin->perspective_box, NewCorners);
}

// ---------------------------------------------------------------------------
// Messages

void TClock::WMLButtonDown(TWMLButtonDown& message) {
  TLMXCompositeCustomControl::WMLButtonDown(message);
  if (message.Result == 0 || HoverZone == kZoneNone || Skin == nullptr) return;
  const int32_t x = message.XPos, y = message.YPos;
  // One paint for whatever the press changes, after the skin's lock is left.
  BeginUpdate();
  under_skin_lock(Skin, [&] {
    const uint8_t before = PressedZone;
    cHitTest* hit = ZoneHit(HoverZone);
    // The zone is the one the last hover step stored, but the press must also hit it at this
    // point. Capture, PressedZone and PressedHit are set together, and WMCaptureChanged undoes
    // them.
    if (hit != nullptr && hit->HitPress(x, y)) {
      SetMouseCapture(true);
      PressedZone = HoverZone;
      PressedHit = hit;
    }
    if (PressedZone == kZoneRotate) {
      // The start values are kept so that each move is computed from the press, not from the
      // previous move, and rounding does not add up. The centre is mapped to client coordinates to
      // be comparable with the pointer.
      StartAngle = Angle;
      PressX = x;
      PressY = y;
      CentreX = CentreY = Skin->SceneWidth() / 2;
      if (Transformations != nullptr) Transformations->Transform(CentreX, CentreY, true);
    } else if (PressedZone == kZoneResize) {
      StartWidth = Form->HostWindow().ClientWidth();
      StartHeight = Form->HostWindow().ClientHeight();
      StartPressX = x;
    } else if (PressedZone == kZoneFace) {
      // The window follows the pointer on the screen: the window manager
      // may move the window later than the pointer moves, and client
      // coordinates would then make it jitter.
      const HWND window = Form->HostWindow().Handle();
      TRect frame{};
      const bool shown = IsWindowVisible(window) && GetWindowRect(window, frame);
      MoveStartLeft = shown ? frame.Left : Form->HostWindow().Left();
      MoveStartTop = shown ? frame.Top : Form->HostWindow().Top();
      TPoint cursor{};
      GetCursorPos(cursor);
      MoveStartCursorX = cursor.X;
      MoveStartCursorY = cursor.Y;
    } else if (PressedZone >= kZoneCorner1 && PressedZone <= kZoneInside) {
      PressX = x;
      PressY = y;
      // The corner offsets are in the skin's scene coordinates, so the press is mapped back into
      // them before it is stored.
      if (Transformations != nullptr) Transformations->InverseTransform(PressX, PressY, true);
      std::copy(std::begin(Corners), std::end(Corners), StartCorners);
    }
    if (PressedZone != before) {
      Skin->ClearPressed();
      const int button = clock_zone_button(PressedZone);
      // The range check guards the index: for the face and the frame's zones clock_zone_button
      // returns -1.
      if (PressedZone >= kZoneRotate && PressedZone <= kZoneInfo) Skin->pressed_marks[button] = 1;
      ControlsScene->Invalidate(true, 0, 0);
    }
  });
  EndUpdate();
  message.Result = 0;
}

void TClock::WMMouseMove(TWMMouseMove& message) {
  TLMXCompositeCustomControl::WMMouseMove(message);
  if (message.Result == 0 || PressedHit == nullptr || Skin == nullptr) return;
  const int32_t x = message.XPos, y = message.YPos;
  BeginUpdate();
  under_skin_lock(Skin, [&] {
    PressedHit->HitDragTo(x, y);
    switch (PressedZone) {
      case kZoneRotate: {
        // Only the difference of the two directions counts, so the added 90 cancels out. Starting
        // at 10 degrees, a press at direction 0 and a pointer at 30 give u = 90, v = 120 and an
        // angle of 40.
        const double u = angle_normalize(clock_drag_direction(CentreX, CentreY, PressX, PressY) + 90);
        const double v = angle_normalize(clock_drag_direction(CentreX, CentreY, x, y) + 90);
        const double angle = angle_normalize(StartAngle + v - u);
        if (std::fabs(angle - Angle) > kEpsilon) {
          Angle = angle;
          InvalidateLayers();
        }
        break;
      }
      case kZone3D:
      case kZoneClose:
      case kZoneStop:
      case kZoneInfo: {
        const int button = clock_zone_button(PressedZone);
        // The old mark is saved before clearing, so that a repaint is asked for only when the
        // pointer crosses the button's border. PressedZone stays, so sliding back onto the button
        // presses it again.
        const uint8_t was = Skin->pressed_marks[button];
        Skin->ClearPressed();
        if (PressedHit->HitPress(x, y)) Skin->pressed_marks[button] = 1;
        if (Skin->pressed_marks[button] != was) ControlsScene->Invalidate(true, 0, 0);
        break;
      }
      case kZoneResize: {
        if (x == StartPressX) break;
        // Both sides follow the horizontal movement, so a square clock stays
        // square; the size stays within what a monitor can show.
        const int32_t width = clock_clamp_side(x + StartWidth - StartPressX);
        const int32_t height = clock_clamp_side(x + StartHeight - StartPressX);
        // The growth is taken after clamping and given to the control as well, so that window and
        // control change by the same amount; the layers follow last because they take the
        // control's new size.
        const int32_t grow_x = width - Form->HostWindow().ClientWidth(),
                      grow_y = height - Form->HostWindow().ClientHeight();
        if (grow_x == 0 && grow_y == 0) break;
        Form->HostWindow().SetBounds(Form->HostWindow().Left(), Form->HostWindow().Top(), width, height);
        SetBounds(Left(), Top(), Width() + grow_x, Height() + grow_y);
        ResizeLayers(nullptr, Width(), Height(), 0, 1);
        break;
      }
      case kZoneFace:
        FollowPointer();
        break;
      default: {
        if (PressedZone < kZoneCorner1 || PressedZone > kZoneInside) break;
        double cx = x, cy = y;
        if (Transformations != nullptr) Transformations->InverseTransform(cx, cy, true);
        const double dx = cx - PressX, dy = cy - PressY;
        for (int corner = 1; corner <= 4; ++corner) {
          const int i = (corner - 1) * 2;
          const bool moves = clock_zone_moves_corner(PressedZone, corner);
          // Moved corners count from their place at the press, the others keep their current one:
          // an offset of 5 at the press and dx 12 give 17, whatever earlier moves did.
          NewCorners[i] = moves ? StartCorners[i] + dx : Corners[i];
          NewCorners[i + 1] = moves ? StartCorners[i + 1] + dy : Corners[i + 1];
        }
        // A refused shape stays in NewCorners only. The drawn quad keeps its last accepted shape,
        // and the drag can go on from there.
        if (Is3DQuadValid()) {
          std::copy(std::begin(NewCorners), std::end(NewCorners), Corners);
          Use3D = true;
          InvalidateLayers();
        }
        break;
      }
    }
  });
  EndUpdate();
}

void TClock::FollowPointer() {
  TPoint cursor{};
  GetCursorPos(cursor);
  // The target is the window's place at the press plus the cursor's travel: left 200 with the
  // cursor going from 500 to 530 gives 230.
  const int32_t left = MoveStartLeft + cursor.X - MoveStartCursorX;
  const int32_t top = MoveStartTop + cursor.Y - MoveStartCursorY;
  const HWND window = Form->HostWindow().Handle();
  TRect frame{};
  const bool shown = IsWindowVisible(window) && GetWindowRect(window, frame);
  const int32_t now_left = shown ? frame.Left : Form->HostWindow().Left();
  const int32_t now_top = shown ? frame.Top : Form->HostWindow().Top();
  // The target is compared with where the frame really is, so a window that has not yet been moved
  // is asked again on the next mouse move.
  if (left == now_left && top == now_top) return;
  Form->HostWindow().SetBounds(left, top, Form->HostWindow().ClientWidth(),
                               Form->HostWindow().ClientHeight());
  if (IsWindowVisible(window)) MoveWindowFrame(window, left, top);
}

void TClock::WMLButtonUp(TWMLButtonUp& message) {
  const int32_t x = message.XPos, y = message.YPos;
  const bool click_button = PressedZone == kZone3D || PressedZone == kZoneClose || PressedZone == kZoneStop ||
                            PressedZone == kZoneInfo;
  // This must be tested before the inherited handler runs, because the end of the capture clears
  // PressedHit and PressedZone. The zone is copied to code for the same reason.
  if (click_button && (PressedHit == nullptr || !PressedHit->HitPress(x, y))) PressedZone = kZoneNone;
  uint8_t code = PressedZone;
  // Releases the capture, whose end clears the pressed state.
  TLMXCompositeCustomControl::WMLButtonUp(message);
  if (message.Result == 0 || Skin == nullptr) return;
  rAppCommons& s = settings();
  bool exit = false, stop = false, countdown_changed = false;
  under_skin_lock(Skin, [&] {
    // The hovered zone must match as well, so a button does not act when another zone took over
    // the hover during the drag.
    if (HoverZone != code) code = kZoneNone;
    SetMouseCapture(false);
    switch (code) {
      case kZone3D:
        // The 3-D button has two jobs: with use_3dsw set and a countdown group in the skin it
        // switches use_cann, otherwise it turns the editing frame on or off.
        if (s.use_3dsw && Skin->FindEntry(opcGroup, etCOUNTDOWN) != nullptr) {
          s.use_cann = !s.use_cann;
          // The choice itself is already switched; the countdown is recomputed, and its hook
          // called, only when the skin took the settings.
          if (push_settings_to_skin(Skin, s)) {
            Skin->UpdateCountdown(true);
            countdown_changed = true;
          }
        } else {
          Edit3D = !Edit3D;
          ControlsScene->Invalidate(true, 0, 0);
        }
        break;
      case kZoneClose:
        exit = true;
        break;
      case kZoneStop:
        stop = true;
        break;
      case kZoneInfo: {
        // Hooks may be unset, so each is tested before its call. An open balloon is closed and the
        // case ends there, or the same click would open it again.
        if (Form->BalloonOpenHook && Form->BalloonOpenHook()) {
          if (Form->CloseBalloonHook) Form->CloseBalloonHook();
          break;
        }
        TPoint at;
        GetCursorPos(at);
        // If no monitor contains the cursor, this limit makes the balloon open to the right. Right
        // and Bottom are exclusive, so a point on a shared border belongs to one monitor only.
        int32_t right = INT32_MAX;
        if (Screen != nullptr) {
          for (int32_t i = 0; i < Screen->MonitorCount(); ++i) {
            const TRect b = Screen->Monitors(i).BoundsRect;
            if (at.X >= b.Left && at.X < b.Right && at.Y >= b.Top && at.Y < b.Bottom) right = b.Right;
          }
        }
        int32_t balloon_x = 0;
        const uint8_t side = clock_balloon_side(at.X, right, balloon_x);
        // Cleared because DialogPlace reads it: left over from an earlier tray click, it would
        // place a dialog by the taskbar instead of the clock. The exit below does the same for its
        // prompt.
        Form->OpenedFromTray = false;
        if (Form->ShowInfoPopupHook) Form->ShowInfoPopupHook(balloon_x, at.Y, side);
        break;
      }
      default:
        break;
    }
  });
  // Outside the skin's lock, which is always taken after the clock's lock:
  // the countdown state is recomputed under the clock's lock, the exit frees
  // the skin, and stopping the alarm paints.
  if (countdown_changed) {
    if (Form->CountdownChangedHook) {
      std::lock_guard<TMutexLock> hold(*gClockLock);
      Form->CountdownChangedHook();
    }
    Form->InvalidateScenes();
  }
  if (exit) {
    Form->OpenedFromTray = false;
    // Nothing after this call may touch the skin or the scenes.
    Form->ExitClock();
  } else if (stop && Form->StopAlarmHook) {
    Form->StopAlarmHook();
  }
}

void TClock::WMCaptureChanged(TMessage& message) {
  TLMXCompositeCustomControl::WMCaptureChanged(message);
  if (message.Result == 0 || Skin == nullptr) return;
  under_skin_lock(Skin, [&] {
    // The shared end of every drag, reached by a normal release and also when the capture is taken
    // away in mid-drag. Only the face's zone is told of its release here.
    if (PressedZone == kZoneFace && PressedHit != nullptr) PressedHit->HitRelease(true);
    const bool pressed = PressedZone != kZoneNone;
    PressedHit = nullptr;
    PressedZone = kZoneNone;
    if (pressed) {
      Skin->ClearPressed();
      ControlsScene->Invalidate(true, 0, 0);
    }
  });
}

// ---------------------------------------------------------------------------
// The 3-D editing frame

void TClock::Draw3DFrame(cRendererSurface& r, int32_t width, int32_t height) {
  // Besides painting, this records each handle's area in HitTests, which ZoneHit reads later; the
  // hit areas are therefore those of the last frame drawn.
  if (Skin == nullptr) return;
  r.NoShadow();
  r.ResetTransformations();
  r.ResetBaseMatrix();
  r.PenOn();
  r.SetPenWidth(1.2);
  r.SetPenColorARGB(0xFF000000u);
  r.NoFill();
  r.DrawRectangle(0, 0, width, height);
  // The border above is drawn in plain surface coordinates. From here on the clock's scene matrix
  // applies, so the quad turns and scales with the clock.
  r.SetBaseMatrix(clock_scene_matrix(*Skin, width, height, Angle), true);

  double p[8];
  quad_corners(Skin->perspective_box, Corners, p);
  const rPointDouble quad[4] = {{p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}, {p[6], p[7]}};
  // Invisible, but it records where the inside of the quad is.
  r.NoPen();
  r.FillOn();
  r.SetFillColorARGB(0x01FFFFFFu);
  r.DrawPolygon(quad, 4, HitTests[0].get());

  r.RestorePen();
  r.PenOn();
  r.NoFill();
  cGradientLinearX edge(0, 100);
  edge.AddStopARGB(0, 0xFFFFFFFFu);
  edge.AddStopARGB(0.5, 0xFF000000u);
  edge.AddStopARGB(1, 0xFFFFFFFFu);
  edge.SetFitTo(true);
  edge.SetTieTo(true);
  r.SetPenGradient(&edge);
  r.SetPenWidth(3.5);
  // The slot of each edge must agree with clock_zone_moves_corner: slot 6 is code 19, which moves
  // corners 2 and 3, the two ends of this line.
  r.DrawLine(p[4], p[5], p[2], p[3], HitTests[6].get());
  r.DrawLine(p[0], p[1], p[6], p[7], HitTests[8].get());
  // The renderer was given the gradient's address, so turning it here changes the two lines that
  // follow, the left and right edges. It is a local object and must be detached before the method
  // ends, as must the knobs' gradient.
  edge.Rotate(90);
  r.DrawLine(p[2], p[3], p[0], p[1], HitTests[5].get());
  r.DrawLine(p[6], p[7], p[4], p[5], HitTests[7].get());
  r.ResetPenGradient();

  cGradientLinearX knob(0, 100);
  knob.Rotate(45);
  knob.AddStopParts(0, 250, 250, 255, 250);
  knob.AddStopParts(1, 220, 220, 255, 220);
  knob.SetFitTo(true);
  knob.SetTieTo(true);
  r.FillOn();
  r.SetFillGradient(&knob);
  r.SetZoomShadow(2.0);
  r.SetShadowEffect(1);  // blurred
  r.SetShadowBlur(7);
  // The shadow is green while a handle is held and red when it is only hovered.
  const bool dragging = PressedZone >= kZoneCorner1 && PressedZone <= kZoneInside;
  r.SetShadowColorARGB(dragging ? 0xFF008000u : 0xFFFF0000u);
  r.SetPenColorARGB(0xFF000000u);
  r.SetPenWidth(1);
  for (int corner = 1; corner <= 4; ++corner) {
    // Shadows show which corners the zone would move: an edge lights both its ends, the inside
    // lights all four.
    if (clock_zone_moves_corner(PressedZone, corner) || clock_zone_moves_corner(HoverZone, corner)) {
      r.RestoreShadow();
    } else {
      r.NoShadow();
    }
    // The knobs are drawn after the edges and so lie on top of them, matching the order in which
    // HoverCodeAt looks for them.
    r.DrawCircle(p[(corner - 1) * 2], p[(corner - 1) * 2 + 1], Skin->PerspectiveInset(),
                 HitTests[corner].get());
  }
  r.NoShadow();
  r.ResetFillGradient();
}
