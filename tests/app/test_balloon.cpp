// The information balloon: its styles and rows, the layout and the clamp to
// the monitor, the rows the clock's information gives, and the window under
// the offscreen platform (mouse, keys, the deferred show).
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtGui/QEnterEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/com_balloon.h"
#include "controls/lmx_commons.h"
#include "platform/win_desktop.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_matrix.h"
#include "surfaces/qsf_surfaces_vcl.h"
#include "tests/app/app_test_support.h"

namespace {

using app_test::wait_until;

void pump() {
  // Handling one event can post another, so a single round might leave follow-up work undone; five
  // rounds let short chains settle without waiting for time to pass.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------
// Styles and rows

TEST(BalloonStyles, FindStyleIgnoresTrailingBlanksAndCaseOnly) {
  cPopupStyles styles;
  styles.AddStyle("caption", 1, 2, 3, false);
  rPopupStyle* now = styles.AddStyle("now", 4, 5, 6, true);
  styles.AddStyle("now", 7, 8, 9, true);  // the first of equal names wins
  ASSERT_NE(now, nullptr);
  // Compared by address, which tells the two styles named "now" apart and also shows that a style
  // stays where it is while others are added after it.
  EXPECT_EQ(styles.FindStyle("NOW  "), now);
  EXPECT_EQ(styles.FindStyle("now"), now);
  // Blanks in front are part of the name, unlike those behind it, and "nowhere" shows that a
  // matching beginning is not enough.
  EXPECT_EQ(styles.FindStyle(" now"), nullptr);
  EXPECT_EQ(styles.FindStyle("nowhere"), nullptr);
  EXPECT_EQ(styles.FindStyle(""), nullptr);
}

TEST(BalloonStyles, DefaultsAndMargins) {
  cPopupStyles styles;
  EXPECT_EQ(styles.FrameTop, 0xF05885D4u);
  EXPECT_EQ(styles.FrameBottom, 0xF0002D96u);
  EXPECT_EQ(styles.ShadowColor, 0x85000000u);
  EXPECT_TRUE(styles.CaptionHead);
  cPopupEntries entries;
  rPopupEntry* plain = entries.AddEntry("now", "a", "US", "en", "", 3);
  rPopupEntry* small = entries.AddClickableEntry(
      "addon", "b", [](TObject*) {}, "US", "en", "", 3, -8);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(small, nullptr);
  EXPECT_FALSE(plain->Closes);
  EXPECT_TRUE(small->Closes);
  // The plain row has the default margins. The last argument of the small row, -8, is added to the
  // top and bottom ones alone: 17 - 8 = 9 and 20 - 8 = 12, while left and right stay at 30.
  EXPECT_EQ(
      (std::vector<double>{plain->MarginTop, plain->MarginLeft, plain->MarginRight, plain->MarginBottom}),
      (std::vector<double>{17, 30, 30, 20}));
  EXPECT_EQ(
      (std::vector<double>{small->MarginTop, small->MarginLeft, small->MarginRight, small->MarginBottom}),
      (std::vector<double>{9, 30, 30, 12}));
}

// Real text on the measuring canvas: a row of an unknown style is neither
// visible nor takes room; a clickable row without hover and pressed colours
// gets no hit test.
TEST(BalloonStyles, MeasureDecidesVisibilityAndHitTests) {
  cPopupStyles styles;
  styles.AddStyle("plain", 0xFFC5C5C5u, 0xFFFFFFFFu, 0xFF000000u, false);
  styles.AddGradientStyle("button", 1, 2, 3, 4, 5, 6, 0xFF000000u, true);
  // Differs from "button" only in the 0 for one colour, which is enough to deny its rows a hit
  // test.
  styles.AddGradientStyle("no-pressed", 1, 2, 3, 4, 0, 6, 0xFF000000u, true);
  cPopupEntries entries;
  auto click = [](TObject*) {};
  entries.AddEntry("plain", "~<b>Head~>", "", "", "", 3);
  entries.AddEntry("missing", "Lost ~<b>row~> with a long text", "", "", "", 3);
  entries.AddClickableEntry("button", "Press", click, "", "", "", 3, 0);
  entries.AddClickableEntry("no-pressed", "Flat", click, "", "", "", 3, 0);
  entries.AddClickableEntry("plain", "Plain", click, "", "", "", 3, 0);
  ASSERT_TRUE(pin_popup_measure(styles, entries));
  // Five rows went in and the one with the unknown style does not count. Entries are numbered from
  // 1, so Entry(2) is the lost row.
  EXPECT_EQ(entries.VisibleCount(), 4u);
  EXPECT_EQ(entries.FirstVisible(), entries.Entry(1));
  EXPECT_FALSE(entries.Entry(2)->Visible);
  EXPECT_NE(entries.Entry(3)->Hit, nullptr);
  EXPECT_EQ(entries.Entry(4)->Hit, nullptr);
  // This row has a click handler, but its plain style has no hover and pressed colours, so it
  // cannot be hit either.
  EXPECT_EQ(entries.Entry(5)->Hit, nullptr);
  // Loose lower bounds, because the exact size of the text depends on the font at hand.
  EXPECT_GT(entries.Entry(1)->TextWidth, 10);
  EXPECT_GT(entries.Entry(1)->TextHeight, 5);

  rPinPlacement with;
  // The anchor lies far from the monitor's edges, so the clamp stays out of the comparison and
  // only the rows decide the size.
  pin_popup_place(styles, entries, psBottom, 500, 500, TRect{0, 0, 1920, 1080}, with);
  const double height_with = with.H;
  // The same rows without the lost one stack to the same height.
  cPopupEntries fewer;
  fewer.AddEntry("plain", "~<b>Head~>", "", "", "", 3);
  fewer.AddClickableEntry("button", "Press", click, "", "", "", 3, 0);
  fewer.AddClickableEntry("no-pressed", "Flat", click, "", "", "", 3, 0);
  fewer.AddClickableEntry("plain", "Plain", click, "", "", "", 3, 0);
  ASSERT_TRUE(pin_popup_measure(styles, fewer));
  rPinPlacement without;
  pin_popup_place(styles, fewer, psBottom, 500, 500, TRect{0, 0, 1920, 1080}, without);
  EXPECT_DOUBLE_EQ(height_with, without.H);
  EXPECT_DOUBLE_EQ(with.W, without.W);
}

// ---------------------------------------------------------------------------
// Layout with rows of known sizes

// Three rows: a plain one 100 x 25, a small clickable one 140 x 25 and the
// tip 80 x 15; line spacing 5. Widths 160, 200, 110; heights 57, 41, 34.
void fixed_rows(cPopupEntries& entries) {
  // The sizes are set by hand in place of pin_popup_measure, so the layout tests do not depend on
  // fonts. A width is the margins plus the text, 30 + 100 + 30 = 160. A height is the same sum
  // less one line spacing, 17 + 25 + 20 - 5 = 57; the other two give 41 and 34, together 132.
  const struct {
    double width, height;
    double margins[4];
  } rows[] = {{100, 25, {17, 30, 30, 20}}, {140, 25, {9, 30, 30, 12}}, {80, 15, {10, 15, 15, 14}}};
  for (const auto& row : rows) {
    rPopupEntry* e = entries.AddEntry("now", "x", "", "", "", 3);
    e->Visible = true;
    e->TextWidth = row.width;
    e->TextHeight = row.height;
    e->MarginTop = row.margins[0];
    e->MarginLeft = row.margins[1];
    e->MarginRight = row.margins[2];
    e->MarginBottom = row.margins[3];
  }
  // A row that is not visible takes no room.
  entries.AddEntry("gone", "x", "", "", "", 3)->TextWidth = 900;
}

TEST(BalloonLayout, SidesGiveSizePinAndContentBox) {
  // With a content box of 200 x 132, each side of the window gets a border of 20 and the pin's
  // side 20 more: psBottom gives 240 x 192. Its tip lies at (120, 172), so the window goes to 1000
  // - 120 = 880 and 500 - 172 = 328. The side names where the pin sticks out, so psBottom puts the
  // balloon above the anchor.
  const struct {
    uint8_t side;
    int32_t width, height, x, y;
    rPointDouble base1, base2, tip;
    double left, top;
  } cases[] = {
      {psBottom, 240, 192, 880, 328, {110, 152}, {130, 152}, {120, 172}, 20, 20},
      {psTop, 240, 192, 880, 480, {110, 40}, {130, 40}, {120, 20}, 20, 40},
      {psRight, 260, 172, 760, 414, {220, 76}, {220, 96}, {240, 86}, 20, 20},
      {psLeft, 260, 172, 980, 414, {40, 76}, {40, 96}, {20, 86}, 40, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << int{c.side});
    cPopupStyles styles;
    cPopupEntries entries;
    fixed_rows(entries);
    rPinPlacement p;
    pin_popup_place(styles, entries, c.side, 1000, 500, TRect{0, 0, 1920, 1080}, p);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_DOUBLE_EQ(p.W, 200);
    EXPECT_DOUBLE_EQ(p.H, 132);
    EXPECT_DOUBLE_EQ(p.pin[0].x, c.base1.x);
    EXPECT_DOUBLE_EQ(p.pin[0].y, c.base1.y);
    EXPECT_DOUBLE_EQ(p.pin[1].x, c.base2.x);
    EXPECT_DOUBLE_EQ(p.pin[1].y, c.base2.y);
    EXPECT_DOUBLE_EQ(p.pin[2].x, c.tip.x);
    EXPECT_DOUBLE_EQ(p.pin[2].y, c.tip.y);
    // The tip lies on the anchor.
    EXPECT_DOUBLE_EQ(p.x + p.pin[2].x, 1000);
    EXPECT_DOUBLE_EQ(p.y + p.pin[2].y, 500);

    // The rows stack with no gap and share the widest row's right edge.
    const rPopupEntry& first = *entries.Entry(1);
    const rPopupEntry& second = *entries.Entry(2);
    const rPopupEntry& tip = *entries.Entry(3);
    EXPECT_DOUBLE_EQ(first.RowTop, c.top);
    EXPECT_DOUBLE_EQ(second.RowTop, c.top + 57);
    EXPECT_DOUBLE_EQ(tip.RowBottom, c.top + 132);
    EXPECT_DOUBLE_EQ(first.RowRight, c.left + 200);
    EXPECT_DOUBLE_EQ(tip.RowRight, c.left + 200);
    // Slack is what a row lacks to the widest one: 200 - 160 = 40, then 0 for the widest itself,
    // then 200 - 110 = 90.
    EXPECT_DOUBLE_EQ(first.Slack, 40);
    EXPECT_DOUBLE_EQ(second.Slack, 0);
    EXPECT_DOUBLE_EQ(tip.Slack, 90);
    // The second row is checked because its slack is 0, so its text starts right after the left
    // margin of 30 whatever the alignment.
    EXPECT_DOUBLE_EQ(second.TextX, c.left + 30);
    EXPECT_DOUBLE_EQ(second.TextY, c.top + 57 + 9);

    // The shapes are built from the row positions and the pin that pin_popup_place has just filled
    // in, so the placement has to come first.
    ASSERT_TRUE(pin_popup_shapes(styles, entries, p));
    // ContentRect runs top, left, right, bottom, an order unlike TRect's left, top, right, bottom.
    // The window tests below index it in the same way.
    EXPECT_DOUBLE_EQ(styles.ContentRect[0], c.top);
    EXPECT_DOUBLE_EQ(styles.ContentRect[1], c.left);
    EXPECT_DOUBLE_EQ(styles.ContentRect[2], c.left + 200);
    EXPECT_DOUBLE_EQ(styles.ContentRect[3], c.top + 132);
    // The outline reaches the tip; the frame leaves the inner box open.
    const agg::rect_d outline = styles.OutlinePath->GetBounds();
    // The tip widens the bounds on its own side alone: for psLeft the left bound is min(40, 20) =
    // 20, while for psBottom the tip at x 120 lies within the box and the left bound stays at 20,
    // the box's own edge.
    EXPECT_NEAR(outline.x1, std::min(c.left, c.tip.x), 0.5);
    EXPECT_NEAR(outline.x2, std::max(c.left + 200, c.tip.x), 0.5);
    EXPECT_NEAR(outline.y1, std::min(c.top, c.tip.y), 0.5);
    EXPECT_NEAR(outline.y2, std::max(c.top + 132, c.tip.y), 0.5);
    ASSERT_NE(styles.FramePath, nullptr);
    ASSERT_NE(styles.HeadGlossPath, nullptr);
    const agg::rect_d gloss = styles.HeadGlossPath->GetBounds();
    // The gloss covers the upper half of the first row only, 57 / 2 = 28.5 pixels down from the
    // content's top.
    EXPECT_NEAR(gloss.y2, c.top + 57.0 / 2, 0.5);
    for (uint32_t i = 1; i <= 3; ++i) EXPECT_NE(entries.Entry(i)->Background, nullptr);
  }
}

TEST(BalloonLayout, ClampKeepsInsideTheMonitorAndSlidesThePin) {
  const TRect main{0, 0, 1920, 1080};
  // A monitor to the left of the main one, so its x values are negative and a clamp against 0
  // would show up as a wrong place.
  const TRect left{-1280, 0, 0, 1024};
  // In the first case the window would start at 5 - 120 = -115 and is moved to 10, by 125. The pin
  // may follow by 80 at most, so the tip goes from 120 to 40 and no longer meets the anchor. In
  // the last case the move from -20 to 10 is 30, the tip goes to 90, and 10 + 90 = 100 is still
  // the anchor.
  const struct {
    const char* name;
    uint8_t side;
    int32_t ax, ay;
    TRect monitor;
    int32_t x, y;
    rPointDouble tip;
  } cases[] = {
      // Sides 0 and 1 slide at most floor(200/2 - 10 - 10) = 80, sides 2 and 3
      // floor(132/2 - 10 - 10) = 46.
      {"bottom left corner", psBottom, 5, 1075, main, 10, 878, {40, 172}},
      {"top right corner", psTop, 1915, 3, main, 1670, 10, {200, 20}},
      {"bottom right corner", psRight, 1915, 1075, main, 1650, 898, {240, 132}},
      {"top left of the left monitor", psLeft, -1275, 5, left, -1270, 10, {20, 40}},
      {"inside the left monitor", psBottom, -640, 500, left, -760, 328, {120, 172}},
      {"a short move keeps the tip on the anchor", psBottom, 100, 500, main, 10, 328, {90, 172}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cPopupStyles styles;
    cPopupEntries entries;
    fixed_rows(entries);
    rPinPlacement p;
    pin_popup_place(styles, entries, c.side, c.ax, c.ay, c.monitor, p);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    // A margin of 10 pixels to the monitor is kept on all four sides, also where that takes the
    // tip off the anchor.
    EXPECT_GE(p.x, c.monitor.Left + 10);
    EXPECT_GE(p.y, c.monitor.Top + 10);
    EXPECT_LE(p.x + p.width, c.monitor.Right - 10);
    EXPECT_LE(p.y + p.height, c.monitor.Bottom - 10);
    EXPECT_DOUBLE_EQ(p.pin[2].x, c.tip.x);
    EXPECT_DOUBLE_EQ(p.pin[2].y, c.tip.y);
    // The base moves with the tip.
    const bool horizontal = c.side == psBottom || c.side == psTop;
    // The pin slides as a whole: its base stays 20 wide along the edge it sits on, which is
    // horizontal for psBottom and psTop and vertical for the other two.
    EXPECT_DOUBLE_EQ(horizontal ? p.pin[1].x - p.pin[0].x : p.pin[1].y - p.pin[0].y, 20);
  }
}

// ---------------------------------------------------------------------------
// The clock's information

struct rRowWant {
  // One expected row. The flag clickable is compared with the entry's Closes, since in these lists
  // the rows with a command are the ones that close the balloon.
  const char* style;
  const char* text;
  bool clickable;
};

rInfoFacts facts_at_now() {
  rInfoFacts f;
  // Dates are written day, month, year and times hour, minute, second. The 30 seconds matter: one
  // case sets its alarm to exactly this instant.
  f.now = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 8, 30, 0});  // a Saturday
  return f;
}

TEST(BalloonInfo, RowsFollowTheClocksState) {
  const char* caption = "~<b>Larkspur Keepsake~>";
  const char* now = "10:08 ~<b>Now~>";
  const char* tip = "~<fs:pt=\"-1.8\">Right Click on Clock for Menu~>";
  struct rCase {
    const char* name;
    // Changes the facts from their plain state at the fixed time, so each case names only what
    // differs.
    std::function<void(rInfoFacts&)> set;
    std::vector<rRowWant> rows;
  };
  const std::vector<rCase> cases = {
      {"nothing set",
       [](rInfoFacts&) {},
       {{"caption", caption, false},
        {"now", now, false},
        {"addon", "Set ~<b>Alarm~>", true},
        {"tip", tip, false}}},
      {"a named clock, an alarm ahead",
       [](rInfoFacts& f) {
         // The blanks behind the name are kept in the caption's text. They are ignored only when
         // the name is compared with the product's, as the next case shows.
         f.clock_name = "Kitchen  ";
         f.alarm_is = true;
         // Seconds of 0 are left out of the text, giving 11:30, while the next alarm at 7:05:09
         // shows them. An alarm that is set also takes the place of the "Set Alarm" row.
         f.alarm_tm = rTime{11, 30, 0, 0};
         f.alarm_tx = "Wake";
       },
       {{"caption", "~<b>Larkspur Keepsake~>~)~<b>Kitchen  ~>", false},
        {"now", now, false},
        {"alarm-ahead", "11:30 ~<b>Alarm~>~)Wake", true},
        {"tip", tip, false}}},
      {"a clock named as the product says the name once",
       [](rInfoFacts& f) { f.clock_name = " larkspur KEEPSAKE  "; },
       {{"caption", caption, false},
        {"now", now, false},
        {"addon", "Set ~<b>Alarm~>", true},
        {"tip", tip, false}}},
      {"a blank clock name, an alarm past with seconds",
       [](rInfoFacts& f) {
         f.clock_name = "   ";
         f.alarm_is = true;
         // Earlier than 10:08:30, so the row stands above "now": past things come before it and
         // coming ones after it.
         f.alarm_tm = rTime{7, 5, 9, 0};
       },
       {{"caption", caption, false},
        {"alarm-past", "07:05:09 ~<b>Alarm~>", true},
        {"now", now, false},
        {"tip", tip, false}}},
      {"an alarm at this very second is past",
       [](rInfoFacts& f) {
         f.alarm_is = true;
         f.alarm_tm = rTime{10, 8, 30, 0};
       },
       {{"caption", caption, false},
        {"alarm-past", "10:08:30 ~<b>Alarm~>", true},
        {"now", now, false},
        {"tip", tip, false}}},
      {"a countdown ahead",
       [](rInfoFacts& f) {
         // A countdown in use adds the "Play Event" row. An empty name leaves out its line
         // altogether, as the following cases show, instead of leaving a blank one.
         f.cdown_used = true;
         f.cdown_date = rDate{25, 12, 2026, 0};
         f.cdown_time = rTime{16, 0, 0, 0};
         f.cdown_name = "Party";
       },
       {{"caption", caption, false},
        {"addon", "Play ~<b>Event~>", true},
        {"now", now, false},
        {"countdown-ahead", "~<b>Countdown~> Ahead~)Party~)25 December 2026~)16:00 - Friday ", false},
        {"addon", "Set ~<b>Alarm~>", true},
        {"tip", tip, false}}},
      {"a countdown past",
       [](rInfoFacts& f) {
         f.cdown_used = true;
         f.cdown_date = rDate{1, 3, 2026, 0};
         f.cdown_time = rTime{8, 0, 30, 0};
       },
       {{"caption", caption, false},
        {"addon", "Play ~<b>Event~>", true},
        {"countdown-past", "Past Event ~<b>Countup~>~)1 March 2026~)08:00:30 - Sunday ", false},
        {"now", now, false},
        {"addon", "Set ~<b>Alarm~>", true},
        {"tip", tip, false}}},
      {"an annual countdown whose own date passed",
       [](rInfoFacts& f) {
         f.cdown_used = true;
         // An annual countdown gives two rows: its own date as past and its next return as ahead.
         // On 19 December 2026 the 4 July of that year is over, so the next one is in 2027. With
         // use_cd_event the row ahead is clickable and takes the "dyn" style.
         f.cdown_cann = true;
         f.use_cd_event = true;
         f.cdown_date = rDate{4, 7, 2020, 0};
         f.cdown_time = rTime{12, 0, 0, 0};
       },
       {{"caption", caption, false},
        {"addon", "Play ~<b>Event~>", true},
        {"countdown-past", "Past ~<b>Clock Event~>~)4 July 2020~)12:00 - Saturday ", false},
        {"now", now, false},
        {"countdown-ahead-dyn", "~<b>Countdown~> Ahead~)4 July 2027~)12:00 - Sunday ", true},
        {"addon", "Set ~<b>Alarm~>", true},
        {"tip", tip, false}}},
      {"an annual 29 February counts down to 28 February in a common year, as the day tasks fire",
       [](rInfoFacts& f) {
         f.cdown_used = true;
         f.cdown_cann = true;
         // By 19 December 2026 the day has passed for that year, and 2027 has no 29 February.
         // Without use_cd_event the row ahead stays plain and cannot be clicked.
         f.cdown_date = rDate{29, 2, 2024, 0};
         f.cdown_time = rTime{9, 0, 0, 0};
       },
       {{"caption", caption, false},
        {"addon", "Play ~<b>Event~>", true},
        {"countdown-past", "Past ~<b>Clock Event~>~)29 February 2024~)09:00 - Thursday ", false},
        {"now", now, false},
        {"countdown-ahead", "~<b>Countdown~> Ahead~)28 February 2027~)09:00 - Sunday ", false},
        {"addon", "Set ~<b>Alarm~>", true},
        {"tip", tip, false}}},
      {"ringing with a sound playing",
       [](rInfoFacts& f) {
         f.alarm_is = true;
         f.alarm_tm = rTime{23, 59, 59, 0};
         // Ringing and the playing sound each add a row of their own, and neither takes away the
         // alarm that is still ahead.
         f.ringing = true;
         f.sound_playing = true;
       },
       {{"caption", caption, false},
        {"now", now, false},
        {"alarm-ahead", "23:59:59 ~<b>Alarm~>", true},
        {"addon", "~<b>Stop Alarm~>", true},
        {"addon", "~<b>Stop Sound~>", true},
        {"tip", tip, false}}},
  };
  auto click = [](TObject*) {};
  // All five commands are set, so whether a row is clickable depends on the facts alone and not on
  // a missing handler.
  const rInfoCommands commands{click, click, click, click, click};
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.name);
    rInfoFacts facts = facts_at_now();
    c.set(facts);
    cPopupStyles styles;
    cPopupEntries entries;
    build_info_popup(facts, commands, styles, entries);
    // Has to stop the test on a mismatch, because the loop below indexes the wanted rows by the
    // number of entries.
    ASSERT_EQ(entries.Count(), c.rows.size());
    for (uint32_t i = 1; i <= entries.Count(); ++i) {
      const rPopupEntry& e = *entries.Entry(i);
      // Entries count from 1, the wanted rows from 0.
      const rRowWant& want = c.rows[i - 1];
      EXPECT_EQ(e.StyleName, want.style) << "row " << i;
      EXPECT_EQ(e.Text, want.text) << "row " << i;
      EXPECT_EQ(e.Closes, want.clickable) << "row " << i;
      EXPECT_EQ(e.Alignment, 3);
      EXPECT_NE(styles.FindStyle(e.StyleName), nullptr) << "row " << i;
    }
    // The small command rows are 8 pixels shorter at both ends, the tip has
    // its own margins.
    for (uint32_t i = 1; i <= entries.Count(); ++i) {
      const rPopupEntry& e = *entries.Entry(i);
      if (e.StyleName == "addon") {
        EXPECT_EQ(e.MarginTop, 9);
      }
      if (e.StyleName == "tip") {
        EXPECT_EQ(e.MarginLeft, 15);
      }
    }
    const bool dynamic = facts.cdown_used && facts.use_cd_event;
    // Exactly one of the two styles for a countdown ahead is defined in each case, also where no
    // such row is shown.
    EXPECT_EQ(styles.FindStyle("countdown-ahead-dyn") != nullptr, dynamic);
    EXPECT_EQ(styles.FindStyle("countdown-ahead") != nullptr, !dynamic);
  }
}

// ---------------------------------------------------------------------------
// The window

// A balloon with a head, a plain row, a clickable "Set Alarm" row and the
// tip, shown on the offscreen platform.
class BalloonWindow : public testing::Test {
 protected:
  void SetUp() override {
    // A fixed screen of 1280 x 800 makes the positions below the same on whatever display the
    // tests run.
    Screen->SetMonitorLayout({TMonitor{0, true, {0, 0, 1280, 800}, {0, 0, 1280, 800}}});
    rInfoFacts facts = facts_at_now();
    // Only the second command is given. With no alarm among the facts, the "Set Alarm" row uses
    // it, and its clicks are counted.
    build_info_popup(facts,
                     rInfoCommands{nullptr, [this](TObject*) { ++mClicks; }, nullptr, nullptr, nullptr},
                     mStyles, mEntries);
    // Height 14 and line spacing 6 are also what the shell's own balloon has, as
    // ASecondBalloonWaitsForTheFirstToGo checks further down.
    mStyles.PopupCanvas->Font()->Select("Verdana", 0, 14);
    mStyles.LineSpacing = 6;
  }
  void TearDown() override {
    // Null if the balloon closed during the test, as it clears this pointer itself. Otherwise the
    // form goes here, while the styles and entries it was given still exist; the fixture's members
    // die only after TearDown.
    delete mForm;
    pump();
    // Screen is shared by all tests, so the fixed layout has to be undone.
    Screen->UseDesktopMonitors();
  }
  void Show(int32_t x = 600, int32_t y = 300, uint8_t side = psLeft) {
    // The address of mForm is passed, not its value, so that the balloon can set it when it opens
    // and clear it when it goes. The styles and entries stay the fixture's.
    show_pin_popup(Application, x, y, false, &mForm, &mStyles, &mEntries, side);
    ASSERT_NE(mForm, nullptr);
    pump();
  }
  // The first row of the style, or null. "addon" is unique here, because without alarm, countdown
  // and ringing it is the "Set Alarm" row alone.
  rPopupEntry* Row(const char* style) {
    for (uint32_t i = 1; i <= mEntries.Count(); ++i)
      if (mEntries.Entry(i)->StyleName == style) return mEntries.Entry(i);
    return nullptr;
  }
  QPoint Middle(const rPopupEntry& e) {
    // Valid only after Show, which places the rows. The result is in the balloon's own
    // coordinates, as the mouse calls need it.
    return QPoint(static_cast<int>((e.RowLeft + e.RowRight) / 2),
                  static_cast<int>((e.RowTop + e.RowBottom) / 2));
  }
  // The hover timer's step at a point of the balloon.
  void HoverAt(QPoint at) {
    QCursor::setPos(mForm->Widget()->mapToGlobal(at));
    // The step is called by hand after the cursor has moved, so the test need not wait for the
    // timer and no mouse event has to arrive.
    mForm->Control->HoverTimer(nullptr);
    pump();
  }
  // Mouse events go to the control's widget; keys are sent to the form's.
  QWidget* Surface() { return mForm->Control->Widget(); }

  cPopupStyles mStyles;
  cPopupEntries mEntries;
  TFormPinPopup* mForm = nullptr;
  int mClicks = 0;
};

TEST_F(BalloonWindow, ShowsAtItsPlaceWithThePictureAndInputShape) {
  Show(600, 300, psLeft);
  QWidget* w = mForm->Widget();
  EXPECT_TRUE(w->isVisible());
  // Bypassing the window manager keeps it from moving or decorating the balloon, so the position
  // asked for is the position it gets.
  EXPECT_TRUE(w->windowFlags() & Qt::X11BypassWindowManagerHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  // The tip lies on the anchor: side 3 puts it 20 pixels in from the left at
  // the middle of the height.
  EXPECT_EQ(w->pos(), QPoint(580, 300 - mForm->H / 2));
  EXPECT_EQ(w->size(), QSize(mForm->W, mForm->H));
  const QImage& shown = premultiplied_image(mForm->Control->Shown());
  ASSERT_EQ(shown.size(), QSize(mForm->W, mForm->H));
  // With BALLOON_PICTURES set to a folder, the picture is also saved there to be looked at; the
  // checks are the same either way.
  if (const char* folder = std::getenv("BALLOON_PICTURES")) shown.save(QString(folder) + "/balloon.png");
  // Half the content's height down, where the tip lies as long as no clamp has moved it. The tip
  // is at x 20, so the pixels at 23 and 17 are three inside and three outside.
  const double tip_y = mStyles.ContentRect[0] + (mStyles.ContentRect[3] - mStyles.ContentRect[0]) / 2;
  // 3 pixels inside the pin from its tip the frame covers; beyond it nothing.
  EXPECT_GT(qAlpha(shown.pixel(23, static_cast<int>(tip_y))), 200);
  // Beyond it only the faint edge of the drop shadow.
  EXPECT_LT(qAlpha(shown.pixel(17, static_cast<int>(tip_y))), 64);
  EXPECT_EQ(qAlpha(shown.pixel(2, 2)), 0);
  // The frame is blue, the "now" row yellow.
  const QRgb frame = shown.pixel(static_cast<int>(mStyles.ContentRect[1]) + 3, static_cast<int>(tip_y));
  EXPECT_GT(qBlue(frame), qRed(frame) + 40);
  // Taken 60 pixels left of the middle, so that the sample misses the row's letters.
  const QRgb yellow = shown.pixel(Middle(*Row("now")).x() - 60, Middle(*Row("now")).y());
  EXPECT_GT(qRed(yellow), qBlue(yellow) + 80);
  // The head row has no fill of its own: it lies on the frame.
  const rPopupEntry& head = *mEntries.FirstVisible();
  const QRgb on_head = shown.pixel(static_cast<int>(head.RowLeft) + 14, static_cast<int>(head.RowBottom) - 4);
  EXPECT_GT(qBlue(on_head), qRed(on_head) + 40);
  // The pointer is taken where the balloon shows, not in its corners.
  const std::vector<TRect>& input = mForm->Control->InputRegion();
  ASSERT_FALSE(input.empty());
  auto takes = [&](QPoint p) {
    // Right and Bottom are the first pixels outside, so a point on them does not count.
    return std::any_of(input.begin(), input.end(), [&](const TRect& r) {
      return p.x() >= r.Left && p.x() < r.Right && p.y() >= r.Top && p.y() < r.Bottom;
    });
  };
  EXPECT_TRUE(takes(Middle(*Row("now"))));
  EXPECT_FALSE(takes(QPoint(1, 1)));
}

// The styles' colours as the rows show them: the caption's white letters on
// the frame; the "now" row's black ones on gold that lightens towards its
// foot, under a gloss on its upper half; and, having no hover colours, the
// "now" row unchanged under the mouse.
TEST_F(BalloonWindow, RowsShowTheirStylesColours) {
  Show();
  // Kept as a value and not a reference, because the hover further down paints anew and this
  // picture serves as the one before.
  const QImage shown = premultiplied_image(mForm->Control->Shown());
  auto count_in = [&](const rPopupEntry& e, auto&& holds) {
    int n = 0;
    for (int y = static_cast<int>(e.RowTop); y < static_cast<int>(e.RowBottom); ++y)
      for (int x = static_cast<int>(e.RowLeft); x < static_cast<int>(e.RowRight); ++x)
        n += holds(shown.pixel(x, y));
    return n;
  };
  // The limits leave room for the blended edges of letters, so a pixel need not be pure white or
  // black to count.
  auto white = [](QRgb p) { return qRed(p) > 235 && qGreen(p) > 235 && qBlue(p) > 235; };
  auto black = [](QRgb p) { return qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40; };
  const rPopupEntry& head = *mEntries.FirstVisible();
  ASSERT_EQ(head.StyleName, "caption");
  EXPECT_GT(count_in(head, white), 50);
  const rPopupEntry& now = *Row("now");
  EXPECT_GT(count_in(now, black), 20);
  EXPECT_EQ(count_in(now, white), 0);
  // Left of the text: the gloss above the middle, the gold below it.
  const int x = Middle(now).x() - 60, top = static_cast<int>(now.RowTop),
            bottom = static_cast<int>(now.RowBottom);
  const int middle = (top + bottom) / 2;
  // Three samples in one column: a quarter of the way down for the gloss, just below the middle
  // for the bare gold, and near the foot. The few pixels of distance keep them off the borders
  // between the zones.
  const QRgb glossed = shown.pixel(x, top + (middle - top) / 2), upper = shown.pixel(x, middle + 3),
             foot = shown.pixel(x, bottom - 3);
  EXPECT_GT(qRed(upper), qBlue(upper) + 120) << "gold";
  EXPECT_GT(qGreen(foot), qGreen(upper) + 8) << "lighter towards the foot";
  EXPECT_GT(qBlue(glossed), qBlue(upper) + 40) << "the gloss";

  // A QRect made of two points includes both, hence the 1 taken off the right and bottom.
  const QRect row(QPoint(static_cast<int>(now.RowLeft), top),
                  QPoint(static_cast<int>(now.RowRight) - 1, bottom - 1));
  const QImage before = shown.copy(row);
  HoverAt(Middle(now));
  EXPECT_EQ(mForm->Control->HoverKind, hkBody);
  // Only the row is cut out and compared, since the balloon as a whole does change: the close
  // button appears once the mouse is over it.
  EXPECT_TRUE(premultiplied_image(mForm->Control->Shown()).copy(row) == before) << "the now row has no hover colours";
}

TEST_F(BalloonWindow, ClickOnARowRunsItOnceAndCloses) {
  Show();
  rPopupEntry* set = Row("addon");
  ASSERT_NE(set, nullptr);
  ASSERT_NE(set->Hit, nullptr);
  const QPoint at = Middle(*set);
  HoverAt(at);
  EXPECT_EQ(mForm->Control->HoverKind, hkRow);
  EXPECT_EQ(mForm->Control->HoverRow, set);
  EXPECT_EQ(Surface()->cursor().shape(), Qt::PointingHandCursor);
  // The hover fill is orange where the plain one was white and grey.
  const QRgb hovered = premultiplied_image(mForm->Control->Shown()).pixel(at.x() - 70, at.y());
  if (const char* folder = std::getenv("BALLOON_PICTURES"))
    premultiplied_image(mForm->Control->Shown()).save(QString(folder) + "/hover.png");
  EXPECT_GT(qRed(hovered), qBlue(hovered) + 60);
  // A guarded pointer, as the window is destroyed later from the event loop and mForm is cleared
  // by the balloon. It turns null by itself when the window dies.
  QPointer<QWidget> window(mForm->Widget());
  QTest::mouseClick(Surface(), Qt::LeftButton, {}, at);
  // Checked without running the event loop: the command runs within the mouse release, and the
  // window is hidden by then too. Only its destruction comes later.
  EXPECT_EQ(mClicks, 1);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(wait_until([&] {
    pump();
    return window.isNull();
  }));
  EXPECT_EQ(mForm, nullptr);  // the balloon cleared its owner's pointer
}

TEST_F(BalloonWindow, PressReleasedOffTheRowDoesNothing) {
  Show();
  rPopupEntry* set = Row("addon");
  ASSERT_NE(set, nullptr);
  const QPoint at = Middle(*set);
  HoverAt(at);
  // The upper half: glossy light orange under the mouse, plain deep orange
  // while pressed.
  const QPoint upper(at.x() - 70, static_cast<int>(set->RowTop) + 4);
  EXPECT_GT(qGreen(premultiplied_image(mForm->Control->Shown()).pixel(upper)), 200);
  QTest::mousePress(Surface(), Qt::LeftButton, {}, at);
  EXPECT_EQ(mForm->Control->PressKind, hkRow);
  EXPECT_TRUE(mForm->Control->Inside);
  // Paints at once, so the picture can be checked without waiting for a timer.
  mForm->Control->Repaint();
  EXPECT_LT(qGreen(premultiplied_image(mForm->Control->Shown()).pixel(upper)), 180);
  const QPoint off = Middle(*Row("now"));
  QTest::mouseMove(Surface(), off);
  // Moving off the row keeps the press but ends Inside, and the row goes back from its pressed
  // look to its hover look, green above 200 again instead of below 180.
  EXPECT_FALSE(mForm->Control->Inside);
  mForm->Control->Repaint();
  EXPECT_GT(qGreen(premultiplied_image(mForm->Control->Shown()).pixel(upper)), 200);
  HoverAt(off);
  QTest::mouseRelease(Surface(), Qt::LeftButton, {}, off);
  pump();
  HoverAt(off);
  // The release came over another row, so neither the row that was pressed nor the one beneath the
  // pointer acts, and the balloon stays open.
  EXPECT_EQ(mClicks, 0);
  ASSERT_NE(mForm, nullptr);
  EXPECT_TRUE(mForm->Widget()->isVisible());
  EXPECT_EQ(mForm->Control->PressKind, hkNothing);
  // A row that is not clickable is only the body.
  EXPECT_EQ(mForm->Control->HoverKind, hkBody);
  EXPECT_EQ(Surface()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(BalloonWindow, TheHoverTimerRunsOnlyWhileThePointerIsOnTheBalloon) {
  Show();
  TPinPopupControl& control = *mForm->Control;
  // On the 1280 x 800 screen but well clear of the balloon, which opens near x 580.
  const QPoint away(1270, 790);
  // Wherever the pointer was at the show, it leaves the balloon.
  QCursor::setPos(away);
  QEvent leave(QEvent::Leave);
  // Enter and Leave are sent by hand, so the test does not rely on the platform making them when
  // the cursor is set.
  QApplication::sendEvent(Surface(), &leave);
  // The timer stops itself in a step that finds nothing left to do, so one step is needed after
  // the pointer has left.
  control.HoverTimer(nullptr);
  ASSERT_NE(control.HoverFrameTimer(), nullptr);
  EXPECT_FALSE(control.HoverFrameTimer()->Enabled()) << "nothing moves over the balloon";
  const QPoint at = Middle(*Row("addon"));
  QEnterEvent enter{QPointF(at), QPointF(at), QPointF(Surface()->mapToGlobal(at))};
  QApplication::sendEvent(Surface(), &enter);
  EXPECT_TRUE(control.HoverFrameTimer()->Enabled()) << "the pointer came onto it";
  HoverAt(at);
  EXPECT_EQ(control.HoverKind, hkRow);
  QCursor::setPos(away);
  QApplication::sendEvent(Surface(), &leave);
  // Leaving must not stop the timer at once: the row would keep its hover look, because it is the
  // next step that takes it away.
  EXPECT_TRUE(control.HoverFrameTimer()->Enabled()) << "the row's look is still to go";
  control.HoverTimer(nullptr);
  EXPECT_EQ(control.HoverKind, hkNothing);
  EXPECT_FALSE(control.HoverFrameTimer()->Enabled()) << "the look went with the pointer";
}

TEST_F(BalloonWindow, CloseButtonClosesAndKeysDoNot) {
  Show();
  QTest::keyClick(mForm->Widget(), Qt::Key_Escape);
  QTest::keyClick(mForm->Widget(), Qt::Key_Return);
  pump();
  ASSERT_NE(mForm, nullptr);
  EXPECT_TRUE(mForm->Widget()->isVisible());
  // Called directly, Escape and Enter are reported as handled and other keys are not. Even so the
  // balloon stays open, and the rest of the test goes on using it.
  EXPECT_TRUE(mForm->FormKeyPress(27));
  EXPECT_TRUE(mForm->FormKeyPress(13));
  EXPECT_FALSE(mForm->FormKeyPress('a'));

  // The close button shows only once the mouse is over the balloon.
  HoverAt(Middle(*Row("now")));
  EXPECT_EQ(mForm->Control->HoverKind, hkBody);
  // The button is centred on the content's top edge, 18 pixels in from its right, so this point
  // hits it.
  const QPoint button(static_cast<int>(mStyles.ContentRect[2] - 18),
                      static_cast<int>(mStyles.ContentRect[0]));
  HoverAt(button);
  EXPECT_EQ(mForm->Control->HoverKind, hkClose);
  QPointer<QWidget> window(mForm->Widget());
  // Press and release are sent apart so that the state between them can be checked.
  QTest::mousePress(Surface(), Qt::LeftButton, {}, button);
  EXPECT_EQ(mForm->Control->PressKind, hkClose);
  QTest::mouseRelease(Surface(), Qt::LeftButton, {}, button);
  EXPECT_EQ(mClicks, 0);
  EXPECT_TRUE(wait_until([&] {
    pump();
    return window.isNull();
  }));
  EXPECT_EQ(mForm, nullptr);
}

TEST_F(BalloonWindow, NothingShowsWithoutLists) {
  // The address is no form at all, so show_pin_popup must overwrite it without looking behind it.
  // It also has to be null again before TearDown deletes mForm.
  mForm = reinterpret_cast<TFormPinPopup*>(&mClicks);  // any old value is cleared
  show_pin_popup(Application, 10, 10, false, &mForm, nullptr, &mEntries, psBottom);
  EXPECT_EQ(mForm, nullptr);
  show_pin_popup(Application, 10, 10, false, &mForm, &mStyles, nullptr, psBottom);
  EXPECT_EQ(mForm, nullptr);
  // No visible row: no outline, no balloon.
  cPopupEntries lost;
  // The style does not exist, so measuring leaves the list without a visible row.
  lost.AddEntry("missing", "x", "", "", "", 3);
  show_pin_popup(Application, 10, 10, false, &mForm, &mStyles, &lost, psBottom);
  EXPECT_EQ(mForm, nullptr);
}

TEST_F(BalloonWindow, StaysOnTheAnchorsMonitorAtNegativeCoordinates) {
  // Replaces the layout of SetUp and must come before Show, which picks the monitor for the
  // anchor.
  Screen->SetMonitorLayout({TMonitor{0, true, {0, 0, 1280, 800}, {0, 0, 1280, 800}},
                            TMonitor{1, false, {-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}}});
  Show(-1275, 400, psLeft);
  // The tip lies 20 pixels in, so the window would start at -1295. The clamp moves it to -1270,
  // ten pixels inside the left monitor and not over to the main one. The height needs no clamp, so
  // the tip stays level with the anchor.
  EXPECT_EQ(mForm->Widget()->pos().x(), -1270);
  EXPECT_EQ(mForm->Widget()->pos().y(), 400 - mForm->H / 2);
}

// ---------------------------------------------------------------------------
// The shell's balloon and its deferred show

class InfoBalloon : public testing::Test {
 protected:
  void SetUp() override {
    Screen->SetMonitorLayout({TMonitor{0, true, {0, 0, 1280, 800}, {0, 0, 1280, 800}}});
    mMain = new TForm(nullptr);
  }
  void TearDown() override {
    // The balloon goes before the main form it was made with. A test that has deleted the form
    // itself sets mMain to null, which makes the delete below harmless.
    mBalloon.reset();
    delete mMain;
    pump();
    Screen->UseDesktopMonitors();
  }
  void Make() {
    // Called by the tests and not by SetUp, as some set facts first or need another callback. The
    // callback copies mFacts at each request, so a test changes the clock's state by writing to
    // it, and mAsked tells how often the balloon asked.
    mBalloon = std::make_unique<cInfoBalloon>(
        mMain,
        [this](rInfoFacts& f) {
          ++mAsked;
          f = mFacts;
          return true;
        },
        rInfoCommands{});
  }
  // The rows of the open balloon, as style:text.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (uint32_t i = 1; i <= mBalloon->Entries->Count(); ++i)
      rows.push_back(mBalloon->Entries->Entry(i)->StyleName + ":" + mBalloon->Entries->Entry(i)->Text);
    return rows;
  }
  bool HasRow(const std::string& row) const {
    const std::vector<std::string> rows = Rows();
    // The whole text must match, style, colon and markup included.
    return std::find(rows.begin(), rows.end(), row) != rows.end();
  }
  TForm* mMain = nullptr;
  std::unique_ptr<cInfoBalloon> mBalloon;
  rInfoFacts mFacts = facts_at_now();
  int mAsked = 0;
};

// A balloon opened before the alarm tells what the clock does after it: the
// same window, its rows built anew, its pin on the same anchor.
TEST_F(InfoBalloon, AnOpenBalloonFollowsTheAlarmAndTheSound) {
  mFacts.alarm_is = true;
  // Half a minute after the fixed time of 10:08:30, so the alarm is still ahead.
  mFacts.alarm_tm = rTime{10, 9, 0, 0};
  Make();
  mBalloon->ShowInfoPopup(300, 700, psBottom);
  ASSERT_TRUE(mBalloon->IsOpen());
  TFormPinPopup* form = mBalloon->Popup;
  const QRect before = form->Widget()->geometry();
  EXPECT_TRUE(HasRow("alarm-ahead:10:09 ~<b>Alarm~>"));
  const int asked = mAsked;
  // Nothing changed: nothing is built again.
  EXPECT_TRUE(wait_until([&] {
    pump();
    // Waits for two more requests: by the second one, the work that followed the first is over,
    // and an unwanted rebuild would have happened.
    return mAsked > asked + 1;
  }));
  EXPECT_EQ(mBalloon->Popup, form);
  EXPECT_EQ(form->Widget()->geometry(), before);

  // The alarm rings: it is off, the clock rings and its sound plays.
  mFacts.now = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 9, 0, 0});
  // The facts change between two rounds of the event loop, so the balloon sees them all together
  // and not half changed.
  mFacts.alarm_is = false;
  mFacts.ringing = true;
  mFacts.sound_playing = true;
  EXPECT_TRUE(wait_until([&] {
    pump();
    return HasRow("addon:~<b>Stop Alarm~>");
  }));
  EXPECT_EQ(mBalloon->Popup, form) << "the same window";
  EXPECT_TRUE(HasRow("addon:~<b>Stop Sound~>"));
  EXPECT_TRUE(HasRow("now:10:09 ~<b>Now~>"));
  // The alarm is off now, so the row to set one returns. With the two stop rows the list grows
  // from four rows to six.
  EXPECT_TRUE(HasRow("addon:Set ~<b>Alarm~>"));
  EXPECT_FALSE(HasRow("alarm-ahead:10:09 ~<b>Alarm~>"));
  pump();
  const QRect after = form->Widget()->geometry();
  EXPECT_GT(after.height(), before.height()) << "two rows more";
  // The pin's tip stays on the anchor: the balloon grew upwards.
  EXPECT_EQ(after.bottom(), before.bottom());
  // For psBottom the tip lies 20 pixels above the window's lower edge, so the top is the anchor
  // less height - 20. A taller balloon therefore starts higher up.
  EXPECT_EQ(after.y(), 700 - (after.height() - 20));
  // The picture has been drawn anew in the new size, not just the window resized.
  EXPECT_EQ(premultiplied_image(form->Control->Shown()).height(), after.height());

  // Stopped: the rows go again; closed: nothing more is asked.
  mFacts.ringing = false;
  mFacts.sound_playing = false;
  EXPECT_TRUE(wait_until([&] {
    pump();
    return !HasRow("addon:~<b>Stop Alarm~>");
  }));
  mBalloon->Release();
  EXPECT_TRUE(wait_until([&] {
    pump();
    return !mBalloon->IsOpen();
  }));
  const int closed = mAsked;
  // A closed balloon has no sign to wait for, so the test lets 600 milliseconds pass and checks
  // that no request came in.
  QTest::qWait(600);
  pump();
  EXPECT_EQ(mAsked, closed);
}

TEST_F(InfoBalloon, ASecondBalloonWaitsForTheFirstToGo) {
  Make();
  mBalloon->ShowInfoPopup(300, 300, psBottom);
  ASSERT_TRUE(mBalloon->IsOpen());
  TFormPinPopup* first = mBalloon->Popup;
  EXPECT_EQ(mBalloon->Styles->PopupCanvas->Font()->GetHeight(), 14);
  EXPECT_EQ(mBalloon->Styles->LineSpacing, 6);
  QPointer<QWidget> first_window(first->Widget());
  mBalloon->ShowInfoPopup(700, 200, psTop);
  // The first balloon is hidden at once but not yet destroyed, so the place of the second is kept
  // in the Deferred fields until it can open.
  EXPECT_FALSE(first_window->isVisible());
  EXPECT_EQ(mBalloon->DeferredX, 700);
  EXPECT_EQ(mBalloon->DeferredSide, psTop);
  EXPECT_TRUE(wait_until([&] {
    pump();
    return mBalloon->IsOpen() && mBalloon->Popup != first && first_window.isNull();
  }));
  // The new one stands below its anchor.
  EXPECT_EQ(mBalloon->Popup->Widget()->pos().y(), 180);
}

TEST_F(InfoBalloon, NoSkinNoBalloon) {
  mBalloon = std::make_unique<cInfoBalloon>(
      mMain, [](rInfoFacts&) { return false; }, rInfoCommands{});
  mBalloon->ShowInfoPopup(300, 300, psBottom);
  EXPECT_FALSE(mBalloon->IsOpen());
}

TEST_F(InfoBalloon, AMainWindowGoneInBetweenMakesNoCall) {
  Make();
  mBalloon->ShowInfoPopup(300, 300, psBottom);
  ASSERT_TRUE(mBalloon->IsOpen());
  // Leaves a deferred show pending, which is what has to be dropped when its balloon is destroyed.
  mBalloon->ShowInfoPopup(400, 300, psBottom);
  const int asked = mAsked;
  // The shell goes: its balloon, then its window, before the wait is over.
  mBalloon.reset();
  delete mMain;
  // Keeps TearDown from deleting the form a second time.
  mMain = nullptr;
  // Gives a show that is still pending the time to run; it would raise mAsked through the fixture.
  QTest::qWait(150);
  pump();
  EXPECT_EQ(mAsked, asked);
}

TEST(BalloonTray, SideStandsAwayFromTheTaskbar) {
  // The pin takes the taskbar's edge, so it points at the bar while the balloon lies on the other
  // side of it. With false as the first argument the edge is ignored and the pin goes to the
  // bottom.
  EXPECT_EQ(balloon_side_for_taskbar(true, taskbar_right), psRight);
  EXPECT_EQ(balloon_side_for_taskbar(true, taskbar_left), psLeft);
  EXPECT_EQ(balloon_side_for_taskbar(true, taskbar_top), psTop);
  EXPECT_EQ(balloon_side_for_taskbar(true, taskbar_bottom), psBottom);
  EXPECT_EQ(balloon_side_for_taskbar(false, taskbar_right), psBottom);
}

}  // namespace
