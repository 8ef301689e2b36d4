// The label: one parse per caption, layout to the width, scaling of what
// cannot break, and the background it takes from panels and forms.
#include <gtest/gtest.h>

#include "controls/lmx_label.h"
#include "platform/vcl_stdctrls.h"
#include "render/qsf_renderer_text.h"
#include "tests/controls/kit_support.h"

namespace {

// Every test starts with a label of 200 by 40 pixels directly on the form, and resizes it where
// the width matters.
class Label : public KitForm {
 protected:
  void SetUp() override {
    KitForm::SetUp();
    label = new TLMXLabel(form);
    label->SetParent(form);
    label->SetBounds(10, 10, 200, 40);
  }
  // Bounds of the dark ink, x2 inclusive; -1 without any.
  static std::pair<int, int> InkColumns(const QImage& image) {
    int x1 = -1, x2 = -1;
    for (int x = 0; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y)
        if (brightness(image.pixel(x, y)) < 3 * 100) {
          // Columns are visited from left to right, so the first dark one fixes x1 and the last
          // one leaves its number in x2.
          if (x1 < 0) x1 = x;
          x2 = x;
        }
    return {x1, x2};
  }
  TLMXLabel* label = nullptr;
};

TEST_F(Label, CaptionIsParsedOnceUntilItChanges) {
  label->SetCaption("Some text");
  Grab(*label);
  const TLabelScene& scene = *label->LabelScene();
  // The count after the first paint is the baseline, and later checks are relative to it.
  const int formats = scene.Formats();
  ASSERT_NE(scene.Text(), nullptr);
  EXPECT_NE(InkColumns(Grab(*label)).first, -1);
  label->SetLabelColor(0xFF0000FFu);  // a repaint only
  label->SetEnabled(false);
  Grab(*label);
  EXPECT_EQ(scene.Formats(), formats);

  label->SetEnabled(true);
  // The tag is never closed, so the parse fails. The attempt is still counted, and the scene is
  // left without a text.
  label->SetCaption("~<unclosed");
  const QImage failed = Grab(*label);
  EXPECT_EQ(scene.Formats(), formats + 1);
  EXPECT_EQ(scene.Text(), nullptr);
  // Nothing but the background, and no second attempt at the next paints.
  for (int y = 0; y < failed.height(); ++y)
    for (int x = 0; x < failed.width(); ++x) ASSERT_EQ(failed.pixel(x, y), kFormArgb) << x << "," << y;
  label->SetLabelColor(0xFF000000u);
  label->SetBounds(10, 10, 150, 40);
  Grab(*label);
  EXPECT_EQ(scene.Formats(), formats + 1);
  // Each of the format settings asks for a new parse.
  label->SetLineSp(4);
  Grab(*label);
  label->SetAlignHor(ALIGN_CENTER);
  Grab(*label);
  label->SetForceAscii(false);
  Grab(*label);
  EXPECT_EQ(scene.Formats(), formats + 4);
}

TEST_F(Label, FontSizeRepaintsWithoutParsingAgain) {
  label->SetCaption("Some text");
  const QImage small = Grab(*label);
  const int formats = label->LabelScene()->Formats();
  // The size is applied when drawing, so the ink grows wider while the parse count stays.
  label->SetFontSize(16);
  const QImage large = Grab(*label);
  EXPECT_EQ(label->LabelScene()->Formats(), formats);
  EXPECT_GT(InkColumns(large).second - InkColumns(large).first,
            InkColumns(small).second - InkColumns(small).first + 10);
}

TEST_F(Label, UnbreakableWordIsScaledDownToTheWidth) {
  label->SetBounds(10, 10, 60, 40);
  label->SetCaption("Incomprehensibilities");
  const QImage image = Grab(*label);
  const double box = label->LabelScene()->Text()->GetBoxWidth();
  // The test means something only if the unscaled word is wider than the 60-pixel label.
  ASSERT_GT(box, 60);
  const auto [x1, x2] = InkColumns(image);
  EXPECT_GE(x1, 0);
  EXPECT_LE(x2, 59);
  EXPECT_GE(x2, 50);  // scaled, not cut at the edge
}

TEST_F(Label, TakesThePanelsColourOnAPanelAndWhiteOnOtherParents) {
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  panel->SetBounds(0, 100, 300, 100);
  panel->SetColor(0x0000A0FF);  // RGB FF A0 00
  auto* on_panel = new TLMXLabel(form);
  on_panel->SetParent(panel);
  on_panel->SetBounds(5, 5, 100, 20);
  // An empty caption draws no ink, so any pixel shows the background.
  on_panel->SetCaption("");
  EXPECT_EQ(Grab(*on_panel).pixel(50, 10), 0xFFFFA000u);
  // The label ends at x = 105 on the panel, so x = 250 is the panel's own surface.
  EXPECT_EQ(Grab(*panel).pixel(250, 50), 0xFFFFA000u);

  // This parent is neither a panel nor a form, so the label falls back to white until MasterColor
  // is turned off.
  auto* plain = new TCustomControl(form);
  plain->SetParent(form);
  plain->SetBounds(300, 100, 100, 100);
  auto* elsewhere = new TLMXLabel(form);
  elsewhere->SetParent(plain);
  elsewhere->SetCaption("");
  EXPECT_EQ(Grab(*elsewhere).pixel(50, 10), 0xFFFFFFFFu);
  elsewhere->SetMasterColor(false);
  EXPECT_EQ(Grab(*elsewhere).pixel(50, 10), 0xFFF0F0F0u);  // its own clBtnFace
}

}  // namespace

namespace {

TEST_F(Label, ClickFiresOnAReleaseInsideOnly) {
  int clicks = 0;
  label->OnClick = [&](TObject*) { ++clicks; };
  QTest::mouseClick(W(*label), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 1);
  QTest::mousePress(W(*label), Qt::LeftButton, {}, QPoint(5, 5));
  // x = 250 lies beyond the 200-pixel width, so this release ends the press without a click.
  QTest::mouseRelease(W(*label), Qt::LeftButton, {}, QPoint(250, 5));
  EXPECT_EQ(clicks, 1);
}

}  // namespace
