// Text templates: parsed chunks of odd inputs, expansions against the
// countdown at a fixed moment, references to named values, and hostile
// templates that loop or grow.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/qsf_base_strings.h"
#include "test_skin_support.h"

namespace {

// The casts are required: brace initialization refuses to narrow a run-time int to the smaller
// fields of rDate.
rDate make_date(int day, int month, int year) {
  return rDate{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint16_t>(year), 0};
}

// Flattens a chunk list into one comparable string: chunks joined by '|', each as kind:text, then
// its parameters in brackets as name/kind. Only text, reference and number parameters add
// "=value", so "sx/0" in an expected string stands for a parameter that was read without a usable
// value.
std::string dump(const cStringChunks& chunks) {
  std::string out;
  for (const rStringChunk* c = chunks.Head(); c != nullptr; c = c->next) {
    if (!out.empty()) out += '|';
    out += std::to_string(c->kind) + ":" + c->text;
    if (!c->params) continue;
    out += '(';
    for (const rChunkParam* p = c->params->Head(); p != nullptr; p = p->next) {
      if (p != c->params->Head()) out += ',';
      out += p->name + "/" + std::to_string(p->kind);
      if (p->kind == cpText || p->kind == cpReference) out += "=" + p->value;
      if (p->kind == cpNumber) out += "=" + float_to_str(p->number, 2);
    }
    out += ')';
  }
  return out;
}

TEST(SkinTemplateParse, OddInputsGiveTheseChunks) {
  // The kinds are spelled as plain numbers, so renumbering the chunk or parameter kinds breaks
  // this table. Kind 12 covers both "h" and "hh", because the text keeps the spelling that later
  // decides the padding. Doubled quotes inside a quoted value stand for one quote, and what
  // follows the closing quote is dropped: sx="a ""b""" c gives a "b". Unquoted words and malformed
  // numbers such as 1.2.3 or "5 " end up as kind 0.
  struct rCase {
    const char* text;
    const char* chunks;
  } const kCases[] = {
      {"## 100", "1:# 100"},
      {"#5", "1:#5"},
      {"# x", "1: x"},
      {"ab#", "1:ab"},
      {"#hh:#mm", "12:hh|1::|13:mm"},
      {"#h#M", "12:h|13:M"},
      {"#Text and #EVENT", "3:Text|1: and |4:EVENT"},
      {"#wd#awd#as#xyz_1", "11:wd|19:awd|22:as|2:xyz_1"},
      {"a#[h", "1:a"},
      {"#[ h h ]", "12:hh"},
      {"#[]x", "1:x"},
      {"#[h,sx", "12:h"},
      {"#[h,total,round]x", "12:h(total/0,round/0)|1:x"},
      {"#[d,sx= days]", "10:d(sx/0)"},
      {"#[d,s1=\" day\",sx=\"a \"\"b\"\"\" c]", "10:d(s1/1= day,sx/1=a \"b\")"},
      {"#[x,empty=#name,v=#na-me,w=#]", "2:x(empty/3=name,v/0,w/0)"},
      {"#[x,a=-1.5,b=7,c=1.2.3,d=-,e=5 ]", "2:x(a/2=-1.50,b/2=7.00,c/0,d/0,e/0)"},
      // A trailing comma or an empty value still closes the field: the text
      // after it stays text.
      {"#[h,]tail", "12:h|1:tail"},
      {"#[h,sx=]tail", "12:h(sx/0)|1:tail"},
  };
  for (const rCase& c : kCases) {
    cStringChunks chunks;
    parse_string_template(&chunks, c.text, 0);
    EXPECT_EQ(dump(chunks), c.chunks) << c.text;
  }
  EXPECT_TRUE(has_template_mark("a#b"));
  EXPECT_FALSE(has_template_mark("plain text"));
}

TEST(SkinTemplateParse, ParsingAgainEmptiesTheListAndStoresTheTag) {
  cStringChunks chunks;
  parse_string_template(&chunks, "#h and #m", 17);
  EXPECT_EQ(chunks.tag, 17);
  // If the first parse were not cleared, the dump would start with the chunks of "#h and #m".
  parse_string_template(&chunks, "#s", 4);
  EXPECT_EQ(dump(chunks), "14:s");
  EXPECT_EQ(chunks.tag, 4);
  EXPECT_EQ(find_chunk_param(nullptr, "x"), nullptr);
}

// The shown moment is 19 December 2026, 10:00:00; the event is set per case.
class SkinTemplates : public ::testing::Test {
 protected:
  // References are looked up through current_list, so it has to point at the fixture's own list
  // before anything is expanded.
  SkinTemplates() : painted(nullptr, 0, 47) {
    skin = make_default_skin();
    skin->current_list = &painted;
  }
  // The event and state are set first, because the countdown is worked out from them at the end.
  // The shown time of 10:00:00 replaces the 10:08:30.250 of the fixed time source, so an event at
  // 12:05 is exactly 2:05 away.
  void event_at(int day, int month, int year, int hour, int minute, int second, uint8_t state = csBEFORE) {
    skin->CDownUsed = 1;
    skin->CDownDate = make_date(day, month, year);
    skin->CDownTime = {static_cast<uint16_t>(hour), static_cast<uint16_t>(minute),
                       static_cast<uint16_t>(second), 0};
    skin->ClockState = state;
    const rDate shown = make_date(19, 12, 2026);
    const rTime at{10, 0, 0, 0};
    skin->ShowMoment(&shown, &at);
    skin->UpdateCountdown(true);
  }
  static void add_text(cDrawEntries* list, const std::string& name, const std::string& text) {
    rDrawEntry* entry = list->AddEntry();
    entry->Name = name;
    auto value = std::make_unique<rObjText>();
    value->SetText(text);
    entry->SetObject(opcNamedValue, std::move(value));
    entry->IsObject = true;
  }
  cDrawEntries* resources() { return skin->BranchByCode(rSkinClock::kFirstBranch); }
  std::string expand(const std::string& text) {
    cStringChunks chunks;
    EXPECT_TRUE(build_string_template(skin.get(), skin.get(), &chunks, 0, text)) << text;
    // Starting from a non-empty text catches an expansion that leaves its output untouched, which
    // matters where the expected result is empty.
    std::string out = "stale";
    EXPECT_TRUE(string_template_text(skin.get(), skin.get(), &chunks, out));
    return out;
  }

  // Member order matters: the time source is installed before the skin is made, and both it and
  // the painted list outlive the skin on destruction.
  cFixedSkinTime fixed;
  cDrawEntries painted;
  std::unique_ptr<rSkinClock> skin;
};

TEST_F(SkinTemplates, CountdownFieldsExpandAsTabled) {
  // Rounding takes halves to the even number: 2.5 hours give 2, 3.5 give 4. Without total, inc is
  // added to the whole field and the sum is cut: 2 + 1.9 = 3.9 shows 3. Total days count whole
  // days only, so 2 days 21:36 shows 2.00. The suffix s1 serves a value of 1 and sx the others,
  // zero included; a value below min drops the suffix too.
  struct rCase {
    int day, month, year, hour, minute, second;
    const char* text;
    const char* expected;
  } const kCases[] = {
      {19, 12, 2026, 12, 5, 0, "#hh:#mm", "02:05"},
      {19, 12, 2026, 12, 5, 0, "#h", "2"},
      {19, 12, 2026, 12, 30, 0, "#[h,total,round]", "2"},
      {19, 12, 2026, 13, 30, 0, "#[h,total,round]", "4"},
      {19, 12, 2026, 12, 30, 0, "#[h,total]", "2.50"},
      {19, 12, 2026, 12, 30, 0, "#[h,total,frac=1]", "2.5"},
      {19, 12, 2026, 12, 30, 0, "#[h,total,inc=0.25]", "2.75"},
      {19, 12, 2026, 12, 30, 0, "#[h,inc=1.9]", "3"},
      {22, 12, 2026, 7, 36, 0, "#[d,total]", "2.00"},
      {20, 12, 2026, 10, 0, 0, "#[d,s1=\" day\",sx=\" days\"]", "1 day"},
      {19, 12, 2026, 10, 0, 0, "#[d,s1=\" day\",sx=\" days\"]", "0 days"},
      {20, 12, 2026, 10, 0, 0, "#[d,sx=\" days\"]", "1"},
      {22, 12, 2026, 10, 0, 0, "#[d,sx= days]", "3"},
      {19, 12, 2026, 10, 30, 0, "a#[h,min=1,sx=\" h\"]b", "ab"},
      {19, 12, 2026, 12, 30, 0, "a#[h,min=1,sx=\" h\"]b", "a2 hb"},
      {19, 12, 2029, 10, 0, 0, "#[yyyy]", "0003"},
      {19, 12, 2029, 10, 0, 0, "#[y,digits=3]", "003"},
      {19, 12, 2026, 13, 25, 45, "#[s,total,trunc,digest]", "12,345"},
      {19, 12, 2026, 13, 25, 45, "#[s,hide,sx=\"!\"]", "!"},
      {19, 12, 2026, 13, 25, 45, "#[ss,total,trunc]", "12345"},
      {2, 2, 2027, 13, 25, 45, "#n/#w/#d/#wd/#dd", "1/2/14/0/14"},
      {19, 12, 2026, 10, 0, 7, "#[s,digits=5]|#ss|#s", "00007|07|7"},
  };
  // The row for 2 February 2027 splits the span from 19 December into one month, to 19 January,
  // and 14 days. The weeks then divide those remaining days, giving 2 weeks and 0 days over.
  for (const rCase& c : kCases) {
    event_at(c.day, c.month, c.year, c.hour, c.minute, c.second);
    EXPECT_EQ(expand(c.text), c.expected) << c.text << " to " << c.day << "." << c.month << "." << c.year;
  }
}

TEST_F(SkinTemplates, AfterTheEventTheSpanCountsUp) {
  for (uint8_t state : {csHOURS_AFTER, csAFTER}) {
    event_at(19, 12, 2026, 9, 50, 0, state);
    EXPECT_EQ(expand("#m"), "10");
    EXPECT_EQ(expand("#[m,total,round]"), "10");
  }
  event_at(19, 12, 2026, 9, 50, 0, csBEFORE);
  EXPECT_EQ(expand("#[m,abs]"), "10");
}

TEST_F(SkinTemplates, AnnualFieldsRunToNextYearsEvent) {
  // Set before event_at, whose countdown update must already see the annual flag. The event of 1
  // January 2026 then recurs on 1 January 2027 at 0:00, which is 12 days 14 hours away, or 1 week
  // and 5 days.
  skin->CDownCAnn = 1;
  event_at(1, 1, 2026, 0, 0, 0);
  EXPECT_EQ(expand("#ad #ah #aw #awd"), "12 14 1 5");
  EXPECT_EQ(expand("#[ad,total]"), "12.00");
  skin->CDownUsed = 0;
  skin->ShowMoment(nullptr, nullptr);
  EXPECT_EQ(expand("#ad|#dd"), "0|00") << "the countdown off leaves the spans at zero";
}

TEST_F(SkinTemplates, SkinTextsFollowTheClockState) {
  skin->AlarmText = "Wake";
  skin->UseCDEvent = 1;
  skin->CDownEvent = "Party";
  skin->CDownName = "New year";
  skin->UseCDBefore = 1;
  skin->CDownBefore = "soon";
  event_at(20, 12, 2026, 10, 0, 0, csALARM);
  EXPECT_EQ(expand("#text/#event/#[msg,empty=\"none\"]"), "Wake/New year/none");
  // Changing the state alone is enough: the same template now takes the event text instead of the
  // alarm text, with no new countdown update.
  skin->ClockState = csEVENT;
  EXPECT_EQ(expand("#text"), "Party");
  skin->ClockState = csBEFORE;
  EXPECT_EQ(expand("#msg"), "soon");
  add_text(&painted, "dash", "-");
  EXPECT_EQ(expand("#[info,empty=#dash]"), "-") << "no hover text without UseInfoText";
}

TEST_F(SkinTemplates, ReferencesLookInThePaintedListThenTheResources) {
  event_at(20, 12, 2026, 10, 0, 0);
  add_text(&painted, "a", "A#b");
  add_text(&painted, "b", "B");
  add_text(&painted, "shadowed", "painted");
  add_text(resources(), "C", "C#[h,sx=#unit]");
  add_text(resources(), "unit", " h");
  add_text(resources(), "shadowed", "resource");
  // A named text inside a group, to show that the lookup does not descend into groups.
  rDrawEntry* group = painted.AddEntry();
  auto inner = std::make_unique<cDrawEntries>(&painted, etNONE, cDrawEntries::kGroupCode);
  add_text(inner.get(), "xyz", "hidden");
  group->SetList(std::move(inner));
  rDrawEntry* number = add_named_number(&painted, skin.get(), "num", 2);
  ASSERT_NE(number, nullptr);

  // "a" expands to A plus the text of "b". "c" is missing from the painted list and matches "C" in
  // the resources regardless of case; its hours are 0, as the event is exactly one day away, and
  // the suffix comes from "unit".
  EXPECT_EQ(expand("#a-#c"), "AB-C0 h");
  EXPECT_EQ(expand("#[SHADOWED ]"), "painted");
  // All three stay empty: a name inside a group, an unknown name, and a value that is a number and
  // not a text.
  EXPECT_EQ(expand("[#[xyz]][#nothing][#num]"), "[][][]");
  // Each name is looked up once per build: the second use stays empty.
  EXPECT_EQ(expand("#b#b"), "B");
}

TEST_F(SkinTemplates, LoopingReferencesEndAndExpansionsAreBounded) {
  add_text(&painted, "self", "x#self");
  add_text(&painted, "ping", "1#pong");
  add_text(&painted, "pong", "2#ping");
  // The inner use of a name already looked up in this build gives nothing, which is what ends the
  // loop: ping gives 1, pong adds 2, and the second ping is empty.
  EXPECT_EQ(expand("#self"), "x");
  EXPECT_EQ(expand("#ping"), "12");
  // A chain far longer than any skin nests is cut, not followed down the stack.
  for (int i = 0; i < 2000; ++i) add_text(&painted, "v" + std::to_string(i), "#v" + std::to_string(i + 1));
  // A short chain must still resolve fully, so the depth limit cannot simply refuse nesting.
  add_text(&painted, "short0", "#short1");
  add_text(&painted, "short1", "#short2");
  add_text(&painted, "short2", "end");
  EXPECT_EQ(expand("#short0"), "end");
  EXPECT_EQ(expand("#v0"), "");
  // Texts repeated many times, and absurd widths, stay within bounds.
  skin->AlarmText = std::string(1000, 'a');
  skin->ClockState = csALARM;
  std::string many;
  for (int i = 0; i < 100; ++i) many += "#text";
  // The full expansion would be 100 times 1000 characters; it is cut at exactly the limit.
  EXPECT_EQ(expand(many).size(), kMaxTemplateText);
  EXPECT_EQ(expand("#[s,digits=100000000]").size(), 64u);
  EXPECT_EQ(expand("#[s,total,frac=1000]"), "0.00000000000000000000");
  EXPECT_EQ(expand("#[s,inc=1e300]"), "0") << "not a number value is unusable";
  // The increment is clamped to 9e15, which lies below 2^53, so a double still holds it as an
  // exact whole number.
  EXPECT_EQ(expand("#[s,inc=99999999999999999999999]"), "9000000000000000");
}

// Callers keep the source's CRC-32 as the tag and parse again only when the
// text under it changed.
TEST_F(SkinTemplates, TheCrcTagTellsWhenToParseAgain) {
  auto crc = [](const std::string& text) {
    return static_cast<int32_t>(crc32_update(0, text.data(), static_cast<int32_t>(text.size())));
  };
  event_at(19, 12, 2026, 12, 5, 0);
  cStringChunks chunks;
  std::string text = "#hh:#mm";
  std::string out;
  // Parses when the list is empty or the tag no longer matches, and expands every time. The lambda
  // must return nothing, because a failing ASSERT returns from it, and only from it.
  auto paint = [&] {
    if (chunks.Head() == nullptr || chunks.tag != crc(text)) {
      ASSERT_TRUE(build_string_template(skin.get(), skin.get(), &chunks, crc(text), text));
    }
    ASSERT_TRUE(string_template_text(skin.get(), skin.get(), &chunks, out));
  };
  paint();
  EXPECT_EQ(out, "02:05");
  // The address of the first chunk serves as the sign that the second paint did not rebuild the
  // list.
  const rStringChunk* first = chunks.Head();
  paint();
  EXPECT_EQ(chunks.Head(), first) << "same text: the parsed chunks are kept";
  text = "#h h";
  paint();
  EXPECT_EQ(out, "2 h");
  EXPECT_EQ(chunks.tag, crc(text));
}

}  // namespace
