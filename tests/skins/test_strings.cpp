// The string entry: plain texts and templates, text along one path or
// between two, and the animations that move it while the clock rings.
#include "render/qsf_renderer_hittest.h"
#include "skins/com_skins_animations.h"
#include "skins/com_skins_objects.h"
#include "skins/test_texts_support.h"

namespace {

std::unique_ptr<rObjString> string_at(const std::string& text, double x, double y) {
  auto object = std::make_unique<rObjString>();
  object->text = text;
  set_number(object->x, x);
  set_number(object->y, y);
  return object;
}

// A linear animation from minv to maxv over one minute of ringing.
std::unique_ptr<cAnimation> linear(double minv, double maxv, double shft) {
  auto animation = std::make_unique<cAnimation>();
  animation->used = 1;
  animation->kind = akLINEAR;
  animation->minv = minv, animation->maxv = maxv, animation->shft = shft;
  return animation;
}

// What the surface itself draws for the text at (x, y) with the turn and scale.
void draw_by_hand(rTextScene& scene, const char* text, double x, double y, double angle = 0, double sx = 1,
                  double sy = 1) {
  scene.Surface()->SetTextAngle(angle);
  scene.Surface()->SetTextScale(sx, sy);
  scene.Surface()->DrawText(text, x, y);
}

TEST(StringEntry, PlainTextIsNeverParsedTemplatesFollowTheirText) {
  rTextScene scene, by_hand;
  auto object = string_at("Plain 12", 20, 50);
  object->Draw(scene.Surface(), scene.skin.get());
  EXPECT_EQ(object->chunks, nullptr);
  draw_by_hand(by_hand, "Plain 12", 20, 50);
  EXPECT_GT(scene.target.Count(), 0);
  EXPECT_TRUE(same_pixels(scene.target, by_hand.target));

  rTextScene first, first_by_hand, second, second_by_hand;
  first.skin->AlarmText = "Tea";
  object->text = "#text!";
  object->Draw(first.Surface(), first.skin.get());
  ASSERT_NE(object->chunks, nullptr);
  const int32_t tag = object->chunks->tag;
  draw_by_hand(first_by_hand, "Tea!", 20, 50);
  EXPECT_TRUE(same_pixels(first.target, first_by_hand.target));
  // Drawn again unchanged, the template stays; a new text is parsed anew.
  const cStringChunks* parsed = object->chunks.get();
  object->Draw(first.Surface(), first.skin.get());
  EXPECT_EQ(object->chunks.get(), parsed);
  object->text = "(#text)";
  second.skin->AlarmText = "Tea";
  object->Draw(second.Surface(), second.skin.get());
  EXPECT_NE(object->chunks->tag, tag);
  draw_by_hand(second_by_hand, "(Tea)", 20, 50);
  EXPECT_TRUE(same_pixels(second.target, second_by_hand.target));
  // A template that expands to nothing draws nothing.
  rTextScene empty;
  object->text = "#text";
  object->Draw(empty.Surface(), empty.skin.get());
  EXPECT_EQ(empty.target.Count(), 0);
}

TEST(StringEntry, AlongOnePathBetweenTwoOrAtThePoint) {
  struct rCase {
    bool onpath, lower, upper;
    int expected;  // 0 at the point, 1 along the lower path, 2 between both
  } cases[] = {{true, true, false, 1},
               {true, true, true, 2},
               {true, false, false, 0},
               {true, false, true, 0},  // an upper guide alone is no path
               {false, true, true, 0}};
  for (const rCase& c : cases) {
    rTextScene scene, by_hand;
    tFixedPath *lower = nullptr, *upper = nullptr;
    rDrawEntry* lower_entry = add_fixed_path(scene.List(), "low", &lower);
    rDrawEntry* upper_entry = add_fixed_path(scene.List(), "up", &upper);
    lower->path.MoveTo(10, 100);
    lower->path.LineTo(190, 90);
    upper->path.MoveTo(10, 40);
    upper->path.LineTo(190, 70);
    auto object = string_at("Between", 30, 30);
    object->onpath = c.onpath;
    if (c.lower) object->path1.target = lower_entry;
    if (c.upper) object->path2.target = upper_entry;
    object->Draw(scene.Surface(), scene.skin.get());
    if (c.expected == 2) scene.target.WritePng("strings_between");
    if (c.expected == 0) draw_by_hand(by_hand, "Between", 30, 30);
    if (c.expected == 1) by_hand.Surface()->DrawTextOnPath(&lower->path, "Between", 1, 0, 1, 1);
    if (c.expected == 2)
      by_hand.Surface()->DrawTextBetweenPaths(&lower->path, &upper->path, "Between", 1, 0, 1, 1);
    EXPECT_GT(scene.target.Count(), 0);
    EXPECT_TRUE(same_pixels(scene.target, by_hand.target))
        << "onpath " << c.onpath << " lower " << c.lower << " upper " << c.upper;
  }
}

TEST(StringEntry, PositionAndAngleFollowTheRingClock) {
  rTextScene start, later, start_by_hand, later_by_hand;
  auto object = string_at("Ring", 20, 60);
  // x from 0 to 600 over a minute: 10 units a second; the angle starts 90 on.
  object->animations[0] = linear(0, 600, 0);
  object->animations[2] = linear(0, 360, 90);
  for (rTextScene* scene : {&start, &later}) scene->skin->ringing = 1;
  object->Draw(start.Surface(), start.skin.get());
  draw_by_hand(start_by_hand, "Ring", 20, 60, 90);
  EXPECT_TRUE(same_pixels(start.target, start_by_hand.target)) << "restarted";
  // One second of ringing later on the same skin.
  start.skin->animation_angle += 6;
  start.skin->animation_elapsed = 1000;
  object->Draw(later.Surface(), start.skin.get());
  draw_by_hand(later_by_hand, "Ring", 30, 60, 96);
  EXPECT_TRUE(same_pixels(later.target, later_by_hand.target)) << "one second on";
  // Not ringing, the values are the entry's own again.
  rTextScene quiet, quiet_by_hand;
  object->Draw(quiet.Surface(), quiet.skin.get());
  draw_by_hand(quiet_by_hand, "Ring", 20, 60);
  EXPECT_TRUE(same_pixels(quiet.target, quiet_by_hand.target)) << "quiet";
}

TEST(StringEntry, HitRecordingPassLeavesTheScaleAnimationsAlone) {
  rTextScene scene;
  rSkinClock& skin = *scene.skin;
  skin.ringing = 1;
  auto object = string_at("Scale", 20, 60);
  object->scx = 1, object->scy = 1;
  object->animations[3] = linear(0, 6, 0);
  object->animations[4] = linear(0, 6, 1);
  object->Draw(scene.Surface(), &skin);  // restarts: 1 and 2
  EXPECT_DOUBLE_EQ(object->animations[3]->value, 1);
  EXPECT_DOUBLE_EQ(object->animations[4]->value, 2);
  skin.animation_angle += 6;
  skin.animation_elapsed = 1000;
  skin.hit_recording = 1;
  cHitTest hit;
  rTextScene recorded, plain;
  object->DrawRecorded(recorded.Surface(), &skin, &hit);
  EXPECT_DOUBLE_EQ(object->animations[3]->value, 1);
  EXPECT_DOUBLE_EQ(object->animations[4]->value, 2);
  EXPECT_FALSE(hit.IsEmpty());
  // The recording pass draws at the plain scale.
  draw_by_hand(plain, "Scale", 20, 60);
  EXPECT_TRUE(same_pixels(recorded.target, plain.target));
  // The next painting pass catches up with the whole second.
  skin.hit_recording = 0;
  rTextScene painted, painted_by_hand;
  object->Draw(painted.Surface(), &skin);
  EXPECT_NEAR(object->animations[3]->value, 1.1, 1e-9);
  EXPECT_NEAR(object->animations[4]->value, 2.1, 1e-9);
  draw_by_hand(painted_by_hand, "Scale", 20, 60, 0, 1.1, 2.1);
  EXPECT_TRUE(same_pixels(painted.target, painted_by_hand.target));
}

}  // namespace
