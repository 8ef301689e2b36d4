// The text box, the numbering box with its masks, and the router wedge, by
// direct calls and pixel probes.
#include <cmath>

#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_hittest.h"
#include "skins/test_texts_support.h"

namespace {

std::unique_ptr<rObject> box_object(uint8_t role, const std::string& mask, double x, double y, double w,
                                    double h) {
  auto object = std::make_unique<rObject>();
  object->role = role;
  object->mask = mask;
  set_number(object->x, x);
  set_number(object->y, y);
  set_number(object->dx, w);
  set_number(object->dy, h);
  return object;
}

TEST(NumberingMask, SampleTexts) {
  struct rCase {
    const char* mask;
    int32_t value;
    const char* text;
    double offset;
  } cases[] = {
      {"#[letter,big]", -1, "A", 0},
      {"#[letter,test=30]", -1, "z", 0},
      {"#[letter,test=0]", -1, "a", 0},
      {"#[letter,test=-5]", -1, "a", 0},
      {"#[letter,big,low,test=2]", -1, "b", 0},
      {"#[number,align=3,test=7]", -1, "007", 0},
      {"#[number,align=2]", 5, "05", 0},
      {"#[letter,big] #[number].", 3, "C 3.", 0},
      {"(#[number])", -1, "(1)", 0},
      {"#[ Letter , BIG , test = 4 ]", -1, "D", 0},
      // A '#' without a bracket keeps the next character with it.
      {"#5#[number,test=12]", -1, "#512", 0},
      {"##[number]", -1, "##[number]", 0},
      // Unknown items add nothing; an unfinished bracket ends the mask.
      {"#[other,test=3]x", -1, "x", 0},
      {"a#[number,test=2", -1, "a", 0},
      {"b#", -1, "b#", 0},
      {"#[", -1, "", 0},
      {"#[]x", -1, "x", 0},
      {"#[,number]", -1, "", 0},
      {"#[number,,align=,test=]", -1, "0", 0},
      {"#[number,x1ofs=-4.5]", -1, "1", -4.5},
      {"#[number,x1ofs=-4.5]", 2, "2", 0},
      {"#[number,x1ofs=2.25,test=1]", -1, "1", 2.25},
  };
  for (const rCase& c : cases) {
    rObject object;
    parse_number_mask(&object, c.mask);
    double offset = 99;
    std::string text;
    format_number_mask(&object, c.value, offset, text);
    EXPECT_EQ(text, c.text) << c.mask;
    EXPECT_DOUBLE_EQ(offset, c.offset) << c.mask;
  }
  // Zero padding is bounded.
  rObject wide;
  parse_number_mask(&wide, "#[number,align=100000,test=5]");
  double offset = 0;
  std::string text;
  format_number_mask(&wide, -1, offset, text);
  EXPECT_EQ(text, std::string(63, '0') + "5");
}

// Rows holding ink, as runs of consecutive rows.
int ink_bands(const rContextTarget& target) {
  int bands = 0;
  bool previous = false;
  for (uint32_t y = 0; y < target.buffer.height(); ++y) {
    bool any = false;
    for (uint32_t x = 0; x < target.buffer.width(); ++x) any = any || target.Alpha(x, y) != 0;
    bands += any && !previous;
    previous = any;
  }
  return bands;
}

int leftmost_ink(const rContextTarget& target) {
  for (uint32_t x = 0; x < target.buffer.width(); ++x)
    for (uint32_t y = 0; y < target.buffer.height(); ++y)
      if (target.Alpha(x, y) != 0) return static_cast<int>(x);
  return -1;
}

TEST(TextBox, BarsBreakLinesAndTheBlockIsCentred) {
  rTextScene one, two;
  auto single = box_object(etTEXTBOX, "ab", 20, 10, 160, 100);
  single->Draw(one.Surface(), one.skin.get());
  auto lines = box_object(etTEXTBOX, "a|b", 20, 10, 160, 100);
  lines->Draw(two.Surface(), two.skin.get());
  two.target.WritePng("boxes_text_two_lines");
  EXPECT_EQ(ink_bands(one.target), 1);
  EXPECT_EQ(ink_bands(two.target), 2);
  // Both blocks sit about the box's centre (100, 60), and the surface keeps
  // its own alignment.
  for (rTextScene* scene : {&one, &two}) {
    int left = 1000, right = -1, top = 1000, bottom = -1;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 200; ++x)
        if (scene->target.Alpha(x, y) != 0)
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
          bottom = std::max(bottom, y);
    EXPECT_NEAR((left + right) / 2.0, 100, 6);
    EXPECT_NEAR((top + bottom) / 2.0, 60, 12);
    EXPECT_EQ(scene->Surface()->GetTextAlignHorizontal(), 1);
    EXPECT_EQ(scene->Surface()->GetTextAlignVertical(), 5);
  }
  // Without a font nothing is laid out or drawn.
  rContextTarget bare(200, 120);
  auto skin = make_default_skin();
  lines->Draw(&bare.context, skin.get());
  EXPECT_EQ(bare.Count(), 0);
  EXPECT_EQ(lines->box_layout, nullptr);
}

TEST(TextBox, GradientFrameIsTheTextBlockForThePaintOnly) {
  for (bool framed : {false, true}) {
    rTextScene scene;
    cGradientLinearX gradient(0, 100);
    gradient.AddStop(0, 0xFF0000FFu);
    gradient.AddStop(1, 0xFFFF0000u);
    if (framed) gradient.SetBounds(true, 1, 2, 30, 40);
    scene.Surface()->SetFillGradient(&gradient);
    scene.Surface()->SetTextGradientFit(1);
    auto object = box_object(etTEXTBOX, "Frame", 20, 10, 160, 100);
    object->Draw(scene.Surface(), scene.skin.get());
    EXPECT_GT(scene.target.Count(), 0);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    EXPECT_EQ(gradient.GetBounds(x1, y1, x2, y2), framed);
    if (framed) {
      EXPECT_DOUBLE_EQ(x1, 1);
      EXPECT_DOUBLE_EQ(y1, 2);
      EXPECT_DOUBLE_EQ(x2, 31);
      EXPECT_DOUBLE_EQ(y2, 42);
    }
  }
}

TEST(TextBox, TurnedAboutItsCentre) {
  rTextScene flat, turned;
  auto plain = box_object(etTEXTBOX, "WIDE TEXT", 40, 40, 120, 40);
  plain->Draw(flat.Surface(), flat.skin.get());
  auto object = box_object(etTEXTBOX, "WIDE TEXT", 40, 40, 120, 40);
  set_number(object->angle, 90);
  object->Draw(turned.Surface(), turned.skin.get());
  turned.target.WritePng("boxes_text_turned");
  cHitTest flat_hit, turned_hit;
  plain->DrawRecorded(flat.Surface(), flat.skin.get(), &flat_hit);
  object->DrawRecorded(turned.Surface(), turned.skin.get(), &turned_hit);
  const agg::rect_i a = flat_hit.Bounds(), b = turned_hit.Bounds();
  ASSERT_FALSE(flat_hit.IsEmpty());
  // Wide when flat, tall when turned: the flat block turned a quarter about
  // the box's centre (100, 60).
  EXPECT_GT(a.x2 - a.x1, 2 * (a.y2 - a.y1));
  EXPECT_NEAR(b.y2 - b.y1, a.x2 - a.x1, 3);
  EXPECT_NEAR(b.x2 - b.x1, a.y2 - a.y1, 3);
  EXPECT_NEAR((b.x1 + b.x2) / 2.0, 100 - ((a.y1 + a.y2) / 2.0 - 60), 2);
  EXPECT_NEAR((b.y1 + b.y2) / 2.0, 60 + ((a.x1 + a.x2) / 2.0 - 100), 2);
}

TEST(NumberBox, OffsetOfTheFirstValueMovesTheText) {
  rTextScene plain, shifted, exact;
  auto object = box_object(etNUMBBOX, "#[number]", 20, 10, 160, 100);
  object->Draw(plain.Surface(), plain.skin.get());
  auto half = box_object(etNUMBBOX, "#[number,x1ofs=-4.5]", 20, 10, 160, 100);
  half->Draw(shifted.Surface(), shifted.skin.get());
  EXPECT_DOUBLE_EQ(half->box_x_offset, -4.5);
  const int moved = leftmost_ink(plain.target) - leftmost_ink(shifted.target);
  EXPECT_GE(moved, 4);
  EXPECT_LE(moved, 5);
  // A whole offset moves every pixel.
  auto six = box_object(etNUMBBOX, "#[number,x1ofs=-6]", 20, 10, 160, 100);
  six->Draw(exact.Surface(), exact.skin.get());
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 190; ++x) ASSERT_EQ(exact.target.Alpha(x, y), plain.target.Alpha(x + 6, y));
  // A new mask is parsed on the next paint.
  rTextScene letter, letter_box;
  six->mask = "#[letter,big,test=2]";
  six->Draw(letter.Surface(), letter.skin.get());
  EXPECT_EQ(six->number_text, "B");
  EXPECT_DOUBLE_EQ(six->box_x_offset, 0);
  auto b = box_object(etTEXTBOX, "B", 20, 10, 160, 100);
  b->Draw(letter_box.Surface(), letter_box.skin.get());
  EXPECT_TRUE(same_pixels(letter.target, letter_box.target));
}

// Apex (20, 60), base through (180, 60) from (180, 20) to (180, 100).
std::unique_ptr<rObject> router(double angle, double scx) {
  auto object = box_object(etROUTER, "", 20, 60, 180, 60);
  set_number(object->length, 40);
  set_number(object->space, 40);
  set_number(object->angle, angle);
  object->scx = scx;
  return object;
}

// Whether the two probes 4 units either side of the side apex-to-corner, at
// the fraction f from the apex, are filled.
std::pair<bool, bool> side_probes(const rContextTarget& target, double cy, double f) {
  const double px = 20, py = 60, qx = 180, qy = cy;
  const double len = std::hypot(qx - px, qy - py);
  const double nx = -(qy - py) / len, ny = (qx - px) / len;
  const double x = px + f * (qx - px), y = py + f * (qy - py);
  auto filled = [&](double u, double v) {
    return target.Alpha(static_cast<int>(std::lround(u)), static_cast<int>(std::lround(v))) > 127;
  };
  return {filled(x + 4 * nx, y + 4 * ny), filled(x - 4 * nx, y - 4 * ny)};
}

TEST(Router, TriangleAndItsBulges) {
  rTextScene flat(200, 120);
  router(0, 0.5)->Draw(flat.Surface(), flat.skin.get());
  flat.target.WritePng("boxes_router_flat");
  EXPECT_GT(flat.target.Alpha(100, 60), 200);
  EXPECT_GT(flat.target.Alpha(178, 22), 127);
  EXPECT_GT(flat.target.Alpha(178, 98), 127);
  EXPECT_EQ(flat.target.Alpha(100, 25), 0);  // above the upper side
  EXPECT_EQ(flat.target.Alpha(100, 95), 0);
  EXPECT_EQ(flat.target.Alpha(185, 60), 0);
  // The straight sides: one probe inside, one outside, all along.
  for (double cy : {20.0, 100.0})
    for (double f : {0.375, 0.5}) {
      const auto [a, b] = side_probes(flat.target, cy, f);
      EXPECT_NE(a, b) << cy << " " << f;
    }
  // A bulge of 16 moves the middle of its curve 8 away from the side: at the
  // side's midpoint for scx 0.5, at 3/8 from the apex for scx 0.25.
  for (double scx : {0.5, 0.25}) {
    rTextScene bulged(200, 120);
    router(16, scx)->Draw(bulged.Surface(), bulged.skin.get());
    bulged.target.WritePng(scx == 0.5 ? "boxes_router_half" : "boxes_router_quarter");
    const double at = scx / 2 + 0.25;
    for (double cy : {20.0, 100.0}) {
      const auto [a, b] = side_probes(bulged.target, cy, at);
      EXPECT_EQ(a, b) << "scx " << scx << " side " << cy;
    }
    EXPECT_GT(bulged.target.Alpha(100, 60), 200);
  }
  // The hit test takes the shape.
  rTextScene recorded(200, 120);
  cHitTest hit;
  router(16, 0.5)->DrawRecorded(recorded.Surface(), recorded.skin.get(), &hit);
  EXPECT_TRUE(hit.HitContainsAt(100, 60));
  EXPECT_FALSE(hit.HitContainsAt(100, 10));
}

}  // namespace
