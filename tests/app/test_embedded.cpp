// The files the program carries: the built-in skin and the digit drawings are
// found under their registered names in any case, the skin's container is
// whole and its document reads without a single complaint.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/embedded_files.h"
#include "core/qsf_base.h"
#include "images/qsf_svg.h"
#include "render/qsf_renderer.h"
#include "skins/com_skins.h"
#include "skins/com_skins_lint.h"
#include "skins/com_xfile.h"

namespace {

class EmbeddedFiles : public ::testing::Test {
 protected:
  void SetUp() override { embedded_files_register(); }
};

TEST_F(EmbeddedFiles, TableOrderIsTheSkinTheBannerThenBothDigitSets) {
  ASSERT_EQ(kEmbeddedFileCount, 27);
  EXPECT_STREQ(kEmbeddedFiles[0].name, "..\\ec.qm");
  const char* const kBanner[4] = {"..\\page-back-lmx.jpg", "..\\tw-logo-co+slog.svg", "..\\lmx-beta.svg",
                                  "..\\twback.svg"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(kEmbeddedFiles[1 + i].name, kBanner[i]);
  const char* const kGlyphs[11] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "dot"};
  for (int set = 0; set < 2; ++set)
    for (int g = 0; g < 11; ++g)
      EXPECT_EQ(kEmbeddedFiles[5 + set * 11 + g].name,
                std::string("..\\digit_") + (set == 0 ? "i" : "n") + kGlyphs[g] + ".svg");
}

TEST_F(EmbeddedFiles, DigitDrawingsAreFoundInAnyCaseAndDraw) {
  for (const char* name : {"..\\digit_i0.svg", "..\\DIGIT_I7.SVG", "..\\digit_idot.svg", "..\\Digit_N4.svg",
                           "..\\digit_ndot.svg"}) {
    ASSERT_NE(resource_find(name), nullptr) << name;
    std::unique_ptr<cImageSVG> svg(load_svg_file(name));
    ASSERT_NE(svg, nullptr) << name;
    rRectDouble bounds;
    svg->GetBounds(bounds);
    EXPECT_TRUE(bounds.IsValid()) << name;
    // Digits of about 7-9 by 13 units: the sizes the glyph layout is made for.
    EXPECT_LE(bounds.right - bounds.left, 10.0) << name;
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
    EXPECT_GT(set.widest_width, 6.0);
    EXPECT_LT(set.widest_width, 10.0);
  }
}

TEST_F(EmbeddedFiles, BuiltInSkinIsAWholeContainerWithACleanDocument) {
  const rResourceEntry* entry = resource_find("..\\EC.QM");
  ASSERT_NE(entry, nullptr);
  EXPECT_LE(entry->size, 500000) << "a larger built-in skin would show the wait form at start";
  auto flow = cMemoryFlow::CreateFrom(entry->data, entry->size);
  ASSERT_TRUE(flow->Open());
  cXFile file;
  ASSERT_TRUE(file.Open(flow.get(), cnSkinSignature));
  EXPECT_EQ(file.ImageCount(), 1u);
  EXPECT_EQ(file.DataCount(), 3u);
  std::unique_ptr<cMemoryFlow> document(file.GetDocument(true));
  ASSERT_NE(document, nullptr);
  document->Seek(0);
  rSkinClock skin;
  ASSERT_TRUE(skin.LoadFromFlow(document.get()));
  EXPECT_EQ(skin.ExceptionLog() == nullptr ? 0u : skin.ExceptionLog()->Count(), 0u);
  std::vector<std::string> warnings;
  rSkinLinks links;
  skin_lint(skin, warnings, links);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(skin.ClockName, "Larkspur Keepsake");
  EXPECT_TRUE(skin.CDownUsed);
  EXPECT_TRUE(skin.CDownCAnn);
}

}  // namespace
