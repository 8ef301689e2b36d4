// The window functions on a control's handle, the delayed calls that belong
// to a window, the control cursors, the forms' kinds, size limits, cancel
// keys and modal runs, and the windows that show a picture of their own with
// its alpha: their paint, input regions, pop-up kinds and input hooks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <memory>

#include "platform/vcl_app.h"
#include "platform/vcl_forms.h"
#include "platform/vcl_stdctrls.h"
#include "platform/vcl_sysutils.h"
#include "platform/win_desktop.h"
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

// A control that shows a bitmap of its own, or paints its canvas when it has
// none.
class cPictureControl : public TCustomControl {
 public:
  explicit cPictureControl(TComponent* owner) : TCustomControl(owner) {}
  const TBitmap* Picture = nullptr;
  int Paints = 0;
  void Paint() override { ++Paints; }

 protected:
  const TBitmap* WindowPicture() override { return Picture; }
};

// A 32-bit premultiplied bitmap whose pixel (x, y) is value(x, y).
TBitmap picture_of(int32_t width, int32_t height, bool bottom_up, uint32_t (*value)(int32_t, int32_t)) {
  TBitmap picture(bottom_up);
  picture.SetPixelFormat(pf32bit);
  picture.SetSize(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) reinterpret_cast<uint32_t*>(picture.ScanLine(y))[x] = value(x, y);
  return picture;
}

// Opaque on the left half, half-covered blue in the middle, clear elsewhere.
uint32_t sample_pixel(int32_t x, int32_t y) {
  if (x < 3) return 0xFF102030u;
  if (x == 3 && y >= 1) return 0x80000080u;
  return 0;
}

QImage rendered(QWidget* widget) {
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(0xFFFF0000u);  // what was there before the paint
  widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}

TEST(WindowPicture, ReplacesTheWindowsPixelsAlphaAndAllAndClearsTheRest) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 40, 30);
  cPictureControl control(&form);
  control.SetParent(&form);
  control.SetBounds(0, 0, 8, 6);
  for (const bool bottom_up : {false, true}) {
    SCOPED_TRACE(bottom_up ? "bottom-up" : "top-down");
    const TBitmap picture = picture_of(5, 4, bottom_up, sample_pixel);
    control.Picture = &picture;
    const QImage image = rendered(control.Widget());
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint32_t expected = x < 5 && y < 4 ? sample_pixel(x, y) : 0;
        ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
      }
    EXPECT_EQ(control.Paints, 0) << "a picture is shown instead of the canvas";
  }
  // Without a picture the control paints its canvas as any control does.
  control.Picture = nullptr;
  rendered(control.Widget());
  EXPECT_EQ(control.Paints, 1);
}

TEST(WindowPicture, TheRectangleMarkedIsPaintedOnceTheLoopGetsToIt) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 40, 30);
  cPictureControl control(&form);
  control.SetParent(&form);
  control.SetBounds(0, 0, 20, 20);
  form.Show();
  ASSERT_TRUE(wait_until(
      deadline_in(5s), [&] { return control.Paints > 0; }, pump));
  const int before = control.Paints;
  control.InvalidateRect(2, 3, 4, 5);
  EXPECT_EQ(control.Paints, before) << "not at once";
  ASSERT_TRUE(wait_until(
      deadline_in(5s), [&] { return control.Paints > before; }, pump));
}

TEST(InputRegion, CoverageOfAPictureAndTheRegionSentForAWindow) {
  // The covered pixels in bands of rows: the left columns on row 0, the
  // left columns and the half-covered one below.
  const std::vector<TRect> expected{{0, 0, 3, 1}, {0, 1, 4, 4}};
  EXPECT_EQ(alpha_coverage(picture_of(5, 4, false, sample_pixel)), expected);
  EXPECT_EQ(alpha_coverage(picture_of(5, 4, true, sample_pixel)), expected);
  EXPECT_TRUE(alpha_coverage(TBitmap()).empty());

  auto* backend = dynamic_cast<cDesktopNull*>(&desktop_backend());
  ASSERT_NE(backend, nullptr);
  backend->ClearRequests();
  TForm form(nullptr);
  // Nothing is sent before the window exists.
  EXPECT_FALSE(SetWindowInputRegion(form.Handle(), expected));
  EXPECT_FALSE(ClearWindowInputRegion(form.Handle()));
  EXPECT_TRUE(backend->Requests().empty());
  form.Show();
  ASSERT_TRUE(SetWindowInputRegion(form.Handle(), expected));
  ASSERT_TRUE(ClearWindowInputRegion(form.Handle()));
  ASSERT_EQ(backend->Requests().size(), 2u);
  const rDesktopRequest& region = backend->Requests()[0];
  EXPECT_EQ(region.kind, eDesktopRequest::input_region);
  EXPECT_EQ(region.window, form.Widget()->windowHandle());
  EXPECT_EQ(region.region, (std::vector<QRect>{QRect(0, 0, 3, 1), QRect(0, 1, 4, 3)}));
  EXPECT_EQ(backend->Requests()[1].kind, eDesktopRequest::input_all);
  backend->ClearRequests();
  SetWindowSkipTaskbar(form.Handle(), true);
  ASSERT_EQ(backend->Requests().size(), 1u);
  EXPECT_EQ(backend->Requests()[0].kind, eDesktopRequest::skip_taskbar);
  EXPECT_EQ(backend->Requests()[0].value, 1);
  backend->ClearRequests();
}

TEST(LayeredForms, PopUpAndFramelessKinds) {
  TForm popup(nullptr);
  SetFormPopupLayered(popup);
  const Qt::WindowFlags flags = popup.Widget()->windowFlags();
  for (const Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                    Qt::X11BypassWindowManagerHint, Qt::NoDropShadowWindowHint})
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  EXPECT_TRUE(popup.Widget()->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(popup.Widget()->testAttribute(Qt::WA_ShowWithoutActivating));

  TForm clock(nullptr);
  SetFormLayered(clock);
  EXPECT_TRUE(clock.Widget()->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(clock.Widget()->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_FALSE(clock.Widget()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // The frame comes and goes on the shown window without hiding it.
  clock.Show();
  SetFormFrameless(clock, false);
  EXPECT_FALSE(clock.Widget()->windowHandle()->flags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(clock.Widget()->isVisible());
  SetFormFrameless(clock, true);
  EXPECT_TRUE(clock.Widget()->windowHandle()->flags().testFlag(Qt::FramelessWindowHint));
}

TEST(FormInput, KeyPreviewRightClickCloseRequestAndWatch) {
  TForm form(nullptr);
  TEdit edit(&form);
  edit.SetParent(&form);
  std::vector<char> keys;
  SetFormKeyPreview(form, [&](char key) {
    keys.push_back(key);
    return key == 13;  // Enter is swallowed, Esc goes on
  });
  int right_clicks = 0, closes = 0;
  SetOnRightClick(edit, [&] { ++right_clicks; });
  SetFormCloseRequest(form, [&] { ++closes; });
  form.Show();
  // Keys pressed on the form itself reach the preview first.
  QTest::keyClick(form.Widget(), Qt::Key_Return);
  QTest::keyClick(form.Widget(), Qt::Key_Enter);
  QTest::keyClick(form.Widget(), Qt::Key_Escape);
  QTest::keyClick(form.Widget(), Qt::Key_A);
  EXPECT_EQ(keys, (std::vector<char>{13, 13, 27}));

  // The right press is handled once it is delivered; the left one is not.
  QTest::mousePress(edit.Widget(), Qt::RightButton, {}, QPoint(2, 2));
  QTest::mouseRelease(edit.Widget(), Qt::RightButton, {}, QPoint(2, 2));
  QTest::mouseClick(edit.Widget(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(right_clicks, 0) << "not inside the press";
  ASSERT_TRUE(wait_until(
      deadline_in(5s), [&] { return right_clicks == 1; }, pump));

  // The window manager's close leaves the form shown and calls back later.
  QCloseEvent close;
  QApplication::sendEvent(form.Widget(), &close);
  EXPECT_FALSE(close.isAccepted());
  EXPECT_EQ(closes, 0);
  ASSERT_TRUE(wait_until(
      deadline_in(5s), [&] { return closes == 1; }, pump));
  EXPECT_TRUE(form.Widget()->isVisible());

  auto* gone = new TForm(nullptr);
  const TWindowAlive alive = WatchWindow(gone->Handle());
  EXPECT_TRUE(alive());
  delete gone;
  EXPECT_FALSE(alive());
}

}  // namespace
