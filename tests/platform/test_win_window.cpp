// The window functions on a control's handle, the delayed calls that belong
// to a window, the control cursors, and the forms' kinds, size limits, cancel
// keys and modal runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <memory>

#include "platform/vcl_app.h"
#include "platform/vcl_forms.h"
#include "platform/vcl_stdctrls.h"
#include "platform/vcl_sysutils.h"
#include "platform/win_window.h"
#include "tests/wait_until.h"

using namespace std::chrono_literals;

namespace {

void pump() {
  QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

HWND handle_of(QWidget* widget) {
  return reinterpret_cast<HWND>(widget);
}

TEST(DelayedCall, BelongsToItsWindowAndTellsWhetherItOutlivedTheCall) {
  // Without a window the call always runs, and the window is "alive".
  int plain = 0;
  bool plain_alive = false;
  PostDelayedCall(1, nullptr, [&](const TWindowAlive& alive) {
    ++plain;
    plain_alive = alive();
  });
  // A window destroyed before the time comes takes its call with it.
  int dropped = 0;
  auto* gone = new QWidget;
  PostDelayedCall(1, handle_of(gone), [&](const TWindowAlive&) { ++dropped; });
  delete gone;
  // A call that frees its own window learns so; one that leaves it, too.
  auto* freed = new QWidget;
  bool freed_alive = true;
  PostDelayedCall(1, handle_of(freed), [&](const TWindowAlive& alive) {
    delete freed;
    freed_alive = alive();
  });
  QWidget kept;
  bool kept_alive = false;
  int kept_calls = 0;
  PostDelayedCall(1, handle_of(&kept), [&](const TWindowAlive& alive) {
    ++kept_calls;
    kept_alive = alive();
  });
  ASSERT_TRUE(wait_until(
      deadline_in(5s), [&] { return plain == 1 && kept_calls == 1 && !freed_alive; }, pump));
  EXPECT_TRUE(plain_alive);
  EXPECT_TRUE(kept_alive);
  // The dropped call stays dropped once the others have long run.
  PostDelayedCall(20, nullptr, [&](const TWindowAlive&) { ++plain; });
  ASSERT_TRUE(wait_until(
      deadline_in(5s), [&] { return plain == 2; }, pump));
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(kept_calls, 1);
}

TEST(WindowFunctions, PlaceVisibilityEnablingAndCursor) {
  TForm form(nullptr);
  form.SetBounds(40, 50, 200, 100);
  const HWND window = form.Handle();
  // No desktop window before the first show.
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(IsWindow(nullptr));
  form.Show();
  ASSERT_TRUE(wait_until(
      deadline_in(5s), [&] { return IsWindow(window) && IsWindowVisible(window); }, pump));
  EXPECT_FALSE(IsIconic(window));

  MoveWindowFrame(window, 70, 80);
  TRect rect;
  ASSERT_TRUE(GetWindowRect(window, rect));
  EXPECT_EQ(rect.Left, 70);
  EXPECT_EQ(rect.Top, 80);
  EXPECT_GE(rect.Right - rect.Left, 200);
  EXPECT_GE(rect.Bottom - rect.Top, 100);
  EXPECT_FALSE(GetWindowRect(nullptr, rect));

  EnableWindow(window, false);
  EXPECT_FALSE(form.Widget()->isEnabled());
  EnableWindow(window, true);
  EXPECT_TRUE(form.Widget()->isEnabled());

  // An unset cursor shows the arrow; the hand and the arrow go and come back.
  EXPECT_EQ(GetWindowCursor(window), crArrow);
  SetWindowCursor(window, crHandPoint);
  EXPECT_EQ(form.Widget()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(GetWindowCursor(window), crHandPoint);
  SetWindowCursor(window, crArrow);
  EXPECT_EQ(GetWindowCursor(window), crArrow);
  // The default takes the parent's cursor again.
  TPanel panel(&form);
  panel.SetParent(&form);
  SetWindowCursor(window, crHandPoint);
  SetWindowCursor(panel.Handle(), crArrow);
  EXPECT_EQ(panel.Widget()->cursor().shape(), Qt::ArrowCursor);
  SetWindowCursor(panel.Handle(), crDefault);
  EXPECT_FALSE(panel.Widget()->testAttribute(Qt::WA_SetCursor));
  EXPECT_EQ(GetWindowCursor(panel.Handle()), crHandPoint);
  EXPECT_EQ(GetWindowCursor(nullptr), crDefault);
}

TEST(WindowFunctions, OwnerIsTheOwnersTopLevelWindowAndNeverItself) {
  TForm owner(nullptr), dialog(nullptr);
  TPanel panel(&owner);
  panel.SetParent(&owner);
  owner.Show();
  ASSERT_TRUE(wait_until(
      deadline_in(5s), [&] { return IsWindow(owner.Handle()); }, pump));
  // The owner named by one of its controls: the link goes to its window.
  SetWindowOwner(dialog.Handle(), panel.Handle());
  ASSERT_NE(dialog.Widget()->windowHandle(), nullptr);
  EXPECT_EQ(dialog.Widget()->windowHandle()->transientParent(), owner.Widget()->windowHandle());
  // A window is not its own owner.
  SetWindowOwner(owner.Handle(), owner.Handle());
  EXPECT_EQ(owner.Widget()->windowHandle()->transientParent(), nullptr);
}

TEST(FormKinds, BorderIconsStyleAndSizeLimits) {
  TForm dialog(nullptr), tool(nullptr);
  SetFormBorder(dialog, bsDialog, biSystemMenu, fsNormal);
  const Qt::WindowFlags d = dialog.Widget()->windowFlags();
  EXPECT_EQ(d & Qt::WindowType_Mask, Qt::Dialog);
  EXPECT_TRUE(d & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(d & Qt::WindowStaysOnTopHint);
  SetFormBorder(tool, bsToolWindow, 0, fsStayOnTop);
  const Qt::WindowFlags t = tool.Widget()->windowFlags();
  EXPECT_EQ(t & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_FALSE(t & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(t & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(t & Qt::WindowTitleHint);

  SetFormConstraints(dialog, {280, 280, 0, 0});
  EXPECT_EQ(dialog.Widget()->minimumSize(), QSize(280, 280));
  EXPECT_EQ(dialog.Widget()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  SetFormConstraints(tool, {380, 200, 380, 200});
  EXPECT_EQ(tool.Widget()->minimumSize(), QSize(380, 200));
  EXPECT_EQ(tool.Widget()->maximumSize(), QSize(380, 200));
}

TEST(FormCancel, EscInAnyControlAndTheCloseBoxCancelInsteadOfClosing) {
  TForm form(nullptr), other(nullptr);
  TEdit edit(&form);
  edit.SetParent(&form);
  TEdit elsewhere(&other);
  elsewhere.SetParent(&other);
  int cancels = 0;
  SetFormCancel(form, [&] { ++cancels; });
  form.Show();
  other.Show();
  QTest::keyClick(edit.Editor(), Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
  // Other keys go on to the control; Esc in another window is not this one's.
  QTest::keyClicks(edit.Editor(), "ab");
  EXPECT_EQ(edit.Text(), "ab");
  QTest::keyClick(elsewhere.Editor(), Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
  // The window manager's close cancels and leaves the window shown.
  QCloseEvent close;
  QApplication::sendEvent(form.Widget(), &close);
  EXPECT_EQ(cancels, 2);
  EXPECT_FALSE(close.isAccepted());
  EXPECT_TRUE(form.Widget()->isVisible());
}

TEST(ModalRun, EndsWhenDoneAnswersOrTheWindowGoes) {
  auto* form = new TForm(nullptr);
  SetFormModal(*form);
  EXPECT_EQ(form->Widget()->windowModality(), Qt::ApplicationModal);
  form->Show();
  bool done = false;
  int asked_after = 0;
  PostDelayedCall(5, nullptr, [&](const TWindowAlive&) { done = true; });
  ProcessMessagesUntil(*form, [&] { return done; });
  EXPECT_TRUE(done);
  // Freed while the run waits: the run ends and done is not asked again.
  bool freed = false;
  PostDelayedCall(5, nullptr, [&](const TWindowAlive&) {
    delete form;
    freed = true;
  });
  ProcessMessagesUntil(*form, [&] {
    if (freed) ++asked_after;
    return false;
  });
  EXPECT_TRUE(freed);
  EXPECT_EQ(asked_after, 0);
}

TEST(LabelFont, FamilyAndPixelHeight) {
  TLabel label(nullptr);
  SetLabelFont(label, "DejaVu Sans", 14);
  const QFont font = label.Widget()->findChild<QLabel*>()->font();
  EXPECT_EQ(font.family(), QString("DejaVu Sans"));
  EXPECT_EQ(font.pixelSize(), 14);
}

TEST(NumberFormat, DecimalSeparatorFollowsTheLocale) {
  QLocale::setDefault(QLocale(QLocale::German));
  EXPECT_EQ(DecimalSeparator(), ',');
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(DecimalSeparator(), '.');
}

}  // namespace
