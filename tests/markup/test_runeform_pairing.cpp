#include <gtest/gtest.h>

#include <vector>

#include "core/qsf_encoding.h"
#include "rf_describe.h"

namespace {

// The tokens of a parsed document by position (blanks between tags make runs).
std::vector<rRFToken*> tokens_of(cParserRuneform& parser, const std::string& document) {
  std::vector<rRFToken*> tokens;
  EXPECT_TRUE(rf_parse(parser, document)) << rf_last_text(parser);
  for (rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) tokens.push_back(t);
  return tokens;
}

}  // namespace

TEST(RuneformPairing, ListAndStructureClosersFindTheNearestOpenOpener) {
  cParserRuneform parser;
  auto t = tokens_of(parser, "~<b=1>x~>~[a]~[b]~]~]~]");
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t[0]->partner, t[2]);
  EXPECT_EQ(t[2]->partner, t[0]);
  EXPECT_EQ(t[4]->partner, t[5]);  // the inner structure first
  EXPECT_EQ(t[3]->partner, t[6]);
  EXPECT_EQ(t[7]->partner, nullptr);  // nothing left to close

  // A closer does not look back past a section opener.
  cParserRuneform sectioned;
  auto s = tokens_of(sectioned, "~<b=1>~\\s\\~>~[a]~\\t\\~]");
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0]->partner, nullptr);
  EXPECT_EQ(s[2]->partner, nullptr);
  EXPECT_EQ(s[3]->partner, nullptr);
  EXPECT_EQ(s[5]->partner, nullptr);
}

TEST(RuneformPairing, SectionClosers) {
  cParserRuneform parser;
  auto t = tokens_of(parser, "~\\a@b\\x~\\~a@b\\~\\~A@b\\");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0]->Section()->link, t[2]->Section());
  EXPECT_EQ(t[2]->Section()->link, t[0]->Section());
  EXPECT_EQ(t[3]->Section()->link, nullptr);  // pairing compares names exactly

  cParserRuneform plain;
  auto p = tokens_of(plain, "~\\a\\ ~\\\\ ~\\\\");
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0]->partner, p[2]);
  EXPECT_EQ(p[2]->partner, p[0]);
  EXPECT_EQ(p[4]->partner, nullptr);  // the opener was forgotten

  // A named closer finds the first opener of the document, even one already closed.
  cParserRuneform repeated;
  auto r = tokens_of(repeated, "~\\a\\~\\b\\~\\a\\~\\~a\\");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]->Section()->link, r[3]->Section());
  EXPECT_EQ(r[2]->Section()->link, nullptr);
}

TEST(RuneformPairing, NamedStructureAndMetadataClosers) {
  cParserRuneform parser;
  auto t = tokens_of(parser, "~[a@x]~[#a]~[a@x]~[~a@x]~[~a@x]~[~a@x]");
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[2]->Structure()->link, t[3]->Structure());  // the nearest first
  EXPECT_EQ(t[3]->Structure()->link, t[2]->Structure());
  EXPECT_EQ(t[0]->Structure()->link, t[4]->Structure());
  EXPECT_EQ(t[1]->Structure()->link, nullptr);  // a "#" structure is never closed by name
  EXPECT_EQ(t[5]->Structure()->link, nullptr);

  cParserRuneform meta;
  auto m = tokens_of(meta, "~{m <k>}~{m}~{#m <k>}~{m [1]}~{~m}~{~m}~{~m}");
  ASSERT_EQ(m.size(), 7u);
  EXPECT_EQ(m[3]->Metadata()->link, m[4]->Metadata());
  EXPECT_EQ(m[0]->Metadata()->link, m[5]->Metadata());
  EXPECT_EQ(m[1]->Metadata()->link, nullptr);  // no list or array
  EXPECT_EQ(m[2]->Metadata()->link, nullptr);  // a variable
  EXPECT_EQ(m[6]->Metadata()->link, nullptr);
}

TEST(RuneformPairing, PropertyCloserNames) {
  cParserRuneform parser;
  auto t = tokens_of(parser, "~<a;#a;a>~<a;b>~<~a;~#a>~<~a>");
  ASSERT_EQ(t.size(), 4u);
  rRFProperty* first_list[3];
  rRFProperty* p = t[0]->Properties()->Head();
  for (rRFProperty*& slot : first_list) {
    slot = p;
    p = p->next;
  }
  rRFProperty* second_a = t[1]->Properties()->Head();
  rRFProperty* closer_a = t[2]->Properties()->Head();
  rRFProperty* closer_ref = closer_a->next;
  rRFProperty* later_a = t[3]->Properties()->Head();
  // Each open list gives its first unpaired "a"; the name keeps the earliest.
  EXPECT_EQ(first_list[0]->pair, closer_a);
  EXPECT_EQ(second_a->pair, closer_a);
  EXPECT_EQ(closer_a->pair, first_list[0]);
  EXPECT_EQ(first_list[1]->pair, closer_ref);
  EXPECT_EQ(closer_ref->pair, first_list[1]);
  EXPECT_EQ(first_list[2]->pair, later_a);
  EXPECT_EQ(later_a->pair, first_list[2]);
  EXPECT_EQ(second_a->next->pair, nullptr);
}

TEST(RuneformPairing, SourceMapRecordsRoles) {
  cParserRuneform parser(true);
  ASSERT_TRUE(rf_parse(parser, "x~<a = 1>~{#v=2;#w=3}"));
  rRFToken* text = parser.FirstToken();
  EXPECT_EQ(text->map, nullptr);  // running text has no map
  rRFToken* list = text->next;
  ASSERT_NE(list->map, nullptr);
  EXPECT_EQ(rf_describe_points(list->map->text.get()), "~<a = 1>");
  std::string roles;
  for (rRFTagMapEntry* run = list->map->runs.Head(); run != nullptr; run = run->next)
    roles +=
        std::to_string(run->role) + "@" + std::to_string(run->first) + "x" + std::to_string(run->count) + " ";
  EXPECT_EQ(roles, "0@1x1 15@2x1 5@3x1 2@4x1 18@5x1 2@6x1 11@7x1 19@8x1 ");
  rRFToken* second = list->next->next;
  ASSERT_NE(second->map, nullptr);
  EXPECT_EQ(rf_describe_points(second->map->text.get()), ";#w=3}");
  EXPECT_EQ(second->map->runs.Head()->role, 14);

  cParserRuneform without;
  ASSERT_TRUE(rf_parse(without, "~<a>"));
  EXPECT_EQ(without.FirstToken()->map, nullptr);
}

// Many sections, some names repeated, closed in reverse: each named closer
// still finds the first opener of its names, and names that differ only in
// where the label begins stay apart.
TEST(RuneformPairing, NamedSectionClosersAmongManySections) {
  std::string document;
  for (int i = 0; i < 300; ++i) document += "~\\s" + std::to_string(i % 200) + "@x\\";
  document += "~\\s1@2x\\~\\s12@x\\";
  for (int i = 199; i >= 0; --i) document += "~\\~s" + std::to_string(i) + "@x\\";
  document += "~\\~s1@2x\\~\\~s404@x\\";
  cParserRuneform parser;
  auto t = tokens_of(parser, document);
  ASSERT_EQ(t.size(), 300u + 2 + 200 + 2);
  for (int i = 0; i < 200; ++i) {
    rRFToken* closer = t[302 + 199 - i];
    EXPECT_EQ(closer->Section()->link, t[i]->Section()) << i;
    EXPECT_EQ(t[i]->Section()->link, closer->Section()) << i;
    if (i < 100) {
      EXPECT_EQ(t[200 + i]->Section()->link, nullptr) << i;  // the repeats stay unpaired
    }
  }
  EXPECT_EQ(t[502]->Section()->link, t[300]->Section());  // "s1@2x" is not "s12@x"
  EXPECT_EQ(t[301]->Section()->link, nullptr);            // a repeat of "s12@x"
  EXPECT_EQ(t[503]->Section()->link, nullptr);
}
