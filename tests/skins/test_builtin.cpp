// The built-in skin as the build makes it: its pictures through skinrender
// against goldens checked by eye once, its hot zones, what its painting
// reaches (skincover), its hover texts and picture option, and the document
// written back by the skin itself drawing the same pixels.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/qsf_platform_file.h"
#include "images/qsf_svg.h"
#include "render/qsf_agg_extensions.h"
#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_images.h"
#include "render/qsf_renderer_matrix.h"
#include "render/qsf_renderer_surface.h"
#include "skins/com_skins_loader.h"
#include "skins/com_skins_paint.h"
#include "skins/com_skins_pictures.h"
#include "skins/com_xfile.h"
#include "tests/skins/test_png_support.h"
#include "tests/skins/test_skin_document_support.h"
#include "tools/qmpack/qm_pack.h"

namespace {

const std::string kGoldens = std::string(CLOCK_SKINS_TESTDATA) + "/builtin";

std::string output_path(const std::string& name) {
  return testing::TempDir() + "/builtin-" + std::to_string(getpid()) + "-" + name;
}

int run(const char* tool, const std::string& arguments, std::string* out = nullptr) {
  const std::string captured = output_path("stdout.txt");
  std::string command = std::string("\"") + tool + "\" " + arguments;
  if (out != nullptr) command += " > \"" + captured + "\"";
  const int status = std::system(command.c_str());
  if (out != nullptr) {
    std::ifstream in(captured);
    out->assign(std::istreambuf_iterator<char>(in), {});
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::string& path) {
  return "\"" + path + "\"";
}

std::unique_ptr<rSkinClock> load_builtin() {
  cLoadSkin task(CLOCK_BUILTIN_SKIN, cnSkinSignature);
  if (!task.Start(false)) return nullptr;
  return std::unique_ptr<rSkinClock>(task.TakeClock());
}

// Pixels whose channels differ by more than 24 somewhere.
size_t pixels_apart(const rPicture& a, const rPicture& b) {
  size_t count = 0;
  for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4)
    for (int c = 0; c < 4; ++c)
      if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > 24) {
        ++count;
        break;
      }
  return count;
}

// Set CLOCK_WRITE_GOLDENS=1 to write the goldens anew (then look at them).
bool writing_goldens() {
  const char* v = std::getenv("CLOCK_WRITE_GOLDENS");
  return v != nullptr && std::string(v) == "1";
}

void expect_golden(const rPicture& actual, const std::string& name) {
  const std::string golden_path = kGoldens + "/" + name + ".png";
  if (writing_goldens()) {
    ASSERT_TRUE(write_png(golden_path, actual));
  }
  rPicture golden;
  ASSERT_TRUE(read_png(golden_path, golden)) << golden_path;
  const std::string diff = output_path(name + "-difference.pam");
  const int worst = compare_pictures(actual, golden, 3, diff);
  EXPECT_LE(worst, 3) << name << ": off by " << worst << "; the difference is in " << diff;
}

TEST(BuiltinSkin, FourStatesMatchTheirGoldensEachItsOwn) {
  const char* const states[] = {"NONE", "ALARM", "EVENT", "BEFORE"};
  std::vector<rPicture> pictures;
  for (const char* state : states) {
    SCOPED_TRACE(state);
    const std::string out = output_path(std::string(state) + ".png");
    ASSERT_EQ(run(CLOCK_SKINRENDER,
                  quoted(CLOCK_BUILTIN_SKIN) + " " + quoted(out) + " --size 380 --state " + state),
              0);
    rPicture p;
    ASSERT_TRUE(read_png(out, p));
    ASSERT_EQ(p.channels, 4);
    expect_golden(p, std::string("state-") + state);
    pictures.push_back(std::move(p));
  }
  // Every state shows something the others do not: the ripple of a ringing
  // state, its own text, the countdown line.
  for (size_t a = 0; a < pictures.size(); ++a)
    for (size_t b = a + 1; b < pictures.size(); ++b)
      EXPECT_GT(pixels_apart(pictures[a], pictures[b]), 400u) << states[a] << " and " << states[b];
}

// Both digit sets side by side, upright over italic, drawn four times their
// size, each glyph top-left at its cell.
TEST(BuiltinSkin, DigitSheetMatchesItsGolden) {
  constexpr int kCell = 12, kZoom = 4, kGlyphs = 11;
  rPicture sheet;
  sheet.width = kCell * kGlyphs * kZoom;
  sheet.height = 2 * 16 * kZoom;
  sheet.channels = 4;
  owned_rgba_buffer buffer;
  cSurfaceBitmapRGBA target;
  cRendererSurface surface;
  ASSERT_TRUE(buffer.Resize(int32_t(sheet.width), int32_t(sheet.height)));
  ASSERT_TRUE(target.Attach(&buffer));
  ASSERT_TRUE(surface.AttachSurface(&target));
  surface.FillSurface(0xFFFFFFFFu);
  rAffineMatrix zoom;
  matrix_identity(zoom);
  matrix_viewport(zoom, 5, 0, 0, sheet.width / kZoom, sheet.height / kZoom, 0, 0, sheet.width, sheet.height);
  surface.SetBaseMatrix(zoom, true);
  surface.SetSVGColorARGB(0xFF202020u);
  rAffineMatrix identity;
  matrix_identity(identity);
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < kGlyphs; ++i) {
      const std::string name = std::string(CLOCK_DIGITS_DIR) + "/digit_" + (row == 0 ? "n" : "i") +
                               (i < 10 ? std::string(1, char('0' + i)) : std::string("dot")) + ".svg";
      std::unique_ptr<cImageSVG> drawing(load_svg_file(file_name_from_native(name)));
      ASSERT_NE(drawing, nullptr) << name;
      surface.DrawSVG(drawing.get(), &identity, i * kCell + 2, row * 16 + 1.5);
    }
  sheet.pixels.resize(size_t(sheet.width) * sheet.height * 4);
  for (uint32_t y = 0; y < sheet.height; ++y) {
    const uint8_t* line = buffer.row_ptr(int32_t(y));
    std::copy(line, line + sheet.width * 4, sheet.pixels.begin() + size_t(y) * sheet.width * 4);
  }
  expect_golden(sheet, "digit-sheet");
  // Each cell holds ink: no glyph drew nothing.
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < kGlyphs; ++i) {
      size_t ink = 0;
      for (uint32_t y = row * 16 * kZoom; y < uint32_t(row + 1) * 16 * kZoom; ++y)
        for (uint32_t x = i * kCell * kZoom; x < uint32_t(i + 1) * kCell * kZoom; ++x)
          ink += sheet.pixels[(size_t(y) * sheet.width + x) * 4] < 128;
      EXPECT_GT(ink, 20u) << "row " << row << " glyph " << i;
    }
}

TEST(BuiltinSkin, FaceZoneIsTheFaceCircle) {
  const std::string out = output_path("face.png");
  ASSERT_EQ(run(CLOCK_SKINRENDER, quoted(CLOCK_BUILTIN_SKIN) + " " + quoted(out) + " --hitmask face"), 0);
  rPicture p;
  ASSERT_TRUE(read_png(out, p));
  ASSERT_EQ(p.channels, 1);
  ASSERT_EQ(p.width, 380u);
  // The face circle: radius blen / 2 = 134.35 about (190, 190).
  auto at = [&](int x, int y) { return p.pixels[size_t(y) * p.width + x]; };
  EXPECT_EQ(at(190, 190), 255);
  for (int d : {-130, 130}) {
    EXPECT_EQ(at(190 + d, 190), 255);
    EXPECT_EQ(at(190, 190 + d), 255);
  }
  for (int d : {-139, 139}) {
    EXPECT_EQ(at(190 + d, 190), 0);
    EXPECT_EQ(at(190, 190 + d), 0);
  }
  EXPECT_EQ(at(190 + 97, 190 + 97), 0);  // 137 out on the diagonal
  EXPECT_EQ(at(190 + 92, 190 + 92), 255);
  EXPECT_EQ(at(5, 5), 0);
}

TEST(BuiltinSkin, SixButtonsHaveZones) {
  const struct {
    const char* zone;
    const char* state;
  } cases[] = {{"close", "NONE"}, {"rotate", "NONE"}, {"resize", "NONE"},
               {"3d", "NONE"},    {"info", "NONE"},   {"stop", "ALARM"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    const std::string out = output_path(std::string("zone-") + c.zone + ".png");
    ASSERT_EQ(run(CLOCK_SKINRENDER, quoted(CLOCK_BUILTIN_SKIN) + " " + quoted(out) + " --hitmask " + c.zone +
                                        " --state " + c.state),
              0);
    rPicture p;
    ASSERT_TRUE(read_png(out, p));
    size_t covered = 0;
    for (uint8_t v : p.pixels) covered += v == 255;
    // A square of side zlen, 0.24 of the base length.
    const double side = 0.24 * 268.7006;
    EXPECT_NEAR(double(covered), side * side, 200);
  }
}

// What skincover says the painting reached: every opcode, group type, object
// type and template field the clock can paint, none left out; only what the
// interpreter passes over by design is marked so.
TEST(BuiltinSkin, PaintingReachesEverythingItCan) {
  std::string out;
  ASSERT_EQ(run(CLOCK_SKINCOVER, quoted(CLOCK_BUILTIN_SKIN), &out), 0);
  std::map<std::string, std::pair<int, std::string>> lines;
  std::istringstream in(out);
  std::string kind, name, reached;
  int present = 0;
  while (in >> kind >> name >> present >> reached) lines[kind + " " + name] = {present, reached};
  ASSERT_FALSE(lines.empty()) << out;
  const std::vector<std::string> skipped = {
      "opcode 0",       "opcode 43",     "opcode 45",      "group TEXTSHAPE",   "group NUMBERING",
      "group ROUTER",   "group SAMPLER", "group DISPLAY",  "group SKIPSECTION", "object TEXTBOX",
      "object NUMBBOX", "object ROUTER", "object THUMBBOX"};
  for (const std::string& s : skipped) {
    ASSERT_EQ(lines.count(s), 1u) << s;
    EXPECT_EQ(lines[s].second, "-") << s;
  }
  std::vector<std::string> wanted;
  for (int op = 1; op <= 44; ++op)
    if (op != 43) wanted.push_back("opcode " + std::to_string(op));
  for (const char* g : {"H360", "M360", "N360", "DATE", "TZONE", "DIGITS", "AMPM", "HHR", "HMN", "HSC",
                        "SPOT", "CONTENT", "ALARM", "COUNTDOWN", "ISSHOW", "ISOVER", "ISPUSH"})
    wanted.push_back(std::string("group ") + g);
  for (const char* o :
       {"HOUR", "DATE", "DIGITS", "TZONE", "AM", "PM", "ALARM", "BUTTON_BACK", "BUTTON_ICON", "BUTTON_CLOSE",
        "BUTTON_ROTATE", "BUTTON_RESIZE", "BUTTON_PERSP", "BUTTON_STOP", "BUTTON_INFO"})
    wanted.push_back(std::string("object ") + o);
  for (const char* f : {"text", "event", "msg", "info", "d", "ad", "ah", "am", "as"})
    wanted.push_back(std::string("field ") + f);
  for (const std::string& w : wanted) {
    ASSERT_EQ(lines.count(w), 1u) << w;
    EXPECT_GT(lines[w].first, 0) << w << " is not in the document";
    EXPECT_NE(lines[w].second, "-") << w;
    EXPECT_GT(std::atoi(lines[w].second.c_str()), 0) << w << " is never painted";
  }
  // Three ALARM groups (the alarm's, the event's and one for both) and the
  // four countdown windows, each painted in its own state.
  EXPECT_EQ(lines["group ALARM"], std::make_pair(3, std::string("3")));
  EXPECT_EQ(lines["group COUNTDOWN"], std::make_pair(4, std::string("4")));
}

TEST(BuiltinSkin, HoverTextsOfTheClockAndEachButton) {
  std::unique_ptr<rSkinClock> skin = load_builtin();
  ASSERT_NE(skin, nullptr);
  skin->UpdateSkinFlags();
  std::string text;
  skin->ClearHover();
  skin->over_clock = 1;
  skin->GetText(2, text);
  EXPECT_EQ(text, "Drag to move the clock");
  skin->over_clock = 0;
  const char* const expected[6] = {"Close the clock",          "Drag to turn the clock",
                                   "Drag to resize the clock", "Drag to tilt the clock",
                                   "Stop the alarm",           "The clock's alarm and countdown"};
  for (int i = 0; i < 6; ++i) {
    skin->ClearHover();
    skin->hover_marks[i] = 1;
    skin->GetText(2, text);
    EXPECT_EQ(text, expected[i]) << "button " << i;
  }
}

// The picture behind the dial shows only with the option on.
TEST(BuiltinSkin, ClockImageFollowsTheOption) {
  std::unique_ptr<rSkinClock> skin = load_builtin();
  ASSERT_NE(skin, nullptr);
  ASSERT_NE(skin->clock_image_entry, nullptr);
  EXPECT_EQ(skin->clock_image_entry->Name, "clock_image");
  auto paint = [&](uint8_t on) {
    skin->UseClockImage = on;
    owned_rgba_buffer buffer;
    cSurfaceBitmapRGBA target;
    cRendererSurface surface;
    EXPECT_TRUE(buffer.Resize(380, 380) && target.Attach(&buffer) && surface.AttachSurface(&target));
    surface.FillSurface(0);
    skin->PreparePaint(&surface, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, true, false);
    EXPECT_TRUE(skin->PaintBackground(true, false)) << skin->paint_error;
    skin->surface = nullptr;
    rPicture p;
    p.width = p.height = 380, p.channels = 4;
    for (int32_t y = 0; y < 380; ++y)
      p.pixels.insert(p.pixels.end(), buffer.row_ptr(y), buffer.row_ptr(y) + 380 * 4);
    return p;
  };
  const rPicture off = paint(0), on = paint(1), off_again = paint(0);
  EXPECT_EQ(pixels_apart(off, off_again), 0u);
  // Most of the dial, inside the clip, changes; nothing outside the round
  // clip and its border does (radius rim - 2 = 123.35 about the centre, the
  // border's pen 1.5 wide): no stroke of the picture's frame runs out over
  // the face or the bezel.
  EXPECT_GT(pixels_apart(off, on), 20000u);
  size_t outside_changed = 0;
  for (int y = 0; y < 380; ++y)
    for (int x = 0; x < 380; ++x) {
      const double dx = x + 0.5 - 190, dy = y + 0.5 - 190;
      if (dx * dx + dy * dy < 125.5 * 125.5) continue;
      const size_t i = (size_t(y) * 380 + x) * 4;
      for (int k = 0; k < 4; ++k)
        if (off.pixels[i + k] != on.pixels[i + k]) {
          ++outside_changed;
          break;
        }
    }
  EXPECT_EQ(outside_changed, 0u);
}

// Written back by the skin and read again, the document draws the same
// pixels in each state.
TEST(BuiltinSkin, WrittenAndReadAgainDrawsTheSamePixels) {
  std::unique_ptr<rSkinClock> skin = load_builtin();
  ASSERT_NE(skin, nullptr);
  cWriteFlow flow;
  flow.Open();
  flow.WriteLine(cnSkinSignature);
  flow.WriteLine("~\\quill@clock\\");
  // As the program saves a skin: its pictures numbered into the links first.
  cClonePictures pictures;
  ASSERT_TRUE(pictures.Collect(skin.get()));
  ASSERT_TRUE(skin->WriteSkinDocument(&flow, "  ", false));
  pictures.RestoreLinks();
  flow.WriteLine("~\\\\");
  std::string document(size_t(flow.Total()), '\0');
  flow.Seek(0);
  ASSERT_TRUE(flow.Read(document.data(), int32_t(document.size())));
  const std::string document_path = output_path("written.rf");
  std::ofstream(document_path, std::ios::binary) << document;

  std::string text, error;
  std::ifstream in(CLOCK_BUILTIN_MANIFEST);
  text.assign(std::istreambuf_iterator<char>(in), {});
  rQmManifest manifest;
  ASSERT_TRUE(qm_read_manifest(text, "/", manifest, error)) << error;
  manifest.document = document_path;
  tBytes container;
  ASSERT_TRUE(qm_pack(manifest, container, error)) << error;
  const std::string written = output_path("written.qm");
  ASSERT_TRUE(qm_save_file(written, container, error)) << error;

  for (const char* state : {"NONE", "ALARM", "BEFORE", "HOURS_BEFORE", "EVENT", "HOURS_AFTER", "AFTER"}) {
    SCOPED_TRACE(state);
    const std::string a = output_path(std::string("first-") + state + ".png");
    const std::string b = output_path(std::string("again-") + state + ".png");
    ASSERT_EQ(run(CLOCK_SKINRENDER, quoted(CLOCK_BUILTIN_SKIN) + " " + quoted(a) + " --state " + state), 0);
    ASSERT_EQ(run(CLOCK_SKINRENDER, quoted(written) + " " + quoted(b) + " --state " + state), 0);
    rPicture first, again;
    ASSERT_TRUE(read_png(a, first));
    ASSERT_TRUE(read_png(b, again));
    EXPECT_EQ(compare_pictures(again, first, 0, output_path(std::string(state) + "-written.pam")), 0);
  }
}

// What skincover counts on a small document: a group the options keep shut
// is present but not reached, nor is what it holds; an empty group is never
// reached; a ringing group's fields are reached in the ringing states.
TEST(SkinCover, CountsWhatThePaintingInterprets) {
  const std::string document = std::string(cnSkinSignature) + "\n" + kSkinHeader +
                               "~<UseDigits = no>\n"
                               "~<AlarmText = \"Wake\">\n"
                               "~[time <group>]\n"
                               "  ~[foreach <group;type=DIGITS>]\n"
                               "    ~{object <entry;type=DIGITS;x=\"0\";y=\"0\";mask=\"HH:MM\";style=FONT>}\n"
                               "  ~]\n"
                               "  ~[foreach <group;type=ALARM;name=clock_alarm>]\n"
                               "    ~{draw_string <entry;x=\"0\";y=\"0\";text=\"#text #hh\">}\n"
                               "  ~]\n"
                               "  ~[foreach <group;type=SPOT>]\n"
                               "  ~]\n"
                               "  ~{draw_string <entry;x=\"0\";y=\"0\";text=\"#[mm,digits=2]\">}\n"
                               "~]\n"
                               "~\\\\\n";
  const std::string path = output_path("cover.rf");
  std::ofstream(path, std::ios::binary) << document;
  std::string out;
  ASSERT_EQ(run(CLOCK_SKINCOVER, quoted(path), &out), 0);
  const char* const expected[] = {"opcode 6 2 2\n",        "opcode 41 3 1\n",     "opcode 42 1 0\n",
                                  "group DIGITS 1 0\n",    "group ALARM 1 1\n",   "group SPOT 1 0\n",
                                  "group COUNTDOWN 0 0\n", "object DIGITS 1 0\n", "object TEXTBOX 0 -\n",
                                  "opcode 43 0 -\n",       "field text 1 1\n",    "field hh 1 1\n",
                                  "field mm 1 1\n",        "field ss 0 0\n",     "field y 0 0\n",
                                  "field as 0 0\n"};
  // Whole lines: "opcode 6" is not "opcode 36".
  out.insert(out.begin(), '\n');
  for (const char* line : expected)
    EXPECT_NE(out.find("\n" + std::string(line)), std::string::npos) << line << out;
}

}  // namespace
