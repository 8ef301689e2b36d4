// How a parse stores its tokens: the arena and its growth, records made
// inside and outside a parse, texts kept packed until asked for, large and
// failed documents, and the blocks kept for the next parse.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/qsf_encoding.h"
#include "markup/qsf_parser_runeform_arena.h"
#include "rf_describe.h"

namespace {

// The code points of an encoding as a 32-bit string.
std::u32string points_of(cEncoding* encoding) {
  std::u32string points;
  if (encoding == nullptr) return points;
  for (int32_t i = 1; i <= encoding->Length(); ++i) points.push_back(static_cast<char32_t>(encoding->Get(i)));
  return points;
}

uint32_t token_count(const cParserRuneform& parser) {
  uint32_t n = 0;
  for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) ++n;
  return n;
}

// Items of the model a document of n items needs, with room for the parts.
std::string many_items(int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "~{spot <x=" + std::to_string(i) + ";c=[1,2,3];id=yes>}word" + std::to_string(i) + " \n";
  return text;
}

}  // namespace

TEST(RuneformStorage, ArenaHandsOutAlignedDisjointPiecesAcrossBlocks) {
  cRFArena arena;
  struct rPiece {
    uint8_t* p;
    size_t size;
  };
  std::vector<rPiece> pieces;
  // Small pieces of every size, a piece larger than any block, then small ones
  // again: every piece keeps its own bytes.
  const size_t sizes[] = {1, 7, 8, 9, 24, 100, 3 << 20, 5, 4000, 64};
  for (int round = 0; round < 400; ++round)
    for (size_t size : sizes) {
      if (size > 4096 && round % 100 != 0) continue;
      auto* p = static_cast<uint8_t*>(arena.Allocate(size));
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % cRFArena::kAlign, 0u);
      std::memset(p, static_cast<int>(pieces.size() & 0xFF), size);
      pieces.push_back({p, size});
    }
  EXPECT_GT(arena.Blocks(), 3u);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const uint8_t want = static_cast<uint8_t>(i & 0xFF);
    for (size_t k = 0; k < pieces[i].size; k += 97) ASSERT_EQ(pieces[i].p[k], want) << "piece " << i;
    ASSERT_EQ(pieces[i].p[pieces[i].size - 1], want) << "piece " << i;
  }
  arena.Release();
  EXPECT_EQ(arena.Used(), 0u);
  EXPECT_EQ(arena.Blocks(), 0u);
  // Usable again after a release; a size no block can hold is refused.
  EXPECT_NE(arena.Allocate(16), nullptr);
  EXPECT_THROW(arena.Allocate(SIZE_MAX), std::bad_alloc);
  EXPECT_THROW(arena.Allocate(SIZE_MAX - 3), std::bad_alloc);
  EXPECT_THROW(rf_store_allocate(SIZE_MAX - 2), std::bad_alloc);
}

TEST(RuneformStorage, LargePieceLeavesTheCurrentBlockInUse) {
  cRFArena arena;
  auto* a = static_cast<uint8_t*>(arena.Allocate(16));
  arena.Allocate(cRFArena::kFirstBlock * 2);  // a block of its own
  auto* b = static_cast<uint8_t*>(arena.Allocate(16));
  EXPECT_EQ(arena.Blocks(), 2u);
  EXPECT_GT(b, a);
  EXPECT_LT(static_cast<size_t>(b - a), cRFArena::kFirstBlock);
}

TEST(RuneformStorage, RecordsOutsideAParseComeFromTheHeap) {
  // Made and freed with no parse running: plain heap records.
  auto list = std::make_unique<cRFProperties>();
  rRFProperty* p = list->Add();
  p->name = "a name long enough to leave the string's own buffer";
  p->type = std::make_unique<rRFType>();
  rRFProperty* appended = list->Append(3);
  ASSERT_EQ(appended, list->Get(2));
  EXPECT_EQ(list->Count(), 4u);
  EXPECT_EQ(list->Last(), list->Get(4));
  EXPECT_EQ(list->Get(5), nullptr);
  EXPECT_EQ(list->Get(0), nullptr);
  list.reset();

  // Made inside an arena's scope and freed after it: left to the arena.
  cRFArena arena;
  std::unique_ptr<cRFEntries> held;
  {
    cRFArena::rScope scope(&arena);
    held = std::make_unique<cRFEntries>();
    held->Add()->kind = ET_INTEGER;
  }
  EXPECT_GT(arena.Used(), 0u);
  EXPECT_EQ(held->Head()->kind, ET_INTEGER);
  held.reset();
}

TEST(RuneformStorage, TextsReadTheSameWhateverTheirStorage) {
  struct rCase {
    const char16_t* source;
    std::vector<std::u32string> texts;
  };
  const std::u32string wide_run = U"ab\u0101cd";
  const std::u32string wide_tail = U"xyz\u20ac";
  const rCase cases[] = {
      {u"plain words", {U"plain", U"words"}},
      {u"~~tilde ~x", {U"~~tilde", U"~x"}},
      {u"ab\u0101cd \u00e9t\u00e9", {wide_run, U"\u00e9t\u00e9"}},
      {u"xyz\u20ac", {wide_tail}},
      {u"\u00a0\u00a0tail\u00ff", {U"tail\u00ff"}},
  };
  for (const rCase& c : cases) {
    std::u16string source = c.source;
    cEncoding encoding;
    encoding.AttachWideString(&source);
    cParserRuneform parser;
    ASSERT_TRUE(parser.OpenEncoding(&encoding)) << rf_last_text(parser);
    std::vector<std::u32string> texts;
    for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) {
      if (t->kind != RFT_TEXT) continue;
      cEncoding* text = t->Text();
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(t->Text(), text) << "the encoding stays with its token";
      texts.push_back(points_of(text));
    }
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(RuneformStorage, ThreadsAskingForOneTextGetOneEncoding) {
  cParserRuneform parser;
  ASSERT_TRUE(rf_parse(parser, "first second third"));
  for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) {
    if (t->kind != RFT_TEXT) continue;
    std::vector<cEncoding*> seen(4, nullptr);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = t->Text(); });
    for (std::thread& r : readers) r.join();
    for (cEncoding* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_NE(seen[0], nullptr);
  }
}

// Words of every length about the ones held in the token's own word, in the
// arena's small pieces and in longer ones, with bytes of every value, read
// back exactly.
TEST(RuneformStorage, TextsOfEveryShortLengthReadBackExactly) {
  std::u16string source;
  std::vector<std::u32string> expected;
  for (size_t n = 1; n <= 18; ++n) {
    std::u32string word;
    for (size_t i = 0; i < n; ++i) word.push_back(static_cast<char32_t>(i % 2 ? 0xFF - n : 0x41 + i));
    expected.push_back(word);
    source.append(word.begin(), word.end());
    source += u" ";
  }
  cEncoding encoding;
  encoding.AttachWideString(&source);
  cParserRuneform parser;
  ASSERT_TRUE(parser.OpenEncoding(&encoding)) << rf_last_text(parser);
  std::vector<std::u32string> texts;
  for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next)
    if (t->kind == RFT_TEXT) texts.push_back(points_of(t->Text()));
  EXPECT_EQ(texts, expected);
}

// Data values are packed like texts when their points fit bytes: each reads
// as written, keeps one encoding, and threads asking at once share it.
TEST(RuneformStorage, DataValuesReadTheSameWhateverTheirStorage) {
  const std::u32string long_value(40, U'q');
  const std::u16string source =
      u"~<a=\"plain\";b=\"\";c=\"wide \u0101\";d=\"" + std::u16string(40, u'q') + u"\";e=$FF+\"x\">";
  cEncoding encoding;
  encoding.AttachWideString(&source);
  cParserRuneform parser;
  ASSERT_TRUE(parser.OpenEncoding(&encoding)) << rf_last_text(parser);
  const std::vector<std::u32string> expected = {U"plain", U"", U"wide \u0101", long_value, U"\u00ffx"};
  std::vector<std::u32string> values;
  for (const rRFProperty* p = parser.FirstToken()->Properties()->Head(); p != nullptr; p = p->next) {
    std::vector<cEncoding*> seen(4, nullptr);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = p->value.Data(); });
    for (std::thread& r : readers) r.join();
    ASSERT_NE(seen[0], nullptr);
    for (cEncoding* e : seen) EXPECT_EQ(e, seen[0]);
    EXPECT_EQ(p->value.Data(), seen[0]) << "the encoding stays with its value";
    values.push_back(points_of(seen[0]));
  }
  EXPECT_EQ(values, expected);
  std::string text;
  EXPECT_TRUE(value_as_string(parser.FirstToken()->Properties()->Head(), text));
  EXPECT_EQ(text, "plain");
}

TEST(RuneformStorage, VeryLongTextsSpanBlocks) {
  // Longer than the largest block, as bytes and with a wide code point.
  std::string narrow(cRFArena::kLargestBlock + 12345, 'q');
  narrow[1000] = 'Z';
  cParserRuneform parser;
  ASSERT_TRUE(rf_parse(parser, "head " + narrow + " tail"));
  const rRFToken* t = parser.FirstToken()->next->next;
  ASSERT_EQ(t->kind, RFT_TEXT);
  cEncoding* text = t->Text();
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->Length(), static_cast<int32_t>(narrow.size()));
  EXPECT_EQ(text->Get(1001), 'Z');
  EXPECT_EQ(text->Get(text->Length()), 'q');
  EXPECT_EQ(points_of(t->next->next->Text()), U"tail");

  std::u16string wide(300000, u'w');
  wide[299999] = u'\u0411';
  cEncoding encoding;
  encoding.AttachWideString(&wide);
  cParserRuneform wide_parser;
  ASSERT_TRUE(wide_parser.OpenEncoding(&encoding));
  cEncoding* wide_text = wide_parser.FirstToken()->Text();
  ASSERT_NE(wide_text, nullptr);
  ASSERT_EQ(wide_text->Length(), 300000);
  EXPECT_EQ(wide_text->Get(1), 'w');
  EXPECT_EQ(wide_text->Get(300000), 0x411);
}

TEST(RuneformStorage, ManyTokensKeepTheirOrderAndBlocksServeTheNextParse) {
  cRFArena::ReleasePool();
  const int n = 40000;
  const std::string text = many_items(n);
  {
    cParserRuneform parser;
    ASSERT_TRUE(rf_parse(parser, text)) << rf_last_text(parser);
    EXPECT_EQ(token_count(parser), static_cast<uint32_t>(n) * 4);
    int i = 0;
    for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) {
      if (t->kind == RFT_TEXT) {
        ASSERT_EQ(rf_describe_points(t->Text()), "word" + std::to_string(i)) << i;
      } else if (t->kind == RFT_METADATA) {
        int32_t x = -1;
        ASSERT_TRUE(value_as_integer(t->Metadata()->properties->Head(), x));
        ASSERT_EQ(x, i);
      } else if (t->kind == RFT_CONTROL) {
        ++i;
      }
    }
    EXPECT_EQ(i, n);
  }
  const size_t kept = cRFArena::PoolBlocks();
  EXPECT_GT(kept, 0u) << "a large parse leaves its largest blocks";
  {
    cParserRuneform parser;
    ASSERT_TRUE(rf_parse(parser, text));
    EXPECT_LT(cRFArena::PoolBlocks(), kept) << "the next parse takes them";
    EXPECT_EQ(token_count(parser), static_cast<uint32_t>(n) * 4);
  }
  cRFArena::ReleasePool();
  EXPECT_EQ(cRFArena::PoolBlocks(), 0u);
}

TEST(RuneformStorage, FailedParsesFreeTheirHalfBuiltTokensAndTheParserParsesAgain) {
  // Each fails deep inside what it had begun: nested values, an unfinished
  // list, the end of input inside a tag.
  const std::string prefix = many_items(300);
  const char* const tails[] = {
      "~{spot <a=[1,[2,(x=\"long text value beyond the short buffer\";y=[3,4",
      "~\\sec <p=1;q=\"two\";r=#ref.m[2]",
      "~[box <w=1>] inside ~(name <a=1;b=",
      "~{x <a=&T(1,2,",
      "~{spot <x=1;y=\"an unterminated text",
  };
  for (const char* tail : tails) {
    cParserRuneform parser;
    EXPECT_FALSE(rf_parse(parser, prefix + tail)) << tail;
    EXPECT_NE(rf_last_code(parser), 0) << tail;
    EXPECT_GE(token_count(parser), 1200u) << tail;
    ASSERT_TRUE(rf_parse(parser, "~{fine <a=1>}again")) << tail << ": " << rf_last_text(parser);
    EXPECT_EQ(token_count(parser), 2u);
    EXPECT_EQ(rf_describe_points(parser.FirstToken()->next->Text()), "again");
  }
}

TEST(RuneformStorage, WhatTheProgressCallbackMakesOutlivesTheParse) {
  const std::string text = many_items(200);
  std::unique_ptr<cRFProperties> made;
  cParserRuneform first;
  ASSERT_TRUE(rf_parse(first, "kept text"));
  cEncoding* asked = nullptr;
  {
    cParserRuneform parser;
    cEncoding encoding;
    encoding.AttachCharString(&text);
    ASSERT_TRUE(parser.OpenEncoding(&encoding, [&](cParserRuneform*, double) {
      if (made == nullptr) {
        made = std::make_unique<cRFProperties>();
        made->Add()->name = "made while another document was read, and long";
        // Another document's text asked for during this parse.
        asked = first.FirstToken()->Text();
      }
      return true;
    }));
  }
  ASSERT_NE(made, nullptr);
  made->Add()->name = "more";
  EXPECT_EQ(made->Count(), 2u);
  EXPECT_EQ(made->Head()->name, "made while another document was read, and long");
  EXPECT_EQ(rf_describe_points(asked), "kept");
}
