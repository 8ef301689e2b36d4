// The information view: layout beside a picture, links lit by the mouse and
// opened through the desktop's opener (recorded here), scrolling.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QRegion>
#include <memory>
#include <string>
#include <vector>

#include "controls/lmx_info_view.h"
#include "core/qsf_bitmaps.h"
#include "platform/win_shell.h"
#include "tests/controls/kit_support.h"

namespace {

// A picture in one opaque colour.
cImage* solid_picture(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
  // OpenNew comes before the pixel loop, because the test expects the image to open before it
  // reaches for bitmap 0 and writes into it.
  auto* image = new cImage(width, height, 0);
  EXPECT_TRUE(image->OpenNew());
  cBitmap* bitmap = image->Bitmap(0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      bitmap->SetPixel(x, y, color_rgb(r, g, b));
      // The colour passed to SetPixel carries only red, green and blue, so the opacity is written
      // on its own.
      bitmap->SetAlpha(x, y, 255);
    }
  return image;
}

// A pixel of a 32-bit bitmap (blue, green, red, alpha in memory) as ARGB.
uint32_t argb_at(const TBitmap& bitmap, int32_t x, int32_t y) {
  // Four bytes a pixel, so column 98 starts at byte 392 of its row. The bytes C8 00 00 FF come out
  // as 0xFF0000C8. Each byte is widened to unsigned before it is shifted, as an alpha of 255 moved
  // up 24 bits would not fit a signed int.
  const uint8_t* p = bitmap.ScanLine(y) + x * 4;
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

class InfoView : public KitForm {
 protected:
  void SetUp() override {
    KitForm::SetUp();
    // Away from every control, so the hover timers find nothing under it.
    QCursor::setPos(0, 0);
    // The spawner stands between the control and the desktop: it records what would be opened,
    // starts nothing and reports success.
    shell_set_spawner([this](const std::vector<std::string>& argv) {
      // Only the exact form "xdg-open" plus one argument is recorded as a target. Any other
      // command line becomes "?", which makes a comparison with the expected address fail.
      opened.push_back(argv.size() == 2 && argv[0] == "xdg-open" ? argv[1] : "?");
      return true;
    });
    control = new TInfoControl(form);
    control->SetParent(form);
    control->SetBounds(10, 10, 400, 200);
    // The 10 is the inset of the scene within the control. On() and the glow test add the same 10
    // to link bounds, so the three must change together.
    scene = std::make_unique<TInfoScene>(control, 10);
    overlay = std::make_unique<TInfoSceneHRefs>(scene.get(), control);
    control->SetScenes(scene.get(), overlay.get());
  }
  void TearDown() override {
    // The control holds plain pointers to both scenes, so it goes first, and the overlay goes
    // before the scene it was built on.
    delete control;
    overlay.reset();
    scene.reset();
    // The spawner captured this fixture, so it must not stay installed once the fixture is gone.
    shell_set_spawner(nullptr);
    KitForm::TearDown();
  }
  void Content(const std::string& text, cImage* picture = nullptr, int32_t gap = 0, double largest = 0) {
    // The width is taken from the control at the time of the call: 400 - 50 gives 350. A failed
    // ASSERT leaves only this helper, and the test that called it goes on.
    ASSERT_TRUE(scene->SetContent(text, control->Width() - 50, 0, 0, largest, gap, picture, true));
    Paint();
  }
  void Paint() {
    control->Repaint();
    QApplication::processEvents();
  }
  std::vector<rHyperLink*> Links() {
    std::vector<rHyperLink*> links;
    // NextLink takes no argument, so the position of the walk is kept in the text itself. Finish
    // one walk before starting another.
    for (rHyperLink* l = scene->Text()->FirstLink(); l != nullptr; l = scene->Text()->NextLink())
      links.push_back(l);
    return links;
  }
  std::vector<rHyperLink*> LinksTo(const std::string& target) {
    std::vector<rHyperLink*> links;
    // A link that wraps has one entry for each fragment, so one target can give several results.
    // The stored target goes through hyperlink_target before it is compared.
    for (rHyperLink* l : Links())
      if (hyperlink_target(l->target) == target) links.push_back(l);
    return links;
  }
  // The middle of a link's recorded area, in control coordinates.
  TPoint On(const rHyperLink* link) const {
    const agg::rect_i b = link->hit->Bounds();
    // Bounds are in scene coordinates: the inset is added and the scroll position taken off. An
    // area from 0 to 100 in an unscrolled control gives 60. The link must have a hit area, as it
    // is not checked here.
    return {(b.x1 + b.x2) / 2 + 10 - control->ScrollX, (b.y1 + b.y2) / 2 + 10 - control->ScrollY};
  }
  void Press(TPoint at) {
    // The message goes straight to the handler, without a Qt event, so the real pointer plays no
    // part.
    TWMLButtonDown m{WM_LBUTTONDOWN, MK_LBUTTON, at.X, at.Y, 0};
    control->WMLButtonDown(m);
  }
  void Release(TPoint at) {
    TWMLButtonUp m{WM_LBUTTONUP, 0, at.X, at.Y, 0};
    control->WMLButtonUp(m);
  }

  TInfoControl* control = nullptr;
  std::unique_ptr<TInfoScene> scene;
  std::unique_ptr<TInfoSceneHRefs> overlay;
  std::vector<std::string> opened;
};

const char* const kTwoLinks =
    "Visit ~<href=\"https://one.example/page\">the first page~> or ~<href=\"http://two.example/\">the "
    "second~>.";

// The states seen here are 0 for an unlit link, 1 for one under the mouse and 2 for a pressed one.
// A link opens on the release, and only if the press was on the same link.
TEST_F(InfoView, PressAndReleaseOnALinkOpensItOnce) {
  Content(kTwoLinks);
  const std::vector<rHyperLink*> one = LinksTo("https://one.example/page");
  const std::vector<rHyperLink*> two = LinksTo("http://two.example/");
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  ASSERT_NE(one[0]->hit, nullptr);
  Press(On(one[0]));
  EXPECT_EQ(control->Pressed(), 1);
  EXPECT_EQ(one[0]->state, 2);
  EXPECT_EQ(two[0]->state, 0);
  // The release is on the last fragment, which is another entry than the pressed one if the link
  // wraps. It still counts as the same link.
  Release(On(one.back()));
  EXPECT_EQ(opened, std::vector<std::string>{"https://one.example/page"});
  EXPECT_EQ(control->Pressed(), 0);
  EXPECT_EQ(one[0]->state, 1);

  // Pressed on one link, released on nothing: nothing opens.
  Press(On(two[0]));
  Release({390, 190});
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(two[0]->state, 0);
  // A release without a press opens nothing either.
  Release(On(two[0]));
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(InfoView, TargetsThatAreNotWebAddressesNeverReachTheOpener) {
  // These targets still become links that light and press like others. It is the opening alone
  // that is refused, so the states are checked as well as the empty record.
  for (const char* target : {"file:///etc/passwd", "javascript:x", "x.desktop", "smb://host/share"}) {
    Content(std::string("~<href=\"") + target + "\">go there~>");
    const std::vector<rHyperLink*> links = LinksTo(target);
    ASSERT_FALSE(links.empty()) << target;
    Press(On(links[0]));
    EXPECT_EQ(links[0]->state, 2) << target;
    Release(On(links[0]));
    EXPECT_EQ(links[0]->state, 1) << target;
  }
  EXPECT_TRUE(opened.empty());
  ASSERT_NE(control->Log.ExceptionLog(), nullptr);
}

TEST_F(InfoView, FragmentsOfOneLinkLightTogether) {
  // 150 - 50 leaves 100 pixels for the text, narrow enough to break the first link over lines.
  control->SetBounds(10, 10, 150, 200);
  Content(
      "A ~<href=\"https://one.example/\">link that runs over several lines~> and "
      "~<href=\"https://two.example/\">another~>");
  const std::vector<rHyperLink*> links = Links();
  ASSERT_GE(links.size(), 3u);
  std::vector<rHyperLink*> first;
  for (rHyperLink* l : links)
    if (hyperlink_target(l->target) == "https://one.example/") first.push_back(l);
  ASSERT_GE(first.size(), 2u);
  ASSERT_NE(first.back()->hit, nullptr);
  // Different top edges prove that the fragments stand on different lines.
  EXPECT_NE(first.front()->hit->Bounds().y1, first.back()->hit->Bounds().y1);
  TWMMouseMove move{WM_MOUSEMOVE, 0, On(first.back()).X, On(first.back()).Y, 0};
  control->WMMouseMove(move);
  for (rHyperLink* l : links)
    EXPECT_EQ(l->state, hyperlink_target(l->target) == "https://one.example/" ? 1 : 0);
  TWMMouseMove away{WM_MOUSEMOVE, 0, 145, 195, 0};
  control->WMMouseMove(away);
  for (rHyperLink* l : links) EXPECT_EQ(l->state, 0);
}

TEST_F(InfoView, NarrowControlLaysOutAtZero) {
  // The layout width is the control's width less 50, never below zero: 400 gives 350, 40 would
  // give -10 and is held at 0, and 50 gives exactly 0. SetBounds alone brings the new width about,
  // without new content.
  Content(kTwoLinks);
  EXPECT_EQ(scene->LayoutWidth(), 350);
  control->SetBounds(10, 10, 40, 200);
  EXPECT_EQ(scene->LayoutWidth(), 0);
  control->SetBounds(10, 10, 50, 200);
  EXPECT_EQ(scene->LayoutWidth(), 0);
}

TEST_F(InfoView, PictureMovesTheTextAndItsLinks) {
  Content(kTwoLinks);
  EXPECT_EQ(scene->TextX(), 0);
  // The text starts after the picture and the gap, 100 + 10 = 110, and loses the same amount of
  // width.
  Content(kTwoLinks, solid_picture(100, 40, 200, 0, 0), 10);
  EXPECT_EQ(scene->TextX(), 110);
  EXPECT_EQ(scene->Indent, 110);
  EXPECT_EQ(scene->LayoutWidth(), 350 - 110);
  const std::vector<rHyperLink*> links = Links();
  ASSERT_NE(links[0]->hit, nullptr);
  EXPECT_GE(links[0]->hit->Bounds().x1, 110);
  // The taller side decides the height: the picture with its gap, 40 + 10 = 50, or the rounded
  // text height.
  EXPECT_EQ(scene->ContentHeight(),
            std::max(50, static_cast<int32_t>(std::lround(scene->Text()->GetTextHeight()))));
}

TEST_F(InfoView, WidePictureIsShrunkToTheLargestWidth) {
  // Both sides shrink by the same factor: 200 by 100 with a largest width of 100 becomes 100 by
  // 50.
  Content("text", solid_picture(200, 100, 0, 0, 200), 10, 100);
  EXPECT_EQ(scene->PictureWidth, 100);
  EXPECT_EQ(scene->PictureHeight, 50);
  TBitmap* bitmap = scene->GetBitmap();
  ASSERT_NE(bitmap, nullptr);
  // One probe just inside the shrunk picture's corner, then one below it and one to its right,
  // which must both be transparent.
  EXPECT_EQ(argb_at(*bitmap, 98, 48), 0xFF0000C8u);
  EXPECT_EQ(argb_at(*bitmap, 98, 52) >> 24, 0u);
  EXPECT_EQ(argb_at(*bitmap, 103, 2) >> 24, 0u);
}

TEST_F(InfoView, WheelScrollsALongPage) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += "word" + std::to_string(i) + " ";
  control->SetBounds(10, 10, 200, 100);
  Content(text);
  ASSERT_GT(scene->ContentHeight(), 100);
  bool handled = false;
  // A delta of -120 is one wheel notch towards the user, which moves down the page.
  control->OnMouseWheel(control, 0, -120, TPoint{50, 50}, handled);
  EXPECT_TRUE(handled);
  EXPECT_GT(control->ScrollY, 0);
  const int32_t down = control->ScrollY;
  control->OnMouseWheel(control, 0, 120, TPoint{50, 50}, handled);
  EXPECT_LT(control->ScrollY, down);
}

TEST_F(InfoView, GlowChangesOnlyTheLinksSurroundings) {
  Content(kTwoLinks);
  // The unlit picture must be grabbed before the pointer moves onto the link.
  const QImage plain = Grab(*control);
  QDir().mkpath("pictures");
  const std::vector<rHyperLink*> links = LinksTo("https://one.example/page");
  // The hover timer follows the real pointer: it is put on the link too.
  QCursor::setPos(control->Widget()->mapToGlobal(QPoint(On(links[0]).X, On(links[0]).Y)));
  bool changed = false;
  ASSERT_EQ(control->LinkTest(On(links[0]).X, On(links[0]).Y, 1, changed), links[0]);
  ASSERT_TRUE(changed);
  // LinkTest changes the link's state, and the overlay is then invalidated so that the next paint
  // shows it.
  overlay->Invalidate(true, 0, 0);
  Paint();
  const QImage lit = Grab(*control);
  // The glow may reach as far as its margin round each lit fragment.
  QRegion allowed;
  for (rHyperLink* l : links) {
    const agg::rect_i b = l->hit->Bounds();
    // The inset is added first, then 10 pixels of glow on each side: an area from 0 to 80 becomes
    // 10 to 90 and then 0 to 100.
    allowed += QRect(b.x1 + 10, b.y1 + 10, b.x2 - b.x1, b.y2 - b.y1).adjusted(-10, -10, 10, 10);
  }
  int differing = 0, outside = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      if (plain.pixel(x, y) == lit.pixel(x, y)) continue;
      ++differing;
      outside += allowed.contains(QPoint(x, y)) ? 0 : 1;
    }
  lit.save("pictures/info-view-lit.png");
  // Without this lower limit, two equal pictures would pass the check for pixels outside.
  EXPECT_GT(differing, 20);
  EXPECT_EQ(outside, 0);
}

}  // namespace
