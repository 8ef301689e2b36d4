// When the clock's frames run: while something moves (the pointer over the
// clock as the platform's enter, leave and motion messages tell it, a hover
// look still shown, a press, the ringing, smooth hands) the frames' timer
// ticks at its interval; while the access chord or a click-through clock's
// pointer must be looked for, a poll; otherwise one frame at the turn of
// each second.
#include <QtGui/QEnterEvent>

#include "app/com_clock_mouse.h"
#include "skins/com_skins_keywords.h"
#include "tests/app/clock_mouse_support.h"

namespace {

using clock_mouse_test::ClockMouse;
using clock_test::gFixedNow;

bool gChord = false;
bool chord() {
  return gChord;
}

class ClockWakes : public ClockMouse {
 protected:
  void SetUp() override {
    ClockMouse::SetUp();
    gChord = false;
    Away();
  }
  // The pointer far off the clock's window, on the same monitor.
  void Away() { QCursor::setPos(QPoint(1900, 1070)); }
  // The window system's news that the pointer came onto the clock or left.
  void Enter(QPoint local) {
    QEnterEvent event{QPointF(local), QPointF(local), QPointF(Target()->mapToGlobal(local))};
    QApplication::sendEvent(Target(), &event);
  }
  void Leave() {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(Target(), &event);
  }
  void Move(QPoint local) {
    QCursor::setPos(Target()->mapToGlobal(local));
    Send(QEvent::MouseMove, local, Qt::NoButton, Qt::NoButton);
  }
  // The rate and both timers agree with it: only one of them runs.
  void ExpectRate(eFrameRate rate, const std::string& what) {
    const TClock& clock = *mForm->Clock;
    EXPECT_EQ(clock.FrameRate(), rate) << what;
    EXPECT_EQ(clock.ClockTimer()->Enabled(), rate == eFrameRate::frames) << what;
    EXPECT_EQ(clock.IdleTimer()->Enabled(), rate != eFrameRate::frames) << what;
  }
  uint32_t IdleWait() const { return mForm->Clock->IdleTimer()->Interval(); }
};

TEST(ClockWait, ToJustAfterTheNextWholeSecond) {
  for (auto [ms, wait] : {std::pair{0, 1002u}, {250, 752u}, {999, 3u}, {-5, 1002u}, {1500, 3u}})
    EXPECT_EQ(clock_wait_to_second(ms), wait) << ms;
}

TEST_F(ClockWakes, NothingMovingSleepsToTheTurnOfTheSecond) {
  Open();
  ExpectRate(eFrameRate::second, "the pointer away");
  EXPECT_EQ(mForm->Clock->Pointer(), TClock::ePointer::outside)
      << "off the window: the window system will tell when it comes";
  EXPECT_EQ(IdleWait(), 1002u) << "the fixed clock stands at a whole second";
  EXPECT_EQ(mForm->Clock->ClockTimer()->Interval(), 40u) << "the frames keep their pace for when they run";
  gFixedNow += 250.0 / 86400000.0;
  mForm->Clock->IdleTimer()->OnTimer()(mForm->Clock->IdleTimer());
  ExpectRate(eFrameRate::second, "after the second's frame");
  EXPECT_EQ(IdleWait(), 752u);
  // Without the second hand it still wakes once a second: the day's tasks
  // keep their second.
  mSettings.sh_shand = false;
  mForm->PushSettingsToSkin();
  Step();
  ExpectRate(eFrameRate::second, "without the second hand");
}

TEST_F(ClockWakes, ThePointerOverTheClockRunsTheFramesUntilItsLookIsGone) {
  TFormClock& form = Open();
  TClock& clock = *form.Clock;
  Enter(QPoint(154, 60));
  ExpectRate(eFrameRate::frames, "the pointer came onto the clock");
  Hover(QPoint(154, 60));
  EXPECT_EQ(clock.HoverZone, kZoneFace);
  ExpectRate(eFrameRate::frames, "the pointer on the face");
  // The pointer leaves: the frame after it takes the buttons away, then
  // the clock sleeps again.
  Away();
  Leave();
  ExpectRate(eFrameRate::frames, "a frame is owed after the leave");
  Step();
  EXPECT_EQ(clock.HoverZone, kZoneNone);
  ExpectRate(eFrameRate::second, "the look is gone");
  // A move reaches the clock without an enter (the first after start).
  Move(QPoint(154, 60));
  ExpectRate(eFrameRate::frames, "a move over the clock");
  Away();
  Leave();
  Step();
  ExpectRate(eFrameRate::second, "left again");
}

TEST_F(ClockWakes, AHoverLookFoundByAFrameKeepsTheFramesUntilItEnds) {
  TFormClock& form = Open();
  // No message told of the pointer (a window mapped under it): the
  // second's frame finds it, and the frames run on from there.
  Hover(ButtonPoint(etBUTTON_CLOSE));
  EXPECT_EQ(form.Clock->HoverZone, kZoneClose);
  ExpectRate(eFrameRate::frames, "a button lit");
  Away();
  Step();
  EXPECT_EQ(form.Skin->hover_marks[0], 0) << "the button's look went with the pointer";
  ExpectRate(eFrameRate::second, "nothing lit");
}

TEST_F(ClockWakes, APressKeepsTheFramesEvenOffTheClockUntilItEnds) {
  TFormClock& form = Open();
  const QPoint resize = ButtonPoint(etBUTTON_RESIZE);
  Press(resize);
  Leave();
  Step();
  ExpectRate(eFrameRate::frames, "the resize drag holds the pointer");
  Release(resize);
  Away();
  Leave();
  Step();
  EXPECT_EQ(form.Clock->PressedZone, kZoneNone);
  ExpectRate(eFrameRate::second, "the drag is over");
}

TEST_F(ClockWakes, RingingAndSmoothHandsRunTheFramesAndTheirEndSleeps) {
  TFormClock& form = Open();
  // A test of the alarm's dialog rings the face from outside the frames:
  // the scenes it invalidates wake the sleeping clock at once.
  form.Skin->ClockState = csALARM;
  form.InvalidateScenes();
  EXPECT_EQ(IdleWait(), 1u);
  form.Clock->IdleTimer()->OnTimer()(form.Clock->IdleTimer());
  ExpectRate(eFrameRate::frames, "ringing");
  EXPECT_EQ(form.Skin->animation_phase, 2);
  form.Skin->ClockState = csNONE;
  // The frame after the ringing restarts the animation and puts the clock
  // back in its place; then nothing moves.
  Step();
  EXPECT_EQ(form.Skin->animation_phase, 1);
  EXPECT_EQ(form.CurrentPosition, mSettings.clockpos);
  ExpectRate(eFrameRate::second, "the ringing ended");
  form.Skin->UseSmoothHands = 1;
  Step();
  ExpectRate(eFrameRate::frames, "smooth hands move all the time");
  form.Skin->UseSmoothHands = 0;
  Step();
  ExpectRate(eFrameRate::second, "stepping hands");
}

TEST_F(ClockWakes, TheAccessChordIsPolledOnlyWithItsOptionOn) {
  TFormClock& form = Open();
  TClock& clock = *form.Clock;
  clock.AccessChord = chord;
  Step();
  ExpectRate(eFrameRate::second, "the access key off");
  mSettings.use_acck = true;
  Step();
  ExpectRate(eFrameRate::poll, "the access key on");
  EXPECT_LE(IdleWait(), kClockPollInterval);
  gChord = true;
  clock.IdleTimer()->OnTimer()(clock.IdleTimer());
  EXPECT_TRUE(clock.AccessKey) << "the poll's frame took the chord";
  EXPECT_EQ(form.CurrentPosition, cpKEEPTOP);
  ExpectRate(eFrameRate::poll, "its release is looked for");
  gChord = false;
  clock.IdleTimer()->OnTimer()(clock.IdleTimer());
  EXPECT_FALSE(clock.AccessKey);
  EXPECT_EQ(form.CurrentPosition, mSettings.clockpos);
  mSettings.use_acck = false;
  Step();
  ExpectRate(eFrameRate::second, "the access key off again");
}

TEST_F(ClockWakes, TheChordToldOfByTheWindowSystemNeedsNoPoll) {
  mSettings.use_acck = true;
  TFormClock& form = Open();
  TClock& clock = *form.Clock;
  clock_test::null_backend().SetModifierState(0);
  Step();
  ExpectRate(eFrameRate::second, "the keys are told of");
  clock_test::null_backend().SetModifierState(0x0D);  // Shift, Control, Mod1
  EXPECT_EQ(IdleWait(), 1u) << "a change wakes a frame at once";
  clock.IdleTimer()->OnTimer()(clock.IdleTimer());
  EXPECT_TRUE(clock.AccessKey);
  EXPECT_EQ(form.CurrentPosition, cpKEEPTOP);
  ExpectRate(eFrameRate::second, "held, nothing moves");
  clock_test::null_backend().SetModifierState(0x01);  // Shift alone
  clock.IdleTimer()->OnTimer()(clock.IdleTimer());
  EXPECT_FALSE(clock.AccessKey);
  EXPECT_EQ(form.CurrentPosition, mSettings.clockpos);
  mSettings.use_acck = false;
  clock_test::null_backend().SetModifierState(0x0D);
  EXPECT_EQ(IdleWait(), 1002u) << "with the access key off a change wakes nothing";
  Step();
  EXPECT_FALSE(clock.AccessKey);
}

TEST_F(ClockWakes, AClickThroughClockHiddenOnMouseOverPollsThePointer) {
  mSettings.clk_thru = true;
  mSettings.hid_onmo = true;
  mSettings.trn_hide = 10;
  TFormClock& form = Open();
  TClock& clock = *form.Clock;
  ExpectRate(eFrameRate::poll, "no pointer message reaches a click-through clock");
  QCursor::setPos(Target()->mapToGlobal(QPoint(154, 60)));
  clock.IdleTimer()->OnTimer()(clock.IdleTimer());
  clock.Paint();
  EXPECT_EQ(clock.ShownAlpha(), 10) << "the poll found the pointer on the face";
  ExpectRate(eFrameRate::frames, "while over the clock");
  Away();
  Step();
  EXPECT_EQ(clock.ShownAlpha(), 255);
  ExpectRate(eFrameRate::poll, "off the clock");
  mSettings.hid_onmo = false;
  Step();
  ExpectRate(eFrameRate::second, "click-through alone hears nothing it needs");
}

TEST_F(ClockWakes, AHiddenClockOnlyKeepsItsSecond) {
  TFormClock& form = Open();
  Hover(QPoint(154, 60));
  ExpectRate(eFrameRate::frames, "on the face");
  form.Skin->UseSmoothHands = 1;
  form.Widget()->hide();
  Step();
  ExpectRate(eFrameRate::second, "hidden: the tick alone runs");
  form.Skin->UseSmoothHands = 0;
}

}  // namespace
