// Images and SVG documents loaded by file name: the codec by extension, the
// embedded-file table before the disk, and failures logged with a code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_resources.h"
#include "core/qsf_bitmaps.h"
#include "core/qsf_platform_file.h"
#include "images/qsf_svg.h"
#include "render/qsf_renderer_images.h"

namespace {

namespace fs = std::filesystem;

std::vector<char> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder of sample files under the build tree.
class ImageLoading : public testing::Test {
 protected:
  void SetUp() override {
    mFolder = fs::absolute("image-loading") / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(mFolder);
    fs::create_directories(mFolder);
  }
  std::string Copy(const fs::path& source, const std::string& name) {
    const fs::path target = mFolder / name;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return file_name_from_native(target.string());
  }
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path target = mFolder / name;
    std::ofstream(target, std::ios::binary) << text;
    return file_name_from_native(target.string());
  }
  fs::path mFolder;
};

const fs::path kPngSuite = fs::path(CLOCK_TESTDATA_DIR) / "pngsuite";
const fs::path kCorpus = fs::path(CLOCK_SOURCE_DIR) / "fuzz" / "corpus";
const std::string kSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect x=\"2\" y=\"3\" width=\"10\" height=\"4\"/></svg>";

int32_t last_code(const cException& log) {
  const cExceptionLog* l = log.ExceptionLog();
  return l != nullptr && l->Count() > 0 ? l->Record(l->Count())->code : 0;
}
std::string last_text(const cException& log) {
  const cExceptionLog* l = log.ExceptionLog();
  return l != nullptr && l->Count() > 0 ? l->Record(l->Count())->text : std::string();
}

}  // namespace

TEST_F(ImageLoading, EveryFormatFromTheDiskByItsExtension) {
  struct rCase {
    fs::path source;
    std::string name;
    int32_t width, height;
  };
  const rCase cases[] = {
      {kPngSuite / "basn2c08.png", "a.png", 32, 32},
      {kCorpus / "fuzz_jpeg" / "rgb8x8.jpg", "b.JPG", 8, 8},  // the case does not matter
      {kCorpus / "fuzz_jpeg" / "grey8x8.jpg", "c.jpeg", 8, 8},
      {kCorpus / "fuzz_jng" / "rgba8x6.jng", "d.Jng", 8, 6},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Copy(c.source, c.name);
    // Read-only files load: the loader never asks for write access.
    fs::permissions(mFolder / c.name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    cException log;
    std::unique_ptr<cImage> image(load_image_file(path, &log));
    ASSERT_NE(image, nullptr) << last_text(log);
    ASSERT_NE(image->Bitmap(0), nullptr);
    EXPECT_EQ(image->Bitmap(0)->Width(), c.width);
    EXPECT_EQ(image->Bitmap(0)->Height(), c.height);
  }
  const std::string svg_path = Write("e.svg", kSquare);
  std::unique_ptr<cImageSVG> svg(load_svg_file(svg_path));
  ASSERT_NE(svg, nullptr);
  rRectDouble b;
  svg->GetBounds(b);
  EXPECT_DOUBLE_EQ(b.left, 2);
  EXPECT_DOUBLE_EQ(b.bottom, 7);
}

TEST_F(ImageLoading, OtherExtensionsGiveNothingWithoutReadingTheFile) {
  // A PNG under a name the loader does not take is not read.
  const std::string gif = Copy(kPngSuite / "basn2c08.png", "picture.gif");
  const std::string png = Copy(kPngSuite / "basn2c08.png", "picture.png");
  const std::string svg = Write("drawing.svg", kSquare);
  cException log;
  EXPECT_EQ(load_image_file(gif, &log), nullptr);
  EXPECT_EQ(load_image_file(svg, &log), nullptr);
  EXPECT_EQ(load_svg_file(png, &log), nullptr);
  EXPECT_EQ(load_image_file(file_name_from_native((mFolder / "noextension").string()), &log), nullptr);
  EXPECT_EQ(log.ExceptionLog(), nullptr);  // nothing was attempted
}

TEST_F(ImageLoading, AnEmbeddedNameWinsOverTheDisk) {
  // The disk file is corrupt, the embedded entry of the same name (looked up
  // in any case) a valid PNG: only reading the entry succeeds.
  const std::string path = Copy(kPngSuite / "xcsn0g01.png", "embedded.png");
  ASSERT_EQ(load_image_file(path), nullptr);
  static const std::vector<char> valid = bytes_of(kPngSuite / "basn2c08.png");
  ASSERT_NE(resource_add(path, valid.data(), static_cast<int32_t>(valid.size())), nullptr);
  std::string upper = path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& name : {path, upper}) {
    cException log;
    std::unique_ptr<cImage> image(load_image_file(name, &log));
    ASSERT_NE(image, nullptr) << name << ": " << last_text(log);
    EXPECT_EQ(image->Bitmap(0)->Width(), 32);
  }
  // An SVG entry under a name no file has.
  static const std::string drawing = kSquare;
  const std::string svg_name = file_name_from_native((mFolder / "only-embedded.svg").string());
  ASSERT_NE(resource_add(svg_name, drawing.data(), static_cast<int32_t>(drawing.size())), nullptr);
  std::unique_ptr<cImageSVG> svg(load_svg_file(svg_name));
  EXPECT_NE(svg, nullptr);
}

TEST_F(ImageLoading, MissingAndCorruptFilesFailWithACodedError) {
  const std::string missing = file_name_from_native((mFolder / "missing.png").string());
  const std::string corrupt = Copy(kPngSuite / "xcsn0g01.png", "corrupt.png");
  const std::string broken_svg = Write("broken.svg", "<svg><rect x=\"1\"");
  const std::string bad_jpeg = Write("bad.jpg", "not a JPEG at all");
  struct rCase {
    std::string name;
    bool svg;
    const char* cause;  // part of the logged text
  };
  const rCase cases[] = {
      {missing, false, "missing.png"},
      {corrupt, false, "errPNGInvalidCRC"},
      {bad_jpeg, false, "bad.jpg"},
      {broken_svg, true, "broken.svg"},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.name);
    cException log;
    if (c.svg)
      EXPECT_EQ(load_svg_file(c.name, &log), nullptr);
    else
      EXPECT_EQ(load_image_file(c.name, &log), nullptr);
    EXPECT_EQ(last_code(log), errRunTime);
    EXPECT_NE(last_text(log).find(c.cause), std::string::npos) << last_text(log);
  }
  // Without a log the failure is only the answer.
  EXPECT_EQ(load_image_file(missing), nullptr);
}
