// cFileFlow: the flow operations carried out by the file routines, and whole
// reads of small files through it.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "core/qsf_base_text.h"
#include "core/qsf_platform_file.h"

// Gives a named file the flow interface by handing each operation to the file routines on mFile.
// Most public operations run their body under guard, so an error raised inside comes back to the
// caller as false, -1 or null. A name and mode are set first, then one of the opening calls, then
// transfers, then Close. With fmReplace, the bytes go to a replacement that takes the file's place
// only when Close commits it, and one failed change rules that out. The two functions at the end
// read or replace a whole file through a local flow.
int32_t id_cFileFlow = 0;

// The mode is stored first, so it holds even when the name is empty or refused. A refused name is
// not reported here, since the result of AssignName is dropped; it shows when opening fails.
cFileFlow::cFileFlow(std::string_view name, uint32_t mode) {
  SetMode(mode);
  if (!name.empty()) AssignName(name, mode);
}

cFileFlow::cFileFlow(const cFileName* name, uint32_t mode) {
  SetMode(mode);
  if (name != nullptr && !str_trim(name->FullName()).empty()) AssignFileName(name, mode);
}

cFileFlow::~cFileFlow() {
  // A replacement never closed is not put in the file's place.
  if (mReplacing) {
    // Tested before IsOpened, because Close would commit an unspoiled replacement. A caller that
    // returns early therefore leaves the old file in place.
    mReplacing = false;
    file_replace_abandon(mFile, mReplacement);
  } else if (IsOpened()) {
    Close();
  }
  FreeCopyBuffer();
}

// Splits the mode into two disjoint parts: fmWrite | fmReplace, for instance, leaves fmReplace in
// mModeFlags. OpenFile joins them again for file_open, while file_replace_create gets mOpenMode
// alone.
void cFileFlow::SetMode(uint32_t mode) {
  mOpenMode = mode & ~kFileModeFlags;
  mModeFlags = mode & kFileModeFlags;
}

// Wraps the operations that alter the content. The spoiled mark is sticky: later successes do not
// clear it, only the next OpenNew with fmReplace does. A call refused for a bad argument spoils
// the replacement just as a failed write does.
template <class F>
bool cFileFlow::Change(F&& body) {
  const bool ok = guard(this, false, std::forward<F>(body));
  if (!ok && mReplacing) mSpoiled = true;
  return ok;
}

bool cFileFlow::AssignName(std::string_view name, uint32_t mode) {
  return guard(this, false, [&] {
    if (IsOpened()) raise_error(errInvariant, "{IsOpened}");
    if (str_trim(name).empty()) raise_contract_error(errPreCondition, "{fn = \"\"}");
    if (!mName.Assign(name)) raise_error(errQSFCall, "{mName.Assign}");
    SetMode(mode);
    return true;
  });
}

bool cFileFlow::AssignFileName(const cFileName* name, uint32_t mode) {
  return guard(this, false, [&] {
    if (IsOpened()) raise_error(errInvariant, "{IsOpened}");
    if (name == nullptr) raise_contract_error(errPreCondition, "{fn = NIL}");
    std::string full = name->FullName();
    if (full.empty()) raise_contract_error(errPreCondition, "{fn.FullName = \"\"}");
    if (!mName.Assign(full)) raise_error(errQSFCall, "{mName.Assign}");
    SetMode(mode);
    return true;
  });
}

// A file flow cannot be cloned: the body does nothing but raise, so callers get null.
cFlow* cFileFlow::Clone() {
  return guard(this, static_cast<cFlow*>(nullptr),
               [&]() -> cFlow* { raise_error(errInvariant, "{cFileFlow.Clone}"); });
}

// Raises instead of returning a result, so it must be called from inside a guard body.
void cFileFlow::OpenFile() {
  if (IsOpened()) raise_error(errInvariant, "{IsOpened}");
  if (!mName.IsAssigned()) raise_contract_error(errPreCondition, "{not Assigned}");
  // Replacing works only through OpenNew; Open and OpenAppend end here with an error when the flag
  // is set.
  if ((mModeFlags & fmReplace) != 0) raise_error(errInvariant, "{fmReplace}");
  if (!file_open(mFile, &mName, mOpenMode | mModeFlags)) raise_error(errQSFCall, "{file_open}");
}

bool cFileFlow::Open() {
  return guard(this, false, [&] {
    OpenFile();
    return true;
  });
}

bool cFileFlow::OpenAppend() {
  return guard(this, false, [&] {
    if (!IsWritable()) raise_error(errInvariant, "{not IsWritable}");
    if (!IsScalable()) raise_error(errInvariant, "{not IsScalable}");
    OpenFile();
    if (!file_seek(mFile, cnFileOffsEOF)) {
      // Closed again so that a failed OpenAppend does not leave the flow open at the wrong offset.
      file_close(mFile);
      raise_error(errQSFCall, "{file_seek(cnFileOffsEOF)}");
    }
    return true;
  });
}

bool cFileFlow::OpenNew() {
  return guard(this, false, [&] {
    if (!IsWritable()) raise_error(errInvariant, "{not IsWritable}");
    if ((mModeFlags & fmReplace) != 0) {
      if (IsOpened()) raise_error(errInvariant, "{IsOpened}");
      if (!mName.IsAssigned()) raise_contract_error(errPreCondition, "{not Assigned}");
      if (!file_replace_create(mFile, &mName, mOpenMode, mReplacement))
        raise_error(errQSFCall, "{file_replace_create}");
      // Set only once the replacement exists, so that neither Close nor the destructor tries to
      // commit or abandon one that was never created.
      mReplacing = true;
      mSpoiled = false;
      return true;
    }
    if (!file_create(mFile, &mName, 1)) raise_error(errQSFCall, "{file_create}");
    // The file is created for writing only; a flow that reads as well opens it
    // again in its own mode, or its reads and in-place inserts would all fail.
    if (IsReadable()) {
      if (!file_close(mFile)) raise_error(errQSFCall, "{file_close}");
      OpenFile();
    }
    return true;
  });
}

bool cFileFlow::Close() {
  return guard(this, false, [&] {
    if (!IsOpened()) raise_error(errInvariant, "{not IsOpened}");
    FreeCopyBuffer();
    if (mReplacing) {
      // Cleared before the outcome is known, so the destructor will not abandon the same
      // replacement a second time if the commit fails.
      mReplacing = false;
      if (mSpoiled) {
        file_replace_abandon(mFile, mReplacement);
        // The spoiled replacement is already dropped at this point; raising makes Close return
        // false, so the caller learns that the old file was kept.
        raise_error(errInvariant, "{replacement spoiled}");
      }
      if (!file_replace_commit(mFile, mReplacement)) raise_error(errQSFCall, "{file_replace_commit}");
      return true;
    }
    if (!file_close(mFile)) raise_error(errQSFCall, "{file_close}");
    return true;
  });
}

// Failure is -1, since 0 is a valid size; Curr follows the same rule.
int64_t cFileFlow::Size() {
  return guard(this, int64_t{-1}, [&] {
    int64_t size = file_size(mFile);
    if (size < 0) raise_error(errQSFCall, "{file_size}");
    return size;
  });
}

int64_t cFileFlow::Curr() {
  return guard(this, int64_t{-1}, [&] {
    int64_t offset = file_offs(mFile);
    if (offset < 0) raise_error(errQSFCall, "{file_offs}");
    return offset;
  });
}

bool cFileFlow::Eof() {
  return guard(this, false, [&] {
    bool at_end = file_eof(mFile);
    // The bool cannot carry an error, so failure is read from last_error. A false result thus
    // means either more data or a failed check.
    if (mFile.last_error != 0) raise_error(errQSFCall, "{file_eof}");
    return at_end;
  });
}

bool cFileFlow::Seek(int64_t offset) {
  return guard(this, false, [&] {
    if (!file_seek(mFile, offset)) raise_error(errQSFCall, "{file_seek}");
    return true;
  });
}

bool cFileFlow::Read(void* buffer, int32_t count) {
  return guard(this, false, [&] {
    mLastIO = 0;
    if (!IsOpened()) raise_error(errInvariant, "{not IsOpened}");
    if (!IsReadable()) raise_error(errInvariant, "{not IsReadable}");
    bool ok = file_read(mFile, buffer, count);
    // Taken before the result is tested, so the count of a short read survives the error;
    // file_read_whole depends on it for the last piece.
    mLastIO = mFile.transfer_count;
    if (!ok) raise_error(errQSFCall, "{file_read}");
    return true;
  });
}

bool cFileFlow::Write(const void* buffer, int32_t count) {
  return Change([&] {
    mLastIO = 0;
    if (!IsOpened()) raise_error(errInvariant, "{not IsOpened}");
    if (!IsWritable()) raise_error(errInvariant, "{not IsWritable}");
    // A writable file flow is always scalable, so writing past the end needs no
    // check of its own.
    bool ok = file_write(mFile, buffer, count);
    mLastIO = mFile.transfer_count;
    if (!ok) raise_error(errQSFCall, "{file_write}");
    return true;
  });
}

// Insert, delete, crop and size changes need an open flow that may be written
// and change its size.
void cFileFlow::CheckResizable() {
  if (!IsOpened()) raise_error(errInvariant, "{not IsOpened}");
  if (!IsScalable()) raise_error(errInvariant, "{not IsScalable}");
  if (!IsWritable()) raise_error(errInvariant, "{not IsWritable}");
}

bool cFileFlow::Insert(int32_t count, int64_t offset) {
  return Change([&] {
    mLastIO = 0;
    CheckResizable();
    if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
    // The end is resolved to a number before inserting, because afterwards it lies behind the new
    // bytes. With 100 bytes and an insert of 20 at cnFileOffsEOF, position stays 100 and the flow
    // is left at the start of the inserted part, not at 120.
    int64_t position = offset;
    if (offset == cnFileOffsEOF) {
      position = file_size(mFile);
      if (position < 0) raise_error(errQSFCall, "{file_size}");
    }
    if (!file_insert(mFile, offset, count)) raise_error(errQSFCall, "{file_insert}");
    mLastIO = count;
    if (!file_seek(mFile, position)) raise_error(errQSFCall, "{file_seek}");
    return true;
  });
}

bool cFileFlow::Delete(int32_t count, int64_t offset) {
  return Change([&] {
    mLastIO = 0;
    CheckResizable();
    if (!file_delete(mFile, offset, count)) raise_error(errQSFCall, "{file_delete}");
    mLastIO = count;
    return true;
  });
}

bool cFileFlow::Crop(int64_t count) {
  return Change([&] {
    mLastIO = 0;
    CheckResizable();
    if (!file_crop(mFile, count)) raise_error(errQSFCall, "{file_crop}");
    mLastIO = count;
    return true;
  });
}

// Grows or shrinks at the end, then moves to offset 0. From 100 bytes, a size of 150 inserts 50
// and a size of 40 crops 60; LastIO gives that difference. An equal size changes nothing and gives
// 0.
bool cFileFlow::SetSize(int64_t size) {
  return Change([&] {
    mLastIO = 0;
    CheckResizable();
    if (size < 0) raise_contract_error(errPreCondition, "{sz<0}");
    const int64_t current = file_size(mFile);
    if (current < 0) raise_error(errQSFCall, "{file_size}");
    if (size > current && !file_insert(mFile, cnFileOffsEOF, size - current)) {
      raise_error(errQSFCall, "{file_insert}");
    }
    if (size < current && !file_crop(mFile, current - size)) raise_error(errQSFCall, "{file_crop}");
    mLastIO = size > current ? size - current : current - size;
    if (!file_seek(mFile, 0)) raise_error(errQSFCall, "{file_seek}");
    return true;
  });
}

// Allocated at the first copy and kept for later ones until Close or the destructor frees it.
// Raises when memory is short, so it belongs inside a guard body.
void* cFileFlow::CopyBuffer() {
  if (mCopyBuffer == nullptr && !mem_alloc(mCopyBuffer, kFileBlockSize)) {
    raise_error(errNEnoughMem, "{mem_alloc}");
  }
  return mCopyBuffer;
}

void cFileFlow::FreeCopyBuffer() {
  mem_free(mCopyBuffer);
}

bool cFileFlow::CopyFrom(cFlow* source, int32_t count) {
  return Change([&] {
    // Marks a copy that has moved nothing yet; LastIO turns the negative value into 0.
    mLastIO = -1;
    if (source == nullptr) raise_contract_error(errPreCondition, "{fl=NIL}");
    if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
    if (!IsOpened()) raise_error(errInvariant, "{not IsOpened}");
    if (!source->IsOpened()) raise_contract_error(errPreCondition, "{not fl.IsOpened}");
    if (!source->IsReadable()) raise_contract_error(errPreCondition, "{not fl.IsReadable}");
    if (!IsWritable()) raise_error(errInvariant, "{not IsWritable}");
    // Checked before the first block moves, so a source that is too short fails without a partial
    // copy.
    if (source->Curr() + count > source->Size()) raise_error(errInvariant, "{fl.Curr + sz > fl.Size}");
    if (Curr() + count > Size() && !IsScalable()) raise_error(errInvariant, "{not IsScalable}");
    void* buffer = CopyBuffer();
    for (int32_t copied = 0; copied < count;) {
      int32_t piece = std::min(count - copied, kFileBlockSize);
      if (!source->Read(buffer, piece)) raise_error(errQSFCall, "{fl.Read}");
      if (!Write(buffer, piece)) {
        // Write has just reset mLastIO to its own count, so the blocks finished earlier are added
        // back. If two blocks went through and the third stopped after 10 bytes, the total is two
        // blocks plus 10.
        mLastIO = copied + LastIO();
        raise_error(errQSFCall, "{Self.Write}");
      }
      copied += piece;
    }
    mLastIO = count;
    return true;
  });
}

bool cFileFlow::CopyTo(cFlow* target, int32_t count) {
  // Uses guard and not Change, because copying out leaves this flow's content as it was.
  return guard(this, false, [&] {
    mLastIO = -1;
    if (target == nullptr) raise_contract_error(errPreCondition, "{fl=NIL}");
    if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
    if (!IsOpened()) raise_error(errInvariant, "{not IsOpened}");
    if (!target->IsOpened()) raise_contract_error(errPreCondition, "{not fl.IsOpened}");
    if (!IsReadable()) raise_error(errInvariant, "{not IsReadable}");
    if (!target->IsWritable()) raise_contract_error(errPreCondition, "{not fl.IsWritable}");
    if (Curr() + count > Size()) raise_error(errInvariant, "{Curr+sz>Size}");
    if (target->Curr() + count > target->Size() && !target->IsScalable()) {
      raise_error(errInvariant, "{not fl.IsScalable}");
    }
    void* buffer = CopyBuffer();
    for (int32_t copied = 0; copied < count;) {
      int32_t piece = std::min(count - copied, kFileBlockSize);
      if (!Read(buffer, piece)) raise_error(errQSFCall, "{Self.Read}");
      if (!target->Write(buffer, piece)) {
        mLastIO = copied + target->LastIO();
        raise_error(errQSFCall, "{fl.Write}");
      }
      copied += piece;
    }
    mLastIO = count;
    return true;
  });
}

// The count is kept in 64 bits because Crop and SetSize can exceed the 32-bit result; larger
// values are cut to INT32_MAX.
int32_t cFileFlow::LastIO() {
  if (mLastIO < 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(mLastIO, INT32_MAX));
}

// A missing file is told apart from a refused one and leaves why untouched. After a refusal, data
// may hold the part read so far.
eWholeFile file_read_whole(std::string_view name, int64_t limit, std::string& data, std::string& why) {
  data.clear();
  cFileFlow flow(name, fmRead | fmRegularOnly);
  if (!flow.Open()) {
    const rFile& file = flow.File();
    if (file.os_error == ENOENT) return eWholeFile::missing;
    if (file.os_error != 0) {
      why = std::strerror(file.os_error);
    } else {
      why = file.last_error == errEInOutError ? "not a file" : "its name cannot be used";
    }
    return eWholeFile::refused;
  }
  if (flow.Size() > limit) {
    why = "too large";
    return eWholeFile::refused;
  }
  // Up to the end, whatever size the file claimed: a read that comes short
  // without an error has reached it.
  char buffer[8192];
  for (;;) {
    const bool whole = flow.Read(buffer, sizeof buffer);
    // Appended before the result is examined, or the tail would be lost. For 10000 bytes, the
    // first read is whole with 8192; the second returns false with 1808, which are kept, and
    // os_error 0 ends the loop.
    data.append(buffer, static_cast<size_t>(flow.LastIO()));
    if (static_cast<int64_t>(data.size()) > limit) {
      why = "too large";
      return eWholeFile::refused;
    }
    if (whole) continue;
    if (flow.File().os_error == 0) break;
    why = std::strerror(flow.File().os_error);
    return eWholeFile::refused;
  }
  return eWholeFile::read;
}

// Only the final Close puts the new content in place; each earlier return leaves the destructor to
// abandon the replacement. Empty data skips the loop and commits an empty file.
bool file_replace_whole(std::string_view name, std::string_view data) {
  cFileFlow flow(name, fmWrite | fmReplace);
  if (!flow.OpenNew()) return false;
  for (size_t at = 0; at < data.size(); at += kFileBlockSize) {
    const size_t piece = std::min(data.size() - at, static_cast<size_t>(kFileBlockSize));
    if (!flow.Write(data.data() + at, static_cast<int32_t>(piece))) return false;
  }
  return flow.Close();
}
