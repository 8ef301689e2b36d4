// The gradient descriptor's element: every keyed field and the colour stops,
// read from and written to Runeform.
#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "core/qsf_colors.h"
#include "markup/qsf_parser_runeform.h"
#include "skins/com_skins_gradient.h"

namespace {

// The position of a name is the stored kind value, and make_gradient switches on the same numbers:
// 4 is "CONIC" and builds cGradientConic. Reordering the names would change what existing
// documents draw.
const char* const kKinds[] = {"NONE",    "LINEAR_X",          "LINEAR_Y",          "RADIAL",
                              "CONIC",   "CONIC_ANGLE",       "DIAMOND",           "XY",
                              "XY_SQRT", "RADIAL_FOCUS",      "CONTOUR",           "AUTO_CONTOUR",
                              "BITMAP",  "GOURAUD_TRIANGLES", "GOURAUD_RECTANGLES"};
// The last name doubles as the fallback in both directions, so distortion_name and
// distortion_from_name treat 3 as "everything else".
const char* const kDistortions[] = {"WAVE", "SWIRL", "WAVE_SWIRL", "SWIRL_WAVE"};

std::string yes_no(bool b) {
  return b ? "yes" : "no";
}

}  // namespace

std::string gradient_kind_name(uint8_t kind) {
  return kind < std::size(kKinds) ? kKinds[kind] : kKinds[0];
}
// The comparison is exact, including case. Unknown text gives 0, the kind for which make_gradient
// builds nothing.
uint8_t gradient_kind_from_name(std::string_view text) {
  for (uint8_t k = 0; k < std::size(kKinds); ++k)
    if (text == kKinds[k]) return k;
  return 0;
}
// Values other than 1 and 2 are written as "NONE", which reads back as 0.
std::string gradient_pattern_name(uint8_t pattern) {
  return pattern == 1 ? "REPEAT" : pattern == 2 ? "REFLECT" : "NONE";
}
uint8_t gradient_pattern_from_name(std::string_view text) {
  return text == "REPEAT" ? 1 : text == "REFLECT" ? 2 : 0;
}
std::string distortion_name(uint8_t kind) {
  // Values from 3 up share one name, just as they share the default branch in ApplyDistortion.
  return kDistortions[kind < 3 ? kind : 3];
}
uint8_t distortion_from_name(std::string_view text) {
  for (uint8_t k = 0; k < 3; ++k)
    if (text == kDistortions[k]) return k;
  return 3;
}

// Writes one opening line with every scalar field, then one line per colour stop, then the closer.
// The keys are lower case here; the reader upper-cases each name before comparing, so a key added
// here needs an upper-case counterpart there.
void gradient_to_runeform(const rGradient& g, cWriteFlow* flow, std::string_view indent,
                          std::string_view name, std::string_view leading) {
  const auto f2 = [](double x) { return float_to_str(x, 2); };
  const auto f4 = [](double x) { return float_to_str(x, 4); };
  std::string t(indent);
  t += "~[gradient";
  if (!name.empty()) t += "@" + std::string(name);
  t += " <";
  t += leading;
  t += "kind=" + gradient_kind_name(g.kind) + ";used=" + yes_no(g.used) +
       ";patt=" + gradient_pattern_name(g.patt);
  t += ";fitto=" + yes_no(g.fitto) + ";tieto=" + yes_no(g.tieto) + ";flips=" + yes_no(g.flips);
  t += ";alpha=" + int_to_str(g.alpha) + ";steps=" + int_to_str(g.steps);
  t += ";d1=" + f2(g.d1) + ";d2=" + f2(g.d2) + ";fx=" + f2(g.fx) + ";fy=" + f2(g.fy);
  t += ";c1=" + color_to_text(g.c1) + ";c2=" + color_to_text(g.c2);
  t += ";ofsx=" + f2(g.ofsx) + ";ofsy=" + f2(g.ofsy) + ";skwx=" + f2(g.skwx) + ";skwy=" + f2(g.skwy);
  t += ";szdx=" + f2(g.szdx) + ";szdy=" + f2(g.szdy) + ";rang=" + f2(g.rang);
  // The file name is free text between double quotes, so it passes through str_double_quotes
  // first.
  t += ";bmpfn=\"" + str_double_quotes(g.bmpfn) + "\"";
  t += ";duse=" + yes_no(g.duse) + ";dist=" + distortion_name(g.dist) + ";dscx=" + f2(g.dscx) +
       ";dscy=" + f2(g.dscy) + ";dsms=" + int_to_str(g.dsms);
  t += ";dspe=" + f4(g.dspe) + ";dipe=" + f4(g.dipe) + ";dsam=" + f4(g.dsam) + ";diam=" + f4(g.diam) +
       ";dsph=" + f4(g.dsph) + ";diph=" + f4(g.diph);
  t += ";dxpe=" + yes_no(g.dxpe) + ";dxam=" + yes_no(g.dxam) + ";dxph=" + yes_no(g.dxph) +
       ";stoo=" + yes_no(g.stoo) + ";maxs=" + int_to_str(g.maxs) + ";refn=" + int_to_str(g.refn) + ">]";
  flow->WriteLine(t);
  // The stops go out in vector order with their offsets as stored; clamping and mirroring happen
  // only when the gradient is built.
  for (const rGradient::rStop& stop : g.stops)
    flow->WriteLine(std::string(indent) + "  ~{color_stop <offs=" + float_to_str(stop.offset, 6) +
                    ";color=" + color_to_text(stop.color) + ">}");
  flow->WriteLine(std::string(indent) + "~]");
}

// When the token is not the wanted gradient, the result is false and g keeps its values. On a
// match, a scalar field whose key is absent also keeps what g held before, so defaults come from
// the caller's object. The stops, by contrast, are replaced as a whole.
bool gradient_from_runeform(rGradient& g, const rRFToken*& cursor, std::string_view name) {
  rRFMatch match;
  if (cursor == nullptr || !match_structure(cursor, "gradient", name, &match)) return false;
  const rRFT_STRUCTURE* s = cursor->Structure();
  if (s->properties) {
    for (const rRFProperty* p = s->properties->Head(); p != nullptr; p = p->next) {
      const std::string key = str_trim_upper(p->name);
      std::string text;
      bool b = false;
      // The helpers below each compare the current key with one name, so every property is tried
      // against all fields and an unknown key simply matches none. Here the value goes through b,
      // so the field changes only when the text converts.
      const auto boolean = [&](const char* k, bool& field) {
        if (key == k && value_text_as_boolean(p, b)) field = b;
      };
      const auto integer = [&](const char* k, int32_t& field) {
        if (key == k) value_as_integer(p, field);
      };
      const auto number = [&](const char* k, double& field) {
        if (key == k) value_as_float(p, field);
      };
      const auto color = [&](const char* k, uint32_t& field) {
        if (key == k) value_as_color(p, field);
      };
      // A string that names no known kind still overwrites the field, with 0; a value that is not
      // a string leaves it alone. The pattern and distortion keys behave the same way with their
      // own fallbacks.
      if (key == "KIND" && value_as_string(p, text)) g.kind = gradient_kind_from_name(text);
      if (key == "PATT" && value_as_string(p, text)) g.patt = gradient_pattern_from_name(text);
      if (key == "DIST" && value_as_string(p, text)) g.dist = distortion_from_name(text);
      if (key == "BMPFN") value_as_string(p, g.bmpfn);
      boolean("USED", g.used), boolean("FITTO", g.fitto), boolean("TIETO", g.tieto),
          boolean("FLIPS", g.flips);
      boolean("DUSE", g.duse), boolean("DXPE", g.dxpe), boolean("DXAM", g.dxam), boolean("DXPH", g.dxph);
      boolean("STOO", g.stoo);
      integer("ALPHA", g.alpha), integer("STEPS", g.steps), integer("DSMS", g.dsms), integer("MAXS", g.maxs);
      integer("REFN", g.refn);
      number("D1", g.d1), number("D2", g.d2), number("FX", g.fx), number("FY", g.fy);
      number("OFSX", g.ofsx), number("OFSY", g.ofsy), number("SKWX", g.skwx), number("SKWY", g.skwy);
      number("SZDX", g.szdx), number("SZDY", g.szdy), number("RANG", g.rang), number("DSCX", g.dscx);
      number("DSCY", g.dscy), number("DSPE", g.dspe), number("DIPE", g.dipe), number("DSAM", g.dsam);
      number("DIAM", g.diam), number("DSPH", g.dsph), number("DIPH", g.diph);
      color("C1", g.c1), color("C2", g.c2);
    }
  }
  // Cleared even when the element lists no stops, so reading into a used descriptor does not mix
  // old stops with new ones.
  g.stops.clear();
  for (const rRFToken* t = cursor->next; t != nullptr; t = t->next) {
    // The cursor moves before the closer is tested, which is what leaves it on the closer rather
    // than one token short. If the tokens run out first, it stays on the last one.
    cursor = t;
    if (is_closing_token(t, match)) break;
    // Tokens other than color_stop entries are passed over. The loop below uses the property list
    // without a null check, so it relies on this match having asked for metadata with properties.
    if (!match_metadata(t, rf_meta_kinds({RF_META_PROPERTIES}), "color_stop", "", nullptr)) continue;
    // The reference is good only until the next emplace_back, which may move the vector. A missing
    // key leaves the stop's default, offset 0 or colour 0.
    rGradient::rStop& stop = g.stops.emplace_back();
    for (const rRFProperty* p = t->Metadata()->properties->Head(); p != nullptr; p = p->next) {
      const std::string key = str_trim_upper(p->name);
      if (key == "OFFS") value_as_float(p, stop.offset);
      if (key == "COLOR") value_as_color(p, stop.color);
    }
  }
  return true;
}
