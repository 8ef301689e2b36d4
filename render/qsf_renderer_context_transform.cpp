// The drawing context's transformations, viewport and clip shapes, and the
// clip mask through which clipped drawings reach the target.
#include <cmath>
#include <new>

#include "agg_bezier_arc.h"
#include "core/qsf_2D.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_path_lists.h"
#include "render/qsf_renderer_transformations.h"
#include "render/qsf_renderer_vertex.h"

namespace {

// Keeps the drawing context's chain of transformations and its clip region. Affine calls in a row
// merge into one list entry, and PrepareTransforms flattens the path offset, the list and the base
// matrix into steps that Apply runs a point through. Clip shapes sit in a list of their own and
// are placed by the viewport and base matrices alone. UpdateClipMask saves the target's pixels and
// draws the shapes into an 8-bit mask, and FlushClip later hands both to the target's BlendBack.
// Clip changes flush first, while the mask that pending drawings belong to is still there.
constexpr double kHalfSqrt2 = 0.7071068;

// Borrows its source, which must outlive it. Only commands that carry coordinates are clamped; end
// and close commands pass through untouched.
class clamped_source : public vertex_source_base {
 public:
  explicit clamped_source(vertex_source_base& source) : mSource(&source) {}
  void rewind(unsigned path_id) override { mSource->rewind(path_id); }
  unsigned vertex(double* x, double* y) override {
    const unsigned cmd = mSource->vertex(x, y);
    if (agg::is_vertex(cmd)) clamp_device_point(x, y);
    return cmd;
  }

 private:
  vertex_source_base* mSource;
};

bool is_identity(const agg::trans_affine& m) {
  return m.is_identity(1e-14);
}

}  // namespace

// ---------------------------------------------------------------------------
// Transformation steps
// ---------------------------------------------------------------------------

void transform_steps::Affine(const agg::trans_affine& m) {
  if (m.is_identity(1e-14)) return;
  // The new matrix applies after the stored one, so two affine steps in a row collapse into one
  // product; an entry step in between prevents that.
  if (mCount > 0 && mSteps[mCount - 1].entry == nullptr) {
    mSteps[mCount - 1].affine.multiply(m);
    return;
  }
  if (mCount == mSteps.size()) mSteps.emplace_back();
  mSteps[mCount].affine = m;
  // Slots past mCount are reused, so an old entry pointer has to be cleared or Apply would take
  // this step for a list entry.
  mSteps[mCount].entry = nullptr;
  ++mCount;
}

void transform_steps::Entry(const rTransformationEntry* entry) {
  if (entry->kind == tkAffine) return Affine(entry->affine);
  if (mCount == mSteps.size()) mSteps.emplace_back();
  // Only the pointer is kept: the step is good as long as the list entry lives, whereas affine
  // entries are copied into the step.
  mSteps[mCount].entry = entry;
  ++mCount;
}

void transform_steps::Apply(double* x, double* y) const {
  for (size_t i = 0; i < mCount; ++i) {
    const rStep& step = mSteps[i];
    if (step.entry == nullptr)
      step.affine.transform(x, y);
    else
      step.entry->Forward(*x, *y);
  }
}

// The path offset, the list and the base matrix, read live at every drawing.
void cRendererSurface::PrepareTransforms() {
  mSteps.Clear();
  mSteps.Affine(mOffsetMatrix);
  const cTransformationsStack& list = mState.transformation.Transformations;
  for (void* e = list.First(); e != nullptr; e = list.NextOf(e)) {
    const rTransformationEntry& entry = list.ObjectOf(e);
    if (entry.kind <= tkWarpMagnifier) mSteps.Entry(&entry);
  }
  mSteps.Affine(mBaseMatrix);
}

// ---------------------------------------------------------------------------
// Transformations
// ---------------------------------------------------------------------------

void cRendererSurface::AppendMatrix(const agg::trans_affine& m, bool update) {
  // Appends m after what is already there: a translation by (10, 0) and then a scaling by 2 take
  // (1, 0) to (11, 0) and on to (22, 0). When the last entry is affine it is changed in place, and
  // only a new entry rebuilds the pipeline.
  cTransformationsStack& list = mState.transformation.Transformations;
  rTransformationEntry* last = list.Count() > 0 ? list.Entry(list.Count()) : nullptr;
  if (last != nullptr && last->kind == tkAffine) {
    last->affine.multiply(m);
  } else {
    list.AddAffine(m);
    RebuildPipeline();
  }
  if (update) UpdateApproximationScale();
}

void cRendererSurface::Translate(double dx, double dy) {
  AppendMatrix(agg::trans_affine_translation(dx, dy), false);
}

void cRendererSurface::Rotate(double angle) {
  // The angle comes in degrees and AGG wants radians. A rotation stretches nothing by itself, so
  // the approximation scale is not updated.
  AppendMatrix(agg::trans_affine_rotation(angle_normalize(angle) * agg::pi / 180.0), false);
}

void cRendererSurface::Scale(double sx, double sy) {
  AppendMatrix(agg::trans_affine_scaling(sx, sy), true);
}

void cRendererSurface::AddPerspective(const rPointDouble quad[4], double x1, double y1, double x2,
                                      double y2) {
  if (quad == nullptr) return;
  // AGG pairs the corners in the order (x1, y1), (x2, y1), (x2, y2), (x1, y2), so quad[0] receives
  // (x1, y1) and quad[2] receives (x2, y2).
  const double q[8] = {quad[0].x, quad[0].y, quad[1].x, quad[1].y,
                       quad[2].x, quad[2].y, quad[3].x, quad[3].y};
  agg::trans_perspective t;
  t.rect_to_quad(x1, y1, x2, y2, q);
  mState.transformation.Transformations.AddPerspective(t);
  RebuildPipeline();
  UpdateApproximationScale();
}

void cRendererSurface::SetViewport(uint8_t alignment, double wx1, double wy1, double wx2, double wy2,
                                   double dx1, double dy1, double dx2, double dy2) {
  const agg::trans_affine v = viewport_mapping(alignment, wx1, wy1, wx2, wy2, dx1, dy1, dx2, dy2);
  // The mapping goes into two places: the list moves drawings, and ViewportMatrix moves clip
  // shapes, which do not follow the list's other entries.
  mState.transformation.ViewportMatrix.multiply(v);
  AppendMatrix(v, true);
}

void cRendererSurface::ResetTransformations(bool rebuild) {
  mState.transformation.Transformations.DeleteAll();
  mState.transformation.ViewportMatrix.reset();
  if (rebuild) RebuildPipeline(), UpdateApproximationScale();
}

void cRendererSurface::SetBaseMatrix(const rAffineMatrix& m, bool update) {
  mBaseMatrix = affine_to_agg(m);
  // The offset is part of mBaseMatrix and applies after m. ResetBaseMatrix adds it again too, so
  // with an offset a reset base is a translation, not the identity.
  if (mHasOffset) mBaseMatrix.multiply(agg::trans_affine_translation(mOffsetX, mOffsetY));
  RebuildPipeline();
  if (update) UpdateApproximationScale();
}

void cRendererSurface::ResetBaseMatrix(bool rebuild) {
  mBaseMatrix.reset();
  if (mHasOffset) mBaseMatrix.multiply(agg::trans_affine_translation(mOffsetX, mOffsetY));
  if (rebuild) RebuildPipeline(), UpdateApproximationScale();
}

// Runs the point through the list in order and then the base matrix. Without include_non_affine,
// perspective and warp entries are stepped over; the path offset is not applied here in either
// case.
void cRendererSurface::TransformPoint(double& x, double& y, bool include_non_affine) const {
  const cTransformationsStack& list = mState.transformation.Transformations;
  for (void* e = list.First(); e != nullptr; e = list.NextOf(e)) {
    const rTransformationEntry& entry = list.ObjectOf(e);
    if (entry.kind == tkAffine || (include_non_affine && entry.kind <= tkWarpMagnifier)) entry.Forward(x, y);
  }
  if (!is_identity(mBaseMatrix)) mBaseMatrix.transform(&x, &y);
}

double cRendererSurface::TransformedLength(double v) const {
  double x0 = 0, y0 = 0, x1 = v, y1 = v;
  TransformPoint(x0, y0, false);
  TransformPoint(x1, y1, false);
  // The diagonal from (0, 0) to (v, v) is v times the square root of 2 long, and the factor takes
  // that out again: with a scaling by 2, v = 1 gives hypot(2, 2) = 2.83, times 0.7071 = 2.
  // Measuring a difference of two points cancels translations.
  return std::hypot(x1 - x0, y1 - y0) * kHalfSqrt2;
}

double cRendererSurface::FullTransformedLength(double v) const {
  double x0 = 0, y0 = 0, x1 = v, y1 = v;
  FullTransformPoint(x0, y0);
  FullTransformPoint(x1, y1);
  return std::hypot(x1 - x0, y1 - y0) * kHalfSqrt2;
}

// Returns a copy that the caller owns, or nullptr when an entry cannot be added; the partial copy
// is then freed by the unique_ptr.
cTransformations* cRendererSurface::GetTransformations() const {
  auto result = std::make_unique<cTransformations>();
  const cTransformationsStack& list = mState.transformation.Transformations;
  for (void* e = list.First(); e != nullptr; e = list.NextOf(e)) {
    const rTransformationEntry& entry = list.ObjectOf(e);
    if (entry.kind <= tkWarpMagnifier && result->GetStack().Add(entry) == nullptr) return nullptr;
  }
  result->GetBaseMatrix() = mBaseMatrix;
  return result.release();
}

// ---------------------------------------------------------------------------
// Clip shapes
// ---------------------------------------------------------------------------

void cRendererSurface::ClipRect(double x1, double y1, double x2, double y2) {
  FlushClip();
  mState.clip.Clips.Add(ckRectangle, x1, y1, x2, y2);
  mState.clip.ClipOn = mState.clip.ClipDirty = 1;
}

void cRendererSurface::ClipEllipse(double cx, double cy, double rx, double ry) {
  FlushClip();
  mState.clip.Clips.Add(ckEllipse, cx, cy, rx, ry);
  mState.clip.ClipOn = mState.clip.ClipDirty = 1;
}

void cRendererSurface::ClipPathGroup(cBase* group, double dx, double dy) {
  // The type is checked before the cast, and a wrong or null group leaves the clip state as it
  // was.
  if (group == nullptr || !group->Identify(id_cPathGroup)) return;
  auto* paths = static_cast<cPathGroup*>(group);
  FlushClip();
  const agg::rect_d bounds = paths->GetBounds();
  for (uint32_t i = 1; i <= paths->Count(); ++i) {
    const rPathGroupEntry* entry = paths->Entry(i);
    if (entry == nullptr) continue;
    auto path = std::make_unique<cPath>();
    path->GetStorage() = entry->path;
    double ox = 0, oy = 0;
    // With every offset zero the paths stay where they are. Otherwise both axes are measured from
    // the corner of the whole group's bounds, which keeps the spacing between entries: dx = 100,
    // an entry offset of 5 and bounds.x1 = 20 give ox = 85, so x = 20 lands at 105.
    if (dx != 0 || dy != 0 || entry->offset_x != 0 || entry->offset_y != 0)
      ox = dx + entry->offset_x - bounds.x1, oy = dy + entry->offset_y - bounds.y1;
    mState.clip.Clips.Add(ckPath, ox, oy, 0, 0, path.release());
  }
  mState.clip.ClipOn = mState.clip.ClipDirty = 1;
}

// The list stays: the next clip shape adds to the region it held.
void cRendererSurface::ResetClip() {
  FlushClip();
  mState.clip.ClipOn = 0;
}

void cRendererSurface::ResetClipList(bool flush) {
  if (flush)
    FlushClip();
  else
    mClipPending = false;
  mState.clip.Clips.DeleteAll();
  mState.clip.ClipOn = mState.clip.ClipDirty = 0;
}

void cRendererSurface::ClipTransformPoint(double& x, double& y) const {
  mState.transformation.ViewportMatrix.transform(&x, &y);
  mBaseMatrix.transform(&x, &y);
}

double cRendererSurface::ClipTransformedLength(double v) const {
  double x0 = 0, y0 = 0, x1 = v, y1 = v;
  ClipTransformPoint(x0, y0);
  ClipTransformPoint(x1, y1);
  return std::hypot(x1 - x0, y1 - y0) * kHalfSqrt2;
}

// ---------------------------------------------------------------------------
// Clip mask
// ---------------------------------------------------------------------------

void cRendererSurface::UpdateClipMask() {
  // Without a target ClipDirty stays set, so the mask is still due once there is one.
  if (mTarget == nullptr) return;
  const int32_t width = static_cast<int32_t>(mTarget->Width());
  const int32_t height = static_cast<int32_t>(mTarget->Height());
  const uint32_t bpp = mTarget->BytesPerPixel();
  if (width != mMaskWidth || height != mMaskHeight || mMask == nullptr || mNewTarget) {
    mNewTarget = false;
    // Buffers only grow: a 400 x 300 target after an 800 x 600 one reuses the memory, with rows
    // still 800 pixels apart.
    if (mCapacityWidth < width || mCapacityHeight < height) {
      mMask.reset(), mClipBuffer.reset();
      mCapacityWidth = mCapacityHeight = 0;
    }
    if (mMask == nullptr && width > 0 && height > 0) {
      const size_t pixels = size_t(width) * size_t(height);
      mMask.reset(new (std::nothrow) uint8_t[pixels]);
      mClipBuffer.reset(new (std::nothrow) uint8_t[pixels * 4]);
      // Mask and pixel copy are had together or not at all, so a non-null mMask implies a usable
      // mClipBuffer.
      if (mMask != nullptr && mClipBuffer != nullptr) {
        mCapacityWidth = width, mCapacityHeight = height;
      } else {
        mMask.reset(), mClipBuffer.reset();
        mCapacityWidth = mCapacityHeight = 0;
      }
    }
    mLayerBound = false;
    if (mMask != nullptr && bpp > 0) {
      mMaskWidth = width, mMaskHeight = height;
      mMaskRows.attach(mMask.get(), width, height, mCapacityWidth);
      mBufferRows.attach(mClipBuffer.get(), width, height, mCapacityWidth * static_cast<int32_t>(bpp));
      mTarget->BindLayer(mBufferRows);
      BindLayerBases();
    } else {
      mMaskWidth = mMaskHeight = 0;
    }
  }
  // Stays 0 unless the mask really gets drawn below.
  mState.clip.ClipOn = 0;
  if (mMask != nullptr && mLayerBound) {
    mTarget->SaveRows(mClipBuffer.get(), static_cast<uint32_t>(mCapacityWidth));
    mClipRasterizer.reset();
    agg::renderer_base<agg::pixfmt_gray8> base(mMaskPixfmt);
    // Every shape is drawn in full white over the same cleared mask, so the region is the union of
    // the shapes; an empty list leaves it 0 everywhere.
    base.clear(agg::gray8(0));
    agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_gray8>> solid(base);
    solid.color(agg::gray8(255, 255));
    // Curves are flattened before the matrix enlarges them, so the scale must already account for
    // it or their segments would show.
    const double scale = ClipTransformedLength(1) * cnTransformedLengthFactor;
    const cClipSegments& clips = mState.clip.Clips;
    for (void* e = clips.First(); e != nullptr; e = clips.NextOf(e)) {
      const rClipSegment& clip = clips.ObjectOf(e);
      const double* v = clip.values;
      agg::trans_affine m;
      mClipScratch.remove_all();
      switch (clip.kind) {
        case ckRectangle:
          mClipScratch.move_to(v[0], v[1]);
          mClipScratch.line_to(v[2], v[1]);
          mClipScratch.line_to(v[2], v[3]);
          mClipScratch.line_to(v[0], v[3]);
          mClipScratch.close_polygon();
          break;
        case ckRectangleXYWH:
          mClipScratch.move_to(v[0], v[1]);
          mClipScratch.line_to(v[0] + v[2], v[1]);
          mClipScratch.line_to(v[0] + v[2], v[1] + v[3]);
          mClipScratch.line_to(v[0], v[1] + v[3]);
          mClipScratch.close_polygon();
          break;
        case ckEllipse: {
          agg::bezier_arc arc(v[0], v[1], v[2], v[3], 0, 2 * agg::pi);
          mClipScratch.concat_path(arc);
          mClipScratch.close_polygon();
          break;
        }
        case ckPath:
          if (clip.path == nullptr) continue;
          mClipScratch.concat_path(const_cast<cPath*>(clip.path)->GetStorage());
          m = agg::trans_affine_translation(v[0], v[1]);
          break;
        default:
          continue;
      }
      // The shape's own offset comes first, then viewport, then base, the same order as in
      // ClipTransformPoint.
      m.multiply(mState.transformation.ViewportMatrix);
      m.multiply(mBaseMatrix);
      agg::conv_curve<agg::path_storage> curve(mClipScratch);
      curve.approximation_scale(scale);
      agg::conv_transform<agg::conv_curve<agg::path_storage>> mapped(curve, m);
      vertex_source_ref<agg::conv_transform<agg::conv_curve<agg::path_storage>>> mapped_ref(mapped);
      clamped_source clamped(mapped_ref);
      mClipRasterizer.reset();
      mClipRasterizer.add_path(clamped, 0);
      agg::render_scanlines(mClipRasterizer, mScanline, solid);
    }
    mState.clip.ClipOn = 1;
  }
  mState.clip.ClipDirty = 0;
}

void cRendererSurface::FlushClip() {
  // The flag goes down before anything else, so a repeated call does nothing. The row width passed
  // below must match the one given to SaveRows.
  if (!mClipPending) return;
  mClipPending = false;
  if (mTarget == nullptr || mMask == nullptr) return;
  mTarget->BlendBack(mClipBuffer.get(), mMask.get(), static_cast<uint32_t>(mCapacityWidth));
}
