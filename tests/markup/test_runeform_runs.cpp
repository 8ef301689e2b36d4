// The reader takes whole runs of names, blanks and text from its feed when no
// one watches the characters; with a progress callback or a source map it
// takes them one by one. Both ways must read a document alike, most of all
// where a run crosses the end of a feed block or the document ends inside one.
#include <gtest/gtest.h>

#include <string>

#include "core/qsf_encoding.h"
#include "rf_describe.h"

namespace {

// The reader's feed block, in code points.
constexpr size_t kBlock = 4096;

struct rOutcome {
  bool ok = false;
  std::string tokens;
  int32_t code = 0;
  std::string text;
  uint32_t position = 0;
};

// The document's bytes are its code points; a wide document widens them and
// stands for each "\x01" with U+0101, so that points beyond a byte fall
// inside the runs the reader otherwise takes at once.
rOutcome parse(const std::string& document, bool watched, bool mapped, bool wide = false) {
  cParserRuneform parser(mapped);
  cEncoding encoding;
  std::u16string points;
  for (char c : document)
    points.push_back(c == '\x01' ? u'\u0101' : static_cast<char16_t>(static_cast<uint8_t>(c)));
  if (wide)
    encoding.AttachWideString(&points);
  else
    encoding.AttachCharString(&document);
  rOutcome out;
  tRuneformProgress progress;
  if (watched) progress = [](cParserRuneform*, double) { return true; };
  out.ok = parser.OpenEncoding(&encoding, progress);
  out.tokens = rf_describe_tokens(parser.FirstToken());
  out.code = rf_last_code(parser);
  out.text = rf_last_text(parser);
  out.position = parser.FailurePosition();
  return out;
}

// A document whose construct at the end starts `before` code points ahead of
// the first block boundary, so that its run straddles it.
std::string at_boundary(const std::string& construct, size_t before) {
  return std::string(kBlock - before, 'x') + construct;
}

void expect_same_ways(const std::string& document, const std::string& what, bool wide = false) {
  const rOutcome fast = parse(document, false, false, wide);
  const rOutcome slow = parse(document, true, false, wide);
  const rOutcome mapped = parse(document, false, true, wide);
  for (const rOutcome* other : {&slow, &mapped}) {
    EXPECT_EQ(fast.ok, other->ok) << what;
    EXPECT_EQ(fast.code, other->code) << what;
    EXPECT_EQ(fast.text, other->text) << what;
    EXPECT_EQ(fast.position, other->position) << what;
  }
  EXPECT_EQ(fast.tokens, slow.tokens) << what;
}

}  // namespace

// Every construct placed so that it crosses the first block boundary at each
// offset near it: the fast reading must match the point-by-point one in
// tokens, error texts and failure positions.
TEST(RuneformRuns, RunsAcrossTheFeedBoundaryReadAsPointByPoint) {
  const std::string constructs[] = {
      "~<longname_of_a_property=12345678;b=0x1F;c=1.25e3>rest",
      "~<a=1        \t\r\n   ;b=\"quoted text value\">",
      "~\\section_name_that_runs_on\\text~\\~section_name_that_runs_on\\",
      "~<a=1   x>",           // syntax error after a blank run
      "~<name_with_a_bad#>",  // syntax error right after a name
      "~<a=12345678901234567890123x>",
      "~<a=1.5e+x>",
      "text text text ~~ more \xA0\xA0 text\t\tend",
      "~<abcdefghijklmnopqrstuvwxyz",  // ends inside a name
      "~<a=123456",                    // ends inside a number
      "~<a=1      ",                   // ends inside blanks
      "~<a=\"unfinished",              // ends inside a quoted value
      "~{ a comment that runs on",     // ends inside a comment
      "~{m@lab.el:part <q=\"say \"\"hi\"\" \" \"again\";n=-42;f=0.5e-3;h=0x1f>}~{~m@lab.el:part}",
      "~[box_of_things@some.label <w=10>]inside~[~box_of_things@some.label]",
      "~{#var=\"a value { with braces }\"}~<x={ a comment in a list }7>",
      "line\n\n\r\nnext\r\n\tend\x0b\x0c",  // control runs of each kind
      "~<a=\"tab\tinside\">",               // a control character inside a quoted value
  };
  for (const std::string& construct : constructs)
    for (size_t before : {1u, 2u, 3u, 5u, 8u, 13u})
      expect_same_ways(at_boundary(construct, before), construct + " @" + std::to_string(before));
}

// Points beyond a byte inside words, names, quoted values, comments and
// labels, and NUL characters inside control runs, stop the runs taken at once
// where the point-by-point reading goes on.
TEST(RuneformRuns, PointsBeyondAByteInsideRunsReadAsPointByPoint) {
  const std::string constructs[] = {
      "some w\x01rds of text \x01\x01 and more",
      "~<na\x01me=1>",  // no identifier character: a syntax error at it
      "~<q=\"wide \x01 point\";r=\"\x01\">rest",
      "~{ a comment \x01 with a wide point }after",
      "~\\sec@\"quoted \x01 label\"\\",
      std::string("control\n\0\n\0run", 14),
      "text\x01",
  };
  for (const std::string& construct : constructs)
    for (size_t before : {1u, 2u, 4u, 9u, 17u}) {
      const std::string document = at_boundary(construct, before);
      expect_same_ways(document, construct + " @" + std::to_string(before), true);
      std::string narrow = document;
      for (char& c : narrow)
        if (c == '\x01') c = 'Z';
      expect_same_ways(narrow, "narrow " + construct + " @" + std::to_string(before));
    }
  // The wide point is read as itself, not as a byte.
  const rOutcome out = parse("w\x01rd", false, false, true);
  ASSERT_TRUE(out.ok) << out.text;
  const rOutcome narrow = parse("w\x01rd", false, false, false);
  EXPECT_NE(out.tokens, narrow.tokens);
}

// Positions are counted in code points from the start, whatever the runs: the
// failing character's position is known from the document alone.
TEST(RuneformRuns, ErrorPositionsPastLongRuns) {
  struct rCase {
    std::string document;
    std::string state;
    size_t bad;  // index of the character that cannot be taken
  };
  const std::string blanks(3 * kBlock + 7, ' ');
  const std::string name(2 * kBlock + 3, 'n');
  const std::string digits(kBlock + 1, '7');
  const rCase cases[] = {
      {"~<a=1" + blanks + "x>", "PROPERTIES,DATA_AFTER", 5 + blanks.size()},
      {"~<" + name + " b>", "PROPERTIES,IDVAR_AFTER", 3 + name.size()},
      {"~<a=1." + digits + "e+x>", "VALUE,NUMBER", 8 + digits.size()},
  };
  for (const rCase& c : cases) {
    const size_t bad = c.bad;
    const rOutcome out = parse(c.document, false, false);
    ASSERT_FALSE(out.ok) << c.state;
    EXPECT_EQ(out.code, 300) << c.state;
    EXPECT_EQ(out.text, "{" + c.state + ",TextPoint:" + std::to_string(bad + 2) +
                            ",ByteOffs:" + std::to_string(bad + 1) + "}")
        << c.state;
    expect_same_ways(c.document, c.state);
  }
}

// A name much longer than a feed block is kept whole.
TEST(RuneformRuns, VeryLongNamesAndNumbersAreKeptWhole) {
  const std::string name(3 * kBlock + 11, 'q');
  const std::string document = "~<" + name + "=1234567890>";
  const rOutcome out = parse(document, false, false);
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_NE(out.tokens.find(name), std::string::npos);
  EXPECT_NE(out.tokens.find("1234567890"), std::string::npos);
  expect_same_ways(document, "long name");
}
