// The files the program carries: the built-in skin, the digit drawings and
// the icons are found under their registered names in any case, the skin's
// container is whole and its document reads without a single complaint.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/embedded_files.h"
#include "core/qsf_base_checks.h"
#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_resources.h"
#include "images/qsf_svg.h"
#include "render/qsf_renderer_images.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_glyphs.h"
#include "skins/com_skins_lint.h"
#include "skins/com_xfile.h"

namespace {

// Checks the data built into the program, both in its tables and through the loaders that use it.
// The fixture registers the files first, because resource_find and load_svg_file go by registered
// name; the icons have a registration of their own, which the icon test calls. The tests run from
// table order and picture sizes to loaded digit drawings. The last one unpacks the skin container,
// reads its document into an rSkinClock and lints the result.
class EmbeddedFiles : public ::testing::Test {
 protected:
  // Runs before each test in the same process, so registering has to bear being repeated.
  void SetUp() override { embedded_files_register(); }
};

TEST_F(EmbeddedFiles, TableOrderIsTheSkinTheBannerThenBothDigitSets) {
  // One skin, four banner pictures and two sets of eleven glyphs: 1 + 4 + 22 = 27.
  ASSERT_EQ(kEmbeddedFileCount, 27);
  EXPECT_STREQ(kEmbeddedFiles[0].name, "..\\ec.qm");
  const char* const kBanner[4] = {"..\\page-back-lmx.jpg", "..\\tw-logo-co+slog.svg", "..\\lmx-beta.svg",
                                  "..\\twback.svg"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(kEmbeddedFiles[1 + i].name, kBanner[i]);
  const char* const kGlyphs[11] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "dot"};
  // Glyph g of a set sits at 5 + set * 11 + g, so "..\digit_n3.svg" is entry 5 + 11 + 3 = 19.
  for (int set = 0; set < 2; ++set)
    for (int g = 0; g < 11; ++g)
      EXPECT_EQ(kEmbeddedFiles[5 + set * 11 + g].name,
                std::string("..\\digit_") + (set == 0 ? "i" : "n") + kGlyphs[g] + ".svg");
}

// The width and height a PNG's header gives; 0 x 0 for what is no PNG.
std::pair<uint32_t, uint32_t> png_size(const unsigned char* data, int32_t size) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The size is tested first, as the reads below go up to byte 23. The chunk name stands at byte
  // 12, after the 8-byte signature and a 4-byte length.
  if (size < 24 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
    return {0, 0};
  // PNG numbers have the high byte first: 00 00 00 20 gives 32. The bytes are widened before the
  // shift so that a high one cannot run into an int's sign bit.
  auto be32 = [data](int at) {
    return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 |
           data[at + 3];
  };
  return {be32(16), be32(20)};
}

TEST_F(EmbeddedFiles, TheFifteenIconsAndTheProgramsOwnArePictures) {
  // One number serves for both width and height, since these icons are square.
  const std::pair<const char*, uint32_t> kIcons[15] = {
      {"dlg_confirmation", 32}, {"dlg_custom", 32},  {"dlg_error", 32},   {"dlg_information", 32},
      {"dlg_warning", 32},      {"head_color", 24},  {"head_info", 24},   {"head_print", 24},
      {"down_alladd", 16},      {"down_alldel", 16}, {"down_hdd", 16},    {"down_tabadd", 16},
      {"down_tabdel", 16},      {"menu_help2", 16},  {"tool_preview", 16}};
  ASSERT_EQ(kEmbeddedIconCount, 15);
  embedded_icons_register();
  for (int i = 0; i < 15; ++i) {
    const std::string name = std::string("..\\") + kIcons[i].first + ".png";
    EXPECT_EQ(kEmbeddedIcons[i].name, name);
    EXPECT_EQ(png_size(kEmbeddedIcons[i].data, kEmbeddedIcons[i].size),
              std::make_pair(kIcons[i].second, kIcons[i].second))
        << name;
    std::string upper = name;
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the inner cast.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(resource_find(upper.c_str()), nullptr) << upper;
  }
  ASSERT_EQ(kProgramIconCount, 4);
  const uint32_t kSides[4] = {16, 32, 48, 64};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(png_size(kProgramIcons[i].data, kProgramIcons[i].size), std::make_pair(kSides[i], kSides[i]));
    // The program's icon is for its windows, not for the loaders.
    EXPECT_EQ(resource_find(kProgramIcons[i].name), nullptr) << kProgramIcons[i].name;
  }
}

TEST_F(EmbeddedFiles, DigitDrawingsAreFoundInAnyCaseAndDraw) {
  for (const char* name : {"..\\digit_i0.svg", "..\\DIGIT_I7.SVG", "..\\digit_idot.svg", "..\\Digit_N4.svg",
                           "..\\digit_ndot.svg"}) {
    ASSERT_NE(resource_find(name), nullptr) << name;
    // The loaded drawing belongs to the caller, so it is freed at the end of each round.
    std::unique_ptr<cImageSVG> svg(load_svg_file(name));
    ASSERT_NE(svg, nullptr) << name;
    rRectDouble bounds;
    svg->GetBounds(bounds);
    EXPECT_TRUE(bounds.IsValid()) << name;
    // Digits of about 7-9 by 13 units: the sizes the glyph layout is made for.
    EXPECT_LE(bounds.right - bounds.left, 10.0) << name;
    // This search minds letter case, so a dot's name in the list above must spell "dot" in small
    // letters to get the 3-unit limit.
    if (std::string(name).find("dot") == std::string::npos)
      EXPECT_NEAR(bounds.bottom - bounds.top, 13.0, 1.0) << name;
    else
      EXPECT_LE(bounds.bottom - bounds.top, 3.0) << name;
  }
}

TEST_F(EmbeddedFiles, BothGlyphSetsLoadAllElevenGlyphs) {
  for (const bool ndigit : {false, true}) {
    rDigitGlyphs set(ndigit);
    for (int g = 0; g < rDigitGlyphs::kGlyphs; ++g)
      EXPECT_NE(set.glyphs[g].drawing, nullptr) << rDigitGlyphs::FileName(ndigit, g);
    // The lower bound also catches a width that was never measured and stayed at zero.
    EXPECT_GT(set.widest_width, 6.0);
    EXPECT_LT(set.widest_width, 10.0);
  }
}

TEST_F(EmbeddedFiles, BuiltInSkinIsAWholeContainerWithACleanDocument) {
  // The table has this name in small letters, so finding it this way tests the lookup's disregard
  // of case as well.
  const rResourceEntry* entry = resource_find("..\\EC.QM");
  ASSERT_NE(entry, nullptr);
  EXPECT_LE(entry->size, 500000) << "a larger built-in skin would show the wait form at start";
  // Declared before the container that reads from it, so it is destroyed after it.
  auto flow = cMemoryFlow::CreateFrom(entry->data, entry->size);
  ASSERT_TRUE(flow->Open());
  cXFile file;
  ASSERT_TRUE(file.Open(flow.get(), cnSkinSignature));
  EXPECT_EQ(file.ImageCount(), 1u);
  EXPECT_EQ(file.DataCount(), 3u);
  std::unique_ptr<cMemoryFlow> document(file.GetDocument(true));
  ASSERT_NE(document, nullptr);
  // Rewinds, so the skin is read from the document's first byte.
  document->Seek(0);
  rSkinClock skin;
  ASSERT_TRUE(skin.LoadFromFlow(document.get()));
  // A skin may have no log at all, which counts as no complaints.
  EXPECT_EQ(skin.ExceptionLog() == nullptr ? 0u : skin.ExceptionLog()->Count(), 0u);
  std::vector<std::string> warnings;
  rSkinLinks links;
  skin_lint(skin, warnings, links);
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(skin.ClockName, "Larkspur Keepsake");
  EXPECT_TRUE(skin.CDownUsed);
  EXPECT_TRUE(skin.CDownCAnn);
}

}  // namespace
