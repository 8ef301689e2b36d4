// The push button: clicks, focus, the Enter repeat rule, the grey scheme and
// hover only in the foreground.
#include <gtest/gtest.h>

#include "controls/lmx_button.h"
#include "tests/controls/kit_support.h"

namespace {

class Button : public KitForm {
 protected:
  void SetUp() override {
    KitForm::SetUp();
    button = new TLMXButton(form);
    button->SetParent(form);
    button->SetBounds(20, 20, 160, 40);
    button->SetTabStop(true);
    button->OnClick = [this](TObject* sender) {
      EXPECT_EQ(sender, button);
      ++clicks;
    };
    Grab(*button);  // records the body's outline
  }
  TLMXButton* button = nullptr;
  int clicks = 0;
  const QPoint inside{80, 20};
  const QPoint outside{158, 38};  // in the control, off the body
};

TEST_F(Button, PressAndReleaseOnTheBodyClickOnceAReleaseOffItNever) {
  ASSERT_TRUE(button->ButtonScene()->Hit.HitContains(inside.x(), inside.y()));
  ASSERT_FALSE(button->ButtonScene()->Hit.HitContains(outside.x(), outside.y()));
  MoveTo(*button, inside);
  QTest::mousePress(W(*button), Qt::LeftButton, {}, inside);
  EXPECT_TRUE(button->ButtonScene()->Pressed);
  EXPECT_EQ(GetCapture(), button->Handle());
  EXPECT_TRUE(button->Focused());
  QTest::mouseRelease(W(*button), Qt::LeftButton, {}, inside);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(GetCapture(), nullptr);

  QTest::mousePress(W(*button), Qt::LeftButton, {}, inside);
  QTest::mouseMove(W(*button), QPoint(300, 30));
  QTest::mouseRelease(W(*button), Qt::LeftButton, {}, QPoint(300, 30));
  EXPECT_EQ(clicks, 1);
  // Released off the body without a move in between: still no click.
  QTest::mousePress(W(*button), Qt::LeftButton, {}, inside);
  QTest::mouseRelease(W(*button), Qt::LeftButton, {}, outside);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Button, WithoutTabStopAClickNeitherFocusesNorPressesNorFires) {
  button->SetTabStop(false);
  MoveTo(*button, inside);
  EXPECT_TRUE(button->ButtonScene()->Hovered);
  QTest::mousePress(W(*button), Qt::LeftButton, {}, inside);
  EXPECT_FALSE(button->ButtonScene()->Pressed);
  EXPECT_FALSE(button->Focused());
  EXPECT_EQ(GetCapture(), nullptr);
  QTest::mouseRelease(W(*button), Qt::LeftButton, {}, inside);
  EXPECT_EQ(clicks, 0);
}

TEST_F(Button, EnterHeldDownFiresAtMostOncePerHundredMilliseconds) {
  rFakeClock clock;
  TButtonScene& scene = *button->ButtonScene();
  button->SetAnimate(false);
  QTest::keyPress(W(*button), Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(scene.KeyPressed);
  // Auto-repeats before a tick has cleared the flag do nothing.
  QTest::keyPress(W(*button), Qt::Key_Return, {}, -1);
  clock.now += 100;
  scene.Tick();  // exactly 100 ms: not older yet
  QTest::keyPress(W(*button), Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  clock.now += 1;
  scene.Tick();
  EXPECT_FALSE(scene.KeyPressed);
  QTest::keyPress(W(*button), Qt::Key_Enter);  // the keypad's Enter too
  EXPECT_EQ(clicks, 2);
  // A disabled button takes no keys.
  clock.now += 500;
  scene.Tick();
  button->SetEnabled(false);
  QTest::keyPress(W(*button), Qt::Key_Return);
  EXPECT_EQ(clicks, 2);
}

TEST_F(Button, GreySchemeNeverHoversOrGlowsAndIsDrawnLightened) {
  const uint64_t filtered = button_filter_calls();
  button->SetColorIndex(CLR_GRAY);
  const QImage plain = Grab(*button);
  EXPECT_GT(button_filter_calls(), filtered);
  MoveTo(*button, inside);
  EXPECT_FALSE(button->ButtonScene()->Hovered);
  QTest::mousePress(W(*button), Qt::LeftButton, {}, inside);
  EXPECT_FALSE(button->ButtonScene()->Pressed);
  QTest::mouseRelease(W(*button), Qt::LeftButton, {}, inside);
  EXPECT_EQ(clicks, 0);
  // Focus shows no glow: the picture stays as it was.
  button->SetFocus();
  QApplication::processEvents();
  ASSERT_TRUE(button->ButtonScene()->Focused);
  EXPECT_EQ(Grab(*button), plain);
  // Lightened: the grey body is far paler than the unfiltered grey look.
  EXPECT_GT(brightness(plain.pixel(inside.x(), 30)), 3 * 150);
}

TEST_F(Button, FocusShowsTheGlowOutsideTheBody) {
  const QImage plain = Grab(*button);
  button->SetFocus();
  QApplication::processEvents();
  EXPECT_NE(Grab(*button), plain);
}

// No hover while another window is active; a click still counts, as a
// click on a window brings it forward, even before the window manager has
// made it the active one.
TEST_F(Button, NoHoverWhileAnotherWindowIsActiveButAClickCounts) {
  ActivateOther();
  MoveTo(*button, inside);
  EXPECT_FALSE(button->ButtonScene()->Hovered);
  QTest::mousePress(W(*button), Qt::LeftButton, {}, inside);
  EXPECT_TRUE(button->ButtonScene()->Pressed);
  QTest::mouseRelease(W(*button), Qt::LeftButton, {}, inside);
  EXPECT_EQ(clicks, 1);
  Activate(form);
  MoveTo(*button, QPoint(81, 21));
  EXPECT_TRUE(button->ButtonScene()->Hovered);
}

TEST_F(Button, RichCaptionIsBuiltOnceAndPlainTextOtherwise) {
  button->SetButtonText("~{text <b>}Rich");
  Grab(*button);
  EXPECT_EQ(button->ButtonScene()->RichCaption(), nullptr);  // not "~}" first
  button->SetButtonText("~}~{text <b>}Rich");
  Grab(*button);
  ASSERT_NE(button->ButtonScene()->RichCaption(), nullptr);
  EXPECT_GT(button->ButtonScene()->RichCaption()->BoxWidth(), 0);
  button->SetButtonText("~}~<unclosed");
  Grab(*button);
  EXPECT_EQ(button->ButtonScene()->RichCaption(), nullptr);
}

TEST_F(Button, TickAdvancesThePhaseAndWrapsIt) {
  TButtonScene& scene = *button->ButtonScene();
  MoveTo(*button, inside);  // a tick that starts a hover would restart the phase
  scene.Phase = 200 * 3.141592653589793;
  scene.Tick();
  EXPECT_NEAR(scene.Phase, 3.141592653589793 / 12, 1e-9);
  button->SetAnimate(false);
  scene.Tick();
  EXPECT_NEAR(scene.Phase, 3.141592653589793 / 12, 1e-9);
}

}  // namespace
