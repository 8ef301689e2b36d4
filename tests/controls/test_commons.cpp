// Delayed calls, parent colours, the cursor table and the drawing bitmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "controls/lmx_commons.h"
#include "platform/vcl_stdctrls.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "surfaces/qsf_surfaces_vcl.h"
#include "tests/qt_run_until.h"

namespace {

// A form with the flag its delayed calls clear, as the shell's forms keep.
class TFormWithFlag : public TForm {
 public:
  TFormWithFlag() : TForm(nullptr) {}
  int32_t Pending = 1;
  int32_t Calls = 0;
};

TEST(Delayed, FiresOnceWithNilSenderThenClearsTheFlag) {
  auto form = std::make_unique<TFormWithFlag>();
  std::vector<TObject*> senders;
  TFormWithFlag* seen = form.get();
  TDelayed::Create(
      5, form.get(),
      [&](TObject* sender) {
        senders.push_back(sender);
        // The flag is cleared after the event, not before.
        EXPECT_EQ(seen->Pending, 1);
        ++seen->Calls;
      },
      &form->Pending);
  EXPECT_EQ(form->Calls, 0);
  ASSERT_TRUE(run_until([&] { return form->Calls == 1; }));
  EXPECT_EQ(form->Pending, 0);
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], nullptr);
  // A later call without a target still runs, and the first never again.
  bool witness = false;
  TDelayed::Create(20, nullptr, [&](TObject*) { witness = true; });
  ASSERT_TRUE(run_until([&] { return witness; }));
  EXPECT_EQ(form->Calls, 1);
  // Without an event only the flag changes.
  int32_t flag = 5;
  TDelayed::Create(1, nullptr, nullptr, &flag);
  ASSERT_TRUE(run_until([&] { return flag == 0; }));
}

TEST(Delayed, ATargetDestroyedFirstGetsNoCallAndItsFlagIsLeftAlone) {
  auto* form = new TFormWithFlag;
  bool called = false;
  TDelayed::Create(
      1, form, [&](TObject*) { called = true; }, &form->Pending);
  // The flag lives in the form: were it written after the form is gone, the
  // sanitizer would see it.
  delete form;
  bool witness = false;
  TDelayed::Create(30, nullptr, [&](TObject*) { witness = true; });
  ASSERT_TRUE(run_until([&] { return witness; }));
  EXPECT_FALSE(called);
}

TEST(Delayed, AnEventThatFreesItsTargetLeavesTheFreedFlagAlone) {
  auto* form = new TFormWithFlag;
  bool called = false;
  TDelayed::Create(
      1, form,
      [&](TObject*) {
        called = true;
        delete form;
      },
      &form->Pending);
  ASSERT_TRUE(run_until([&] { return called; }));
}

TEST(ParentBackColor, PanelsGiveTheirColourAsFormsDo) {
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetColor(0x00ABCDEF);
  uint32_t color = gKitColorWhite;
  parent_back_color(panel, color);
  EXPECT_EQ(color, 0xFFEFCDABu);
  // What a control with and without MasterColor paints under itself.
  auto* child = new TCustomControl(panel);
  child->SetParent(panel);
  child->SetColor(0x00000080);
  EXPECT_EQ(control_back_color(child, true), 0xFFEFCDABu);
  EXPECT_EQ(control_back_color(child, false), 0xFF800000u);
  auto* grandchild = new TCustomControl(child);
  grandchild->SetParent(child);
  EXPECT_EQ(control_back_color(grandchild, true), gKitColorWhite);
  EXPECT_EQ(control_back_color(nullptr, false), gKitColorWhite);
}

TEST(ParentBackColor, FormsGiveTheirColourOthersLeaveItAlone) {
  TForm form(nullptr);
  uint32_t color = gKitColorWhite;
  form.SetColor(0x00563412);
  parent_back_color(&form, color);
  EXPECT_EQ(color, 0xFF123456u);
  // A system colour through the fixed desktop scheme.
  form.SetColor(clBtnFace);
  parent_back_color(&form, color);
  EXPECT_EQ(color, color_from_tcolor(clBtnFace));
  EXPECT_EQ(color >> 24, 0xFFu);

  auto* child = new TCustomControl(&form);
  child->SetParent(&form);
  child->SetColor(clRed);
  color = gKitColorWhite;
  parent_back_color(child, color);
  EXPECT_EQ(color, gKitColorWhite);
  parent_back_color(nullptr, color);
  EXPECT_EQ(color, gKitColorWhite);
}

// Of the table's cursors only the link's has a picture, so only it loads;
// an index outside the table loads nothing either.
TEST(Cursors, OnlyTheLinkCursorHasAPicture) {
  for (const rCustomCursor& cursor : gCustomCursors) {
    TCursor shape = crArrow;
    EXPECT_EQ(custom_cursor(cursor.index, shape), cursor.index == crHRef) << cursor.resource;
  }
  TCursor cursor = crArrow;
  ASSERT_TRUE(custom_cursor(crHRef, cursor));
  EXPECT_EQ(cursor, crHandPoint);
  for (int32_t index : {0, 1, 15, 36, 98, 100, -21}) {
    cursor = crArrow;
    EXPECT_FALSE(custom_cursor(index, cursor)) << index;
    EXPECT_EQ(cursor, crArrow);
  }
  // Loading again keeps the table as it was.
  load_custom_cursors();
  EXPECT_TRUE(custom_cursor(crHRef, cursor));
}

TEST(CanvasBuffer, OneBitmapPerExactSize) {
  cCanvasBuffer buffer;
  TBitmap* first = buffer.Bitmap(300, 200);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->PixelFormat(), pf32bit);
  EXPECT_EQ(first->Width(), 300);
  EXPECT_EQ(first->Height(), 200);
  EXPECT_EQ(buffer.Bitmap(300, 200), first);
  TBitmap* wider = buffer.Bitmap(301, 200);
  ASSERT_NE(wider, nullptr);
  EXPECT_NE(wider, first);
  EXPECT_EQ(wider->Width(), 301);
  // Sizes compare as given: 300.25 is another entry, of 300 pixels.
  TBitmap* fraction = buffer.Bitmap(300.25, 200);
  ASSERT_NE(fraction, nullptr);
  EXPECT_NE(fraction, first);
  EXPECT_EQ(fraction->Width(), 300);
  EXPECT_EQ(buffer.Count(), 3u);
  EXPECT_EQ(buffer.Bitmap(300, 200), first);
  EXPECT_EQ(buffer.Bitmap(301, 200), wider);
}

TEST(CanvasBuffer, RefusesSizesNoBitmapCanHaveAndKeepsNothing) {
  cCanvasBuffer buffer;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double sizes[][2] = {{-1, 10},
                             {10, -0.75},
                             {nan, 10},
                             {10, nan},
                             {1e12, 1},
                             {INFINITY, 1},
                             // Fits an integer, but not the address arithmetic.
                             {100000, 100000}};
  for (const auto& size : sizes)
    EXPECT_EQ(buffer.Bitmap(size[0], size[1]), nullptr) << size[0] << "x" << size[1];
  EXPECT_EQ(buffer.Count(), 0u);
  // Clearing frees the bitmaps (the leak checker watches).
  ASSERT_NE(buffer.Bitmap(4, 4), nullptr);
  buffer.Clear();
  EXPECT_EQ(buffer.Count(), 0u);
  ASSERT_NE(buffer.Bitmap(4, 4), nullptr);
}

}  // namespace

TEST(CustomDraw, PreparesOneCanvasPerSizeAndDrawsIntoIt) {
  cCustomDraw draw(7);
  EXPECT_EQ(draw.Value(), 7);
  EXPECT_EQ(draw.Font()->GetFace(), "Arial");
  EXPECT_DOUBLE_EQ(draw.Font()->GetHeight(), 15);

  cRendererSurface* renderer = nullptr;
  TBitmap* first = draw.PrepareCanvas(300, 200, renderer);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(first->Width(), 300);
  EXPECT_EQ(first->Height(), 200);
  renderer->SetFillColorRGB(0xFF0000, 255);
  renderer->NoPen();
  renderer->DrawRectangle(0, 0, 10, 10);
  const uint8_t* row = first->ScanLine(5);
  EXPECT_EQ(row[5 * 4 + 2], 255);  // B, G, R, A
  EXPECT_EQ(row[5 * 4 + 3], 255);

  cRendererSurface* again = nullptr;
  EXPECT_EQ(draw.PrepareCanvas(300, 200, again), first);
  EXPECT_EQ(again, renderer);
  TBitmap* wider = draw.PrepareCanvas(301, 200, again);
  EXPECT_NE(wider, first);
  EXPECT_EQ(wider->Width(), 301);

  EXPECT_EQ(draw.PrepareCanvas(-1, 200, again), nullptr);
  EXPECT_EQ(again, nullptr);
}
