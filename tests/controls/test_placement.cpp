// Placing forms on monitors, over fixed monitor layouts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "controls/lmx_commons.h"

namespace {

TMonitor monitor(int32_t left, int32_t top, int32_t right, int32_t bottom, bool primary = false) {
  TMonitor m;
  m.Primary = primary;
  m.BoundsRect = {left, top, right, bottom};
  m.WorkareaRect = {left, top, right, bottom - 40};
  return m;
}

enum class eLayout { kSingle, kSideBySide, kLeftOfPrimary };

std::vector<TMonitor> layout_of(eLayout layout) {
  switch (layout) {
    case eLayout::kSingle:
      return {monitor(0, 0, 1920, 1080, true)};
    case eLayout::kSideBySide:
      return {monitor(0, 0, 1920, 1080, true), monitor(1920, 0, 3200, 1024)};
    case eLayout::kLeftOfPrimary:
      // Listed first, so the primary is not the first monitor.
      return {monitor(-1280, 0, 0, 1024), monitor(0, 0, 1920, 1080, true)};
  }
  return {};
}

class Placement : public testing::Test {
 protected:
  void TearDown() override { Screen->UseDesktopMonitors(); }
  void Use(eLayout layout) { Screen->SetMonitorLayout(layout_of(layout)); }
  std::unique_ptr<TForm> Form(int32_t left, int32_t top, int32_t width, int32_t height) {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(left, top, width, height);
    return form;
  }
};

TEST_F(Placement, MonitorOfPointIsHalfOpenAndMakesThePointRelative) {
  struct rCase {
    eLayout layout;
    TPoint point;
    TRect rect;
    TPoint relative;
  };
  const rCase cases[] = {
      {eLayout::kSingle, {10, 20}, {0, 0, 1920, 1080}, {10, 20}},
      {eLayout::kSingle, {1919, 1079}, {0, 0, 1920, 1080}, {1919, 1079}},
      // On the right or bottom edge: no monitor, so the primary's bounds and
      // the point as it was.
      {eLayout::kSingle, {1920, 5}, {0, 0, 1920, 1080}, {1920, 5}},
      {eLayout::kSingle, {5, 1080}, {0, 0, 1920, 1080}, {5, 1080}},
      {eLayout::kSingle, {-1, 5}, {0, 0, 1920, 1080}, {-1, 5}},
      // The right edge of the first is the second's left column.
      {eLayout::kSideBySide, {1920, 5}, {1920, 0, 3200, 1024}, {0, 5}},
      {eLayout::kSideBySide, {3199, 1023}, {1920, 0, 3200, 1024}, {1279, 1023}},
      {eLayout::kSideBySide, {2000, 1024}, {0, 0, 1920, 1080}, {2000, 1024}},
      {eLayout::kLeftOfPrimary, {-1280, 0}, {-1280, 0, 0, 1024}, {0, 0}},
      {eLayout::kLeftOfPrimary, {-1, 100}, {-1280, 0, 0, 1024}, {1279, 100}},
      {eLayout::kLeftOfPrimary, {0, 100}, {0, 0, 1920, 1080}, {0, 100}},
      {eLayout::kLeftOfPrimary, {-1281, 100}, {0, 0, 1920, 1080}, {-1281, 100}},
  };
  for (const rCase& c : cases) {
    Use(c.layout);
    TPoint point = c.point;
    TRect rect{-7, -7, -7, -7};
    monitor_rect_of_point(point, rect);
    EXPECT_EQ(rect, c.rect) << c.point.X << "," << c.point.Y;
    EXPECT_EQ(point, c.relative) << c.point.X << "," << c.point.Y;
  }
}

TEST_F(Placement, WithoutMonitorsTheScreenOfNoSizeIsTheArea) {
  Screen->SetMonitorLayout({});
  TPoint point{5, 6};
  TRect rect{1, 1, 1, 1};
  monitor_rect_of_point(point, rect);
  EXPECT_EQ(rect, (TRect{0, 0, 0, 0}));
  EXPECT_EQ(point, (TPoint{5, 6}));
}

TEST_F(Placement, FormOnMonitorKeepsTheMarginsOfThatMonitor) {
  struct rCase {
    eLayout layout;
    TPoint size;
    TPoint asked;
    TPoint placed;
  };
  const rCase cases[] = {
      {eLayout::kSingle, {300, 200}, {100, 100}, {100, 100}},
      // Right: 10 pixels short of the edge; bottom: 35, and then above the
      // 40-pixel dock of the work area.
      {eLayout::kSingle, {300, 200}, {1700, 900}, {1610, 840}},
      {eLayout::kSingle, {300, 200}, {1610, 840}, {1610, 840}},
      {eLayout::kSingle, {300, 200}, {1610, 700}, {1610, 700}},
      {eLayout::kSingle, {300, 200}, {0, 0}, {1, 1}},
      // Larger than the screen: the upper limits push it off, the lower ones
      // bring it back to the top-left corner.
      {eLayout::kSingle, {2500, 1500}, {100, 100}, {1, 1}},
      // (-1, -1) centres on the primary monitor.
      {eLayout::kSingle, {300, 200}, {-1, -1}, {810, 440}},
      {eLayout::kLeftOfPrimary, {300, 200}, {-1, -1}, {810, 440}},
      {eLayout::kSideBySide, {300, 200}, {3100, 900}, {2890, 784}},
      {eLayout::kSideBySide, {300, 200}, {1920, 0}, {1921, 1}},
      // The monitor left of the primary keeps the form: its own left edge + 1
      // is the lower limit.
      {eLayout::kLeftOfPrimary, {300, 200}, {-1280, 0}, {-1279, 1}},
      {eLayout::kLeftOfPrimary, {300, 200}, {-100, 900}, {-310, 784}},
      // On no monitor: the primary's limits.
      {eLayout::kLeftOfPrimary, {300, 200}, {-5000, 100}, {1, 100}},
  };
  for (const rCase& c : cases) {
    Use(c.layout);
    auto form = Form(7, 7, c.size.X, c.size.Y);
    place_form_on_monitor(form.get(), c.asked.X, c.asked.Y);
    EXPECT_EQ((TPoint{form->Left(), form->Top()}), c.placed) << c.asked.X << "," << c.asked.Y;
    EXPECT_EQ((TPoint{form->Width(), form->Height()}), c.size);
  }
}

TEST_F(Placement, WaitFormSitsInsideTheAreaFormByPosition) {
  Use(eLayout::kSingle);
  auto area = Form(100, 100, 400, 300);
  struct rCase {
    int32_t position;
    TPoint placed;
  };
  const rCase cases[] = {
      {1, {200, 225}}, {2, {120, 330}}, {3, {120, 120}}, {4, {280, 330}},
      {5, {280, 120}}, {0, {7, 8}},     {6, {7, 8}},     {-1, {7, 8}},
  };
  for (const rCase& c : cases) {
    auto form = Form(7, 8, 200, 50);
    place_wait_form(form.get(), area.get(), c.position);
    EXPECT_EQ((TPoint{form->Left(), form->Top()}), c.placed) << c.position;
    EXPECT_EQ(form->Width(), 200);
    EXPECT_EQ(form->Height(), 50);
  }
  // An area form partly off the screen: its bounds count, not what shows.
  area->SetBounds(-300, -100, 400, 300);
  auto form = Form(7, 8, 200, 50);
  place_wait_form(form.get(), area.get(), 1);
  EXPECT_EQ((TPoint{form->Left(), form->Top()}), (TPoint{-200, 25}));
}

TEST_F(Placement, WaitFormWithoutAreaFormUsesTheMonitorOfItsCorner) {
  Use(eLayout::kLeftOfPrimary);
  auto form = Form(-1000, 50, 200, 50);
  place_wait_form(form.get(), nullptr, 4);
  EXPECT_EQ((TPoint{form->Left(), form->Top()}), (TPoint{-1280 + 1280 - 200 - 20, 1024 - 50 - 20}));
  form->SetBounds(500, 500, 200, 50);
  place_wait_form(form.get(), nullptr, 3);
  EXPECT_EQ((TPoint{form->Left(), form->Top()}), (TPoint{20, 20}));
  Use(eLayout::kSideBySide);
  form->SetBounds(2500, 300, 200, 50);
  place_wait_form(form.get(), nullptr, 1);
  EXPECT_EQ((TPoint{form->Left(), form->Top()}), (TPoint{1920 + 540, 487}));
}

}  // namespace
