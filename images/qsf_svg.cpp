// The SVG drawing model: style records, gradients with their stops, the image
// with its path storage and the bounds of the drawing.
#include <agg_conv_curve.h>
#include <agg_conv_transform.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

#include "core/qsf_base_text.h"
#include "core/qsf_base_units.h"
#include "images/qsf_svg.h"

// Stores a parsed drawing and measures it. Style records, gradients and colour stops live in
// linked array entries, each payload behind a link header, and the Next methods step from a
// payload back to its entry to follow the link. A style record carries its own matrix and names
// its path by pathId in the image's one path storage. To get the bounds, the image walks its style
// records, picks a flattening scale for each path and feeds the transformed vertices into one
// shared rectangle.
int32_t id_cImageSVG = 0;

void qsf_svg_start() {
  if (id_cImageSVG == 0) class_id_new(id_cImageSVG);
}

namespace {
// Exists for the side effect of its initialiser, which registers the start routine during static
// initialisation.
[[maybe_unused]] const bool gSVGUnit = unit_register(340, qsf_svg_start, nullptr);
}

namespace {

const rErrorTextEntry kSVGErrorTexts[] = {
    {errSVG, "errSVG", "SVG parser failure."},
    {errSVGCorrupt, "errSVGCorrupt", "SVG internal structure is corrupted."},
    {errSVGColor, "errSVGColor", "Unknown color definition."},
    {errSVGPath, "errSVGPath", "SVG Path parsing syntax error."},
};

// Style records live in zeroed raw entries and are copied byte for byte.
static_assert(std::is_trivially_copyable_v<rSVGAttribute>);

}  // namespace

std::unique_ptr<cExceptionString> svg_error_text(int32_t code) {
  return unit_error_text(code, svg_error_text, errSVG, errSVGPath, kSVGErrorTexts,
                         sizeof(kSVGErrorTexts) / sizeof(kSVGErrorTexts[0]));
}

void raise_svg_error(int32_t code, std::string_view tag, std::string_view detail, std::string_view place,
                     rCodePlace loc) {
  raise_unit_error(code, svg_error_text, tag, detail, place, loc);
}

std::string svg_quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted.append(text).push_back('"');
  return quoted;
}

// ---------------------------------------------------------------------------
// Records and lists
// ---------------------------------------------------------------------------

rSVGAttribute rSVGAttribute::Defaults() {
  // These are SVG's initial values: opaque black fill by the nonzero rule, no stroke, width 1,
  // miter limit 4 and an identity matrix.
  rSVGAttribute a;
  a.pathId = 0;
  a.fillColor = agg::rgba8(0, 0, 0, 255);
  a.strokeColor = agg::rgba8(0, 0, 0, 255);
  a.fillGradient = nullptr;
  a.strokeGradient = nullptr;
  a.fillOn = true;
  a.strokeOn = false;
  a.evenOdd = false;
  a.lineJoin = agg::miter_join;
  a.lineCap = agg::butt_cap;
  a.miterLimit = 4.0;
  a.strokeWidth = 1.0;
  a.matrix = agg::trans_affine();
  return a;
}

// Returns a pointer into this gradient, so it is valid only as long as the gradient is. Any value
// without a case gives nullptr.
const double* rSVGGradient::Coordinate(uint16_t bit) const {
  switch (bit) {
    case cnSVGGradX1:
      return &x1;
    case cnSVGGradY1:
      return &y1;
    case cnSVGGradX2:
      return &x2;
    case cnSVGGradY2:
      return &y2;
    case cnSVGGradCX:
      return &cx;
    case cnSVGGradCY:
      return &cy;
    case cnSVGGradR:
      return &r;
    case cnSVGGradFX:
      return &fx;
    case cnSVGGradFY:
      return &fy;
    default:
      return nullptr;
  }
}

cSVGAttributes::cSVGAttributes() : cArray(kLinkSize + sizeof(rSVGAttribute), 6, 1) {}

rSVGAttribute* cSVGAttributes::NextAttribute(const rSVGAttribute* attribute) const {
  if (attribute == nullptr) return nullptr;
  // Works only for a record that sits in a list entry; a copy, such as the result of Defaults(),
  // has no link header in front of it.
  const auto* entry = reinterpret_cast<const uint8_t*>(attribute) - LinkBytes();
  return AttributeOf(NextOf(entry));
}

rSVGAttribute* cSVGAttributes::AppendAttribute(const rSVGAttribute& attribute) {
  void* entry = Append(1);
  if (entry == nullptr) return nullptr;
  return new (Payload(entry)) rSVGAttribute(attribute);
}

cSVGColorStops::cSVGColorStops() : cArray(kLinkSize + sizeof(rSVGColorStop), 5, 1) {}

cSVGColorStops::~cSVGColorStops() {
  // The base destructor would only see its own (empty) finaliser.
  Clear();
}

rSVGColorStop* cSVGColorStops::NextStop(const rSVGColorStop* stop) const {
  if (stop == nullptr) return nullptr;
  const auto* entry = reinterpret_cast<const uint8_t*>(stop) - LinkBytes();
  return StopOf(NextOf(entry));
}

rSVGColorStop* cSVGColorStops::AppendStop() {
  void* entry = Append(1);
  if (entry == nullptr) return nullptr;
  // The entry is raw storage, so the stop with its string has to be constructed in place, not
  // assigned.
  return new (Payload(entry)) rSVGColorStop{std::string(), 0.0, agg::rgba8(0, 0, 0, 255)};
}

void cSVGColorStops::FinalizeEntries(void* first, uint32_t count) {
  // The link lies outside the payload, so the loop can still read it after the stop has been
  // destroyed.
  void* entry = first;
  for (uint32_t i = 0; i < count && entry != nullptr; ++i, entry = NextOf(entry))
    std::destroy_at(StopOf(entry));
}

cSVGGradients::cSVGGradients() : cArray(kLinkSize + sizeof(rSVGGradient), 5, 1) {}

cSVGGradients::~cSVGGradients() {
  // Must run while this class is still alive: from the base destructor, virtual calls no longer
  // reach the FinalizeEntries below, which frees the stops and ramps.
  Clear();
}

rSVGGradient* cSVGGradients::NextGradient(const rSVGGradient* gradient) const {
  if (gradient == nullptr) return nullptr;
  const auto* entry = reinterpret_cast<const uint8_t*>(gradient) - LinkBytes();
  return GradientOf(NextOf(entry));
}

rSVGGradient* cSVGGradients::AppendGradient() {
  void* entry = Append(1);
  if (entry == nullptr) return nullptr;
  return new (Payload(entry)) rSVGGradient();
}

// Call once the id is set, and leave the id alone afterwards, since finalising looks the entry up
// by it. With duplicate ids the first gradient indexed keeps the key; later ones are reachable
// only by walking the list.
void cSVGGradients::Index(rSVGGradient* gradient) {
  mById.try_emplace(str_trim_upper(gradient->id), gradient);
}

rSVGGradient* cSVGGradients::FindById(std::string_view id) const {
  const auto found = mById.find(str_trim_upper(id));
  return found != mById.end() ? found->second : nullptr;
}

void cSVGGradients::FinalizeEntries(void* first, uint32_t count) {
  void* entry = first;
  for (uint32_t i = 0; i < count && entry != nullptr; ++i, entry = NextOf(entry)) {
    rSVGGradient* gradient = GradientOf(entry);
    // With duplicate ids the key may belong to another gradient, so it is erased only when it
    // points to this one.
    if (const auto found = mById.find(str_trim_upper(gradient->id));
        found != mById.end() && found->second == gradient)
      mById.erase(found);
    // Stops may be shared between gradients, and only the owner deletes them. The ramp is deleted
    // unconditionally, so each gradient needs its own.
    if (gradient->stopsOwned) delete gradient->stops;
    delete gradient->colorRamp;
    std::destroy_at(gradient);
  }
}

// ---------------------------------------------------------------------------
// The image
// ---------------------------------------------------------------------------

cImageSVG::cImageSVG() = default;
cImageSVG::~cImageSVG() = default;

rSVGAttribute* cImageSVG::new_attributes(const rSVGAttribute& record, uint32_t path_id) {
  rSVGAttribute copy = record;
  copy.pathId = path_id;
  return mAttributes.AppendAttribute(copy);
}

// Creates the list on first use, so a drawing without gradients carries none.
cSVGGradients& cImageSVG::EnsureGradients() {
  if (!mGradients) mGradients = std::make_unique<cSVGGradients>();
  return *mGradients;
}

namespace {

// Curves are flattened at AGG's default scale. A path whose coordinates span
// more than this many units is flattened more coarsely, in proportion, so that
// absurd coordinates cannot make the flattening produce billions of points.
constexpr double kMaxFlatteningExtent = 16384.0;
// Beyond this magnitude AGG's subdivision overflows into infinities and NaNs,
// on which it would recurse to its depth limit in every branch.
constexpr double kMaxFlatteningCoordinate = 1e30;

// The flattening scale for one path: 1 for ordinary paths, smaller for huge
// ones, and 0 when a coordinate is not finite or too large to flatten (such a
// path is then walked through its control points).
double flattening_scale(agg::path_storage& storage, uint32_t path_id) {
  double x = 0, y = 0;
  double low_x = 0, low_y = 0, high_x = 0, high_y = 0;
  bool seen = false;
  storage.rewind(path_id);
  for (unsigned cmd; !agg::is_stop(cmd = storage.vertex(&x, &y));) {
    if (!agg::is_vertex(cmd)) continue;
    // Written as a negated <= so that NaN, which fails every comparison, also ends up here.
    if (!(std::fabs(x) <= kMaxFlatteningCoordinate && std::fabs(y) <= kMaxFlatteningCoordinate)) return 0.0;
    // The first vertex seeds the box; otherwise a path from 100 to 120 would measure 120 instead
    // of 20.
    if (!seen) {
      low_x = high_x = x;
      low_y = high_y = y;
      seen = true;
    }
    low_x = std::min(low_x, x);
    high_x = std::max(high_x, x);
    low_y = std::min(low_y, y);
    high_y = std::max(high_y, y);
  }
  const double extent = std::max(high_x - low_x, high_y - low_y);
  if (!std::isfinite(extent)) return 0.0;
  // An extent of 65536 gives 16384 / 65536 = 0.25. An empty path has extent 0 and gets 1.
  return extent > kMaxFlatteningExtent ? kMaxFlatteningExtent / extent : 1.0;
}

// The caller keeps seen across paths, so only the first finite point of the drawing replaces the
// zero rectangle and the origin is not drawn in by accident.
void extend_bounds(rRectDouble& bounds, bool& seen, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  if (!seen) {
    bounds.left = bounds.right = x;
    bounds.top = bounds.bottom = y;
    seen = true;
    return;
  }
  if (x < bounds.left) bounds.left = x;
  if (x > bounds.right) bounds.right = x;
  if (y < bounds.top) bounds.top = y;
  if (y > bounds.bottom) bounds.bottom = y;
}

template <class Source>
void walk_into_bounds(Source& source, uint32_t path_id, rRectDouble& bounds, bool& seen) {
  double x = 0, y = 0;
  source.rewind(path_id);
  for (unsigned cmd; !agg::is_stop(cmd = source.vertex(&x, &y));)
    if (agg::is_vertex(cmd)) extend_bounds(bounds, seen, x, y);
}

}  // namespace

void cImageSVG::AddPathToBounds(const rSVGAttribute& attribute, bool& seen) {
  // conv_transform keeps a pointer to the matrix, so this copy must outlive the walk.
  agg::trans_affine matrix = attribute.matrix;
  // Measured on the untransformed path, because curves are flattened before the matrix is applied.
  const double scale = flattening_scale(mPathStorage, attribute.pathId);
  if (scale > 0.0) {
    agg::conv_curve<agg::path_storage> curves(mPathStorage);
    curves.approximation_scale(scale);
    agg::conv_transform<agg::conv_curve<agg::path_storage>> transformed(curves, matrix);
    walk_into_bounds(transformed, attribute.pathId, mBounds, seen);
  } else {
    // Without conv_curve the control points count as plain vertices. A Bezier curve stays within
    // the hull of its control points, so the box may be larger than the curve but not smaller:
    // heights 0, 10, 10, 0 give 10, while the curve peaks at 7.5.
    agg::conv_transform<agg::path_storage> transformed(mPathStorage, matrix);
    walk_into_bounds(transformed, attribute.pathId, mBounds, seen);
  }
}

void cImageSVG::ComputeBounds() {
  // Starts afresh on each call; a drawing without finite vertices keeps the zero rectangle. Stroke
  // width is not added.
  mBounds = rRectDouble{0, 0, 0, 0};
  bool seen = false;
  for (const rSVGAttribute* a = mAttributes.FirstAttribute(); a != nullptr; a = mAttributes.NextAttribute(a))
    AddPathToBounds(*a, seen);
}
