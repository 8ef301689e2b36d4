// Transformation lists: the graphics state's list of affine, perspective,
// bilinear and magnifier entries, and the caller-owned copy that maps points
// between drawing and device coordinates.
#pragma once

#include <cstdint>
#include <memory>

#include "agg_trans_affine.h"
#include "agg_trans_bilinear.h"
#include "agg_trans_perspective.h"  // the build's corrected copy, see render/CMakeLists.txt
#include "agg_trans_warp_magnifier.h"
#include "core/qsf_base_array.h"
#include "core/qsf_base_object.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_vertex.h"

// Kinds of transformation-list entries; 4 and above are ignored everywhere.
enum eTransformationKind : uint8_t {
  tkAffine = 0,
  tkPerspective = 1,
  tkBilinear = 2,
  tkWarpMagnifier = 3,
};

// One entry of a transformation list: the kind and the transform object of
// that kind (the other objects stay at their defaults).
struct rTransformationEntry {
  uint8_t kind = tkAffine;
  agg::trans_affine affine;
  agg::trans_perspective perspective;
  agg::trans_bilinear bilinear;
  agg::trans_warp_magnifier magnifier;

  // False for kinds 4 and above, which map nothing.
  bool Forward(double& x, double& y) const;
  bool Inverse(double& x, double& y) const;
};

// The inverse of a bilinear mapping, which is not bilinear itself: solved by
// Newton steps from the inverse of its affine part. The point stays as it is
// when the mapping is not valid or cannot be inverted there.
void bilinear_inverse_transform(const agg::trans_bilinear& t, double& x, double& y);

// The graphics state's transformation list, applied in list order.
class cTransformationsStack : public cObjectArray<rTransformationEntry, cTransformationsStack> {
 public:
  cTransformationsStack() : cObjectArray(6, 1) {}

  rTransformationEntry* Add(const rTransformationEntry& entry);
  rTransformationEntry* AddAffine(const agg::trans_affine& t);
  rTransformationEntry* AddPerspective(const agg::trans_perspective& t);
  rTransformationEntry* AddBilinear(const agg::trans_bilinear& t);
  rTransformationEntry* AddWarpMagnifier(const agg::trans_warp_magnifier& t);
  rTransformationEntry* Entry(uint32_t position) const { return Object(position); }
};

// A caller-owned copy of a transformation list with a base matrix, mapping
// points from drawing to device coordinates and back.
class cTransformations : public cBase {
 public:
  cTransformations() = default;
  bool Identify(int32_t id) const override { return id == id_cTransformations || cBase::Identify(id); }

  cTransformationsStack& GetStack() { return mStack; }
  const cTransformationsStack& GetStack() const { return mStack; }
  agg::trans_affine& GetBaseMatrix() { return mBase; }
  const agg::trans_affine& GetBaseMatrix() const { return mBase; }

  // Affine entries always, kinds 1 to 3 only with include_non_affine, then the
  // base matrix unless it is the identity within 1e-14.
  void Transform(double& x, double& y, bool include_non_affine) const;
  // Undoes Transform: the base matrix first, then the entries in reverse order.
  void InverseTransform(double& x, double& y, bool include_non_affine) const;
  // The source passed through every entry of kind 0 to 3 in list order (the
  // base matrix is not applied); nullptr for a nil source. The result refers
  // to the source and to this list and must not outlive either.
  std::unique_ptr<vertex_source_base> TransformSource(vertex_source_base* source) const;

 private:
  cTransformationsStack mStack;
  agg::trans_affine mBase;
};
