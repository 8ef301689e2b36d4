// Animations that move a value while the clock rings: LINEAR runs between two
// bounds, PATH walks the vertices of a path entry. Both are driven by the
// skin's ring-animation clock, so a frame that comes late moves the value as
// far as an on-time frame would have.
#include <algorithm>
#include <cmath>
#include <new>

#include "core/qsf_2D.h"
#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "markup/qsf_parser_runeform.h"
#include "render/qsf_renderer_path.h"
#include "skins/com_skins_animations.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_values.h"

namespace {

// Each animated property calls rAValue::Animate per frame, which restarts or continues its driver
// through step_animation; drawing code can then take the result from animated_value. The running
// state (value, direction, last_angle, index) sits in the cAnimation itself, so properties sharing
// a driver share its motion. Read and Write convert the settings from and to markup, and
// ResolvePath must succeed before a path restart can load vertices. Time comes from the skin's
// angle: 0.006 degrees per millisecond makes 360 degrees equal 60000 ms.
constexpr double kDegreesPerMs = 0.006;

double limit_koef(double koef) {
  return std::clamp(koef, -cAnimation::kMaxKoef, cAnimation::kMaxKoef);
}

// Overshoot is dropped, not carried over. With bounds 0 and 10, a value of 10.4 becomes 10 with
// the direction flipped when bouncing, and 0 otherwise. A value exactly on a bound is left alone,
// so a bounce does not flip again on the next call.
void linear_end_rule(cAnimation& a) {
  if (a.value > a.maxv) {
    if (a.loop == alBOUNCE) {
      a.value = a.maxv;
      a.direction = -a.direction;
    } else {
      a.value = a.minv;
    }
  }
  if (a.value < a.minv) {
    if (a.loop == alBOUNCE) {
      a.value = a.minv;
      a.direction = -a.direction;
    } else {
      a.value = a.maxv;
    }
  }
}

// The index counts from 1 and the buffer holds x,y pairs, so index 3 reads slot 4 or 5. Callers
// must keep it within 1..vertex_count, as nothing is checked here.
double vertex_coordinate(const cAnimation& a, int32_t index) {
  const double* v = a.vertices.get() + 2 * static_cast<size_t>(index - 1);
  return a.coor == aaX ? v[0] : v[1];
}

rObjPath* path_object(const cAnimation& a) {
  const rDrawEntry* entry = a.path_ref ? a.path_ref->target : nullptr;
  if (entry == nullptr || entry->Opcode != opcPath) return nullptr;
  return dynamic_cast<rObjPath*>(entry->Object());
}

void start_path(cAnimation& a, const rSkinObject* skin) {
  rObjPath* object = path_object(a);
  if (object == nullptr) return;
  a.built_path = object->BuildPath();
  a.path_ready = 0;
  const uint32_t count = a.built_path ? a.built_path->VertexCount() : 0;
  // The upper limit keeps twice the count, and so the 32-bit slot arithmetic in the copy loop, in
  // range.
  if (count < 1 || count > static_cast<uint32_t>(INT32_MAX / 2)) return;
  // The buffer only grows; a shorter path reuses it. Capacity is zeroed before allocating so that
  // a failed allocation cannot leave a size without memory behind it.
  if (count > a.vertex_capacity) {
    a.vertices.reset();
    a.vertex_capacity = 0;
    a.vertices.reset(new (std::nothrow) double[2 * static_cast<size_t>(count)]);
    if (!a.vertices) return;
    a.vertex_capacity = count;
  }
  uint32_t copied = 0;
  double x = 0, y = 0;
  for (bool more = a.built_path->FirstVertex(x, y); more && copied < count;
       more = a.built_path->NextVertex(x, y)) {
    a.vertices[2 * copied] = x;
    a.vertices[2 * copied + 1] = y;
    ++copied;
  }
  a.vertex_count = copied;
  if (copied < 1) return;
  const int32_t n = static_cast<int32_t>(copied);
  // This stays fixed until the next restart: advance_path measures the whole turn since the start,
  // not the step since the last frame.
  a.last_angle = skin->animation_angle_norm;
  a.path_ready = 1;
  // Vertices per millisecond, so at koef 1 one pass over the path takes a full turn.
  a.speed = n / 60000.0;
  if (a.head == ahBACK) {
    a.direction = -1;
    a.index = n;
  } else {
    a.direction = 1;
    a.index = 1;
  }
  a.value = vertex_coordinate(a, a.index);
  a.previous_index = a.index;
}

void advance_path(cAnimation& a, const rSkinObject* skin) {
  if (!a.path_ready) return;
  const int32_t count = static_cast<int32_t>(a.vertex_count);
  const double theta = skin->animation_angle_norm;
  // Going backwards the angle is mirrored, so a rising clock angle gives a falling index. With 120
  // vertices, koef 1 and a start angle of 0, 90 degrees is 15000 ms and gives index 30 forwards,
  // but 270 degrees and index 90 backwards.
  const double turned = a.direction == 1 ? theta : 360.0 - theta;
  const double b = angle_normalize(turned * limit_koef(a.koef));
  // Halves round to even, as the processor's default rounding does.
  const double raw = std::nearbyint(((b - a.last_angle) / kDegreesPerMs) * a.speed);
  // Converting a double that does not fit the integer type is undefined, hence the clamp before
  // the cast; a non-finite result falls back to the first vertex.
  int64_t index = std::isfinite(raw) ? static_cast<int64_t>(std::clamp(raw, -1e9, 1e9)) : 1;
  const bool loop = a.loop == alLOOP;
  if (a.direction == 1) {
    // An index that drops while moving forwards means the angle has wrapped, so it counts as
    // reaching the end. The backward branch mirrors this, and every branch leaves the index within
    // 1..count.
    if (index < a.previous_index) {
      if (loop) {
        index = 1;
      } else {
        index = count;
        a.direction = -1;
      }
    } else {
      index = std::max<int64_t>(index, 1);
      // When looping forwards, reaching the last vertex already shows the first one.
      if (index >= count) {
        if (loop) {
          index = 1;
        } else {
          index = count;
          a.direction = -1;
        }
      }
    }
  } else {
    if (index > a.previous_index) {
      if (loop) {
        index = count;
      } else {
        index = 1;
        a.direction = 1;
      }
    } else {
      index = std::min<int64_t>(index, count);
      if (index < 1) {
        if (loop) {
          index = count;
        } else {
          index = 1;
          a.direction = 1;
        }
      }
    }
  }
  a.index = static_cast<int32_t>(index);
  a.value = vertex_coordinate(a, a.index);
  a.previous_index = a.index;
}

}  // namespace

cAnimation::cAnimation() = default;
cAnimation::~cAnimation() = default;

// Returns false only when the token does not match. Unknown keys and references are skipped, and
// an unreadable value leaves its field as it was, except for PATH, which is cleared first.
bool cAnimation::Read(const rRFToken* token, std::string_view label) {
  if (!match_metadata(token, rf_meta_kinds({RF_META_PROPERTIES}), "animation", label, nullptr)) return false;
  const rRFT_METADATA* meta = token->Metadata();
  if (meta == nullptr || !meta->properties) return true;
  std::string text;
  for (const rRFProperty* p = meta->properties->Head(); p != nullptr; p = p->next) {
    if (p->reference) continue;
    const std::string key = str_trim_upper(p->name);
    bool flag = false;
    double number = 0;
    if (key == "USED") {
      if (value_text_as_boolean(p, flag)) used = flag ? 1 : 0;
    } else if (key == "KIND") {
      if (value_as_string(p, text)) kind = animation_kind_from_keyword(text);
    } else if (key == "COOR") {
      if (value_as_string(p, text)) coor = animation_axis_from_keyword(text);
    } else if (key == "LOOP") {
      if (value_as_string(p, text)) loop = animation_loop_from_keyword(text);
    } else if (key == "HEAD") {
      if (value_as_string(p, text)) head = animation_head_from_keyword(text);
    } else if (key == "MINV") {
      if (value_as_float(p, number)) minv = number;
    } else if (key == "MAXV") {
      if (value_as_float(p, number)) maxv = number;
    } else if (key == "SHFT") {
      if (value_as_float(p, number)) shft = number;
    } else if (key == "KOEF") {
      if (value_as_float(p, number)) koef = limit_koef(number);
    } else if (key == "PATH") {
      path.clear();
      value_as_string(p, path);
    }
  }
  return true;
}

// Every key written here is one Read accepts after upper-casing, so a new setting has to be added
// to both.
void cAnimation::Write(cWriteFlow* flow, std::string_view prefix, std::string_view label) const {
  auto six = [](double x) { return float_to_str(x, 6); };
  std::string line(prefix);
  line += label.empty() ? "~{animation <" : "~{animation@" + std::string(label) + " <";
  line += "used=" + bool_to_str(used != 0, 8);
  line += ";kind=" + std::string(animation_kind_to_keyword(kind));
  line += ";minv=" + six(minv) + ";maxv=" + six(maxv) + ";shft=" + six(shft);
  line += ";path=\"" + str_double_quotes(path) + "\"";
  line += ";coor=" + std::string(animation_axis_to_keyword(coor));
  line += ";koef=" + six(koef);
  line += ";loop=" + std::string(animation_loop_to_keyword(loop));
  line += ";head=" + std::string(animation_head_to_keyword(head));
  line += ">}";
  flow->WriteLine(line);
}

// The old reference is dropped first, so a failure leaves none behind. A linear animation needs no
// path and succeeds at once.
bool cAnimation::ResolvePath(cDrawEntries* entries) {
  path_ref.reset();
  if (kind == akLINEAR) return true;
  auto ref = std::make_unique<rObjRefByName>();
  if (!ref->Resolve(path, entries) || ref->target->Opcode != opcPath) return false;
  const rObjPath* object = dynamic_cast<const rObjPath*>(ref->target->Object());
  if (object == nullptr || !object->HasCommands()) return false;
  path_ref = std::move(ref);
  return true;
}

// The base matters only when a linear animation restarts; a path takes its starting value from its
// first or last vertex.
void step_animation(cAnimation* animation, rSkinObject* skin, bool restart, double base) {
  if (animation == nullptr || skin == nullptr || !animation->used) return;
  cAnimation& a = *animation;
  if (a.kind == akPATH) {
    if (restart)
      start_path(a, skin);
    else
      advance_path(a, skin);
    return;
  }
  const double koef = limit_koef(a.koef);
  if (restart) {
    a.last_angle = skin->animation_angle;
    a.value = base + a.shft;
    a.speed = (a.maxv - a.minv) / 60000.0;
    a.direction = a.head == ahBACK ? -1 : 1;
  } else {
    const double elapsed = (skin->animation_angle - a.last_angle) / kDegreesPerMs;
    // Moved on before the finite test, so time lost to a rejected step is not replayed later. It
    // also makes a second linear step at the same angle add nothing. For bounds 0 and 60 at koef
    // 1, 6 degrees is 1000 ms and moves the value by 1.
    a.last_angle = skin->animation_angle;
    const double moved = a.value + elapsed * a.speed * koef * a.direction;
    // A step that overflows leaves the value where it was.
    if (std::isfinite(moved)) a.value = moved;
  }
  // Applied after a restart too, since base plus shft may lie outside the bounds.
  linear_end_rule(a);
}

// Falls back to the plain value x unless the skin is ringing, the driver is used and no hit
// recording is under way.
double animated_value(const cAnimation* animation, const rSkinObject* skin, double x) {
  if (animation != nullptr && skin != nullptr && animation->used && skin->ringing && !skin->hit_recording)
    return animation->value;
  return x;
}

void rAValue::Animate(cAnimation* driver, rSkinObject* skin) {
  if (driver == nullptr || skin == nullptr || !driver->used || !skin->ringing || skin->hit_recording) {
    // Clearing the flag makes the next ring start afresh instead of continuing from an old angle.
    animated = 0;
    return;
  }
  // Continues only if this value was already running on the same driver; a zero elapsed time or a
  // changed driver forces a restart from the current Value().
  if (skin->animation_elapsed != 0 && animated && animation == driver) {
    step_animation(driver, skin, false, 0);
    return;
  }
  animation = driver;
  const double x = Value();
  step_animation(driver, skin, true, x);
  animated = 1;
}
