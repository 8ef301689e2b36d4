/*
 * Runs documents through the markup parser and compares a compact text rendering of the resulting
 * token chain with an expected string. The tables share one helper that parses each row afresh;
 * tests that need another way in, such as an open flow, wide characters or a parse meant to fail,
 * drive the parser themselves. In the rendering, T is running text, S and N are runs of spaces and
 * hard spaces with their length, and a value carries its kind before a colon. A character beyond
 * ASCII is written as its decimal code, so byte E9 shows as 233.
 */
#include <gtest/gtest.h>

#include "core/qsf_encoding.h"
#include "rf_describe.h"

using namespace std::string_literals;

namespace {

// Both strings are filled from plain literals, which end at the first zero byte; a row that needs
// one inside must use an s-suffixed literal.
struct rDocCase {
  std::string document;
  std::string tokens;
};

template <size_t N>
void expect_tokens(const rDocCase (&cases)[N]) {
  for (const rDocCase& c : cases) {
    // Each row needs its own parser: one that is already open accepts a further parse without
    // doing it, so a shared one would keep showing the first row's tokens.
    cParserRuneform parser;
    // EXPECT rather than ASSERT, so a row that fails to parse still shows the tokens it got and
    // the later rows still run.
    EXPECT_TRUE(rf_parse(parser, c.document)) << c.document << ": " << rf_last_text(parser);
    EXPECT_EQ(rf_describe_tokens(parser.FirstToken()), c.tokens) << c.document;
  }
}

}  // namespace

// The first number of a C token tells the kind of run: 1 tabs, 2 returns, 3 line feeds, 4 return
// and line feed pairs, 0 a mixture. Kind 4 counts pairs, so two pairs give C4,2, while the mixed
// run of a pair and one more line feed counts characters and gives C0,3. A tilde that opens no tag
// stays as text but starts a new text token, hence two tokens for abc~.
TEST(RuneformSyntax, RunningTextAndEscapes) {
  const rDocCase cases[] = {
      {"abc", "T(abc)"},
      {"a b  c", "T(a) S1 T(b) S2 T(c)"},
      {"x\xA0\xA0y", "T(x) N2 T(y)"},
      {"~~<", "T(~~<)"},
      {"~x", "T(~x)"},
      {"~xy z", "T(~xy) S1 T(z)"},
      {"~ ", "T(~) S1"},
      {"abc~", "T(abc) T(~)"},
      {"ab~~cd", "T(ab) T(~~cd)"},
      {"~~ ", "T(~~) S1"},
      {"~)~}", "M) M}"},
      {"a{b}c", "T(a{b}c)"},
      {"\t\t", "C1,2"},
      {"\r\r", "C2,2"},
      {"\n\n\n", "C3,3"},
      {"\r\n\r\n", "C4,2"},
      {"\r\n", "C4,1"},
      {"\r\n\n", "C0,3"},
      {"\r\n\r", "C0,3"},
      {"\t\n", "C0,2"},
      {"a~\tb", "T(a) T(~) C1,1 T(b)"},
  };
  expect_tokens(cases);
}

// A section without a name before the @ takes the name text, in start and end tags alike. Notes in
// braces and blanks around the name vanish, and a doubled quote inside a quoted label stands for
// one quote.
TEST(RuneformSyntax, Sections) {
  const rDocCase cases[] = {
      {"~\\quill\\", "SEC(quill)"},         {"~\\quill@clock\\", "SEC(quill@clock)"},
      {"~\\@sky\\", "SEC(text@sky)"},       {"~\\ {note} a \\", "SEC(a)"},
      {"~\\a <x=1> \\", "SEC(a){x=i:1}"},   {"~\\a@\"b c\".d:e\\", "SEC(a@b c.d:e)"},
      {"~\\a@\"q\"\"q\"\\", "SEC(a@q\"q)"}, {"~\\a\\x~\\\\", "SEC(a) T(x) /SEC"},
      {"~\\~a@b\\", "/SEC(a@b)"},           {"~\\~@b\\", "/SEC(text@b)"},
  };
  expect_tokens(cases);
}

// A single blank matters: with nothing between the brackets the result is E, with a space it is an
// empty list. A closing semicolon adds no property, and a name followed by = but no value reads
// like the bare name.
TEST(RuneformSyntax, PropertyLists) {
  const rDocCase cases[] = {
      {"~<a;b=1;>", "P{a;b=i:1}"},
      {"~<>", "E"},
      {"~< >", "P{}"},
      {"~< a = 1 ; {c} #r = #t >", "P{a=i:1;#r=ref:t}"},
      {"~<a:int=3>", "P{a:int=i:3}"},
      {"~<a:&int[2,3]=3;b:list[]>", "P{a:&int[2,3]=i:3;b:list[]}"},
      {"~<a:&e(f);b:n[4,]>", "P{a:&e(f);b:n[4]}"},
      {"~<a=>", "P{a}"},
      {"~>", "/P"},
      {"~<~a;~#b>", "/P{a;#b}"},
      {"~<~a ; ~b ;>", "/P{a;b}"},
  };
  expect_tokens(cases);
}

TEST(RuneformSyntax, Structures) {
  const rDocCase cases[] = {
      {"~[box]", "ST(box)"},
      {"~[box@top.left]", "ST(box@top.left)"},
      {"~[#9ref]", "ST(#9ref)"},
      {"~[ box <w=2> ]", "ST(box){w=i:2}"},
      {"~[]", "E"},
      {"~]", "/ST"},
      {"~[~box@top]", "/ST(box@top)"},
  };
  expect_tokens(cases);
}

// The digit after MD follows the form of the definition: 0 a bare name, 1 a property list, 2 an
// array, 3 a # name with a value, 4 an & name with a type, 5 an & name with a record. One tag
// holding several definitions split by semicolons yields one token for each.
TEST(RuneformSyntax, Metadata) {
  const rDocCase cases[] = {
      {"~{initialize}", "MD0(initialize)"},
      {"~{spot <x=1>}", "MD1(spot){x=i:1}"},
      {"~{spot@a.b <x=1>}", "MD1(spot@a.b){x=i:1}"},
      {"~{list [1, 2]}", "MD2(list)[i:1,i:2]"},
      {"~{#v=1}", "MD3(#v)=i:1"},
      {"~{#v=1;#w=2}", "MD3(#v)=i:1 MD3(#w)=i:2"},
      {"~{#v(alias):int=5}", "MD3(#v@alias:int)=i:5"},
      {"~{#v <a;b>}", "MD1(#v){a;b}"},
      {"~{#v[\"x\"]}", "MD2(#v)[s:\"x\"]"},
      {"~{&t=int[3]}", "MD4(t:int[3])"},
      {"~{&t(al) = &e(f) ; #x = *}", "MD4(t@al:&e(f)) MD3(#x)=b:1"},
      {"~{&r=(a:int;b)}", "MD5(r){a:int;b}"},
      {"~{}", "E"},
      {"~{~spot@a}", "/MD(spot@a)"},
  };
  expect_tokens(cases);
}

// String parts are joined before the token is made: $42 is hexadecimal 66, the letter B, so
// "A"+$42 gives AB, while %65 is decimal and gives A. Index brackets that follow one another merge
// into one list, and a row of tildes is kept as its count.
TEST(RuneformSyntax, Insertables) {
  const rDocCase cases[] = {
      {"~()", "E"},
      {"~(\"A\"+$42)", "IN(s:\"AB\")"},
      {"~(%65;nbsp)", "IN(s:\"A\") IN(nbsp)"},
      {"~(name@lab <k=v>)", "IN(name@lab){k=id:v}"},
      {"~(#ref)", "IN(#ref)"},
      {"~(#ref<k>)", "IN(#ref){k}"},
      {"~(#a.b[1,#c.d][2])", "IN(path:a.b[1,#c.d,2])"},
      {"~(&rgb(1,2,3))", "IN(&rgb([i:1,i:2,i:3]))"},
      {"~(&int(7))", "IN(&int(i:7))"},
      {"~(~~~)", "IN(~3)"},
      {"~( a ; ~ )", "IN(a) IN(~1)"},
  };
  expect_tokens(cases);
}

// Hexadecimal numbers keep their own kind and may pass 32 bits, where a decimal one turns into a
// double. A sign without digits reads as 0. Two quoted parts with only blanks between them act
// like a doubled quote and leave one quote in the text. Several arguments after an & name are
// grouped as an array, a single one stays bare.
TEST(RuneformSyntax, ValueKinds) {
  const rDocCase cases[] = {
      {"~<v>", "P{v}"},
      {"~<v=!;w=*>", "P{v=b:0;w=b:1}"},
      {"~<v=-12;w=+12;x=-;y=0>", "P{v=i:-12;w=i:12;x=i:0;y=i:0}"},
      {"~<v=1.5;w=1.0e+3;x=2.;y=-0.25e-2>", "P{v=d:1.5;w=d:1000;x=d:2;y=d:-0.0025}"},
      {"~<v=0x1F;w=0XfF;x=-0x10>", "P{v=x:31;w=x:255;x=x:-16}"},
      {"~<v=0xB2D05E00;w=0x1FFFFFFFF>", "P{v=x:3000000000;w=x:8589934591}"},
      // beyond 32 bits a decimal integer becomes a double instead of 0
      {"~<v=3000000000;w=-2147483649;x=2147483647>", "P{v=d:3000000000;w=d:-2147483649;x=i:2147483647}"},
      // nine digits, ten, leading zeros, and the least 32-bit value
      {"~<v=999999999;w=-999999999;x=1000000000;y=007;z=-2147483648>",
       "P{v=i:999999999;w=i:-999999999;x=i:1000000000;y=i:7;z=i:-2147483648}"},
      {"~<v=\"A\"+$42+%67>", "P{v=s:\"ABC\"}"},
      {"~<v=\"a\"\"b\">", "P{v=s:\"a\"b\"}"},
      {"~<v=\"a\"  \"b\">", "P{v=s:\"a\"b\"}"},
      {"~<v=$41$42 + \"c\">", "P{v=s:\"ABc\"}"},
      {"~<v=$7FFFFFFF>", "P{v=s:\"\\u2147483647;\"}"},
      // beyond the signed 32-bit range a code-point part keeps its text
      {"~<v=$80000000;w=%4294967296>", "P{v=s:\"$80000000\";w=s:\"%4294967296\"}"},
      {"~<v=\"\">", "P{v=s:\"\"}"},
      {"~<v=\"\xE9\">", "P{v=s:\"\\u233;\"}"},
      {"~<v=$263A>", "P{v=s:\"\\u9786;\"}"},
      {"~<v=red;w=@a.b;x=n@l;y=#r;z=#9>", "P{v=id:red;w=lb:a.b;x=il:n@l;y=ref:r;z=ref:9}"},
      {"~<v=#a.b;w=#a[1,2].c>", "P{v=path:a.b;w=path:a[1,2].c}"},
      {"~<v=[1,[2,3], \"x\"]>", "P{v=[i:1,[i:2,i:3],s:\"x\"]}"},
      {"~<v=();w=(a,);x=(a=1, b, 2, c@d)>", "P{v=();w=(id:a);x=(a=i:1,id:b,i:2,il:c@d)}"},
      {"~<v=&pt(1, 2);w=&n(3)>", "P{v=&pt([i:1,i:2]);w=&n(i:3)}"},
      {"~<v={c}1>", "P{v=i:1}"},
  };
  expect_tokens(cases);
}

// The delimiter property, in any letter case, decides how much after the tag is raw data. A number
// is a length, with 1.6 rounded to 2; a string or name is a mark to search for. The aab row guards
// the search: in aaabz the mark starts at the second a, which is missed if a failed match resumes
// too far on. A boolean, or the word as an array element, starts no data.
TEST(RuneformSyntax, EmbeddedData) {
  const rDocCase cases[] = {
      {"~{bin <delimiter=4>}ABCDEF", "MD1(bin){delimiter=i:4} DATA(ABCD) T(EF)"},
      {"~{bin <delimiter=1.6>}ABCDEF", "MD1(bin){delimiter=d:1.6} DATA(AB) T(CDEF)"},
      {"~{bin <delimiter=\"--\">}a-b--c", "MD1(bin){delimiter=s:\"--\"} DATA(a-b) DELIM(--) T(c)"},
      {"~{bin <Delimiter = END>}xxEENDy", "MD1(bin){Delimiter=id:END} DATA(xxE) DELIM(END) T(y)"},
      {"~{bin <delimiter=\"aab\">}aaabz", "MD1(bin){delimiter=s:\"aab\"} DATA(a) DELIM(aab) T(z)"},
      {"~{bin <delimiter=\"--\">}--", "MD1(bin){delimiter=s:\"--\"} DATA() DELIM(--)"},
      {"~{#v <delimiter=2>}~{x", "MD1(#v){delimiter=i:2} DATA(~{) T(x)"},
      {"~{bin <delimiter=*>}AB", "MD1(bin){delimiter=b:1} T(AB)"},
      {"~{bin [delimiter]}AB", "MD2(bin)[id:delimiter] T(AB)"},
  };
  for (const rDocCase& c : cases) {
    // Declared before the parser, so the flow outlives the parser that is handed a bare pointer to
    // it.
    std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(c.document.data(), c.document.size());
    ASSERT_TRUE(flow->Open());
    cParserRuneform parser;
    EXPECT_TRUE(parser.Open(flow.get())) << c.document << ": " << rf_last_text(parser);
    EXPECT_EQ(rf_describe_tokens(parser.FirstToken()), c.tokens) << c.document;
  }
}

TEST(RuneformSyntax, EmptyDocumentAndReopen) {
  cParserRuneform parser;
  EXPECT_TRUE(rf_parse(parser, ""));
  EXPECT_TRUE(parser.IsOpened());
  // A null first token here means an empty document, not a failure; only the result of the parse
  // tells the two apart.
  EXPECT_EQ(parser.FirstToken(), nullptr);
  // An opened parser answers true without parsing again.
  EXPECT_TRUE(rf_parse(parser, "abc"));
  EXPECT_EQ(parser.FirstToken(), nullptr);
}

TEST(RuneformSyntax, WideText) {
  cEncoding encoding;
  const char32_t points[] = {U'a', 0x263A, U'~', U'x', 0x1F600};
  // 20 bytes at 4 bytes a character make the 5 expected. The last one, 0x1F600, must come through
  // as the single character 128512 and not as two halves.
  ASSERT_EQ(encoding.AdoptBuffer(points, 4, sizeof points, 0, false), 5);
  cParserRuneform parser;
  ASSERT_TRUE(parser.OpenEncoding(&encoding));
  EXPECT_EQ(rf_describe_tokens(parser.FirstToken()), "T(a\\u9786;) T(~x\\u128512;)");
}

// A list's properties are gathered while it is read and go into the list when
// it ends; long lists, lists after lists and a record type keep every
// property, its type and value in order.
TEST(RuneformSyntax, LongAndSuccessiveLists) {
  std::string document = "~<";
  std::string expected = "P{";
  for (int i = 0; i < 40; ++i) {
    std::string n = std::to_string(i);
    // Every third name gets a #, so both kinds of name are mixed along the list. The document has
    // a semicolon even after p39, where the rendering closes with a brace instead.
    document += (i % 3 == 0 ? "#p" : "p") + n + ":t=" + n + ";";
    expected += (i % 3 == 0 ? "#p" : "p") + n + ":t=i:" + n + (i < 39 ? ";" : "}");
  }
  cParserRuneform parser;
  // Three further lists follow in the same parse, so properties left over from the long one would
  // show up in the section, the record or the last list.
  ASSERT_TRUE(rf_parse(parser, document + ">~\\s <a=[1,2]>\\~{&r=(x:int;y)}~<b>"));
  EXPECT_EQ(rf_describe_tokens(parser.FirstToken()), expected + " SEC(s){a=[i:1,i:2]} MD5(r){x:int;y} P{b}");
}

// Array elements are gathered while the array is read, like properties: nested
// arrays and arrays in records and metadata keep their elements in order, and
// a failure keeps the elements read so far.
TEST(RuneformSyntax, NestedArrays) {
  cParserRuneform parser;
  ASSERT_TRUE(rf_parse(parser, "~<a=[[1,[2,3]],[4],5];b=(x=[6,7],[8])>~{m[9,[10,11],12]}"));
  EXPECT_EQ(rf_describe_tokens(parser.FirstToken()),
            "P{a=[[i:1,[i:2,i:3]],[i:4],i:5];b=(x=[i:6,i:7],[i:8])} MD2(m)[i:9,[i:10,i:11],i:12]");
  cParserRuneform failed;
  // The semicolon is not allowed inside an array and stops the parse after 4. The token for m must
  // still be in the chain, with the finished inner array and the 4 in their places.
  EXPECT_FALSE(rf_parse(failed, "~{m[1,[2,3],4;]}"));
  EXPECT_EQ(rf_describe_tokens(failed.FirstToken()), "MD2(m)[i:1,[i:2,i:3],i:4]");
}
