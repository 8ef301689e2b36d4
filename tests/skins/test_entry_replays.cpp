// A pass planned against the kept one draws only the entries that change and
// lays every drawing again where the picture changes: the picture equals a
// pass drawn whole, and nothing changes where no changed entry drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "skins/com_skins_replays.h"
#include "tests/render/test_context_support.h"

namespace {

constexpr int kSide = 160;
constexpr int kTile = 8;

// A shape an entry draws: a shadowed square, a translucent circle, a
// stroked line or a pair of squares (one that stays, one at x, y), with what
// its key says of it; the label goes only into the key, as a text's digits
// that change nothing drawn.
struct rShape {
  int kind;  // 0 square, 1 circle, 2 line, 3 pair
  double x, y;
  uint32_t color;
  std::string label = {};
};

std::string key_of(const rShape& shape) {
  return std::to_string(shape.kind) + " " + std::to_string(shape.x) + " " + std::to_string(shape.y) + " " +
         std::to_string(shape.color) + " " + shape.label;
}

// The square of a pair that stays.
constexpr double kPairX = 10, kPairY = 100, kPairSide = 16.5;

// Stands in for the skin's entries: one address for each place.
const rDrawEntry* entry_at(size_t i) {
  static char entries[16];
  return reinterpret_cast<const rDrawEntry*>(&entries[i]);
}

struct rTarget : rContextTarget {
  rTarget() : rContextTarget(kSide, kSide) {}
  void ClearRect(const agg::rect_i& r) {
    for (int y = r.y1; y < r.y2; ++y) std::memset(buffer.row_ptr(y) + r.x1 * 4, 0, size_t(r.x2 - r.x1) * 4);
  }
};

void draw(cRendererSurface& c, const rShape& shape, bool clipped = false) {
  c.ResetStateKeepTransformations();
  if (clipped) c.ClipEllipse(shape.x, shape.y, 10, 10);
  c.SetFillColorARGB(shape.color);
  c.SetPenColorARGB(shape.color);
  switch (shape.kind) {
    case 0:
      c.NoPen();
      c.FillOn();
      c.SetDropShadow(3);
      c.SetShadowEffect(1);
      c.SetShadowBlur(2);
      c.SetShadowColor(0x80000000u);
      c.DrawRectangle(shape.x, shape.y, shape.x + 20.5, shape.y + 17.25);
      break;
    case 1:
      c.NoPen();
      c.FillOn();
      c.DrawEllipse(shape.x, shape.y, 14.5, 11);
      break;
    case 2:
      c.NoFill();
      c.SetPenWidth(2.5);
      c.DrawLine(shape.x, shape.y, kSide / 2.0, kSide / 2.0);
      break;
    default:
      c.NoPen();
      c.FillOn();
      c.DrawRectangle(kPairX, kPairY, kPairX + kPairSide, kPairY + kPairSide);
      c.DrawRectangle(shape.x, shape.y, shape.x + 12.25, shape.y + 9.5);
      break;
  }
  if (clipped) c.ResetClip();
}

// A pass over the shapes in the target, through the replays in their mode:
// what the painter does for each entry. Answers how many it drew.
int pass(cEntryReplays& replays, rTarget& target, const std::vector<rShape>& shapes, cEntryReplays::eMode mode) {
  int drawn = 0;
  replays.BeginPass(mode);
  pixel_call_record* between = mode == cEntryReplays::eMode::plan ? &replays.Stray() : nullptr;
  target.context.RecordCalls(between);
  for (size_t i = 0; i < shapes.size(); ++i) {
    const std::string key = key_of(shapes[i]);
    pixel_call_record* record = replays.Next(entry_at(i), &key);
    if (record == nullptr) continue;
    target.context.RecordCalls(record);
    draw(target.context, shapes[i]);
    ++drawn;
    target.context.RecordCalls(between);
  }
  target.context.RecordCalls(nullptr);
  return drawn;
}

// A planned pass laid as the clock lays it: cleared run by run, then laid
// once over all of them. Answers how many entries it drew.
int planned(cEntryReplays& replays, rTarget& target, const std::vector<rShape>& shapes) {
  const int drawn = pass(replays, target, shapes, cEntryReplays::eMode::plan);
  const std::vector<agg::rect_i> runs = replays.EndPass(kSide, kSide, kTile);
  EXPECT_FALSE(replays.Spoiled());
  for (const agg::rect_i& run : runs) target.ClearRect(run);
  replays.Lay(target.surface, pixel_rows(runs, kSide, kSide));
  replays.Commit();
  return drawn;
}

std::vector<uint8_t> drawn_whole(const std::vector<rShape>& shapes) {
  rTarget fresh;
  for (const rShape& shape : shapes) draw(fresh.context, shape);
  return fresh.Pixels();
}

TEST(EntryReplays, APlannedPassLaysThePictureADrawnPassDrawsAndTouchesOnlyWhereItChanges) {
  rTarget target;
  cEntryReplays replays;
  std::vector<rShape> shapes = {{0, 20, 20, 0xFF3060C0u}, {1, 110, 40, 0xA0F04020u}, {2, 150, 10, 0xFFB02428u}};
  pass(replays, target, shapes, cEntryReplays::eMode::draw);
  replays.EndPass(kSide, kSide, kTile);
  ASSERT_TRUE(replays.HasPass());
  ASSERT_EQ(target.Pixels(), drawn_whole(shapes));

  struct rStep {
    const char* what;
    std::vector<rShape> shapes;
  };
  const std::vector<rStep> steps = {
      {"nothing moves", shapes},
      {"the line turns", {shapes[0], shapes[1], {2, 10, 150, 0xFFB02428u}}},
      {"the square moves under the circle", {{0, 100, 35, 0xFF3060C0u}, shapes[1], {2, 10, 150, 0xFFB02428u}}},
      {"the circle changes colour", {{0, 100, 35, 0xFF3060C0u}, {1, 110, 40, 0x6020C040u}, {2, 10, 150, 0xFFB02428u}}},
      {"the last entry goes", {{0, 100, 35, 0xFF3060C0u}, {1, 110, 40, 0x6020C040u}}},
      {"one comes in its place", {{0, 100, 35, 0xFF3060C0u}, {1, 110, 40, 0x6020C040u}, {2, 80, 150, 0xFF204080u}}},
  };
  std::vector<rShape> before = shapes;
  for (const rStep& step : steps) {
    SCOPED_TRACE(step.what);
    const std::vector<uint8_t> old_pixels = target.Pixels();
    const int drawn = pass(replays, target, step.shapes, cEntryReplays::eMode::plan);
    EXPECT_EQ(target.Pixels(), old_pixels) << "a plan writes nothing";
    EXPECT_LE(drawn, 1) << "only what changed is drawn";
    const std::vector<agg::rect_i> runs = replays.EndPass(kSide, kSide, kTile);
    ASSERT_FALSE(replays.Spoiled());
    // Laid as the clock lays them: cleared run by run, then laid once over
    // all of them.
    for (const agg::rect_i& run : runs) target.ClearRect(run);
    replays.Lay(target.surface, pixel_rows(runs, kSide, kSide));
    replays.Commit();
    const std::vector<uint8_t> whole = drawn_whole(step.shapes);
    EXPECT_EQ(target.Pixels(), whole) << "the picture a whole pass draws";
    // Every pixel that changed lies in a run; a run holds a change of some entry.
    auto in_runs = [&](int x, int y) {
      for (const agg::rect_i& r : runs)
        if (x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2) return true;
      return false;
    };
    int changed = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        if (std::memcmp(&whole[(size_t(y) * kSide + x) * 4], &old_pixels[(size_t(y) * kSide + x) * 4], 4) != 0) {
          ++changed;
          ASSERT_TRUE(in_runs(x, y)) << x << "," << y;
        }
    if (step.shapes.size() == before.size() && key_of(step.shapes.back()) == key_of(before.back()) &&
        key_of(step.shapes[0]) == key_of(before[0]) && key_of(step.shapes[1]) == key_of(before[1])) {
      EXPECT_TRUE(runs.empty()) << "nothing changed: nothing laid";
    } else {
      EXPECT_GT(changed, 0);
      int64_t area = 0;
      for (const agg::rect_i& r : runs) area += int64_t(r.x2 - r.x1) * (r.y2 - r.y1);
      EXPECT_LT(area, int64_t(kSide) * kSide) << "not the whole picture";
    }
    before = step.shapes;
  }
}

// A second hand comes back to each of its places every minute: a plan takes
// the drawing an entry had at a key from when it was replaced, draws
// nothing for it, and lays the picture a whole pass draws. The drawings kept
// so stay within their budget, the longest unused going first, and a pass
// drawn whole forgets them.
TEST(EntryReplays, AnEntryBackAtAKeyItHadTakesTheDrawingItHadThere) {
  rTarget target;
  cEntryReplays replays;
  const rShape square{0, 60, 70, 0xFF3060C0u};
  auto hand = [&](int second) {
    const double turn = second * 6.0 * 3.14159265358979 / 180.0;
    const rShape line{2, kSide / 2.0 + 70 * std::sin(turn), kSide / 2.0 - 70 * std::cos(turn), 0xFFB02428u};
    return std::vector<rShape>{square, line};
  };
  pass(replays, target, hand(0), cEntryReplays::eMode::draw);
  replays.EndPass(kSide, kSide, kTile);
  for (int second = 1; second < 60; ++second) {
    SCOPED_TRACE(second);
    ASSERT_EQ(planned(replays, target, hand(second)), 1) << "a place the hand had not been at is drawn";
  }
  for (int second = 60; second < 125; ++second) {
    SCOPED_TRACE(second);
    ASSERT_EQ(planned(replays, target, hand(second)), 0) << "the hand's drawing is taken from before";
    ASSERT_EQ(target.Pixels(), drawn_whole(hand(second)));
  }
  EXPECT_GT(replays.ReplacedMemory(), 0u);

  // Another colour for the hand: a new key, drawn, and the old ones stay.
  std::vector<rShape> red = hand(5);
  red[1].color = 0xFFFF0000u;
  EXPECT_EQ(planned(replays, target, red), 1);
  EXPECT_EQ(target.Pixels(), drawn_whole(red));
  EXPECT_EQ(planned(replays, target, hand(6)), 0);

  // More places than the budget holds: the oldest go, the newest stay.
  std::vector<std::vector<rShape>> walked;
  int after_first_loss = -1;
  for (int step = 0; step < 20000 && after_first_loss != 0; ++step) {
    std::vector<rShape> shapes = hand(0);
    shapes[1].x = 5 + step % 150;
    shapes[1].y = 5 + step / 150 * 0.01;
    const size_t before = replays.ReplacedMemory();
    planned(replays, target, shapes);
    walked.push_back(shapes);
    ASSERT_LE(replays.ReplacedMemory(), cEntryReplays::kReplacedBudget);
    // Each step keeps the drawing it replaced; less than before, one was lost.
    if (after_first_loss < 0 && replays.ReplacedMemory() <= before) after_first_loss = 50;
    if (after_first_loss > 0) --after_first_loss;
  }
  ASSERT_EQ(after_first_loss, 0) << "the budget was never reached";
  EXPECT_EQ(planned(replays, target, hand(7)), 1) << "the oldest place was forgotten";
  EXPECT_EQ(planned(replays, target, walked[walked.size() - 2]), 0) << "a recent one stays";
  EXPECT_EQ(target.Pixels(), drawn_whole(walked[walked.size() - 2]));

  // A whole pass follows a change of more than the moment: nothing from
  // before it is taken.
  const std::vector<rShape> earlier = walked[walked.size() - 3];
  target.ClearRect({0, 0, kSide, kSide});
  pass(replays, target, hand(6), cEntryReplays::eMode::draw);
  replays.EndPass(kSide, kSide, kTile);
  EXPECT_EQ(replays.ReplacedMemory(), 0u);
  EXPECT_EQ(planned(replays, target, earlier), 1);
  EXPECT_EQ(target.Pixels(), drawn_whole(earlier));
}

// An entry's new key does not make all it draws change: where its new
// drawing writes as its old one did, nothing is laid.
TEST(EntryReplays, AChangedEntryIsLaidOnlyWhereItsDrawingWritesDifferently) {
  rTarget target;
  cEntryReplays replays;
  std::vector<rShape> shapes = {{3, 100, 60, 0xFF3060C0u}, {1, 120, 20, 0xA0F04020u}};
  pass(replays, target, shapes, cEntryReplays::eMode::draw);
  replays.EndPass(kSide, kSide, kTile);

  shapes[0].label = "another text, the same picture";
  EXPECT_EQ(pass(replays, target, shapes, cEntryReplays::eMode::plan), 1) << "a new key is drawn";
  EXPECT_TRUE(replays.EndPass(kSide, kSide, kTile).empty()) << "it writes as before: nothing is laid";
  ASSERT_FALSE(replays.Spoiled());
  replays.Commit();

  const std::vector<uint8_t> old_pixels = target.Pixels();
  shapes[0].x = 112, shapes[0].y = 71;
  EXPECT_EQ(pass(replays, target, shapes, cEntryReplays::eMode::plan), 1);
  const std::vector<agg::rect_i> runs = replays.EndPass(kSide, kSide, kTile);
  ASSERT_FALSE(replays.Spoiled());
  for (const agg::rect_i& run : runs) target.ClearRect(run);
  replays.Lay(target.surface, pixel_rows(runs, kSide, kSide));
  replays.Commit();
  const std::vector<uint8_t> whole = drawn_whole(shapes);
  EXPECT_EQ(target.Pixels(), whole) << "the picture a whole pass draws";
  ASSERT_NE(whole, old_pixels);
  for (const agg::rect_i& run : runs) {
    SCOPED_TRACE(std::to_string(run.x1) + "," + std::to_string(run.y1));
    const bool on_still_square = run.x1 < kPairX + kPairSide + 1 && run.x2 > kPairX - 1 &&
                                 run.y1 < kPairY + kPairSide + 1 && run.y2 > kPairY - 1;
    EXPECT_FALSE(on_still_square) << "the square that stays is not laid again";
    // The tiles of the moved square's old and new places.
    EXPECT_TRUE(run.x1 >= 96 && run.x2 <= 128 && run.y1 >= 56 && run.y2 <= 88) << "only where it moved";
  }
}

TEST(EntryReplays, APlanThatDrawsApartOrReadsItsPixelsIsSpoiledAndKeepsNothing) {
  const std::vector<rShape> shapes = {{0, 20, 20, 0xFF3060C0u}, {1, 110, 40, 0xA0F04020u}};
  for (int spoiler : {0, 1, 2}) {
    SCOPED_TRACE(spoiler == 0 ? "drawn outside any entry" : spoiler == 1 ? "drawn through a clip" : "no kept pass");
    rTarget target;
    cEntryReplays replays;
    if (spoiler != 2) {
      pass(replays, target, shapes, cEntryReplays::eMode::draw);
      replays.EndPass(kSide, kSide, kTile);
    }
    const std::vector<uint8_t> old_pixels = target.Pixels();
    replays.BeginPass(cEntryReplays::eMode::plan);
    target.context.RecordCalls(&replays.Stray());
    if (spoiler == 0) draw(target.context, {1, 60, 60, 0xFF00FF00u});
    const std::string key = key_of({1, 90, 90, 0xFF00FF00u});
    if (pixel_call_record* record = replays.Next(entry_at(0), &key)) {
      target.context.RecordCalls(record);
      draw(target.context, {1, 90, 90, 0xFF00FF00u}, spoiler == 1);
    }
    target.context.RecordCalls(nullptr);
    EXPECT_TRUE(replays.EndPass(kSide, kSide, kTile).empty());
    EXPECT_TRUE(replays.Spoiled());
    EXPECT_EQ(target.Pixels(), old_pixels) << "a plan writes nothing, even spoiled";
  }
}

}  // namespace
