// The skin loader's body: open the container, decode its pictures, read the
// document, then hand pictures and data to the entries. Pictures and data are
// taken from the container, which is freed when the body ends.
#include "core/qsf_base_strings.h"
#include "skins/com_skins_loader.h"
#include "skins/com_skins_objects.h"

#include <cmath>
#include <vector>

#include "core/qsf_platform_file.h"
#include "skins/com_xfile.h"

namespace {

// The texts are the ones the shell's log shows; "~)" breaks the line there.
[[noreturn]] void fail(std::string_view text) {
  raise_error(errRunTime, text);
}

template <class F>
bool each_entry(cDrawEntries* list, F&& visit, int depth = 0) {
  if (list == nullptr || depth > 256) return true;
  for (rDrawEntry* e = list->Head(); e != nullptr; e = e->next) {
    if (!visit(*e)) return false;
    if (e->Opcode == opcGroup && !each_entry(e->List(), visit, depth + 1)) return false;
  }
  return true;
}

template <class F>
bool each_skin_entry(rSkinClock& skin, F&& visit) {
  for (uint8_t code = rSkinClock::kFirstBranch; code <= rSkinClock::kLastBranch; ++code)
    if (!each_entry(skin.BranchByCode(code), visit)) return false;
  return true;
}

std::string folder_of(const std::string& file_name) {
  const size_t slash = file_name.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : file_name.substr(0, slash);
}

}  // namespace

cLoadSkin::cLoadSkin(std::string_view file_name, std::string_view signature, cFlow* source)
    : mSource(source), mFileName(file_name), mSignature(signature.substr(0, 255)) {
  SetState(wsReady);
}

cLoadSkin::~cLoadSkin() {
  // The body must not run on a task half torn down.
  EndThread();
}

bool cLoadSkin::Stop(bool abort) {
  if (abort) mAbort.store(true, std::memory_order_release);
  return cWorker::Stop(abort);
}

rSkinClock* cLoadSkin::TakeClock() {
  // What a failed load built stays with the task and goes with it.
  return State() == wsFinished ? mSkin.release() : nullptr;
}

bool cLoadSkin::ReportBlock(int32_t block, int32_t total) {
  if (mAbort.load(std::memory_order_acquire)) return false;
  // A thread can be neither suspended nor killed here: a pause holds the body
  // at its next block, and a stop (or freeing the task) ends it there.
  if (!Checkpoint()) return false;
  if (mAbort.load(std::memory_order_acquire)) return false;
  if (total > 0 && block != mLastBlock) {
    mLastBlock = block;
    double percent = (block - 1) / (total / 100.0);
    percent = std::round(std::fmin(100.0, std::fmax(0.0, percent)));
    mPercent.store(static_cast<int32_t>(percent), std::memory_order_release);
    SetStatus("File Block: " + int_to_str(block, cnFmtGroup) + " of " + int_to_str(total, cnFmtGroup));
  }
  return true;
}

void cLoadSkin::Run(TWorkerThread*) {
  mSkin.reset();
  cXFile container;
  std::unique_ptr<cFileFlow> file;
  if (mSource != nullptr) {
    if (!container.Open(mSource, mSignature)) fail("Wrong file format or data corruption !~)(code 2b)");
  } else {
    // A skin is only read: one on a read-only medium or owned by another
    // user loads as well.
    file = std::make_unique<cFileFlow>(mFileName, 1);
    if (!file_exists(mFileName) || !file->Open()) fail("Failed to open source file !~)(code 1)");
    if (!container.Open(file.get(), mSignature)) fail("Wrong file format or data corruption !~)(code 2)");
  }

  const int32_t images = static_cast<int32_t>(container.ImageCount());
  const int32_t total = images + 1;
  if (!container.HasDocument()) fail("Wrong file format or data corruption !~)(code 3)");
  for (int32_t n = 1; n <= images; ++n) {
    if (!ReportBlock(n, total)) fail("");
    if (container.GetImage(static_cast<uint32_t>(n), false) == nullptr)
      fail("Failed read embedded image !~)(code 4)");
  }
  if (!ReportBlock(total, total)) fail("");
  cMemoryFlow* document = container.GetDocument(false);
  if (document == nullptr) fail("Wrong file format or data corruption !~)(code 5)");

  mSkin = std::make_unique<rSkinClock>();
  if (!mSkin->LoadFromFlow(document)) {
    std::vector<std::string> texts;
    skin_log_errors(mSkin.get(), texts);
    std::string joined;
    for (const std::string& t : texts) joined += (joined.empty() ? "" : ",") + t;
    fail("Failed reading document structure !~){" + joined + "}~)(code 6)");
  }

  // A BITMAP gradient may name a picture beside the skin file.
  if (mSource == nullptr) {
    const std::string folder = folder_of(mFileName);
    each_skin_entry(*mSkin, [&](rDrawEntry& e) {
      if (auto* g = e.Opcode == opcGradient ? dynamic_cast<rObjGradient*>(e.Object()) : nullptr)
        g->gradient.folder = folder;
      return true;
    });
  }
  if (images > 0) {
    const bool loaded = each_skin_entry(*mSkin, [&](rDrawEntry& e) {
      e.LinkNumber = 0;
      if (e.Opcode != opcImage && e.Opcode != opcGradient) return true;
      return e.Object() == nullptr || e.Object()->LoadImages(&container);
    });
    if (!loaded) fail("Failed to assign image !~)(code 7)");
  }
  if (container.DataCount() > 0) {
    const bool loaded = each_skin_entry(*mSkin, [&](rDrawEntry& e) {
      if (e.Opcode != opcSVG && e.Opcode != opcEmbedded) return true;
      return e.Object() == nullptr || e.Object()->LoadData(&container);
    });
    if (!loaded) fail("Failed to assign data !~)(code 8)");
  }
  SetState(wsFinished);
}
