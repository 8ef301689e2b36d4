// The banner: the pictures' places, the glowing links, the mouse through the
// rotation of a banner along the left edge, and missing pictures.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QRegion>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/lmx_banner.h"
#include "images/qsf_svg.h"
#include "platform/win_shell.h"
#include "tests/controls/banner_pictures.h"
#include "tests/controls/kit_support.h"

namespace {

// Runs first in this file: before the pictures are registered, a file of the
// picture's name beside the program must not stand in for it.
TEST(BannerPictures, NamesAreNeverLookedForOnTheDisk) {
  // The embedded-file table outlasts a single test, so once the fixture below has registered the
  // pictures the constructor would find this one there and the null check would fail for the wrong
  // reason.
  if (resource_find(kBannerWatermark) != nullptr) GTEST_SKIP() << "registered by an earlier test";
  {
    // A real, loadable SVG goes into the working directory under the resource name, so a fallback
    // to the disk would yield a picture and be noticed.
    std::ifstream in(std::string(CLOCK_SOURCE_DIR) + "/data/banner/twback.svg", std::ios::binary);
    std::ofstream(kBannerWatermark, std::ios::binary) << in.rdbuf();
  }
  TLumenixBanner banner;
  // EXPECT rather than ASSERT, so that a failure still reaches the removal of the file below.
  EXPECT_EQ(banner.Watermark, nullptr);
  std::remove(kBannerWatermark);
}

// An 800 x 69 banner on a shown, active form, with opened pages recorded instead of launched. The
// control gets only a raw pointer to the scene, which the fixture owns.
class Banner : public KitForm {
 protected:
  void SetUp() override {
    KitForm::SetUp();
    // Must come before the banner is made, because its constructor looks the pictures up.
    ASSERT_TRUE(register_banner_pictures());
    // A command of any shape but program plus one argument is recorded as "?", so it cannot match
    // an expected page. The lambda captures this fixture and therefore has to be unset in
    // TearDown.
    shell_set_spawner([this](const std::vector<std::string>& argv) {
      opened.push_back(argv.size() == 2 ? argv[1] : "?");
      return true;
    });
    form->SetBounds(60, 60, 900, 300);
    control = new TLumenixControl(form);
    control->SetParent(form);
    control->SetBounds(0, 0, 800, 69);
    banner = std::make_unique<TLumenixBanner>();
    control->SetScene(banner.get());
    Paint();
  }
  void TearDown() override {
    // The control goes first, while the scene it points to and its parent form still exist.
    delete control;
    banner.reset();
    shell_set_spawner(nullptr);
    KitForm::TearDown();
  }
  // Call this after changing bounds or pictures: the rectangles and hit areas that the tests read
  // are brought up to date by painting.
  void Paint() {
    banner->Repaint();
    control->Repaint();
    QApplication::processEvents();
  }
  // The result is in the banner's own unrotated coordinates, cut to whole pixels.
  static TPoint Middle(const rRectDouble& r) {
    return {static_cast<int32_t>((r.left + r.right) / 2), static_cast<int32_t>((r.top + r.bottom) / 2)};
  }
  // The scene's animation follows the real pointer, so it is moved too.
  void Mouse(uint32_t msg, TPoint at) {
    QCursor::setPos(control->Widget()->mapToGlobal(QPoint(at.X, at.Y)));
    // Moves carry the held left button as well, so a move between press and release is a drag.
    TWMMouse m{msg, msg == WM_LBUTTONUP ? 0u : MK_LBUTTON, at.X, at.Y, 0};
    if (msg == WM_LBUTTONDOWN)
      control->WMLButtonDown(m);
    else if (msg == WM_LBUTTONUP)
      control->WMLButtonUp(m);
    else
      control->WMMouseMove(m);
  }

  TLumenixControl* control = nullptr;
  std::unique_ptr<TLumenixBanner> banner;
  std::vector<std::string> opened;
};

TEST_F(Banner, AllFourPicturesLoad) {
  EXPECT_NE(banner->Product, nullptr);
  EXPECT_NE(banner->Watermark, nullptr);
  EXPECT_NE(banner->Logo, nullptr);
  ASSERT_NE(banner->Photograph, nullptr);
  EXPECT_NE(banner->Photograph->Bitmap(0), nullptr);
}

TEST_F(Banner, ProductPictureWidthFollowsTheBanner) {
  const struct {
    int32_t width;
    // The width is the banner's less 266, at most 564: 829 gives 563 and 830 reaches the limit.
    // 268 still gives 2, but 267 gives 0 rather than 1.
    double product;
  } cases[] = {{800, 534}, {829, 563}, {830, 564}, {1200, 564}, {268, 2}, {267, 0}, {100, 0}};
  for (const auto& c : cases) {
    control->SetBounds(0, 0, c.width, 69);
    Paint();
    SCOPED_TRACE(c.width);
    EXPECT_DOUBLE_EQ(banner->ProductRect.right - banner->ProductRect.left, c.product);
    EXPECT_EQ(banner->Hit1.IsEmpty(), c.product == 0);
    if (c.product > 0) {
      EXPECT_DOUBLE_EQ(banner->ProductRect.left, 10);
      // Top and bottom adding up to the height of 69 puts the middle at 34.5.
      EXPECT_NEAR(banner->ProductRect.top + banner->ProductRect.bottom, 69, 1e-9);  // centred
    }
  }
  // The logo keeps its place at the right edge.
  EXPECT_DOUBLE_EQ(banner->LogoRect.right, 100 - 10);
  EXPECT_DOUBLE_EQ(banner->LogoRect.top, 17);
}

// The place of the release picks the page, not the place of the press.
TEST_F(Banner, PressOnLogoReleaseOnProductOpensTheProductPage) {
  Mouse(WM_LBUTTONDOWN, Middle(banner->LogoRect));
  EXPECT_EQ(banner->Hovered2, 1);
  Mouse(WM_MOUSEMOVE, Middle(banner->ProductRect));
  EXPECT_EQ(banner->Hovered1, 1);
  EXPECT_EQ(banner->Hovered2, 0);
  Mouse(WM_LBUTTONUP, Middle(banner->ProductRect));
  EXPECT_EQ(opened, std::vector<std::string>{kBannerProductPage});
  // On the logo alone: the maker's page; off both: nothing.
  Mouse(WM_LBUTTONDOWN, Middle(banner->LogoRect));
  Mouse(WM_LBUTTONUP, Middle(banner->LogoRect));
  // Left of the product picture, which starts at 10, and above the logo, which starts at 17.
  Mouse(WM_LBUTTONDOWN, {5, 2});
  Mouse(WM_LBUTTONUP, {5, 2});
  EXPECT_EQ(opened, (std::vector<std::string>{kBannerProductPage, kBannerMakerPage}));
}

TEST_F(Banner, NothingReactsOutsideTheForeground) {
  ActivateOther();
  Mouse(WM_MOUSEMOVE, Middle(banner->ProductRect));
  EXPECT_EQ(banner->Hovered1, 0);
  Mouse(WM_LBUTTONDOWN, Middle(banner->ProductRect));
  Mouse(WM_LBUTTONUP, Middle(banner->ProductRect));
  EXPECT_TRUE(opened.empty());
}

TEST_F(Banner, LeftBannerMapsThePointerThroughItsRotation) {
  control->Align = alLeft;
  // The sides are swapped, so the banner's length is still 800 and the product picture keeps its
  // width of 534.
  control->SetBounds(0, 0, 69, 800);
  Paint();
  ASSERT_NE(banner->Transformations(), nullptr);
  EXPECT_DOUBLE_EQ(banner->ProductRect.right - banner->ProductRect.left, 534);
  const TPoint middle = Middle(banner->ProductRect);
  double x = middle.X, y = middle.Y;
  // Passing true turns banner coordinates into control coordinates, overwriting x and y.
  banner->Transformations()->Transform(x, y, true);
  ASSERT_GE(x, 0);
  ASSERT_LT(x, 69);
  ASSERT_GE(y, 0);
  ASSERT_LT(y, 800);
  const TPoint on{static_cast<int32_t>(x), static_cast<int32_t>(y)};
  Mouse(WM_MOUSEMOVE, on);
  EXPECT_EQ(banner->Hovered1, 1);
  // The logo sits at the banner's far end: the control's top.
  double lx = Middle(banner->LogoRect).X, ly = Middle(banner->LogoRect).Y;
  banner->Transformations()->Transform(lx, ly, true);
  EXPECT_LT(ly, 300);
  Mouse(WM_MOUSEMOVE, {static_cast<int32_t>(lx), static_cast<int32_t>(ly)});
  EXPECT_EQ(banner->Hovered2, 1);
  Mouse(WM_LBUTTONDOWN, {static_cast<int32_t>(lx), static_cast<int32_t>(ly)});
  Mouse(WM_LBUTTONUP, {static_cast<int32_t>(lx), static_cast<int32_t>(ly)});
  EXPECT_EQ(opened, std::vector<std::string>{kBannerMakerPage});
}

TEST_F(Banner, MissingPictureLeavesItsAreaDead) {
  banner->Product.reset();
  banner->Photograph.reset();
  Paint();
  EXPECT_TRUE(banner->Hit1.IsEmpty());
  EXPECT_FALSE(banner->Hit2.IsEmpty());
  // With its picture present, the product area would span 10 to 544 here, so this click would open
  // a page.
  Mouse(WM_LBUTTONDOWN, {200, 34});
  Mouse(WM_LBUTTONUP, {200, 34});
  EXPECT_TRUE(opened.empty());
}

TEST_F(Banner, GlowChangesOnlyTheProductPicturesSurroundings) {
  QDir().mkpath("pictures");
  banner->GlowAmount = 60;
  const QImage plain = Grab(*control);
  Mouse(WM_MOUSEMOVE, Middle(banner->ProductRect));
  ASSERT_EQ(banner->Hovered1, 1);
  // Tick changes the amount, so it is set again to leave the hover as the only difference between
  // the two pictures.
  banner->GlowAmount = 60;
  Paint();
  const QImage lit = Grab(*control);
  lit.save("pictures/banner-lit.png");
  const rRectDouble& r = banner->ProductRect;
  // The extra pixel below covers a fractional bottom edge, and the glow may reach 11 pixels
  // further on each side.
  const QRect allowed = QRect(QPoint(int(r.left), int(r.top)), QPoint(int(r.right), int(r.bottom) + 1))
                            .adjusted(-11, -11, 11, 11);
  int differing = 0, outside = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      if (plain.pixel(x, y) == lit.pixel(x, y)) continue;
      ++differing;
      outside += allowed.contains(x, y) ? 0 : 1;
    }
  // Without this, a glow that drew nothing would pass the check below.
  EXPECT_GT(differing, 100);
  EXPECT_EQ(outside, 0);
}

TEST_F(Banner, GlowSwingsBetweenItsBounds) {
  int32_t low = 0, high = 0;
  for (int i = 0; i < 100; ++i) {
    banner->Tick();
    low = std::min(low, banner->GlowAmount);
    high = std::max(high, banner->GlowAmount);
  }
  // Exact equality shows that the amount touches both ends within 100 ticks and never oversteps
  // them.
  EXPECT_EQ(high, 160);
  EXPECT_EQ(low, -110);
}

}  // namespace
