// The entries that set up the drawing state rather than draw: dash patterns,
// arrow heads, shadows, origins, matrices, end points and gradient frames.
#include <cmath>

#include "core/qsf_2D.h"
#include "core/qsf_base_strings.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path_lists.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_values.h"
#include "skins/com_skins_pictures.h"
#include "skins/com_xfile.h"

namespace {

// Converts style entries into pen, marker and shadow settings on a surface, and into matrices,
// computed points and gradient frames. Dashes, shadows, matrices, end points and gradient frames
// check that their values are finite first, and a bad one gives a neutral result or leaves the
// earlier state. Dashes and end points keep what they worked out: the dash list is parsed again
// when its text differs, an end point computes again after a new target is set.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// A named value whose number was written as a plain number: the only kind an
// end point may store its result into.
rAValue* plain_number(const rObjRefByName& ref) {
  rDrawEntry* entry = ref.target;
  if (entry == nullptr || entry->Opcode != opcNamedValue) return nullptr;
  auto* value = dynamic_cast<rObjText*>(entry->Object());
  if (value == nullptr || value->kind != nvNumber || !value->value) return nullptr;
  return value->value->kind == vkNumber ? value->value.get() : nullptr;
}

// A name that does not resolve to a number empties the reference, so an earlier good target is not
// kept. How the number was written is not looked at here; plain_number does that when the end
// point computes.
bool set_number_ref(rObjRefByName& ref, std::string_view name, cDrawEntries* entries) {
  if (ref.Resolve(name, entries)) {
    auto* value =
        ref.target->Opcode == opcNamedValue ? dynamic_cast<rObjText*>(ref.target->Object()) : nullptr;
    if (value != nullptr && value->Kind() == 1) return true;
  }
  ref.target = nullptr;
  ref.name.clear();
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dashes and arrows
// ---------------------------------------------------------------------------

void rObjPenDash::SetDash(std::string_view text) {
  dash = std::string(text);
  mParsed = dash;
  mReady = true;
  dashes.clear();
  // States 1 and 3 wait for the first digit of a dash and of a gap, 2 and 4 collect the rest.
  // "5-3-2-1" gives the pairs 5,3 and 2,1. Spaces are skipped even inside a number, and a number
  // has to start with a digit, so ".5" empties the whole list.
  int state = 1;
  std::string number;
  double first = 0;
  for (char c : text) {
    if (c == ' ') continue;
    switch (state) {
      case 1:
      case 3:
        if (!is_digit(c)) {
          dashes.clear();
          return;
        }
        number.assign(1, c);
        ++state;
        break;
      case 2:
      case 4:
        if (c == '-') {
          const double v = str_to_float(number, 0, 0);
          if (state == 2) {
            first = v;
            state = 3;
          } else {
            dashes.push_back({first, v});
            state = 1;
          }
        } else if (is_digit(c) || c == '.') {
          number.push_back(c);
        } else {
          dashes.clear();
          return;
        }
        break;
    }
  }
  // The last gap has no hyphen after it to store its pair. A dash without a gap is dropped:
  // "5-3-2" keeps just 5,3.
  if (state == 4) dashes.push_back({first, str_to_float(number, 0, 0)});
}

void rObjPenDash::Draw(cRendererSurface* surface, rSkinObject*) {
  // The dash text may have changed without SetDash, hence the comparison. SetDash takes a view and
  // assigns to dash before reading it, so it gets a copy rather than a view of dash itself.
  if (!mReady || mParsed != dash) SetDash(std::string(dash));
  surface->ClearDashes(true);
  const double offset = Start();
  for (const rDash& d : dashes) {
    // A pattern the renderer would loop on forever, or with nothing to
    // show, stays a solid pen.
    if (!all_finite({d.dash, d.gap}) || d.dash + d.gap <= 0) {
      surface->ClearDashes(true);
      return;
    }
  }
  // Pairs are added only after the whole list has passed, so a bad later pair cannot leave half a
  // pattern on the pen.
  for (const rDash& d : dashes) surface->AddDash(d.dash, d.gap);
  if (!dashes.empty()) surface->SetDashStart(std::isfinite(offset) ? offset : 0);
}

// Replaces one marker with an arrow lying along x, scaled by s and shifted by u0. With s = 1 and
// u0 = 0 the tip is at -6, the notch at 0 and the wings at 2, three units to each side. With u0 =
// 6 the tip comes to 0, which is how a line too short to be shortened keeps its arrow within its
// end.
void add_arrow_marker(cRendererSurface* surface, bool start, double s, double u0) {
  if (start)
    surface->ClearStartMarker();
  else
    surface->ClearEndMarker();
  const auto add = [&](uint8_t command, double x, double y) {
    if (start)
      surface->AddStartMarker(command, x, y);
    else
      surface->AddEndMarker(command, x, y);
  };
  add(mcMoveTo, (u0 - 6) * s, 0);
  add(mcLineTo, (u0 + 2) * s, -3 * s);
  add(mcLineTo, u0 * s, 0);
  add(mcLineTo, (u0 + 2) * s, 3 * s);
  add(mcClose, 0, 0);
}

void rObjPenArrows::Draw(cRendererSurface* surface, rSkinObject*) {
  surface->ResetMarkers();
  surface->SetMarkerScale(1.0);
  if (usebeg) {
    const double s = begin / 100.0;
    // The size is a percentage: 150 gives 1.5. It is stored on the surface as well as drawn into
    // the marker, because rObjLine reads it back to shorten the line, here by 6 × 1.5 = 9.
    surface->SetStartMarkerSize(s);
    add_arrow_marker(surface, true, s, 0);
  }
  if (usefin) {
    const double e = final / 100.0;
    surface->SetEndMarkerSize(e);
    add_arrow_marker(surface, false, e, 0);
  }
}

// ---------------------------------------------------------------------------
// Shadow and origin
// ---------------------------------------------------------------------------

void rObjShadow::Draw(cRendererSurface* surface, rSkinObject*) {
  // A bad number returns before the first setter, so the surface keeps its earlier shadow settings
  // as a whole.
  if (!all_finite({amount, blur})) return;
  if (kind == 1) surface->SetDropShadow(amount);
  if (kind == 3) surface->SetZoomShadow(amount);
  surface->SetShadowEffect(effect);
  surface->SetShadowBlur(blur);
  surface->SetShadowDirection(track);
  surface->SetShadowFromFill(fromfill ? 1 : 0);
}

// Only kind 2 supplies a coordinate; for the others value is left untouched, so the caller has to
// look at the result first.
bool rObjOrigin::CustomX(double& value) const {
  if (kind != 2) return false;
  value = sx.Value();
  return true;
}

bool rObjOrigin::CustomY(double& value) const {
  if (kind != 2) return false;
  value = sy.Value();
  return true;
}

// ---------------------------------------------------------------------------
// Matrix and end point
// ---------------------------------------------------------------------------

bool rObjMatrix::BuildMatrix(rAffineMatrix& matrix) const {
  // The operations are applied in list order, and changing that order changes the matrix. A
  // failure hands back the identity with false, never a half-built product.
  matrix_identity(matrix);
  for (const rOperation& op : operations) {
    const double a = op.a.Value(), b = op.b.Value();
    if (!all_finite({a, b})) {
      matrix_identity(matrix);
      return false;
    }
    switch (op.kind) {
      case 1:
        matrix_translate(matrix, a, b);
        break;
      case 2:
        matrix_rotate(matrix, a);
        break;
      case 3:
        matrix_scale(matrix, a, b);
        break;
      case 4:
        matrix_skew(matrix, a, b);
        break;
      default:
        break;
    }
  }
  // Finite operands can still overflow together: two scales by 1e200 multiply to more than a
  // double holds.
  if (!all_finite({matrix.sx, matrix.shy, matrix.shx, matrix.sy, matrix.tx, matrix.ty})) {
    matrix_identity(matrix);
    return false;
  }
  return true;
}

// Writes the point into two named numbers, once. Until it succeeds computed stays false, so a
// later call tries again.
bool rObjEndpoint::Compute() {
  if (computed) return true;
  rAValue* tx = plain_number(ex);
  rAValue* ty = plain_number(ey);
  if (tx == nullptr || ty == nullptr) return false;
  const double x0 = x.Value(), y0 = y.Value(), a = angle.Value(), d = dist.Value();
  if (!all_finite({x0, y0, a, d})) return false;
  double px = x0, py = y0;
  point_at_angle(px, py, x0, y0, a, d);
  if (!all_finite({px, py})) return false;
  // Both results are stored after both were checked, so the two numbers change together or not at
  // all.
  tx->computed = px;
  ty->computed = py;
  computed = true;
  return true;
}

// Clearing the flag makes the next Compute write to the new target, which would otherwise keep its
// old value.
bool rObjEndpoint::SetEx(std::string_view name, cDrawEntries* entries) {
  computed = false;
  return set_number_ref(ex, name, entries);
}

bool rObjEndpoint::SetEy(std::string_view name, cDrawEntries* entries) {
  computed = false;
  return set_number_ref(ey, name, entries);
}

// ---------------------------------------------------------------------------
// Gradient entry
// ---------------------------------------------------------------------------

void rObjGradient::Draw(cRendererSurface*, rSkinObject*) {
  if (!gbox) return;
  const double bx = x.Value(), by = y.Value(), bw = dx.Value(), bh = dy.Value();
  if (!all_finite({bx, by, bw, bh})) return;
  cGradient* built = gradient.BuildGradient();
  if (built == nullptr) return;
  // Four zeros mean that no frame is given, so the gradient's own bounds are switched off instead
  // of being set to an empty box.
  if (float_equal(bx, 0) && float_equal(by, 0) && float_equal(bw, 0) && float_equal(bh, 0))
    built->SetBounds(false, 0, 0, 0, 0);
  else
    built->SetBounds(true, bx, by, bw, bh);
}

int32_t rObjGradient::ImageCount() {
  return gradient.Image() != nullptr ? 1 : 0;
}

// ImageCount reports at most one picture, so the index is not needed.
cBitmap* rObjGradient::ImageAt(int32_t) {
  return gradient.Image();
}

bool rObjGradient::LoadImages(cXFile* file) {
  // Having nothing to load counts as success; false is kept for a picture that was asked for and
  // not found.
  if (file == nullptr || !file->IsOpened() || gradient.refn <= 0) return true;
  // The old picture goes first, so a failed load leaves the gradient without one.
  gradient.SetImage(nullptr);
  cBitmap* bitmap = file->GetImage(static_cast<uint32_t>(gradient.refn), true);
  if (bitmap == nullptr) return false;
  gradient.SetImage(bitmap);
  return true;
}

bool rObjGradient::AttachImages(cImageList* pictures) {
  if (pictures == nullptr || gradient.refn <= 0) return true;
  cImageList::rItem* item = pictures->FindById(gradient.refn);
  if (item == nullptr || item->object == nullptr) return false;
  gradient.SetImage(item->object);
  // The picture passes from the list to the gradient, and clearing the item keeps the list from
  // holding it too. A second gradient with the same number then finds no object and gets false.
  item->object = nullptr;
  return true;
}

