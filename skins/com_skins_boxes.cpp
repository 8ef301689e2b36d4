// The small shapes of the clock text object: a box of rich text, a box that
// shows a sample list number or letter, and the wedge of a router.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/qsf_2D.h"
#include "core/qsf_base_strings.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_gradient.h"
#include "render/qsf_renderer_hittest.h"
#include "render/qsf_renderer_path.h"
#include "richtext/qsf_complex_text.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_values.h"
#include "skins/com_skins_paint.h"
#include "skins/com_skins_texts.h"

namespace {

// Reads number masks into items, formats them and draws rich-text boxes and router wedges.
// draw_number_box parses the object's mask when it has changed, formats it with its test value and
// hands the resulting text to draw_box_text; draw_text_box hands over the mask itself. Parsed
// items, number text, horizontal offset and layout are kept in the rObject, so painting changes
// it. draw_router shares only the rule that an unset value counts as 0.
enum eNumberOp : uint8_t {
  noLiteral = 0,
  noLetter = 23,
  noNumber = 24,
  noLow = 25,
  noBig = 26,
  noAlign = 27,
  noTest = 28,
  noX1Ofs = 29
};

// Zero padding wider than this only makes huge texts out of a typo.
constexpr int32_t kMaxNumberWidth = 64;

double value_or_zero(const rAValue& value) {
  return value.kind != vkUnset ? value.Value() : 0.0;
}

// Folds only A to Z and drops spaces and tabs even inside the word, so " X1 Ofs" becomes "x1ofs".
std::string lower_key(std::string_view text) {
  std::string key;
  for (char c : text)
    if (c != ' ' && c != '\t') key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return key;
}

// One "key[=value]" of a bracket into the item it belongs to.
void add_number_key(std::vector<rObject::rNumberItem>& items, bool first, bool& usable,
                    std::string_view part) {
  // Without '=' the position is npos, so the key is the whole part and the value stays empty.
  const size_t eq = part.find('=');
  const std::string key = lower_key(part.substr(0, eq));
  const std::string_view value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
  // The first key decides whether the bracket yields an item at all. With any other word usable
  // stays false and the remaining keys are dropped; otherwise items.back() would be the item of an
  // earlier bracket, or nothing at all.
  if (first) {
    usable = key == "letter" || key == "number";
    if (usable) items.push_back({key == "letter" ? uint8_t(noLetter) : uint8_t(noNumber), {}, {}});
    return;
  }
  if (!usable) return;
  rObject::rNumberOption option;
  if (key == "low") {
    option.op = noLow;
  } else if (key == "big") {
    option.op = noBig;
  } else if (key == "align") {
    option = {noAlign, static_cast<double>(str_to_int(value, 1, 0))};
  } else if (key == "test") {
    option = {noTest, static_cast<double>(str_to_int(value, 1, 0))};
  } else if (key == "x1ofs") {
    option = {noX1Ofs, str_to_float(value, 0, 0)};
  } else {
    return;
  }
  items.back().options.push_back(option);
}

const rObject::rNumberOption* find_option(const rObject::rNumberItem& item, uint8_t op) {
  const rObject::rNumberOption* found = nullptr;
  for (const rObject::rNumberOption& option : item.options)
    if (option.op == op) found = &option;  // the last one written counts
  return found;
}

// Lays out the source, centres it in the object's box, turns and scales it about the box's centre
// and renders it. The surface's alignment, gradient bounds and transform are set for this text and
// put back afterwards. Without a font or a working layout, box_layout stays null and nothing is
// drawn.
void draw_box_text(rObject* object, cRendererSurface* surface, rSkinObject* skin, cHitTest* hit,
                   const std::string& source) {
  // Laid out anew on every paint: the font, spacing or alignment may differ
  // from one paint to the next.
  object->box_layout.reset();
  object->box_source = source;
  cFont* font = surface->GetFont();
  if (font == nullptr) return;
  auto layout = std::make_unique<cComplexText>();
  const double spacing = surface->GetLineSpacing();
  // Each step runs only if the one before succeeded. The return comes before any surface state is
  // changed, so there is nothing to restore.
  if (!layout->SetText(str_bars_to_markup(source) + "~)") ||
      !layout->Format(surface, font, object->align, 5, spacing, 1) || !layout->Layout(0))
    return;
  object->box_layout = std::move(layout);
  cComplexText* text = object->box_layout.get();

  const uint8_t align_h = surface->GetTextAlignHorizontal(), align_v = surface->GetTextAlignVertical();
  surface->SetTextAlignment(1, 4);  // LEFT, TOP
  const double x0 = value_or_zero(object->x), y0 = value_or_zero(object->y);
  const double w = value_or_zero(object->dx), h = value_or_zero(object->dy);
  const double tw = text->GetBoxWidth(), th = text->GetBoxHeight() - spacing;
  // Half the free room goes on each side: a box 100 wide at x 10 with a text of 60 starts at 30. A
  // text larger than the box gives a negative margin and hangs over equally on both sides.
  const double px = (w - tw) / 2 + x0 + object->box_x_offset, py = (h - th) / 2 + y0;
  const double angle = value_or_zero(object->angle);
  // With angle 0 and both scales 1 the current transform already fits, so it is neither changed
  // nor put back.
  const bool turned = skin != nullptr && !(angle == 0 && object->scx == 1 && object->scy == 1);
  if (turned) {
    skin->TransformAbout(angle, x0 + w / 2, y0 + h / 2, object->scx, object->scy);
    apply_skin_transform(skin, surface);
  }
  cGradient* gradient = surface->GetFillGradient();
  const bool framed = gradient != nullptr && surface->GetTextGradientFit() == 1;
  bool had_frame = false;
  double fx1 = 0, fy1 = 0, fx2 = 0, fy2 = 0;
  // The gradient belongs to the surface and later drawings use it too, so its bounds are
  // remembered before they are fitted to this text.
  if (framed) {
    had_frame = gradient->GetBounds(fx1, fy1, fx2, fy2);
    gradient->SetBounds(true, px, py, tw, th + 3);
  }
  text->Render(surface, 2, px, py - (spacing + 3), hit);
  if (framed) {
    // GetBounds gives two corners while SetBounds takes a corner and a size, hence the
    // differences.
    if (had_frame)
      gradient->SetBounds(true, fx1, fy1, fx2 - fx1, fy2 - fy1);
    else
      gradient->SetBounds(false, 0, 0, 0, 0);
  }
  surface->SetTextAlignment(align_h, align_v);
  if (turned) {
    // Without this step, what is painted next would inherit the turn and scale of this box.
    skin->ApplyOrigin();
    apply_skin_transform(skin, surface);
  }
}

}  // namespace

// Splits the mask into literal runs and bracket items, replacing the earlier items. "No.
// #[number,align=2]" becomes the literal "No. " and a number item with an align option.
void parse_number_mask(rObject* object, std::string_view mask) {
  if (object == nullptr) return;
  std::vector<rObject::rNumberItem>& items = object->number_items;
  items.clear();
  auto literal = [&](std::string_view text) {
    if (text.empty()) return;
    // Neighbouring characters join one literal; a new one starts only at the beginning or after a
    // bracket item.
    if (items.empty() || items.back().op != noLiteral) items.push_back({});
    items.back().text += text;
  };
  size_t at = 0;
  while (at < mask.size()) {
    const char c = mask[at];
    if (c != '#') {
      literal(mask.substr(at, 1));
      ++at;
      continue;
    }
    if (at + 1 >= mask.size() || mask[at + 1] != '[') {
      // A '#' without a bracket is kept together with the character after it. So "##[letter]"
      // stays plain text: the first two characters go as a pair, and the '[' no longer follows an
      // unread '#'. A '#' at the very end is kept alone.
      literal(mask.substr(at, 2));
      at += 2;
      continue;
    }
    const size_t close = mask.find(']', at + 2);
    if (close == std::string_view::npos) break;  // an unfinished bracket ends the mask
    const std::string_view inside = mask.substr(at + 2, close - at - 2);
    bool usable = false;
    size_t start = 0;
    // Runs at least once, so "#[]" passes one empty key, which is not usable and adds no item.
    for (bool first = true;; first = false) {
      const size_t comma = inside.find(',', start);
      add_number_key(items, first, usable, inside.substr(start, comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    at = close + 1;
  }
  // Stored even when an unfinished bracket cut the parse short, so draw_number_box does not parse
  // the same mask again on every paint.
  object->number_mask = mask;
  object->number_mask_parsed = true;
}

void format_number_mask(const rObject* object, int32_t value, double& x_offset, std::string& text) {
  x_offset = 0;
  text.clear();
  if (object == nullptr) return;
  for (const rObject::rNumberItem& item : object->number_items) {
    if (item.op == noLiteral) {
      text += item.text;
      continue;
    }
    int64_t v = value;
    // -1 asks for the sample value: the item's test option, or 1 without one.
    if (v == -1) {
      const rObject::rNumberOption* test = find_option(item, noTest);
      v = test != nullptr ? static_cast<int64_t>(test->value) : 1;
    }
    if (item.op == noLetter) {
      // Keeps the result inside the alphabet: 3 gives 'c', 0 gives 'a' and 40 gives 'z'.
      v = std::clamp<int64_t>(v, 1, 26);
      bool big = false;  // the later of low and big counts
      for (const rObject::rNumberOption& option : item.options)
        if (option.op == noBig || option.op == noLow) big = option.op == noBig;
      text += static_cast<char>((big ? 'A' : 'a') + v - 1);
    } else {
      const rObject::rNumberOption* align = find_option(item, noAlign);
      if (align != nullptr)
        text += int_to_str(v, cnFmtZeroFill,
                           std::clamp(static_cast<int32_t>(align->value), int32_t(0), kMaxNumberWidth));
      else
        text += int_to_str(v);
      // Only a number item that shows 1 moves the box text; if several do, the last offset written
      // wins.
      if (v == 1) {
        const rObject::rNumberOption* offset = find_option(item, noX1Ofs);
        if (offset != nullptr) x_offset = offset->value;
      }
    }
  }
}

void draw_text_box(rObject* object, cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) {
  if (object == nullptr || surface == nullptr) return;
  draw_box_text(object, surface, skin, hit, object->mask);
}

void draw_number_box(rObject* object, cRendererSurface* surface, rSkinObject* skin, cHitTest* hit) {
  if (object == nullptr || surface == nullptr) return;
  // The comparison notices a changed mask by itself, so whoever sets mask need not clear anything.
  // Until then number_text and box_x_offset are reused.
  if (!object->number_mask_parsed || object->number_mask != object->mask) {
    parse_number_mask(object, object->mask);
    object->box_layout.reset();
    format_number_mask(object, -1, object->box_x_offset, object->number_text);
  }
  draw_box_text(object, surface, skin, hit, object->number_text);
}

// Here dx and dy are a second point, not a size. Two corners are set off from that point, by
// length one way and by space the opposite way, and joined to the first point.
void draw_router(rObject* object, cRendererSurface* surface, cHitTest* hit) {
  if (object == nullptr || surface == nullptr) return;
  const double p1x = value_or_zero(object->x), p1y = value_or_zero(object->y);
  const double p2x = value_or_zero(object->dx), p2y = value_or_zero(object->dy);
  const double l = value_or_zero(object->length), s = value_or_zero(object->space);
  const double a = value_or_zero(object->angle);
  const double h = angle_of_direction(p1x, p1y, p2x, p2y);
  double q[2][2];
  point_at_angle(q[0][0], q[0][1], p2x, p2y, h, l);
  point_at_angle(q[1][0], q[1][1], p2x, p2y, h, -s);
  if (std::fabs(a) < 1e-14) {
    surface->DrawTriangle(p1x, p1y, q[0][0], q[0][1], q[1][0], q[1][1], hit);
    return;
  }
  double k[2][2];
  for (int i = 0; i < 2; ++i) {
    // The one factor scx serves both coordinates, which keeps the point on the line from the first
    // point to the corner: 0.5 is its middle. The control point is then moved off that line, with
    // the object's angle value used as the distance.
    const double cx = p1x + object->scx * (q[i][0] - p1x), cy = p1y + object->scx * (q[i][1] - p1y);
    point_at_angle(k[i][0], k[i][1], cx, cy, angle_of_direction(p1x, p1y, q[i][0], q[i][1]), -a);
  }
  cPath path;
  // Runs from one corner through the first point to the other corner in two curves; Close adds the
  // straight side between the corners.
  path.MoveTo(q[0][0], q[0][1]);
  path.Curve3To(k[0][0], k[0][1], p1x, p1y);
  path.Curve3To(k[1][0], k[1][1], q[1][0], q[1][1]);
  path.Close();
  surface->DrawPathAtOrigin(&path, hit);
}
