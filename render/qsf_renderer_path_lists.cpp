// The lists of the graphics state (transformations, clip shapes, dashes,
// marker shapes), caller-owned transformation lists and the marker shapes'
// vertex source.
#include <cmath>
#include <vector>

#include "render/qsf_renderer_path.h"
#include "render/qsf_renderer_path_lists.h"
#include "render/qsf_renderer_transformations.h"
#include "render/qsf_renderer_vertex.h"

// ---------------------------------------------------------------------------
// Transformation entries
// ---------------------------------------------------------------------------

void bilinear_inverse_transform(const agg::trans_bilinear& t, double& x, double& y) {
  // An unset or degenerate mapping leaves the point as it came. Every early return below does the
  // same, since x and y are written only at the very end.
  if (!t.is_valid()) return;
  // The mapping is X = a0 + a1*u*v + a2*u + a3*v (and Y likewise with b);
  // its coefficients follow from the images of the unit square's corners.
  double p00x = 0, p00y = 0, p10x = 1, p10y = 0, p01x = 0, p01y = 1, p11x = 1, p11y = 1;
  // Each pair starts as a corner of the unit square and is replaced by its image. If the four X
  // images p00, p10, p01, p11 are 0, 2, 0, 3, then a0 = 0, a2 = 2, a3 = 0 and a1 = 3 - 2 - 0 + 0 =
  // 1, so X = 2u + uv.
  t.transform(&p00x, &p00y);
  t.transform(&p10x, &p10y);
  t.transform(&p01x, &p01y);
  t.transform(&p11x, &p11y);
  const double a0 = p00x, a2 = p10x - p00x, a3 = p01x - p00x, a1 = p11x - p10x - p01x + p00x;
  const double b0 = p00y, b2 = p10y - p00y, b3 = p01y - p00y, b1 = p11y - p10y - p01y + p00y;
  // Newton steps from the inverse of the affine part.
  const double det0 = a2 * b3 - a3 * b2;
  // Zero means the two edges leaving the image of (0, 0) are parallel or have no length, so there
  // is no affine part to start from.
  if (det0 == 0 || !std::isfinite(det0)) return;
  // Cramer's rule without the u*v term. For a parallelogram a1 and b1 are 0 and this is already
  // the answer up to rounding, so the loop ends almost at once.
  double u = ((x - a0) * b3 - (y - b0) * a3) / det0;
  double v = ((y - b0) * a2 - (x - a0) * b2) / det0;
  constexpr int kMaxSteps = 64;
  for (int step = 0; step < kMaxSteps; ++step) {
    const double fx = a0 + a1 * u * v + a2 * u + a3 * v - x;
    const double fy = b0 + b1 * u * v + b2 * u + b3 * v - y;
    const double j11 = a1 * v + a2, j12 = a1 * u + a3;
    const double j21 = b1 * v + b2, j22 = b1 * u + b3;
    const double det = j11 * j22 - j12 * j21;
    // The Jacobian is singular at this estimate, so no step can be computed; the caller keeps the
    // original point.
    if (det == 0 || !std::isfinite(det)) return;
    const double du = (fx * j22 - fy * j12) / det;
    const double dv = (fy * j11 - fx * j21) / det;
    u -= du;
    v -= dv;
    // The tolerance is absolute near zero and relative further out: about 1e-13 at the origin,
    // about 1e-10 at u = v = 500. When the steps run out first, the last estimate is still used if
    // it is finite.
    if (std::fabs(du) + std::fabs(dv) <= 1e-13 * (1 + std::fabs(u) + std::fabs(v))) break;
  }
  if (!std::isfinite(u) || !std::isfinite(v)) return;
  x = u;
  y = v;
}

// Maps the point in place through the one member that kind selects. False means an unknown kind,
// with the point unchanged.
bool rTransformationEntry::Forward(double& x, double& y) const {
  switch (kind) {
    case tkAffine:
      affine.transform(&x, &y);
      return true;
    case tkPerspective:
      perspective.transform(&x, &y);
      return true;
    case tkBilinear:
      bilinear.transform(&x, &y);
      return true;
    case tkWarpMagnifier:
      magnifier.transform(&x, &y);
      return true;
    default:
      return false;
  }
}

// True tells only that the kind is known: the bilinear solver may have left the point unchanged
// where it found no inverse.
bool rTransformationEntry::Inverse(double& x, double& y) const {
  switch (kind) {
    case tkAffine:
      affine.inverse_transform(&x, &y);
      return true;
    case tkPerspective:
      perspective.inverse_transform(&x, &y);
      return true;
    case tkBilinear:
      bilinear_inverse_transform(bilinear, x, y);
      return true;
    case tkWarpMagnifier:
      magnifier.inverse_transform(&x, &y);
      return true;
    default:
      return false;
  }
}

// Append supplies raw room for one element and the copy is constructed there, so the result points
// to the list's own entry and not to the argument.
rTransformationEntry* cTransformationsStack::Add(const rTransformationEntry& entry) {
  void* e = Append(1);
  if (e == nullptr) return nullptr;
  return new (Payload(e)) rTransformationEntry(entry);
}

// The kind decides which member Forward and Inverse read, so it must be set together with the
// matching transform. The other three Add functions follow the same pattern.
rTransformationEntry* cTransformationsStack::AddAffine(const agg::trans_affine& t) {
  rTransformationEntry entry;
  entry.kind = tkAffine;
  entry.affine = t;
  return Add(entry);
}

rTransformationEntry* cTransformationsStack::AddPerspective(const agg::trans_perspective& t) {
  rTransformationEntry entry;
  entry.kind = tkPerspective;
  entry.perspective = t;
  return Add(entry);
}

rTransformationEntry* cTransformationsStack::AddBilinear(const agg::trans_bilinear& t) {
  rTransformationEntry entry;
  entry.kind = tkBilinear;
  entry.bilinear = t;
  return Add(entry);
}

rTransformationEntry* cTransformationsStack::AddWarpMagnifier(const agg::trans_warp_magnifier& t) {
  rTransformationEntry entry;
  entry.kind = tkWarpMagnifier;
  entry.magnifier = t;
  return Add(entry);
}

// ---------------------------------------------------------------------------
// Caller-owned transformation lists
// ---------------------------------------------------------------------------

namespace {

// Tolerance for the coefficients of the base matrix. A scale of 1 + 1e-15 counts as identity and
// the multiplication is skipped; 1 + 1e-13 is applied.
constexpr double kIdentityEpsilon = 1e-14;

// Affine entries take part whatever the flag says; the other kinds up to tkWarpMagnifier need it
// set.
bool applies(const rTransformationEntry& entry, bool include_non_affine) {
  return entry.kind == tkAffine || (include_non_affine && entry.kind <= tkWarpMagnifier);
}

// A source passed through a fixed sequence of list entries.
class transformed_source : public vertex_source_base {
 public:
  // Keeps plain pointers to the source and to the list's entries. Both must stay alive, and the
  // entries in place, for as long as this object is read.
  transformed_source(vertex_source_base* source, std::vector<const rTransformationEntry*> steps)
      : mSource(source), mSteps(std::move(steps)) {}

  void rewind(unsigned path_id) override { mSource->rewind(path_id); }
  unsigned vertex(double* x, double* y) override {
    const unsigned cmd = mSource->vertex(x, y);
    // Stop and end-of-polygon commands carry no point, so their coordinates must not be mapped.
    // Curve control points count as vertices and are mapped like end points.
    if (agg::is_vertex(cmd)) {
      for (const rTransformationEntry* step : mSteps) step->Forward(*x, *y);
    }
    return cmd;
  }

 private:
  vertex_source_base* mSource;
  std::vector<const rTransformationEntry*> mSteps;
};

}  // namespace

// Entries run from first to last and the base matrix comes after them. With one entry scaling by 2
// and a base moving x by 10, x = 3 becomes 6, then 16.
void cTransformations::Transform(double& x, double& y, bool include_non_affine) const {
  for (void* e = mStack.First(); e != nullptr; e = mStack.NextOf(e)) {
    const rTransformationEntry& entry = mStack.ObjectOf(e);
    if (applies(entry, include_non_affine)) entry.Forward(x, y);
  }
  if (!mBase.is_identity(kIdentityEpsilon)) mBase.transform(&x, &y);
}

// Undoes Transform in the opposite order, so the flag must match the one used there: 16 goes back
// through the base to 6, then through the entry to 3.
void cTransformations::InverseTransform(double& x, double& y, bool include_non_affine) const {
  if (!mBase.is_identity(kIdentityEpsilon)) mBase.inverse_transform(&x, &y);
  // Positions are 1-based, so the unsigned counter stops at 0 without wrapping, and an empty list
  // skips the loop.
  for (uint32_t i = mStack.Count(); i >= 1; --i) {
    const rTransformationEntry& entry = *mStack.Entry(i);
    if (applies(entry, include_non_affine)) entry.Inverse(x, y);
  }
}

// The steps hold the list's entries, non-affine ones included, but not the base matrix, unlike
// Transform. An empty list gives a source that passes vertices through unchanged.
std::unique_ptr<vertex_source_base> cTransformations::TransformSource(vertex_source_base* source) const {
  if (source == nullptr) return nullptr;
  std::vector<const rTransformationEntry*> steps;
  for (void* e = mStack.First(); e != nullptr; e = mStack.NextOf(e)) {
    const rTransformationEntry& entry = mStack.ObjectOf(e);
    if (entry.kind <= tkWarpMagnifier) steps.push_back(&entry);
  }
  return std::make_unique<transformed_source>(source, std::move(steps));
}

// ---------------------------------------------------------------------------
// Clip shapes, dashes and marker shapes
// ---------------------------------------------------------------------------

rClipSegment::rClipSegment(const rClipSegment& other) : kind(other.kind) {
  for (int i = 0; i < 4; ++i) values[i] = other.values[i];
  if (other.path != nullptr) {
    // Held by a unique_ptr until filled: if Assign throws, this object's destructor does not run
    // and could not free the copy.
    auto copy = std::make_unique<cPath>();
    copy->Assign(other.path);
    path = copy.release();
  }
}

// Defined here because deleting a cPath needs its full type, which the header only
// forward-declares.
rClipSegment::~rClipSegment() {
  delete path;
}

rClipSegment* cClipSegments::Add(uint8_t kind, double v1, double v2, double v3, double v4, cPath* path) {
  // Ownership passes on entry, whatever the kind, so a failed append frees the path and the caller
  // must not use it again. It is released only once the new entry can hold it.
  std::unique_ptr<cPath> owned(path);
  void* e = Append(1);
  if (e == nullptr) return nullptr;
  rClipSegment* segment = new (Payload(e)) rClipSegment();
  segment->kind = kind;
  segment->values[0] = v1;
  segment->values[1] = v2;
  segment->values[2] = v3;
  segment->values[3] = v4;
  segment->path = owned.release();
  return segment;
}

rDashSegment* cDashSegments::AddDash(double dash, double gap) {
  return AppendObject(rDashSegment{dash, gap});
}

bool cDashSegments::Assign(cDashSegments* target) const {
  // Copying onto itself would clear the list before it is read. This refusal leaves the target
  // untouched, while a failed append below leaves it without pairs.
  if (target == nullptr || target == this) return false;
  target->Clear();
  target->SetStart(mStart);
  for (void* e = First(); e != nullptr; e = NextOf(e)) {
    if (target->AppendObject(rDashSegment(ObjectOf(e))) == nullptr) {
      target->Clear();
      return false;
    }
  }
  return true;
}

// The command is not checked here; marker_shapes_source ends its walk at one it does not know.
rCustomPathCommand* cCustomPath::Add(uint8_t command, double x1, double y1, double x2, double y2, double x3,
                                     double y3) {
  return AppendObject(rCustomPathCommand{command, x1, y1, x2, y2, x3, y3});
}

bool cCustomPath::Assign(cCustomPath* target) const {
  if (target == nullptr || target == this) return false;
  target->Clear();
  for (void* e = First(); e != nullptr; e = NextOf(e)) {
    if (target->AppendObject(rCustomPathCommand(ObjectOf(e))) == nullptr) {
      target->Clear();
      return false;
    }
  }
  return true;
}

void marker_shapes_source::rewind(unsigned path_id) {
  switch (path_id) {
    case 0:
      mCurrent = mEnd;
      break;
    case 1:
      mCurrent = mStart;
      break;
    case 2:
      mCurrent = mVertex;
      break;
    default:
      mCurrent = nullptr;
  }
  // Position 0 stands for nothing to walk, which covers an unknown id, an unset shape and an empty
  // one. vertex() tests it before touching mCurrent.
  mPosition = mCurrent != nullptr && mCurrent->Count() > 0 ? 1 : 0;
  mStep = 0;
}

unsigned marker_shapes_source::vertex(double* x, double* y) {
  const rCustomPathCommand* c = mPosition > 0 ? mCurrent->Command(mPosition) : nullptr;
  if (c == nullptr) {
    // Keeps later calls answering stop until the next rewind.
    mPosition = 0;
    return agg::path_cmd_stop;
  }
  // Points of the command still to deliver, and the AGG command they carry.
  uint32_t points;
  unsigned cmd;
  switch (c->command) {
    case mcMoveTo:
      points = 1, cmd = agg::path_cmd_move_to;
      break;
    case mcLineTo:
      points = 1, cmd = agg::path_cmd_line_to;
      break;
    case mcCurve3:
      points = 2, cmd = agg::path_cmd_curve3;
      break;
    case mcCurve4:
      points = 3, cmd = agg::path_cmd_curve4;
      break;
    case mcClose:
      // A close has no point, so x and y stay unwritten, and the step test at the end moves
      // straight on to the next command.
      points = 0, cmd = kCloseCommand;
      break;
    default:
      mPosition = 0;
      return agg::path_cmd_stop;
  }
  if (points > 0) {
    const double px[3] = {c->x1, c->x2, c->x3};
    const double py[3] = {c->y1, c->y2, c->y3};
    *x = px[mStep];
    *y = py[mStep];
  }
  // A curve4 is delivered by three calls with steps 0, 1 and 2, each carrying the curve4 command;
  // the third resets the step and moves to the next command.
  if (++mStep >= points) {
    mStep = 0;
    ++mPosition;
  }
  return cmd;
}
