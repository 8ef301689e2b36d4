// Timers, the cursor and window queries, and the screen metrics the
// application start hands to the core.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>

#include "core/qsf_base_error.h"
#include "core/qsf_platform_ui.h"
#include "platform/vcl_app.h"
#include "platform/vcl_forms.h"
#include "tests/qt_run_until.h"

namespace {

TEST(Timer, FiresUntilDisabledAndNeedsAnEventAndAnInterval) {
  TTimer timer(nullptr);
  int ticks = 0;
  timer.SetInterval(5);
  // The third tick switches the timer off from inside its own handler, so this also covers a
  // change of state while the event is being delivered.
  timer.SetOnTimer([&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    if (++ticks == 3) timer.SetEnabled(false);
  });
  ASSERT_TRUE(run_until([&] { return ticks == 3; }));
  // A second timer keeps the loop turning; the first stays quiet.
  TTimer witness(nullptr);
  // Five ticks of a timer with the same interval give the first one ample time to fire if it were
  // still running, without a fixed sleep.
  int witness_ticks = 0;
  witness.SetInterval(5);
  witness.SetOnTimer([&](TObject*) { ++witness_ticks; });
  ASSERT_TRUE(run_until([&] { return witness_ticks == 5; }));
  EXPECT_EQ(ticks, 3);
  // Enabled again but with interval 0: still quiet.
  timer.SetInterval(0);
  timer.SetEnabled(true);
  // Set back to 0, otherwise the wait below would be over before the loop turned once.
  witness_ticks = 0;
  ASSERT_TRUE(run_until([&] { return witness_ticks == 5; }));
  EXPECT_EQ(ticks, 3);
  // The timer is still enabled, so giving it an interval is enough to start it again; no second
  // SetEnabled is needed.
  timer.SetInterval(5);
  ASSERT_TRUE(run_until([&] { return ticks == 4; }));
}

TEST(Timer, OwnerFreesItUnlessFreedFirstAndItMayFreeItself) {
  auto* owner = new TComponent(nullptr);
  auto* first = new TTimer(owner);
  new TTimer(owner);
  delete first;
  // A component deleted early must leave its owner's list, or deleting the owner would free it a
  // second time.
  EXPECT_EQ(owner->ComponentCount(), 1);
  delete owner;  // frees the second timer

  auto* self = new TTimer(nullptr);
  bool freed = false;
  self->SetInterval(1);
  // The handler deletes the timer that is calling it and then still uses its capture to set freed.
  // The function object must therefore outlive the timer until the call returns.
  self->SetOnTimer([&](TObject* sender) {
    delete static_cast<TTimer*>(sender);
    freed = true;
  });
  ASSERT_TRUE(run_until([&] { return freed; }));
  // The Qt timer it left behind goes with the next pass of the loop.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class Windows : public testing::Test {
 protected:
  Windows() {
    form.SetBounds(40, 30, 200, 100);
    // The constructor argument makes the form the owner, which frees the control; SetParent below
    // makes it the place where the control is shown. Both are needed, and no test deletes the
    // control itself.
    control = new TCustomControl(&form);
    control->SetParent(&form);
    control->SetBounds(15, 25, 50, 50);
  }
  TForm form{nullptr};
  TCustomControl* control;
};

TEST_F(Windows, CursorPositionInClientCoordinates) {
  form.Show();
  QApplication::processEvents();
  // The form's client area starts inside its frame.
  const QPoint client = form.Widget()->mapToGlobal(QPoint(0, 0));
  // The first number of each sum is the control's offset in the form, the second the point wanted
  // inside the control.
  QCursor::setPos(client + QPoint(15 + 7, 25 + 9));
  TPoint at;
  ASSERT_TRUE(GetCursorPos(at));
  EXPECT_EQ(at, (TPoint{client.x() + 22, client.y() + 34}));
  ASSERT_TRUE(ScreenToClient(control->Handle(), at));
  // The way back from the form's (22, 34): 22 - 15 = 7 and 34 - 25 = 9.
  EXPECT_EQ(at, (TPoint{7, 9}));
  // The form's client corner lies left of and above the control, so its coordinates there are
  // negative and not cut off at 0.
  EXPECT_EQ(control->ScreenToClient({client.x(), client.y()}), (TPoint{-15, -25}));
  EXPECT_EQ(control->ClientToScreen({1, 1}), (TPoint{client.x() + 16, client.y() + 26}));
}

TEST_F(Windows, VisibilityAndForegroundFollowTheForm) {
  EXPECT_FALSE(IsWindowVisible(control->Handle()));  // the form is not shown yet
  form.Show();
  form.Widget()->activateWindow();
  QApplication::processEvents();
  EXPECT_TRUE(IsWindowVisible(control->Handle()));
  EXPECT_EQ(GetForegroundWindow(), form.Handle());
  // Starting from the control, the parent chain leads to the same form handle, so code inside a
  // control can ask whether its own window is in front.
  EXPECT_EQ(GetForegroundWindow(), GetParentForm(control)->Handle());
  control->Hide();
  EXPECT_FALSE(IsWindowVisible(control->Handle()));
  form.Hide();
  QApplication::processEvents();
  // Only checks that the form is no longer in front, since which window follows, if any, is up to
  // the desktop.
  EXPECT_NE(GetForegroundWindow(), form.Handle());
}

TEST(ScreenMetrics, TheApplicationGivesTheCoreThePrimaryScreen) {
  QScreen* primary = QGuiApplication::primaryScreen();
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(screen_width(), primary->geometry().width());
  EXPECT_EQ(screen_height(), primary->geometry().height());
  EXPECT_GT(screen_width(), 0);
  // Adding 0.5 before the cast rounds to the nearest whole number: 95.6 becomes 96.1 and then 96,
  // where the cast alone would give 95.
  EXPECT_EQ(screen_dpi_y(), static_cast<int>(primary->logicalDotsPerInchY() + 0.5));
  EXPECT_EQ(Screen->Width(), screen_width());
  EXPECT_EQ(Screen->PixelsPerInch(), screen_dpi_y());
  ASSERT_GE(Screen->MonitorCount(), 1);
  const TMonitor monitor = Screen->Monitors(0);
  EXPECT_EQ(monitor.Width(), primary->geometry().width());
  EXPECT_TRUE(monitor.Primary);
  // Valid indexes run from 0 to MonitorCount() - 1, so the count itself is the first one out of
  // range.
  EXPECT_THROW(Screen->Monitors(Screen->MonitorCount()), exError);
}

TEST(ApplicationRun, TerminateFromATimerEndsTheRun) {
  TTimer timer(nullptr);
  timer.SetInterval(1);
  // The timer can only fire inside the loop that Run starts, so Terminate is called during the run
  // and not before it.
  timer.SetOnTimer([](TObject*) { Application->Terminate(); });
  Application->Run();
  // The flag stays set after Run has returned.
  EXPECT_TRUE(Application->Terminated());
}

}  // namespace
