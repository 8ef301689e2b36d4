// Painted skins read from documents, probed pixel by pixel: the dial loops'
// marks where their sets say, the ringing distortion only inside its group, a
// skin that draws after its container is gone and a clone that draws like it.
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>

#include "render/qsf_renderer_context.h"
#include "render/qsf_renderer_surface.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_gradient.h"
#include "skins/com_skins_loader.h"
#include "skins/com_skins_objects.h"
#include "tests/skins/test_paint_support.h"
#include "tests/skins/test_skin_document_support.h"
#include "tools/qmpack/qm_pack.h"

namespace {

// One pass of a skin onto a cleared scene-sized surface.
class cPainted {
 public:
  cPainted() {
    EXPECT_TRUE(mBuffer.Resize(380, 380));
    EXPECT_TRUE(mTarget.Attach(&mBuffer));
    EXPECT_TRUE(mSurface.AttachSurface(&mTarget));
  }
  void Paint(rSkinClock& skin, uint8_t branch, const rTime* time = nullptr) {
    mSurface.FillSurface(0);
    skin.PreparePaint(&mSurface, nullptr, nullptr, time, nullptr, nullptr, 0, 0, true, false);
    const bool painted = branch == 47   ? skin.PaintBackground(true, false)
                         : branch == 48 ? skin.PaintHands(true, false)
                         : branch == 49 ? skin.PaintGlass(true, false)
                                        : skin.PaintControls(true, false);
    EXPECT_TRUE(painted) << skin.paint_error;
    skin.surface = nullptr;
  }
  uint8_t Alpha(double x, double y) const { return mBuffer.row_ptr(int(y))[int(x) * 4 + 3]; }
  uint32_t Rgb(double x, double y) const {
    const uint8_t* p = mBuffer.row_ptr(int(y)) + int(x) * 4;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  bool SamePixels(const cPainted& other) const {
    for (int y = 0; y < 380; ++y)
      if (std::memcmp(mBuffer.row_ptr(y), other.mBuffer.row_ptr(y), 380 * 4) != 0) return false;
    return true;
  }

 private:
  owned_rgba_buffer mBuffer;
  cSurfaceBitmapRGBA mTarget;
  cRendererSurface mSurface;
};

// A mark at angle a (degrees clockwise from 12) at radius r about the spot.
double mark_x(double a, double r) {
  return 190 + r * std::sin(a * std::numbers::pi / 180);
}
double mark_y(double a, double r) {
  return 190 - r * std::cos(a * std::numbers::pi / 180);
}

TEST(PaintProbes, HourMarksIncludedMinuteMarksExcluded) {
  rSkinClock skin;
  ASSERT_TRUE(
      read_skin(skin, skin_with_back("~<penoff>~<fillcolor=[0,0,0]>~{origin <kind=SPOT>}"
                                     "~[foreach <group;type=H360;include=[3,12]>]"
                                     "~{draw_rectangle <entry;x=\"-3\";y=\"-120\";dx=\"6\";dy=\"20\">}~]"
                                     "~[foreach <group;type=M360;exclude=[5,10,15,20,25,30,35,40,45,50,"
                                     "55,60]>]~{draw_rectangle <entry;x=\"-1\";y=\"-130\";dx=\"2\";"
                                     "dy=\"6\">}~]")))
      << ::testing::PrintToString(skin_errors(skin));
  cPainted painted;
  painted.Paint(skin, 47);
  // Hours 12 and 3 only, at radius 110.
  for (int hour = 1; hour <= 12; ++hour)
    EXPECT_EQ(painted.Alpha(mark_x(hour * 30, 110), mark_y(hour * 30, 110)) > 200, hour == 3 || hour == 12)
        << hour;
  // Minute ticks at radius 127, all but the multiples of five.
  for (int minute = 1; minute <= 60; ++minute)
    EXPECT_EQ(painted.Alpha(mark_x(minute * 6, 127), mark_y(minute * 6, 127)) > 100, minute % 5 != 0)
        << minute;
}

// The distortion of an animating gradient moves while the ALARM group rings
// and nowhere else.
TEST(PaintProbes, DistortionMovesOnlyInTheRingingAlarmGroup) {
  const std::string gradient =
      "~[gradient <name=\"%\";kind=RADIAL;animate=yes;duse=yes;dist=WAVE;dsms=10;dxph=yes;diph=0.5>]"
      "~{color_stop <offs=0;color=[255,0,0]>}~{color_stop <offs=1;color=[0,0,255]>}~]"
      "~<fillgradient=\"%\">~{draw_circle <entry;x=\"0\";y=\"0\";r=\"40\">}";
  auto named = [&](const std::string& name, const char* animate = "yes") {
    std::string text = gradient;
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%')) text.replace(at, 1, name);
    text.replace(text.find("animate=yes"), 11, std::string("animate=") + animate);
    return text;
  };
  rSkinClock skin;
  ASSERT_TRUE(read_skin(skin, std::string(kSkinHeader) + "~[time <group>]~{origin <kind=SPOT>}" +
                                  "~[foreach <group;type=ALARM>]" + named("ring") + named("fixed", "no") + "~]" +
                                  "~[foreach <group;type=SPOT>]" + named("still") + "~]~]~\\\\\n"))
      << ::testing::PrintToString(skin_errors(skin));
  auto distortion = [&](const char* name) -> rDistortionAnimation& {
    return dynamic_cast<rObjGradient*>(cDrawEntries::FindByName(skin.BranchByCode(48), name)->Object())
        ->distortion;
  };
  skin.ClockState = csALARM;
  cPainted painted;
  skin.animation_elapsed = 0;
  painted.Paint(skin, 48);
  const double start = distortion("ring").phase;
  skin.animation_elapsed = 500;
  painted.Paint(skin, 48);
  EXPECT_NE(distortion("ring").phase, start);
  EXPECT_DOUBLE_EQ(distortion("ring").last_time, 500);
  EXPECT_DOUBLE_EQ(distortion("still").last_time, 0);
  EXPECT_FALSE(distortion("still").on);
  // A gradient that does not ask to be animated stays as it is described.
  EXPECT_FALSE(distortion("fixed").on);
  EXPECT_DOUBLE_EQ(distortion("fixed").last_time, 0);
  // Ringing again starts from the descriptor's values.
  skin.animation_elapsed = 0;
  painted.Paint(skin, 48);
  EXPECT_DOUBLE_EQ(distortion("ring").phase, start);
  EXPECT_DOUBLE_EQ(distortion("ring").last_time, 0);
}

// Pictures and data are the skin's own: it draws after the container and the
// task that read it are gone, and its clone draws the same pixels.
TEST(PaintProbes, ALoadedSkinOutlivesItsContainerAndItsCloneDrawsAlike) {
  const std::string folder = std::string(CLOCK_SKINS_TESTDATA) + "/paint";
  std::string text, error;
  {
    std::ifstream in(folder + "/paint.qmm");
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  rQmManifest manifest;
  tBytes container;
  ASSERT_TRUE(qm_read_manifest(text, folder, manifest, error) && qm_pack(manifest, container, error))
      << error;
  std::unique_ptr<rSkinClock> skin;
  {
    auto flow = cMemoryFlow::CreateFrom(container.data(), int64_t(container.size()));
    ASSERT_TRUE(flow->Open());
    cLoadSkin task("", cnSkinSignature, flow.get());
    ASSERT_TRUE(task.Start(false));
    skin.reset(task.TakeClock());
  }
  container.assign(container.size(), 0);
  ASSERT_NE(skin, nullptr);
  std::unique_ptr<rSkinObject> clone(skin->Clone(error));
  ASSERT_NE(clone, nullptr) << error;
  auto* copy = dynamic_cast<rSkinClock*>(clone.get());
  ASSERT_NE(copy, nullptr);
  const rTime at{10, 8, 30, 0};
  for (uint8_t branch : {47, 48, 49}) {
    SCOPED_TRACE(int(branch));
    cPainted source, cloned;
    source.Paint(*skin, branch, &at);
    cloned.Paint(*copy, branch, &at);
    EXPECT_TRUE(source.SamePixels(cloned));
  }
  // The clock image is there: its picture shows through the round window,
  // the dial's own colour round it.
  cPainted back;
  back.Paint(*skin, 47, &at);
  const double face = skin->face_x;
  EXPECT_EQ(back.Rgb(face + 50, face + 150), 0xECE8D6u);
  EXPECT_NE(back.Rgb(face + 134, face + 150), 0xECE8D6u);
  EXPECT_EQ(back.Alpha(face + 134, face + 150), 255);
}

}  // namespace
