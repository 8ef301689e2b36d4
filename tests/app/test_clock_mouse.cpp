// The clock handled with the mouse: the zones' order, the drags of the face,
// the rotate and resize buttons and the 3-D frame, the clicks that act only
// when released on their button, the balloon's side and the menu.
#include <QtCore/QTimer>
#include <QtWidgets/QMenu>
#include <cmath>

#include "app/com_clock_mouse.h"
#include "tests/app/clock_mouse_support.h"

namespace {

using clock_mouse_test::ClockMouse;

// The quad of a 100 x 100 box with the offsets given.
bool valid(std::initializer_list<double> offsets) {
  // Sides are kept in the order top, left, right, bottom, while the offsets run as x, y pairs for
  // corners 1 to 4: top left, bottom left, bottom right, top right.
  const double box[4] = {0, 0, 100, 100};  // top, left, right, bottom
  double o[8] = {};
  // Offsets left out stay 0, so {0, 0, 0, -45} lifts only corner 2, from y 100 to 55, and the left
  // side is 55 long. A list of more than eight would write past the array.
  std::copy(offsets.begin(), offsets.end(), o);
  return clock_quad_valid(box, o);
}

TEST(ClockQuad, SidesAndPulledCornersDecide) {
  struct Case {
    const char* what;
    std::initializer_list<double> offsets;
    bool valid;
  };
  // Two rules meet here: no side shorter than 55, and the quad still convex with a corner pulled
  // in. Corner 1 at (40, 40) leaves sides of about 72, long enough, but 13 more on each axis makes
  // (53, 53), beyond the diagonal where x + y is 100. From (25, 25) the pull reaches only (38,
  // 38). The infinite offset needs its own case, as a bare lower limit on length would let it
  // through.
  const Case cases[] = {
      {"the box itself", {}, true},
      {"a left side of 55", {0, 0, 0, -45}, true},
      {"a left side of 54.9", {0, 0, 0, -45.1}, false},
      {"a top side of 54.9", {0, 0, 0, 0, 0, 0, -45.1, 0}, false},
      {"a corner past the diagonal", {0, 0, 0, 0, -40, -40}, false},
      // Convex as they stand, concave once that corner is pulled 13 in.
      {"corner 1 near the diagonal", {40, 40}, false},
      {"corner 2 near the diagonal", {0, 0, 40, -40}, false},
      {"corner 3 near the diagonal", {0, 0, 0, 0, -40, -40}, false},
      {"corner 4 near the diagonal", {0, 0, 0, 0, 0, 0, -40, 40}, false},
      {"corner 1 short of the pull", {25, 25}, true},
      {"a side of infinite length", {0, 0, 0, 0, INFINITY, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid(c.offsets), c.valid) << c.what;
}

TEST(ClockZones, ButtonsCornersDirectionsAndBalloonSide) {
  // Codes name rotate, 3-D, resize, close, stop, info; the skin keeps close,
  // rotate, resize, 3-D, stop, info.
  const int buttons[] = {1, 3, 2, 0, 4, 5};
  // Codes 1 to 6 and 7 to 12 are two runs over the same buttons, six apart: codes 4 and 10 both
  // give 0, the close button's place in the skin.
  for (uint8_t code = 7; code <= 12; ++code) {
    EXPECT_EQ(clock_zone_button(code), buttons[code - 7]) << int{code};
    EXPECT_EQ(clock_zone_button(static_cast<uint8_t>(code - 6)), buttons[code - 7]) << int{code - 6};
  }
  // The codes just outside the two runs give -1, so a caller must check the result before using it
  // as an index.
  EXPECT_EQ(clock_zone_button(13), -1);
  EXPECT_EQ(clock_zone_button(0), -1);
  // Each edge moves its two corners, the inside all four, a handle one.
  const int moved[9][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 1, 0, 0},
                           {0, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}};
  // Codes 14 to 17 are the handles of corners 1 to 4, 18 to 21 the left, bottom, right and top
  // edges, and 22 the inside. Code 18, for example, moves corners 1 and 2.
  for (uint8_t code = 14; code <= 22; ++code)
    for (int corner = 1; corner <= 4; ++corner)
      EXPECT_EQ(clock_zone_moves_corner(code, corner), moved[code - 14][corner - 1] == 1)
          << int{code} << " " << corner;

  // Without horizontal distance the direction is 270 whether the second point lies below or above
  // the first.
  EXPECT_DOUBLE_EQ(clock_drag_direction(10, 10, 10, 50), 270);
  EXPECT_DOUBLE_EQ(clock_drag_direction(10, 10, 10, -50), 270);
  EXPECT_DOUBLE_EQ(clock_drag_direction(10, 10, 20, 10), 0);
  EXPECT_DOUBLE_EQ(clock_drag_direction(10, 10, 0, 10), 180);
  // Screen y grows downwards, so a point up and to the right lies 45 degrees short of a full turn:
  // 315, never a negative angle.
  EXPECT_DOUBLE_EQ(clock_drag_direction(0, 0, 1, -1), 315);

  int32_t x = 0;
  // The call also writes the balloon's x through its last argument. At 1000 there are 920 pixels
  // left, so it takes side 3 and x is 10 to the right; at 1420 it takes side 2 and x is 10 to the
  // left.
  EXPECT_EQ(clock_balloon_side(1000, 1920, x), 3);
  EXPECT_EQ(x, 1010);
  EXPECT_EQ(clock_balloon_side(1419, 1920, x), 3);
  EXPECT_EQ(clock_balloon_side(1420, 1920, x), 2) << "exactly 500 left is too few";
  EXPECT_EQ(x, 1410);
}

TEST_F(ClockMouse, HoverFollowsTheZoneOrderAndSetsTheMarks) {
  TFormClock& form = Open();
  TClock& clock = *form.Clock;
  form.Skin->UseBtView = 0;
  Hover(ButtonPoint(etBUTTON_CLOSE));
  EXPECT_EQ(clock.HoverZone, kZoneClose) << "the button before the face under it";
  EXPECT_EQ(form.Skin->hover_marks[0], 1);
  Hover(ButtonPoint(etBUTTON_INFO));
  EXPECT_EQ(clock.HoverZone, kZoneInfo);
  EXPECT_EQ(form.Skin->hover_marks[0], 0) << "a new zone clears the old marks";
  EXPECT_EQ(form.Skin->hover_marks[5], 1);
  Hover(QPoint(154, 60));
  EXPECT_EQ(clock.HoverZone, kZoneFace);
  EXPECT_EQ(form.Skin->over_clock, 0) << "without the all-buttons view no mark shows";
  Hover(QPoint(2, 2));
  EXPECT_EQ(clock.HoverZone, kZoneNone);
  form.Skin->UseBtView = 1;
  Hover(QPoint(154, 60));
  EXPECT_EQ(form.Skin->over_clock, 1);
}

TEST_F(ClockMouse, ResizeFollowsTheHorizontalMovementUpToTheClamp) {
  TFormClock& form = Open();
  const QPoint at = ButtonPoint(etBUTTON_RESIZE);
  Press(at);
  ASSERT_EQ(form.Clock->PressedZone, kZoneResize);
  // Both drag points are offsets from the press, not from each other: the width ends at 309 + 40 =
  // 349, not at 309 + 15 + 40.
  DragTo(at + QPoint(15, -30));
  DragTo(at + QPoint(40, 17));
  EXPECT_EQ(form.ClientWidth(), 349);
  EXPECT_EQ(form.ClientHeight(), 349) << "the vertical movement plays no part";
  EXPECT_EQ(form.Clock->Width(), 349);
  EXPECT_EQ(form.Clock->Height(), 349);
  // Unclamped this would be 309 - 400, a negative width. The next drag, from the same press, must
  // still reach the upper limit, so hitting one clamp may not shift the drag's starting values.
  DragTo(at + QPoint(-400, 0));
  EXPECT_EQ(form.ClientWidth(), 20) << "the smallest clock";
  DragTo(at + QPoint(5000, 0));
  EXPECT_EQ(form.ClientWidth(), 1080) << "the largest square a monitor shows";
  EXPECT_EQ(form.ClientHeight(), 1080);
  Release(at + QPoint(5000, 0));
  EXPECT_EQ(form.Clock->PressedZone, 0);
  EXPECT_EQ(form.Clock->PressedHit, nullptr);
}

TEST_F(ClockMouse, AQuarterTurnOfTheRotateButtonTurnsTheClockBy90) {
  TFormClock& form = Open();
  TClock& clock = *form.Clock;
  // The second start makes the angle pass the full turn: 300 + 90 = 390 has to be stored as 30.
  for (double start : {0.0, 300.0}) {
    clock.Angle = start;
    // The angle is written straight into the field, so the layers are invalidated and a frame run
    // before the button's point is taken. A press at the place from the earlier angle could miss
    // the button.
    clock.InvalidateLayers();
    Step();
    const QPoint at = ButtonPoint(etBUTTON_ROTATE);
    // The scene's width serves for both coordinates, which puts the centre right only for a square
    // scene.
    const QPoint centre = ScenePoint(form.Skin->SceneWidth() / 2, form.Skin->SceneWidth() / 2);
    const QPoint d = at - centre;
    Press(at);
    ASSERT_EQ(clock.PressedZone, kZoneRotate) << start;
    // A quarter turn clockwise on the screen, in steps.
    DragTo(centre + QPoint(-d.x(), d.y()));  // an eighth
    // With y growing downwards, (x, y) to (-y, x) is a quarter turn clockwise: (10, 0), right of
    // the centre, goes to (0, 10), below it.
    DragTo(centre + QPoint(-d.y(), d.x()));
    Release(centre + QPoint(-d.y(), d.x()));
    // The drag points are whole pixels, so the angle they give is only near the exact quarter
    // turn.
    EXPECT_NEAR(clock.Angle, std::fmod(start + 90, 360), 0.5) << start;
    EXPECT_GE(clock.Angle, 0);
    EXPECT_LT(clock.Angle, 360);
  }
}

TEST_F(ClockMouse, TheFaceDragMovesTheWindowByThePointersMovement) {
  TFormClock& form = Open();
  const QPoint start = form.Widget()->pos();
  const QPoint on_face(154, 60);
  Press(on_face);
  ASSERT_EQ(form.Clock->PressedZone, kZoneFace);
  // Kept in screen coordinates, because client coordinates shift with the window during the drag.
  const QPoint pressed_at = QCursor::pos();
  for (QPoint step : {QPoint(30, 10), QPoint(100, 50)}) {
    QCursor::setPos(pressed_at + step);
    // The client point is worked out anew for each step, since the step before has moved the
    // window. The held button is reported only in the last argument, as Qt does for moves.
    Send(QEvent::MouseMove, Target()->mapFromGlobal(pressed_at + step), Qt::NoButton, Qt::LeftButton);
  }
  EXPECT_EQ(form.Widget()->pos(), start + QPoint(100, 50));
  EXPECT_EQ(form.Left(), start.x() + 100);
  EXPECT_EQ(form.ClientWidth(), 309);
  EXPECT_EQ(form.ClientHeight(), 309);
  // The window has moved under the pointer: the pointer's next motion can
  // reach the clock at the client point of the last one, and no message
  // says it moved. The next frame brings the window to it.
  QCursor::setPos(pressed_at + QPoint(160, 80));
  // No mouse event is sent here: the frame itself has to read the cursor's position and carry the
  // window along.
  Step();
  EXPECT_EQ(form.Widget()->pos(), start + QPoint(160, 80));
  Release(Target()->mapFromGlobal(pressed_at + QPoint(160, 80)));
  EXPECT_EQ(form.Clock->PressedZone, 0);
  // Released, the frames leave the window where it is.
  QCursor::setPos(pressed_at + QPoint(10, 10));
  Step();
  EXPECT_EQ(form.Widget()->pos(), start + QPoint(160, 80));

  // A capture taken away mid-drag (a popup, another window) ends the drag.
  Press(on_face);
  ASSERT_EQ(form.Clock->PressedZone, kZoneFace);
  const QPoint kept = form.Widget()->pos();
  ReleaseCapture();
  EXPECT_EQ(form.Clock->PressedZone, 0);
  EXPECT_EQ(form.Clock->PressedHit, nullptr);
  // The move still reports the left button as held. The window must stay all the same, because
  // losing the capture ended the drag and a held button alone may not resume it.
  QCursor::setPos(QCursor::pos() + QPoint(40, 40));
  Send(QEvent::MouseMove, on_face + QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(form.Widget()->pos(), kept);
}

TEST_F(ClockMouse, CloseActsOnlyWhenReleasedOnItself) {
  TFormClock& form = Open();
  int exits = 0;
  form.Exit1->OnClick = [&](TObject*) { ++exits; };
  // Set as a witness: it must outlive a press that is released elsewhere and be cleared by the
  // completed click.
  form.OpenedFromTray = true;
  const QPoint at = ButtonPoint(etBUTTON_CLOSE);
  Press(at);
  EXPECT_EQ(form.Skin->pressed_marks[0], 1);
  DragTo(at + QPoint(0, 90));
  EXPECT_EQ(form.Skin->pressed_marks[0], 0) << "off the button it no longer looks pressed";
  DragTo(at + QPoint(2, 1));
  EXPECT_EQ(form.Skin->pressed_marks[0], 1);
  // The pointer leaves a second time before the release, so what counts is where the button is let
  // go, not that it was pressed or revisited there.
  DragTo(at + QPoint(0, 90));
  Release(at + QPoint(0, 90));
  EXPECT_EQ(exits, 0);
  EXPECT_TRUE(form.OpenedFromTray);
  Click(at);
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(form.OpenedFromTray);
  EXPECT_EQ(form.Skin->pressed_marks[0], 0) << "the release clears the pressed look";
}

TEST_F(ClockMouse, TheInfoButtonPicksTheBalloonsSideAndASecondClickClosesIt) {
  TFormClock& form = Open();
  struct Shown {
    int32_t x, y;
    uint8_t side;
  };
  std::vector<Shown> shown;
  bool open = false;
  int closed = 0;
  form.ShowInfoPopupHook = [&](int32_t x, int32_t y, uint8_t side) {
    shown.push_back({x, y, side});
    open = true;
  };
  // The hooks stand for the balloon and share the flag `open`: showing sets it, closing clears it,
  // and the form asks for it to decide whether a click opens or closes.
  form.BalloonOpenHook = [&] { return open; };
  form.CloseBalloonHook = [&] {
    open = false;
    ++closed;
  };
  const QPoint at = ButtonPoint(etBUTTON_INFO);
  Click(at);
  ASSERT_EQ(shown.size(), 1u);
  const QPoint cursor = QCursor::pos();
  EXPECT_EQ(shown[0].side, 3);
  EXPECT_EQ(shown[0].x, cursor.x() + 10);
  EXPECT_EQ(shown[0].y, cursor.y());
  EXPECT_FALSE(form.NoDialogOpen()) << "the balloon counts as open";
  Click(at);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(shown.size(), 1u);
  // Near the monitor's right edge the balloon goes to the left.
  form.SetBounds(1920 - 309, 150, 309, 309);
  form.Widget()->move(1920 - 309, 150);
  // The window now starts at 1611 and its middle is near 1765, leaving about 155 pixels to the
  // right edge, well under the 500 the right side needs.
  Click(at);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].side, 2);
  EXPECT_EQ(shown[1].x, QCursor::pos().x() - 10);
}

TEST_F(ClockMouse, TheThreeDButtonTogglesTheFrameOrTheYearlyCountdown) {
  mSettings.use_3dsw = true;
  {
    TFormClock& form = Open();
    Click(ButtonPoint(etBUTTON_PERSP));
    EXPECT_TRUE(form.Clock->Edit3D) << "no countdown group: the frame";
    EXPECT_FALSE(mSettings.use_cann);
    Click(ButtonPoint(etBUTTON_PERSP));
    EXPECT_FALSE(form.Clock->Edit3D);
  }
  std::string document = clock_mouse_test::button_document();
  const std::string group = "~[foreach <group;type=COUNTDOWN;name=event_before>]~]\n";
  // The group must be in the document before the window opens with it. If the alarm group were not
  // found, insert would throw instead of testing a skin without a countdown.
  document.insert(document.find("~[foreach <group;type=ALARM"), group);
  TFormClock& form = Open(document);
  int recomputed = 0;
  form.CountdownChangedHook = [&] { ++recomputed; };
  Click(ButtonPoint(etBUTTON_PERSP));
  EXPECT_FALSE(form.Clock->Edit3D);
  EXPECT_TRUE(mSettings.use_cann);
  EXPECT_EQ(form.Skin->CDownCAnn, 1);
  EXPECT_EQ(recomputed, 1);
  // The same button now switches the setting back, so with a countdown group the toggle works both
  // ways without touching the frame.
  Click(ButtonPoint(etBUTTON_PERSP));
  EXPECT_FALSE(mSettings.use_cann);
}

TEST_F(ClockMouse, TheStopButtonShowsWhileRingingAndStopsTheAlarm) {
  TFormClock& form = Open();
  int stops = 0;
  form.StopAlarmHook = [&] { ++stops; };
  const QPoint centre = ButtonPoint(etBUTTON_STOP);
  Hover(centre);
  EXPECT_EQ(form.Clock->HoverZone, kZoneInfo) << "not ringing: the info button is in the middle";
  form.Skin->ClockState = csALARM;
  // The state is set directly on the skin, so the scenes are invalidated and a frame run before
  // the hover. Stop and info share this point, and the state decides which of them it hits.
  form.InvalidateScenes();
  Step();
  Hover(centre);
  EXPECT_EQ(form.Clock->HoverZone, kZoneStop);
  Click(centre);
  EXPECT_EQ(stops, 1);
  form.Skin->ClockState = csNONE;
}

class ClockFrame : public ClockMouse {
 protected:
  TFormClock& OpenFrame() {
    TFormClock& form = Open();
    Click(ButtonPoint(etBUTTON_PERSP));
    // An ASSERT would not compile here, as it returns without a value and this function returns a
    // reference. A failure is therefore recorded and the test goes on.
    EXPECT_TRUE(form.Clock->Edit3D);
    Step();
    return form;
  }
  // Corner 1 to 4 of the quad, in the clock's pixels.
  QPoint Corner(int corner) {
    const rSkinClock& skin = *mForm->Skin;
    const double* box = skin.perspective_box;  // top, left, right, bottom
    // The sides are rearranged into x, y pairs in the corners' order, so that they line up with
    // `Corners`. Corner 3 starts at index 4: right and bottom, plus offsets 4 and 5.
    const double base[8] = {box[1], box[0], box[1], box[3], box[2], box[3], box[2], box[0]};
    const int i = (corner - 1) * 2;
    return ScenePoint(base[i] + mForm->Clock->Corners[i], base[i + 1] + mForm->Clock->Corners[i + 1]);
  }
};

TEST_F(ClockFrame, ACornerStopsWhereTheQuadWasLastValid) {
  TFormClock& form = OpenFrame();
  TClock& clock = *form.Clock;
  // Taken once before the drag, because the same call later would follow the moved corner.
  const QPoint corner = Corner(1);
  Hover(corner);
  EXPECT_EQ(clock.HoverZone, kZoneCorner1);
  Press(corner);
  ASSERT_EQ(clock.PressedZone, kZoneCorner1);
  // Straight down towards corner 2, in steps of 5 pixels, past it.
  const int distance = Corner(2).y() - corner.y();
  // Small steps matter: a step that would make the quad invalid leaves the corner where it was, so
  // one big jump would not move it at all.
  for (int dy = 5; dy <= distance + 20; dy += 5) DragTo(corner + QPoint(0, dy));
  Release(corner + QPoint(0, distance + 20));
  const double* box = form.Skin->perspective_box;
  // Both corners keep their x, so the difference in y is the whole length of the left side.
  const double side = (box[3] + clock.Corners[3]) - (box[0] + clock.Corners[1]);
  EXPECT_GE(side, 55);
  const double step = 5 * form.Skin->SceneWidth() / clock.Width();
  // One more step would have gone below 55, so the side is less than one step above it. The step
  // is converted from pixels to scene units, and 1e-9 allows for rounding.
  EXPECT_LT(side, 55 + step + 1e-9) << "it stopped at the last valid step";
  EXPECT_DOUBLE_EQ(clock.Corners[0], 0);
  EXPECT_TRUE(clock.Use3D);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(clock.Corners[i], 0) << i;
}

TEST_F(ClockFrame, DraggingTheInsideMovesAllFourCorners) {
  TFormClock& form = OpenFrame();
  TClock& clock = *form.Clock;
  const QPoint inside(154, 110);
  Hover(inside);
  ASSERT_EQ(clock.HoverZone, kZoneInside);
  Press(inside);
  DragTo(inside + QPoint(10, 5));
  Release(inside + QPoint(10, 5));
  // Offsets are stored in scene units while the mouse moves in pixels, so the expected 10 and 5
  // are scaled.
  const double scale = form.Skin->SceneWidth() / clock.Width();
  for (int corner = 0; corner < 4; ++corner) {
    EXPECT_NEAR(clock.Corners[corner * 2], 10 * scale, 1e-6) << corner;
    EXPECT_NEAR(clock.Corners[corner * 2 + 1], 5 * scale, 1e-6) << corner;
  }
}

TEST_F(ClockFrame, TheHandlesGlowRedWhereTheCursorIs) {
  TFormClock& form = OpenFrame();
  const QPoint corner = Corner(3);
  // The copy keeps the picture from before the hover, whatever is drawn afterwards.
  const QImage before = premultiplied_image(form.Clock->Shown()).copy();
  Hover(corner);
  ASSERT_EQ(form.Clock->HoverZone, 16);
  const QImage& after = premultiplied_image(form.Clock->Shown());
  // Just outside the handle's circle the glow tints the picture red.
  const int r =
      static_cast<int>(form.Skin->PerspectiveInset() * form.Clock->Width() / form.Skin->SceneWidth());
  const QPoint beside = corner + QPoint(r + 3, 0);
  const QColor was = before.pixelColor(beside), now = after.pixelColor(beside);
  // Red is compared with green, so a glow that merely brightened the picture would not pass: both
  // channels would rise and their difference stay the same.
  EXPECT_GT(now.red() - now.green(), was.red() - was.green() + 20) << "red glow at the hovered handle";
  const QPoint other = Corner(1) + QPoint(-r - 3, 0);
  EXPECT_EQ(before.pixel(other), after.pixel(other)) << "the other handles stay as they were";
}

TEST_F(ClockMouse, TheRightClickShowsTheMenuAtThePointAlignedLeft) {
  TFormClock& form = Open();
  const QPoint at(154, 60);
  QCursor::setPos(Target()->mapToGlobal(at));
  bool open_while_shown = false;
  QPoint shown_at;
  QTimer watch;
  // The timer catches the menu while it is up. It returns until a popup exists, notes the state
  // and place, then closes it, so that the values noted last are from the open menu.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr) return;
    open_while_shown = form.MenuOpen;
    shown_at = popup->pos();
    popup->close();
  });
  watch.start(10);
  Send(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
  QApplication::processEvents();
  EXPECT_TRUE(open_while_shown);
  EXPECT_EQ(shown_at, Target()->mapToGlobal(at));
  EXPECT_EQ(form.menuClock->Alignment, paLeft);
  // The mark that was true while the menu showed has to be gone once it has closed.
  EXPECT_FALSE(form.MenuOpen);
  EXPECT_FALSE(form.OpenedFromTray);
}

}  // namespace
