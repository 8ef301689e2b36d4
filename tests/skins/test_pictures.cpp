// Pictures, SVG drawings and data blocks: taken from a container that is gone
// by the time they draw, cropped, clipped to a path, framed, and carried over
// by a clone.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "render/qsf_renderer_hittest.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_pictures.h"
#include "test_skin_document_support.h"
#include "test_xfile_support.h"
#include "tests/render/test_context_support.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (its header is not always installed).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#define PICTURES_COUNT_HEAP 1
#endif

namespace {

struct rRGBA {
  uint8_t r, g, b, a;
};

// A PNG file (8-bit RGBA, no filter) of the pixels the function gives.
tBytes png_of(uint32_t w, uint32_t h, const std::function<rRGBA(uint32_t, uint32_t)>& pixel) {
  tBytes raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) {
      const rRGBA p = pixel(x, y);
      raw.insert(raw.end(), {p.r, p.g, p.b, p.a});
    }
  }
  tBytes idat;
  EXPECT_TRUE(qm_deflate(raw.data(), raw.size(), idat));
  return rgba_png_around(w, h, idat);
}

// 40 x 20: a magenta band over the ten left columns, then red above blue.
rRGBA banded(uint32_t x, uint32_t y) {
  if (x < 10) return {255, 0, 255, 255};
  return y < 10 ? rRGBA{255, 0, 0, 255} : rRGBA{0, 0, 255, 255};
}

const char kCircleSVG[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
    "<circle cx=\"5\" cy=\"5\" r=\"4\" fill=\"#00ff00\"/></svg>";

tBytes zlib_of(std::string_view text) {
  tBytes stream;
  EXPECT_TRUE(qm_deflate(reinterpret_cast<const uint8_t*>(text.data()), text.size(), stream));
  return stream;
}

// A container of picture 1 (banded) and 2 (a half-transparent red square),
// the circle drawing as data 3 and a sound as data 20.
tBytes sample_container() {
  cQmWriter writer;
  writer.AddImage({40, 20, 1}, png_of(40, 20, banded));
  writer.AddImage({8, 8, 2}, png_of(8, 8, [](uint32_t, uint32_t) { return rRGBA{255, 0, 0, 128}; }));
  writer.AddData(3, zlib_of(kCircleSVG));
  writer.AddData(20, bytes_of("RIFF sound"));
  writer.AddData(21, bytes_of("not a zlib stream"));
  return writer.Finish();
}

// A skin read from `back` (the back branch) and `resources`, its pictures
// and data taken from the sample container, which is freed before it returns.
std::unique_ptr<rSkinClock> loaded_skin(const std::string& back, const std::string& resources = "") {
  auto skin = std::make_unique<rSkinClock>();
  const std::string document = std::string(kSkinHeader) + "~[resources <group>]\n" + resources + "\n~]\n" +
                               "~[back <group>]\n" + back + "\n~]\n~\\\\\n";
  EXPECT_TRUE(read_skin(*skin, document)) << testing::PrintToString(skin_errors(*skin));
  rOpenedContainer container(sample_container());
  EXPECT_TRUE(container.Open());
  for (uint8_t code = rSkinClock::kFirstBranch; code <= rSkinClock::kLastBranch; ++code)
    for (rDrawEntry* e = skin->BranchByCode(code)->Head(); e != nullptr; e = e->next)
      if (e->IsObject && e->Object() != nullptr) {
        EXPECT_TRUE(e->Object()->LoadImages(container.file.get())) << e->Name;
        EXPECT_TRUE(e->Object()->LoadData(container.file.get())) << e->Name;
      }
  skin->origin_x = skin->origin_y = 0;
  skin->rotation = 0;
  return skin;
}

rDrawEntry* entry_named(rSkinClock& skin, std::string_view name) {
  for (uint8_t code = rSkinClock::kFirstBranch; code <= rSkinClock::kLastBranch; ++code)
    if (rDrawEntry* e = cDrawEntries::FindByName(skin.BranchByCode(code), name)) return e;
  return nullptr;
}

// Draws every entry of the back branch that draws itself (pictures, SVGs,
// paths) onto the target.
void draw_back(rSkinClock& skin, rContextTarget& target) {
  for (rDrawEntry* e = skin.BranchByCode(rSkinClock::kFirstBranch + 1)->Head(); e != nullptr; e = e->next)
    if ((e->Opcode == opcImage || e->Opcode == opcSVG) && e->Object() != nullptr)
      e->Object()->Draw(&target.context, &skin);
}

bool is_colour(const rContextTarget& t, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  return t.Alpha(x, y) == 255 && t.Red(x, y) == r && t.Green(x, y) == g && t.Blue(x, y) == b;
}

std::string image_entry(const std::string& keys) {
  return "~{draw_image <entry;name=\"pic\";x=\"0\";y=\"0\";width=\"40\";height=\"20\";link=\"img:1\"" + keys +
         ">}";
}

}  // namespace

TEST(SkinPictures, TakenPictureOutlivesItsContainer) {
  auto skin = loaded_skin(image_entry(""));
  auto* image = dynamic_cast<rObjImage*>(entry_named(*skin, "pic")->Object());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->ImageCount(), 1);
  EXPECT_NE(image->ImageAt(1), nullptr);
  EXPECT_EQ(image->ImageAt(2), nullptr);
  EXPECT_TRUE(image->link.empty());
  rContextTarget target(40, 20);
  draw_back(*skin, target);
  target.WritePng("image_plain");
  EXPECT_TRUE(is_colour(target, 4, 5, 255, 0, 255));
  EXPECT_TRUE(is_colour(target, 25, 4, 255, 0, 0));
  EXPECT_TRUE(is_colour(target, 25, 15, 0, 0, 255));
}

TEST(SkinPictures, LoadingAnswersByTheLink) {
  struct rCase {
    const char* keys;
    bool loads;
    int32_t count;
  } cases[] = {
      {"", true, 1},
      {";webimg=yes", true, 0},       // a web address is not the container's
      {";link=\"img:9\"", false, 0},  // no such picture
      {";link=\"svg:1\"", true, 0},   // not a picture link: nothing to load
  };
  for (const rCase& c : cases) {
    rSkinClock skin;
    ASSERT_TRUE(read_skin(skin, skin_with_back(std::string("~{draw_image <entry;name=\"pic\";x=\"0\";y=\"0\";"
                                                           "width=\"4\";height=\"4\";link=\"img:1\"") +
                                               c.keys + ">}")));
    rOpenedContainer container(sample_container());
    ASSERT_TRUE(container.Open());
    rDrawObject* object = entry_named(skin, "pic")->Object();
    EXPECT_EQ(object->LoadImages(container.file.get()), c.loads) << c.keys;
    EXPECT_EQ(object->ImageCount(), c.count) << c.keys;
    EXPECT_TRUE(object->LoadImages(nullptr)) << c.keys;
  }
}

TEST(SkinPictures, CropsAndBoxesDrawWhatIsLeft) {
  struct rCase {
    const char* keys;
    bool draws;
    bool magenta_left;  // the band shows in the leftmost column
  } cases[] = {
      {"", true, true},
      {";cx1=10", true, false},          // the band is cut off, the rest stretched over the box
      {";cx1=-5;cy2=-3", true, true},    // a crop below 0 is none
      {";cx1=20;cx2=20", false, false},  // nothing of the picture is left
      {";cy1=15;cy2=5", false, false},
      {";width=\"1 / 0\"", false, false},  // a box that is not finite draws nothing
  };
  for (const rCase& c : cases) {
    auto skin = loaded_skin(image_entry(c.keys));
    rContextTarget target(40, 20);
    draw_back(*skin, target);
    EXPECT_EQ(target.Count() > 0, c.draws) << c.keys;
    if (!c.draws) continue;
    EXPECT_EQ(is_colour(target, 1, 5, 255, 0, 255), c.magenta_left) << c.keys;
    if (!c.magenta_left) {
      EXPECT_TRUE(is_colour(target, 1, 5, 255, 0, 0)) << c.keys;
      EXPECT_TRUE(is_colour(target, 1, 15, 0, 0, 255)) << c.keys;
      target.WritePng("image_cropped");
    }
  }
}

TEST(SkinPictures, CodecPicturesBlendAsStraightAlpha) {
  auto skin = loaded_skin(
      "~{draw_image <entry;name=\"pic\";x=\"0\";y=\"0\";width=\"8\";height=\"8\";link=\"img:2\">}");
  rContextTarget target(8, 8, 0xFF000000u);
  draw_back(*skin, target);
  // Half red over black is dark red; read as premultiplied it would stay full red.
  EXPECT_EQ(target.Alpha(4, 4), 255);
  EXPECT_NEAR(target.Red(4, 4), 128, 3);
  EXPECT_EQ(target.Green(4, 4), 0);
}

TEST(SkinPictures, ClockImageDrawsOnlyWithItsOption) {
  for (bool on : {false, true}) {
    auto skin = loaded_skin(
        "~{draw_image "
        "<entry;name=\"clock_image\";x=\"0\";y=\"0\";width=\"40\";height=\"20\";link=\"img:1\">}");
    skin->UseClockImage = on;
    rContextTarget target(40, 20);
    draw_back(*skin, target);
    EXPECT_EQ(target.Count() > 0, on);
  }
}

TEST(SkinPictures, RotatedImageTurnsAboutItsCentreAndLeavesTheOriginAsItWas) {
  // Drawn alone, and inside a pass where the skin hands its origin changes
  // to the surface itself: the turn is applied once either way.
  for (bool painting : {false, true}) {
    auto skin = loaded_skin(
        "~{draw_image <entry;name=\"turned\";x=\"0\";y=\"15\";width=\"40\";height=\"10\";angle=\"90\";"
        "link=\"img:1\">}\n"
        "~{draw_image <entry;name=\"after\";x=\"0\";y=\"0\";width=\"4\";height=\"4\";link=\"img:1\">}");
    rContextTarget target(40, 40);
    if (painting) skin->surface = &target.context;
    draw_back(*skin, target);
    skin->surface = nullptr;
    if (!painting) target.WritePng("image_rotated");
    // Turned clockwise a quarter: the band (the box's left end) is on top.
    EXPECT_TRUE(is_colour(target, 20, 3, 255, 0, 255)) << painting;
    EXPECT_EQ(target.Alpha(4, 20), 0) << painting;
    EXPECT_GT(target.Alpha(20, 38), 0) << painting;
    // The next image draws unturned at the origin.
    EXPECT_TRUE(is_colour(target, 2, 1, 255, 0, 0)) << painting;
    EXPECT_TRUE(is_colour(target, 2, 3, 0, 0, 255)) << painting;
  }
}

// The internal diamond clips a cropped, framed picture fitted to the box.
const char kDiamond[] =
    "~[draw_path <entry;name=\"diamond\";internal=yes>]"
    "~{moveto <x=\"50\";y=\"0\">}~{lineto <x=\"100\";y=\"50\">}~{lineto <x=\"50\";y=\"100\">}"
    "~{lineto <x=\"0\";y=\"50\">}~{close}~]\n"
    "~<pencolor=[0,0,0]>~<penwidth=2>~<fillcolor=[0,255,0]>\n";

TEST(SkinPictures, InternalPathClipsACroppedBorderedImage) {
  auto skin = loaded_skin(std::string(kDiamond) +
                          "~{draw_image <entry;name=\"pic\";x=\"10\";y=\"10\";width=\"60\";height=\"60\";"
                          "clip=\"diamond\";cx1=10;border=yes;link=\"img:1\">}");
  rContextTarget target(80, 80);
  target.context.SetPenColor(0xFF000000u);
  target.context.SetPenWidth(2);
  target.context.SetSolidPen();
  target.context.SetFillColor(0xFF00FF00u);
  target.context.FillOn();
  target.context.SetFillRule(0);
  draw_back(*skin, target);
  target.WritePng("image_clipped");
  // Inside the diamond: the picture without its band, red above blue.
  EXPECT_TRUE(is_colour(target, 40, 30, 255, 0, 0));
  EXPECT_TRUE(is_colour(target, 40, 50, 0, 0, 255));
  EXPECT_TRUE(is_colour(target, 22, 38, 255, 0, 0));
  // The box's corners are outside the clip, and the frame follows the diamond.
  EXPECT_EQ(target.Alpha(14, 14), 0);
  EXPECT_EQ(target.Alpha(66, 66), 0);
  EXPECT_TRUE(is_colour(target, 40, 10, 0, 0, 0) || is_colour(target, 40, 11, 0, 0, 0));
  // Kept as it always was: the fill rule stays even-odd; pen and fill are back.
  EXPECT_TRUE(target.context.IsEvenOdd());
  EXPECT_TRUE(target.context.HasFill());
  EXPECT_TRUE(target.context.HasPen());
  auto* image = dynamic_cast<rObjImage*>(entry_named(*skin, "pic")->Object());
  ASSERT_NE(image->clip_path, nullptr);
  const agg::rect_d bounds = image->clip_path->GetBounds();
  EXPECT_NEAR(bounds.x1, 10, 1e-9);
  EXPECT_NEAR(bounds.y2, 70, 1e-9);
}

TEST(SkinPictures, ClipMustBeAPathWithArea) {
  auto skin = loaded_skin(
      "~[draw_path <entry;name=\"flat\";internal=yes>]~{moveto <x=\"0\";y=\"5\">}~{lineto "
      "<x=\"9\";y=\"5\">}~]\n"
      "~{draw_line <entry;name=\"line\";x1=\"0\";y1=\"0\";x2=\"1\";y2=\"1\">}\n" +
      image_entry(";clip=\"flat\""));
  auto* image = dynamic_cast<rObjImage*>(entry_named(*skin, "pic")->Object());
  cDrawEntries* back = skin->BranchByCode(rSkinClock::kFirstBranch + 1);
  EXPECT_FALSE(image->SetClip("line", back));
  EXPECT_EQ(image->clip.target, nullptr);
  EXPECT_FALSE(image->SetClip("nothing", back));
  ASSERT_TRUE(image->SetClip("flat", back));
  // A clip without height lets nothing through.
  rContextTarget target(40, 20);
  draw_back(*skin, target);
  EXPECT_EQ(target.Count(), 0);
  EXPECT_EQ(image->BuildClipPath(false), nullptr);
}

TEST(SkinSVG, OwnDataAndResourceDrawTheDrawing) {
  auto skin = loaded_skin(
      "~{draw_svg <entry;name=\"own\";x=\"0\";y=\"0\";width=\"40\";height=\"40\";link=\"svg:3\">}\n"
      "~[draw_svg <entry;name=\"shared\";x=\"40\";y=\"0\";width=\"20\";height=\"20\";resource=\"glyph\">]~]",
      "~{draw_svg <entry;name=\"glyph\";x=\"0\";y=\"0\";width=\"5\";height=\"5\";link=\"svg:3\">}");
  rContextTarget target(60, 40);
  draw_back(*skin, target);
  target.WritePng("svg_own_and_resource");
  EXPECT_TRUE(is_colour(target, 20, 20, 0, 255, 0));
  EXPECT_EQ(target.Alpha(1, 1), 0);
  EXPECT_TRUE(is_colour(target, 50, 10, 0, 255, 0));
  EXPECT_EQ(target.Alpha(50, 30), 0);

  auto* own = dynamic_cast<rObjSVG*>(entry_named(*skin, "own")->Object());
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(own->GetData(bytes, length));
  const tBytes stored = zlib_of(kCircleSVG);
  EXPECT_EQ(tBytes(bytes, bytes + length), stored);
  auto* shared = dynamic_cast<rObjSVG*>(entry_named(*skin, "shared")->Object());
  EXPECT_FALSE(shared->HasData());
  EXPECT_EQ(shared->Drawing(), dynamic_cast<rObjSVG*>(entry_named(*skin, "glyph")->Object())->Drawing());
}

TEST(SkinSVG, BadStreamKeepsWhatTheEntryHad) {
  auto skin = loaded_skin(
      "~{draw_svg <entry;name=\"own\";x=\"0\";y=\"0\";width=\"40\";height=\"40\";link=\"svg:3\">}");
  auto* svg = dynamic_cast<rObjSVG*>(entry_named(*skin, "own")->Object());
  cImageSVG* before = svg->Drawing();
  ASSERT_NE(before, nullptr);
  rOpenedContainer container(sample_container());
  ASSERT_TRUE(container.Open());
  for (int32_t bad : {21, 99}) {  // not a zlib stream; no such block
    svg->data_index = bad;
    EXPECT_FALSE(svg->LoadData(container.file.get())) << bad;
    EXPECT_EQ(svg->Drawing(), before) << bad;
    EXPECT_TRUE(svg->HasData()) << bad;
  }
  // A fresh entry with only the bad stream has nothing to draw.
  rObjSVG fresh;
  fresh.data_index = 21;
  EXPECT_FALSE(fresh.LoadData(container.file.get()));
  EXPECT_FALSE(fresh.HasData());
  rContextTarget target(8, 8);
  fresh.Draw(&target.context, skin.get());
  EXPECT_EQ(target.Count(), 0);
}

namespace {

#if PICTURES_COUNT_HEAP
// The most bytes the process held at once since the last Reset, counted from
// the allocator's hooks.
struct rHeapPeak {
  static inline std::atomic<int64_t> now{0}, peak{0};
  static void Reset() { peak = now.load(); }
  static void OnMalloc(const volatile void*, size_t size) {
    const int64_t held = now += static_cast<int64_t>(size);
    int64_t seen = peak.load();
    while (held > seen && !peak.compare_exchange_weak(seen, held)) {
    }
  }
  static void OnFree(const volatile void* p) {
    if (p != nullptr) now -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
  }
  static void Install() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    (void)installed;
  }
};
#endif

// The zlib stream of a drawing padded with blanks to exactly `size` bytes,
// made a megabyte at a time.
tBytes padded_stream(int64_t size) {
  const std::string head = kCircleSVG;
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 1), Z_OK);
  tBytes out;
  std::string block(1 << 20, ' ');
  int64_t left = size;
  bool first = true;
  uint8_t buffer[1 << 16];
  while (true) {
    std::string piece = first ? head : std::string();
    first = false;
    const int64_t room = std::min<int64_t>(left - static_cast<int64_t>(piece.size()), int64_t{1} << 20);
    if (room > 0) piece.append(block, 0, static_cast<size_t>(room));
    left -= static_cast<int64_t>(piece.size());
    z.next_in = reinterpret_cast<Bytef*>(piece.data());
    z.avail_in = static_cast<uInt>(piece.size());
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
    if (left == 0) break;
  }
  deflateEnd(&z);
  return out;
}

}  // namespace

TEST(SkinSVG, InflatedDrawingsAreCappedAt32MiB) {
  constexpr int64_t kCap = int64_t{32} << 20;
  struct rCase {
    int64_t inflated;
    bool loads;
  } cases[] = {{kCap, true}, {kCap + 1, false}, {int64_t{128} << 20, false}};
#if PICTURES_COUNT_HEAP
  rHeapPeak::Install();
#endif
  for (const rCase& c : cases) {
    cQmWriter writer;
    writer.AddData(1, padded_stream(c.inflated));
    rOpenedContainer container(writer.Finish());
    ASSERT_TRUE(container.Open());
    rObjSVG svg;
    svg.data_index = 1;
#if PICTURES_COUNT_HEAP
    rHeapPeak::Reset();
    const int64_t base = rHeapPeak::peak;
#endif
    EXPECT_EQ(svg.LoadData(container.file.get()), c.loads) << c.inflated;
    EXPECT_EQ(svg.Drawing() != nullptr, c.loads) << c.inflated;
#if PICTURES_COUNT_HEAP
    // A refused stream is never inflated far past the cap: the inflater holds at
    // most the cap and a byte, and its last half while it grows.
    if (!c.loads) {
      EXPECT_LT(rHeapPeak::peak - base, 2 * kCap + (int64_t{8} << 20)) << c.inflated;
    }
#endif
  }
}

TEST(SkinEmbedded, DataIsTakenAsStored) {
  auto skin = loaded_skin("",
                          "~{embedded <entry;name=\"alarm_sound\";filename=\"a.wav\";link=\"uid:20\">}\n"
                          "~{embedded <entry;name=\"none\";filename=\"b.wav\">}");
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(entry_named(*skin, "alarm_sound")->Object()->GetData(bytes, length));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), "RIFF sound");
  EXPECT_FALSE(entry_named(*skin, "none")->Object()->HasData());
  rOpenedContainer container(sample_container());
  ASSERT_TRUE(container.Open());
  auto* missing = dynamic_cast<rObjEmbedded*>(entry_named(*skin, "alarm_sound")->Object());
  missing->data_index = 77;
  EXPECT_FALSE(missing->LoadData(container.file.get()));
  EXPECT_TRUE(missing->HasData());  // the old data stay
}

TEST(SkinClone, CopyDrawsLikeItsSource) {
  auto skin = loaded_skin(
      std::string(kDiamond) +
          "~{draw_image <entry;name=\"pic\";x=\"10\";y=\"10\";width=\"60\";height=\"60\";clip=\"diamond\";"
          "cx1=10;border=yes;link=\"img:1\">}\n"
          "~{draw_image <entry;name=\"waiting\";x=\"0\";y=\"0\";width=\"9\";height=\"9\";link=\"img:1\">}\n"
          "~{draw_svg <entry;name=\"own\";x=\"0\";y=\"60\";width=\"20\";height=\"20\";link=\"svg:3\">}\n"
          "~[draw_svg "
          "<entry;name=\"shared\";x=\"60\";y=\"60\";width=\"20\";height=\"20\";resource=\"glyph\">]~]",
      "~{draw_svg <entry;name=\"glyph\";x=\"0\";y=\"0\";width=\"5\";height=\"5\";link=\"svg:3\">}\n"
      "~{embedded <entry;name=\"alarm_sound\";filename=\"a.wav\";link=\"uid:20\">}");
  // One image whose picture never came: its link stays, and it draws nothing.
  auto* waiting = dynamic_cast<rObjImage*>(entry_named(*skin, "waiting")->Object());
  waiting->SetPicture(nullptr);
  waiting->link = "img:1";

  const int32_t link_before = entry_named(*skin, "pic")->LinkNumber;
  std::string error;
  std::unique_ptr<rSkinObject> copy(skin->Clone(error));
  ASSERT_NE(copy, nullptr) << error;
  auto* clone = dynamic_cast<rSkinClock*>(copy.get());
  clone->origin_x = clone->origin_y = 0;
  clone->rotation = 0;

  rContextTarget before(80, 80), after(80, 80);
  draw_back(*skin, before);
  draw_back(*clone, after);
  after.WritePng("clone");
  EXPECT_GT(before.Count(), 1000);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(before.Pixel(x, y)[c], after.Pixel(x, y)[c]) << x << "," << y << " channel " << c;
  EXPECT_EQ(entry_named(*skin, "pic")->LinkNumber, link_before);  // the source keeps its numbers
  EXPECT_EQ(dynamic_cast<rObjImage*>(entry_named(*clone, "waiting")->Object())->link, "img:1");
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(entry_named(*clone, "alarm_sound")->Object()->GetData(bytes, length));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), "RIFF sound");
  // Each holds its own picture: freeing the source leaves the copy whole.
  skin.reset();
  rContextTarget again(80, 80);
  draw_back(*clone, again);
  EXPECT_EQ(again.Sum(), after.Sum());
}

TEST(SkinPictures, HitCoverageIsThePictureNotItsFrame) {
  for (bool clipped : {false, true}) {
    auto skin = loaded_skin(std::string(kDiamond) +
                            "~{draw_image <entry;name=\"pic\";x=\"10\";y=\"10\";width=\"60\";height=\"60\";" +
                            (clipped ? "clip=\"diamond\";" : "") + "border=yes;link=\"img:1\">}");
    rContextTarget target(80, 80);
    target.context.SetPenColor(0xFF000000u);
    target.context.SetPenWidth(8);
    target.context.SetSolidPen();
    cHitTest hit;
    entry_named(*skin, "pic")->Object()->DrawRecorded(&target.context, skin.get(), &hit);
    EXPECT_TRUE(hit.HitContains(40, 40)) << clipped;
    EXPECT_EQ(hit.HitContains(13, 13), !clipped) << clipped;  // a box corner, outside the diamond
    EXPECT_FALSE(hit.HitContains(7, 40)) << clipped;          // under the frame only
    EXPECT_GT(target.Alpha(7, 40) + target.Alpha(11, 40), 0) << clipped;
  }
}

TEST(SkinSVG, MatrixOnlyWhenAskedForAndPresent) {
  const std::string matrix = "~[matrix <entry;name=\"triple\">]~{scale <x=\"3\";y=\"3\">}~]\n";
  struct rCase {
    const char* keys;
    bool large;  // drawn through the matrix: three times its natural 8 units
  } cases[] = {
      {";transform=\"triple\";usetransf=yes", true},
      {";transform=\"triple\";usetransf=no", false},
      {";usetransf=yes", false},  // nothing to go through: sized into the box
  };
  for (const rCase& c : cases) {
    auto skin = loaded_skin(matrix + "~{draw_svg <entry;name=\"s\";x=\"0\";y=\"0\";width=\"8\";height=\"8\"" +
                            c.keys + ";link=\"svg:3\">}");
    rContextTarget target(30, 30);
    draw_back(*skin, target);
    EXPECT_EQ(target.Alpha(20, 12) > 0, c.large) << c.keys;
    EXPECT_GT(target.Alpha(c.large ? 12 : 4, c.large ? 12 : 4), 0) << c.keys;
  }
}

TEST(SkinSVG, ChainedResourceIsRefusedAndTheEntryDrawsItsOwn) {
  auto skin = loaded_skin(
      "~[draw_svg <entry;name=\"third\";x=\"0\";y=\"0\";width=\"10\";height=\"10\";resource=\"second\";"
      "link=\"svg:3\">]~]",
      "~{draw_svg <entry;name=\"glyph\";x=\"0\";y=\"0\";width=\"5\";height=\"5\";link=\"svg:3\">}\n"
      "~[draw_svg <entry;name=\"second\";x=\"0\";y=\"0\";width=\"5\";height=\"5\";resource=\"glyph\">]~]");
  auto* third = dynamic_cast<rObjSVG*>(entry_named(*skin, "third")->Object());
  EXPECT_FALSE(third->uses_resource);
  ASSERT_NE(third->Drawing(), nullptr);
  EXPECT_EQ(third->Drawing(), third->drawing.get());
  rContextTarget target(10, 10);
  draw_back(*skin, target);
  EXPECT_TRUE(is_colour(target, 5, 5, 0, 255, 0));
}

TEST(SkinSVG, AnimationsMoveTheDrawingOnlyWhileRinging) {
  for (bool ringing : {false, true}) {
    auto skin = loaded_skin(
        "~[draw_svg <entry;name=\"s\";x=\"0\";y=\"0\";width=\"10\";height=\"10\";link=\"svg:3\">]"
        "~{animation@anCX <used=yes;kind=LINEAR;minv=-100;maxv=100;shft=20>}~]");
    skin->ringing = ringing;
    rContextTarget target(30, 10);
    draw_back(*skin, target);
    EXPECT_EQ(target.Alpha(5, 5) > 0, !ringing) << ringing;
    EXPECT_EQ(target.Alpha(25, 5) > 0, ringing) << ringing;
  }
}

TEST(SkinSVG, TakingAResourceLetsTheOwnDrawingGo) {
  auto skin = loaded_skin(
      "~{draw_svg <entry;name=\"s\";x=\"0\";y=\"0\";width=\"10\";height=\"10\";link=\"svg:3\">}",
      "~{draw_svg <entry;name=\"glyph\";x=\"0\";y=\"0\";width=\"5\";height=\"5\";link=\"svg:3\">}");
  auto* svg = dynamic_cast<rObjSVG*>(entry_named(*skin, "s")->Object());
  ASSERT_TRUE(svg->HasData());
  EXPECT_FALSE(svg->SetResource("nothing", skin.get()));
  EXPECT_TRUE(svg->HasData());  // a refused name changes nothing of the own drawing
  ASSERT_TRUE(svg->SetResource("glyph", skin.get()));
  EXPECT_FALSE(svg->HasData());
  EXPECT_EQ(svg->drawing, nullptr);
  EXPECT_EQ(svg->Drawing(), dynamic_cast<rObjSVG*>(entry_named(*skin, "glyph")->Object())->Drawing());
  EXPECT_TRUE(svg->SetResource("", skin.get()));
  EXPECT_FALSE(svg->uses_resource);
  EXPECT_EQ(svg->Drawing(), nullptr);
}

namespace {

// A gradient holding a picture as the gradient objects do, taking one from a
// list by its own number.
class cPictureGradient : public rObjGradient {
 public:
  ~cPictureGradient() override {
    if (held != nullptr) held->Release();
  }
  int32_t ImageCount() override { return held != nullptr ? 1 : 0; }
  cBitmap* ImageAt(int32_t n) override { return n == 1 ? held : nullptr; }
  bool AttachImages(cImageList* list) override {
    cImageList::rItem* item = list->FindById(gradient.refn);
    if (item == nullptr || item->object == nullptr) return false;
    held = item->object;
    item->object = nullptr;
    return true;
  }
  cBitmap* held = nullptr;
};

}  // namespace

// A bitmap gradient's picture goes with the copy, which draws after the
// source is gone.
TEST(SkinClone, GradientPictureGoesWithTheCopy) {
  auto skin = loaded_skin(image_entry(""));
  cBitmap* picture = dynamic_cast<rObjImage*>(entry_named(*skin, "pic")->Object())->picture->Share();
  auto g = std::make_unique<rObjGradient>();
  g->gradient.kind = 12;
  g->gradient.refn = 1;
  g->gradient.SetImage(picture);
  rDrawEntry* entry = skin->BranchByCode(rSkinClock::kFirstBranch + 1)->AddEntry();
  entry->Name = "tiles";
  entry->SetObject(opcGradient, std::move(g));
  std::string error;
  std::unique_ptr<rSkinObject> copy(skin->Clone(error));
  ASSERT_NE(copy, nullptr) << error;
  skin.reset();
  auto* copied =
      dynamic_cast<rObjGradient*>(entry_named(*dynamic_cast<rSkinClock*>(copy.get()), "tiles")->Object());
  ASSERT_NE(copied, nullptr);
  ASSERT_EQ(copied->ImageCount(), 1);
  EXPECT_EQ(copied->ImageAt(1)->Width(), 40);
  EXPECT_NE(copied->gradient.BuildGradient(), nullptr);
}

TEST(SkinClone, GradientPicturesKeepTheirNumbersAndImagesGoAbove) {
  // Two gradients share picture 4; an image still waits for picture 6.
  const std::string back_text = image_entry("") + "\n" +
                                "~{draw_image <entry;name=\"waiting\";x=\"0\";y=\"0\";width=\"9\";"
                                "height=\"9\";link=\"img:1\">}";
  auto source = loaded_skin(back_text), copy = loaded_skin(back_text);
  for (rSkinClock* skin : {source.get(), copy.get()}) {
    auto* waiting = dynamic_cast<rObjImage*>(entry_named(*skin, "waiting")->Object());
    waiting->SetPicture(nullptr);
    waiting->link = "img:6";
  }
  cDrawEntries* back = source->BranchByCode(rSkinClock::kFirstBranch + 1);
  cDrawEntries* copy_back = copy->BranchByCode(rSkinClock::kFirstBranch + 1);
  cPictureGradient* copied[2] = {};
  for (int k = 0; k < 2; ++k) {
    auto g = std::make_unique<cPictureGradient>();
    g->gradient.refn = 4;
    g->held = dynamic_cast<rObjImage*>(entry_named(*source, "pic")->Object())->picture->Share();
    back->AddEntry()->SetObject(opcGradient, std::move(g));
    auto h = std::make_unique<cPictureGradient>();
    h->gradient.refn = 4;
    copied[k] = h.get();
    copy_back->AddEntry()->SetObject(opcGradient, std::move(h));
  }
  // The copy's image reads the link the writer gives it.
  cClonePictures carried;
  ASSERT_TRUE(carried.Collect(source.get()));
  EXPECT_EQ(entry_named(*source, "pic")->LinkNumber, 7);
  EXPECT_EQ(entry_named(*source, "waiting")->LinkNumber, 0);
  auto* copy_image = dynamic_cast<rObjImage*>(entry_named(*copy, "pic")->Object());
  copy_image->SetPicture(nullptr);
  copy_image->link = "img:7";
  ASSERT_TRUE(carried.Attach(copy.get()));
  carried.RestoreLinks();
  EXPECT_EQ(copy_image->ImageCount(), 1);
  EXPECT_EQ(dynamic_cast<rObjImage*>(entry_named(*copy, "waiting")->Object())->ImageCount(), 0);
  ASSERT_NE(copied[0]->held, nullptr);
  ASSERT_NE(copied[1]->held, nullptr);
  EXPECT_NE(copied[0]->held, copied[1]->held);
  EXPECT_EQ(copied[0]->held->Width(), 40);
}
