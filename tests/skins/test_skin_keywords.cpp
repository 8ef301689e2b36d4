/*
 * Checks the conversions between the byte values of a skin and the keywords of its text form. The
 * single-value tables are all run through one loop, driven by rows that hold both conversion
 * functions, the keywords in value order and the two fallbacks. Separate tests pin down what a
 * wrongly cased word turns into, and how sets are read from arrays into bit masks and written
 * back. Font styles forgive letter case, while the keyword tables and entry type sets do not.
 */
#include "test_skin_support.h"

namespace {

using tToKeyword = std::string_view (*)(uint8_t);
using tFromKeyword = uint8_t (*)(std::string_view);

// One keyword table under test. A keyword's index in `keywords` is its byte value, so a word added
// in the middle shifts the values of those after it.
struct rTableCase {
  const char* name;
  tToKeyword to;
  tFromKeyword from;
  std::vector<const char*> keywords;  // in value order
  // The value that unknown text reads as. It need not be 0: for line joins it is 2, BEVEL.
  uint8_t other_reads_as;
  // The keyword written for a byte past the end of the table.
  const char* other_writes_as;
};

}  // namespace

// Every table both ways: each keyword reads as its value and is written back
// as itself; a lower-cased keyword, an unknown word and the empty text read
// as the fallback; values past the table write the fallback keyword.
TEST(SkinKeywords, EveryTableBothWaysWithItsFallbacks) {
  const rTableCase cases[] = {
      {"entry type",
       entry_type_to_keyword,
       entry_type_from_keyword,
       {"NONE",        "MHIT",        "XHIT",         "BIMG",          "H360",          "N360",
        "M360",        "HOUR",        "DATE",         "DIGITS",        "TZONE",         "AMPM",
        "AM",          "PM",          "HHR",          "HMN",           "HSC",           "SPOT",
        "ALARM",       "COUNTDOWN",   "CONTENT",      "ISSHOW",        "ISOVER",        "ISPUSH",
        "BUTTON_BACK", "BUTTON_ICON", "BUTTON_CLOSE", "BUTTON_ROTATE", "BUTTON_RESIZE", "BUTTON_PERSP",
        "BUTTON_STOP", "BUTTON_INFO", "SHAPE",        "TEXTSHAPE",     "NUMBERING",     "SHAPEBOX",
        "TEXTBOX",     "NUMBBOX",     "LENS",         "SAMPLER",       "DISPLAY",       "ROUTER",
        "ROUTING",     "THUMBBOX",    "SKIPSECTION"},
       0,
       "NONE"},
      {"composition",
       composition_to_keyword,
       composition_from_keyword,
       {"ALPHA",      "CLEAR",     "SRC",         "DST",        "SRC_OVER",   "DST_OVER",
        "SRC_IN",     "DST_IN",    "SRC_OUT",     "DST_OUT",    "SRC_ATOP",   "DST_ATOP",
        "XOR",        "PLUS",      "MINUS",       "MULTIPLY",   "SCREEN",     "OVERLAY",
        "DARKEN",     "LIGHTEN",   "COLOR_DODGE", "COLOR_BURN", "HARD_LIGHT", "SOFT_LIGHT",
        "DIFFERENCE", "EXCLUSION", "CONTRAST",    "INVERT",     "INVERT_RGB"},
       0,
       "ALPHA"},
      {"sound",
       sound_kind_to_keyword,
       sound_kind_from_keyword,
       {"None", "Asterisk", "Default", "Exclamation", "Exit", "Hand", "Question", "Start", "Welcome",
        "Custom"},
       0,
       "None"},
      {"clock state",
       clock_state_to_keyword,
       clock_state_from_keyword,
       {"NONE", "ALARM", "BEFORE", "HOURS_BEFORE", "EVENT", "HOURS_AFTER", "AFTER"},
       0,
       "NONE"},
      {"align",
       align_to_keyword,
       align_from_keyword,
       {"NONE", "LEFT", "RIGHT", "CENTER", "TOP", "BOTTOM", "JUSTIFY", "WIDTH"},
       0,
       "NONE"},
      {"fill rule", fill_rule_to_keyword, fill_rule_from_keyword, {"NONZERO", "EVENODD"}, 0, "NONZERO"},
      {"line join", line_join_to_keyword, line_join_from_keyword, {"MITER", "ROUND", "BEVEL"}, 2, "BEVEL"},
      {"line cap", line_cap_to_keyword, line_cap_from_keyword, {"BUTT", "SQUARE", "ROUND"}, 2, "ROUND"},
      {"text fill", text_fill_to_keyword, text_fill_from_keyword, {"FLAT", "FULL"}, 1, "FULL"},
      {"text spread", text_spread_to_keyword, text_spread_from_keyword, {"LETTER", "GROUP"}, 1, "GROUP"},
      {"shadow effect", shadow_effect_to_keyword, shadow_effect_from_keyword, {"SOLID", "BLUR"}, 0, "SOLID"},
      {"shadow direction",
       shadow_direction_to_keyword,
       shadow_direction_from_keyword,
       {"NW", "NE", "SW", "SE", "N", "W", "E", "S"},
       7,
       "S"},
      {"digit style",
       digit_style_to_keyword,
       digit_style_from_keyword,
       {"FONT", "IDIGIT", "NDIGIT"},
       0,
       "FONT"},
      {"origin kind",
       origin_kind_to_keyword,
       origin_kind_from_keyword,
       {"DEFAULT", "SPOT", "CUSTOM"},
       0,
       "DEFAULT"},
      {"shape merge",
       shape_merge_kind_to_keyword,
       shape_merge_kind_from_keyword,
       {"NONE", "TEXTTOOL", "MAGNLENS"},
       0,
       "NONE"},
      {"arc kind", arc_kind_to_keyword, arc_kind_from_keyword, {"ARC", "PIE", "CHORD"}, 0, "ARC"},
      {"animation kind",
       animation_kind_to_keyword,
       animation_kind_from_keyword,
       {"LINEAR", "PATH"},
       1,
       "PATH"},
      {"animation axis", animation_axis_to_keyword, animation_axis_from_keyword, {"X", "Y"}, 1, "Y"},
      {"animation loop",
       animation_loop_to_keyword,
       animation_loop_from_keyword,
       {"LOOP", "BOUNCE"},
       1,
       "BOUNCE"},
      {"animation head",
       animation_head_to_keyword,
       animation_head_from_keyword,
       {"FORTH", "BACK"},
       1,
       "BACK"},
  };
  for (const rTableCase& c : cases) {
    // Names the table in every failure message, since the expectations below are shared by all
    // rows.
    SCOPED_TRACE(c.name);
    for (size_t v = 0; v < c.keywords.size(); ++v) {
      EXPECT_EQ(c.to(static_cast<uint8_t>(v)), c.keywords[v]) << v;
      EXPECT_EQ(c.from(c.keywords[v]), v) << c.keywords[v];
    }
    // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the loop
    // would not end. For line joins, with three keywords, it covers 3 to 255, which must each
    // write BEVEL.
    for (unsigned v = static_cast<unsigned>(c.keywords.size()); v <= 255; ++v)
      EXPECT_EQ(c.to(static_cast<uint8_t>(v)), c.other_writes_as) << v;
    EXPECT_EQ(c.from("Beep"), c.other_reads_as);
    EXPECT_EQ(c.from(""), c.other_reads_as);
    // This tells most where the fallback is not the first value: "MITER " must read as 2, whereas
    // trimming would give 0.
    EXPECT_EQ(c.from(std::string(c.keywords[0]) + " "), c.other_reads_as) << "nothing is trimmed";
  }
}

// Matching is exact and case-sensitive, so lower-case spellings fall to the
// fallback, which for the two- and three-valued tables is a real value.
TEST(SkinKeywords, LowerCaseSpellingsTakeTheFallback) {
  // Fifth in the table, counting from 0.
  EXPECT_EQ(composition_from_keyword("SRC_OVER"), 4);
  EXPECT_EQ(composition_from_keyword("alpha"), 0);
  // The composition keywords fill 0 to 28, so 29 is the first value past them.
  EXPECT_EQ(composition_to_keyword(29), "ALPHA");
  EXPECT_EQ(entry_type_from_keyword("mhit"), etNONE);
  // The word names a real join, yet its lower-case form gives a different one: ROUND would be 1.
  EXPECT_EQ(line_join_from_keyword("round"), 2);  // BEVEL
  // Here the result matches the word only because ROUND happens to be the fallback.
  EXPECT_EQ(line_cap_from_keyword("round"), 2);   // ROUND
  EXPECT_EQ(animation_axis_from_keyword("x"), aaY);
  EXPECT_EQ(animation_loop_from_keyword("loop"), alBOUNCE);
  EXPECT_EQ(animation_head_from_keyword("forth"), ahBACK);
  EXPECT_EQ(animation_kind_from_keyword("linear"), akPATH);
  // Agrees with the word for the same reason as the line cap: "linear" above gives akPATH as well.
  EXPECT_EQ(animation_kind_from_keyword("path"), akPATH);
  // An unknown sound does not survive a round trip: it reads as 0 and comes back as "None".
  EXPECT_EQ(sound_kind_to_keyword(sound_kind_from_keyword("Beep")), "None");
}

// Bold is bit value 1 and italic 2, so both together give 3. Items that name neither style, like
// underline or the number 7, are skipped without failing the array, and a trailing blank in a
// quoted item does no harm.
TEST(SkinKeywords, FontStyleSetReadsArraysIgnoringCase) {
  const struct {
    const char* document;
    bool accepted;
    uint8_t bits;
  } cases[] = {
      {"~<attr=[bold,Italic]>", true, 3},
      {"~<attr=[ITALIC]>", true, 2},
      {"~<attr=[\"bold \",underline,7]>", true, 1},
      {"~<attr=[plain]>", true, 0},
      {"~<attr=BOLD>", false, 0xEE},
  };
  for (const auto& c : cases) {
    rParsedProperty parsed(c.document);
    // Set afresh for each case. The refused scalar must leave 0xEE in place, while the array
    // without a known style must replace it with 0.
    uint8_t bits = 0xEE;
    EXPECT_EQ(font_style_from_array(parsed.property, bits), c.accepted) << c.document;
    EXPECT_EQ(bits, c.bits) << c.document;
  }
  // The empty set still writes an array with a word in it, in lower case unlike the style names.
  EXPECT_EQ(font_style_to_text(0), "[none]");
  EXPECT_EQ(font_style_to_text(1), "[BOLD]");
  EXPECT_EQ(font_style_to_text(2), "[ITALIC]");
  EXPECT_EQ(font_style_to_text(3), "[BOLD,ITALIC]");
}

TEST(SkinKeywords, EntryTypeSetKeepsKnownTypesOnly) {
  {
    // Only SHAPE (32) and TEXTBOX (36) count. The unknown "foo" and the lower-case "shape" are
    // dropped, and NONE sets no bit, not even bit 0.
    rParsedProperty parsed("~<parts=[SHAPE,TEXTBOX,foo,shape,NONE]>");
    uint64_t set = 0;
    ASSERT_TRUE(entry_type_set_from_array(parsed.property, set));
    // The 64-bit one is needed because these shifts go past the width of an int.
    EXPECT_EQ(set, (uint64_t{1} << 32) | (uint64_t{1} << 36));
    EXPECT_EQ(entry_type_set_to_text(set), "[SHAPE,TEXTBOX]");
  }
  {
    rParsedProperty parsed("~<parts=[foo,NONE]>");  // "[]" is no array in the markup
    // A nonzero start shows that an accepted array replaces the old set instead of adding to it.
    uint64_t set = 99;
    ASSERT_TRUE(entry_type_set_from_array(parsed.property, set));
    EXPECT_EQ(set, 0u);
    // An empty set is written as NONE, and the array above shows that this word reads back as no
    // bits.
    EXPECT_EQ(entry_type_set_to_text(set), "[NONE]");
  }
  rParsedProperty scalar("~<parts=SHAPE>");
  uint64_t untouched = 5;
  // A single word is refused even though SHAPE is a known type, and the caller's set stays as it
  // was.
  EXPECT_FALSE(entry_type_set_from_array(scalar.property, untouched));
  EXPECT_EQ(untouched, 5u);
  // The lowest and highest types that can be in a set, 1 and 44, check both ends of the mask.
  EXPECT_EQ(entry_type_set_to_text((uint64_t{1} << etMHIT) | (uint64_t{1} << etSKIPSECTION)),
            "[MHIT,SKIPSECTION]");
}
