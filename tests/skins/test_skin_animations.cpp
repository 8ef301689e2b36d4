#include <cmath>

#include "core/qsf_2D.h"
#include "render/qsf_renderer_path.h"
#include "skins/com_skins_animations.h"
#include "test_skin_support.h"

namespace {

// A path entry whose path is a straight line of the given length along x at
// height 7: the vertex walk cuts it into pieces of one unit.
class cLinePath : public rObjPath {
 public:
  explicit cLinePath(double length) {
    mPath.MoveTo(0, 7);
    mPath.LineTo(length, 7);
  }
  bool HasCommands() const override { return true; }
  cPath* BuildPath() override { return &mPath; }

 private:
  cPath mPath;
};

// The fake ring clock: the skin rings, and the shell's per-frame work moves
// the animation angle by 0.006 degrees per millisecond.
class SkinAnimations : public ::testing::Test {
 protected:
  SkinAnimations() : list(nullptr, 0, 46) {
    skin.ringing = 1;
    rDrawEntry* entry = list.AddEntry();
    entry->Name = "track";
    entry->SetObject(opcPath, std::make_unique<cLinePath>(10));
    rDrawEntry* empty = list.AddEntry();
    empty->Name = "nothing";
    empty->SetObject(opcPath, std::make_unique<rObjPath>());
    add_named_number(&list, &skin, "value", 1);
  }
  void advance_ms(double ms) {
    skin.animation_elapsed += ms;
    skin.animation_angle += 0.006 * ms;
    skin.animation_angle_norm = angle_normalize(skin.animation_angle);
  }
  void restart() {
    skin.RestartAnimation();
    skin.animation_angle_norm = 0;
  }
  std::unique_ptr<cAnimation> read(const std::string& element) {
    rParsedDocument document(element);
    auto animation = std::make_unique<cAnimation>();
    EXPECT_TRUE(animation->Read(document.First(), "an")) << element;
    return animation;
  }

  cFixedSkinTime fixed;
  rSkinClock skin;
  cDrawEntries list;
};

}  // namespace

TEST_F(SkinAnimations, ReadDefaultsAndWriteBack) {
  auto plain = read("~{animation@an <used=yes>}");
  EXPECT_EQ(plain->used, 1);
  EXPECT_EQ(plain->kind, akLINEAR);
  EXPECT_EQ(plain->minv, 0);
  EXPECT_EQ(plain->maxv, 0);
  EXPECT_EQ(plain->koef, 1.0);
  EXPECT_EQ(plain->loop, alBOUNCE);
  EXPECT_EQ(plain->head, ahFORTH);
  auto full = read(
      "~{animation@AN  <used=on;kind=path;minv=-15;maxv=25.5;koef=4;coor=X;loop=LOOP;head=BACK;"
      "path=track;#shft=9;shft=2;other=1>}");
  EXPECT_EQ(full->kind, akPATH);
  EXPECT_EQ(full->minv, -15);
  EXPECT_EQ(full->maxv, 25.5);
  EXPECT_EQ(full->shft, 2);
  EXPECT_EQ(full->coor, aaX);
  EXPECT_EQ(full->loop, alLOOP);
  EXPECT_EQ(full->head, ahBACK);
  EXPECT_EQ(full->path, "track");
  EXPECT_EQ(read("~{animation@an <kind=linear;koef=123456789>}")->kind, akPATH);
  // A speed factor from a document is limited, so a frame never computes with a runaway angle.
  EXPECT_EQ(read("~{animation@an <koef=123456789>}")->koef, cAnimation::kMaxKoef);
  EXPECT_EQ(read("~{animation@an <koef=-123456789>}")->koef, -cAnimation::kMaxKoef);

  rParsedDocument other("~{animation@spin <used=yes>}");
  cAnimation untouched;
  EXPECT_FALSE(untouched.Read(other.First(), "an"));
  EXPECT_EQ(untouched.used, 0);

  cWriteFlow flow;
  ASSERT_TRUE(flow.Open());
  auto koef4 = read("~{animation@an <used=yes;koef=4;minv=-15>}");
  koef4->Write(&flow, "  ", "an");
  koef4->Write(&flow, "", "");
  EXPECT_EQ(
      written_text(flow),
      "  ~{animation@an <used=yes;kind=LINEAR;minv=-15.000000;maxv=0.000000;shft=0.000000;path=\"\";coor=X;"
      "koef=4.000000;loop=BOUNCE;head=FORTH>}\r\n"
      "~{animation <used=yes;kind=LINEAR;minv=-15.000000;maxv=0.000000;shft=0.000000;path=\"\";coor=X;"
      "koef=4.000000;loop=BOUNCE;head=FORTH>}\r\n");
}

TEST_F(SkinAnimations, PathMustNameAPathEntryWithCommands) {
  cAnimation linear;
  EXPECT_TRUE(linear.ResolvePath(&list));
  EXPECT_EQ(linear.path_ref, nullptr);
  const struct {
    const char* path;
    bool ok;
  } cases[] = {{"track", true}, {"TRACK ", true}, {"nothing", false}, {"value", false}, {"", false}};
  for (const auto& c : cases) {
    cAnimation a;
    a.kind = akPATH;
    a.path = c.path;
    EXPECT_EQ(a.ResolvePath(&list), c.ok) << c.path;
    EXPECT_EQ(a.path_ref != nullptr, c.ok) << c.path;
  }
}

// minv -15, maxv 25, koef 20: 800 per minute of ringing, turning at each end.
TEST_F(SkinAnimations, LinearBounceTurnsAtBothEnds) {
  auto a = read("~{animation@an <used=yes;minv=-15;maxv=25;koef=20>}");
  rAValue value;
  value.SetNumber(&skin, 0);
  restart();
  value.Animate(a.get(), &skin);
  EXPECT_TRUE(value.animated);
  EXPECT_EQ(value.Value(), 0);
  const double expected[] = {13.333333, 25, 1.666667, -15, -1.666667, 25};
  const double steps_ms[] = {1000, 1000, 1750, 1750, 1000, 3000};
  for (int i = 0; i < 6; ++i) {
    advance_ms(steps_ms[i]);
    value.Animate(a.get(), &skin);
    EXPECT_NEAR(value.Value(), expected[i], 1e-5) << i;
  }
  EXPECT_EQ(a->direction, -1);
  // Ringing ends: the value shows its static value again.
  skin.ringing = 0;
  value.Animate(a.get(), &skin);
  EXPECT_FALSE(value.animated);
  EXPECT_EQ(value.Value(), 0);
  EXPECT_EQ(animated_value(a.get(), &skin, 3), 3);
}

TEST_F(SkinAnimations, LinearLoopWrapsAndShiftsItsStart) {
  auto a = read("~{animation@an <used=yes;minv=0;maxv=360;loop=LOOP;shft=350>}");
  rAValue value;
  value.SetNumber(&skin, 0);
  restart();
  value.Animate(a.get(), &skin);
  EXPECT_NEAR(value.Value(), 350, 1e-9);
  advance_ms(2000);  // +12
  value.Animate(a.get(), &skin);
  EXPECT_NEAR(value.Value(), 0, 1e-9) << "past 360 the value starts at minv";
  advance_ms(1000);
  value.Animate(a.get(), &skin);
  EXPECT_NEAR(value.Value(), 6, 1e-9);
  EXPECT_NEAR(animated_value(a.get(), &skin, -1), 6, 1e-9);
  skin.hit_recording = 1;
  EXPECT_EQ(animated_value(a.get(), &skin, -1), -1);

  // A range of one point with a start above it: pinned to it, turned back.
  auto pinned = read("~{animation@an <used=yes;minv=5;maxv=5;shft=3>}");
  step_animation(pinned.get(), &skin, true, 4);
  EXPECT_EQ(pinned->value, 5);
  EXPECT_EQ(pinned->direction, -1);
  advance_ms(1000);
  step_animation(pinned.get(), &skin, false, 0);
  EXPECT_EQ(pinned->value, 5);
}

// The line of length 10 walks as 11 vertices, x = 0 .. 10, so vertex n sits
// at x = n - 1. The index is round(turned angle / 0.006 * 11 / 60000).
TEST_F(SkinAnimations, PathForthLoopAndBounce) {
  const struct {
    const char* element;
    std::vector<double> xs;
  } cases[] = {
      // Angles 36, 108, 144, 216, then 396 (36 again: below the previous
      // index, so the end rule), then 72.
      {"~{animation@an <used=yes;kind=PATH;path=track;loop=LOOP>}", {0, 0, 2, 3, 6, 0, 1}},
      {"~{animation@an <used=yes;kind=PATH;path=track;loop=BOUNCE>}", {0, 0, 2, 3, 6, 10, 8}},
      {"~{animation@an <used=yes;kind=PATH;path=track;coor=Y>}", {7, 7, 7, 7, 7, 7, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    auto a = read(c.element);
    ASSERT_TRUE(a->ResolvePath(&list));
    restart();
    std::vector<double> xs;
    step_animation(a.get(), &skin, true, 0);
    EXPECT_EQ(a->vertex_count, 11u);
    xs.push_back(a->value);
    for (double ms : {6000.0, 12000.0, 6000.0, 12000.0, 30000.0, 6000.0}) {
      advance_ms(ms);
      step_animation(a.get(), &skin, false, 0);
      xs.push_back(a->value);
    }
    ASSERT_EQ(xs.size(), c.xs.size());
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], c.xs[i], 1e-9) << i;
  }
  // Reaching the last index: LOOP starts over, so FORTH never shows the
  // last vertex; BOUNCE shows it and turns.
  for (const char* loop : {"LOOP", "BOUNCE"}) {
    auto a = read(std::string("~{animation@an <used=yes;kind=PATH;path=track;loop=") + loop + ">}");
    ASSERT_TRUE(a->ResolvePath(&list));
    restart();
    step_animation(a.get(), &skin, true, 0);
    advance_ms(59900);
    step_animation(a.get(), &skin, false, 0);
    EXPECT_EQ(a->index, loop[0] == 'L' ? 1 : 11) << loop;
    EXPECT_EQ(a->direction, loop[0] == 'L' ? 1 : -1) << loop;
  }
}

TEST_F(SkinAnimations, PathBackStartsAtTheLastVertex) {
  auto a = read("~{animation@an <used=yes;kind=PATH;path=track;head=BACK;loop=LOOP>}");
  ASSERT_TRUE(a->ResolvePath(&list));
  restart();
  step_animation(a.get(), &skin, true, 0);
  EXPECT_EQ(a->direction, -1);
  EXPECT_EQ(a->index, 11);
  EXPECT_NEAR(a->value, 10, 1e-9);
  // Going back the turned angle is 360 - theta: a small step shows a high index...
  advance_ms(6000);  // theta 36, turned 324: index round(9.9) = 10
  step_animation(a.get(), &skin, false, 0);
  EXPECT_EQ(a->index, 10);
  // ...and one that passes the first vertex wraps to the last.
  advance_ms(48000);  // theta 324, turned 36: index round(1.1) = 1, the first vertex
  step_animation(a.get(), &skin, false, 1);
  EXPECT_EQ(a->index, 1);
  EXPECT_NEAR(a->value, 0, 1e-9);
  advance_ms(6000);  // theta 360 stays 360, turned 0: index 0 is below 1 and wraps
  step_animation(a.get(), &skin, false, 0);
  EXPECT_EQ(a->index, 11);
}

TEST_F(SkinAnimations, UnresolvedOrUnusedAnimationsLeaveTheValue) {
  cAnimation unused;
  unused.value = 42;
  step_animation(&unused, &skin, true, 7);
  EXPECT_EQ(unused.value, 42);
  rAValue value;
  value.SetNumber(&skin, 1);
  value.Animate(&unused, &skin);
  EXPECT_FALSE(value.animated);
  cAnimation unresolved;
  unresolved.used = 1;
  unresolved.kind = akPATH;
  unresolved.path = "nowhere";
  EXPECT_FALSE(unresolved.ResolvePath(&list));
  restart();
  step_animation(&unresolved, &skin, true, 3);
  EXPECT_EQ(unresolved.path_ready, 0);
  advance_ms(1000);
  step_animation(&unresolved, &skin, false, 0);
  EXPECT_EQ(unresolved.value, 0);
}
