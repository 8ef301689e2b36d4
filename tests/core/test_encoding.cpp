// cEncoding: association, walking, changes of owned storage with widening,
// adoption, cloning, export and the feeding session.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/qsf_base_fullstring.h"
#include "core/qsf_encoding.h"

namespace {

using Points = std::vector<int32_t>;

// Goes through unsigned char so that a byte such as 0xE9 becomes 233. As a signed char it could
// turn negative, and negative values stand for error codes in these tests.
Points points_of(std::string_view text) {
  Points points;
  for (unsigned char c : text) points.push_back(c);
  return points;
}

// All text points from First on, as Next hands them out.
Points walk(cEncoding& encoding) {
  Points points;
  // The first negative value ends the loop, whether it means the end of the text, a failed read or
  // an ill-formed unit. A bad unit in the middle therefore gives a shorter list, and comparing
  // with the full expected list reveals it. The walk also moves the encoding's position.
  for (int32_t value = encoding.First(); value >= 0; value = encoding.Next()) points.push_back(value);
  return points;
}

// The caller owns the flow, while attaching passes only a raw pointer, so the result must outlive
// each encoding attached to it. EXPECT_TRUE is used because GoogleTest's ASSERT macros need a
// function that returns void.
std::unique_ptr<cMemoryFlow> open_flow(const void* data, int64_t size) {
  auto flow = cMemoryFlow::CreateFrom(data, size);
  EXPECT_TRUE(flow->Open());
  return flow;
}

// A flow that claims to hold bytes but fails every read.
class FailingFlow : public cFlow {
 public:
  // The size alone lets an attach succeed and count units: 8 bytes make 4 units of 16 bits or 8
  // units of 8 bits. The failure then shows up only when something is read.
  int64_t Size() override { return 8; }
  // Accepts offsets from 0 up to and including the end at 8, so seeking within the claimed size
  // works and the error comes from Read.
  bool Seek(int64_t offset) override { return offset >= 0 && offset <= 8; }
  bool IsReadable() override { return true; }
  bool Read(void*, int32_t) override { return false; }
};

// Adopted text "abc" in 8-bit units.
cEncoding& adopt_abc(cEncoding& encoding) {
  // All three letters fit in 8 bits, so the storage starts at width 1 and the callers can watch it
  // widen to 2 and 4 from a known state.
  EXPECT_EQ(encoding.AdoptCharString("abc"), 3);
  EXPECT_EQ(encoding.UnitWidth(), 1);
  return encoding;
}

}  // namespace

// ---------------------------------------------------------------------------
// Association
// ---------------------------------------------------------------------------

TEST(Encoding, AttachesEverySourceKindReadOnly) {
  const std::string narrow = "xhey";
  const std::u16string wide = u"xhe\u263A";
  const char16_t wide_z[] = u"xhe\u263A";
  // The closing 0 ends the text for AttachUCS4. The full string and the buffer case below leave it
  // out by taking four values or 16 bytes.
  const int32_t ucs4_z[] = {'x', 'h', 'e', 0x1F600, 0};
  int32_t* full = fullstring_create(4);
  ASSERT_TRUE(fullstring_setlength(full, 4, 4));
  // Full string indexes start at 1, hence i + 1 against the array's zero-based i.
  for (int32_t i = 0; i < 4; ++i) fullstring_set(full, i + 1, ucs4_z[i]);
  const uint8_t bytes[] = {'-', '-', 'x', 0, 'h', 0, 'e', 0, 'y', 0, '-'};
  auto flow = open_flow(bytes, sizeof(bytes));
  cEncoding other;
  // Stays attached to narrow for the whole test, because the last case reads its text through this
  // second encoding.
  ASSERT_EQ(other.AttachCharString(&narrow), 4);

  struct Case {
    const char* name;
    // Attaches a fresh encoding to one kind of source and returns the number of text points left
    // after the skip.
    std::function<int32_t(cEncoding&)> attach;
    uint8_t kind;
    uint8_t width;
    Points expected;
  };
  // The last argument is mostly a skip, counted in characters for strings and in bytes for flows
  // and buffers. Skipping 1 of "xhey" leaves "hey". The flow range starts at byte 2, holds 8 bytes
  // and skips 2 of them, which leaves h, e and y as 16-bit units. The plain flow skips 9 of its 11
  // bytes and so begins with the zero byte after 'y'.
  const Case cases[] = {
      {"charstring", [&](cEncoding& e) { return e.AttachCharString(&narrow, 1); }, skCharString, 1,
       points_of("hey")},
      {"widestring",
       [&](cEncoding& e) { return e.AttachWideString(&wide, 1); },
       skWideString,
       2,
       {'h', 'e', 0x263A}},
      {"fullstring",
       [&](cEncoding& e) { return e.AttachFullString(full, 1); },
       skFullString,
       4,
       {'h', 'e', 0x1F600}},
      {"pchar", [&](cEncoding& e) { return e.AttachPChar(narrow.c_str(), 1); }, skPChar, 1, points_of("hey")},
      {"pwidechar",
       [&](cEncoding& e) { return e.AttachPWideChar(wide_z, 1); },
       skPWideChar,
       2,
       {'h', 'e', 0x263A}},
      {"ucs4", [&](cEncoding& e) { return e.AttachUCS4(ucs4_z, 1); }, skUCS4, 4, {'h', 'e', 0x1F600}},
      {"flow", [&](cEncoding& e) { return e.AttachFlow(flow.get(), 1, 9); }, skFlow, 1, {0, '-'}},
      {"flow range", [&](cEncoding& e) { return e.AttachFlowRange(flow.get(), 2, 2, 8, 2); }, skFlow, 2,
       points_of("hey")},
      {"buffer",
       [&](cEncoding& e) { return e.AttachBuffer(ucs4_z, 4, 16, 4); },
       skBuffer,
       4,
       {'h', 'e', 0x1F600}},
      {"encoding", [&](cEncoding& e) { return e.AttachEncoding(&other); }, skEncoding, 4, points_of("xhey")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cEncoding encoding;
    EXPECT_EQ(c.attach(encoding), static_cast<int32_t>(c.expected.size()));
    EXPECT_TRUE(encoding.IsAssociated());
    EXPECT_TRUE(encoding.IsReadOnly());
    EXPECT_FALSE(encoding.IsWritable());
    EXPECT_EQ(encoding.DataSource().kind, c.kind);
    // The width follows the source's own units, even where the text would fit in fewer bits. An
    // attached encoding counts as 4, since it hands over text points as 32-bit values.
    EXPECT_EQ(encoding.UnitWidth(), c.width);
    EXPECT_FALSE(encoding.DataSource().owned);
    EXPECT_EQ(walk(encoding), c.expected);
    // Writing into an attached source is refused and leaves it untouched.
    EXPECT_EQ(encoding.Modify(1, 'Z'), errEncoding_DataWriteFailure);
    EXPECT_EQ(encoding.SetLength(1, 'Z'), errEncoding_DataWriteFailure);
    EXPECT_EQ(encoding.Insert(1, 1, 'Z'), errEncoding_DataWriteFailure);
    EXPECT_EQ(encoding.Delete(1, 1), errEncoding_DataWriteFailure);
    EXPECT_EQ(walk(encoding), c.expected);
  }
  // Three cases read this string: the charstring, the pchar and, through other, the encoding. A
  // write slipping through any of them would show here.
  EXPECT_EQ(narrow, "xhey");
  // The full string has to be released by hand. One left alive keeps gFullStrings->Count() above
  // zero, and AFailedWideningKeepsTheOldStorage then skips itself when it runs in the same
  // process.
  fullstring_free(full);
}

TEST(Encoding, AttachRejectsBadSources) {
  cEncoding encoding;
  std::string text = "abc";
  uint8_t bytes[4] = {};
  auto flow = open_flow(bytes, 4);
  // This flow is never opened, so attaching it must fail even though its bytes and size are valid.
  auto closed = cMemoryFlow::CreateFrom(bytes, 4);
  EXPECT_EQ(encoding.AttachCharString(nullptr), errEncoding_WrongInputParameters);
  // The text has 3 characters, so a skip of 4 lies past its end.
  EXPECT_EQ(encoding.AttachCharString(&text, 4), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AttachCharString(&text, -1), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AttachFullString(nullptr), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AttachPChar(nullptr), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AttachPWideChar(nullptr), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AttachUCS4(nullptr), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AttachFlow(nullptr, 1), errEncoding_WrongInputParameters);
  // A width of 3 bytes is refused; the tests use units of 1, 2 and 4 bytes.
  EXPECT_EQ(encoding.AttachFlow(flow.get(), 3), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AttachFlow(closed.get(), 1), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AttachFlow(flow.get(), 1, 5), errEncoding_WrongInputParameters);
  // The range must lie wholly inside the flow: base 1 plus 4 bytes reaches 5, but the flow has 4.
  EXPECT_EQ(encoding.AttachFlowRange(flow.get(), 1, 1, 4), errEncoding_WrongInputParameters);
  // Even an empty range is refused when its base, here 5, lies beyond the 4 bytes of the flow.
  EXPECT_EQ(encoding.AttachFlowRange(flow.get(), 1, 5, 0), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AttachBuffer(nullptr, 1, 4), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AttachBuffer(bytes, 2, 4, 6), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AttachEncoding(nullptr), errEncoding_WrongInputParameters);
  EXPECT_FALSE(encoding.IsAssociated());
  // Length gives an error here, not 0, so callers can tell an encoding without a source from one
  // with an empty text.
  EXPECT_EQ(encoding.Length(), errEncoding_NotAssociated);

  // A failed attach keeps the association that was there.
  ASSERT_EQ(encoding.AttachCharString(&text), 3);
  EXPECT_EQ(encoding.AttachFlow(flow.get(), 3), errEncoding_WrongInputParameters);
  EXPECT_EQ(walk(encoding), points_of("abc"));
}

TEST(Encoding, AttachingEncodingsInACircleIsRefused) {
  std::string text = "ab";
  cEncoding a;
  cEncoding b;
  cEncoding c;
  // The shortest circle is an encoding attached to itself.
  EXPECT_EQ(a.AttachEncoding(&a), errEncoding_WrongInputParameters);
  ASSERT_EQ(c.AttachCharString(&text), 2);
  ASSERT_EQ(b.AttachEncoding(&c), 2);
  ASSERT_EQ(a.AttachEncoding(&b), 2);
  // By now a reads from b and b reads from c, so attaching c to a would close the ring and a read
  // would never reach a real text. Comparing c with a alone does not find this; the whole chain
  // has to be followed.
  EXPECT_EQ(c.AttachEncoding(&a), errEncoding_WrongInputParameters);
  // Adopting makes a copy, yet it is refused too, because reading a leads back through b to c, the
  // very encoding that would receive the copy.
  EXPECT_EQ(c.AdoptEncoding(&a), errEncoding_WrongInputParameters);
  // The text still comes through both links, which shows that the refused calls left c attached to
  // its string.
  EXPECT_EQ(walk(a), points_of("ab"));
}

TEST(Encoding, AnAttachedVariableThatShrankEndsTheWalk) {
  // The length is the one measured at attaching; the variable is read as it
  // is now, so a cut text must not be read past its end.
  std::string text = "abcdef";
  std::u16string wide = u"abcdef";
  cEncoding narrow_encoding;
  cEncoding wide_encoding;
  ASSERT_EQ(narrow_encoding.AttachCharString(&text), 6);
  ASSERT_EQ(wide_encoding.AttachWideString(&wide), 6);
  text = "xy";
  wide = u"xy";
  for (cEncoding* encoding : {&narrow_encoding, &wide_encoding}) {
    EXPECT_EQ(encoding->Length(), 6);
    EXPECT_EQ(encoding->Get(2), 'y');
    // Index 5 is within the measured length of 6 but beyond the 2 characters now present, so the
    // read has to check the variable's current size as well.
    EXPECT_EQ(encoding->Get(5), errEncoding_NoDataAtThatPosition);
    EXPECT_EQ(encoding->Last(), errEncoding_NoDataAtThatPosition);
    // Export changes the size it is given, so it is set afresh for each encoding.
    int32_t size = 64;
    uint8_t out[64];
    // Six units were promised and only two exist. The export fails as a whole and does not report
    // a short copy as success.
    EXPECT_EQ(encoding->Export(out, size, false), errEncoding_DataWriteFailure);
  }
  std::string copy;
  encoding_to_charstring(&narrow_encoding, copy);
  // The two characters that can still be read are not handed out either: the result is the
  // complete text or nothing.
  EXPECT_EQ(copy, "");
}

TEST(Encoding, ReadsFailuresAndIllFormedUnits) {
  FailingFlow failing;
  cEncoding encoding;
  // Attaching succeeds without reading: 8 claimed bytes divided by 2 give 4 units.
  ASSERT_EQ(encoding.AttachFlow(&failing, 2), 4);
  EXPECT_EQ(encoding.First(), errEncoding_DataReadFailure);
  // On a little-endian machine the first four bytes form 0xFFFFFFFE, which is -2 as a signed
  // 32-bit value. It must be reported as illegal data, because handed out as it is it would look
  // like some error code.
  const uint8_t bad[] = {0xFE, 0xFF, 0xFF, 0xFF, 'a', 0, 0, 0};
  ASSERT_EQ(encoding.AttachBuffer(bad, 4, 8), 2);
  EXPECT_EQ(encoding.First(), errEncoding_IllegalSourceData);
  // The bad unit was passed over by First, so one ill-formed unit does not block the rest of the
  // text.
  EXPECT_EQ(encoding.Next(), 'a');
}

// ---------------------------------------------------------------------------
// Walking
// ---------------------------------------------------------------------------

TEST(Encoding, PositionsClampAndStepBothWays) {
  std::string text = "abc";
  cEncoding encoding;
  ASSERT_EQ(encoding.AttachCharString(&text), 3);
  // GoTo clamps to the range 1 to 3 and returns the index it reached. It stops in front of that
  // text point, so the following Next returns the point itself.
  EXPECT_EQ(encoding.GoTo(0), 1);
  EXPECT_EQ(encoding.Next(), 'a');
  EXPECT_EQ(encoding.GoTo(99), 3);
  EXPECT_EQ(encoding.Next(), 'c');
  EXPECT_EQ(encoding.Next(), errEncoding_NoDataAtThatPosition);
  // Past the end the position is the length plus one, here 3 + 1. From there Prev gives the last
  // text point again.
  EXPECT_EQ(encoding.Position(), 4);
  EXPECT_EQ(encoding.Prev(), 'c');
  EXPECT_EQ(encoding.Prev(), 'b');
  // Next returns the point at the position and then steps on, while Prev steps back first and then
  // returns. Turning round therefore gives the same point again, here 'b' three times in a row.
  EXPECT_EQ(encoding.Next(), 'b');
  EXPECT_EQ(encoding.Prev(), 'b');
  EXPECT_EQ(encoding.Get(1), 'a');
  // Get moves the position too: after Get(1) it stands behind 'a', so Prev returns 'a' once more.
  EXPECT_EQ(encoding.Prev(), 'a');
  EXPECT_EQ(encoding.Prev(), errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(encoding.Last(), 'c');
  // Last leaves the position behind the final text point, which is why Next finds nothing.
  EXPECT_EQ(encoding.Next(), errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(encoding.Get(0), errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(encoding.Get(4), errEncoding_NoDataAtThatPosition);
}

TEST(Encoding, AnEmptyTextHasNoTextPoints) {
  std::string empty;
  cEncoding encoding;
  EXPECT_EQ(encoding.AttachCharString(&empty), 0);
  EXPECT_TRUE(encoding.IsAssociated());
  EXPECT_EQ(encoding.First(), errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(encoding.Next(), errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(encoding.Last(), errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(encoding.Prev(), errEncoding_NoDataAtThatPosition);
  // With no text point to clamp to, GoTo returns 0. Position 0 belongs to an empty text, while
  // positions in a filled text start at 1.
  EXPECT_EQ(encoding.GoTo(1), 0);
  EXPECT_EQ(encoding.Position(), 0);
}

// ---------------------------------------------------------------------------
// Adoption and changes
// ---------------------------------------------------------------------------

TEST(Encoding, AdoptionTakesTheNarrowestWidth) {
  struct Case {
    const char* name;
    std::function<int32_t(cEncoding&)> adopt;
    // The expected width depends on the largest text point, not on the source's units: 'b' needs 1
    // byte, 0x263A needs 2 and 0x1F600 needs 4.
    uint8_t width;
    Points expected;
  };
  const int32_t ucs4[] = {'a', 'b', 0};
  const int32_t smile[] = {'a', 0x263A, 0};
  const uint8_t wide_bytes[] = {'a', 0, 'b', 0};
  const std::u16string wide = u"ab";
  // Where the last argument is true, escapes are expanded. A $ marks a hexadecimal number and a %
  // a decimal one, so ~($1F600) becomes 0x1F600 and ~(%66) becomes 66, the letter 'B'.
  const Case cases[] = {
      {"32-bit units of 8-bit text points", [&](cEncoding& e) { return e.AdoptUCS4(ucs4); }, 1,
       points_of("ab")},
      {"32-bit units of 16-bit text points",
       [&](cEncoding& e) { return e.AdoptUCS4(smile); },
       2,
       {'a', 0x263A}},
      {"16-bit buffer", [&](cEncoding& e) { return e.AdoptBuffer(wide_bytes, 2, 4); }, 1, points_of("ab")},
      {"16-bit text", [&](cEncoding& e) { return e.AdoptWideString(wide); }, 1, points_of("ab")},
      {"expanded to 32 bits",
       [&](cEncoding& e) { return e.AdoptCharString("a~($1F600)", 0, true); },
       4,
       {'a', 0x1F600}},
      {"skipping", [&](cEncoding& e) { return e.AdoptCharString("abc~(%66)", 2, true); }, 1, points_of("cB")},
      {"pchar", [&](cEncoding& e) { return e.AdoptPChar("hi"); }, 1, points_of("hi")},
      {"pwidechar", [&](cEncoding& e) { return e.AdoptPWideChar(u"h\u263A"); }, 2, {'h', 0x263A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cEncoding encoding;
    EXPECT_EQ(c.adopt(encoding), static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(encoding.UnitWidth(), c.width);
    EXPECT_TRUE(encoding.DataSource().owned);
    EXPECT_TRUE(encoding.IsScalable());
    // An adopted copy begins at its own first unit, so the base is 0 even in the case that skips
    // two characters of its source.
    EXPECT_EQ(encoding.DataSource().base, 0);
    EXPECT_EQ(walk(encoding), c.expected);
  }
}

TEST(Encoding, AdoptsFlowsBuffersAndEncodings) {
  const uint8_t bytes[] = {'-', 'x', 'a', 0, 'b', 0, '-'};
  auto flow = open_flow(bytes, sizeof(bytes));
  cEncoding encoding;
  // The range starts at byte 1 and holds 5 bytes: x, a, 0, b, 0. Skipping one byte drops the x,
  // and the remaining 4 bytes form two 16-bit units.
  EXPECT_EQ(encoding.AdoptFlowRange(flow.get(), 2, 1, 5, 1), 2);
  EXPECT_EQ(walk(encoding), points_of("ab"));
  // Base 1 plus 7 bytes reaches 8, one more than the flow holds.
  EXPECT_EQ(encoding.AdoptFlowRange(flow.get(), 2, 1, 7, 1), errEncoding_WrongInputParameters);

  cEncoding source;
  // Without expansion the escape stays as plain characters, so the length is 7. Only the adoption
  // below, with its flag set, turns ~(%65) into 'A'.
  ASSERT_EQ(source.AdoptCharString("q~(%65)"), 7);
  EXPECT_EQ(encoding.AdoptEncoding(&source, true), 2);
  EXPECT_EQ(walk(encoding), points_of("qA"));
  // An encoding cannot adopt itself, since its own storage would be source and target at once.
  EXPECT_EQ(encoding.AdoptEncoding(&encoding), errEncoding_WrongInputParameters);

  // An empty source leaves an empty owned text of the width asked for.
  EXPECT_EQ(encoding.AdoptBuffer(nullptr, 2, 0), 0);
  EXPECT_EQ(encoding.UnitWidth(), 2);
  EXPECT_TRUE(encoding.IsScalable());
  EXPECT_EQ(encoding.Length(), 0);
  // A null buffer is accepted only with a size of 0; with 4 bytes to read it is an input error.
  EXPECT_EQ(encoding.AdoptBuffer(nullptr, 2, 4), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AdoptUCS4(nullptr), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AdoptFullString(nullptr), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.AdoptCharString(""), 0);
  EXPECT_EQ(encoding.Length(), 0);
  // Skipping past the end also leaves an empty copy.
  EXPECT_EQ(encoding.AdoptCharString("ab", 5), 0);
  EXPECT_EQ(encoding.Length(), 0);
  // A read failure is the result.
  FailingFlow failing;
  // Adopting has to read the bytes at once, so the failure comes back from this call. Attaching
  // the same flow succeeds and fails at the first read.
  EXPECT_EQ(encoding.AdoptFlowRange(&failing, 1, 0, 4), errEncoding_DataReadFailure);
}

TEST(Encoding, ModifyWidensTheUnits) {
  cEncoding encoding;
  adopt_abc(encoding);
  // Modify returns the value it replaced. 9786 is above 255, so the whole text is moved to 16-bit
  // units before the write, and the neighbours must survive the move.
  EXPECT_EQ(encoding.Modify(2, 9786), 'b');
  EXPECT_EQ(encoding.UnitWidth(), 2);
  EXPECT_EQ(encoding.Get(1), 'a');
  // 70000 is above 65535 and forces the second step, to 32-bit units, which are kept in a full
  // string.
  EXPECT_EQ(encoding.Modify(3, 70000), 'c');
  EXPECT_EQ(encoding.UnitWidth(), 4);
  EXPECT_EQ(encoding.DataSource().kind, skFullString);
  EXPECT_EQ(walk(encoding), (Points{'a', 9786, 70000}));
  // The position stays on the changed place, so Next returns the new value.
  EXPECT_EQ(encoding.Modify(1, 'z'), 'a');
  EXPECT_EQ(encoding.Next(), 'z');
  EXPECT_EQ(encoding.Modify(0, 'z'), errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(encoding.Modify(4, 'z'), errEncoding_NoDataAtThatPosition);
  // Negative values are never accepted as text points, as they could not be told from error codes
  // when read back.
  EXPECT_EQ(encoding.Modify(1, -1), errEncoding_TextPointOutOfRange);
}

TEST(Encoding, AFailedWideningKeepsTheOldStorage) {
  cEncoding encoding;
  adopt_abc(encoding);
  // No 32-bit storage can be had while the full-string registry is down; it
  // may only be taken down while no full string is alive.
  if (gFullStrings->Count() != 0) GTEST_SKIP() << "full strings are alive";
  // From here until fullstrings_start, any change that needs 32-bit units must fail. The 8-bit
  // text itself does not depend on the registry.
  fullstrings_stop();
  EXPECT_EQ(encoding.Modify(2, 70000), errEncoding_TextPointOutOfRange);
  EXPECT_EQ(encoding.Insert(2, 1, 70000), errEncoding_TextPointOutOfRange);
  // SetLength reports the missing storage as a write failure, while Modify and Insert report the
  // text point as out of range.
  EXPECT_EQ(encoding.SetLength(5, 70000), errEncoding_DataWriteFailure);
  // The registry has to run again before the test ends, because other tests create 32-bit texts.
  fullstrings_start();
  EXPECT_EQ(encoding.UnitWidth(), 1);
  EXPECT_EQ(walk(encoding), points_of("abc"));

  // Sizes beyond what 32-bit byte counts can hold are refused before anything
  // changes.
  const int32_t too_many = std::numeric_limits<int32_t>::max() / 2 + 1;
  // A fill of 300 needs 2 bytes per unit. The count is 1073741824, so the text would take
  // 2147483648 bytes, one more than a signed 32-bit number can hold.
  EXPECT_EQ(encoding.SetLength(too_many, 300), errEncoding_DataWriteFailure);
  EXPECT_EQ(encoding.Insert(1, too_many, 300), errEncoding_DataWriteFailure);
  EXPECT_EQ(encoding.UnitWidth(), 1);
  EXPECT_EQ(walk(encoding), points_of("abc"));
}

TEST(Encoding, SetLengthWidensForItsFill) {
  cEncoding encoding;
  adopt_abc(encoding);
  // SetLength returns the new length. Here 'd' fits in 8 bits, so the text grows without widening.
  EXPECT_EQ(encoding.SetLength(4, 'd'), 4);
  EXPECT_EQ(encoding.UnitWidth(), 1);
  // 300 is above 255, so the four older characters are moved to 16-bit units as well as the new
  // one being added.
  EXPECT_EQ(encoding.SetLength(5, 300), 5);
  EXPECT_EQ(encoding.UnitWidth(), 2);
  EXPECT_EQ(encoding.SetLength(6, 70000), 6);
  EXPECT_EQ(encoding.UnitWidth(), 4);
  EXPECT_EQ(walk(encoding), (Points{'a', 'b', 'c', 'd', 300, 70000}));
  EXPECT_EQ(encoding.SetLength(8, 'x'), 8);
  // When the text gets shorter nothing is filled, so the 0 passed here does not appear in the
  // text.
  EXPECT_EQ(encoding.SetLength(2, 0), 2);
  EXPECT_EQ(walk(encoding), points_of("ab"));
  EXPECT_EQ(encoding.SetLength(-1, 0), errEncoding_DataWriteFailure);
  EXPECT_EQ(encoding.SetLength(3, -1), errEncoding_TextPointOutOfRange);

  // Shrinking to nothing and growing again with blanks.
  cEncoding narrow;
  adopt_abc(narrow);
  EXPECT_EQ(narrow.SetLength(0, 0), 0);
  EXPECT_EQ(narrow.SetLength(3, 32), 3);
  // No First comes before this call, so growing from an empty text must leave the position at the
  // first new blank.
  EXPECT_EQ(narrow.Next(), 32);
  EXPECT_EQ(walk(narrow), points_of("   "));
}

TEST(Encoding, InsertGoesBeforeAnExistingTextPoint) {
  cEncoding encoding;
  ASSERT_EQ(encoding.AdoptCharString("ab"), 2);
  // Index 3 is one past the end of "ab". Insert cannot append; SetLength is the call that adds at
  // the end.
  EXPECT_EQ(encoding.Insert(3, 1, 'x'), errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(encoding.Insert(0, 1, 'x'), errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(encoding.Insert(1, 0, 'x'), errEncoding_WrongInputParameters);
  EXPECT_EQ(encoding.Insert(1, 1, -5), errEncoding_TextPointOutOfRange);
  // The result is the number of text points inserted, not the new length, which is 4 here.
  EXPECT_EQ(encoding.Insert(1, 2, 32), 2);
  EXPECT_EQ(walk(encoding), points_of("  ab"));
  // The text is now two blanks, a and b, so index 4 is 'b' and the 300 lands between a and b.
  EXPECT_EQ(encoding.Insert(4, 1, 300), 1);
  EXPECT_EQ(encoding.UnitWidth(), 2);
  EXPECT_EQ(encoding.Insert(2, 2, 70000), 2);
  EXPECT_EQ(encoding.UnitWidth(), 4);
  EXPECT_EQ(walk(encoding), (Points{' ', 70000, 70000, ' ', 'a', 300, 'b'}));
  EXPECT_EQ(encoding.Insert(1, 1, 'q'), 1);
  // After an insert the position stands on the first new text point, so Next returns it.
  EXPECT_EQ(encoding.Next(), 'q');
}

TEST(Encoding, DeleteCutsTheCountToTheText) {
  struct Case {
    int32_t index;
    int32_t count;
    int32_t result;
    const char* rest;
  };
  // Delete returns how many text points really went. From index 2 of "abcde" only four remain, so
  // asking for 10 gives 4 and leaves "a". An index past the end or a count of 0 is an error and
  // changes nothing.
  const Case cases[] = {
      {2, 10, 4, "a"},
      {2, 1, 1, "acde"},
      {1, 5, 5, ""},
      {5, 1, 1, "abcd"},
      {6, 1, errEncoding_NoDataAtThatPosition, "abcde"},
      {1, 0, errEncoding_WrongInputParameters, "abcde"},
  };
  // The same cuts on storage of each unit width.
  for (const char* text : {"abcde", "abcde~($263A)", "abcde~($1F600)"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(text) + " at " + std::to_string(c.index));
      cEncoding encoding;
      // The two wider texts have six text points and the plain one five, hence the check for at
      // least five.
      ASSERT_GE(encoding.AdoptCharString(text, 0, true), 5);
      // Cuts off the wide text point that was there only to force wider units, so the same
      // expected results hold for all three texts.
      ASSERT_EQ(encoding.SetLength(5, 0), 5);
      EXPECT_EQ(encoding.Delete(c.index, c.count), c.result);
      EXPECT_EQ(walk(encoding), points_of(c.rest));
    }
  }
}

TEST(Encoding, CloneAttachesOrCopies) {
  std::string text = "abc";
  cEncoding encoding;
  ASSERT_EQ(encoding.AttachCharString(&text, 1), 2);
  // The shallow clone is attached to the same string variable; the deep one copies the text as it
  // is now.
  auto shallow = encoding.Clone(false);
  auto deep = encoding.Clone(true);
  ASSERT_NE(shallow, nullptr);
  ASSERT_NE(deep, nullptr);
  EXPECT_FALSE(shallow->DataSource().owned);
  EXPECT_TRUE(deep->DataSource().owned);
  text = "xyz";
  // The shallow clone sees the new value and has kept the skip of one character, so it reads "yz"
  // and not "xyz".
  EXPECT_EQ(walk(*shallow), points_of("yz"));
  EXPECT_EQ(walk(*deep), points_of("bc"));

  // An adopted source always clones to an owned copy.
  ASSERT_EQ(encoding.AdoptCharString("a~($1F600)", 0, true), 2);
  auto copy = encoding.Clone(false);
  ASSERT_NE(copy, nullptr);
  // Changing the copy and then walking the original proves that they do not share storage,
  // although a shallow clone was asked for.
  EXPECT_EQ(copy->Modify(1, 'q'), 'a');
  EXPECT_EQ(walk(encoding), (Points{'a', 0x1F600}));
  EXPECT_EQ(copy->UnitWidth(), 4);

  cEncoding empty;
  auto blank = empty.Clone(true);
  // Cloning an encoding without a source gives a usable, unattached object. Null would stand for
  // failure.
  ASSERT_NE(blank, nullptr);
  EXPECT_FALSE(blank->IsAssociated());
}

TEST(Encoding, DetachReleasesTheStorage) {
  cEncoding encoding;
  // This text point needs 32-bit units, so the storage given back by Detach is a full string.
  ASSERT_EQ(encoding.AdoptCharString("~($1F600)", 0, true), 1);
  EXPECT_TRUE(encoding.Detach());
  EXPECT_FALSE(encoding.IsAssociated());
  EXPECT_EQ(encoding.UnitWidth(), 0);
  EXPECT_EQ(encoding.Length(), errEncoding_NotAssociated);
}

// ---------------------------------------------------------------------------
// Export and texts
// ---------------------------------------------------------------------------

TEST(Encoding, ExportCopiesTheUnits) {
  cEncoding encoding;
  ASSERT_EQ(encoding.AdoptCharString("ab"), 2);
  uint8_t out[32] = {};
  // The export needs 15 bytes: 13 for the code page mark and 2 for the text. With room for 14 it
  // returns the size needed, sets size to 0 and leaves the buffer as it was.
  int32_t size = 14;
  EXPECT_EQ(encoding.Export(out, size, true), 15);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(out[0], 0);
  // This size is not set again in the test, so a successful export must not use it up: a later one
  // still needs 21 bytes.
  size = sizeof(out);
  EXPECT_EQ(encoding.Export(out, size, true), 15);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 15), "~{cp<#ASCII>}ab");
  EXPECT_EQ(encoding.Export(nullptr, size, false), errEncoding_WrongInputParameters);
  int32_t negative = -1;
  EXPECT_EQ(encoding.Export(out, negative, false), errEncoding_WrongInputParameters);

  // 16-bit units as stored; another encoding's text points as 32-bit values.
  ASSERT_EQ(encoding.AdoptWideString(u"a\u263A"), 2);
  // Two units of 2 bytes each give 4 bytes, copied in the machine's own byte order, as the
  // comparison with a char16_t array shows.
  EXPECT_EQ(encoding.Export(out, size, false), 4);
  const char16_t wide[] = {'a', 0x263A};
  EXPECT_EQ(std::memcmp(out, wide, 4), 0);
  cEncoding reader;
  ASSERT_EQ(reader.AttachEncoding(&encoding), 2);
  // Read through a second encoding, the same text counts as 32-bit values: a 13-byte mark and two
  // values of 4 bytes.
  EXPECT_EQ(reader.Export(out, size, true), 13 + 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 13), "~{cp<#UCS-4>}");
  const int32_t full[] = {'a', 0x263A};
  EXPECT_EQ(std::memcmp(out + 13, full, 8), 0);

  // A flow range in one piece.
  const uint8_t bytes[] = {'-', 'x', 'y', 'z', '-'};
  auto flow = open_flow(bytes, sizeof(bytes));
  // The range covers bytes 1 to 3, "xyz", and the skip of 1 leaves "yz".
  ASSERT_EQ(reader.AttachFlowRange(flow.get(), 1, 1, 3, 1), 2);
  EXPECT_EQ(reader.Export(out, size, false), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "yz");
  FailingFlow failing;
  ASSERT_EQ(reader.AttachFlow(&failing, 1), 8);
  // A source that cannot be read makes Export report a write failure, not the read failure that
  // First returns.
  EXPECT_EQ(reader.Export(out, size, false), errEncoding_DataWriteFailure);

  cEncoding empty;
  EXPECT_EQ(empty.Export(out, size, false), errEncoding_NotAssociated);
}

TEST(Encoding, ClassTexts) {
  cEncoding encoding;
  EXPECT_EQ(encoding.CodePage(), "");
  EXPECT_EQ(encoding.Signature(), "UCS");
  EXPECT_EQ(encoding.Description(),
            "<group> Universal <region> World <full> Universal Multiple-Octet Coded Character Set <standard> "
            "ISO/IEC 10646");
  ASSERT_EQ(encoding.AdoptWideString(u"\u263A"), 1);
  // The code page mark follows the width of the units: 16-bit storage gives UCS-2, and an encoding
  // without a source gives an empty mark.
  EXPECT_EQ(encoding.CodePage(), "~{cp<#UCS-2>}");
  EXPECT_TRUE(encoding.Identify(id_cEncoding));
  EXPECT_TRUE(encoding.Identify(id_cBase));
  EXPECT_FALSE(encoding.Identify(id_cFlow));
  // The base class passes units through unchanged in both directions. UpperEncoding further down
  // overrides Decode to make its use visible.
  EXPECT_EQ(encoding.Decode(70000), 70000);
  EXPECT_EQ(encoding.Encode(70000), 70000);
}

TEST(Encoding, ToCharStringNeedsEightBitTextPoints) {
  cEncoding encoding;
  std::string text = "stale";
  // A null encoding still clears the target, so no stale text is left behind.
  encoding_to_charstring(nullptr, text);
  EXPECT_EQ(text, "");
  // The explicit length of 3 keeps the zero byte inside the text; a plain literal would end at it.
  ASSERT_EQ(encoding.AdoptCharString(std::string("a\0\xFF", 3)), 3);
  encoding_to_charstring(&encoding, text);
  EXPECT_EQ(text, std::string("a\0\xFF", 3));
  // The result 0 is the old text point, not a failure. 256 is the first value that no longer fits
  // in 8 bits, and it alone makes the whole conversion return an empty text.
  ASSERT_EQ(encoding.Modify(2, 256), 0);
  encoding_to_charstring(&encoding, text);
  EXPECT_EQ(text, "");
}

// ---------------------------------------------------------------------------
// The feeding session
// ---------------------------------------------------------------------------

TEST(Encoding, FeedingSessionFeedsOnceInOrder) {
  std::string text = "abc";
  cEncoding encoding;
  // One error code covers both misuses: feeding without an open session and opening a second one.
  EXPECT_EQ(encoding.DFNext(), errEncoding_ExistingSession);
  EXPECT_EQ(encoding.DFTextPoint(), 0);
  EXPECT_EQ(encoding.DFOffset(), 0);
  ASSERT_EQ(encoding.AttachCharString(&text), 3);
  // DFOpen already feeds the first text point, so a loop has to use its result before it calls
  // DFNext.
  EXPECT_EQ(encoding.DFOpen(), 'a');
  EXPECT_EQ(encoding.DFOpen(), errEncoding_ExistingSession);
  // The counter names the text point that comes next, so it is 2 once 'a' has been fed. The offset
  // counts the units already passed and is one less here.
  EXPECT_EQ(encoding.DFTextPoint(), 2);
  // Other calls move the position; the session goes on where it was.
  EXPECT_EQ(encoding.Last(), 'c');
  EXPECT_EQ(encoding.DFNext(), 'b');
  EXPECT_EQ(encoding.DFOffset(), 2);
  EXPECT_EQ(encoding.Get(1), 'a');
  EXPECT_EQ(encoding.DFNext(), 'c');
  EXPECT_EQ(encoding.DFNext(), errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(encoding.DFNext(), errEncoding_NoDataAtThatPosition);
  // Repeated calls at the end do not push the counter beyond the length plus one.
  EXPECT_EQ(encoding.DFTextPoint(), 4);
  // Past the end the position is restored to the end, not to the last one.
  EXPECT_EQ(encoding.First(), 'a');
  EXPECT_EQ(encoding.DFNext(), errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(encoding.DFOffset(), 3);
  EXPECT_EQ(encoding.DFTextPoint(), 4);
}

TEST(Encoding, FeedingSessionNeedsText) {
  std::string empty;
  std::string text = "xy";
  cEncoding encoding;
  // Without a source, DFOpen reports that there is no data, where Length would report a missing
  // association.
  EXPECT_EQ(encoding.DFOpen(), errEncoding_NoDataAtThatPosition);
  ASSERT_EQ(encoding.AttachCharString(&empty), 0);
  EXPECT_EQ(encoding.DFOpen(), errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(encoding.DFTextPoint(), 0);
  ASSERT_EQ(encoding.AttachCharString(&text), 2);
  // The failed attempts above opened no session; otherwise this call would be refused.
  EXPECT_EQ(encoding.DFOpen(), 'x');
}

TEST(Encoding, FeedingSessionSurvivesDetach) {
  std::string first = "ab";
  std::string second = "wxyz";
  cEncoding encoding;
  ASSERT_EQ(encoding.AttachCharString(&first), 2);
  EXPECT_EQ(encoding.DFOpen(), 'a');
  EXPECT_TRUE(encoding.Detach());
  EXPECT_EQ(encoding.DFTextPoint(), 2);
  ASSERT_EQ(encoding.AttachCharString(&second), 4);
  // The session outlives the change of source, so it cannot be opened again. Feeding goes on at
  // text point 2 of the new text, which gives 'x' and passes over 'w'.
  EXPECT_EQ(encoding.DFOpen(), errEncoding_ExistingSession);
  EXPECT_EQ(encoding.DFNext(), 'x');
}

TEST(Encoding, RawReadTakesByteOffsetsOfAFlow) {
  // 16-bit units: the byte offset 4 is the third unit.
  const uint8_t bytes[] = {'#', 'a', 0, 'b', 0, 'c', 0, 'd', 0};
  auto flow = open_flow(bytes, sizeof(bytes));
  cEncoding encoding;
  // The range skips the '#' and takes 8 bytes, which make 4 units.
  ASSERT_EQ(encoding.AttachFlowRange(flow.get(), 2, 1, 8), 4);
  uint8_t out[4] = {};
  EXPECT_FALSE(encoding.DFRawRead(0, 2, out));  // no session yet
  EXPECT_EQ(encoding.DFOpen(), 'a');
  // The offset counts from the start of the range, not of the flow. Offset 4 is byte 5 of the
  // flow, where 'c' begins, and 4 bytes cover c and d.
  EXPECT_TRUE(encoding.DFRawRead(4, 4, out));
  EXPECT_EQ(std::memcmp(out, "c\0d\0", 4), 0);
  // The raw read moves the position to the unit at its offset: 4 / 2 + 1 = 3. The session's own
  // counter stays at 2, so DFNext still feeds 'b'.
  EXPECT_EQ(encoding.Position(), 3);
  EXPECT_EQ(encoding.DFTextPoint(), 2);
  // Offset 8 is the end of the range, so not even a single byte can be read there.
  EXPECT_FALSE(encoding.DFRawRead(8, 1, out));
  EXPECT_FALSE(encoding.DFRawRead(6, 4, out));  // beyond the range
  EXPECT_FALSE(encoding.DFRawRead(-1, 1, out));
  EXPECT_EQ(encoding.DFNext(), 'b');

  // Other sources hand out no raw bytes.
  std::string text = "abc";
  cEncoding narrow;
  ASSERT_EQ(narrow.AttachCharString(&text), 3);
  EXPECT_EQ(narrow.DFOpen(), 'a');
  EXPECT_FALSE(narrow.DFRawRead(1, 1, out));
  // A refused raw read leaves the position where DFOpen put it, behind 'a'.
  EXPECT_EQ(narrow.Position(), 2);
}

// ---------------------------------------------------------------------------
// Feeding in blocks
// ---------------------------------------------------------------------------

namespace {

// Decodes every unit to its upper-case letter, to show which path fed it.
class UpperEncoding : public cEncoding {
 public:
  // Only a to z change, by 32, so 'a' (97) is fed as 'A' (65). A feed that copied the units
  // directly and passed over Decode would show lower-case letters.
  int32_t Decode(int32_t unit) const override { return unit >= 'a' && unit <= 'z' ? unit - 32 : unit; }
};

// Where the feed stands after each value: the value, the text point counter
// and the offset.
struct rFeedStep {
  int32_t value, text_point, offset;
  bool operator==(const rFeedStep&) const = default;
};

// Needs an encoding without an open session, since the first step opens one. Error values are
// recorded like the others, so the list may run on past the end of the text.
std::vector<rFeedStep> feed_one_by_one(cEncoding& encoding, int32_t steps) {
  std::vector<rFeedStep> fed;
  for (int32_t i = 0; i < steps; ++i) {
    int32_t value = i == 0 ? encoding.DFOpen() : encoding.DFNext();
    fed.push_back({value, encoding.DFTextPoint(), encoding.DFOffset()});
  }
  return fed;
}

// The same steps through DFRead in blocks of up to block values; the counter
// and offset are known at the end of each block only (-1 elsewhere).
std::vector<rFeedStep> feed_in_blocks(cEncoding& encoding, int32_t steps, int32_t block) {
  std::vector<rFeedStep> fed;
  // The values in a braced list are evaluated from left to right, so DFOpen has run before the
  // counter and the offset are read.
  fed.push_back({encoding.DFOpen(), encoding.DFTextPoint(), encoding.DFOffset()});
  std::vector<int32_t> points(static_cast<size_t>(block));
  while (static_cast<int32_t>(fed.size()) < steps) {
    // DFRead may return fewer values than asked for. The request is cut to the steps still
    // missing, so the list ends at exactly that many entries.
    int32_t n = encoding.DFRead(points.data(), std::min(block, steps - static_cast<int32_t>(fed.size())));
    EXPECT_GT(n, 0);
    for (int32_t i = 0; i < n; ++i) {
      // An error has to close its block. Values after it would hide where the feed stopped.
      EXPECT_TRUE(i == n - 1 || points[i] >= 0) << "only the last value may be negative";
      fed.push_back({points[i], -1, -1});
    }
    // Replaces the -1 marks of the last value in the block, the only one whose counter and offset
    // can be observed.
    fed.back().text_point = encoding.DFTextPoint();
    fed.back().offset = encoding.DFOffset();
  }
  return fed;
}

}  // namespace

TEST(Encoding, FeedingInBlocksFeedsWhatSingleStepsFeed) {
  // The byte 0xE9 would turn negative if a block read took it as a signed char. These texts are
  // static so that the lambdas below can use them without a capture.
  static const std::string narrow = "abc\xE9xyz";
  static const std::u16string wide = u"ab\u263Acd";
  static const char pchar[] = "hello";
  static const uint8_t units16[] = {'a', 0, 0x3A, 0x26, 'b', 0, 'c', 0};
  // The bytes 0, 0, 0, 0x80 form 0x80000000, which is negative as a signed value, so the feed
  // meets an error in the middle of the text and must still reach 'b'.
  static const uint8_t units32[] = {'a', 0, 0, 0, 0, 0, 0, 0x80, 'b', 0, 0, 0};  // the second is not a point
  static const uint8_t bytes[] = {'#', 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0};
  struct rCase {
    const char* name;
    std::function<void(cEncoding&, std::vector<std::unique_ptr<cFlow>>&)> attach;
  };
  const rCase cases[] = {
      {"8-bit text", [](cEncoding& e, auto&) { e.AttachCharString(&narrow, 1); }},
      {"adopted text", [](cEncoding& e, auto&) { e.AdoptCharString(narrow); }},
      {"16-bit text", [](cEncoding& e, auto&) { e.AttachWideString(&wide); }},
      {"zero-terminated", [](cEncoding& e, auto&) { e.AttachPChar(pchar); }},
      {"16-bit buffer", [](cEncoding& e, auto&) { e.AttachBuffer(units16, 2, sizeof(units16)); }},
      {"32-bit buffer with a bad unit",
       [](cEncoding& e, auto&) { e.AttachBuffer(units32, 4, sizeof(units32)); }},
      {"flow range",
       [](cEncoding& e, auto& flows) {
         // The encoding is given only a raw pointer, so the flow is handed to the caller's list to
         // keep it alive after the lambda returns.
         flows.push_back(open_flow(bytes, sizeof(bytes)));
         e.AttachFlowRange(flows.back().get(), 2, 1, 10);
       }},
      {"failing flow",
       [](cEncoding& e, auto& flows) {
         flows.push_back(std::make_unique<FailingFlow>());
         e.AttachFlow(flows.back().get(), 1);
       }},
  };
  for (const rCase& c : cases) {
    // One value per call matches single steps, two splits the texts at inner points, and 64 is
    // more than any of these feeds needs.
    for (int32_t block : {1, 2, 64}) {
      // Declared before the encodings so that it is destroyed after them, which keeps the flows
      // alive as long as something is attached to them.
      std::vector<std::unique_ptr<cFlow>> flows;
      cEncoding single;
      cEncoding blocks;
      c.attach(single, flows);
      c.attach(blocks, flows);
      // The three extra steps check that both ways of feeding give the same answer when called
      // again at the end.
      const int32_t steps = single.Length() + 3;  // on past the end
      std::vector<rFeedStep> expected = feed_one_by_one(single, steps);
      std::vector<rFeedStep> fed = feed_in_blocks(blocks, steps, block);
      ASSERT_EQ(fed.size(), expected.size()) << c.name;
      for (size_t i = 0; i < fed.size(); ++i) {
        // Inside a block the counter is unknown, so the expected one is filled in and only the
        // value is really compared. At the end of a block all three fields count.
        if (fed[i].text_point < 0) {
          fed[i].text_point = expected[i].text_point;
          fed[i].offset = expected[i].offset;
        }
        EXPECT_EQ(fed[i], expected[i]) << c.name << ", blocks of " << block << ", step " << i;
      }
    }
  }
}

TEST(Encoding, FeedingInBlocksKeepsDecodingAndTheSession) {
  std::string text = "abcdef";
  UpperEncoding upper;
  ASSERT_EQ(upper.AttachCharString(&text), 6);
  int32_t points[8] = {};
  // Without a session the error arrives as one value in the buffer with a count of 1. A count of 0
  // is kept for calls that ask for nothing, such as the null buffer and the zero length below.
  EXPECT_EQ(upper.DFRead(points, 8), 1);
  EXPECT_EQ(points[0], errEncoding_ExistingSession);  // no session yet
  EXPECT_EQ(upper.DFOpen(), 'A');
  EXPECT_EQ(upper.DFRead(points, 3), 3);
  EXPECT_EQ(std::vector<int32_t>(points, points + 3), (Points{'B', 'C', 'D'}));
  EXPECT_EQ(upper.DFRead(nullptr, 3), 0);
  EXPECT_EQ(upper.DFRead(points, 0), 0);

  // An attached variable shortened during the feed ends it where it ends now.
  cEncoding plain;
  ASSERT_EQ(plain.AttachCharString(&text), 6);
  EXPECT_EQ(plain.DFOpen(), 'a');
  text.resize(3);
  // Eight values were asked for, but the string now ends after three and 'a' is already fed. The
  // block stops at "bc", and the end is reported by the next call as a value of its own.
  EXPECT_EQ(plain.DFRead(points, 8), 2);
  EXPECT_EQ(std::vector<int32_t>(points, points + 2), (Points{'b', 'c'}));
  EXPECT_EQ(plain.DFRead(points, 8), 1);
  EXPECT_EQ(points[0], errEncoding_NoDataAtThatPosition);
  EXPECT_EQ(plain.DFTextPoint(), 4);
  // Other calls in between do not move the session.
  text = "abcdef";
  // Moves the position behind 'f'. The session must not follow, or the read below would find
  // nothing.
  EXPECT_EQ(plain.Get(6), 'f');
  // The reported end did not close the session. The counter stayed at 4 and the measured length is
  // still 6, so once the string is long again the feed goes on with 'd'.
  EXPECT_EQ(plain.DFRead(points, 8), 3);
  EXPECT_EQ(std::vector<int32_t>(points, points + 3), (Points{'d', 'e', 'f'}));
}

TEST(Encoding, AdoptingBytesMatchesTheReaderPath) {
  // The derived class adopts through the text reader; the plain one copies.
  const uint8_t bytes[] = {'-', 'a', 0xFF, 'z', 0};
  UpperEncoding through_reader;
  cEncoding copied;
  // Four bytes with a skip of one leave a, 0xFF and z. 0xFF is the largest value that still fits
  // in 8-bit storage.
  ASSERT_EQ(through_reader.AdoptBuffer(bytes, 1, 4, 1), 3);
  ASSERT_EQ(copied.AdoptBuffer(bytes, 1, 4, 1), 3);
  const rDataSource& a = through_reader.DataSource();
  const rDataSource& b = copied.DataSource();
  // Later calls depend on these fields, so both ways of adopting must leave them equal, or walking
  // and growing could differ with the path taken.
  EXPECT_EQ(
      std::tie(a.enunit, a.kind, a.access, a.owned, a.start, a.base, a.end, a.count, a.position, a.text8),
      std::tie(b.enunit, b.kind, b.access, b.owned, b.start, b.base, b.end, b.count, b.position, b.text8));
  EXPECT_EQ(walk(copied), (Points{'a', 0xFF, 'z'}));
  // The copy is owned and grows like any adopted text.
  EXPECT_EQ(copied.SetLength(4, 0x263A), 4);
  EXPECT_EQ(copied.UnitWidth(), EU_WIDE);
  EXPECT_EQ(walk(copied), (Points{'a', 0xFF, 'z', 0x263A}));
}
