// The text reader over each source kind and the insertable expressions it
// expands.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base_fullstring.h"
#include "core/qsf_encoding.h"

namespace {

using Points = std::vector<int32_t>;

// Going through unsigned char keeps bytes from 128 up as 128 to 255. As plain char they could turn
// negative, and a negative value is an end or error value to read_all.
Points points_of(std::string_view text) {
  Points points;
  for (unsigned char c : text) points.push_back(c);
  return points;
}

// Every text point up to the end value (which must be -2).
Points read_all(rTextReader& reader, int32_t first) {
  // Takes the value the open call returned, because opening already delivers the first text point.
  // A loop that began with text_reader_next would lose that point.
  Points points;
  int32_t value = first;
  // The bound stops a reader that never ends. The last value is then still 0 or more, so the check
  // below fails instead of the test hanging.
  for (int guard = 0; value >= 0 && guard < 10000; ++guard) {
    points.push_back(value);
    value = text_reader_next(&reader);
  }
  // An error value in the middle of the text also stops the loop. It shows up here as a mismatch,
  // not as a text that merely came out short.
  EXPECT_EQ(value, errEncoding_NoDataAtThatPosition);
  return points;
}

// The reader keeps referring to the string, so text has to live until read_all is done; a
// temporary made for the argument lives until the caller's whole expression ends.
Points expand(const std::string& text) {
  rTextReader reader;
  return read_all(reader, text_reader_open_charstring(&text, &reader, true));
}

std::unique_ptr<cMemoryFlow> open_flow(const void* data, int64_t size) {
  auto flow = cMemoryFlow::CreateFrom(data, size);
  EXPECT_TRUE(flow->Open());
  return flow;
}

// A flow that claims to hold bytes but fails every read.
class FailingFlow : public cFlow {
 public:
  // Size, Seek and IsReadable answer as a working 8-byte flow would, so opening gets past its
  // argument checks and the failure comes from Read alone.
  int64_t Size() override { return 8; }
  bool Seek(int64_t offset) override { return offset >= 0 && offset <= 8; }
  bool IsReadable() override { return true; }
  bool Read(void*, int32_t) override { return false; }
};

// A full string made from a list of text points; freed by the holder.
struct FullString {
  // Owned by the holder and released in its destructor. Readers and the parser get just the
  // pointer, so the holder must outlive their use of it.
  int32_t* text = nullptr;
  explicit FullString(const Points& points) {
    text = fullstring_create(static_cast<int32_t>(points.size()));
    EXPECT_NE(text, nullptr);
    EXPECT_TRUE(fullstring_setlength(text, static_cast<int32_t>(points.size()), 8));
    // Positions in a full string count from 1, so the point at vector index 0 goes to position 1.
    for (size_t i = 0; i < points.size(); ++i) fullstring_set(text, static_cast<int32_t>(i + 1), points[i]);
  }
  ~FullString() { fullstring_free(text); }
};

struct InsertableCase {
  const char* text;
  Points expected;
};

Points concat(std::initializer_list<Points> parts) {
  Points all;
  for (const Points& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

// In the expressions % starts a decimal and $ a hexadecimal number, so %65 and $41 both give 'A'.
// Blanks or a single + may stand between items, and a doubled quote inside quotes gives one quote.
// A ~ without a "(" right behind it is plain text.
TEST(InsertableExpressions, ExpandAsTheGrammarSays) {
  // Two kinds of broken input differ here. An expression without its ")" yields nothing, so
  // "x~(abc" gives "x". A closed one that does not parse comes back as text, and each part between
  // semicolons is judged alone: "~(foo;%65)" gives "~(foo)" and then "A". The handed-back text is
  // rebuilt without trailing blanks, as "~(foo  )" shows.
  const InsertableCase cases[] = {
      {"a~(%65)b", points_of("aAb")},
      {"~(\"x\" $41)", points_of("xA")},
      {"~(nbsp)", {160}},
      {"~(NBSP)", {160}},
      {"~( nbsp )", {160}},
      {"~(%65;%66)", points_of("AB")},
      {"~( ; )", {}},
      {"~()", {}},
      {"~~(%65)", points_of("~A")},
      {"a~", points_of("a~")},
      {"~x", points_of("~x")},
      {"~(\"a\"\"b\")", points_of("a\"b")},
      {"~(%49 %50)", points_of("12")},
      {"~(%49)", points_of("1")},
      {"~($41$42)", points_of("AB")},
      {"~($41 + $42)", points_of("AB")},
      {"~($41+%66)", points_of("AB")},
      {"~(\"a\"+\"b\")", points_of("ab")},
      {"~(\"a\"$62)", points_of("ab")},
      {"~($7FFFFFFF)", {0x7FFFFFFF}},
      {"~(%2147483647)", {2147483647}},
      {"~($ff)", {255}},
      {"~(%0065)", points_of("A")},
      {"~(~)", points_of("~")},
      {"~(\"ab)", points_of("ab")},
      {"~( %65  )x", points_of("Ax")},
      {"~(%65 ;%66)", points_of("AB")},
      {"x~(abc", points_of("x")},
      {"x~(", points_of("x")},
      // A ")" at depth 0 ends the expression even inside a quoted text.
      {"~(\"a)b\")", points_of("ab\")")},
      // Failed insertables are handed on as their own text, nothing after lost.
      {"~(foo)x", points_of("~(foo)x")},
      {"~($123456789)", points_of("~($123456789)")},
      {"~(%12345678901)", points_of("~(%12345678901)")},
      {"~(nbsp x)", points_of("~(nbsp x)")},
      {"~(a<b>)", points_of("~(a<b>)")},
      {"~(\"x\"y)", points_of("~(\"x\"y)")},
      {"~(~ x)", points_of("~(~ x)")},
      {"~(+%65)", points_of("~(+%65)")},
      {"~(%65++%66)", points_of("~(%65++%66)")},
      {"~($4G)", points_of("~($4G)")},
      {"~((%65))", points_of("~((%65))")},
      {"~(foo;%65)", points_of("~(foo)A")},
      {"~(foo  )", points_of("~(foo)")},
      // Numbers that stand for no text point fail instead of producing NUL.
      {"~($80000000)", points_of("~($80000000)")},
      {"~($FFFFFFFF)", points_of("~($FFFFFFFF)")},
      {"~(%2147483648)", points_of("~(%2147483648)")},
      {"~(%9999999999)", points_of("~(%9999999999)")},
      {"~($)", points_of("~($)")},
      {"~(%)", points_of("~(%)")},
      {"~(\"a\"$)", points_of("~(\"a\"$)")},
      {"a~($)b~(%66)", concat({points_of("a~($)b"), points_of("B")})},
  };
  for (const InsertableCase& c : cases) {
    // Names the expression in a failure message, since the check below is one line shared by the
    // whole table.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expand(c.text), c.expected);
  }
}

TEST(InsertableExpressions, ParseCountsWhatItProduces) {
  // Starts as null and is passed by reference, so the first parse has to supply the string. The
  // blocks below share it on purpose: each later parse meets what the one before left behind.
  int32_t* result = nullptr;
  {
    FullString expression(points_of("$41$42 \"cd\""));
    // Four points: $41, $42, c and d. The blank and the quotes count for nothing.
    EXPECT_EQ(rune_insertable_parse(expression.text, result), 4);
    EXPECT_EQ(fullstring_length(result), 4);
    EXPECT_EQ(fullstring_get(result, 4), 'd');
  }
  {
    // The result is emptied first; what came before a failure stays but does
    // not count.
    FullString expression(points_of("\"x\" bad"));
    // The return value is the error although one point was stored, so a caller must look at it
    // before using the length of the result.
    EXPECT_EQ(rune_insertable_parse(expression.text, result), errEncoding_InsertableParse);
    EXPECT_EQ(fullstring_length(result), 1);
    EXPECT_EQ(fullstring_get(result, 1), 'x');
  }
  {
    FullString expression(Points{});
    // An empty expression is a success with 0 points, not an error, and it still clears the 'x'
    // left by the failed parse above.
    EXPECT_EQ(rune_insertable_parse(expression.text, result), 0);
    EXPECT_EQ(fullstring_length(result), 0);
  }
  fullstring_free(result);
  int32_t* untouched = nullptr;
  // A null expression also counts 0, but here the result is left alone: no string is created for
  // it.
  EXPECT_EQ(rune_insertable_parse(nullptr, untouched), 0);
  EXPECT_EQ(untouched, nullptr);
}

TEST(TextReader, WithoutExpansionReadsEveryUnit) {
  std::string text = "~(%65)";
  rTextReader reader;
  EXPECT_EQ(read_all(reader, text_reader_open_charstring(&text, &reader, false)), points_of(text));
  // The length counts the units ~ ( % 6 5 ), which are also the points read, as nothing is
  // expanded.
  EXPECT_EQ(text_reader_length(&reader), 6);
}

TEST(TextReader, ReadsEverySourceKind) {
  // %33 is decimal 33, the '!'. The source has 8 units but gives 3 points, which keeps the
  // reported length apart from the number of points read.
  const std::string narrow = "Hi~(%33)";
  const Points expected = points_of("Hi!");
  const std::u16string wide = u"Hi~(%33)";
  const char16_t wide_z[] = u"Hi~(%33)";
  // The closing 0 ends the walk for the ucs4 source. The buffer source uses the same array but
  // passes 32 bytes, 8 units of 4, and so stops before it.
  const int32_t ucs4_z[] = {'H', 'i', '~', '(', '%', '3', '3', ')', 0};
  FullString full(points_of(narrow));
  // A flow range of 16-bit little-endian units behind two bytes of other data.
  std::vector<uint8_t> bytes = {0xEE, 0xEE};
  for (char c : narrow) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
  // One unit behind the range. The flow holds 2 + 16 + 2 bytes, and a reader that ignored the
  // range's size would deliver this X as well.
  bytes.insert(bytes.end(), {'X', 0});
  auto flow = open_flow(bytes.data(), static_cast<int64_t>(bytes.size()));
  cEncoding encoding;
  // Fatal on failure, since the encoding source in the table below depends on this attachment. The
  // result is the number of units, 8.
  ASSERT_EQ(encoding.AttachCharString(&narrow), 8);

  struct Source {
    const char* name;
    // Takes the reader as a parameter so that each source opens a fresh one and no state carries
    // over from the source before.
    std::function<int32_t(rTextReader&)> open;
    int32_t length;
  };
  const Source sources[] = {
      {"charstring", [&](rTextReader& r) { return text_reader_open_charstring(&narrow, &r, true); }, 8},
      {"widestring", [&](rTextReader& r) { return text_reader_open_widestring(&wide, &r, true); }, 8},
      {"fullstring", [&](rTextReader& r) { return text_reader_open_fullstring(full.text, &r, true); }, 8},
      {"pchar", [&](rTextReader& r) { return text_reader_open_pchar(narrow.c_str(), &r, true); }, 8},
      {"pwidechar", [&](rTextReader& r) { return text_reader_open_pwidechar(wide_z, &r, true); }, 8},
      {"ucs4", [&](rTextReader& r) { return text_reader_open_ucs4(ucs4_z, &r, true); }, 8},
      {"flow range", [&](rTextReader& r) { return text_reader_open_flow(flow.get(), 2, &r, 2, 16, true); },
       8},
      {"buffer", [&](rTextReader& r) { return text_reader_open_buffer(ucs4_z, 4, 32, &r, true); }, 8},
      {"encoding", [&](rTextReader& r) { return text_reader_open_encoding(&encoding, &r, true); }, 8},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    rTextReader reader;
    EXPECT_EQ(read_all(reader, source.open(reader)), expected);
    // Asked after the walk has reached its end: the length is that of the whole source, not of
    // what remains.
    EXPECT_EQ(text_reader_length(&reader), source.length);
  }
}

TEST(TextReader, UnitsOfEveryWidth) {
  const char16_t smile[] = {0x263A, 0};
  rTextReader reader;
  EXPECT_EQ(text_reader_open_pwidechar(smile, &reader, false), 0x263A);
  EXPECT_EQ(text_reader_next(&reader), errEncoding_NoDataAtThatPosition);

  // Buffers and flows are little-endian whatever the machine.
  const uint8_t units[] = {0x3A, 0x26, 0x01, 0x00, 0xF6, 0x01};
  // The low byte comes first: 3A 26 is 0x263A, 01 00 is 1 and F6 01 is 0x01F6. The same reader is
  // opened again here without a close in between.
  EXPECT_EQ(read_all(reader, text_reader_open_buffer(units, 2, 6, &reader, false)),
            (Points{0x263A, 1, 0x01F6}));
  EXPECT_EQ(text_reader_open_buffer(units, 4, 6, &reader, false), 0x0001263A);
  EXPECT_EQ(text_reader_next(&reader), errEncoding_NoDataAtThatPosition);  // 2 bytes make no whole unit

  // A 32-bit unit with the top bit set is no text point (and no end value).
  const uint8_t bad[] = {0xFE, 0xFF, 0xFF, 0xFF, 'a', 0, 0, 0};
  // Read as a signed number these four bytes are -2, the end value, so passing them through would
  // look like the end of the text. The error takes up just this one unit, and the next call
  // delivers the 'a' behind it.
  EXPECT_EQ(text_reader_open_buffer(bad, 4, 8, &reader, false), errEncoding_IllegalSourceData);
  EXPECT_EQ(text_reader_next(&reader), 'a');
  const int32_t bad_z[] = {-5, 0};
  EXPECT_EQ(text_reader_open_ucs4(bad_z, &reader, false), errEncoding_IllegalSourceData);
}

TEST(TextReader, RejectsBadArguments) {
  rTextReader reader;
  std::string text = "abc";
  uint8_t bytes[4] = {};
  auto flow = open_flow(bytes, 4);
  // Created but not opened, unlike the flow above, so that a closed flow can be tried as a source.
  auto closed = cMemoryFlow::CreateFrom(bytes, 4);
  cEncoding empty;
  EXPECT_EQ(text_reader_open_charstring(&text, nullptr, false), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_open_charstring(nullptr, &reader, false), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_open_fullstring(nullptr, &reader, false), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_open_pchar(nullptr, &reader, false), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_open_pwidechar(nullptr, &reader, false), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_open_ucs4(nullptr, &reader, false), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_open_buffer(nullptr, 1, 4, &reader, false), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_open_buffer(bytes, 3, 4, &reader, false), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_open_encoding(nullptr, &reader, false), errEncoding_WrongInputParameters);
  // An encoding object with nothing attached has its own error, apart from the one for a null
  // pointer.
  EXPECT_EQ(text_reader_open_encoding(&empty, &reader, false), errEncoding_NotAssociated);
  EXPECT_EQ(text_reader_open_flow(nullptr, 1, &reader, 0, 4, false), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_open_flow(flow.get(), 3, &reader, 0, 4, false), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_open_flow(closed.get(), 1, &reader, 0, 4, false), errEncoding_WrongInputParameters);
  // The flow has 4 bytes, so offset 5 lies outside it and is refused even for an empty range.
  EXPECT_EQ(text_reader_open_flow(flow.get(), 1, &reader, 5, 0, false), errEncoding_WrongInputParameters);
  // 1 + 4 runs one byte past the end and is refused, while 1 + 3 in the next check ends exactly at
  // 4 and opens. The 0 returned there is the first byte, a valid text point and not an end value.
  EXPECT_EQ(text_reader_open_flow(flow.get(), 1, &reader, 1, 4, false), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_open_flow(flow.get(), 1, &reader, 1, 3, false), 0);
  EXPECT_EQ(text_reader_next(nullptr), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_raw_next(nullptr), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_rewind(nullptr), errEncoding_WrongInputParameters);
  EXPECT_EQ(text_reader_length(nullptr), errEncoding_WrongInputParameters);
  EXPECT_FALSE(text_reader_close(nullptr));
}

TEST(TextReader, AFailedFlowReadGivesMinus5AndMovesOn) {
  FailingFlow flow;
  rTextReader reader;
  // 4 bytes in units of 2 make two units. Opening reports the failure of the first and the next
  // call that of the second; then the range is used up. The position therefore advances on a
  // failed read, or a caller that skips errors would never finish.
  EXPECT_EQ(text_reader_open_flow(&flow, 2, &reader, 0, 4, false), errEncoding_DataReadFailure);
  EXPECT_EQ(text_reader_next(&reader), errEncoding_DataReadFailure);
  EXPECT_EQ(text_reader_next(&reader), errEncoding_NoDataAtThatPosition);
}

TEST(TextReader, AShortenedTextVariableEndsTheWalk) {
  // The reader refers to the caller's variable: a text cut after opening must
  // end the walk instead of reading past the text.
  std::string text = "abcdef";
  std::u16string wide = u"abcdef";
  rTextReader narrow_reader;
  rTextReader wide_reader;
  EXPECT_EQ(text_reader_open_charstring(&text, &narrow_reader, false), 'a');
  EXPECT_EQ(text_reader_open_widestring(&wide, &wide_reader, false), 'a');
  // Position 2 of 6 is next when the text shrinks, so 'b' is still there and the third unit is
  // not. The end has to come from the current size, not from the one noted at opening.
  text.resize(2);
  wide.resize(2);
  EXPECT_EQ(text_reader_next(&narrow_reader), 'b');
  EXPECT_EQ(text_reader_next(&narrow_reader), errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(text_reader_next(&wide_reader), 'b');
  EXPECT_EQ(text_reader_next(&wide_reader), errEncoding_NoDataAtThatPosition);
  // The length is the one taken at opening and does not follow the shortened text.
  EXPECT_EQ(text_reader_length(&narrow_reader), 6);
}

TEST(TextReader, RewindStartsOverAndDropsAnExpression) {
  std::string text = "x~(%65";
  rTextReader reader;
  EXPECT_EQ(text_reader_open_charstring(&text, &reader, true), 'x');
  // The expression never closes, so its characters are gathered in reader.expression and none of
  // them is delivered. That leaves the reader in the middle of an expression, the state rewind has
  // to drop.
  EXPECT_EQ(text_reader_next(&reader), errEncoding_NoDataAtThatPosition);
  EXPECT_NE(reader.expression, nullptr);
  EXPECT_EQ(text_reader_rewind(&reader), 'x');
  EXPECT_EQ(reader.state, 0);

  // A flow reader goes back to the start of its range.
  const uint8_t bytes[] = {'-', 'a', 'b', '-'};
  auto flow = open_flow(bytes, 4);
  EXPECT_EQ(text_reader_open_flow(flow.get(), 1, &reader, 1, 2, false), 'a');
  EXPECT_EQ(text_reader_next(&reader), 'b');
  EXPECT_EQ(text_reader_rewind(&reader), 'a');
  EXPECT_EQ(text_reader_next(&reader), 'b');
  EXPECT_EQ(text_reader_next(&reader), errEncoding_NoDataAtThatPosition);
}

TEST(TextReader, CloseClearsTheRecord) {
  std::string text = "~(%65";
  rTextReader reader;
  // The text is one unclosed expression, so already the opening call meets the end. The reader
  // still holds expression text at this point, which gives close something to release.
  EXPECT_EQ(text_reader_open_charstring(&text, &reader, true), errEncoding_NoDataAtThatPosition);
  EXPECT_TRUE(text_reader_close(&reader));
  EXPECT_EQ(reader.expression, nullptr);
  EXPECT_EQ(reader.kind, skNone);
  EXPECT_EQ(reader.source, nullptr);
  // A closed reader answers like an exhausted one, whereas a null reader is an argument error.
  EXPECT_EQ(text_reader_next(&reader), errEncoding_NoDataAtThatPosition);
}
