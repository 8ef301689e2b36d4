// File names, file primitives, folders, listings and file flows.
//
// File names keep the Windows grammar that skins, embedded-file names
// ("..\ec.qm") and settings were written in: backslashes, drive letters, server
// shares and the "\\?\" long-path prefix. Names cross to the operating system in
// exactly one place, file_name_to_native, which turns "\" into "/"; names coming
// back (current and temporary folders, listings) pass file_name_from_native.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"
#include "core/qsf_platform.h"

extern int32_t id_cFileName;
extern int32_t id_cFileFlow;

// ===========================================================================
// File names
// ===========================================================================

enum : int32_t {
  errInvalidPathString = 299,  // reserved: nothing raises it
  errCharNotAllowed = 300,
  errCharNotExpected = 301,
  errSeqNotComplete = 302,
};

// Texts of 299..302; every other code goes to base_error_text.
std::unique_ptr<cExceptionString> filename_error_text(int32_t code);

// What scan_buffer finds: 0-based positions in the name's text, npos for none.
struct rFileNameScan {
  static constexpr size_t npos = std::string::npos;
  size_t offset = 0;  // ends at the length of the text
  size_t prefix = npos;
  size_t body = npos;
  size_t lead = npos;
  size_t drive = npos;
  size_t path = npos;
  size_t file_part = npos;
  size_t name = npos;
  size_t extension = npos;
};

// One Windows file name and its parts. The text may be unset (no name) or set,
// possibly to an empty text. Parts are cut out of the text on first request and
// cached until the text changes; accessors never fail toward the caller: they
// set LastError (281 unset, 300..302 refused, 203 no memory, 0 fine) and answer
// an empty text when the part cannot be had. A refused text stays assigned.
class cFileName : public cBase {
 public:
  // A name longer than this needs the long-path prefix.
  static constexpr size_t kMaxPath = 260;
  static constexpr std::string_view kLongPrefix = "\\\\?\\";

  cFileName() = default;
  explicit cFileName(std::string_view text);
  cFileName(std::string_view folder, std::string_view name, std::string_view extension);
  bool Identify(int32_t id) const override { return id == id_cFileName || cBase::Identify(id); }

  // A copy with the same text, caches, levels and last error; raises 203
  // "{copy_char}" when the copy cannot be made.
  std::unique_ptr<cFileName> Clone() const;

  // Set the text without scanning it.
  bool Assign(std::string_view text);
  // folder, "\" unless the folder is empty or ends in ":" or "\", name, "."
  // unless the extension is empty or starts with one, extension.
  bool AssignParts(std::string_view folder, std::string_view name, std::string_view extension);
  // Puts on or takes off the long-path prefix by the 260-character rule and
  // answers the whole text (empty when unset).
  const std::string& NormalizeLongPath();
  // Makes the name absolute against the current folder, lexically: "." and ".."
  // are folded without looking at the disk and links are not resolved.
  bool Expand();
  // Replaces the base name, keeping the path before it and the extension.
  bool SetBaseName(std::string_view base_name);
  void ClearCache();

  // The text after a leading long-path prefix.
  std::string FullName() const;
  const std::string& Path() const;
  // The folder piece of a 1-based level, with its closing backslash.
  const std::string& Folder(int32_t level) const;
  const std::string& LastFolder() const;
  const std::string& BaseName() const;
  const std::string& Extension() const;
  const std::string& Name() const;

  // Checks the text and finds its parts; false when the text is unset. A text
  // the grammar refuses raises 300..302 with a message naming the offset.
  bool scan_buffer(rFileNameScan& scan) const;

  bool IsAssigned() const { return mAssigned; }
  int32_t LastError() const { return mLastError; }
  void SetLastError(int32_t code) { mLastError = code; }
  // Folder levels found by the last scan.
  int32_t Levels() const { return mLevels; }

 private:
  template <class Cut>
  const std::string& CachedPart(std::optional<std::string>& cache, Cut cut) const;
  std::string FolderPiece(const rFileNameScan& scan, int32_t level) const;

  std::string mText;
  bool mAssigned = false;
  mutable std::optional<std::string> mName;
  mutable std::optional<std::string> mPath;
  mutable std::optional<std::string> mFolder;
  mutable std::optional<std::string> mBaseName;
  mutable std::optional<std::string> mExtension;
  mutable int32_t mLastError = 0;
  mutable int32_t mLevels = 0;
  mutable int32_t mCachedLevel = 0;
};

// The operating-system form of a name's full name: the long-path prefix dropped
// and "\" turned into "/". A drive or server-share lead, and a NUL byte, have no
// form here: raises 282 "{native_name}".
std::string file_name_to_native(std::string_view name);
// "/" turned into "\"; the caller decides whether the grammar accepts the result.
std::string file_name_from_native(std::string_view native);

// ===========================================================================
// File primitives
// ===========================================================================

constexpr int64_t cnFileOffsEOF = -1;

enum eFileMode : uint8_t { fmClosed = 0, fmRead = 1, fmWrite = 2, fmReadWrite = 3 };

// Flags an open mode may carry beside its access value (1, 2, 3 or another);
// the access is what is left without them.
//
// fmRegularOnly: the open does not wait, so that a pipe or device put in the file's place
// cannot block it, and anything but a regular file is refused (errEInOutError,
// os_error 0).
constexpr uint32_t fmRegularOnly = 0x100;
// fmReplace: a file flow's OpenNew writes a replacement that takes the file's place as a
// whole at Close (see file_replace_create).
constexpr uint32_t fmReplace = 0x200;
constexpr uint32_t kFileModeFlags = fmRegularOnly | fmReplace;

// An open-file record. Routines never raise: each stores its code in last_error
// (0 after success) and answers false or -1. Clear a record with file_init
// before first use; it owns its descriptor between an open and file_close.
struct rFile {
  int handle = -1;
  eFileMode mode = fmClosed;
  int64_t offset = 0;
  int32_t last_error = 0;
  // The system's error number when the last routine failed in a system call
  // (errno: ENOENT, EACCES ...), else 0.
  int32_t os_error = 0;
  int64_t transfer_count = 0;  // bytes moved by the last block transfer
};

void file_init(rFile& f);
// Opens an existing file at offset 0: mode 1 read, 2 write, any other value
// read and write, with fmRegularOnly among its flags or not.
bool file_open(rFile& f, const cFileName* name, uint32_t mode);
// Creates the file (or, with flag bit 0, truncates an existing one) and opens it
// for writing. Without bit 0 an existing name fails with 281 and is left alone.
// A link in the last component is never followed.
bool file_create(rFile& f, const cFileName* name, uint32_t flags);
bool file_create_by_name(rFile& f, std::string_view name, uint32_t flags);
bool file_close(rFile& f);
bool file_read(rFile& f, void* buffer, int32_t count);
bool file_write(rFile& f, const void* buffer, int32_t count);
// In-place length changes: insert count zero bytes at offset (-1: the end; past
// the end the gap is filled with zeros too), delete count bytes at offset, crop
// count bytes from the end. Data moves through one buffer of kFileBlockSize.
bool file_insert(rFile& f, int64_t offset, int64_t count);
bool file_delete(rFile& f, int64_t offset, int64_t count);
bool file_crop(rFile& f, int64_t count);
int64_t file_size(rFile& f);
int64_t file_offs(rFile& f);
bool file_seek(rFile& f, int64_t offset);
bool file_eof(rFile& f);

constexpr int32_t kFileBlockSize = 65520;

// ===========================================================================
// Replacing a file as a whole
// ===========================================================================

// The names a replacement works with, in the system's form.
struct rFileReplacement {
  // The file replaced: the name itself, or the file a link in its place
  // points to (so that a linked file stays linked).
  std::string target;
  // The new file beside it: "." + the target's name + "." + six ASCII letters
  // or digits.
  std::string temporary;
};

// Creates the replacement of the file `name` names, exclusively, in the
// target's folder, with the permission bits of the file it replaces (of a new
// one: 0666 less the umask), and opens it at offset 0: mode 3 reads and
// writes, any other value only writes. Refused when something other than a
// regular file is in the target's place, or a link there leads nowhere.
bool file_replace_create(rFile& f, const cFileName* name, uint32_t mode, rFileReplacement& replacement);
// Flushes the replacement to disk (fsync), closes it and renames it over the
// target, then makes the new name durable too. On any failure the replacement
// is removed and the target is as it was.
bool file_replace_commit(rFile& f, rFileReplacement& replacement);
// Closes the replacement when it is open and removes it; the target is as it
// was.
bool file_replace_abandon(rFile& f, rFileReplacement& replacement);
// Removes what replacements of the file `name` names left that were never
// committed or abandoned (their process was killed): regular files of this
// user, named as a replacement is, beside the name and beside the file a link
// in its place points to. Answers how many.
int file_replace_remove_leftovers(const cFileName* name);

// ===========================================================================
// Names on disk and folders
// ===========================================================================

// Framework attribute flags.
enum : uint16_t {
  faArchive = 0x1,
  faReadOnly = 0x2,
  faHidden = 0x4,
  faSystem = 0x8,
  faDirectory = 0x20,
  faCompressed = 0x80,
  faTemporary = 0x200,
  faNormal = 0x400,
};

// The size of a file, or of a folder named with a closing "\" (0); -1 otherwise.
int64_t file_size_by_name(std::string_view name);
// Read-only is the only attribute a POSIX file keeps: flag 2 without flag 1024
// removes the write bits, anything else gives the owner write bit back.
bool file_set_attributes(cFileName* name, uint16_t flags);
bool file_erase(std::string_view name);
bool file_exists(std::string_view name);
bool file_exists_name(cFileName* name);
bool dir_exists(std::string_view name);
bool dir_set_current(std::string_view folder);
// New names the caller owns, with a closing "\"; nullptr on failure.
std::unique_ptr<cFileName> dir_current();
// $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp.
std::unique_ptr<cFileName> dir_temporary();
// Creates a new empty file of a unique name in the temporary folder, exclusively
// and only readable by the user, and answers its name (empty on failure). The
// extension (such as ".wav") is kept in the name after dropping every byte that
// is not an ASCII letter or digit.
bool file_temporary_name(std::string& name, std::string_view extension = {});

// ===========================================================================
// Listing
// ===========================================================================

struct rFileFind {
  rFileFind() = default;
  rFileFind(const rFileFind&) = delete;
  rFileFind& operator=(const rFileFind&) = delete;
  ~rFileFind();

  DIR* handle = nullptr;
  bool drive_mode = false;
  std::unique_ptr<cFileName> found;
  std::unique_ptr<cFileName> pattern;  // absolute
  std::string mask;                    // the pattern's last part, as fnmatch takes it
  int64_t size = 0;
  uint16_t attributes = 0;
  rDateTime creation{};
  rDateTime last_write{};
  rDateTime last_access{};
};

// Lists the entries of the pattern's folder whose names match its last part,
// case-insensitively ("*.*" is every name), never "." and "..", folders with a
// closing "\". A nullptr or blank pattern lists the drives: the root alone.
// Names the file-name grammar cannot hold are skipped. nullptr when nothing
// matches or on failure.
rFileFind* file_find_first(const cFileName* pattern);
bool file_find_next(rFileFind* find);
void file_find_close(rFileFind* find);

// Keeps the name of the start-up folder and takes the unit's class ids; the
// base unit's start and stop call these. Both may be called again.
void file_services_start();
void file_services_stop();

// ===========================================================================
// File flows
// ===========================================================================

// The flow over a disk file. Open modes: 1 read, 2 write, 3 read and write; any
// other value opens for reading and writing but lets the flow neither read nor
// write. A mode may carry flags besides:
//  - fmRegularOnly: Open and OpenAppend do not wait on a pipe or device in the
//    file's place and refuse anything but a regular file;
//  - fmReplace: OpenNew opens a replacement beside the file and leaves the file
//    as it is; Close puts the replacement in its place, flushed to disk, when
//    every change since OpenNew succeeded, and otherwise removes it and fails.
//    A replacing flow destroyed while open removes its replacement, and it
//    cannot Open or OpenAppend.
class cFileFlow : public cFlow {
 public:
  cFileFlow(std::string_view name, uint32_t mode);
  cFileFlow(const cFileName* name, uint32_t mode);
  ~cFileFlow() override;
  bool Identify(int32_t id) const override { return id == id_cFileFlow || cFlow::Identify(id); }

  // Name and mode change only while the flow is closed.
  bool AssignName(std::string_view name, uint32_t mode);
  bool AssignFileName(const cFileName* name, uint32_t mode);
  const cFileName& FileName() const { return mName; }
  // The record whose last_error and os_error tell why a file routine failed.
  const rFile& File() const { return mFile; }
  // The access value of the mode (without its flags) and the flags.
  uint32_t OpenMode() const { return mOpenMode; }
  uint32_t ModeFlags() const { return mModeFlags; }

  cFlow* Clone() override;
  bool Open() override;
  bool OpenAppend() override;
  bool OpenNew() override;
  bool Close() override;
  int64_t Size() override;
  int64_t Curr() override;
  bool Eof() override;
  bool Seek(int64_t offset) override;
  bool IsOpened() override { return mFile.mode != fmClosed; }
  bool IsReadable() override { return mOpenMode == 1 || mOpenMode == 3; }
  bool IsWritable() override { return mOpenMode == 2 || mOpenMode == 3; }
  bool IsScalable() override { return IsWritable(); }
  bool Read(void* buffer, int32_t count) override;
  bool Write(const void* buffer, int32_t count) override;
  bool Insert(int32_t count, int64_t offset) override;
  bool Delete(int32_t count, int64_t offset) override;
  bool Crop(int64_t count) override;
  bool SetSize(int64_t size) override;
  bool CopyFrom(cFlow* source, int32_t count) override;
  bool CopyTo(cFlow* target, int32_t count) override;
  int32_t LastIO() override;

 private:
  void SetMode(uint32_t mode);
  void OpenFile();
  void CheckResizable();
  void* CopyBuffer();
  void FreeCopyBuffer();
  // Runs a change of the flow's bytes; a failed one spoils a replacement.
  template <class F>
  bool Change(F&& body);

  rFile mFile;
  cFileName mName;
  uint32_t mOpenMode = 3;
  uint32_t mModeFlags = 0;
  int64_t mLastIO = -1;
  void* mCopyBuffer = nullptr;
  // While a replacement is open: its names, and whether a change failed.
  bool mReplacing = false;
  bool mSpoiled = false;
  rFileReplacement mReplacement;
};

// What file_read_whole found.
enum class eWholeFile : uint8_t {
  read = 0,     // the data holds the whole file
  missing = 1,  // nothing has the name
  refused = 2,  // something has it, but it cannot be read as a file of this size
};

// Reads the whole of a regular file of at most `limit` bytes into data, through
// a read flow with fmRegularOnly, so that a pipe or device in its place cannot
// hang the caller. On refused, why says what stood in the way: the system's
// text of the error ("Permission denied" ...), "not a file", "too large", or
// "its name cannot be used" for a name with no form on this system.
eWholeFile file_read_whole(std::string_view name, int64_t limit, std::string& data, std::string& why);
// Replaces the file as a whole with data through a flow with fmReplace: the
// file holds either its old bytes or the new ones whatever happens, and on
// failure (false) the old ones.
bool file_replace_whole(std::string_view name, std::string_view data);
