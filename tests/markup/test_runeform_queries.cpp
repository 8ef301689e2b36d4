/*
 * Parses short documents and checks what the query functions report about their tokens, properties
 * and values. Tests reach tokens from FirstToken() through next, ask whether one opens a given
 * tag, and hand the resulting match to is_closing_token to recognise its closer. The value readers
 * return whether the value could be read and put the result in an out argument, so both are
 * checked, including what a refusal leaves there. Most value tests are tables of one-property
 * documents, run through a helper that parses each and exposes its property.
 */
#include <gtest/gtest.h>

#include "core/qsf_colors.h"
#include "core/qsf_encoding.h"
#include "rf_describe.h"

namespace {

// The first property of a document that is one property list.
struct rOneProperty {
  // Held beside the pointer because property refers into this parser's tokens, which must last as
  // long as the test uses it.
  cParserRuneform parser;
  rRFProperty* property = nullptr;
  // Uses EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
  // constructor. After a failure construction goes on, and property may still be null.
  explicit rOneProperty(const std::string& document) {
    EXPECT_TRUE(rf_parse(parser, document)) << document << ": " << rf_last_text(parser);
    rRFToken* token = parser.FirstToken();
    if (token != nullptr && token->kind == RFT_PROPERTIES) property = token->Properties()->Head();
    EXPECT_NE(property, nullptr) << document;
  }
};

}  // namespace

TEST(RuneformQueries, MatchSection) {
  cParserRuneform parser;
  // Gives two adjacent tokens, the opener and its closer, so opener->next is the closer.
  ASSERT_TRUE(rf_parse(parser, "~\\quill@clock\\~\\~quill@clock\\"));
  rRFToken* opener = parser.FirstToken();
  rRFMatch match;
  EXPECT_TRUE(match_section(opener, "QUILL", "Clock", &match));
  EXPECT_EQ(match.kind, RFT_SECTION);
  // The match carries the closer's payload as its link, which ties the opener to that closer.
  EXPECT_EQ(match.link, opener->next->payload);
  // A trailing blank in the wanted name is ignored, and the label "~" accepts a section labelled
  // "clock". An empty label does not, and a null match is allowed when only the answer matters.
  EXPECT_TRUE(match_section(opener, "quill ", "~", nullptr));
  EXPECT_FALSE(match_section(opener, "quill", "", nullptr));
  EXPECT_FALSE(match_section(opener, "quil", "clock", nullptr));
  EXPECT_FALSE(match_section(opener->next, "quill", "clock", nullptr));
  EXPECT_FALSE(match_section(nullptr, "quill", "clock", nullptr));
  EXPECT_TRUE(is_closing_token(opener->next, match));
  EXPECT_FALSE(is_closing_token(opener, match));
}

TEST(RuneformQueries, MatchMetadataAndStructure) {
  cParserRuneform parser;
  // Five tokens: two metadata tags, the box opener, the nameless closer "~]" and the closer of
  // spot. From box, next is thus the box closer and next->next the spot closer.
  ASSERT_TRUE(rf_parse(parser, "~{initialize}~{spot <x=1>}~[Box@Top]~]~{~spot}"));
  rRFToken* init = parser.FirstToken();
  rRFToken* spot = init->next;
  rRFToken* box = spot->next;
  // The kind set filters before the name can count: initialize matches only with kind 0 here, and
  // spot only with kind 1.
  EXPECT_TRUE(match_metadata(init, rf_meta_kinds({0}), "initialize", "", nullptr));
  EXPECT_FALSE(match_metadata(init, rf_meta_kinds({1}), "initialize", "", nullptr));
  rRFMatch match;
  EXPECT_TRUE(match_metadata(spot, rf_meta_kinds({1}), "SPOT", "", &match));
  EXPECT_FALSE(match_metadata(spot, rf_meta_kinds({0}), "spot", "", nullptr));
  EXPECT_FALSE(match_metadata(spot, rf_meta_kinds({1}), "spot", "x", nullptr));
  EXPECT_TRUE(is_closing_token(box->next->next, match));
  EXPECT_FALSE(is_closing_token(box->next, match));

  rRFMatch st;
  EXPECT_TRUE(match_structure(box, "box", "top", &st));
  EXPECT_FALSE(match_structure(box, "box", "", nullptr));
  // "~]" bears no name, so the partner is what identifies it as the closer of box.
  EXPECT_EQ(st.partner, box->next);
  EXPECT_TRUE(is_closing_token(box->next, st));
  EXPECT_FALSE(is_closing_token(box->next->next, st));
}

TEST(RuneformQueries, PropertyListClosers) {
  cParserRuneform parser;
  ASSERT_TRUE(rf_parse(parser, "~<a;b>~>~<~b>"));
  rRFToken* list = parser.FirstToken();
  rRFProperty* b = nullptr;
  ASSERT_TRUE(find_property(list, "B", b));
  // Built by hand with just the partner, which suits the nameless closer "~>". The match by_name
  // below carries property b instead and suits "~<~b>".
  rRFMatch by_partner{RFT_PROPERTIES, list->partner, nullptr};
  EXPECT_TRUE(is_closing_token(list->next, by_partner));
  rRFMatch by_name{RFT_PROPERTIES, nullptr, b};
  EXPECT_TRUE(is_closing_token(list->next->next, by_name));
  EXPECT_FALSE(is_closing_token(list->next, by_name));
  // Same partner but another kind: the kind must agree too.
  rRFMatch other{RFT_EMPTY, list->partner, nullptr};
  EXPECT_FALSE(is_closing_token(list->next, other));
}

TEST(RuneformQueries, FindPropertyAndBooleans) {
  rOneProperty date("~<usedate = yes>");
  rRFProperty* found = nullptr;
  ASSERT_TRUE(find_property(date.parser.FirstToken(), "UseDate", found));
  EXPECT_EQ(found->value.kind, ET_ID);
  bool b = false;
  EXPECT_TRUE(value_text_as_boolean(found, b));
  EXPECT_TRUE(b);
  // The word yes is a boolean only to the text reader; value_as_boolean refuses it.
  EXPECT_FALSE(value_as_boolean(found, b));
  EXPECT_FALSE(find_property(date.parser.FirstToken(), "missing", found));

  struct rCase {
    const char* document;
    bool readable;
    bool value;
  };
  const rCase booleans[] = {{"~<Flag>", true, true},
                            {"~<Flag=*>", true, true},
                            {"~<Flag=!>", true, false},
                            {"~<Flag=1>", false, false}};
  for (const rCase& c : booleans) {
    rOneProperty one(c.document);
    // Starts at the opposite of the expected value, so a reader that returns true without writing
    // is caught.
    bool value = !c.value;
    EXPECT_EQ(value_as_boolean(one.property, value), c.readable) << c.document;
    if (c.readable) {
      EXPECT_EQ(value, c.value) << c.document;
    }
  }
  // Case is ignored but the text must otherwise be exact: "yes " with its blank and #on are both
  // readable, yet false.
  const rCase texts[] = {{"~<f=ON>", true, true},       {"~<f=\"True\">", true, true},
                         {"~<f=no>", true, false},      {"~<f=@yes>", true, true},
                         {"~<f=#on>", true, false},     {"~<f=1>", false, false},
                         {"~<f=\"yes \">", true, false}};
  for (const rCase& c : texts) {
    rOneProperty one(c.document);
    bool value = !c.value;
    EXPECT_EQ(value_text_as_boolean(one.property, value), c.readable) << c.document;
    EXPECT_EQ(value, c.readable ? c.value : !c.value) << c.document;  // untouched when unreadable
  }
}

TEST(RuneformQueries, StringsAndReferences) {
  struct rCase {
    const char* document;
    bool readable;
    std::string text;
  };
  // $263A lies beyond a byte and is readable but gives empty text. A reference keeps its "#",
  // whereas value_as_reference drops it.
  const rCase cases[] = {
      {"~<v=\"a b\">", true, "a b"}, {"~<v=\"\xE9\">", true, "\xE9"}, {"~<v=$263A>", true, ""},
      {"~<v=name>", true, "name"},   {"~<v=@a.b>", true, "a.b"},      {"~<v=n@l>", true, "n@l"},
      {"~<v=#ref>", true, "#ref"},   {"~<v=1>", false, ""},           {"~<v>", false, ""},
  };
  for (const rCase& c : cases) {
    rOneProperty one(c.document);
    // Starts non-empty to show that an unreadable value clears the text, unlike the boolean
    // reader, which leaves its argument alone.
    std::string text = "old";
    EXPECT_EQ(value_as_string(one.property, text), c.readable) << c.document;
    EXPECT_EQ(text, c.text) << c.document;
  }
  rOneProperty ref("~<v=#ref>");
  std::string name;
  EXPECT_TRUE(value_as_reference(ref.property, name));
  EXPECT_EQ(name, "ref");
  rOneProperty id("~<v=ref>");
  EXPECT_FALSE(value_as_reference(id.property, name));
  // The earlier "ref" is gone: a refused reference clears the name.
  EXPECT_EQ(name, "");
  EXPECT_FALSE(value_as_string(nullptr, name));
}

TEST(RuneformQueries, Numbers) {
  struct rCase {
    const char* document;
    bool integer_readable;
    int32_t integer;
    bool float_readable;
    double real;
  };
  // For example, 0xFFFFFFFF has all 32 bits set and so reads as the integer -1, but as the float
  // 4294967295. An integer is not taken from 3.0, though a float is taken from 3.
  const rCase cases[] = {
      // Hexadecimal values are 32-bit patterns: beyond 32 bits they are
      // refused, as decimal ones beyond the signed range are.
      {"~<v=0x1FFFFFFFF>", false, 0, true, 8589934591.0},
      {"~<v=0x100000000>", false, 0, true, 4294967296.0},
      {"~<v=0xFFFFFFFF>", true, -1, true, 4294967295.0},
      {"~<v=-0x80000000>", true, INT32_MIN, true, -2147483648.0},
      {"~<v=-0x80000001>", false, 0, true, -2147483649.0},
      {"~<v=3>", true, 3, true, 3.0},
      {"~<v=-7>", true, -7, true, -7.0},
      {"~<v=3.0>", false, 0, true, 3.0},
      {"~<v=3000000000>", false, 0, true, 3e9},
      {"~<v=\"3\">", false, 0, false, 0},
      {"~<v>", false, 0, false, 0},
  };
  for (const rCase& c : cases) {
    rOneProperty one(c.document);
    int32_t n = 0;
    double x = 0;
    EXPECT_EQ(value_as_integer(one.property, n), c.integer_readable) << c.document;
    EXPECT_EQ(n, c.integer) << c.document;
    EXPECT_EQ(value_as_float(one.property, x), c.float_readable) << c.document;
    // Exact comparison holds because a double represents each listed number exactly.
    EXPECT_EQ(x, c.real) << c.document;
  }
  rOneProperty array("~<v=[4, 2.5, x]>");
  const rRFEntry* e = array.property->value.Array()->Head();
  int32_t n = 0;
  double x = 0;
  EXPECT_TRUE(entry_as_integer(e, n));
  EXPECT_EQ(n, 4);
  EXPECT_FALSE(entry_as_integer(e->next, n));
  EXPECT_TRUE(entry_as_float(e->next, x));
  EXPECT_EQ(x, 2.5);
  std::string text;
  EXPECT_TRUE(entry_as_string(e->next->next, text));
  EXPECT_EQ(text, "x");
  EXPECT_FALSE(entry_as_float(nullptr, x));
}

TEST(RuneformQueries, Colors) {
  uint32_t red = 0;
  ASSERT_TRUE(color_find_by_name(red, "red", "html"));
  struct rCase {
    const char* document;
    bool readable;
    uint32_t color;
  };
  // Entries are red, green, blue, then the top byte: [1,2,3,4] gives 0x04010203. The top byte is
  // 0xFF when the fourth entry is absent or is 300, and a fifth entry is ignored.
  const rCase cases[] = {
      {"~<c=[255,0,0]>", true, 0xFFFF0000},
      {"~<c=[1,2,3,4]>", true, 0x04010203},
      {"~<c=[1,2,3,300]>", true, 0xFF010203},
      {"~<c=[1,2,3,4,5]>", true, 0x04010203},
      {"~<c=[1,2,-1,4]>", false, 0},
      {"~<c=[1,2]>", false, 0},
      {"~<c=[1,2.0,3]>", false, 0},
      {"~<c=none>", true, 0},
      {"~<c=NONE>", true, 0},
      {"~<c=red>", true, red},
      {"~<c=nosuchcolour>", false, 0},
      {"~<c=\"red\">", false, 0},
      {"~<c=0xFF0000>", false, 0},
      {"~<c=Navy>", true, 0xFF000080},
      {"~<c=navy>", true, 0xFF000080},
  };
  for (const rCase& c : cases) {
    rOneProperty one(c.document);
    // A non-zero start tells an untouched argument from "none", which is read successfully as 0.
    uint32_t color = 0x12345678;
    EXPECT_EQ(value_as_color(one.property, color), c.readable) << c.document;
    EXPECT_EQ(color, c.readable ? c.color : 0x12345678u) << c.document;
  }
  // The outer array lists colours, each entry being a name or a nested array of components.
  rOneProperty colours("~<c=[red,[0,0,255]]>");
  const rRFEntry* first = colours.property->value.Array()->Head();
  uint32_t color = 0;
  EXPECT_TRUE(entry_as_color(first, color));
  EXPECT_EQ(color, red);
  EXPECT_TRUE(entry_as_color(first->next, color));
  EXPECT_EQ(color, 0xFF0000FFu);
}

TEST(RuneformQueries, NamelessColourValueRaises) {
  // The parser never makes such a value; the colour reader refuses it loudly.
  rRFEntry entry;
  // The kind promises a name but none is set. This raises, whereas an unknown name such as
  // nosuchcolour merely returns false.
  entry.kind = ET_ID;
  uint32_t color = 0;
  try {
    entry_as_color(&entry, color);
    // Reached only if the call above returns normally.
    FAIL() << "no raise";
  } catch (const exError& e) {
    EXPECT_EQ(e.Code(), 294);
    EXPECT_EQ(e.Message(), "{tblocks_property_color.ET_ID.ename=NIL}");
  }
}
