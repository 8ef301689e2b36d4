// The wait form: where it goes and that it is painted before the caller
// blocks.
#include <gtest/gtest.h>

#include <memory>

#include "controls/lmx_wait_form.h"
#include "tests/controls/kit_support.h"

namespace {

class WaitForm : public testing::Test {
 protected:
  void SetUp() override {
    TMonitor monitor;
    monitor.Primary = true;
    monitor.BoundsRect = monitor.WorkareaRect = {0, 0, 1600, 900};
    Screen->SetMonitorLayout({monitor});
  }
  void TearDown() override { Screen->UseDesktopMonitors(); }
};

TEST_F(WaitForm, CentredOverAPlacementFormPartlyOffScreen) {
  TForm placement(nullptr);
  placement.SetBounds(-200, 700, 600, 400);
  std::unique_ptr<TFormWait> wait(show_wait_form("  Loading ... ", &placement));
  EXPECT_EQ(wait->Left(), -200 + (600 - 400) / 2);
  EXPECT_EQ(wait->Top(), 700 + (400 - 42) / 2);
  EXPECT_EQ(wait->Width(), 400);
  EXPECT_EQ(wait->Height(), 42);
}

TEST_F(WaitForm, WithoutPlacementFormCentredOnThePrimaryScreen) {
  std::unique_ptr<TFormWait> wait(show_wait_form("  Loading ... ", nullptr));
  EXPECT_EQ(wait->Left(), (1600 - 400) / 2);
  EXPECT_EQ(wait->Top(), (900 - 42) / 2);
  EXPECT_EQ(wait->Caption(), "Wait Please ...");
}

TEST_F(WaitForm, PaintedWhenTheBlockingCallBegins) {
  std::unique_ptr<TFormWait> wait(show_wait_form("  Loading ... ", nullptr));
  // No event loop ran: what shows now was painted inside the call.
  const THeadingScene& scene = *wait->LMXHeading1->HeadingScene();
  EXPECT_GT(scene.CaptionRoom(), 0);
  EXPECT_EQ(wait->LMXHeading1->CaptionText(), "  Loading ... ");
  EXPECT_TRUE(scene.CustomColors);
  const QImage image = wait->Widget()->grab().toImage();
  // The kit's pale heading pair, the full height, bottom row included.
  const QRgb bottom = image.pixel(5, 41);
  EXPECT_GT(qBlue(bottom), 200);
  EXPECT_GT(qBlue(bottom), qRed(bottom));
  EXPECT_TRUE(wait->Widget()->isVisible());
}

}  // namespace

namespace {

TEST_F(WaitForm, LargerThanTheScreenItStopsAtTheTopLeftCorner) {
  TMonitor small;
  small.Primary = true;
  small.BoundsRect = small.WorkareaRect = {0, 0, 300, 30};
  Screen->SetMonitorLayout({small});
  std::unique_ptr<TFormWait> wait(show_wait_form("  Loading ... ", nullptr));
  EXPECT_EQ(wait->Left(), 1);
  EXPECT_EQ(wait->Top(), 1);
}

}  // namespace
