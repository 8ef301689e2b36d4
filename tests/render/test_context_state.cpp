// The drawing context's state: attaching, defaults, kind pairs, snapshots,
// transformation queries and the setters' mappings.
#include <cmath>

#include "core/qsf_base_exception_log.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_path_lists.h"
#include "render/qsf_renderer_state.h"
#include "render/qsf_renderer_surface.h"
#include "render/qsf_renderer_transformations.h"
#include "tests/render/test_context_support.h"

namespace {

// Entries are numbered from 1, so Object(Count()) is the newest one. Without a log or entries the
// result is an empty string, and a search for a contract text in it fails the expectation instead
// of reading a null pointer.
std::string last_log_text(cRendererSurface& context) {
  cExceptionLog* log = context.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return {};
  return log->Object(log->Count())->text;
}

TEST(ContextAttach, ContractChecksFailWithTheirTexts) {
  cRendererSurface context;
  EXPECT_FALSE(context.AttachSurface(nullptr));
  EXPECT_NE(last_log_text(context).find("{surface=NIL}"), std::string::npos);
  cSurfaceBitmapRGBA empty;
  // This surface exists but has no pixel buffer, so it gets past the null check and has to be
  // stopped by the second one.
  EXPECT_FALSE(context.AttachSurface(&empty));
  EXPECT_NE(last_log_text(context).find("{not surface.IsAssigned}"), std::string::npos);
  EXPECT_FALSE(context.IsAttached());
  EXPECT_EQ(context.TargetWidth(), 0);
}

TEST(ContextAttach, AttachingResetsEveryGroupToItsDefaults) {
  rContextTarget t;
  cRendererSurface& c = t.context;
  // Each group is moved off its default first; otherwise the checks below would pass even if
  // attaching reset nothing.
  c.SetPenWidth(3), c.NoPen(), c.SetFillColor(0x80112233u), c.SetAlpha(10), c.Translate(5, 5);
  c.SetDropShadow(4), c.ClipRect(0, 0, 4, 4), c.SetCulling(true), c.MarkersOn(), c.AddDash(2, 2);
  // The target's constructor has already attached this same surface, so attaching it again must
  // reset the state too.
  ASSERT_TRUE(c.AttachSurface(&t.surface));
  const rRendererState& s = c.State();
  EXPECT_EQ(s.pen.s.PenKind, pkSolid);
  EXPECT_EQ(s.pen.s.PenWidth, 1.0);
  EXPECT_EQ(c.GetPenColor(), 0xFF000000u);
  EXPECT_EQ(c.GetFillColor(), 0xFFFFFFFFu);
  EXPECT_EQ(s.fill.s.FillKind, fkSolid);
  EXPECT_EQ(s.shadow.ShadowKind, shNone);
  EXPECT_EQ(s.clip.ClipOn, 0);
  EXPECT_EQ(s.clip.Clips.Count(), 0u);
  EXPECT_EQ(s.transformation.Transformations.Count(), 0u);
  EXPECT_EQ(s.general.GlobalAlpha, 255);
  EXPECT_EQ(s.general.Gamma, 1.0);
  EXPECT_EQ(s.general.Culling, 0);
  EXPECT_EQ(s.text.TextAlignH, 1);
  EXPECT_EQ(s.text.TextAlignV, 5);
  EXPECT_EQ(s.text.LineSpacing, 5.0);
  EXPECT_EQ(s.pen.Dashes.Count(), 0u);
  EXPECT_FALSE(c.HasMarkers());
}

TEST(ContextAttach, DeviceBoxAndPixelOffsetAreSetBeforeAttaching) {
  owned_rgba_buffer buffer;
  ASSERT_TRUE(buffer.Resize(16, 16));
  cSurfaceBitmapRGBA surface;
  ASSERT_TRUE(surface.Attach(&buffer));
  cRendererSurface c;
  c.SetDeviceBox(0, 0, 8, 16);
  c.SetPixelOffset(2, 3);
  ASSERT_TRUE(c.AttachSurface(&surface));
  c.SetDeviceBox(0, 0, 1, 1);  // ignored while attached
  EXPECT_EQ(c.DeviceBox().x2, 8);
  EXPECT_TRUE(c.HasPixelOffset());
  c.NoPen();
  // The offset moves the rectangle's columns 0 to 16 to 2 to 18. Column 2 is drawn, but column 9
  // lies beyond the box's right side at 8 and stays empty.
  c.DrawRectangle(0, 0, 16, 16);
  // Only the device box is drawn, moved by the offset.
  EXPECT_EQ(buffer.row_ptr(2)[1 * 4 + 3], 0);
  EXPECT_EQ(buffer.row_ptr(3)[2 * 4 + 3], 255);
  EXPECT_EQ(buffer.row_ptr(3)[9 * 4 + 3], 0);
  double x = 0, y = 0;
  // No transformation is set, so the origin shows the pixel offset alone: (0, 0) becomes (2, 3).
  c.TransformPoint(x, y, false);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 3);
  // The surface fill ignores the box.
  c.FillSurfaceARGB(0x00000000u);
  EXPECT_EQ(buffer.row_ptr(3)[2 * 4 + 3], 0);
  c.FillSurfaceParts(1, 2, 3, 4);
  // Pixel (15, 15) lies outside the 8 wide box, so this also shows that the fill reaches the whole
  // surface. The four arguments land in the bytes in the order R, G, B, A.
  EXPECT_EQ(buffer.row_ptr(15)[15 * 4 + 0], 1);
  EXPECT_EQ(buffer.row_ptr(15)[15 * 4 + 3], 4);
}

TEST(ContextKinds, PenFillAndShadowKindPairs) {
  cRendererSurface c;
  // Two NoPen calls in a row lose the visible kind, and RestorePen then brings back pkNone. The
  // shadow pair further down behaves differently.
  c.NoPen(), c.NoPen(), c.RestorePen();
  EXPECT_EQ(c.State().pen.s.PenKind, pkNone);
  c.SetPenColor(0x00000000u);  // switches the pen on, transparent
  EXPECT_EQ(c.State().pen.s.PenKind, pkSolid);
  c.AddDash(1, 1);
  EXPECT_EQ(c.State().pen.s.SavedPenKind, pkDashed);
  // SetSolidPen changes the kind in use but not the saved one, so RestorePen can return to the
  // dashes.
  c.SetSolidPen();
  EXPECT_EQ(c.State().pen.s.SavedPenKind, pkDashed);
  c.RestorePen();
  EXPECT_EQ(c.State().pen.s.PenKind, pkDashed);
  // The flag decides whether the kind changes as well: with false the pen stays pkDashed, with
  // true it goes back to pkSolid.
  c.ClearDashes(false);
  EXPECT_EQ(c.State().pen.s.PenKind, pkDashed);
  c.ClearDashes(true);
  EXPECT_EQ(c.State().pen.s.PenKind, pkSolid);

  c.NoFill();
  EXPECT_FALSE(c.HasFill());
  c.RestoreFill();
  EXPECT_TRUE(c.IsSolidFill());

  c.SetZoomShadow(3);
  // Unlike NoPen, a second NoShadow keeps the kind saved by the first, so shZoom can still be
  // restored.
  c.NoShadow(), c.NoShadow();
  EXPECT_EQ(c.State().shadow.SavedShadowKind, shZoom);
  c.RestoreShadow();
  EXPECT_EQ(c.State().shadow.ShadowKind, shZoom);
}

TEST(ContextSetters, MappingsAndClamps) {
  cRendererSurface c;
  c.SetAlpha(300);
  EXPECT_EQ(c.State().general.GlobalAlpha, 255);
  // Half of 255 is 127.5, which is rounded up to 128.
  c.SetAlphaFloat(0, 0.5);
  EXPECT_EQ(c.State().general.GlobalAlpha, 128);
  c.SetLineJoin(1);
  EXPECT_EQ(c.State().pen.s.LineJoin, agg::round_join);
  c.SetLineCap(7);
  EXPECT_EQ(c.State().pen.s.LineCap, agg::butt_cap);
  c.SetPenWidth(2);
  EXPECT_NEAR(c.GetPenWidthScale(), std::pow(2.0, 0.7), 1e-12);
  c.SetShadowBlur(-3);
  EXPECT_EQ(c.GetShadowBlur(), 3);
  // The setter takes alpha, red, green, blue from the high byte down, while the stored word has
  // red in its low byte. So 11 and 33 change places and alpha 80 stays on top.
  c.SetPenColorARGB(0x80112233u);
  EXPECT_EQ(c.GetPenColor(), 0x80332211u);
  // The top byte AA is dropped; alpha comes from the second argument, 40 hexadecimal.
  c.SetFillColorRGB(0xAA112233u, 0x40);
  EXPECT_EQ(c.GetFillColor(), 0x40332211u);
  EXPECT_EQ(rStateColor::FromWord(0xFF0000FFu).grey, 76);  // (255 * 77) >> 8
  EXPECT_FALSE(c.SetFilterCallback(nullptr, 0, nullptr));
}

TEST(ContextSetters, DefaultArrowFollowsThePenWidth) {
  for (double width : {1.0, 2.0}) {
    cRendererSurface c;
    c.SetPenWidth(width);
    c.UseStartMarker();
    const cCustomPath& arrow = c.State().pen.StartMarker;
    ASSERT_EQ(arrow.Count(), 5u);
    // The arrow grows more slowly than the pen: width 1 gives factor 1 and a first x of -4, width
    // 2 gives about 1.62 and about -6.5.
    const double f = std::pow(width, 0.7);
    EXPECT_NEAR(arrow.Command(1)->x1, -4 * f, 1e-12);
    EXPECT_NEAR(arrow.Command(2)->y1, -3 * f, 1e-12);
    EXPECT_NEAR(arrow.Command(4)->y1, 3 * f, 1e-12);
    EXPECT_EQ(arrow.Command(5)->command, mcClose);
  }
  cRendererSurface c;
  c.SetMarkerScale(3);
  // The scale is applied as the command is stored, so y = 2 is kept as 6.
  c.AddEndMarker(mcMoveTo, 1, 2);
  EXPECT_EQ(c.State().pen.EndMarker.Command(1)->y1, 6);
  // Switching the marker off keeps its commands; only ClearEndMarker empties the list.
  c.EndMarkerOff();
  EXPECT_FALSE(c.HasMarkers());
  EXPECT_EQ(c.State().pen.EndMarker.Count(), 1u);
  c.ClearEndMarker();
  EXPECT_EQ(c.State().pen.EndMarker.Count(), 0u);
}

TEST(ContextKinds, FillPatternDrawsItsTileThroughTheNestedContext) {
  cRendererSurface c;
  int32_t seen = 0;
  // The callback runs before SetFillPattern returns, so it may capture locals by reference. A
  // requested size of 0 by 0 still gives a tile one pixel wide.
  ASSERT_TRUE(c.SetFillPattern(
      0, 0,
      [&](cRendererSurface* nested, int32_t user) {
        seen = user;
        EXPECT_EQ(nested->TargetWidth(), 1);
        nested->FillSurface(0xFF0000FFu);
      },
      42));
  EXPECT_EQ(seen, 42);
  EXPECT_EQ(c.State().fill.s.FillKind, fkPattern);
  EXPECT_EQ(c.State().fill.s.PatternValid, 1);
  EXPECT_EQ(c.State().fill.Pattern->row_ptr(0)[0], 255);
  // A fill snapshot carries its own copy of the tile.
  std::unique_ptr<cFill> fill(c.GetFill());
  ASSERT_NE(fill->Pattern, nullptr);
  EXPECT_NE(fill->Pattern.get(), c.State().fill.Pattern.get());
  c.ResetFillPattern(true);
  EXPECT_EQ(c.State().fill.s.FillKind, fkSolid);
  // A refused pattern still switches the fill off, but the solid kind stays saved and RestoreFill
  // brings it back.
  EXPECT_FALSE(c.SetFillPattern(100000, 1, nullptr, 0));
  EXPECT_EQ(c.State().fill.s.FillKind, fkNone);
  c.RestoreFill();
  EXPECT_EQ(c.State().fill.s.FillKind, fkSolid);
}

TEST(ContextSnapshots, RestoringWhatWasTakenChangesNothing) {
  cRendererSurface c;
  c.SetPenWidth(3), c.SetPenColor(0x80102030u), c.AddDash(3, 1), c.SetDashStart(1), c.UseEndMarker();
  c.SetFillColor(0x11223344u), c.SetFillRule(1), c.SetDropShadow(7), c.SetShadowBlur(2);
  std::unique_ptr<cPen> pen(c.GetPen());
  std::unique_ptr<cFill> fill(c.GetFill());
  std::unique_ptr<cShadow> shadow(c.GetShadow());
  // Resetting in between makes sure the values checked below come from the snapshots and not from
  // the earlier setters.
  c.ResetPen(), c.ResetFill(), c.ResetShadow();
  EXPECT_EQ(c.State().pen.s.PenWidth, 1.0);
  c.SetPen(pen.get(), true), c.SetFill(fill.get(), true), c.SetShadow(shadow.get());
  // A null snapshot must leave the state as it is; a reset here would fail the checks that follow.
  c.SetPen(nullptr, true), c.SetFill(nullptr, true), c.SetShadow(nullptr);
  const rRendererState& s = c.State();
  EXPECT_EQ(s.pen.s.PenWidth, 3);
  EXPECT_EQ(c.GetPenColor(), 0x80102030u);
  EXPECT_EQ(s.pen.s.PenKind, pkDashed);
  ASSERT_EQ(s.pen.Dashes.Count(), 1u);
  EXPECT_EQ(s.pen.Dashes.GetStart(), 1);
  EXPECT_TRUE(c.IsEndMarkerOn());
  EXPECT_EQ(s.pen.EndMarker.Count(), 5u);
  EXPECT_EQ(c.GetFillColor(), 0x11223344u);
  EXPECT_TRUE(c.IsEvenOdd());
  EXPECT_EQ(s.shadow.ShadowKind, shDrop);
  EXPECT_EQ(s.shadow.ShadowSize, 7);
  // A default pen snapshot is the pen of a fresh context.
  cPen defaults(true);
  cRendererSurface fresh;
  std::unique_ptr<cPen> fresh_pen(fresh.GetPen());
  EXPECT_EQ(defaults.settings.PenWidth, fresh_pen->settings.PenWidth);
  EXPECT_EQ(defaults.settings.PenColor.Word(), fresh_pen->settings.PenColor.Word());
  EXPECT_EQ(defaults.settings.PenKind, fresh_pen->settings.PenKind);
}

TEST(ContextTransformQueries, PointsLengthsAndLists) {
  cRendererSurface c;
  c.Translate(10, 0);
  c.Rotate(90);
  double x = 0, y = 0;
  // Transformations apply in the order they were added: the origin moves to (10, 0), then turns to
  // (0, 10). The reverse order would give (10, 0).
  c.TransformPoint(x, y, false);
  EXPECT_NEAR(x, 0, 1e-9);
  EXPECT_NEAR(y, 10, 1e-9);
  // The translation and the rotation are merged into one list entry.
  EXPECT_EQ(c.State().transformation.Transformations.Count(), 1u);
  EXPECT_NEAR(c.TransformedLength(1), 1, 1e-6);

  c.ResetTransformations();
  c.Scale(2, 2);
  EXPECT_NEAR(c.TransformedLength(1), 2, 1e-6);
  c.ResetTransformations();
  c.Scale(2, 0);
  // The result fits a unit length measured along the diagonal: (0.7071, 0.7071) scaled by (2, 0)
  // becomes (1.4142, 0).
  EXPECT_NEAR(c.TransformedLength(1), 2 * 0.7071068, 1e-6);

  c.ResetTransformations();
  const rPointDouble quad[4] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
  // The 10 by 10 source is mapped to a 20 by 20 square, which doubles coordinates. A translation
  // cannot be merged into a perspective, hence two entries.
  c.AddPerspective(quad, 0, 0, 10, 10);
  c.Translate(1, 1);
  EXPECT_EQ(c.State().transformation.Transformations.Count(), 2u);
  double px = 5, py = 5, qx = 5, qy = 5;
  c.TransformPoint(px, py, false);
  // With true the perspective takes part: 5 doubles to 10 and moves to 11. With false only the
  // translation counts, giving 6.
  c.TransformPoint(qx, qy, true);
  EXPECT_NEAR(px, 6, 1e-9);
  EXPECT_NEAR(qx, 11, 1e-9);
  std::unique_ptr<cTransformations> copy(c.GetTransformations());
  double cx = 5, cy = 5;
  copy->Transform(cx, cy, true);
  EXPECT_NEAR(cx, 11, 1e-9);

  cRendererSurface r1, r2;
  r1.Rotate(-90), r2.Rotate(270);
  double a = 3, b = 4, d = 3, e = 4;
  r1.TransformPoint(a, b, false), r2.TransformPoint(d, e, false);
  EXPECT_NEAR(a, d, 1e-12);
  EXPECT_NEAR(b, e, 1e-12);

  // Scale 2 and offset 1 take 1 to 2 * 1 + 1 = 3, and the inverse takes it back: (3 - 1) / 2 = 1.
  rAffineMatrix base{2, 0, 0, 2, 1, 1};
  cRendererSurface m;
  m.SetBaseMatrix(base, true);
  double bx = 1, by = 1;
  m.BaseTransformPoint(bx, by);
  EXPECT_EQ(bx, 3);
  m.BaseInverseTransformPoint(bx, by);
  EXPECT_EQ(bx, 1);
}

}  // namespace

namespace {

// The kinds are pinned as plain numbers, so renumbering these classes fails here. Kind 0 covers
// both null and an object that is not a gradient, such as a path.
TEST(ContextKinds, GradientKindsFollowTheClassOrder) {
  cGradientLinearX linear;
  cGradientContour contour;
  cGradientAutoContour automatic;
  cGradientBitmap bitmap;
  cPath path;
  EXPECT_EQ(gradient_kind_of(&linear), 1);
  EXPECT_EQ(gradient_kind_of(&contour), 10);
  EXPECT_EQ(gradient_kind_of(&automatic), 11);
  EXPECT_EQ(gradient_kind_of(&bitmap), 12);
  EXPECT_EQ(gradient_kind_of(&path), 0);
  EXPECT_EQ(gradient_kind_of(nullptr), 0);
}

}  // namespace
