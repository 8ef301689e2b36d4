// The small painting skin through skinrender, as a person would run it: the
// pictures of three clock states against goldens checked by eye once, and the
// hot-zone masks. A picture off by more than 3 in any channel fails and
// leaves a difference picture beside the test's output.
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/skins/test_png_support.h"
#include "tests/skins/test_xfile_support.h"
#include "tools/qmpack/qm_pack.h"

namespace {

const std::string kPaint = std::string(CLOCK_SKINS_TESTDATA) + "/paint";

// Each test runs in a process of its own, side by side with the others.
std::string output_path(const std::string& name) {
  return testing::TempDir() + "/paint-" + std::to_string(getpid()) + "-" + name;
}

int run_skinrender(const std::string& arguments) {
  const std::string command = std::string("\"") + CLOCK_SKINRENDER + "\" " + arguments;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PaintPictures : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string text, error;
    std::ifstream in(kPaint + "/paint.qmm");
    text.assign(std::istreambuf_iterator<char>(in), {});
    rQmManifest manifest;
    tBytes container;
    ASSERT_TRUE(qm_read_manifest(text, kPaint, manifest, error) && qm_pack(manifest, container, error))
        << error;
    ASSERT_TRUE(qm_save_file(Container(), container, error)) << error;
  }
  static std::string Container() { return output_path("skin.QM"); }
};

// Every channel within 3 of the golden; else a difference picture (each
// channel's difference times 32) is written for a person to look at.
TEST_F(PaintPictures, ThreeStatesMatchTheirGoldens) {
  for (const char* state : {"NONE", "ALARM", "BEFORE"}) {
    SCOPED_TRACE(state);
    const std::string out = output_path(std::string(state) + ".png");
    ASSERT_EQ(run_skinrender("\"" + Container() + "\" \"" + out + "\" --state " + state), 0);
    rPicture actual, golden;
    ASSERT_TRUE(read_png(out, actual));
    ASSERT_TRUE(read_png(kPaint + "/golden-" + state + ".png", golden));
    ASSERT_EQ(actual.width, golden.width);
    ASSERT_EQ(actual.height, golden.height);
    ASSERT_EQ(actual.channels, 4);
    int worst = 0;
    std::vector<uint8_t> difference(actual.pixels.size());
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
      const int d = std::abs(int(actual.pixels[i]) - int(golden.pixels[i]));
      worst = std::max(worst, d);
      difference[i] = uint8_t(std::min(255, d * 32));
    }
    if (worst > 3) {
      const std::string diff = output_path(std::string(state) + "-difference.pam");
      std::ofstream pam(diff, std::ios::binary);
      pam << "P7\nWIDTH " << actual.width << "\nHEIGHT " << actual.height
          << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
      for (size_t i = 0; i < difference.size(); i += 4) {
        pam.write(reinterpret_cast<const char*>(&difference[i]), 3);
        pam.put(char(255));
      }
      ADD_FAILURE() << "off by " << worst << "; the difference is in " << diff;
    }
  }
}

// At 10:08:30 the hands stand where they should: the second hand's arrow
// tip on its end straight down, the minute hand towards 48 degrees.
TEST_F(PaintPictures, HandsAtTheDefaultMoment) {
  const std::string out = output_path("hands.png");
  ASSERT_EQ(run_skinrender("\"" + Container() + "\" \"" + out + "\" --pass hands"), 0);
  rPicture p;
  ASSERT_TRUE(read_png(out, p));
  auto at = [&](double x, double y) { return &p.pixels[(size_t(y) * p.width + size_t(x)) * 4]; };
  // The tip of the second hand's arrow, wider than the line, at (190, 302).
  EXPECT_GT(at(190, 296)[3], 200);
  EXPECT_GT(at(192, 295)[3], 100);
  EXPECT_EQ(at(194, 280)[3], 0);
  // The minute hand, 80 units out at 48 degrees from 12.
  const double a = 48 * 3.14159265358979 / 180;
  EXPECT_GT(at(190 + 80 * std::sin(a), 190 - 80 * std::cos(a))[3], 200);
  // The hour hand, 50 units out at 304 degrees.
  const double h = 304 * 3.14159265358979 / 180;
  EXPECT_GT(at(190 + 50 * std::sin(h), 190 - 50 * std::cos(h))[3], 200);
  EXPECT_EQ(at(190, 100)[3], 0);  // nothing at 12 o'clock
}

TEST_F(PaintPictures, FaceMaskIsTheFaceCircleAPolygonGivesNone) {
  const std::string out = output_path("face-mask.png");
  ASSERT_EQ(run_skinrender("\"" + Container() + "\" \"" + out + "\" --hitmask face --size 190"), 0);
  rPicture p;
  ASSERT_TRUE(read_png(out, p));
  ASSERT_EQ(p.channels, 1);
  ASSERT_EQ(p.width, 190u);
  EXPECT_EQ(p.pixels[95 * 190 + 95], 255);
  EXPECT_EQ(p.pixels[95 * 190 + 30], 255);  // 65 of the face radius 67
  EXPECT_EQ(p.pixels[95 * 190 + 25], 0);
  EXPECT_EQ(p.pixels[10 * 190 + 10], 0);

  // The same skin with its face hit entry a polygon: no zone at all.
  std::ifstream in(kPaint + "/skin.rf");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::string circle = "~{draw_circle <entry;type=MHIT;x=\"blen / 2\";y=\"blen / 2\";r=\"blen / 2\">}";
  const size_t where = text.find(circle);
  ASSERT_NE(where, std::string::npos);
  text.replace(
      where, circle.size(),
      "~{draw_polygon <entry;type=MHIT;closed=yes;points=[\"0\",\"0\",\"blen\",\"0\",\"blen\",\"blen\"]>}");
  const std::string document = output_path("polygon.rf");
  std::ofstream(document, std::ios::binary) << text;
  ASSERT_EQ(run_skinrender("\"" + document + "\" \"" + out + "\" --hitmask face"), 0);
  ASSERT_TRUE(read_png(out, p));
  for (uint8_t v : p.pixels) ASSERT_EQ(v, 0);
}

TEST_F(PaintPictures, ButtonZonesFollowTheState) {
  const struct {
    const char* zone;
    const char* state;
    bool present;
  } cases[] = {{"close", "NONE", true}, {"stop", "NONE", false},  {"stop", "ALARM", true},
               {"info", "NONE", true},  {"info", "ALARM", false}, {"rotate", "BEFORE", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.state);
    const std::string out = output_path(std::string("zone-") + c.zone + c.state + ".png");
    ASSERT_EQ(
        run_skinrender("\"" + Container() + "\" \"" + out + "\" --hitmask " + c.zone + " --state " + c.state),
        0);
    rPicture p;
    ASSERT_TRUE(read_png(out, p));
    size_t covered = 0;
    for (uint8_t v : p.pixels) covered += v == 255;
    // A square of side zlen (64.5 scene units).
    if (c.present)
      EXPECT_NEAR(double(covered), 64.5 * 64.5, 200);
    else
      EXPECT_EQ(covered, 0u);
  }
}

}  // namespace
