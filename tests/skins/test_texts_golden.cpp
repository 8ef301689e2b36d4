// The clock texts of a small test skin, as pictures checked by eye once: the
// date, the time in the three digit styles in the 12-hour view, AM and PM,
// and the countdown templates of the four countdown windows. Painted by
// skinrender as a person runs it, and by the library itself for the two
// hour windows, which the tool cannot be asked for. A picture off by more
// than 3 in any channel fails and leaves the picture and a difference picture
// beside the test's output. Besides, the dial's hour numbers, each against
// the same text drawn by a string entry where the number belongs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_platform_file.h"
#include "images/qsf_svg.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_font.h"
#include "render/qsf_renderer_images.h"
#include "render/qsf_renderer_surface.h"
#include "render/test_font_support.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_glyphs.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_templates.h"
#include "skins/com_skins_texts.h"
#include "tests/skins/test_png_support.h"
#include "tests/skins/test_skin_document_support.h"

namespace {

const std::string kTexts = std::string(CLOCK_SKINS_TESTDATA) + "/texts";

// Each test runs in a process of its own, side by side with the others.
std::string output_path(const std::string& name) {
  return testing::TempDir() + "/texts-" + std::to_string(getpid()) + "-" + name;
}

// Every channel within 3 of the golden; else the picture and a difference
// picture (each channel's difference times 32) are written for a person to
// look at. A missing golden fails the same way, leaving the picture.
void expect_golden(const rPicture& actual, const std::string& name) {
  rPicture golden;
  const std::string kept = output_path(name + ".png");
  if (!read_png(kTexts + "/golden-" + name + ".png", golden)) {
    write_png(kept, actual);
    ADD_FAILURE() << "no golden " << name << "; the picture is in " << kept;
    return;
  }
  ASSERT_EQ(actual.width, golden.width);
  ASSERT_EQ(actual.height, golden.height);
  ASSERT_EQ(actual.channels, 4);
  const std::string diff = output_path(name + "-difference.pam");
  const int worst = compare_pictures(actual, golden, 3, diff);
  if (worst <= 3) return;
  write_png(kept, actual);
  ADD_FAILURE() << name << " is off by " << worst << "; the picture is in " << kept << ", the difference in "
                << diff;
}

int run_skinrender(const std::string& arguments) {
  const std::string command = std::string("\"") + CLOCK_SKINRENDER + "\" " + arguments;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TextPictures, MomentsAndCountdownWindowsMatchTheirGoldens) {
  const struct {
    const char* name;
    const char* at;
    const char* state;
  } cases[] = {
      // Noon: the hour stays 12, PM; the afternoon hour 15 shows as 3.
      {"1230", "2026-12-19 12:30:00", "NONE"},
      {"1507", "2026-12-19 15:07:09", "NONE"},
      // In the morning AM; 5 days 8:18:55 to the event.
      {"BEFORE", "2026-12-19 09:41:05", "BEFORE"},
      // 2 days 2:30 after it, counted up.
      {"AFTER", "2026-12-26 20:30:00", "AFTER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = output_path(std::string("skinrender-") + c.name + ".png");
    ASSERT_EQ(
        run_skinrender("\"" + kTexts + "/skin.rf\" \"" + out + "\" --at \"" + c.at + "\" --state " + c.state),
        0);
    rPicture actual;
    ASSERT_TRUE(read_png(out, actual));
    expect_golden(actual, c.name);
  }
}

// ---------------------------------------------------------------------------
// Through the library
// ---------------------------------------------------------------------------

// The program's own digit drawings, read from the source tree the way the
// start-up sets read them from the program.
struct rDrawnGlyphs {
  rDigitGlyphs sets[2] = {rDigitGlyphs(false), rDigitGlyphs(true)};
  rDrawnGlyphs() {
    for (bool ndigit : {false, true}) {
      rDigitGlyphs& set = sets[ndigit];
      set.Destroy();
      for (int i = 0; i < rDigitGlyphs::kGlyphs; ++i) {
        const std::string name =
            std::string(ndigit ? "digit_n" : "digit_i") + (i < 10 ? std::to_string(i) : "dot");
        rDigitGlyphs::rGlyph& glyph = set.glyphs[i];
        glyph.drawing.reset(
            load_svg_file(file_name_from_native(std::string(CLOCK_DIGITS_DIR) + "/" + name + ".svg")));
        EXPECT_NE(glyph.drawing, nullptr) << name;
        if (!glyph.drawing) continue;
        rRectDouble bounds{};
        glyph.drawing->GetBounds(bounds);
        glyph.left = bounds.left, glyph.right = bounds.right;
        set.widest_width = std::max(set.widest_width, bounds.right - bounds.left);
      }
      for (rDigitGlyphs::rGlyph& glyph : set.glyphs)
        glyph.width_difference = set.widest_width - (glyph.right - glyph.left);
      digit_glyphs_install(ndigit, &set);
    }
  }
  ~rDrawnGlyphs() {
    digit_glyphs_install(false, nullptr);
    digit_glyphs_install(true, nullptr);
  }
};

// A scene-sized picture of the background and hands passes at a moment, in
// a clock state, with the pinned Arial; straight alpha, as skinrender gives.
class cScene {
 public:
  explicit cScene(int32_t size) : mSize(size) {
    EXPECT_TRUE(mBuffer.Resize(size, size));
    EXPECT_TRUE(mTarget.Attach(&mBuffer));
    EXPECT_TRUE(mSurface.AttachSurface(&mTarget));
    mSurface.FillSurface(0);
  }
  void Paint(rSkinClock& skin, const rDate& date, const rTime& time, uint8_t state = csNONE) {
    skin.ClockState = state;
    skin.UpdateSkinFlags();
    skin.RestartAnimation();
    for (bool hands : {false, true}) {
      skin.PreparePaint(&mSurface, mFont.get(), &date, &time, nullptr, nullptr, 0, 0, true, false);
      EXPECT_TRUE(hands ? skin.PaintHands(true, false) : skin.PaintBackground(true, false))
          << skin.paint_error;
      skin.surface = nullptr;
    }
  }
  rPicture Picture() const {
    rPicture p{uint32_t(mSize), uint32_t(mSize), 4, {}};
    for (int32_t y = 0; y < mSize; ++y)
      for (int32_t x = 0; x < mSize; ++x) {
        const uint8_t* s = mBuffer.row_ptr(y) + x * 4;
        for (int c = 0; c < 3; ++c)
          p.pixels.push_back(s[3] == 0 ? 0 : uint8_t(std::min(255, (s[c] * 255 + s[3] / 2) / s[3])));
        p.pixels.push_back(s[3]);
      }
    return p;
  }
  // The alpha of the pixel, and the ink in a square of side 2 r about (x, y).
  uint8_t Alpha(int x, int y) const { return mBuffer.row_ptr(y)[x * 4 + 3]; }
  int Ink(int x, int y, int r) const {
    int n = 0;
    for (int v = std::max(0, y - r); v < std::min(mSize, y + r); ++v)
      for (int u = std::max(0, x - r); u < std::min(mSize, x + r); ++u) n += Alpha(u, v) != 0;
    return n;
  }
  int AllInk() const { return Ink(mSize / 2, mSize / 2, mSize); }

 private:
  int32_t mSize;
  owned_rgba_buffer mBuffer;
  cSurfaceBitmapRGBA mTarget;
  cRendererSurface mSurface;
  std::unique_ptr<cFontWinTT> mFont = make_pinned_font();
};

bool read_skin_file(rSkinClock& skin, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return read_skin(skin, std::string((std::istreambuf_iterator<char>(in)), {}));
}

// The texts the string entries of the hands branch's countdown groups drew,
// by the group's name ("" for the untied one).
std::vector<std::pair<std::string, std::string>> countdown_texts(rSkinClock& skin) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (rDrawEntry* e = skin.BranchByCode(48)->Head(); e != nullptr; e = e->next) {
    if (e->EntryType != etCOUNTDOWN || e->List() == nullptr) continue;
    for (rDrawEntry* c = e->List()->Head(); c != nullptr; c = c->next) {
      auto* string = dynamic_cast<rObjString*>(c->Object());
      if (string == nullptr || string->chunks == nullptr) continue;
      std::string text;
      EXPECT_TRUE(string_template_text(&skin, &skin, string->chunks.get(), text));
      texts.emplace_back(e->Name, text);
    }
  }
  return texts;
}

TEST(TextPictures, HourWindowsMatchTheirGoldensAndEachWindowItsTexts) {
  rDrawnGlyphs glyphs;
  using tTexts = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    uint8_t state;
    rDate date;
    rTime time;
    bool golden;
    tTexts texts;
  } cases[] = {
      {"BEFORE",
       csBEFORE,
       {19, 12, 2026, 7},
       {9, 41, 5, 0},
       false,
       {{"", "Eve"}, {"event_before", "Eve in 5 days 08:18:55"}}},
      {"HOURS_BEFORE",
       csHOURS_BEFORE,
       {24, 12, 2026, 5},
       {15, 15, 15, 0},
       true,
       {{"", "Eve"}, {"event_hours_before", "Soon: 2:44:45"}}},
      // 62 whole minutes since the event, counted up.
      {"HOURS_AFTER",
       csHOURS_AFTER,
       {24, 12, 2026, 5},
       {19, 2, 3, 0},
       true,
       {{"", "Eve"}, {"event_hours_after", "Eve began 62 min ago"}}},
      {"AFTER",
       csAFTER,
       {26, 12, 2026, 7},
       {20, 30, 0, 0},
       false,
       {{"", "Eve"}, {"event_after", "Eve was 2 days, 02:30 ago"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rSkinClock skin;
    ASSERT_TRUE(read_skin_file(skin, kTexts + "/skin.rf")) << ::testing::PrintToString(skin_errors(skin));
    cScene scene(300);
    scene.Paint(skin, c.date, c.time, c.state);
    EXPECT_EQ(countdown_texts(skin), c.texts);
    if (c.golden) expect_golden(scene.Picture(), c.name);
  }
}

// ---------------------------------------------------------------------------
// The dial's hour numbers
// ---------------------------------------------------------------------------

// A back branch about the spot with the text style the numbers are drawn in.
std::string dial(const std::string& settings, const std::string& body) {
  return std::string(kSkinHeader) + settings +
         "~[back <group>]~{origin <kind=SPOT>}~<textcolor=[0,0,0]>~<textalign=[CENTER,CENTER]>"
         "~{font <face=\"Arial\";size=16.00>}" +
         body + "~]~\\\\\n";
}

std::string string_at(const char* text, const char* x, const char* y) {
  return std::string("~{draw_string <entry;x=\"") + x + "\";y=\"" + y + "\";text=\"" + text + "\">}";
}

// The numbers of a dial painted, against string entries drawing the texts
// where they belong: the same pixels within 3, and ink where each one is.
TEST(DialNumbers, EachNumberWhereAndWhatItShouldBe) {
  // The spot of the 380 scene is at (190, 190); the dial radius is 80 and
  // the numbers run clockwise from 3 at 0 degrees, 30 degrees apart.
  const char* const n360 =
      "~[foreach <group;type=N360;radius=\"80\";include=[%]>]"
      "~{object <entry;type=HOUR;style=FONT>}~]";
  auto numbers = [&](const std::string& include) {
    std::string text = n360;
    return text.replace(text.find('%'), 1, include);
  };
  const struct {
    const char* what;
    const char* settings;
    rTime time;
    std::string dial, reference;
    std::vector<std::pair<int, int>> inked;
  } cases[] = {
      {"3 at 0 degrees, 12 at 270",
       "",
       {10, 0, 0, 0},
       numbers("3,12"),
       string_at("3", "80", "0") + string_at("12", "0", "-80"),
       {{270, 190}, {190, 110}}},
      {"13 for 1 from noon",
       "~<Use1324View = yes>",
       {12, 5, 0, 0},
       numbers("1"),
       string_at("13", "40", "-69.28203230275509"),
       {{230, 121}}},
      {"1 before noon",
       "~<Use1324View = yes>",
       {11, 59, 0, 0},
       numbers("1"),
       string_at("1", "40", "-69.28203230275509"),
       {{230, 121}}},
      {"24 for 12 in the evening",
       "~<Use1324View = yes>",
       {23, 0, 0, 0},
       numbers("12"),
       string_at("24", "0", "-80"),
       {{190, 110}}},
      {"1 in the afternoon without the view",
       "",
       {15, 0, 0, 0},
       numbers("1"),
       string_at("1", "40", "-69.28203230275509"),
       {{230, 121}}},
      // An hour object in an hour-mark loop draws each mark's number, turned
      // with the mark, as a string in the same loop draws its text.
      {"H360 marks 3 and 6",
       "",
       {10, 0, 0, 0},
       "~[foreach <group;type=H360;include=[3,6]>]~{object <entry;type=HOUR;x=\"0\";y=\"-80\">}~]",
       "~[foreach <group;type=H360;include=[3]>]" + string_at("3", "0", "-80") +
           "~]~[foreach <group;type=H360;include=[6]>]" + string_at("6", "0", "-80") + "~]",
       {{270, 190}, {190, 270}}},
      {"H360 mark 3 from noon",
       "~<Use1324View = yes>",
       {15, 0, 0, 0},
       "~[foreach <group;type=H360;include=[3]>]~{object <entry;type=HOUR;x=\"0\";y=\"-80\">}~]",
       "~[foreach <group;type=H360;include=[3]>]" + string_at("15", "0", "-80") + "~]",
       {{270, 190}}},
  };
  const rDate date{19, 12, 2026, 7};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rSkinClock painted_skin, reference_skin;
    ASSERT_TRUE(read_skin(painted_skin, dial(c.settings, c.dial)))
        << ::testing::PrintToString(skin_errors(painted_skin));
    ASSERT_TRUE(read_skin(reference_skin, dial(c.settings, c.reference)))
        << ::testing::PrintToString(skin_errors(reference_skin));
    cScene painted(380), reference(380);
    painted.Paint(painted_skin, date, c.time);
    reference.Paint(reference_skin, date, c.time);
    for (const auto& [x, y] : c.inked) EXPECT_GT(reference.Ink(x, y, 8), 10) << x << "," << y;
    const int all = reference.AllInk();
    int inked_near = 0;
    for (const auto& [x, y] : c.inked) inked_near += reference.Ink(x, y, 16);
    EXPECT_EQ(inked_near, all) << "ink away from the numbers";
    const rPicture a = painted.Picture(), b = reference.Picture();
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
    EXPECT_LE(worst, 3);
  }
}

}  // namespace
