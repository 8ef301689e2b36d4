#include <algorithm>
#include <cmath>

#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_surface.h"
#include "skins/com_skins_lint.h"
#include "test_skin_document_support.h"
#include "test_skin_support.h"

namespace {

// A clock skin whose base length is 380 and whose scene is laid out for scdx
// 380, with a resources list holding the named values r1 = 10 (an expression)
// and Radius = 0.5 (a number, so 190).
class SkinValues : public ::testing::Test {
 protected:
  SkinValues() : list(nullptr, 0, 46) {
    skin = make_default_skin();
    skin->blen = 380;
    add_expression("r1", "10");
    add_named_number(&list, skin.get(), "Radius", 0.5);
  }
  void add_expression(const std::string& name, const std::string& text) {
    rDrawEntry* entry = list.AddEntry();
    entry->Name = name;
    auto value = std::make_unique<rObjText>();
    value->SetExpression(text, skin.get(), &list);
    entry->SetObject(opcNamedValue, std::move(value));
  }
  rAValue expression(const std::string& text) {
    rAValue value;
    EXPECT_TRUE(value.SetExpression(text, skin.get(), &list));
    return value;
  }
  std::string written(const rAValue& value) {
    bool unquoted = false;
    const std::string text = value.ToText(unquoted);
    return unquoted ? text : "\"" + text + "\"";
  }

  std::unique_ptr<rSkinClock> skin;
  cDrawEntries list;
};

}  // namespace

// Strict left-to-right evaluation, blanks removed, lower-case names that
// refer to earlier entries, and the form each is written back in.
TEST_F(SkinValues, ExpressionTable) {
  const struct {
    const char* text;
    bool parses;
    double value;
    const char* written;
  } cases[] = {
      {"blen / 2", true, 190, "\"blen / 2\""},
      {"(blen / 2) - 18", true, 172, "\"(blen / 2) - 18\""},
      {"blen / 2 - 50", true, 140, "\"blen / 2 - 50\""},
      {"1+2*3", true, 9, "\"1 + 2 * 3\""},
      {"-2*3", true, -6, "\"-2 * 3\""},
      {"2*-3", false, 0, "\"2*-3\""},
      {"2*(-3)", true, -6, "\"2 * (-3)\""},
      {"2*(r1+1)", true, 22, "\"2 * (r1 + 1)\""},
      {"Blen", false, 0, "\"Blen\""},
      {"blen", true, 380, "\"blen\""},
      {"radius", true, 190, "\"Radius\""},
      {"#r1", false, 0, "\"#r1\""},
      {"later", false, 0, "\"later\""},
      {"10/0", true, 0, "\"10 / 0\""},
      {"( 1 + 2 )", true, 3, "\"(1 + 2)\""},
      {"1 2", true, 12, "\"12\""},
      {"1 +", true, 1, "\"1 + \""},
      {"0.5", true, 0.5, "\"0.5\""},
      {"scdx - scdy + scfx", true, -55.6497, "\"scdx - scdy + scfx\""},
      {"scfy", true, -55.6497, "\"scfy\""},
      {"", false, 0, ""},
      {"(1+2", false, 0, "\"(1+2\""},
      {"(1)(2)", false, 0, "\"(1)(2)\""},
  };
  add_expression("later_is_after", "0");
  for (const auto& c : cases) {
    rAValue value = expression(c.text);
    EXPECT_EQ(value.kind, vkExpression) << c.text;
    EXPECT_EQ(value.resolved != 0, c.parses) << c.text;
    EXPECT_NEAR(value.Value(), c.value, 5e-5) << c.text;
    EXPECT_NEAR(value.StaticValue(), c.value, 5e-5) << c.text;
    EXPECT_EQ(written(value), c.written) << c.text;
  }
}

// A name defined later in the list, or one inside a group seen from outside,
// is not there yet when the expression is read.
TEST_F(SkinValues, NamesReachOnlyEarlierTopLevelEntries) {
  rAValue forward = expression("late + 1");
  rDrawEntry* group = list.AddEntry();
  auto inner = std::make_unique<cDrawEntries>(&list, etNONE, cDrawEntries::kGroupCode);
  add_named_number(inner.get(), skin.get(), "hidden", 1);
  group->SetList(std::move(inner));
  add_named_number(&list, skin.get(), "late", 1);
  EXPECT_FALSE(forward.resolved);
  EXPECT_FALSE(expression("hidden").resolved);
  EXPECT_TRUE(expression("late").resolved);
  // Leaving the text unread is no failure of the document, but it is noted.
  std::string log;
  skin->LogTexts(errRunTime, log);
  EXPECT_NE(log.find("late + 1"), std::string::npos) << log;
}

// A division by zero or an overflow is the arithmetic fault: 0, asked again
// next time; a success is kept even when the named value changes afterwards.
TEST_F(SkinValues, FaultsGiveZeroAndSuccessIsCached) {
  add_named_number(&list, skin.get(), "big", 1e300 / 380);
  rAValue overflow = expression("big*big");
  EXPECT_TRUE(overflow.resolved);
  EXPECT_EQ(overflow.Value(), 0);
  EXPECT_FALSE(overflow.expression->Evaluated());
  rAValue by_zero = expression("10/0");
  EXPECT_EQ(by_zero.Value(), 0);
  EXPECT_EQ(by_zero.Value(), 0);
  EXPECT_FALSE(by_zero.expression->Evaluated());

  rAValue cached = expression("r1 * 2");
  EXPECT_EQ(cached.Value(), 20);
  auto* r1 = dynamic_cast<rObjText*>(cDrawEntries::FindByName(&list, "r1")->Object());
  r1->SetExpression("50", skin.get(), &list);
  EXPECT_EQ(cached.Value(), 20);
  EXPECT_EQ(expression("r1 * 2").Value(), 100);

  // The number setters refuse a product that is no finite number.
  rAValue number;
  EXPECT_FALSE(number.SetNumber(skin.get(), 1e307));
  EXPECT_EQ(number.kind, vkUnset);
  EXPECT_FALSE(number.SetNumberWithOffset(skin.get(), NAN));
}

// Groups nest only so deep: each level is parsed on the stack.
TEST_F(SkinValues, DeepNestingIsRefusedNotOverflowed) {
  const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_FALSE(expression(deep).resolved);
  const std::string fine = std::string(20, '(') + "1" + std::string(20, ')');
  rAValue value = expression(fine);
  EXPECT_TRUE(value.resolved);
  EXPECT_EQ(value.Value(), 1);
}

TEST_F(SkinValues, NumbersAreScaledByBlenAndWrittenAsRead) {
  const struct {
    double x;
    const char* written;
  } cases[] = {{0.5, "0.5"}, {1.23456, "1.2346"}, {-0.5, "-0.5"}, {3.0, "3"}, {0, "0"}};
  for (const auto& c : cases) {
    rAValue value;
    ASSERT_TRUE(value.SetNumber(skin.get(), c.x));
    EXPECT_DOUBLE_EQ(value.Value(), c.x * 380);
    EXPECT_EQ(written(value), c.written);
    EXPECT_EQ(value_key_text(";x1", value), std::string(";x1=") + c.written);
  }
  rAValue text;
  text.SetText("hello");
  EXPECT_EQ(text.Text(), "hello");
  EXPECT_EQ(text.Value(), 0);
  EXPECT_EQ(value_key_text(";x1", text), "");
  EXPECT_EQ(value_key_text(";x1", expression("blen / 2")), ";x1=\"blen / 2\"");
  EXPECT_EQ(rAValue().Text(), "");
}

TEST_F(SkinValues, PropertiesReadAsNumberOrExpression) {
  const struct {
    const char* document;
    uint8_t result;
    const char* text;
    double number;
  } cases[] = {
      {"~<x1=0.5>", 2, "", 0.5}, {"~<x1=3>", 2, "", 3},      {"~<x1=\"blen / 2\">", 1, "blen / 2", 0},
      {"~<x1=r1>", 1, "r1", 0},  {"~<x1=#r1>", 1, "#r1", 0}, {"~<x1=*>", 0, "", 0},
  };
  for (const auto& c : cases) {
    rParsedProperty parsed(c.document);
    std::string text;
    double number = 0;
    uint8_t presence = 0x80;
    EXPECT_EQ(read_number_or_expression(parsed.property, text, number, 2, presence), c.result) << c.document;
    EXPECT_EQ(text, c.text) << c.document;
    EXPECT_EQ(number, c.number) << c.document;
    EXPECT_EQ(presence, c.result ? 0x84 : 0x80) << c.document;
  }
}

TEST(SkinLinks, PrefixColonAndPositiveNumber) {
  const struct {
    const char* text;
    bool (*parse)(std::string_view, int32_t&);
    bool ok;
    int32_t n;
  } cases[] = {
      {"img:7", parse_image_link, true, 7},  {"IMG:7", parse_image_link, false, -1},
      {"img7", parse_image_link, false, -1}, {"img:0", parse_image_link, false, 0},
      {"img:a7", parse_image_link, true, 7}, {"img:1:2", parse_image_link, true, 12},
      {"svg:3", parse_svg_link, true, 3},    {"img:3", parse_svg_link, false, -1},
      {"uid:42", parse_uid_link, true, 42},  {"uid:-4", parse_uid_link, false, -4},
  };
  for (const auto& c : cases) {
    int32_t n = -1;
    EXPECT_EQ(c.parse(c.text, n), c.ok) << c.text;
    EXPECT_EQ(n, c.n) << c.text;
  }
}

// A fill gradient that names another fill gradient ends at the gradient the
// second one names; a missing link ends the chain with nothing.
TEST(SkinReferences, GradientChainsEndAtTheGradient) {
  cDrawEntries list(nullptr, 0, 46);
  rDrawEntry* gradient = list.AddEntry();
  gradient->Name = "back1";
  gradient->SetStyle(opcGradient);  // no payload needed for the chain
  auto link = [&](const char* name, const char* target) {
    rDrawEntry* entry = list.AddEntry();
    entry->Name = name;
    auto ref = std::make_unique<rObjRefByName>();
    const bool found = ref->Resolve(target, &list);
    entry->SetReference(opcFillGradient, std::move(ref));
    return found;
  };
  EXPECT_TRUE(link("fill1", "BACK1 "));
  EXPECT_TRUE(link("fill2", "fill1"));
  EXPECT_FALSE(link("fill3", "nowhere"));
  rObjRefByName ref;
  ASSERT_TRUE(ref.Resolve("fill2", &list));
  EXPECT_EQ(ref.Target(), gradient);
  EXPECT_EQ(ref.TargetOpcode(), opcFillGradient);
  ASSERT_TRUE(ref.Resolve("fill3", &list));
  EXPECT_EQ(ref.Target(), nullptr);

  rObjRefByName missing;
  EXPECT_FALSE(missing.Resolve("nowhere", &list));
  EXPECT_EQ(missing.name, "nowhere");
  EXPECT_EQ(missing.TargetOpcode(), 0);
  cWriteFlow flow;
  ASSERT_TRUE(flow.Open());
  ref.WriteProperty(&flow, "fillgradient", "  ");
  missing.WriteName(&flow, "'");
  EXPECT_EQ(written_text(flow), "  ~<fillgradient=\"fill3\">\r\n'nowhere'");
}

// Named values: a reference may reach only an earlier named value, and a
// chain of them gives the number at its end.
TEST_F(SkinValues, NamedValueReferencesFollowToTheirEnd) {
  auto ref = std::make_unique<rObjText>();
  EXPECT_TRUE(ref->SetReference("radius", &list));
  EXPECT_EQ(ref->Kind(), 1);
  EXPECT_DOUBLE_EQ(ref->Number(), 190);
  rDrawEntry* entry = list.AddEntry();
  entry->Name = "alias";
  rObjText* alias = ref.get();
  entry->SetObject(opcNamedValue, std::move(ref));
  EXPECT_NEAR(expression("alias + 10").Value(), 200, 1e-9);
  EXPECT_FALSE(alias->SetReference("alias", &list)) << "a named value may not name itself";
  EXPECT_EQ(alias->Kind(), 0);
  rObjText text;
  text.SetText("hi");
  EXPECT_EQ(text.Kind(), 2);
  EXPECT_EQ(text.GetText(), "hi");
  EXPECT_EQ(text.Number(), 0);
  add_named_text(&list, "label", "words");
  EXPECT_EQ(expression("label").Value(), 0) << "a text is no number";
}

TEST(SkinEntryHeader, NameQuotedAndTypeKeyword) {
  cDrawEntries list(nullptr, 0, 48);
  rDrawEntry* entry = list.AddEntry();
  cWriteFlow flow;
  ASSERT_TRUE(flow.Open());
  write_entry_header(&flow, entry);
  entry->Name = "hand";
  entry->EntryType = etHHR;
  flow.WriteText("|");
  write_entry_header(&flow, entry);
  entry->Name = "say \"hi\"";
  entry->EntryType = 0;
  flow.WriteText("|");
  write_entry_header(&flow, entry);
  EXPECT_EQ(written_text(flow), "entry|entry;name=\"hand\";type=HHR|entry;name=\"say \"\"hi\"\"\"");
}

// A named value that reads itself, directly or through the values it reads,
// reads as nothing: the document is kept, with a warning, and painting the
// skin evaluates nothing of it (this used to recurse until the stack ran out).
TEST(SkinValueCycles, ASelfReadingValueReadsAsNothingAndPaints) {
  cFixedSkinTime fixed;
  for (const char* form : {"x1*2", "x1", "x1 + 1"}) {
    SCOPED_TRACE(form);
    const std::string document =
        std::string(kSkinHeader) +
        "~[back <group>]~{draw_circle <entry;type=MHIT;x=\"blen / 2\";y=\"blen / 2\";r=\"blen / 2\">}~]\n"
        "~[time <group>]~<#x1=\"" +
        form +
        "\">~<penoff>~<fillcolor=[200,30,30]>"
        "~{draw_circle <entry;x=\"x1\";y=\"blen / 2\";r=\"20\">}~]\n~\\\\\n";
    rSkinClock skin;
    ASSERT_TRUE(read_skin(skin, document));
    EXPECT_TRUE(skin_errors(skin).empty());
    std::vector<std::string> warnings;
    rSkinLinks links;
    skin_lint(skin, warnings, links);
    EXPECT_EQ(warnings, std::vector<std::string>{std::string("{expression reads itself} ") + form});
    cDrawEntries* time = skin.BranchByCode(rSkinClock::kFirstBranch + 2);
    ASSERT_NE(time, nullptr);
    auto* x1 = dynamic_cast<rObjText*>(cDrawEntries::FindByNameTopLevel(time, "x1")->Object());
    ASSERT_NE(x1, nullptr);
    EXPECT_FALSE(x1->value->resolved);
    EXPECT_EQ(x1->Number(), 0);

    owned_rgba_buffer buffer;
    cSurfaceBitmapRGBA target;
    cRendererSurface surface;
    ASSERT_TRUE(buffer.Resize(380, 380) && target.Attach(&buffer) && surface.AttachSurface(&target));
    const rDate date{19, 12, 2026, 0};
    const rTime at{10, 8, 30, 0};
    skin.PreparePaint(&surface, nullptr, &date, &at, nullptr, nullptr, 0, 0, true, false);
    EXPECT_TRUE(skin.PaintHands(true, false)) << skin.paint_error;
    // The circle (radius 20) stands at x 0: what reads as nothing counts as 0.
    int left = 380, right = -1;
    for (int y = 0; y < 380; ++y)
      for (int x = 0; x < 380; ++x)
        if (buffer.row_ptr(y)[x * 4 + 3] > 128) left = std::min(left, x), right = std::max(right, x);
    EXPECT_EQ(left, 0);
    EXPECT_GE(right, 15);
    EXPECT_LE(right, 22);

    // Written back as it was read, so a copy reads the same and warns again.
    std::string error;
    std::unique_ptr<rSkinObject> copy(skin.Clone(error));
    ASSERT_NE(copy, nullptr) << error;
    EXPECT_NE(write_skin(skin).find(std::string("~<#x1=\"") + form + "\">"), std::string::npos);
  }
}

// Values set by hand after others read them can close a loop through those
// others (by name or through a reference); the loop is found the same way.
TEST_F(SkinValues, ALoopThroughOtherValuesIsRefused) {
  add_expression("a", "1");
  add_expression("b", "a + 1");
  rDrawEntry* c = list.AddEntry();
  c->Name = "c";
  auto reference = std::make_unique<rObjText>();
  ASSERT_TRUE(reference->SetReference("b", &list));
  c->SetObject(opcNamedValue, std::move(reference));
  add_expression("d", "(c * 2)");
  auto* a = dynamic_cast<rObjText*>(cDrawEntries::FindByName(&list, "a")->Object());
  auto* b = dynamic_cast<rObjText*>(cDrawEntries::FindByName(&list, "b")->Object());
  for (const char* form : {"b * 2", "c", "d - 1", "(1 + (d))"}) {
    SCOPED_TRACE(form);
    a->SetExpression(form, skin.get(), &list);
    EXPECT_FALSE(a->value->resolved);
    EXPECT_EQ(a->Number(), 0);
    std::string log;
    skin->LogTexts(errRunTime, log);
    EXPECT_NE(log.find(std::string("{expression reads itself} ") + form), std::string::npos) << log;
  }
  // A value the loop does not reach is accepted as before.
  a->SetExpression("r1 + 5", skin.get(), &list);
  EXPECT_TRUE(a->value->resolved);
  EXPECT_EQ(a->Number(), 15);
  EXPECT_EQ(b->Number(), 16);
}

// Chains of named values nest only so deep: the value that would go deeper is
// refused when it is read; the ones before it keep their numbers. An
// evaluation that would still go deeper (values changed by hand after others
// read them) fails instead of exhausting the stack.
TEST_F(SkinValues, ChainsNestOnlySoDeep) {
  add_expression("v0", "1");
  for (int k = 1; k <= 200; ++k)
    add_expression("v" + std::to_string(k), "v" + std::to_string(k - 1) + " + 1");
  const auto value = [&](int k) {
    return dynamic_cast<rObjText*>(cDrawEntries::FindByName(&list, "v" + std::to_string(k))->Object());
  };
  const int last = cMathsOps::kMaxValueDepth - 1;
  EXPECT_TRUE(value(last)->value->resolved);
  EXPECT_EQ(value(last)->Number(), last + 1);
  EXPECT_FALSE(value(last + 1)->value->resolved);
  std::string log;
  skin->LogTexts(errRunTime, log);
  EXPECT_NE(log.find("{expression nests too deep} v" + std::to_string(last) + " + 1"), std::string::npos);
  // After the refused one the chain starts again from nothing.
  EXPECT_EQ(value(last + 2)->Number(), 1);

  // Nothing of the chain below was evaluated yet; u0 is then made as deep as
  // the bound allows, so the top of the chain needs twice the bound: the
  // whole evaluation fails and nothing of it is kept.
  for (const char* name : {"u", "w"}) {
    add_expression(std::string(name) + "0", "1");
    for (int k = 1; k < last; ++k)
      add_expression(name + std::to_string(k), name + std::to_string(k - 1) + " + 1");
  }
  const auto named = [&](const std::string& name) {
    return dynamic_cast<rObjText*>(cDrawEntries::FindByName(&list, name)->Object());
  };
  named("u0")->SetExpression("w" + std::to_string(last - 1), skin.get(), &list);
  EXPECT_TRUE(named("u0")->value->resolved);
  rObjText* top = named("u" + std::to_string(last - 1));
  EXPECT_EQ(top->Number(), 0);
  EXPECT_FALSE(top->value->expression->Evaluated());
  EXPECT_FALSE(named("u" + std::to_string(last / 2))->value->expression->Evaluated());
  EXPECT_EQ(named("w" + std::to_string(last - 1))->Number(), last);
}
