// The encoding unit's error texts, its Unicode block table, the registries and
// the factory that makes an encoding for a flow.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "core/qsf_encoding.h"

namespace {

// Matches the factory type both registries take. Each call hands its caller a new encoding to own,
// so registry entries share no encoding.
std::unique_ptr<cEncoding> make_plain() {
  return std::make_unique<cEncoding>();
}

// Supplies a signature through a function instead of a literal. The entry added with it must sort
// and be found as "SIG".
std::string signature_text() {
  return "SIG";
}

}  // namespace

// Each of the unit's codes finds its own entry: one that carries the code and
// the unit's text function, a name of the unit's and a text no other code has.
TEST(EncodingErrors, TextsOfTheUnitCodes) {
  std::set<std::string> names, texts;
  // The codes count downwards, so the first constant is the highest and the last the lowest. Were
  // the two swapped, the loop would not run at all, and the count of 17 names after it would fail.
  for (int32_t code = errEncoding_WrongInputParameters; code >= errEncoding_ExistingSession; --code) {
    SCOPED_TRACE(code);
    auto text = encoding_error_text(code);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->Filled());
    EXPECT_EQ(text->Code(), code);
    // The text carries the function that made it, so code holding just the text can get back to
    // the table of the same unit.
    EXPECT_EQ(text->ErrorTextFunc(), &encoding_error_text);
    // Searching backwards from position 0 can match only at the start, so 0 means that the name
    // begins with the prefix.
    EXPECT_EQ(text->Name().rfind("errEncoding_", 0), 0u) << text->Name();
    EXPECT_FALSE(text->Text().empty());
    // The second member of the insert result is false for a value already in the set, which
    // catches two codes sharing one name.
    EXPECT_TRUE(names.insert(text->Name()).second) << text->Name();
    EXPECT_TRUE(texts.insert(text->Text()).second) << text->Text();
  }
  EXPECT_EQ(names.size(), 17u);
  EXPECT_EQ(encoding_error_text(errEncoding_TextPointOutOfRange)->Name(), "errEncoding_TextPointOutOfRange");
}

TEST(EncodingErrors, OtherCodesGoToTheBaseTexts) {
  // None of these is a code of the unit. 5, 287 and 0 have entries in the common table, while -18
  // has none in either.
  for (int32_t code : {-18, 5, 287, 0}) {
    SCOPED_TRACE(code);
    auto text = encoding_error_text(code);
    auto base = base_error_text(code);
    EXPECT_EQ(text->Filled(), base->Filled());
    EXPECT_EQ(text->Name(), base->Name());
    EXPECT_EQ(text->Text(), base->Text());
  }
  // An unknown code still yields an object, only an unfilled one, so a caller may read it without
  // a null check.
  EXPECT_FALSE(encoding_error_text(-18)->Filled());
  EXPECT_EQ(encoding_error_text(5)->Text(), "Access denied.");
}

TEST(UnicodeBlocks, TheAnchorsHold) {
  size_t count = 0;
  const rUnicodeBlock* blocks = unicode_blocks(count);
  ASSERT_EQ(count, 177u);
  struct Anchor {
    size_t row;  // 1-based
    int32_t first;
    int32_t last;
    const char* name;
  };
  const Anchor anchors[] = {
      {1, 0x0000, 0x001F, "C0 CONTROLS"},
      {2, 0x0020, 0x007F, "BASIC LATIN"},
      {3, 0x0080, 0x009F, "C1 CONTROLS"},
      {4, 0x00A0, 0x00FF, "LATIN-1 SUPPLEMENT"},
      {172, 0x1F030, 0x1F09F, "DOMINO TILES"},
      {173, 0x20000, 0x2A6DF, "CJK UNIFIED IDEOGRAPHS EXTENSION B"},
      {174, 0x2A700, 0x2B77A, "CJK UNIFIED IDEOGRAPHS EXTENSION C"},
      {175, 0x2F800, 0x2FA1F, "CJK COMPATIBILITY IDEOGRAPHS SUPPLEMENT"},
      {176, 0xE0000, 0xE007F, "TAGS"},
      {177, 0xE0100, 0xE01EF, "VARIATION SELECTORS SUPPLEMENT"},
  };
  for (const Anchor& anchor : anchors) {
    SCOPED_TRACE(anchor.row);
    // Rows in the anchor list count from 1 and the array from 0, so row 177 is element 176, the
    // last one.
    const rUnicodeBlock& block = blocks[anchor.row - 1];
    EXPECT_EQ(block.first, anchor.first);
    EXPECT_EQ(block.last, anchor.last);
    EXPECT_STREQ(block.name, anchor.name);
  }
  int64_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(blocks[i].name);
    EXPECT_LE(blocks[i].first, blocks[i].last);
    // Strictly greater keeps the blocks ascending and without a shared point. Gaps are allowed:
    // 0x2B77A is followed by 0x2F800.
    if (i > 0) {
      EXPECT_GT(blocks[i].first, blocks[i - 1].last);
    }
    // Both ends belong to the block, hence the 1: 0x0000 to 0x001F gives 32 points. The sum leaves
    // out the gaps and must agree with TextPointCount in the next test.
    total += blocks[i].last - blocks[i].first + 1;
  }
  EXPECT_EQ(total, 115670);
}

TEST(UnicodeBlocks, WalkingTheDefinedTextPoints) {
  cEncoding encoding;
  EXPECT_EQ(encoding.MinTextPoint(), 0);
  EXPECT_EQ(encoding.MaxTextPoint(), 0xE01EF);
  EXPECT_EQ(encoding.TextPointCount(), 115670);
  EXPECT_EQ(encoding.NextTextPoint(0x41), 0x42);
  // 0x7F ends one block and 0x80 starts the next, so this step crosses a border that has no gap.
  EXPECT_EQ(encoding.NextTextPoint(0x7F), 0x80);
  // Here the blocks are not adjacent: the step leaves the block ending at 0x2FA1F and lands on the
  // first point of TAGS.
  EXPECT_EQ(encoding.NextTextPoint(0x2FA1F), 0xE0000);
  EXPECT_EQ(encoding.NextTextPoint(0xE01EF), errEncoding_TextPointOutOfRange);
  // 0xE0080 lies in the gap between 0xE007F and 0xE0100. A start that is not itself a defined
  // point is refused, not moved on to 0xE0100.
  EXPECT_EQ(encoding.NextTextPoint(0xE0080), errEncoding_TextPointOutOfRange);
  EXPECT_EQ(encoding.NextTextPoint(-1), errEncoding_TextPointOutOfRange);
  EXPECT_EQ(encoding.PrevTextPoint(0), errEncoding_TextPointOutOfRange);
  EXPECT_EQ(encoding.PrevTextPoint(0xE0000), 0x2FA1F);
  EXPECT_EQ(encoding.PrevTextPoint(0x80), 0x7F);
  EXPECT_EQ(encoding.PrevTextPoint(0x42), 0x41);
  // A start above the last block is an error too; it is not pulled back to 0xE01EF.
  EXPECT_EQ(encoding.PrevTextPoint(0x10FFFF), errEncoding_TextPointOutOfRange);
}

TEST(EncodingRegistry, FindsSignaturesWholeAndByPrefix) {
  cEncodingEntry registry;
  ASSERT_NE(registry.Add("UTF8", nullptr, make_plain), nullptr);
  ASSERT_NE(registry.Add("AB", nullptr, make_plain), nullptr);
  ASSERT_NE(registry.Add("ABC", nullptr, make_plain), nullptr);
  // With no literal given, the signature comes from the function, and the entry takes its sorted
  // place as "SIG" between "ABC" and "UTF8".
  ASSERT_NE(registry.Add({}, signature_text, make_plain), nullptr);
  // Three refusals follow: a signature already present, no signature from either source, and no
  // factory. Each returns null and leaves the count at 4.
  EXPECT_EQ(registry.Add("AB", nullptr, make_plain), nullptr);
  EXPECT_EQ(registry.Add("", nullptr, make_plain), nullptr);
  EXPECT_EQ(registry.Add("NOFACTORY", nullptr, nullptr), nullptr);
  ASSERT_EQ(registry.Count(), 4u);
  // Kept in the order of the signatures' bytes.
  EXPECT_EQ(registry.Entry(1)->Text(), "AB");
  EXPECT_EQ(registry.Entry(2)->Text(), "ABC");
  EXPECT_EQ(registry.Entry(3)->Text(), "SIG");
  EXPECT_EQ(registry.Entry(4)->Text(), "UTF8");

  EXPECT_EQ(registry.Find("ABC"), registry.Entry(2));
  EXPECT_EQ(registry.Find("SIG"), registry.Entry(3));
  // Find compares case and needs the whole signature, so "UTF" does not reach "UTF8" either.
  EXPECT_EQ(registry.Find("abc"), nullptr);
  EXPECT_EQ(registry.Find("UTF"), nullptr);
  // Both "AB" and "ABC" begin with "A"; the first in sorted order is the answer.
  EXPECT_EQ(registry.FindPrefix("A"), registry.Entry(1));
  EXPECT_EQ(registry.FindPrefix("UT"), registry.Entry(4));
  // "ABD" would sort between "ABC" and "SIG". The neighbour at that place must still be compared
  // with the prefix, or a wrong entry would come back.
  EXPECT_EQ(registry.FindPrefix("ABD"), nullptr);
  // "X" sorts after all four entries, so the search ends past the last one.
  EXPECT_EQ(registry.FindPrefix("X"), nullptr);
}

TEST(EncodingRegistry, FindsUids) {
  cHandleEntry registry;
  // The uids arrive unsorted, and a repeated one is refused as a repeated signature is.
  for (int32_t uid : {5, 1, 3}) ASSERT_NE(registry.Add(uid, make_plain), nullptr);
  EXPECT_EQ(registry.Add(3, make_plain), nullptr);
  EXPECT_EQ(registry.Find(3)->uid, 3);
  EXPECT_EQ(registry.Find(5)->uid, 5);
  EXPECT_EQ(registry.Find(4), nullptr);
  // Get returns an untyped entry, so the cast must name the record type this registry stores.
  EXPECT_EQ(static_cast<rHandleEntry*>(registry.Get(1))->uid, 1);
}

TEST(EncodingRegistry, NothingIsRegistered) {
  // The registry tests fill local objects, so these global ones are still empty whatever order the
  // tests run in.
  ASSERT_NE(gEncodingsBySignature, nullptr);
  ASSERT_NE(gEncodingsByUID, nullptr);
  EXPECT_EQ(gEncodingsBySignature->Count(), 0u);
  EXPECT_EQ(encoding_default_uid(), 0);
  EXPECT_EQ(encoding_by_uid(encoding_default_uid()), nullptr);
}

TEST(EncodingAttach, MakesAPlainEncodingForAFlow) {
  // With a width of 2 these four bytes are two units, low byte first: 'a' and 'b'. Hence the
  // length of 2.
  const uint8_t bytes[] = {'a', 0, 'b', 0};
  auto flow = cMemoryFlow::CreateFrom(bytes, sizeof(bytes));
  ASSERT_TRUE(flow->Open());
  // Starting from a value that is not 0 proves that success writes the code as well.
  int32_t code = 99;
  auto encoding = encoding_attach(flow.get(), 2, {}, &code);
  ASSERT_NE(encoding, nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(encoding->DataSource().kind, skFlow);
  EXPECT_EQ(encoding->DataSource().start, 0);
  EXPECT_EQ(encoding->Length(), 2);
  EXPECT_EQ(encoding->First(), 'a');
  EXPECT_EQ(encoding->Next(), 'b');
  // A second encoding can be attached to the same flow while the first one lives, and the code
  // pointer may be left out.
  EXPECT_NE(encoding_attach(flow.get(), 1), nullptr);
}

TEST(EncodingAttach, FailuresGiveTheirCode) {
  const uint8_t bytes[] = {'a'};
  auto flow = cMemoryFlow::CreateFrom(bytes, sizeof(bytes));
  ASSERT_TRUE(flow->Open());
  auto empty = cMemoryFlow::CreateFrom(nullptr, 0);
  ASSERT_TRUE(empty->Open());
  // Left unopened on purpose for the "closed flow" case; its bytes are the same as those of the
  // usable flow.
  auto closed = cMemoryFlow::CreateFrom(bytes, sizeof(bytes));
  struct Case {
    const char* name;
    cFlow* flow;
    int32_t width;
    const char* signature;
    int32_t code;
  };
  const Case cases[] = {
      {"unknown signature", flow.get(), 1, "UTF-8", errEncoding_NotFound},
      {"empty flow", empty.get(), 1, "", errEncoding_NoDataAtThatPosition},
      {"no flow", nullptr, 1, "", errEncoding_WrongInputParameters},
      {"closed flow", closed.get(), 1, "", errEncoding_WrongInputParameters},
      {"bad width", flow.get(), 3, "", errEncoding_WrongInputParameters},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset to 0 for each case, so a code left by the case before cannot pass for this one's.
    int32_t code = 0;
    EXPECT_EQ(encoding_attach(c.flow, c.width, c.signature, &code), nullptr);
    EXPECT_EQ(code, c.code);
    // The failure must also come back as a plain null when the caller gives no place for the code.
    EXPECT_EQ(encoding_attach(c.flow, c.width, c.signature), nullptr);
  }
}
