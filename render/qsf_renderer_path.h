// Paths that callers build and hand to the drawing context, and the groups of
// paths it records while drawing, with polygon operations between them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "agg_basics.h"
#include "agg_conv_curve.h"
#include "agg_path_storage.h"
#include "agg_trans_affine.h"
#include "core/qsf_base_array.h"
#include "core/qsf_base_object.h"
#include "render/qsf_renderer_ids.h"
#include "render/qsf_renderer_matrix.h"

class cTransformations;

// A path that callers build and hand to the drawing context.
class cPath : public cBase {
 public:
  cPath();
  ~cPath() override;
  bool Identify(int32_t id) const override { return id == id_cPath || cBase::Identify(id); }

  // The storage itself, for the drawing context. The writable form forgets the
  // cached bounds, since the caller may change the storage through it.
  agg::path_storage& GetStorage();
  const agg::path_storage& GetStorage() const { return mStorage; }
  void Clear();
  // Copies another cPath; anything else, or nullptr, is ignored.
  void Assign(const cBase* source);

  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void Curve3To(double cx, double cy, double x, double y);
  void Curve4To(double c1x, double c1y, double c2x, double c2y, double x, double y);
  // The SVG elliptic arc; the x-axis rotation is in degrees.
  void ArcTo(double rx, double ry, double angle, bool large_arc, bool sweep, double x, double y);
  void Close();
  // Every stored vertex, control points included, mapped through the matrix.
  void Transform(const rAffineMatrix& m);

  // Bounds of the flattened path, cached until the next change; all zeros for
  // an empty path.
  agg::rect_d GetBounds();

  // The vertex walk: curves flattened, every straight segment (closing ones
  // too) cut into pieces of 1 unit, the last piece of a segment up to 2 units.
  // VertexCount restarts a walk in progress; the matrix stays in force.
  uint32_t VertexCount();
  bool FirstVertex(double& x, double& y, const rAffineMatrix* m = nullptr);
  bool NextVertex(double& x, double& y);

 private:
  struct rWalk;
  void Changed();
  void EndWalk();

  agg::path_storage mStorage;
  std::optional<agg::rect_d> mBounds;
  std::unique_ptr<rWalk> mWalk;
  std::optional<agg::trans_affine> mWalkMatrix;
};

// One recorded path of a cPathGroup. The drawing context fills it.
// Owns its transformations; a copy points its source and curve at its own
// path and copies the transformations.
struct rPathGroupEntry {
  rPathGroupEntry() : source(&path), curve(path) {}
  rPathGroupEntry(const rPathGroupEntry& other);
  rPathGroupEntry& operator=(const rPathGroupEntry&) = delete;
  ~rPathGroupEntry();

  agg::path_storage* source;                 // the entry's own path
  uint8_t mode = 0;                          // 0 neither, 1 fill, 2 stroke, 3 fill and stroke
  agg::path_storage path;                    // copy of the drawn path
  agg::conv_curve<agg::path_storage> curve;  // flattens path
  double offset_x = 0;                       // recording offset of the drawing context
  double offset_y = 0;
  agg::rect_d bounds{0, 0, 0, 0};  // through the transformations when present
  uint8_t bounds_known = 0;
  // Owned; the transformation list in force at recording, when kept.
  cTransformations* transformations = nullptr;
};

// Polygon operations of cPathGroup.Combine.
enum ePathOperation : uint8_t {
  poUnion = 0,
  poIntersection = 1,
  poXor = 2,
  poAMinusB = 3,
  poBMinusA = 4,
};

// The paths that the drawing context records while drawing.
class cPathGroup : public cObjectArray<rPathGroupEntry, cPathGroup> {
 public:
  cPathGroup() : cObjectArray(6, 1) {}
  bool Identify(int32_t id) const override { return id == id_cPathGroup || cArray::Identify(id); }

  // A new entry with an empty path, mode 0, no offset and no transformations,
  // or nullptr when it cannot be had (LastError tells why).
  rPathGroupEntry* AddPath();
  rPathGroupEntry* Entry(uint32_t position) const { return Object(position); }
  // Union of the entries' bounds; all zeros when no entry has bounds.
  agg::rect_d GetBounds();
  // A new caller-owned path holding entry a <operation> entry b (1-based),
  // their curves taken as recorded. nullptr for an invalid index or
  // operation, or when the clipper fails (LastError then holds the code).
  cPath* Combine(uint32_t a, uint32_t b, uint8_t operation);
  // The operation folded over all entries, each through its transformations;
  // one entry gives a copy of its flattened curve. nullptr for an empty group
  // or a failure.
  cPath* CombineAll(uint8_t operation);

 private:
  bool EntryBounds(rPathGroupEntry& entry);

  agg::rect_d mUnion{0, 0, 0, 0};
  bool mUnionValid = false;
};
