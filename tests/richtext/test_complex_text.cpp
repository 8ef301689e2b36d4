// Rich text laid out with fixed advances: every character 10 pixels wide and
// a space 5, every line 10 high, so that positions can be stated exactly.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/qsf_base_checks.h"
#include "core/qsf_base_exception_log.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_surface.h"
#include "render/qsf_renderer_text.h"
#include "richtext/qsf_complex_text.h"

namespace {

// Face files are named by path, so the tests that switch face or weight load the same glyphs on
// each run.
const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* kSansBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

// Ignores the surface, so a width depends on the text alone: "aa bb" gives 10 + 10 + 5 + 10 + 10 =
// 45. Only U' ' counts as a space; a no-break space is 10 wide.
rRectDouble fixed_measure(cRendererSurface&, const std::u32string& text) {
  double w = 0;
  for (char32_t c : text) w += c == U' ' ? 5 : 10;
  return rRectDouble{0, 0, w, 10};
}

// One text with a surface and font of its own. Members go in reverse order, so the text is
// destroyed before the font and surface it was formatted with. The surface has no target until a
// test attaches one; Format and Layout work here without it, Render does not.
struct Rich {
  owned_rgba_buffer buffer;
  cSurfaceBitmapRGBA target;
  cRendererSurface surface;
  cFontWinTT font;
  cComplexText text;

  // EXPECT is used because gtest's ASSERT macros cannot stand in a constructor. Bold is pinned as
  // well, since several markups turn it on.
  Rich() {
    font.PinFaceFile("Sans", 0, kSans);
    font.PinFaceFile("Sans", cnFontBold, kSansBold);
    EXPECT_TRUE(font.Select("Sans", 0, 16));
    text.SetMeasure(fixed_measure);
  }
  // Runs the stages in the order they need and stops at the first that fails. It may be called
  // again on the same object. Box needs option 1, since with option 0 a simple run becomes a
  // cBoxParagraph.
  bool Make(const std::string& markup, double width, uint8_t align = ALIGN_LEFT, uint8_t option = 1) {
    return text.SetText(markup) && text.Format(&surface, &font, align, ALIGN_TOP, 0, option) &&
           text.Layout(width);
  }
  // Throws for an index past the end and gives null when the entry holds no cBoxComplex. Callers
  // use the result unchecked, so after a leading block list they must ask for box 1.
  cBoxComplex* Box(size_t i) const { return dynamic_cast<cBoxComplex*>(text.Entries().at(i).box.get()); }
  // The x of each visible text bit of the first box, with its y.
  std::vector<std::pair<double, double>> TextPlaces(size_t box = 0) const {
    // Space and property bits are left out along with hidden ones, so an expected list has one
    // pair per word.
    std::vector<std::pair<double, double>> out;
    for (const rTextBit& b : Box(box)->bits)
      if ((b.kind == tbText || b.kind == tbWide) && b.visible) out.push_back({b.x, b.y});
    return out;
  }
};

using Places = std::vector<std::pair<double, double>>;

TEST(RichTextLayout, WrapsAtTheWidthAndHidesTheBreakingSpace) {
  Rich r;
  ASSERT_TRUE(r.Make("aa bb cc", 45));
  // "aa", the space and "bb" fill the 45 exactly (20 + 5 + 20). "cc" would need 25 more, so it
  // opens the second line at y 10.
  EXPECT_EQ(r.TextPlaces(), (Places{{0, 0}, {25, 0}, {0, 10}}));
  EXPECT_DOUBLE_EQ(r.text.GetTextWidth(), 45);
  EXPECT_DOUBLE_EQ(r.text.GetTextHeight(), 20);
  // A word wider than the width stands alone and widens the box.
  ASSERT_TRUE(r.Make("abcdefgh x", 30));
  EXPECT_EQ(r.TextPlaces(), (Places{{0, 0}, {0, 10}}));
  EXPECT_DOUBLE_EQ(r.text.GetTextWidth(), 80);
  // Width 0 never wraps; a line break at a line's start is hidden.
  ASSERT_TRUE(r.Make("aa bb cc~)~)dd", 0));
  // Two breaks stand before "dd", yet it moves down by one line of 10 and not by two.
  EXPECT_EQ(r.TextPlaces(), (Places{{0, 0}, {25, 0}, {50, 0}, {0, 10}}));
}

// "A B C" is 10 + 5 + 10 + 5 + 10 = 40 wide, which leaves 60 of 100. RIGHT starts at 60 and CENTER
// at 30. WIDTH shares the 60 between two gaps, so B stands at 10 + 5 + 30 = 45 and C at 90.
TEST(RichTextLayout, HorizontalAlignments) {
  // JUSTIFY stretches a line only when it wrapped: 40 + 5 + 40 leaves 10 of 95, which moves BBBB
  // from 45 to 55. A last line, or one ended by a break, stays as for LEFT, and so does the
  // unknown value "middle".
  struct Case {
    const char* markup;
    double width;
    Places places;
  } cases[] = {
      {"~{text <alignx=right>}A B C", 100, {{60, 0}, {75, 0}, {90, 0}}},
      {"~{text <alignx=center>}A B C", 100, {{30, 0}, {45, 0}, {60, 0}}},
      {"~{text <alignx=width>}A B C", 100, {{0, 0}, {45, 0}, {90, 0}}},
      {"~{text <alignx=justify>}A B C", 100, {{0, 0}, {15, 0}, {30, 0}}},
      {"~{text <alignx=JUSTIFY>}AAAA BBBB CCCC", 95, {{0, 0}, {55, 0}, {0, 10}}},
      {"~{text <alignx=justify>}A B~)C", 100, {{0, 0}, {15, 0}, {0, 10}}},
      {"~{text <alignx=middle>}A B C", 100, {{0, 0}, {15, 0}, {30, 0}}},
      // A trailing space does not count for RIGHT.
      {"~{text <alignx=right>}AAAA BBBB CCCC", 90, {{5, 0}, {50, 0}, {50, 10}}},
      // Width 0: centred within the widest line.
      {"~{text <alignx=center>}AAAA~)BB", 0, {{0, 0}, {10, 10}}},
  };
  for (const Case& c : cases) {
    Rich r;
    ASSERT_TRUE(r.Make(c.markup, c.width)) << c.markup;
    // A block list that yields a property is an entry ahead of the text box; when it yields none,
    // the text box is entry 0.
    size_t box = r.text.Entries().front().kind == leProperties ? 1 : 0;
    EXPECT_EQ(r.TextPlaces(box), c.places) << c.markup;
  }
}

TEST(RichTextLayout, SpacingAndVerticalAlignment) {
  Rich r;
  ASSERT_TRUE(r.Make("~{text <spacing=5>}a~)b", 100));
  // Two lines of 10 + 5 make 30, so the last line takes the spacing too.
  EXPECT_DOUBLE_EQ(r.text.GetTextHeight(), 30);
  ASSERT_TRUE(r.Make("~{text <spacing=\"+5\">}a~)b", 100));
  EXPECT_DOUBLE_EQ(r.text.GetTextHeight(), 20);  // a text is no number: skipped
  ASSERT_TRUE(r.Make("~{text <aligny=bottom>}a~)b", 100));
  // With the bottom alignment y is the lower edge of each line, 10 and 20 instead of 0 and 10. The
  // markup wins over the ALIGN_TOP that Make passes.
  EXPECT_EQ(r.TextPlaces(1), (Places{{0, 10}, {0, 20}}));
}

TEST(RichTextProperties, SpansRestoreWhatTheyChanged) {
  Rich r;
  ASSERT_TRUE(r.Make("~<b>x~> y", 100));
  EXPECT_EQ(r.font.GetStyle(), 0);  // Format gives the font back as it was
  const cTextBits& bits = r.Box(0)->bits;
  // The five bits are the opening property, "x", the restoring property, the space and "y".
  ASSERT_EQ(bits.size(), 5u);
  EXPECT_EQ(bits[0].kind, tbProperty);
  EXPECT_EQ(bits[2].kind, tbProperty);
  // The opener carries the new value and the closer the one that held before it, here bold 1 and
  // then 0. The opener's partner points at the closer's entry.
  auto* now = dynamic_cast<cPropertyStatus*>(bits[0].props->front()->prop.get());
  auto* was = dynamic_cast<cPropertyStatus*>(bits[2].props->front()->prop.get());
  ASSERT_TRUE(now && was);
  EXPECT_EQ(now->value, 1);
  EXPECT_EQ(was->value, 0);
  EXPECT_EQ(bits[0].props->front()->partner, bits[2].props->front().get());
  // Closed by name it is no span; "yes" is no boolean.
  for (const char* markup : {"~<b>x~<~b>", "~<b=yes>x~>"}) {
    // A span that cannot be used is no error: Make succeeds and the text simply gets no property
    // bits.
    ASSERT_TRUE(r.Make(markup, 100));
    for (const rTextBit& b : r.Box(0)->bits) EXPECT_NE(b.kind, tbProperty) << markup;
  }
  // Nothing between opener and closer: no entries at all.
  ASSERT_TRUE(r.Make("~<b>~>", 100));
  EXPECT_TRUE(r.text.Entries().empty());
}

TEST(RichTextProperties, CaptureMarksRestoreTheSurfaceOrTheBlockValue) {
  Rich r;
  ASSERT_TRUE(r.Make("~<ct=Red>x~>", 100));
  const cTextBits& bits = r.Box(0)->bits;
  // No earlier colour is known while formatting, so the opener is marked. The surface's colour is
  // set only after Make, so the value restored below must have been read during Render.
  EXPECT_EQ(bits[0].props->front()->mark, 1);
  ASSERT_TRUE(r.buffer.Resize(40, 20));
  ASSERT_TRUE(r.target.Attach(&r.buffer));
  ASSERT_TRUE(r.surface.AttachSurface(&r.target));
  r.surface.SetFont(&r.font);
  r.surface.SetTextColorARGB(0xFF00FF00u);
  ASSERT_TRUE(r.text.Render(&r.surface, 8, 0, 0, nullptr));
  // GetTextColor has red and blue the other way round from SetTextColorARGB. Green reads the same
  // either way, but the blue checked further down needs the swap.
  EXPECT_EQ(color_swap_rb(r.surface.GetTextColor()), 0xFF00FF00u);
  // After a block value the span restores that value without asking.
  ASSERT_TRUE(r.Make("~{text <ct=Blue>}~<ct=Red>x~>", 100));
  ASSERT_TRUE(r.text.Render(&r.surface, 8, 0, 0, nullptr));
  // The mask drops alpha, so only the colour is compared.
  EXPECT_EQ(color_swap_rb(r.surface.GetTextColor()) & 0xFFFFFFu, 0x0000FFu);
}

TEST(RichTextProperties, FontSizesVariablesAndCycles) {
  Rich r;
  // Format gives the font back, so the base of 10 points holds for each case in the loop.
  r.font.SetPointSize(10);
  // A bare number is absolute; a quoted text needs a sign and is relative to the 10 points: "+2"
  // gives 12 and "-10%" gives 9. "-20" would end below zero and is skipped, as are "+0" and text
  // left over after the number.
  struct Case {
    const char* markup;
    double points;  // 0: skipped
  } cases[] = {{"~{text <fs=11.5>}x", 11.5}, {"~{text <fs=\"+2\">}x", 12}, {"~{text <fs=\"-10%\">}x", 9},
               {"~{text <fs=\"+0\">}x", 0},  {"~{text <fs=\"2\">}x", 0},   {"~{text <fs=\"+5%x\">}x", 0},
               {"~{text <fs=\"-20\">}x", 0}, {"~{text <fs=-5>}x", 0},      {"~{text <#s=14;fs=#s>}x", 14}};
  for (const Case& c : cases) {
    ASSERT_TRUE(r.Make(c.markup, 100)) << c.markup;
    const auto& entries = r.text.Entries();
    // A list whose only property was skipped leaves no entry, so the text box comes first.
    bool has = entries.front().kind == leProperties;
    EXPECT_EQ(has, c.points > 0) << c.markup;
    if (has) {
      auto* p = dynamic_cast<cPropertyUnitValue*>(entries.front().props->front()->prop.get());
      ASSERT_TRUE(p != nullptr);
      EXPECT_NEAR(p->size, c.points, 1e-9) << c.markup;
    }
  }
  ASSERT_TRUE(r.Make("~{text <fs:px=14>}x", 100));
  EXPECT_EQ(dynamic_cast<cPropertyUnitValue*>(r.text.Entries().front().props->front()->prop.get())->unit,
            fsPixels);
  // Variables: found, missing, and referring back to themselves.
  ASSERT_TRUE(r.Make("~{text <#hi=Red>}~<ct=#hi>x~>", 100));
  EXPECT_EQ(r.Box(0)->bits[0].kind, tbProperty);
  // A name that is missing, a ring such as a to b to a, and a variable set in the span's own list
  // all drop the property only. The text is still formatted and begins with a plain text bit.
  for (const char* markup : {"~<ct=#nothing>x~>", "~{text <#a=#b;#b=#a>}~<ct=#a>x~>", "~<#c=Red;ct=#c>x~>"}) {
    ASSERT_TRUE(r.Make(markup, 100)) << markup;
    EXPECT_EQ(r.Box(0)->bits[0].kind, tbText) << markup;
  }
}

TEST(RichTextContent, BlanksBreaksAndEntities) {
  Rich r;
  // A space bit is shown as one underscore per count, so it cannot be mistaken for a no-break
  // space, which is part of a word's text.
  auto texts = [&](size_t box = 0) {
    std::vector<std::u32string> out;
    for (const rTextBit& b : r.Box(box)->bits)
      out.push_back(b.kind == tbSpace ? std::u32string(b.count, U'_') : b.text);
    return out;
  };
  using T = std::vector<std::u32string>;
  // Plain blanks collapse to one and a newline counts as a blank, while a tab vanishes and joins
  // the words. An explicit sp3 keeps its count and adds to a blank before it: 1 + 3 = 4 in a
  // single bit.
  struct Case {
    const char* markup;
    T bits;
  } cases[] = {
      {"Hello   world", {U"Hello", U"_", U"world"}},
      {"one\ntwo", {U"one", U"_", U"two"}},
      {"one\ttwo", {U"onetwo"}},
      {"x~(sp3)y", {U"x", U"___", U"y"}},
      {"x ~(sp3)y", {U"x", U"____", U"y"}},
      {"~(nbsp <count=3>)word", {U"   word"}},
      {"word~(nbsp)", {U"word\u00a0"}},
      {"~(~~~)", {U"~~~"}},
      {"a~($2014)b", {U"a\u2014b"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(r.Make(c.markup, 100)) << c.markup;
    EXPECT_EQ(texts(), c.bits) << c.markup;
  }
  // Wide text is measured like any other.
  ASSERT_TRUE(r.Make("a~($2014)b", 100));
  EXPECT_DOUBLE_EQ(r.text.GetTextWidth(), 30);
  // Paragraph marks: a box, a blank of n lines, a box.
  const double line = r.font.GetTextHeight();
  // The number after p is multiplied by count, so p2 with count 3 gives 6 lines. These use the
  // font's real text height, while the two text lines keep the measured 10 each.
  for (auto [markup, lines] :
       {std::pair{"a~(p)b", 1}, {"a~(p2)b", 2}, {"a~(p <count=3>)b", 3}, {"a~(p2 <count=3>)b", 6}}) {
    ASSERT_TRUE(r.Make(markup, 100)) << markup;
    ASSERT_EQ(r.text.Entries().size(), 3u) << markup;
    EXPECT_EQ(r.text.Entries()[1].kind, leFixed);
    EXPECT_DOUBLE_EQ(r.text.GetTextHeight(), 20 + lines * line) << markup;
  }
  // A block list between paragraphs is an entry of its own.
  ASSERT_TRUE(r.Make("a~(p)~{text <ct=Red>}b", 100));
  EXPECT_EQ(r.text.Entries()[2].kind, leProperties);
}

TEST(RichTextContent, SimpleRunsBecomeParagraphBoxesThatLayOut) {
  Rich r;
  // As with option 1, "aa bb" fills the 45 and "cc" wraps, which gives two lines.
  ASSERT_TRUE(r.Make("~<b>aa bb~> cc", 45, ALIGN_LEFT, 0));
  EXPECT_DOUBLE_EQ(r.text.GetTextHeight(), 20);
  ASSERT_TRUE(r.Make("~{text <ct=Red>}aa bb", 100, ALIGN_LEFT, 0));
  EXPECT_NE(dynamic_cast<cBoxParagraph*>(r.text.Entries()[1].box.get()), nullptr);
}

TEST(RichTextTags, LabelColumnsAndCounters) {
  // The column is as wide as its widest label and the text follows 10 further on: "1." takes 20,
  // so the text starts at 30. The number in the braces is the step, so {A+2} gives A, C, E and
  // {10-2} gives 10, 8. An unclosed brace makes no counter.
  struct Case {
    const char* markup;
    std::vector<std::u32string> labels;  // counter labels; empty: written labels
    // A ch counts 5 here. ch=3 asks for 15, but "[+]" needs 30 and wins; ch=8 gives 40, and
    // tpitch=4 puts the text at 44. 25% is taken of the layout width, 400.
    double label_width, text_x;
  } cases[] = {
      {"~[tags <tstyle=\"{1}.\">]~{tag}one~{tag}two~{tag}three~]", {U"1.", U"2.", U"3."}, 20, 30},
      {"~[tags <tstyle=\"({A+2})\">]~{tag}a~{tag}b~{tag}c~]", {U"(A)", U"(C)", U"(E)"}, 30, 40},
      {"~[tags <tstyle=\"[{10-2}]\">]~{tag}a~{tag}b~]", {U"[10]", U"[8]"}, 40, 50},
      {"~[tags <tstyle=\"{1\">]~{tag}[+]~}a~{tag}-~}b~]", {}, 30, 40},
      {"~[tags <twidth:ch=3>]~{tag}[+]~} First~(p)~{tag}[+]~}Second~]", {}, 30, 40},
      {"~[tags <twidth:ch=8;tpitch=4>]~{tag}x~}a~]", {}, 40, 44},
      {"~[tags <twidth=\"25%\">]~{tag}x~}a~]", {}, 100, 110},
  };
  for (const Case& c : cases) {
    Rich r;
    ASSERT_TRUE(r.Make(c.markup, 400)) << c.markup;
    ASSERT_EQ(r.text.Entries().size(), 1u) << c.markup;
    auto* tags = dynamic_cast<cBoxTags*>(r.text.Entries()[0].box.get());
    ASSERT_NE(tags, nullptr);
    EXPECT_DOUBLE_EQ(tags->mWTags, c.label_width) << c.markup;
    EXPECT_DOUBLE_EQ(tags->rows[0].text_x, c.text_x) << c.markup;
    // A row has either a counter label in tags or a written one in label, where tags stays null.
    if (c.labels.empty()) {
      EXPECT_EQ(tags->rows[0].tags, nullptr);
      EXPECT_FALSE(tags->rows[0].label->empty());
    } else {
      ASSERT_EQ(tags->rows.size(), c.labels.size());
      for (size_t i = 0; i < c.labels.size(); ++i)
        EXPECT_EQ(tags->rows[i].tags->text, c.labels[i]) << c.markup;
    }
  }
  // Written labels are right-aligned in the column; letters stop at Z.
  Rich r;
  ASSERT_TRUE(r.Make("~[tags]~{tag}xx~}a~{tag}x~}b~]", 400));
  auto* tags = dynamic_cast<cBoxTags*>(r.text.Entries()[0].box.get());
  // "xx" makes the column 20 wide, so "x" starts at 10 to end on the same edge.
  EXPECT_DOUBLE_EQ(tags->rows[1].label_x, 10);
  ASSERT_TRUE(r.Make("~[tags <tstyle=\"{Y+1}\">]~{tag}a~{tag}b~{tag}c~]", 400));
  tags = dynamic_cast<cBoxTags*>(r.text.Entries()[0].box.get());
  EXPECT_EQ(tags->rows[2].tags->text, U"Z");
  // Rows without tokens add nothing.
  ASSERT_TRUE(r.Make("~[tags]~{tag}~{tag}~]", 400));
  EXPECT_TRUE(r.text.Entries().empty());
}

TEST(RichTextLinks, OneLinkPerWordAndSpaceWithItsRectangle) {
  Rich r;
  EXPECT_TRUE(r.Make("plain text", 100));
  EXPECT_EQ(r.text.FirstLink(), nullptr);
  ASSERT_TRUE(r.Make("go ~<href=\"there\">ab cd ef~> gh", 200));
  std::vector<rRectDouble> rects;
  // NextLink takes no argument, so the text itself keeps the place in the walk that FirstLink
  // starts.
  for (rHyperLink* l = r.text.FirstLink(); l != nullptr; l = r.text.NextLink()) {
    EXPECT_EQ(hyperlink_target(l->target), "there");
    rects.push_back(l->rect);
  }
  // Three words and the two spaces between them. "go" and its space take 25, where "ab" starts;
  // "ef" follows at 25 + 20 + 5 + 20 + 5 = 75.
  ASSERT_EQ(rects.size(), 5u);
  EXPECT_DOUBLE_EQ(rects[0].left, 25);
  EXPECT_DOUBLE_EQ(rects[0].right, 45);
  EXPECT_DOUBLE_EQ(rects[4].left, 75);
  EXPECT_DOUBLE_EQ(rects[4].bottom, 10);
}

TEST(RichTextObject, StagesRefuseToRunEarly) {
  Rich r;
  // The code of the newest record, or 0 without one. Records count from 1, so Count() is the index
  // of the last.
  auto logged = [&] {
    const cExceptionLog* log = r.text.ExceptionLog();
    return log != nullptr && log->Count() > 0 ? log->Record(log->Count())->code : 0;
  };
  EXPECT_FALSE(r.text.Format(&r.surface, &r.font, ALIGN_LEFT, ALIGN_TOP, 0, 1));
  EXPECT_EQ(logged(), 279);
  ASSERT_TRUE(r.text.SetText("some text"));
  EXPECT_FALSE(r.text.Layout(100));
  EXPECT_FALSE(r.text.Render(&r.surface, 8, 0, 0, nullptr));
  // Before a layout the sizes read 0.
  EXPECT_EQ(r.text.GetTextWidth(), 0);
  EXPECT_EQ(r.text.GetBoxHeight(), 0);
  EXPECT_FALSE(r.text.Format(&r.surface, nullptr, ALIGN_LEFT, ALIGN_TOP, 0, 1));
  ASSERT_TRUE(r.text.Format(&r.surface, &r.font, ALIGN_LEFT, ALIGN_TOP, 0, 1));
  ASSERT_TRUE(r.text.Layout(100));
  // A negative width succeeds and keeps the box at 100. "some text" is 40 + 5 + 40 = 85 wide.
  EXPECT_TRUE(r.text.Layout(-1));
  EXPECT_DOUBLE_EQ(r.text.GetBoxWidth(), 100);
  EXPECT_DOUBLE_EQ(r.text.GetTextWidth(), 85);
  // No target attached.
  EXPECT_FALSE(r.text.Render(&r.surface, 8, 0, 0, nullptr));
  // A text that does not parse leaves the old one in place.
  EXPECT_FALSE(r.text.SetText("~<unclosed"));
  // The old text keeps its format as well, so it can be laid out without another Format.
  EXPECT_TRUE(r.text.Layout(100));
}

TEST(RichTextObject, FormatGivesTheFontBackEvenWhenTheTextChangesItAll) {
  Rich r;
  // The same two files swapped, which gives a second face with both weights.
  r.font.PinFaceFile("Other", 0, kSansBold);
  r.font.PinFaceFile("Other", cnFontBold, kSans);
  const double height = r.font.GetHeight();
  ASSERT_TRUE(r.Make("~{text <ff=Other;fs:px=30;b>}x", 100));
  EXPECT_EQ(r.font.GetFace(), "Sans");
  EXPECT_EQ(r.font.GetStyle(), 0);
  EXPECT_DOUBLE_EQ(r.font.GetHeight(), height);
}

TEST(RichTextObject, AFailedFormatLeavesNoFormatAndGivesTheFontBack) {
  Rich r;
  ASSERT_TRUE(r.Make("before", 100));
  const double height = r.font.GetHeight();
  // The exception must not leave Format, which returns false and logs it. The list asks for
  // another size and for bold, so the font has to be restored on this path too.
  r.text.SetMeasure(
      [](cRendererSurface&, const std::u32string&) -> rRectDouble { throw std::runtime_error("no"); });
  ASSERT_TRUE(r.text.SetText("~{text <fs:px=30;b>}x"));
  EXPECT_FALSE(r.text.Format(&r.surface, &r.font, ALIGN_LEFT, ALIGN_TOP, 0, 1));
  const cExceptionLog* log = r.text.ExceptionLog();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->Record(log->Count())->code, 287);
  EXPECT_EQ(r.font.GetStyle(), 0);
  EXPECT_DOUBLE_EQ(r.font.GetHeight(), height);
  // Nothing of the earlier format of "before" survives the failed one.
  EXPECT_FALSE(r.text.Layout(100));
  EXPECT_TRUE(r.text.Entries().empty());
}

TEST(RichTextObject, CachedBuildRebuildsOnlyOnChange) {
  Rich r;
  std::unique_ptr<cComplexText> slot;
  uint32_t crc = 0;
  ASSERT_TRUE(build_complex_text_cached("First line|second line||new paragraph", &r.surface, &r.font, slot,
                                        crc, 300, ALIGN_LEFT));
  ASSERT_NE(slot, nullptr);
  // Kept only to compare addresses; it must not be dereferenced once slot lets the object go.
  cComplexText* first = slot.get();
  EXPECT_NE(crc, 0u);
  ASSERT_TRUE(build_complex_text_cached("First line|second line||new paragraph", &r.surface, &r.font, slot,
                                        crc, 300, ALIGN_LEFT));
  EXPECT_EQ(slot.get(), first);
  ASSERT_TRUE(build_complex_text_cached("First line|second line||new paragraph", &r.surface, &r.font, slot,
                                        crc, 200, ALIGN_LEFT));
  // The text is the same, but a new width must still reach the layout.
  EXPECT_DOUBLE_EQ(slot->GetLayoutWidth(), 200);
  ASSERT_TRUE(build_complex_text_cached("", &r.surface, &r.font, slot, crc, 200, ALIGN_LEFT));
  // An empty text succeeds too, and clears both halves of the cache, the object and its checksum.
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(crc, 0u);
}

}  // namespace
