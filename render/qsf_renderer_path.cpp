// Paths with their vertex walk, and the path groups that the drawing context
// records, with polygon operations between their entries.
#include <algorithm>
#include <numbers>

#include "agg_bounding_rect.h"
#include "agg_conv_adaptor_vpgen.h"
#include "agg_vpgen_segmentator.h"
#include "core/qsf_2D.h"
#include "render/qsf_polyclip.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_transformations.h"
#include "render/qsf_renderer_vertex.h"

// The walk's pipeline: curves flattened, then every straight segment cut into
// unit pieces by AGG's segmenter.
struct cPath::rWalk {
  explicit rWalk(agg::path_storage& storage) : curve(storage), segments(curve) {}

  // Declared before segments, which is constructed on it and keeps pulling vertices from it.
  agg::conv_curve<agg::path_storage> curve;
  agg::conv_adaptor_vpgen<agg::conv_curve<agg::path_storage>, agg::vpgen_segmentator> segments;
};

cPath::cPath() = default;

// Defined here because destroying mWalk needs the complete rWalk, which only this file has.
cPath::~cPath() = default;

// Every edit ends here; without it GetBounds would go on answering the cached rectangle.
void cPath::Changed() {
  mBounds.reset();
}

void cPath::EndWalk() {
  mWalk.reset();
}

// The cached bounds are dropped in advance, since the caller may edit through the reference. An
// edit made after a later GetBounds goes unnoticed, so fetch the storage again before editing.
agg::path_storage& cPath::GetStorage() {
  Changed();
  return mStorage;
}

void cPath::Clear() {
  // The walk reads from mStorage and must not outlive the vertices it is halfway through.
  EndWalk();
  mStorage.remove_all();
  Changed();
}

void cPath::Assign(const cBase* source) {
  const cPath* other = dynamic_cast<const cPath*>(source);
  // A null source, another class or the path itself changes nothing, and a running walk goes on.
  if (other == nullptr || other == this) return;
  EndWalk();
  mStorage = other->mStorage;
  Changed();
}

void cPath::MoveTo(double x, double y) {
  mStorage.move_to(x, y);
  Changed();
}

void cPath::LineTo(double x, double y) {
  mStorage.line_to(x, y);
  Changed();
}

void cPath::Curve3To(double cx, double cy, double x, double y) {
  mStorage.curve3(cx, cy, x, y);
  Changed();
}

void cPath::Curve4To(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  mStorage.curve4(c1x, c1y, c2x, c2y, x, y);
  Changed();
}

void cPath::ArcTo(double rx, double ry, double angle, bool large_arc, bool sweep, double x, double y) {
  // The angle arrives in degrees; AGG takes radians.
  mStorage.arc_to(rx, ry, angle_normalize(angle) * std::numbers::pi / 180.0, large_arc, sweep, x, y);
  Changed();
}

void cPath::Close() {
  mStorage.close_polygon();
  Changed();
}

void cPath::Transform(const rAffineMatrix& m) {
  const agg::trans_affine t = affine_to_agg(m);
  mStorage.transform_all_paths(t);
  Changed();
}

agg::rect_d cPath::GetBounds() {
  if (!mBounds) {
    // Flattening first makes the box fit the drawn curve rather than its control points, which can
    // lie well outside it.
    agg::conv_curve<agg::path_storage> curve(mStorage);
    agg::rect_d r(0, 0, 0, 0);
    // When there are no vertices AGG leaves an inverted rectangle behind, so the result is set
    // back to zeros. That answer is cached too.
    if (!agg::bounding_rect_single(curve, 0, &r.x1, &r.y1, &r.x2, &r.y2)) r = agg::rect_d(0, 0, 0, 0);
    mBounds = r;
  }
  return *mBounds;
}

uint32_t cPath::VertexCount() {
  // An AGG path storage has a single read position, so counting would disturb a walk in progress;
  // the walk is ended instead, and the next NextVertex starts from the beginning.
  EndWalk();
  rWalk walk(mStorage);
  walk.segments.rewind(0);
  uint32_t count = 0;
  double x = 0, y = 0;
  unsigned cmd;
  while (!agg::is_stop(cmd = walk.segments.vertex(&x, &y))) {
    // Closing commands carry no point and are not counted, which matches what NextVertex returns.
    if (agg::is_vertex(cmd)) ++count;
  }
  return count;
}

bool cPath::FirstVertex(double& x, double& y, const rAffineMatrix* m) {
  EndWalk();
  mWalkMatrix.reset();
  // The matrix is converted and kept by value, so the caller's record need not live as long as the
  // walk.
  if (m != nullptr) mWalkMatrix = affine_to_agg(*m);
  return NextVertex(x, y);
}

bool cPath::NextVertex(double& x, double& y) {
  // Without a running walk this starts one, so a call after the end has been reported begins again
  // at the first vertex, by then without a matrix.
  if (!mWalk) {
    mWalk = std::make_unique<rWalk>(mStorage);
    mWalk->segments.rewind(0);
  }
  unsigned cmd;
  while (!agg::is_stop(cmd = mWalk->segments.vertex(&x, &y))) {
    if (!agg::is_vertex(cmd)) continue;
    if (mWalkMatrix) mWalkMatrix->transform(&x, &y);
    return true;
  }
  EndWalk();
  mWalkMatrix.reset();
  return false;
}

// ---------------------------------------------------------------------------
// Path groups
// ---------------------------------------------------------------------------

rPathGroupEntry::rPathGroupEntry(const rPathGroupEntry& other)
    : source(&path),
      mode(other.mode),
      path(other.path),
      curve(path),
      offset_x(other.offset_x),
      offset_y(other.offset_y),
      bounds(other.bounds),
      bounds_known(other.bounds_known) {
  // The copy's curve is built anew over its own path, so the flattening scale has to be carried
  // over separately.
  curve.approximation_scale(other.curve.approximation_scale());
  if (other.transformations != nullptr) {
    // Held by a unique_ptr until complete: if Clone fails and this throws, the entry's destructor
    // does not run and could not free it.
    auto copy = std::make_unique<cTransformations>();
    if (other.transformations->GetStack().Clone(&copy->GetStack()) == nullptr) throw std::bad_alloc();
    copy->GetBaseMatrix() = other.transformations->GetBaseMatrix();
    transformations = copy.release();
  }
}

rPathGroupEntry::~rPathGroupEntry() {
  // Each entry owns its transformations, which is why copying an entry clones them instead of
  // sharing the pointer.
  delete transformations;
}

rPathGroupEntry* cPathGroup::AddPath() {
  void* entry = Append(1);
  if (entry == nullptr) return nullptr;
  mUnionValid = false;
  // Append supplies raw memory, so the entry is constructed in place.
  return new (Payload(entry)) rPathGroupEntry();
}

// Measures the flattened curve as its transformations place it and stores the result in the entry.
// Without vertices the bounds become zeros and stay marked unknown, so GetBounds tries again at
// its next computation.
bool cPathGroup::EntryBounds(rPathGroupEntry& entry) {
  agg::rect_d r(0, 0, 0, 0);
  bool known;
  if (entry.transformations != nullptr) {
    vertex_source_ref<agg::conv_curve<agg::path_storage>> curve(entry.curve);
    std::unique_ptr<vertex_source_base> source = entry.transformations->TransformSource(&curve);
    known = agg::bounding_rect_single(*source, 0, &r.x1, &r.y1, &r.x2, &r.y2);
  } else {
    known = agg::bounding_rect_single(entry.curve, 0, &r.x1, &r.y1, &r.x2, &r.y2);
  }
  entry.bounds = known ? r : agg::rect_d(0, 0, 0, 0);
  entry.bounds_known = known ? 1 : 0;
  return known;
}

agg::rect_d cPathGroup::GetBounds() {
  if (mUnionValid) return mUnion;
  bool any = false;
  agg::rect_d u(0, 0, 0, 0);
  for (void* e = First(); e != nullptr; e = NextOf(e)) {
    rPathGroupEntry& entry = ObjectOf(e);
    // Entries without vertices are left out; their zero rectangle would pull the union to the
    // origin.
    if (!entry.bounds_known && !EntryBounds(entry)) continue;
    const agg::rect_d& b = entry.bounds;
    // The first known box replaces the zeros instead of being merged with them, for the same
    // reason.
    if (!any) {
      u = b;
      any = true;
    } else {
      u.x1 = std::min(u.x1, b.x1);
      u.y1 = std::min(u.y1, b.y1);
      u.x2 = std::max(u.x2, b.x2);
      u.y2 = std::max(u.y2, b.y2);
    }
  }
  mUnion = u;
  mUnionValid = true;
  return mUnion;
}

namespace {

// The operation between two sources written into target (emptied first).
template <class VSA, class VSB>
void combine_into(VSA& a, VSB& b, uint8_t operation, agg::path_storage& target) {
  conv_polyclip<VSA, VSB> clip(a, b, static_cast<ePolyClipOperation>(operation));
  // The target is emptied before the clip is read, so it must not be the storage behind a or b.
  target.remove_all();
  target.concat_path(clip, 0);
}

// An entry's curve through its transformations when it has any.
std::unique_ptr<vertex_source_base> entry_source(rPathGroupEntry& entry) {
  using tCurveRef = vertex_source_ref<agg::conv_curve<agg::path_storage>>;
  if (entry.transformations == nullptr) return std::make_unique<tCurveRef>(entry.curve);
  struct rOwned : vertex_source_base {
    // The chain reads through the address of this object's own curve member, so both live together
    // on the heap; curve is declared first so that it exists before the chain and outlives it.
    explicit rOwned(rPathGroupEntry& e) : curve(e.curve), chain(e.transformations->TransformSource(&curve)) {}
    void rewind(unsigned path_id) override { chain->rewind(path_id); }
    unsigned vertex(double* x, double* y) override { return chain->vertex(x, y); }
    tCurveRef curve;
    std::unique_ptr<vertex_source_base> chain;
  };
  return std::make_unique<rOwned>(entry);
}

bool valid_operation(uint8_t operation) {
  // Checked on the raw byte, before combine_into casts it to the enumeration.
  return operation <= poBMinusA;
}

}  // namespace

cPath* cPathGroup::Combine(uint32_t a, uint32_t b, uint8_t operation) {
  rPathGroupEntry* first = Entry(a);
  rPathGroupEntry* second = Entry(b);
  if (first == nullptr || second == nullptr || !valid_operation(operation)) return nullptr;
  // A failed clipping gives no path at all rather than a partial one that
  // would pass for the result.
  try {
    auto result = std::make_unique<cPath>();
    combine_into(first->curve, second->curve, operation, result->GetStorage());
    return result.release();
  } catch (const std::exception& e) {
    // Only exceptions set the last error; a missing entry or unknown operation returns nullptr
    // without one.
    SetLastError(exception_to_code(&e));
    return nullptr;
  }
}

// Folds the entries from the left, ((1 op 2) op 3) op 4, so their order matters for a difference.
// The caller owns the result.
cPath* cPathGroup::CombineAll(uint8_t operation) {
  if (Count() == 0 || !valid_operation(operation)) return nullptr;
  try {
    auto result = std::make_unique<cPath>();
    agg::path_storage& out = result->GetStorage();
    if (Count() == 1) {
      out.concat_path(Entry(1)->curve, 0);
      return result.release();
    }
    agg::path_storage previous;
    for (uint32_t i = 2; i <= Count(); ++i) {
      std::unique_ptr<vertex_source_base> next = entry_source(*Entry(i));
      // Only the last step writes to the result: with three entries, 1 and 2 go into previous,
      // then previous and 3 into out.
      agg::path_storage& target = i == Count() ? out : previous;
      if (i == 2) {
        std::unique_ptr<vertex_source_base> head = entry_source(*Entry(1));
        combine_into(*head, *next, operation, target);
      } else {
        // Until the last step previous is both input and target, and combine_into empties its
        // target first, so the input has to be a copy.
        agg::path_storage so_far = previous;
        combine_into(so_far, *next, operation, target);
      }
    }
    return result.release();
  } catch (const std::exception& e) {
    SetLastError(exception_to_code(&e));
    return nullptr;
  }
}
