// The clock text object: date and time masks, the digit glyph layout by
// pixel probes, AM and PM, the turning alarm text and the hour numbers.
#include <cmath>

#include <algorithm>

#include "core/qsf_base_checks.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_platform_file.h"
#include "images/qsf_svg.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_images.h"
#include "skins/com_skins_objects.h"
#include "skins/test_texts_support.h"

namespace {

// Builds a drawing that is one opaque rectangle filling its whole canvas, so that a test can find
// a glyph's edges from alpha alone. A failed open is reported as a test failure with the SVG text,
// but the object is still returned, so callers do not get null.
std::unique_ptr<cImageSVG> rect_svg(int width, int height) {
  const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(width) +
                           "' height='" + std::to_string(height) + "'><rect x='0' y='0' width='" +
                           std::to_string(width) + "' height='" + std::to_string(height) +
                           "' fill='#ff0000'/></svg>";
  auto svg = std::make_unique<cImageSVG>();
  auto flow = cMemoryFlow::CreateFrom(text.data(), static_cast<int64_t>(text.size()));
  EXPECT_TRUE(flow->Open() && svg->Open(flow.get(), nullptr)) << text;
  return svg;
}

// Digits 20 wide but "1", which is 10; the colon dot a 3 x 3 square.
struct rRectGlyphs {
  // Installed by address, so it has to live as long as the installation does. The destructor's
  // body puts nullptr back for both flags before this member is destroyed.
  rDigitGlyphs set{false};
  rRectGlyphs() {
    for (int i = 0; i < 11; ++i) {
      // Index 10 is the colon dot, the others are the digits themselves. The differences from the
      // 20 wide cell come out as 0 for a common digit, 10 for "1" and 17 for the dot.
      const int width = i == 10 ? 3 : i == 1 ? 10 : 20;
      set.glyphs[i].drawing = rect_svg(width, i == 10 ? 3 : 30);
      set.glyphs[i].width_difference = 20 - width;
    }
    set.widest_width = 20;
    // One set serves both flags, so a test may use glyph style 1 or 2 and get the same rectangles.
    digit_glyphs_install(false, &set);
    digit_glyphs_install(true, &set);
  }
  ~rRectGlyphs() {
    digit_glyphs_install(false, nullptr);
    digit_glyphs_install(true, nullptr);
  }
};

// Date and time roles have their mask parsed here, the last argument choosing date words over time
// words. Other roles keep the mask as a plain string, which is why the alarm tests can change
// object->mask later.
std::unique_ptr<rObject> clock_object(uint8_t role, const std::string& mask, double x, double y) {
  auto object = std::make_unique<rObject>();
  object->role = role;
  if (role == etDATE || role == etDIGITS)
    EXPECT_TRUE(parse_clock_mask(object.get(), mask, role == etDATE));
  else
    object->mask = mask;
  set_number(object->x, x);
  set_number(object->y, y);
  return object;
}

TEST(ClockTextMasks, DateMasks) {
  struct rCase {
    const char* mask;
    int day, month, year, weekday;
    const char* text;
  } cases[] = {
      {"XFCAPDAY, D. XFCAPMON YYYY", 19, 12, 2026, 7, "Saturday, 19. December 2026"},
      {"DD.MM.YY", 19, 12, 2026, 7, "19.12.26"},
      {"DD.MM.YY", 5, 1, 2024, 6, "05.01.24"},
      {"YY", 5, 1, 2024, 6, "24"},
      {"YY", 1, 1, 2005, 7, "5"},
      {"D/M/YYYY", 5, 1, 2024, 6, "5/1/2024"},
      {"xsbigday xscapday xslowday XFBIGDAY xflowday", 1, 9, 2024, 1, "SUN Sun sun SUNDAY sunday"},
      {"XSBIGMON XSCAPMON XSLOWMON XFBIGMON XFCAPMON XFLOWMON", 1, 9, 2024, 1,
       "SEP Sep sep SEPTEMBER September september"},
      // Runs of letters that are no word stay as written; so do time words.
      {"Day D HH", 19, 12, 2026, 7, "Day 19 HH"},
      // A weekday or month out of range writes nothing.
      {"[XFCAPDAY|XFCAPMON]", 1, 13, 2024, 0, "[|]"},
  };
  for (const rCase& c : cases) {
    auto object = clock_object(etDATE, c.mask, 0, 0);
    std::string text;
    // Weekdays count from 1 for Sunday to 7 for Saturday, as the cases show, and the caller passes
    // the weekday rather than having it worked out from the date.
    format_clock_mask(object.get(), c.day, c.month, c.year, c.weekday, text);
    EXPECT_EQ(text, c.text) << c.mask;
  }
}

TEST(ClockTextMasks, TimeMasksInBothViews) {
  struct rCase {
    const char* mask;
    uint8_t style;
    bool hours24;
    int hour, minute, second;
    const char* text;
  } cases[] = {
      {"HH:MM:SS", 0, true, 0, 7, 9, "00:07:09"},
      {"HH:MM:SS", 0, false, 0, 7, 9, "00:07:09"},
      {"HH:MM:SS", 0, false, 15, 7, 0, "03:07:00"},
      {"HH:MM:SS", 0, true, 15, 7, 0, "15:07:00"},
      {"H", 0, false, 15, 7, 0, "3"},
      {"H", 0, true, 15, 7, 0, "15"},
      {"H:M:S", 0, false, 12, 5, 3, "12:5:3"},
      {"H.MM uhr", 0, false, 15, 7, 0, "3.07 uhr"},
      // Glyph styles keep only digits and ':' of the literals.
      {"H.MM uhr", 1, false, 15, 7, 0, "307"},
      {"HH:MM a1", 2, false, 15, 7, 0, "03:071"},
      // Date words are literals in a time mask.
      {"HH YYYY", 0, true, 9, 0, 0, "09 YYYY"},
  };
  // In the 12-hour view only the afternoon hours change: 15 becomes 3, while 12 stays 12 and 0
  // stays 0 rather than turning into 12.
  for (const rCase& c : cases) {
    auto object = clock_object(etDIGITS, c.mask, 0, 0);
    // The style is set after the mask was parsed, so dropping literals for glyph styles has to
    // happen while formatting. "HH:MM a1" at 15:07 loses the space and the "a" but keeps the "1",
    // giving 03:071.
    object->style = c.style;
    std::string text;
    format_time_mask(object.get(), c.hours24, c.hour, c.minute, c.second, text);
    EXPECT_EQ(text, c.text) << c.mask << " style " << int(c.style) << " 24h " << c.hours24;
  }
}

TEST(ClockTextGlyphs, WidthAndPlacesByAlignment) {
  rGlyphMetrics metrics{20, 15.0 / 7, 15.0 / 7, 25.0 / 7, 65.0 / 7, 5.0 / 7};
  // Four digit cells of 20, the colon's 15/7 and four gaps of 15/7 between the five characters: 80
  // + 75/7, about 90.71.
  const double width = 4 * 20 + 15.0 / 7 + 4 * 15.0 / 7;
  EXPECT_NEAR(digit_run_width("12:30", metrics), width, 1e-12);
  // Indexed by glyph. The 10 of "1" moves that digit right within its cell, but the 17 of the dot
  // must not move the dots: the places expected below for glyph 10 contain no such shift.
  const double diff[11] = {0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 17};
  struct rCase {
    uint8_t align;
    // Where the run's left edge falls when the text is anchored at x = 100: 100 for left, about
    // 54.64 for center and 9.29 for right alignment.
    double start;
  } cases[] = {{1, 100}, {3, 100 - width / 2}, {2, 100 - width}};
  for (const rCase& c : cases) {
    std::vector<rGlyphPlace> places;
    layout_digit_glyphs("12:30", 100, 10, c.align, metrics, diff, places);
    // Five characters give six places, because the colon is placed as two dots. The assertion
    // stops the test before the indexing below could run past the end.
    ASSERT_EQ(places.size(), 6u);
    const double step = 20 + 15.0 / 7;
    EXPECT_EQ(places[0].glyph, 1);
    EXPECT_NEAR(places[0].x, c.start + 10, 1e-9);  // a narrow digit sits at its cell's right
    EXPECT_NEAR(places[1].x, c.start + step, 1e-9);
    EXPECT_EQ(places[2].glyph, 10);
    EXPECT_NEAR(places[2].x, c.start + 2 * step + 5.0 / 7, 1e-9);
    EXPECT_NEAR(places[2].y, 10 + 25.0 / 7, 1e-9);
    EXPECT_NEAR(places[3].x, c.start + 2 * step, 1e-9);
    EXPECT_NEAR(places[3].y, 10 + 65.0 / 7, 1e-9);
    // The digit after the colon follows the colon's 15/7 and one more gap of 15/7, so it starts
    // 30/7 after the colon does, not a full step.
    EXPECT_NEAR(places[4].x, c.start + 2 * step + 30.0 / 7, 1e-9);
    EXPECT_NEAR(places[5].x, c.start + 3 * step + 30.0 / 7, 1e-9);
  }
}

// The left edge of the glyph starting near x: ink from the next whole pixel
// on, none two pixels before.
void expect_edge(const rTextScene& scene, double x, int row, const std::string& what) {
  // The pixels around the edge are skipped because antialiasing may cover them partly. For x =
  // 42.14 the probes are column 44, which must be nearly opaque, and column 41, which must be
  // empty.
  const int inside = static_cast<int>(std::ceil(x)) + 1, outside = static_cast<int>(std::floor(x)) - 1;
  EXPECT_GT(scene.target.Alpha(inside, row), 200) << what << " at " << x;
  EXPECT_EQ(scene.target.Alpha(outside, row), 0) << what << " at " << x;
}

TEST(ClockTextGlyphs, TimeDrawnGlyphByGlyph) {
  rRectGlyphs glyphs;
  const double width = 4 * 20 + 5 * 15.0 / 7, step = 20 + 15.0 / 7;
  struct rCase {
    uint8_t align;
    // The anchor is moved with the alignment so that the run starts at x = 20 in each case: 20,
    // about 65.36 and about 110.71. One set of expected columns then serves all three.
    double start;
    const char* name;
  } cases[] = {{1, 20, "left"}, {3, 20 + width / 2, "center"}, {2, 20 + width, "right"}};
  for (const rCase& c : cases) {
    rTextScene scene(140, 60);
    scene.skin->Use24View = 0;
    scene.skin->time = {12, 30, 0, 0};
    auto object = clock_object(etDIGITS, "HH:MM", c.start, 10);
    object->style = 1;
    scene.Surface()->SetTextAlignment(c.align, 5);
    object->Draw(scene.Surface(), scene.skin.get());
    if (c.align == 1) scene.target.WritePng("texts_glyphs_1230");
    const double x = 20;
    // Row 25 lies inside the digits, which reach from y = 10 to 40, but below both colon dots,
    // which by the layout end near y = 22. At a dot's row the empty probe just left of "3" would
    // hit the colon.
    expect_edge(scene, x + 10, 25, std::string(c.name) + " 1");
    expect_edge(scene, x + step, 25, std::string(c.name) + " 2");
    expect_edge(scene, x + 2 * step + 30.0 / 7, 25, std::string(c.name) + " 3");
    expect_edge(scene, x + 3 * step + 30.0 / 7, 25, std::string(c.name) + " 0");
    // The colon's two dots, the upper one shifted right.
    EXPECT_GT(scene.target.Alpha(static_cast<int>(x + 2 * step + 2), 15), 0) << c.name;
    EXPECT_GT(scene.target.Alpha(static_cast<int>(x + 2 * step + 1), 20), 0) << c.name;
    EXPECT_EQ(scene.ColumnInk(0, static_cast<int>(x) - 1), 0) << c.name;
    EXPECT_EQ(scene.ColumnInk(static_cast<int>(std::ceil(x + width)) + 1, 140), 0) << c.name;
  }
}

TEST(ClockTextGlyphs, MatrixTranslationKeepsAdvancesScaleStretchesThem) {
  rRectGlyphs glyphs;
  auto draw = [&](rTextScene& scene, int kind, double a, double b) {
    scene.skin->time = {12, 30, 0, 0};
    auto object = clock_object(etDIGITS, "HH:MM", 10, 10);
    object->style = 2;
    rDrawEntry* entry = scene.List()->AddEntry();
    entry->Name = "m";
    auto matrix = std::make_unique<rObjMatrix>();
    // Kind 0 leaves the matrix without operations, so the plain picture takes the same route
    // through a transform target as the others. Kind 1 is used as a translation by (a, b), kind 3
    // as a scale.
    if (kind != 0) {
      rObjMatrix::rOperation op;
      op.kind = static_cast<uint8_t>(kind);
      set_number(op.a, a);
      set_number(op.b, b);
      matrix->operations.push_back(std::move(op));
    }
    entry->SetObject(opcMatrix, std::move(matrix));
    object->transform.target = entry;
    scene.Surface()->SetTextAlignment(1, 5);
    object->Draw(scene.Surface(), scene.skin.get());
  };
  rTextScene plain(240, 60), moved(240, 60), wide(240, 60);
  draw(plain, 0, 0, 0);
  draw(moved, 1, 50, 7);
  draw(wide, 3, 2, 1);
  wide.target.WritePng("texts_glyphs_scaled");
  // A translation moves the glyphs as a whole and leaves the advances alone.
  int compared = 0;
  // The compared area is 180 by 50, so its shifted copy ends at column 229 and row 56, still
  // inside the 240 by 60 scene. Counting the inked pixels keeps two blank pictures from passing.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 180; ++x) {
      EXPECT_EQ(plain.target.Alpha(x, y), moved.target.Alpha(x + 50, y + 7)) << x << "," << y;
      compared += plain.target.Alpha(x, y) != 0;
    }
  EXPECT_GT(compared, 0);
  // The narrow "1" starts at 10 + 10 + 50 = 70 once moved, so ink this far left would mean that
  // something was also drawn at the old place.
  EXPECT_EQ(moved.ColumnInk(0, 58), 0);
  // A horizontal scale of 2 doubles the advances, the glyphs and how far a
  // narrow glyph sits in from its cell's left.
  const double step = 2 * (20 + 15.0 / 7);
  // The scale works from the text's own point: x stays 10 and only the inset of "1" doubles from
  // 10 to 20, which puts the edge at 30.
  expect_edge(wide, 10 + 20, 25, "scaled 1");
  expect_edge(wide, 10 + step, 25, "scaled 2");
  // The second glyph, now 40 wide, covers about 54.3 to 94.3. Column 92 is near its right end,
  // while a glyph left at 20 wide would stop near 74.
  EXPECT_GT(wide.target.Alpha(static_cast<int>(10 + step + 38), 25), 200);
}

// The program's own digit drawings, loaded as the start-up set loads them.
void load_real_glyphs(rDigitGlyphs& set, bool ndigit) {
  set.Destroy();
  for (int i = 0; i < rDigitGlyphs::kGlyphs; ++i) {
    std::string name = std::string(ndigit ? "digit_n" : "digit_i") + (i < 10 ? std::to_string(i) : "dot");
    rDigitGlyphs::rGlyph& glyph = set.glyphs[i];
    glyph.drawing.reset(
        load_svg_file(file_name_from_native(std::string(CLOCK_DIGITS_DIR) + "/" + name + ".svg")));
    ASSERT_NE(glyph.drawing, nullptr) << name;
    rRectDouble bounds{};
    glyph.drawing->GetBounds(bounds);
    glyph.left = bounds.left, glyph.right = bounds.right;
    set.widest_width = std::max(set.widest_width, bounds.right - bounds.left);
  }
  for (rDigitGlyphs::rGlyph& glyph : set.glyphs)
    glyph.width_difference = set.widest_width - (glyph.right - glyph.left);
}

TEST(ClockTextGlyphs, BuiltInSetsDrawWithinTheirRun) {
  for (bool ndigit : {false, true}) {
    rDigitGlyphs set(false);
    load_real_glyphs(set, ndigit);
    digit_glyphs_install(ndigit, &set);
    rTextScene scene(200, 60);
    scene.skin->Use24View = 0;
    scene.skin->time = {15, 7, 0, 0};
    auto object = clock_object(etDIGITS, "HH:MM", 100, 10);
    // Style and set have to agree: style 2 goes with the set installed under true, style 1 with
    // the one under false.
    object->style = ndigit ? 2 : 1;
    scene.Surface()->SetTextAlignment(3, 5);
    object->Draw(scene.Surface(), scene.skin.get());
    scene.target.WritePng(ndigit ? "texts_ndigit_0307" : "texts_idigit_0307");
    // The set is local to this pass of the loop, so it is uninstalled before it goes out of scope.
    digit_glyphs_install(ndigit, nullptr);
    // Only the cell width, the colon width and the gap enter the run's width, so the dot offsets
    // can stay 0.
    rGlyphMetrics metrics{set.widest_width, 15.0 / 7, 15.0 / 7, 0, 0, 0};
    const double half = digit_run_width("03:07", metrics) / 2;
    EXPECT_GT(scene.ColumnInk(static_cast<int>(100 - half), static_cast<int>(100 - half + set.widest_width)),
              0);
    EXPECT_EQ(scene.ColumnInk(0, static_cast<int>(100 - half) - 2), 0) << ndigit;
    EXPECT_EQ(scene.ColumnInk(static_cast<int>(100 + half) + 3, 200), 0) << ndigit;
  }
}

TEST(ClockTextRoles, AmUntilNoonPmFromNoon) {
  struct rCase {
    int hour, minute;
    bool am;
  } cases[] = {{0, 0, true}, {11, 59, true}, {12, 0, false}, {23, 59, false}};
  for (const rCase& c : cases) {
    for (uint8_t role : {etAM, etPM}) {
      rTextScene scene;
      scene.skin->time = {static_cast<uint16_t>(c.hour), static_cast<uint16_t>(c.minute), 0, 0};
      auto object = clock_object(role, role == etAM ? "AM" : "PM", 20, 40);
      object->Draw(scene.Surface(), scene.skin.get());
      // At each moment exactly one of the two objects may leave ink. At 11:59 the AM object must
      // draw and the PM object must not; at 12:00 it is the other way round.
      EXPECT_EQ(scene.target.Count() > 0, (role == etAM) == c.am) << c.hour << ":" << c.minute;
    }
  }
}

// The object draws exactly what the surface draws for the text, turned and
// scaled as the object says, and leaves the surface's angle and scale alone.
TEST(ClockTextRoles, DateTimeZoneAndHourDrawTheirTexts) {
  struct rCase {
    uint8_t role;
    const char* mask;
    const char* text;
    double angle, scx, scy;
  } cases[] = {
      {etDATE, "DD.MM.YY", "19.12.26", 0, 1, 1},
      {etDATE, "XSCAPDAY D", "Sat 19", 30, 1.5, 0.5},
      {etDIGITS, "HH:MM", "15:07", 0, 1, 1},
      {etTZONE, "", "CET", 0, 1, 1},
      {etHOUR, "", "7", 0, 1, 1},
  };
  for (const rCase& c : cases) {
    rTextScene by_object, by_hand;
    rSkinClock& skin = *by_object.skin;
    skin.date = {19, 12, 2026, 7};
    skin.time = {15, 7, 0, 0};
    skin.Use24View = 1;
    skin.time_zone_name = "CET";
    skin.mark_number = 7;
    auto object = clock_object(c.role, c.mask, 30, 60);
    // Style 0 keeps the time away from the digit glyphs, so that a plain DrawText can reproduce
    // it.
    object->style = 0;
    set_number(object->angle, c.angle);
    object->scx = c.scx, object->scy = c.scy;
    // Values that differ from the object's own in each case, so a surface left with the object's
    // angle or scale is noticed below.
    by_object.Surface()->SetTextAngle(5);
    by_object.Surface()->SetTextScale(1.25, 1);
    object->Draw(by_object.Surface(), &skin);
    EXPECT_DOUBLE_EQ(by_object.Surface()->GetTextAngle(), 5) << c.text;
    EXPECT_DOUBLE_EQ(by_object.Surface()->GetTextScaleX(), 1.25) << c.text;

    cRendererSurface* s = by_hand.Surface();
    // The hour number keeps the surface's own turn and scale.
    s->SetTextAngle(c.role == etHOUR ? 5 : c.angle);
    s->SetTextScale(c.role == etHOUR ? 1.25 : c.scx, c.role == etHOUR ? 1 : c.scy);
    s->DrawText(c.text, 30, 60);
    // Two empty pictures would also be equal, so the reference must have ink.
    EXPECT_GT(by_hand.target.Count(), 0) << c.text;
    EXPECT_TRUE(same_pixels(by_object.target, by_hand.target)) << c.text;
  }
}

struct rAlarmCase {
  double ring_angle, scx;
  bool onpath;
  int quarter_turns;  // clockwise turns of the text at ring angle 0
};

TEST(ClockTextRoles, AlarmTextTurnsWithTheRing) {
  // Draws the alarm text in a fresh scene and returns the bounds recorded by the hit test, which
  // must be empty exactly when no pixel was drawn. A null space leaves the object's space unset.
  auto bounds_of = [](double ring_angle, double scx, bool onpath, double* space) {
    rTextScene scene(240, 240);
    scene.skin->ringing = 1;
    scene.skin->animation_angle_norm = ring_angle;
    auto object = clock_object(etALARM, "WAKE", 120, 120);
    if (space != nullptr) set_number(object->space, *space);
    object->scx = scx;
    object->onpath = onpath;
    cHitTest hit;
    object->DrawRecorded(scene.Surface(), scene.skin.get(), &hit);
    if (ring_angle == 90 && !onpath && space != nullptr) scene.target.WritePng("texts_alarm_90");
    EXPECT_EQ(hit.IsEmpty(), scene.target.Count() == 0);
    return hit.Bounds();
  };
  double radius = 60;
  EXPECT_TRUE([&] {
    agg::rect_i none = bounds_of(0, 1, false, nullptr);
    return none.x1 == 0 && none.y1 == 0 && none.x2 == 0 && none.y2 == 0;
  }()) << "no space, nothing drawn";
  const agg::rect_i at0 = bounds_of(0, 1, false, &radius);
  ASSERT_LT(at0.x1, at0.x2);
  // Ring angle times scx is 90 in each case, for example 45 * 2 or 180 * 0.5, so scx acts here as
  // a factor on the turning. With onpath the text turns the opposite way.
  rAlarmCase cases[] = {{90, 1, false, 1}, {45, 2, false, 1}, {90, 1, true, -1}, {180, 0.5, true, -1}};
  for (const rAlarmCase& c : cases) {
    const agg::rect_i b = bounds_of(c.ring_angle, c.scx, c.onpath, &radius);
    // A clockwise quarter turn about (120, 120) maps (x, y) to (240 - y, x).
    agg::rect_i want = c.quarter_turns > 0 ? agg::rect_i(240 - at0.y2, at0.x1, 240 - at0.y1, at0.x2)
                                           : agg::rect_i(at0.y1, 240 - at0.x2, at0.y2, 240 - at0.x1);
    EXPECT_NEAR(b.x1, want.x1, 2) << c.ring_angle << " scx " << c.scx;
    EXPECT_NEAR(b.y1, want.y1, 2) << c.ring_angle << " scx " << c.scx;
    EXPECT_NEAR(b.x2, want.x2, 2) << c.ring_angle << " scx " << c.scx;
    EXPECT_NEAR(b.y2, want.y2, 2) << c.ring_angle << " scx " << c.scx;
  }
}

TEST(ClockTextRoles, AnAlarmTextWithSomethingToShowCountsAsRingText) {
  struct rCase {
    uint8_t role;
    const char* mask;
    bool counts;
  } cases[] = {
      {etALARM, "#text", true}, {etALARM, "   ", false}, {etALARM, "", false}, {etDATE, "DD", false}};
  for (const rCase& c : cases) {
    auto skin = make_default_skin();
    cDrawEntries* list = skin->FirstBranch();
    rDrawEntry* entry = list->AddEntry();
    entry->EntryType = c.role;
    entry->SetObject(opcObject, clock_object(c.role, c.mask, 0, 0));
    entry->IsObject = true;
    // With the skin's alarm text empty, "#text" still has to count: the flag goes by the template,
    // not by what it expands to. A mask of blanks does not count.
    skin->AlarmText.clear();
    skin->UpdateSkinFlags();
    EXPECT_EQ(skin->ring_text_flag != 0, c.counts) << int(c.role) << " '" << c.mask << "'";
  }
}

TEST(ClockTextRoles, AlarmTemplateParsedAgainWhenTheMaskChanges) {
  rTextScene scene;
  double radius = 40;
  auto object = clock_object(etALARM, "#text", 100, 60);
  set_number(object->space, radius);
  scene.skin->AlarmText = "Rise";
  object->Draw(scene.Surface(), scene.skin.get());
  ASSERT_NE(object->alarm_chunks, nullptr);
  // The tag is copied because the next draw may replace the chunks. Comparing pointers would prove
  // less, since a new allocation can get the old address.
  const int32_t first = object->alarm_chunks->tag;
  EXPECT_GT(scene.target.Count(), 0);
  object->mask = "[#text]";
  object->Draw(scene.Surface(), scene.skin.get());
  EXPECT_NE(object->alarm_chunks->tag, first);
  // An alarm text that expands to nothing draws nothing.
  rTextScene empty;
  // Drawn into a second scene, because the first already holds ink from the draws above.
  scene.skin->AlarmText.clear();
  object->mask = "#text";
  object->Draw(empty.Surface(), scene.skin.get());
  EXPECT_EQ(empty.target.Count(), 0);
}

TEST(ClockTextRoles, TextAlongThePathWhenOnPath) {
  rTextScene along, plain;
  tFixedPath* path = nullptr;
  rDrawEntry* entry = add_fixed_path(along.List(), "p", &path);
  path->path.MoveTo(10, 100);
  path->path.LineTo(190, 20);
  auto object = clock_object(etTZONE, "", 20, 40);
  object->onpath = true;
  object->path.target = entry;
  along.skin->time_zone_name = "ZONE";
  object->Draw(along.Surface(), along.skin.get());
  along.target.WritePng("texts_tzone_path");
  // Exactly what the surface draws along that path, nothing at the point.
  rTextScene by_hand;
  by_hand.Surface()->DrawTextOnPath(&path->path, "ZONE", 1, 0, 1, 1);
  EXPECT_GT(along.target.Count(), 0);
  EXPECT_TRUE(same_pixels(along.target, by_hand.target));
  // onpath without a path draws at the point.
  object->path.target = nullptr;
  set_number(object->x, 20);
  set_number(object->y, 40);
  plain.skin->time_zone_name = "ZONE";
  object->Draw(plain.Surface(), plain.skin.get());
  EXPECT_GT(plain.ColumnInk(20, 40), 0);
}

}  // namespace
