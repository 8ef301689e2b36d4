// The clock text object: the date and time texts, the digit glyph layout,
// the time zone, the AM and PM labels, the turning alarm text and the dial's
// hour numbers; the box and router roles go on in com_skins_boxes.cpp.
#include <cmath>
#include <string>

#include "core/qsf_2D.h"
#include "core/qsf_base_checks.h"
#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "core/qsf_platform.h"
#include "images/qsf_svg.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_path.h"
#include "richtext/qsf_complex_text.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_glyphs.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_templates.h"
#include "skins/com_skins_values.h"
#include "skins/com_skins_texts.h"

namespace {

// Both name tables are indexed from zero, so callers subtract one from the weekday or month after
// a range check. Names must have at least three plain ASCII letters, because name_form cuts to
// three and changes case for a to z alone.
const char* const kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

// Forms 0..5: short upper, short capitalised, short lower, then the same full.
std::string name_form(const char* full, int form) {
  std::string text = full;
  if (form < 3) text.resize(3);
  for (size_t i = 0; i < text.size(); ++i) {
    char& c = text[i];
    // The remainder by three picks the case and the half picks the length. "Monday" gives "MON"
    // for form 0, "mon" for form 2 and "Monday" for form 4, where 4 % 3 is 1 and just the first
    // letter is raised.
    const bool upper = form % 3 == 0 || (form % 3 == 1 && i == 0);
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool is_glyph_char(char c) {
  return (c >= '0' && c <= '9') || c == ':';
}

// Slot 0 serves ndigit false and slot 1 ndigit true. The pointers are borrowed, so an installed
// set has to outlive its use in drawing.
const rDigitGlyphs* gGlyphSets[2] = {nullptr, nullptr};

// Italic shift of the upper colon dot, the default gap, the colon's advance and
// the dots' offsets, in the glyph drawings' own units.
constexpr double kItalicShift = 5.0 / 7.0;
constexpr double kGlyphGap = 15.0 / 7.0;
constexpr double kColonWidth = 15.0 / 7.0;
constexpr double kDotTop = 25.0 / 7.0;
constexpr double kDotBottom = 65.0 / 7.0;

// The matrix the object's `transform` entry builds; false (identity) without one.
bool object_matrix(const rObject* object, rAffineMatrix& matrix) {
  // Set before any early return, because draw_time_glyphs hands the matrix to DrawSVG even when
  // this function answers false.
  matrix_identity(matrix);
  rDrawEntry* target = object->transform.Target();
  if (target == nullptr || target->Opcode != opcMatrix) return false;
  auto* built = dynamic_cast<rObjMatrix*>(target->Object());
  if (built == nullptr) return false;
  built->BuildMatrix(matrix);
  return true;
}

void draw_time_glyphs(rObject* object, cRendererSurface* surface, const std::string& text, cHitTest* hit) {
  const bool ndigit = object->style == 2;
  const rDigitGlyphs* set = digit_glyphs(ndigit);
  if (set == nullptr) return;
  rGlyphMetrics metrics;
  // Style 2 draws upright colons; the other glyph style leans, so its upper dot moves right by the
  // italic shift.
  metrics.shift = ndigit ? 0.0 : kItalicShift;
  metrics.gap = object->space.kind != vkUnset ? object->space.Value() : kGlyphGap;
  metrics.advance = set->widest_width;
  metrics.colon = kColonWidth;
  metrics.dot_top = kDotTop;
  metrics.dot_bottom = kDotBottom;
  double differences[11];
  // Ten digits plus the colon dot at index 10. All eleven are copied so that they can be scaled
  // below without touching the shared set.
  for (int i = 0; i < 11; ++i) differences[i] = set->glyphs[i].width_difference;
  rAffineMatrix matrix;
  if (object_matrix(object, matrix)) {
    // Lengths and offsets are vectors: the matrix's translation moves the
    // glyphs, which get the whole matrix, but must not stretch the spacing.
    metrics.gap *= matrix.sx;
    // Horizontal lengths take sx and the dot offsets take sy. With sx 2 the default gap of 15/7
    // becomes 30/7, matching glyphs drawn twice as wide.
    metrics.advance *= matrix.sx;
    metrics.colon *= matrix.sx;
    metrics.shift *= matrix.sx;
    metrics.dot_top *= matrix.sy;
    metrics.dot_bottom *= matrix.sy;
    // The glyphs are scaled by the matrix, and so is how much narrower each is.
    for (double& difference : differences) difference *= matrix.sx;
  }
  std::vector<rGlyphPlace> places;
  layout_digit_glyphs(text, object->x.Value(), object->y.Value(), surface->GetTextAlignHorizontal(), metrics,
                      differences, places);
  for (const rGlyphPlace& place : places)
    surface->DrawSVG(set->glyphs[place.glyph].drawing.get(), &matrix, place.x, place.y, hit);
}

// The alarm circle of radius r round (x, y), turned about its centre.
void draw_alarm_text(rObject* object, cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) {
  // In this role `space` holds the circle's radius, not a glyph gap, so without it there is
  // nothing to draw on.
  if (object->space.kind == vkUnset || skin == nullptr) return;
  // The mask's CRC-32 serves as the tag of the parsed template, so an unchanged mask is parsed
  // once and later draws just expand it.
  const int32_t crc = static_cast<int32_t>(
      ~crc32_update(0xFFFFFFFFu, object->mask.data(), static_cast<int32_t>(object->mask.size())));
  if (object->alarm_chunks == nullptr || object->alarm_chunks->tag != crc) {
    if (object->alarm_chunks == nullptr) object->alarm_chunks = std::make_unique<cStringChunks>();
    if (!build_string_template(skin, skin, object->alarm_chunks.get(), crc, object->mask)) {
      // A list left from a failed build could already carry the new tag and pass the check above
      // on the next draw. Dropping it makes the next draw build again.
      object->alarm_chunks.reset();
      return;
    }
  }
  std::string text;
  if (!string_template_text(skin, skin, object->alarm_chunks.get(), text) || text.empty()) return;
  const double x = object->x.Value(), y = object->y.Value(), r = object->space.Value();
  cPath circle;
  // The circle starts at its leftmost point and is made of two half arcs, since one arc whose
  // start and end coincide does not define a circle.
  circle.MoveTo(x - r, y);
  circle.ArcTo(r, r, 0, true, true, x + r, y);
  circle.ArcTo(r, r, 0, true, true, x - r, y);
  circle.Close();
  // Here `onpath` reverses the direction of the turn and `scx` multiplies its speed; neither has
  // the meaning it has in draw_object_text.
  const double turn = skin->animation_angle_norm * (object->onpath ? -1.0 : 1.0) * object->scx;
  rAffineMatrix m;
  matrix_identity(m);
  matrix_translate(m, -x, -y);
  // Rotation is about the origin, hence the shift to the origin before and back after. The added
  // 90 moves the text start a quarter turn from the leftmost point. With angle 0, an animation
  // angle of 30 and scx 1, the sum is 120, or 60 when `onpath` is set.
  matrix_rotate(m, angle_normalize(object->angle.Value() + 90.0 + turn));
  rAffineMatrix back;
  matrix_translate(matrix_identity(back), x, y);
  matrix_multiply(m, back);
  circle.Transform(m);
  const double length = object->length.kind != vkUnset ? object->length.Value() : 0.0;
  surface->DrawTextOnPath(&circle, text, object->fixed, length, object->lcut, object->xscale, hit);
}

}  // namespace

std::string clock_day_name(int32_t weekday, uint8_t op) {
  if (weekday < 1 || weekday > 7 || op < 11 || op > 16) return {};
  // Ops 11 to 16 map to forms 0 to 5: weekday 2 with op 14 is form 3, "MONDAY".
  return name_form(kDayNames[weekday - 1], op - 11);
}

std::string clock_month_name(int32_t month, uint8_t op) {
  if (month < 1 || month > 12 || op < 17 || op > 22) return {};
  // Month ops start at 17, so month 9 with op 18 is form 1, "Sep".
  return name_form(kMonthNames[month - 1], op - 17);
}

void format_clock_mask(const rObject* object, int32_t day, int32_t month, int32_t year, int32_t weekday,
                       std::string& text) {
  text.clear();
  if (object == nullptr) return;
  for (const rObject::rMaskItem& item : object->mask_items) {
    switch (item.op) {
      case 5:
        text += int_to_str(year % 100);
        break;
      case 6:
        text += int_to_str(year);
        break;
      // Ops 7 and 8 mean the month in a date mask but the minute in format_time_mask; the role
      // that draws decides which reading applies.
      case 7:
        text += int_to_str(month);
        break;
      case 8:
        text += int_to_str(month, cnFmtZeroFill, 2);
        break;
      case 9:
        text += int_to_str(day);
        break;
      case 10:
        text += int_to_str(day, cnFmtZeroFill, 2);
        break;
      default:
        // Name ops are ranges handled by the two name functions. Whatever is left, including the
        // hour and second ops, adds the item's own text.
        if (item.op >= 11 && item.op <= 16)
          text += clock_day_name(weekday, item.op);
        else if (item.op >= 17 && item.op <= 22)
          text += clock_month_name(month, item.op);
        else
          text += item.text;
    }
  }
}

void format_time_mask(const rObject* object, bool hours24, int32_t hour, int32_t minute, int32_t second,
                      std::string& text) {
  text.clear();
  if (object == nullptr) return;
  // Changes the local copy alone: 15 becomes 3, while 12 and below stay as they are.
  if (!hours24 && hour > 12) hour -= 12;
  for (const rObject::rMaskItem& item : object->mask_items) {
    switch (item.op) {
      case 1:
        text += int_to_str(hour);
        break;
      case 2:
        text += int_to_str(hour, cnFmtZeroFill, 2);
        break;
      case 3:
        text += int_to_str(second);
        break;
      case 4:
        text += int_to_str(second, cnFmtZeroFill, 2);
        break;
      case 7:
        text += int_to_str(minute);
        break;
      case 8:
        text += int_to_str(minute, cnFmtZeroFill, 2);
        break;
      default:
        if (object->style == 0) {
          text += item.text;
        } else {
          // Other characters have no glyph, and digit_run_width would count each as a digit, which
          // would widen the run and push aligned text off its place.
          for (char c : item.text)
            if (is_glyph_char(c)) text += c;
        }
    }
  }
}

void digit_glyphs_install(bool ndigit, const rDigitGlyphs* set) {
  // Replaces the pointer without freeing the previous set; nullptr makes draw_time_glyphs return
  // early.
  gGlyphSets[ndigit ? 1 : 0] = set;
}
const rDigitGlyphs* digit_glyphs(bool ndigit) {
  return gGlyphSets[ndigit ? 1 : 0];
}

double digit_run_width(std::string_view text, const rGlyphMetrics& metrics) {
  // Without this the gap count would be minus one and the width negative.
  if (text.empty()) return 0;
  double colons = 0, digits = 0;
  for (char c : text) (c == ':' ? colons : digits) += 1;
  // Gaps lie between characters only. "12:34" takes four advances, one colon width and four gaps.
  return digits * metrics.advance + colons * metrics.colon + (digits + colons - 1) * metrics.gap;
}

void layout_digit_glyphs(std::string_view text, double x, double y, uint8_t align_h,
                         const rGlyphMetrics& metrics, const double* width_difference,
                         std::vector<rGlyphPlace>& places) {
  places.clear();
  const double width = digit_run_width(text, metrics);
  // For a width of 40 and x 100, the run starts at 100 when left-aligned, 80 when centred and 60
  // otherwise.
  double at = align_h == 1 ? x : align_h == 3 ? x - width / 2 : x - width;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      const int32_t glyph = c - '0';
      // The width difference shifts the glyph inside its cell while the position still advances by
      // a full cell, so the neighbours stay put when a narrow digit replaces a wide one.
      places.push_back({glyph, at + (width_difference != nullptr ? width_difference[glyph] : 0.0), y});
      at += metrics.advance + metrics.gap;
    } else if (c == ':') {
      // One colon yields two places with the same glyph, and the position advances once for both.
      // The lower dot keeps the unshifted x.
      places.push_back({10, at + metrics.shift, y + metrics.dot_top});
      places.push_back({10, at, y + metrics.dot_bottom});
      at += metrics.colon + metrics.gap;
    }
  }
}

void draw_object_text(rObject* object, cRendererSurface* surface, std::string_view text, cHitTest* hit) {
  if (object == nullptr || surface == nullptr || text.empty()) return;
  if (object->onpath) {
    rDrawEntry* target = object->path.Target();
    auto* path = target != nullptr ? dynamic_cast<rObjPath*>(target->Object()) : nullptr;
    // If `onpath` is set but the target is missing or is not a path, drawing falls through to the
    // straight text below.
    if (path != nullptr) {
      cPath* built = path->BuildPath();
      const double length = object->length.kind != vkUnset ? object->length.Value() : 0.0;
      surface->DrawTextOnPath(built, text, object->fixed, length, object->lcut, object->xscale, hit);
      return;
    }
  }
  // The surface's angle and scale are shared state, so they are saved here and put back after
  // drawing; otherwise later texts would inherit this object's turn and size.
  const double angle = surface->GetTextAngle();
  const double sx = surface->GetTextScaleX(), sy = surface->GetTextScaleY();
  surface->SetTextAngle(object->angle.Value());
  surface->SetTextScale(object->scx, object->scy);
  surface->DrawText(text, object->x.Value(), object->y.Value(), hit);
  surface->SetTextAngle(angle);
  surface->SetTextScale(sx, sy);
}

rObject::rObject() = default;
// Defined here, where cStringChunks is a complete type, as destroying the owned alarm_chunks
// requires.
rObject::~rObject() = default;

bool rObject::AnimatesInGroup(cDrawEntries*) {
  // A mask of blanks counts as no text, so such an alarm object is not reported as animated.
  return role == etALARM && !str_trim(mask).empty();
}

void rObject::Draw(cRendererSurface* surface, rSkinObject* skin) {
  DrawRecorded(surface, skin, nullptr);
}

void rObject::DrawRecorded(cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) {
  if (surface == nullptr) return;
  std::string text;
  switch (role) {
    case etDATE: {
      const rDate* date = skin != nullptr ? skin->GetDate() : nullptr;
      if (date == nullptr) return;
      format_clock_mask(this, date->day, date->month, date->year, date->weekday, text);
      draw_object_text(this, surface, text, hit);
      return;
    }
    case etDIGITS: {
      const rTime* time = skin != nullptr ? skin->GetTime() : nullptr;
      if (time == nullptr) return;
      format_time_mask(this, skin->Is24HourView(), time->hour, time->minute, time->second, text);
      // Style 0 draws with the text font; any other style draws glyphs, for which format_time_mask
      // has already dropped the characters that have none.
      if (style == 0)
        draw_object_text(this, surface, text, hit);
      else
        draw_time_glyphs(this, surface, text, hit);
      return;
    }
    case etTZONE:
      if (skin == nullptr) return;
      skin->GetTimeZoneName(text);
      draw_object_text(this, surface, text, hit);
      return;
    case etAM:
    case etPM: {
      const rTime* time = skin != nullptr ? skin->GetTime() : nullptr;
      // Draws just the label that fits the hour: 0 to 11 pass for etAM and 12 to 23 for etPM. The
      // mask is then drawn as plain text, without going through the mask items.
      if (time == nullptr || (time->hour < 12) != (role == etAM)) return;
      draw_object_text(this, surface, mask, hit);
      return;
    }
    case etALARM:
      draw_alarm_text(this, surface, skin, hit);
      return;
    case etHOUR:
      if (skin == nullptr) return;
      // The number comes from the skin's current mark, so it must be set before each draw. The
      // call bypasses draw_object_text, so the object's path, angle and scale are not applied.
      surface->DrawText(int_to_str(skin->mark_number), x.Value(), y.Value(), hit);
      return;
    case etTEXTBOX:
      draw_text_box(this, surface, skin, hit);
      return;
    case etNUMBBOX:
      draw_number_box(this, surface, skin, hit);
      return;
    case etROUTER:
      draw_router(this, surface, hit);
      return;
    default:
      return;
  }
}
