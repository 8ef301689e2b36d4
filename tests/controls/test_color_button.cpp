// The colour swatch: its clicks, a disabled swatch, the caption's minimum
// width and the checkerboard under translucent colours.
#include <gtest/gtest.h>

#include "controls/lmx_color_button.h"
#include "tests/controls/kit_support.h"

namespace {

class ColorButton : public KitForm {
 protected:
  void SetUp() override {
    KitForm::SetUp();
    button = new TLMXColorButton(form);
    button->SetParent(form);
    button->SetBounds(10, 10, 160, 40);
    button->OnClick = [this](TObject*) { ++clicks; };
    Grab(*button);
  }
  TLMXColorButton* button = nullptr;
  int clicks = 0, rclicks = 0;
  const QPoint inside{80, 30};
};

TEST_F(ColorButton, LeftAndRightClicksAndEnter) {
  QTest::mouseClick(W(*button), Qt::LeftButton, {}, inside);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(button->Focused());
  QTest::keyPress(W(*button), Qt::Key_Return);
  EXPECT_EQ(clicks, 2);
  button->OnRClick = [this](TObject*) { ++rclicks; };
  QTest::mousePress(W(*button), Qt::RightButton, {}, inside);
  EXPECT_TRUE(button->ColorScene()->Pressed);
  QTest::mouseRelease(W(*button), Qt::RightButton, {}, inside);
  EXPECT_EQ(rclicks, 1);
  EXPECT_FALSE(button->ColorScene()->Pressed);
  // Released off the swatch: nothing.
  QTest::mousePress(W(*button), Qt::LeftButton, {}, inside);
  QTest::mouseRelease(W(*button), Qt::LeftButton, {}, {1, 1});
  EXPECT_EQ(clicks, 2);
}

TEST_F(ColorButton, RightPressWithoutOnRClickNeitherFocusesNorPresses) {
  QTest::mousePress(W(*button), Qt::RightButton, {}, inside);
  EXPECT_FALSE(button->Focused());
  EXPECT_FALSE(button->ColorScene()->Pressed);
  EXPECT_EQ(GetCapture(), nullptr);
  QTest::mouseRelease(W(*button), Qt::RightButton, {}, inside);
  EXPECT_EQ(clicks, 0);
}

// Faded, it takes no focus either, so that no key goes where it does nothing.
TEST_F(ColorButton, DisabledTakesNoFocusFiresNothingAndLooksFaded) {
  const QImage live = Grab(*button);
  button->SetEnabled(false);
  const QImage faded = Grab(*button);
  EXPECT_GT(brightness(faded.pixel(80, 30)), brightness(live.pixel(80, 30)) + 60);
  button->OnRClick = [this](TObject*) { ++rclicks; };
  QTest::mouseClick(W(*button), Qt::LeftButton, {}, inside);
  EXPECT_FALSE(button->Focused());
  EXPECT_TRUE(button->ColorScene()->Hovered);
  QTest::mouseClick(W(*button), Qt::RightButton, {}, inside);
  QTest::keyPress(W(*button), Qt::Key_Return);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(rclicks, 0);
}

TEST_F(ColorButton, NoCaptionAtTwentyEightPixelsOrLess) {
  button->SetBounds(10, 10, 28, 40);
  Grab(*button);
  EXPECT_FALSE(button->ColorScene()->CaptionShown());
  button->SetBounds(10, 10, 29, 40);
  Grab(*button);
  EXPECT_TRUE(button->ColorScene()->CaptionShown());
  // Too small for a swatch at all: the background only, nothing to hit.
  button->SetBounds(10, 10, 8, 40);
  const QImage image = Grab(*button);
  EXPECT_TRUE(button->ColorScene()->Hit.IsEmpty());
  EXPECT_EQ(image.pixel(4, 20), kFormArgb);
}

TEST_F(ColorButton, TranslucentColourShowsTheCheckerboard) {
  button->SetButtonText("");
  button->SetButtonColor(0x80FF0000u);
  // Two neighbouring squares of the 16-pixel tile, below the gloss.
  const QPoint a(36, 34), b(44, 34);
  QImage image = Grab(*button);
  EXPECT_GT(std::abs(brightness(image.pixel(a)) - brightness(image.pixel(b))), 30);
  EXPECT_GT(qRed(image.pixel(a)), 150);
  button->SetButtonAlpha(false);  // opaque: no squares show through
  image = Grab(*button);
  EXPECT_LE(std::abs(brightness(image.pixel(a)) - brightness(image.pixel(b))), 3);
}

}  // namespace
