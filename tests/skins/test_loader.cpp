// The skin loader, run inline as the shell runs it: every way a container can
// fail ends in state 4 with its own text and no skin; a good one reports its
// blocks and hands its skin over once.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include <string>
#include <vector>

#include "skins/com_skins_loader.h"
#include "tests/skins/test_xfile_support.h"
#include "tools/qmpack/qm_pack.h"

namespace {

const std::string kSample = std::string(CLOCK_SKINS_TESTDATA) + "/sample";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error here, so a wrong path shows only later, as a failed check on what was built
// from it.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

tBytes read_bytes(const std::string& path) {
  const std::string text = read_text(path);
  return tBytes(text.begin(), text.end());
}

// Changes the first occurrence only. When the pattern is absent the test is marked failed, but the
// text comes back unchanged and the test runs on.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The sample's pictures and data around the given document.
tBytes container_with(const std::string& document, bool with_images = true, bool with_data = true) {
  cQmWriter writer;
  EXPECT_TRUE(writer.AddDocument(document));
  // The last number of each triple is the one the document links to: img:1 is the face and img:2
  // the hand. A document that links to another number, such as img:7, finds no picture.
  if (with_images) {
    EXPECT_TRUE(writer.AddImage({20, 20, 1}, read_bytes(kSample + "/face.png")));
    EXPECT_TRUE(writer.AddImage({2, 5, 2}, read_bytes(kSample + "/hand.png")));
  }
  // The drawing is deflated before it is added, and its number 10 answers the document's svg:10
  // link.
  if (with_data) {
    tBytes svg;
    const tBytes plain = read_bytes(kSample + "/glyph.svg");
    EXPECT_TRUE(qm_deflate(plain.data(), plain.size(), svg));
    EXPECT_TRUE(writer.AddData(10, svg));
  }
  return writer.Finish();
}

std::string write_file(const std::string& name, const tBytes& bytes) {
  // The process id keeps test processes that run side by side from writing the same file.
  const std::string path = testing::TempDir() + "/loader-" + std::to_string(getpid()) + "-" + name;
  // An older file of this name may be read-only, since one test sets mode 0444, and could then
  // refuse to be opened for writing. The stream below is a temporary, so it is flushed and closed
  // before the path is returned.
  std::remove(path.c_str());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

std::string last_text(const cLoadSkin& task) {
  const cExceptionLog* log = task.ExceptionLog();
  // Records count from 1, so Record(Count()) is the latest one. No log and an empty log both give
  // an empty string.
  return log == nullptr || log->Count() == 0 ? std::string() : log->Record(log->Count())->text;
}

TEST(SkinLoader, EachFailureEndsInStateFourWithItsTextAndNoSkin) {
  const std::string skin = read_text(kSample + "/skin.rf");
  cQmWriter no_document;
  no_document.AddImage({20, 20, 1}, read_bytes(kSample + "/face.png"));
  cQmWriter bad_picture;
  bad_picture.AddDocument(skin);
  // The eight signature bytes of a PNG come first and no picture follows, so the data looks like a
  // PNG at its start but cannot be decoded.
  bad_picture.AddImage({20, 20, 1}, bytes_of("\x89PNG\r\n\x1a\nnot a picture at all"));
  cQmWriter bad_document;
  bad_document.AddChunk("xDOC", bytes_of("\x01garbage").data(), 8);

  // The rows follow the codes 1 to 8, with 2 and 2b telling a file from a flow. A file row without
  // bytes writes no file, which is how the missing file is made.
  const struct {
    const char* name;
    bool as_file;
    tBytes bytes;
    std::string text;
  } cases[] = {
      {"missing file", true, {}, "Failed to open source file !~)(code 1)"},
      {"no container file", true, bytes_of("hello"), "Wrong file format or data corruption !~)(code 2)"},
      {"no container flow", false, bytes_of("hello"), "Wrong file format or data corruption !~)(code 2b)"},
      {"no document", false, no_document.Finish(), "Wrong file format or data corruption !~)(code 3)"},
      {"damaged picture", false, bad_picture.Finish(), "Failed read embedded image !~)(code 4)"},
      {"damaged document", false, bad_document.Finish(), "Wrong file format or data corruption !~)(code 5)"},
      {"refused document", false,
       container_with(read_text(std::string(CLOCK_SKINS_TESTDATA) + "/lint/pe.rf")),
       "Failed reading document structure !~){PE9,PE138-HHR}~)(code 6)"},
      {"missing picture", false, container_with(replaced(skin, "img:2", "img:7")),
       "Failed to assign image !~)(code 7)"},
      {"missing data", false, container_with(replaced(skin, "svg:10", "svg:99")),
       "Failed to assign data !~)(code 8)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The task gets a bare pointer to the flow, so the flow is declared before it and destroyed
    // after it. Flow rows keep the path of a file that does not exist, so their later codes can
    // come only from the flow's bytes.
    std::unique_ptr<cMemoryFlow> flow;
    std::string path = testing::TempDir() + "/loader-no-such-file.qm";
    if (c.as_file && !c.bytes.empty()) path = write_file("case.qm", c.bytes);
    if (!c.as_file) flow = flow_over(c.bytes);
    cLoadSkin task(path, cnSkinSignature, flow.get());
    EXPECT_FALSE(task.Start(false));
    EXPECT_EQ(task.State(), wsFailed);
    EXPECT_EQ(last_text(task), c.text);
    EXPECT_EQ(task.TakeClock(), nullptr);
  }
}

TEST(SkinLoader, AGoodContainerReportsItsBlocksAndGivesItsSkinOnce) {
  const tBytes bytes = container_with(read_text(kSample + "/skin.rf"));
  const std::string path = write_file("good.qm", bytes);
  // Read-only on disk: a skin is only ever read.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  cLoadSkin task(path, cnSkinSignature);
  std::vector<std::string> statuses;
  task.OnStatus = [&](const void*) {
    std::string text;
    task.GetStatus(text);
    statuses.push_back(text);
  };
  ASSERT_TRUE(task.Start(false)) << last_text(task);
  EXPECT_EQ(task.State(), wsFinished);
  // Document, two pictures and one data entry are reported as three blocks, while the document
  // alone, in the next test, is one.
  EXPECT_EQ(statuses,
            (std::vector<std::string>{"File Block: 1 of 3", "File Block: 2 of 3", "File Block: 3 of 3"}));
  // The value fits the share of blocks before the current one: at block 3 of 3 that is 2/3,
  // rounded to 67, and at block 1 of 1 it is 0.
  EXPECT_EQ(task.GetProgress(), 67);
  EXPECT_FALSE(task.Start(false));  // a task runs once

  // The caller owns what TakeClock gives, hence the unique_ptr; a second call gives null, so the
  // skin cannot be freed twice.
  std::unique_ptr<rSkinClock> skin(task.TakeClock());
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(task.TakeClock(), nullptr);
  EXPECT_EQ(skin->ClockName, "Sample");
  // The pictures and the drawing outlive the container.
  ASSERT_NE(skin->clock_image_entry, nullptr);
  EXPECT_EQ(skin->clock_image_entry->Object()->ImageCount(), 1);
  EXPECT_NE(skin->clock_image_entry->Object()->ImageAt(1), nullptr);
  // Code 48 is the branch PaintHands draws. Data of some length behind its SVG entry shows that
  // the svg:10 link was resolved.
  rDrawEntry* svg = cDrawEntries::FindByKind(skin->BranchByCode(48), opcSVG, etNONE);
  ASSERT_NE(svg, nullptr);
  const uint8_t* data = nullptr;
  int32_t length = 0;
  EXPECT_TRUE(svg->Object()->GetData(data, length));
  EXPECT_GT(length, 0);
  std::remove(path.c_str());
}

TEST(SkinLoader, AContainerWithoutPicturesIsOneBlock) {
  cQmWriter writer;
  // Both picture links are cut, as a link without its picture fails the load with code 7. The
  // svg:10 link stays, and the load is expected to succeed although no data was added.
  writer.AddDocument(
      replaced(replaced(read_text(kSample + "/skin.rf"), "link=\"img:1\"", ""), "link=\"img:2\"", ""));
  const tBytes bytes = writer.Finish();
  auto flow = flow_over(bytes);
  cLoadSkin task("", cnSkinSignature, flow.get());
  ASSERT_TRUE(task.Start(false)) << last_text(task);
  std::string status;
  task.GetStatus(status);
  EXPECT_EQ(status, "File Block: 1 of 1");
  EXPECT_EQ(task.GetProgress(), 0);
}

TEST(SkinLoader, AnAbortBeforeTheFirstBlockFailsTheLoad) {
  const tBytes bytes = container_with(read_text(kSample + "/skin.rf"));
  auto flow = flow_over(bytes);
  cLoadSkin task("", cnSkinSignature, flow.get());
  // The stop is asked for before the task has started and has to be remembered until Start. The
  // container is a good one, so the failure comes from the stop alone, and it ends in the same
  // state as a damaged file.
  EXPECT_TRUE(task.Stop(true));
  EXPECT_FALSE(task.Start(false));
  EXPECT_EQ(task.State(), wsFailed);
  EXPECT_EQ(task.TakeClock(), nullptr);
}

}  // namespace
