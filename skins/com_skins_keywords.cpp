// The keyword tables of the skin document's enumerated settings. Each table
// lists its keywords in value order; a text that is none of them reads as the
// table's fallback value, and a value past the table writes the keyword of its
// fallback. Comparing every keyword gives the same answers as comparing only
// the ones a reader distinguishes, since each keyword left untested carries
// the fallback value itself.
#include "core/qsf_base_text.h"
#include "markup/qsf_parser_runeform.h"
#include "skins/com_skins_keywords.h"

namespace {

// The table only points at the static word arrays, so passing or building one copies no text. Both
// fallbacks must be below count, since neither is checked.
struct rKeywordTable {
  const char* const* words;
  uint8_t count;
  uint8_t read_fallback;   // value of any other text
  uint8_t write_fallback;  // value whose keyword any other value writes
};

std::string_view keyword_of(const rKeywordTable& table, uint8_t value) {
  // For line joins, value 1 writes "ROUND", while 7 lies past the three words and writes the
  // fallback, "BEVEL".
  return table.words[value < table.count ? value : table.write_fallback];
}

// The match is exact and case-sensitive, with no trimming: "MITER" reads as 0, but "miter" matches
// nothing and reads as the line join fallback, 2.
uint8_t value_of(const rKeywordTable& table, std::string_view text) {
  for (uint8_t i = 0; i < table.count; ++i)
    if (text == table.words[i]) return i;
  return table.read_fallback;
}

// The position here is also the bit number in the sets that entry_type_set_from_array builds, so
// inserting a word in the middle would shift both stored values and set bits. New words belong at
// the end.
const char* const kEntryTypes[] = {
    "NONE",        "MHIT",        "XHIT",         "BIMG",          "H360",          "N360",
    "M360",        "HOUR",        "DATE",         "DIGITS",        "TZONE",         "AMPM",
    "AM",          "PM",          "HHR",          "HMN",           "HSC",           "SPOT",
    "ALARM",       "COUNTDOWN",   "CONTENT",      "ISSHOW",        "ISOVER",        "ISPUSH",
    "BUTTON_BACK", "BUTTON_ICON", "BUTTON_CLOSE", "BUTTON_ROTATE", "BUTTON_RESIZE", "BUTTON_PERSP",
    "BUTTON_STOP", "BUTTON_INFO", "SHAPE",        "TEXTSHAPE",     "NUMBERING",     "SHAPEBOX",
    "TEXTBOX",     "NUMBBOX",     "LENS",         "SAMPLER",       "DISPLAY",       "ROUTER",
    "ROUTING",     "THUMBBOX",    "SKIPSECTION"};
const char* const kCompositions[] = {"ALPHA",       "CLEAR",      "SRC",        "DST",        "SRC_OVER",
                                     "DST_OVER",    "SRC_IN",     "DST_IN",     "SRC_OUT",    "DST_OUT",
                                     "SRC_ATOP",    "DST_ATOP",   "XOR",        "PLUS",       "MINUS",
                                     "MULTIPLY",    "SCREEN",     "OVERLAY",    "DARKEN",     "LIGHTEN",
                                     "COLOR_DODGE", "COLOR_BURN", "HARD_LIGHT", "SOFT_LIGHT", "DIFFERENCE",
                                     "EXCLUSION",   "CONTRAST",   "INVERT",     "INVERT_RGB"};
// These words are in mixed case, unlike the other tables, and the exact comparison makes that
// count: "EXIT" is not "Exit" and reads as 0.
const char* const kSoundKinds[] = {"None", "Asterisk", "Default", "Exclamation", "Exit",
                                   "Hand", "Question", "Start",   "Welcome",     "Custom"};
const char* const kClockStates[] = {"NONE",  "ALARM",       "BEFORE", "HOURS_BEFORE",
                                    "EVENT", "HOURS_AFTER", "AFTER"};
const char* const kAligns[] = {"NONE", "LEFT", "RIGHT", "CENTER", "TOP", "BOTTOM", "JUSTIFY", "WIDTH"};
const char* const kFillRules[] = {"NONZERO", "EVENODD"};
const char* const kLineJoins[] = {"MITER", "ROUND", "BEVEL"};
const char* const kLineCaps[] = {"BUTT", "SQUARE", "ROUND"};
const char* const kTextFills[] = {"FLAT", "FULL"};
const char* const kTextSpreads[] = {"LETTER", "GROUP"};
const char* const kShadowEffects[] = {"SOLID", "BLUR"};
const char* const kShadowDirections[] = {"NW", "NE", "SW", "SE", "N", "W", "E", "S"};
const char* const kDigitStyles[] = {"FONT", "IDIGIT", "NDIGIT"};
const char* const kOriginKinds[] = {"DEFAULT", "SPOT", "CUSTOM"};
const char* const kShapeMergeKinds[] = {"NONE", "TEXTTOOL", "MAGNLENS"};
const char* const kArcKinds[] = {"ARC", "PIE", "CHORD"};
const char* const kAnimationKinds[] = {"LINEAR", "PATH"};
const char* const kAnimationAxes[] = {"X", "Y"};
const char* const kAnimationLoops[] = {"LOOP", "BOUNCE"};
const char* const kAnimationHeads[] = {"FORTH", "BACK"};

// N is deduced from the array, so count follows the table when words are added. It is narrowed to
// uint8_t, which limits a table to 255 words.
template <size_t N>
constexpr rKeywordTable table(const char* const (&words)[N], uint8_t read_fallback, uint8_t write_fallback) {
  return rKeywordTable{words, static_cast<uint8_t>(N), read_fallback, write_fallback};
}

}  // namespace

// Each use defines a writer and a reader from the same table and the same fallbacks, so the two
// directions cannot drift apart. The functions lie outside the unnamed namespace and can therefore
// be called from other source files.
#define SKIN_KEYWORD_TABLE(stem, words, read_fallback, write_fallback)     \
  std::string_view stem##_to_keyword(uint8_t value) {                      \
    return keyword_of(table(words, read_fallback, write_fallback), value); \
  }                                                                        \
  uint8_t stem##_from_keyword(std::string_view text) {                     \
    return value_of(table(words, read_fallback, write_fallback), text);    \
  }

// In each line below, the read and write fallbacks are equal, so unknown text and an out-of-range
// value end on the same keyword. An unknown shadow direction, for example, reads as 7, and 9 is
// written as word 7, "S".
SKIN_KEYWORD_TABLE(entry_type, kEntryTypes, 0, 0)
SKIN_KEYWORD_TABLE(composition, kCompositions, 0, 0)
SKIN_KEYWORD_TABLE(sound_kind, kSoundKinds, 0, 0)
SKIN_KEYWORD_TABLE(clock_state, kClockStates, 0, 0)
SKIN_KEYWORD_TABLE(align, kAligns, 0, 0)
SKIN_KEYWORD_TABLE(fill_rule, kFillRules, 0, 0)
SKIN_KEYWORD_TABLE(line_join, kLineJoins, 2, 2)
SKIN_KEYWORD_TABLE(line_cap, kLineCaps, 2, 2)
SKIN_KEYWORD_TABLE(text_fill, kTextFills, 1, 1)
SKIN_KEYWORD_TABLE(text_spread, kTextSpreads, 1, 1)
SKIN_KEYWORD_TABLE(shadow_effect, kShadowEffects, 0, 0)
SKIN_KEYWORD_TABLE(shadow_direction, kShadowDirections, 7, 7)
SKIN_KEYWORD_TABLE(digit_style, kDigitStyles, 0, 0)
SKIN_KEYWORD_TABLE(origin_kind, kOriginKinds, 0, 0)
SKIN_KEYWORD_TABLE(shape_merge_kind, kShapeMergeKinds, 0, 0)
SKIN_KEYWORD_TABLE(arc_kind, kArcKinds, 0, 0)
SKIN_KEYWORD_TABLE(animation_kind, kAnimationKinds, 1, 1)
SKIN_KEYWORD_TABLE(animation_axis, kAnimationAxes, 1, 1)
SKIN_KEYWORD_TABLE(animation_loop, kAnimationLoops, 1, 1)
SKIN_KEYWORD_TABLE(animation_head, kAnimationHeads, 1, 1)
#undef SKIN_KEYWORD_TABLE

namespace {

// The array elements of a property's value, or nullptr when it is no array.
const rRFEntry* array_head(const rRFProperty* property) {
  // An array value with no array object behind it yields nullptr, the same as an empty one, so the
  // loops below simply do not run.
  if (property == nullptr || property->value.kind != ET_ARRAY || property->value.Array() == nullptr)
    return nullptr;
  return property->value.Array()->Head();
}

// Kept apart from array_head because the callers must tell "not an array", where they fail, from
// "an empty array", which is a valid empty setting.
bool is_array(const rRFProperty* property) {
  return property != nullptr && property->value.kind == ET_ARRAY;
}

}  // namespace

// On a value that is not an array, bits keeps its old content. Otherwise it is replaced, not
// merged, and an empty list gives 0. Words are trimmed and upper-cased before comparing, so "
// bold" counts; unknown words are ignored.
bool font_style_from_array(const rRFProperty* property, uint8_t& bits) {
  if (!is_array(property)) return false;
  uint8_t result = 0;
  std::string text;
  for (const rRFEntry* e = array_head(property); e != nullptr; e = e->next) {
    if (!entry_as_string(e, text)) continue;
    const std::string key = str_trim_upper(text);
    if (key == "BOLD") result |= 1;
    if (key == "ITALIC") result |= 2;
  }
  bits = result;
  return true;
}

std::string font_style_to_text(uint8_t bits) {
  // The word "none" is neither of the two the reader knows, so it reads back as 0. Bits above the
  // lowest two are ignored here and below.
  if ((bits & 3) == 0) return "[none]";
  std::string text = "[";
  if (bits & 1) text += "BOLD";
  // The comma is written only when both words are: 3 gives "[BOLD,ITALIC]" and 2 gives "[ITALIC]".
  if ((bits & 3) == 3) text += ",";
  if (bits & 2) text += "ITALIC";
  return text + "]";
}

// The bit number is the entry type's value: HOUR is 7 and DATE is 8, so a list of those two gives
// 0x180. As in font_style_from_array, a value that is no array leaves the output untouched, and
// entries that are not strings are skipped.
bool entry_type_set_from_array(const rRFProperty* property, uint64_t& set) {
  if (!is_array(property)) return false;
  uint64_t result = 0;
  std::string text;
  for (const rRFEntry* e = array_head(property); e != nullptr; e = e->next) {
    if (!entry_as_string(e, text)) continue;
    const uint8_t type = entry_type_from_keyword(text);
    // The limit keeps the shift well inside the 64 bits of the set, where a shift by 64 or more
    // would be undefined.
    if (type < 48) result |= uint64_t{1} << type;
  }
  // Unknown words read as type 0, the same as "NONE", and so land in bit 0. Clearing that bit
  // drops both at once.
  set = result & ~uint64_t{1};
  return true;
}

// Words come out in order of their value, whatever order the document listed them in: 0x180 gives
// "[HOUR,DATE]".
std::string entry_type_set_to_text(uint64_t set) {
  std::string text;
  for (uint8_t type = 0; type <= 45; ++type) {
    if ((set & (uint64_t{1} << type)) == 0) continue;
    if (!text.empty()) text += ",";
    text += entry_type_to_keyword(type);
  }
  // An empty set is written as "[NONE]", which reads back as 0 because the reader clears bit 0.
  return "[" + (text.empty() ? std::string("NONE") : text) + "]";
}
