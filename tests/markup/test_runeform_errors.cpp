/*
 * Checks how the parser refuses input and what remains readable afterwards. Most tests feed a
 * document, expect failure, and compare the code and text of the newest log record, so the exact
 * wording of those messages is part of what is held fixed. Others cover the limits on nesting and
 * item count, the progress callback, embedded data, and the token list after a failure. Documents
 * enter either as an 8-bit string through rf_parse or as a memory flow through parse_flow.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/qsf_base_exception_log.h"
#include "core/qsf_encoding.h"
#include "rf_describe.h"

namespace {

// One table row: a document that must fail, with the exact code and message of the record it
// leaves.
struct rErrorCase {
  std::string document;
  int32_t code;
  std::string text;
};

// N is deduced from the array, so a table can grow without a count to maintain. Each row gets a
// fresh parser, which keeps a record left by one row from satisfying the next.
template <size_t N>
void expect_errors(const rErrorCase (&cases)[N]) {
  for (const rErrorCase& c : cases) {
    cParserRuneform parser;
    EXPECT_FALSE(rf_parse(parser, c.document)) << c.document;
    EXPECT_FALSE(parser.IsOpened()) << c.document;
    EXPECT_EQ(rf_last_code(parser), c.code) << c.document;
    EXPECT_EQ(rf_last_text(parser), c.text) << c.document;
  }
}

// Parses a document held in a memory flow, as skins and settings are read.
bool parse_flow(cParserRuneform& parser, const std::string& document) {
  // The flow is destroyed when this function returns, while callers go on to read tokens, embedded
  // data and the log from the parser. Those checks therefore also require that the parser's
  // results outlive its input.
  std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(document.data(), document.size());
  // If the flow does not open, the parser is not called and logs nothing; rf_last_code then gives
  // 0, which tells this case apart from a refused document.
  return flow->Open() && parser.Open(flow.get());
}

}  // namespace

TEST(RuneformErrors, SyntaxErrorsNameThePhaseAndState) {
  // ByteOffs counts the bytes up to and including the offending character, and TextPoint is one
  // more. In "~<a=1~>" the second "~" is the sixth character, hence 7 and 6. A limit shows up at
  // the first character beyond it: of the 17 digits after "0x" the last one, character 23, is
  // reported. The exponent 999 is refused only at the ">" that ends the number. Backslashes are
  // doubled by C++ and count once.
  const rErrorCase cases[] = {
      {"~\\ \\", 300, "{SECTION,OPEN_AFTER,TextPoint:5,ByteOffs:4}"},
      {"~\\\\x~\\a#\\", 300, "{SECTION,ID_END,TextPoint:9,ByteOffs:8}"},
      {"~\\a @b\\", 300, "{SECTION,IDLABEL_AFTER,TextPoint:6,ByteOffs:5}"},
      {"~\\a<x>y\\", 300, "{SECTION,PROPERTIES_AFTER,TextPoint:8,ByteOffs:7}"},
      {"~\\~\\", 300, "{SECTION,EXIT_OPEN,TextPoint:5,ByteOffs:4}"},
      {"~\\~a b\\", 300, "{SECTION,EXIT_ID_END,TextPoint:6,ByteOffs:5}"},
      {"~<a=1~>", 300, "{PROPERTIES,DATA_AFTER,TextPoint:7,ByteOffs:6}"},
      {"~<a=1e3>", 300, "{PROPERTIES,DATA_AFTER,TextPoint:7,ByteOffs:6}"},
      {"~<a=1.5e3>", 300, "{VALUE,NUMBER,TextPoint:10,ByteOffs:9}"},
      {"~<a=1.5e+x>", 300, "{VALUE,NUMBER,TextPoint:11,ByteOffs:10}"},
      {"~<a=-.5>", 300, "{PROPERTIES,DATA_AFTER,TextPoint:7,ByteOffs:6}"},
      {"~<a=0x>", 300, "{VALUE,NUMBER,TextPoint:8,ByteOffs:7}"},
      {"~<a=0x12345678901234567>", 300, "{VALUE,NUMBER,TextPoint:24,ByteOffs:23}"},
      {"~<a=1.0e+999>", 300, "{VALUE,NUMBER,TextPoint:14,ByteOffs:13}"},
      {"~<a b>", 300, "{PROPERTIES,IDVAR_AFTER,TextPoint:6,ByteOffs:5}"},
      {"~<a:int b>", 300, "{PROPERTIES,TYPE_AFTER,TextPoint:10,ByteOffs:9}"},
      {"~<;>", 300, "{PROPERTIES,IDVAR_BEFORE,TextPoint:4,ByteOffs:3}"},
      {"~<#>", 300, "{PROPERTIES,IDVAR_BEFORE,TextPoint:5,ByteOffs:4}"},
      {"~<a:[1]>", 300, "{TYPE,OPEN,TextPoint:6,ByteOffs:5}"},
      {"~<a:t[1;2]>", 300, "{TYPE,DIM_AFTER,TextPoint:9,ByteOffs:8}"},
      {"~<a:t(u)>", 300, "{PROPERTIES,TYPE_AFTER,TextPoint:7,ByteOffs:6}"},
      {"~<~a b>", 300, "{PROPERTY,EXIT_AFTER,TextPoint:7,ByteOffs:6}"},
      {"~<~a;b>", 300, "{PROPERTY,EXIT_NEXT,TextPoint:7,ByteOffs:6}"},
      {"~<~#>", 300, "{PROPERTY,EXIT_ESCAPE,TextPoint:6,ByteOffs:5}"},
      {"~<~1>", 300, "{PROPERTY,EXIT_OPEN,TextPoint:5,ByteOffs:4}"},
      {"~<a=[]>", 300, "{VALUE,ARRAY,TextPoint:7,ByteOffs:6}"},
      {"~<a=[1,]>", 300, "{VALUE,ARRAY,TextPoint:9,ByteOffs:8}"},
      {"~<a=[1;2]>", 300, "{VALUE,ARRAY,TextPoint:8,ByteOffs:7}"},
      {"~<a=(,)>", 300, "{VALUE,RECORD_ENTRY_AFTER,TextPoint:7,ByteOffs:6}"},
      {"~<a=(b c)>", 300, "{VALUE,RECORD_ID_AFTER,TextPoint:9,ByteOffs:8}"},
      {"~<a=&t>", 300, "{VALUE,CAST_ID_END,TextPoint:8,ByteOffs:7}"},
      {"~<a=&t()>", 300, "{VALUE,CAST_NEXT_AFTER,TextPoint:9,ByteOffs:8}"},
      {"~<a=&t(1;2)>", 300, "{VALUE,CAST_ENTRY_AFTER,TextPoint:10,ByteOffs:9}"},
      {"~<a=$123456789>", 300, "{VALUE,DATA_SEQUENCE,TextPoint:15,ByteOffs:14}"},
      {"~<a=%12345678901>", 300, "{VALUE,DATA_SEQUENCE,TextPoint:17,ByteOffs:16}"},
      {"~<a=$>", 300, "{VALUE,DATA_SEQUENCE,TextPoint:7,ByteOffs:6}"},
      {"~<a=\"x\ty\">", 300, "{VALUE,DATA_SEQUENCE,TextPoint:8,ByteOffs:7}"},
      {"~<a=\"x\" + b>", 300, "{VALUE,DATA_SEQUENCE,TextPoint:12,ByteOffs:11}"},
      {"~<a=#>", 300, "{VALUE,,TextPoint:7,ByteOffs:6}"},
      {"~<a=#b.1>", 300, "{DEREF,DEREF_OPEN,TextPoint:9,ByteOffs:8}"},
      {"~<a=#b[x]>", 300, "{DEREF,INDEX_OPEN,TextPoint:9,ByteOffs:8}"},
      {"~<a=#b[1;2]>", 300, "{DEREF,INDEX_AFTER,TextPoint:10,ByteOffs:9}"},
      {"~<a=@>", 300, "{LABEL,OPEN,TextPoint:7,ByteOffs:6}"},
      {"~<a=@b.>", 300, "{LABEL,OPEN,TextPoint:9,ByteOffs:8}"},
      {"~<a=@\"b\x01\">", 300, "{LABEL,STRING,TextPoint:9,ByteOffs:8}"},
      {"~<a=@b:c.d>", 300, "{PROPERTIES,DATA_AFTER,TextPoint:10,ByteOffs:9}"},
      {"~{#v}", 300, "{METADATA,VAR_END,TextPoint:6,ByteOffs:5}"},
      {"~{ }", 300, "{METADATA,OPEN_AFTER,TextPoint:5,ByteOffs:4}"},
      {"~{a@b [1]}", 300, "{METADATA,LABEL_AFTER,TextPoint:8,ByteOffs:7}"},
      {"~{a <b> c}", 300, "{METADATA,PROPERTIES_AFTER,TextPoint:10,ByteOffs:9}"},
      {"~{a x}", 300, "{METADATA,ID_END_AFTER,TextPoint:6,ByteOffs:5}"},
      {"~{#v=1 #w=2}", 300, "{METADATA,VAR_DATA_AFTER,TextPoint:9,ByteOffs:8}"},
      {"~{#v=1;x}", 300, "{METADATA,NEXT_TOKEN_AFTER,TextPoint:9,ByteOffs:8}"},
      {"~{#v(a}", 300, "{METADATA,ALIAS_END,TextPoint:8,ByteOffs:7}"},
      {"~{#v(a)<x>}", 300, "{METADATA,ALIAS_AFTER,TextPoint:9,ByteOffs:8}"},
      {"~{#v:int}", 300, "{METADATA,VAR_TYPE_AFTER,TextPoint:10,ByteOffs:9}"},
      {"~{&1}", 300, "{METADATA,TYPEDECL_BEFORE,TextPoint:5,ByteOffs:4}"},
      {"~{&t int}", 300, "{METADATA,TYPEDECL_AFTER,TextPoint:7,ByteOffs:6}"},
      {"~{~a b}", 300, "{METADATA,EXIT_ID_END,TextPoint:6,ByteOffs:5}"},
      {"~[@a]", 300, "{STRUCTURE,OPEN,TextPoint:4,ByteOffs:3}"},
      {"~[#a@b]", 300, "{STRUCTURE,ID_END,TextPoint:6,ByteOffs:5}"},
      {"~[a b]", 300, "{STRUCTURE,ID_END_AFTER,TextPoint:6,ByteOffs:5}"},
      {"~[~a@b c]", 300, "{STRUCTURE,EXIT_AFTER,TextPoint:8,ByteOffs:7}"},
      {"~(a;)", 300, "{INSERTABLE,OPEN,TextPoint:6,ByteOffs:5}"},
      {"~(a b)", 300, "{INSERTABLE,ID_END_AFTER,TextPoint:6,ByteOffs:5}"},
      {"~(#a.b c)", 300, "{INSERTABLE,VAR_END,TextPoint:9,ByteOffs:8}"},
      {"~(a<b> c)", 300, "{INSERTABLE,PROPERTIES_AFTER,TextPoint:9,ByteOffs:8}"},
      {"~(!)", 300, "{INSERTABLE,OPEN,TextPoint:4,ByteOffs:3}"},
  };
  expect_errors(cases);
}

TEST(RuneformErrors, EndOfInputInsideATag) {
  // Here the message names the phase in which the input ran out and carries no position. It is the
  // innermost phase: "~<a:t[" stops in TYPE, but "~<a:t[12" stops in NUMB, since a number was
  // being read. Likewise "abc~<x" ends within the name and gives ID, while the ";" in "abc~<x;"
  // completes the property and gives PROPERTIES.
  const rErrorCase cases[] = {
      {"abc~<x;", 301, "{ph_main=PROPERTIES}"}, {"abc~<x", 301, "{ph_main=ID}"},
      {"~<", 301, "{ph_main=PROPERTY}"},        {"~<~", 301, "{ph_main=PROPERTY}"},
      {"~<a=", 301, "{ph_main=ENTRY}"},         {"~<a=12", 301, "{ph_main=ENTRY}"},
      {"~<a=\"xy", 301, "{ph_main=ENTRY}"},     {"~<a:", 301, "{ph_main=TYPE}"},
      {"~<a:t[", 301, "{ph_main=TYPE}"},        {"~<a:t[12", 301, "{ph_main=NUMB}"},
      {"~<a=#b.c", 301, "{ph_main=ID}"},        {"~<a=#b[", 301, "{ph_main=DEREF}"},
      {"~<a=@b", 301, "{ph_main=LABEL}"},       {"~<a {note", 301, "{ph_main=COMMENT}"},
      {"~\\", 301, "{ph_main=SECTION}"},        {"~\\a ", 301, "{ph_main=SECTION}"},
      {"~{", 301, "{ph_main=METADATA}"},        {"~{#v=1;", 301, "{ph_main=METADATA}"},
      {"~[", 301, "{ph_main=STRUCTURE}"},       {"~(", 301, "{ph_main=INSERTABLE}"},
      {"~(a;", 301, "{ph_main=INSERTABLE}"},
  };
  expect_errors(cases);
}

TEST(RuneformErrors, FailedParseKeepsTokensAndPosition) {
  cParserRuneform parser;
  // The "~" after the 1 is the ninth character, which is the failure position. The list is kept
  // with the property read so far although its tag never closed, and the failure leaves one
  // record, not one for each level that gives up.
  EXPECT_FALSE(rf_parse(parser, "ab ~<a=1~>"));
  EXPECT_EQ(rf_describe_tokens(parser.FirstToken()), "T(ab) S1 P{a=i:1}");
  EXPECT_EQ(parser.FailurePosition(), 9u);
  ASSERT_NE(parser.ExceptionLog(), nullptr);
  EXPECT_EQ(parser.ExceptionLog()->Count(), 1u);
}

TEST(RuneformErrors, NestingIsBounded) {
  // The brackets balance and the value is well formed, so depth alone is the reason for the
  // refusal. The test leaves the exact limit open: it must let 100 levels pass and stop 5000.
  std::string deep = "~<a=" + std::string(5000, '[') + "1" + std::string(5000, ']') + ">";
  cParserRuneform parser;
  EXPECT_FALSE(rf_parse(parser, deep));
  EXPECT_EQ(rf_last_code(parser), 300);
  std::string fine = "~<a=" + std::string(100, '[') + "1" + std::string(100, ']') + ">";
  cParserRuneform parser2;
  EXPECT_TRUE(rf_parse(parser2, fine));
}

TEST(RuneformErrors, OpenArguments) {
  // One parser serves all the attempts, which also shows that a refused call does not block the
  // next. Each check reads the newest record, so it has to follow its own call directly.
  cParserRuneform parser;
  EXPECT_FALSE(parser.Open(nullptr));
  EXPECT_EQ(rf_last_text(parser), "{flow=NIL}");
  EXPECT_EQ(rf_last_code(parser), 299);
  std::string bytes = "abc";
  // The flow is created but deliberately not opened, which is the condition the parser must
  // report.
  std::unique_ptr<cMemoryFlow> closed = cMemoryFlow::CreateFrom(bytes.data(), 3);
  EXPECT_FALSE(parser.Open(closed.get()));
  EXPECT_EQ(rf_last_text(parser), "{not flow.IsOpened}");
  EXPECT_FALSE(parser.OpenEncoding(nullptr));
  EXPECT_EQ(rf_last_text(parser), "{en=NIL}");
  // No string is attached to this encoding, so there is nothing to read from.
  cEncoding empty;
  EXPECT_FALSE(parser.OpenEncoding(&empty));
  EXPECT_EQ(rf_last_text(parser), "{not en.IsAssociated}");
  EXPECT_EQ(rf_last_code(parser), 299);
  // A feed that was already opened is refused with the feed's code.
  cEncoding used;
  used.AttachCharString(&bytes);
  // The refusal below is only meaningful if this first opening succeeded, hence the assertion that
  // ends the test otherwise.
  ASSERT_GT(used.DFOpen(), 0);
  EXPECT_FALSE(parser.OpenEncoding(&used));
  EXPECT_EQ(rf_last_code(parser), -17);
  EXPECT_EQ(rf_last_text(parser), "{cParserRuneform.Open}");
}

TEST(RuneformErrors, ItemBudgetBoundsTheModel) {
  // The list, its property and the closer count.
  for (uint32_t budget : {2u, 3u}) {
    cParserRuneform parser;
    parser.SetItemBudget(budget);
    EXPECT_EQ(rf_parse(parser, "~<a>~>"), budget == 3) << budget;
  }
  // Documents of the container's largest size made of the smallest items are
  // refused once the default budget is spent, keeping what was read.
  const size_t size = 16u << 20;
  struct rCase {
    const char* unit;
    const char* name;
  };
  // The two units fill the budget in different ways: lists with properties and closers, and text
  // tokens alternating with blanks. Both repeat far beyond the budget; "~<a>~>" fits 2796202 times
  // into 16777216 bytes, at three items each.
  for (const rCase& c : {rCase{"~<a>~>", "empty lists"}, rCase{"ab ", "plain words"}}) {
    std::string document;
    document.reserve(size);
    while (document.size() + std::strlen(c.unit) <= size) document += c.unit;
    cParserRuneform parser;
    EXPECT_EQ(parser.ItemBudget(), cnRuneformItemBudget);
    EXPECT_FALSE(parse_flow(parser, document)) << c.name;
    EXPECT_EQ(rf_last_code(parser), errRuneformTooLarge) << c.name;
    EXPECT_EQ(rf_last_text(parser), "{items>524288}") << c.name;
    EXPECT_GT(parser.FailurePosition(), 0u) << c.name;
    // Shows that parsing stops when the budget is spent and does not run on to the end. At three
    // items per six bytes, 524288 items are used up after roughly 1.05 million bytes, well below
    // half of the document.
    EXPECT_LT(parser.FailurePosition(), document.size() / 2) << c.name;
    size_t tokens = 0;
    for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) ++tokens;
    EXPECT_GT(tokens, 0u) << c.name;
    // Tokens can be fewer than items, because properties use up the budget too, so only an upper
    // bound is checked.
    EXPECT_LE(tokens, cnRuneformItemBudget) << c.name;
  }
}

TEST(RuneformErrors, ErrorTexts) {
  EXPECT_EQ(runeform_error_text(299)->Text(), "Runeform parser failure.");
  EXPECT_EQ(runeform_error_text(300)->Text(), "Unexpected syntax input.");
  EXPECT_EQ(runeform_error_text(301)->Text(), "Encountered an unfinished Runeform Tag.");
  EXPECT_EQ(runeform_error_text(302)->Text(), "The document needs more items than the parser allows.");
  // A code outside the parser's own texts falls back to the base table. 297 is also the code left
  // when the progress callback stops a parse.
  EXPECT_EQ(runeform_error_text(297)->Text(), base_error_text(297)->Text());
}

TEST(RuneformErrors, EmbeddedCountsAreChecked) {
  struct rCase {
    std::string document;
    int32_t code;
    std::string text;
  };
  // The rows separate three outcomes. Without a usable count the error falls on the "}", character
  // 18 in the first row. A count larger than the two bytes left fails as a raw read, even for
  // 1.0e+300, which no integer type here could hold. With a text delimiter the end is unknown in
  // advance, so the single "-" after "AB" leaves the data unfinished and gives 301.
  const rCase cases[] = {
      // a count of 0 or below announces no data: a syntax error at the "}"
      {"~{b <delimiter=0>}AB", 300, "{METADATA,PROPERTIES_AFTER,TextPoint:19,ByteOffs:18}"},
      {"~{b <delimiter=-5>}AB", 300, "{METADATA,PROPERTIES_AFTER,TextPoint:20,ByteOffs:19}"},
      {"~{b <delimiter=0.4>}AB", 300, "{METADATA,PROPERTIES_AFTER,TextPoint:21,ByteOffs:20}"},
      {"~{b <delimiter=\"\">}AB", 300, "{METADATA,PROPERTIES_AFTER,TextPoint:20,ByteOffs:19}"},
      // a count beyond the rest of the input is refused before anything is read
      {"~{b <delimiter=3>}AB", 299, "{not en.DFRawRead(em_from,emal,embf)}"},
      {"~{b <delimiter=2147483647>}AB", 299, "{not en.DFRawRead(em_from,emal,embf)}"},
      {"~{b <delimiter=1.0e+300>}AB", 299, "{not en.DFRawRead(em_from,emal,embf)}"},
      {"~{b <delimiter=\"--\">}AB-", 301, "{ph_main=EMBEDDED}"},
  };
  for (const rCase& c : cases) {
    cParserRuneform parser;
    EXPECT_FALSE(parse_flow(parser, c.document)) << c.document;
    EXPECT_EQ(rf_last_code(parser), c.code) << c.document;
    EXPECT_EQ(rf_last_text(parser), c.text) << c.document;
  }
  // Exactly the rest of the input is fine.
  cParserRuneform parser;
  EXPECT_TRUE(parse_flow(parser, "~{b <delimiter=2>}AB"));
  EXPECT_EQ(rf_describe_tokens(parser.FirstToken()), "MD1(b){delimiter=i:2} DATA(AB)");
}

TEST(RuneformErrors, ProgressCanStopTheParse) {
  std::vector<double> calls;
  cParserRuneform parser;
  std::string text = "abc";
  // Each parse in this test gets its own encoding, since one that was already opened is refused.
  cEncoding encoding;
  encoding.AttachCharString(&text);
  EXPECT_TRUE(parser.OpenEncoding(&encoding, [&](cParserRuneform*, double percent) {
    calls.push_back(percent);
    return true;
  }));
  // Three characters are too few for the finer steps: the first character gives a third of 100
  // percent, and the end gives 100.
  EXPECT_EQ(calls, (std::vector<double>{100.0 / 3, 100.0}));

  cParserRuneform stopped;
  cEncoding encoding2;
  encoding2.AttachCharString(&text);
  // Returning false from the callback makes the call fail and leaves the parser closed.
  EXPECT_FALSE(stopped.OpenEncoding(&encoding2, [](cParserRuneform*, double) { return false; }));
  EXPECT_FALSE(stopped.IsOpened());
  EXPECT_EQ(rf_last_code(stopped), 297);

  // From 15 characters on, every step of a fifteenth is reported as well.
  std::string longer(30, 'x');
  cEncoding encoding3;
  encoding3.AttachCharString(&longer);
  cParserRuneform counted;
  calls.clear();
  EXPECT_TRUE(counted.OpenEncoding(&encoding3, [&](cParserRuneform*, double percent) {
    calls.push_back(percent);
    return true;
  }));
  // A fifteenth of 30 characters is 2, so characters 2, 4 and so on up to 30 give 15 reports, and
  // the first character adds one.
  EXPECT_EQ(calls.size(), 16u);  // the first character and every second one
}

// The input is fed in blocks of text points; positions in error texts and the
// offsets of embedded data must not depend on where a block ends.
TEST(RuneformErrors, PositionsHoldAcrossLongInput) {
  // The lengths lie just below and at 4096 and just below 8192, so that the tags that follow start
  // before such a boundary or right after it. With a lead of 4090, the 21 characters of the
  // delimiter tag run from 4091 to 4111.
  for (size_t lead : {4090u, 4095u, 4096u, 8190u, 8191u}) {
    const std::string text(lead, 'x');
    const std::string tail = "~\\ \\";
    cParserRuneform failed;
    EXPECT_FALSE(parse_flow(failed, text + tail));
    const size_t at = lead + 4;  // the fourth character of the tag
    EXPECT_EQ(rf_last_text(failed), "{SECTION,OPEN_AFTER,TextPoint:" + std::to_string(at + 1) +
                                        ",ByteOffs:" + std::to_string(at) + "}")
        << lead;

    const std::string tag = "~{b <delimiter=\"--\">}";
    cParserRuneform delimited;
    EXPECT_TRUE(parse_flow(delimited, text + tag + "a-b--c~{n <delimiter=3>}XYZw"));
    // The single "-" in "a-b" does not end the data; only the full "--" does, and it becomes a
    // token of its own. The counted entry then takes exactly XYZ and leaves w as running text.
    EXPECT_EQ(rf_describe_tokens(delimited.FirstToken()),
              "T(" + text + ") MD1(b){delimiter=s:\"--\"} DATA(a-b) DELIM(--) T(c) MD1(n){delimiter=i:3} " +
                  "DATA(XYZ) T(w)")
        << lead;
  }
}

// Tokens are appended in batches; the list ends at the last token read, after
// success and after a failure alike.
TEST(RuneformErrors, TokenListEndsAtTheLastToken) {
  std::string document;
  // Each "w~)" gives two tokens, a text and a closer, so 700 repeats make 1400 and the tail adds
  // one more. The long list is meant to span several batches.
  for (int i = 0; i < 700; ++i) document += "w~)";
  for (const std::string& tail : {std::string("end"), std::string("~<a=1~>")}) {
    cParserRuneform parser;
    bool opened = rf_parse(parser, document + tail);
    EXPECT_EQ(opened, tail == "end");
    size_t count = 0;
    const rRFToken* last = nullptr;
    for (const rRFToken* t = parser.FirstToken(); t != nullptr; t = t->next) {
      last = t;
      ++count;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(count, 1400u + 1) << tail;
    // The failing tail still contributes its partly read list as the last token, so the count is
    // the same in both runs and only the kind differs.
    EXPECT_EQ(last->kind, opened ? RFT_TEXT : RFT_PROPERTIES) << tail;
  }
}
