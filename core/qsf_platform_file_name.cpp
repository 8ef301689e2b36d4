// cFileName: the scanner of the Windows file-name grammar, the parts it finds,
// and the conversion of names to and from the operating system's form.
#include <unistd.h>

#include <filesystem>
#include <new>

#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"
#include "core/qsf_platform_file.h"

// Splits Windows-style names into drive or share, folders, base name and extension, and converts
// them to and from slash-separated paths. Assign stores the text unchecked; the first request for
// a part makes CachedPart run scan_buffer, which feeds the characters to scan_step, lets scan_end
// settle the last state and yields the offsets the accessors cut by. A refusal is raised inside
// the scan and reaches the caller of an accessor as an empty part with the code in mLastError. A
// change of mText must be followed by ClearCache. The const accessors write the cache and
// mLastError, so threads sharing one object need a lock.
int32_t id_cFileName = 0;

namespace {

constexpr size_t npos = rFileNameScan::npos;

const std::string kEmpty;

const rErrorTextEntry kFileNameErrors[] = {
    {errInvalidPathString, "errInvalidPathString",
     "Raised by DecreasePath method when Path part contains unexpected characters."},
    {errCharNotAllowed, "errCharNotAllowed", "cFileName string contains character which is not allowed."},
    {errCharNotExpected, "errCharNotExpected", "cFileName string contains illegal sequence of characters."},
    {errSeqNotComplete, "errSeqNotComplete",
     "cFileName string contains an unfinished sequence of characters."},
};

// States of the scanner: A before anything is known, B inside a prefix, a
// drive or a server share, C in folders, names and extensions.
enum class eScan { A0, A1, A2, A3, B0, B1, B2, B10, B11, B12, B13, C10, C11, C12, C13, C14 };

// Takes an unsigned char because bytes from 128 up would be negative as signed ones and count as
// control characters. The wildcards * and ? are not in the set.
bool always_refused(unsigned char c) {
  return c < 32 || c == '"' || c == '/' || c == '<' || c == '>' || c == '|';
}

// start opens a brace that is closed here: "a<b" ends in " at offs 1}". Offsets are zero-based and
// count a long prefix too.
[[noreturn]] void refuse(int32_t code, std::string_view start, size_t offset) {
  std::string text(start);
  text += " at offs ";
  text += int_to_str(static_cast<int64_t>(offset));
  text += "}";
  raise_unit_error(code, filename_error_text, text);
}

[[noreturn]] void refuse_char(bool colon_allowed, size_t offset) {
  refuse(errCharNotAllowed, colon_allowed ? "{#0..#31,<>/\"|" : "{#0..#31,<>/:\"|", offset);
}

[[noreturn]] void refuse_sequence(std::string_view start, char x, size_t offset) {
  std::string text(start);
  text += x;
  refuse(errCharNotExpected, text, offset);
}

// The positions the scanner records while it walks the text.
struct rScanState {
  eScan state = eScan::A0;
  // npos means not found. Some offsets are guesses that a later character withdraws: in "ab" the
  // letter a sets drive, path and name to 0, then b clears drive.
  size_t prefix = npos, drive = npos, path = npos, name = npos, extension = npos;
  // Length of the run of dots since StartExtension; C13 needs it to accept "..\" and refuse ".\"
  // and "...\".
  int32_t dots = 0;
  int32_t levels = 0;

  void StartExtension(size_t i) {
    extension = i;
    dots = 1;
    state = eScan::C13;
  }
  void CloseFolder() {
    ++levels;
    state = eScan::C11;
  }
};

// One step of the scanner for the character x at position i.
void scan_step(rScanState& s, char x, size_t i) {
  switch (s.state) {
    case eScan::A0:
      if (x == '.') {
        s.path = i;
        s.StartExtension(i);
      } else if (is_letter(x)) {
        s.drive = s.path = s.name = i;
        s.state = eScan::B10;
      } else if (x == '\\') {
        s.prefix = s.drive = s.path = i;
        s.state = eScan::A1;
      } else {
        s.path = s.name = i;
        s.state = eScan::C12;
      }
      return;
    case eScan::A1:
      if (x == '\\') {
        s.state = eScan::A2;
        return;
      }
      // A single backslash opens neither a prefix nor a share, so both guesses go, while path
      // stays and the root counts as a folder. CloseFolder does not fit, because x already begins
      // the next part.
      s.prefix = s.drive = npos;
      ++s.levels;
      if (x == '.') {
        s.StartExtension(i);
      } else {
        s.name = i;
        s.state = eScan::C12;
      }
      return;
    case eScan::A2:
      if (x == '?') {
        s.state = eScan::A3;
      } else if (x == '\\') {
        refuse(errCharNotExpected, "{\\\\\\", i);
      } else {
        s.prefix = s.path = npos;  // a server name starts after the two backslashes
        s.state = eScan::B11;
      }
      return;
    case eScan::A3:
      if (x != '\\') refuse_sequence("{\\\\?", x, i);
      // The prefix stays recorded and the rest is read like a fresh name, so "\\?\C:\a" has its
      // drive at 4.
      s.drive = s.path = npos;
      s.state = eScan::B0;
      return;
    case eScan::B0:
      if (x == '.') {
        s.path = i;
        s.StartExtension(i);
      } else if (is_letter(x)) {
        s.drive = s.path = s.name = i;
        s.state = eScan::B10;
      } else if (x == '\\') {
        s.drive = s.path = i;
        s.state = eScan::B1;
      } else {
        s.path = s.name = i;
        s.state = eScan::C12;
      }
      return;
    case eScan::B1:
      if (x == '\\') {
        s.state = eScan::B2;
        return;
      }
      s.drive = npos;
      ++s.levels;
      if (x == '.') {
        s.StartExtension(i);
      } else {
        s.name = i;
        s.state = eScan::C12;
      }
      return;
    case eScan::B2:
      if (x == '?' || x == '\\') refuse_sequence("{\\\\", x, i);
      s.path = npos;
      s.state = eScan::B11;
      return;
    case eScan::B10:
      if (x == '.') {
        s.drive = npos;
        s.StartExtension(i);
      } else if (x == ':') {
        s.path = s.name = npos;  // a drive "X:"
        s.state = eScan::C10;
      } else if (x == '\\') {
        s.drive = s.name = npos;
        s.CloseFolder();
      } else {
        s.drive = npos;
        s.state = eScan::C12;
      }
      return;
    // Dots in a server or share name start no extension.
    case eScan::B11:
      if (x == '\\') s.state = eScan::B12;
      return;
    case eScan::B12:
      if (x == '\\') refuse(errCharNotExpected, "{\\\\", i);
      // The share name is the name until a backslash makes it a folder.
      s.name = i;
      s.state = eScan::B13;
      return;
    case eScan::B13:
      if (x == '\\') {
        // The root of the share begins here: "\\srv\pub\a" has drive 0, path 9 and name 10.
        s.path = i;
        s.name = npos;
        s.CloseFolder();
      }
      return;
    case eScan::C10:
      s.path = i;
      if (x == '.') {
        s.StartExtension(i);
      } else if (x == '\\') {
        s.name = s.extension = npos;
        s.CloseFolder();
      } else {
        s.name = i;
        s.state = eScan::C12;
      }
      return;
    case eScan::C11:
      if (x == '.') {
        s.StartExtension(i);
      } else if (x == '\\') {
        refuse(errCharNotExpected, "{\\\\", i);
      } else {
        s.name = i;
        s.state = eScan::C12;
      }
      return;
    case eScan::C12:
      if (x == '.') {
        s.StartExtension(i);
      } else if (x == '\\') {
        s.name = s.extension = npos;
        s.CloseFolder();
      }
      return;
    case eScan::C13:
      if (x == '.') {
        if (s.name == npos) s.name = s.extension;
        s.extension = i;
        ++s.dots;
      } else if (x == '\\') {
        if (s.dots != 2) refuse(errCharNotExpected, "{.\\", i);
        s.name = s.extension = npos;  // a ".." folder
        s.CloseFolder();
      } else {
        s.state = eScan::C14;
      }
      return;
    case eScan::C14:
      if (x == '.') {
        // With ".a.b" the first dot turns out to open the base name, giving name 0 and extension
        // 2. With ".a" alone the base name stays empty and the whole text is the extension.
        if (s.name == npos) s.name = s.extension;
        s.extension = i;
      } else if (x == '\\') {
        s.name = s.extension = npos;
        s.CloseFolder();
      }
      return;
  }
}

// What the end of the text means in the state the scan stopped in.
void scan_end(rScanState& s, size_t length) {
  switch (s.state) {
    case eScan::A2:
      refuse(errSeqNotComplete, "{\\\\", length);
    case eScan::A3:
      refuse(errSeqNotComplete, "{\\\\?", length);
    case eScan::B11:
    case eScan::B12:
      refuse(errSeqNotComplete, "{\\\\UNC", length);
    case eScan::A1:  // the name "\" alone
      s.prefix = s.drive = npos;
      ++s.levels;
      break;
    case eScan::B10:  // a one-letter name
      s.drive = s.path = npos;
      break;
    case eScan::C13:  // trailing dots belong to the name
      if (s.name == npos) s.name = s.extension;
      s.extension = npos;
      break;
    default:
      break;
  }
  // path was set on the chance that a folder would follow; "a.txt" closes none, so it has no path.
  if (s.levels == 0) s.path = npos;
}

size_t or_else(size_t position, size_t fallback) {
  return position != npos ? position : fallback;
}

// npos as from means the part is absent, as to it means the end of the text. from must not exceed
// to, or the difference wraps and the piece runs to the end.
std::string cut(const std::string& text, size_t from, size_t to) {
  if (from == npos) return {};
  if (to == npos) to = text.size();
  return text.substr(from, to - from);
}

bool has_long_prefix(std::string_view text) {
  return text.substr(0, 4) == cFileName::kLongPrefix;
}

}  // namespace

std::unique_ptr<cExceptionString> filename_error_text(int32_t code) {
  return unit_error_text(code, filename_error_text, errInvalidPathString, errSeqNotComplete, kFileNameErrors,
                         std::size(kFileNameErrors));
}

cFileName::cFileName(std::string_view text) {
  Assign(text);
}

cFileName::cFileName(std::string_view folder, std::string_view name, std::string_view extension) {
  AssignParts(folder, name, extension);
}

// Copies the cached parts too, so the clone can return them without a new scan. A field added to
// the class must be added here.
std::unique_ptr<cFileName> cFileName::Clone() const {
  try {
    auto copy = std::make_unique<cFileName>();
    copy->mText = mText;
    copy->mAssigned = mAssigned;
    copy->mName = mName;
    copy->mPath = mPath;
    copy->mFolder = mFolder;
    copy->mBaseName = mBaseName;
    copy->mExtension = mExtension;
    copy->mLastError = mLastError;
    copy->mLevels = mLevels;
    copy->mCachedLevel = mCachedLevel;
    return copy;
  } catch (const std::bad_alloc&) {
    raise_error(errNEnoughMem, "{copy_char}");
  }
}

// mCachedLevel is reset together with mFolder, which it describes. mLevels may stay stale, since
// LastFolder scans before reading it.
void cFileName::ClearCache() {
  mName.reset();
  mPath.reset();
  mFolder.reset();
  mBaseName.reset();
  mExtension.reset();
  mCachedLevel = 0;
}

bool cFileName::Assign(std::string_view text) {
  try {
    // Copied before ClearCache, because text may view one of this object's own cached parts. On
    // failure the cache still matches the old text.
    mText.assign(text);
  } catch (const std::bad_alloc&) {
    mLastError = errNEnoughMem;  // "{mem_alloc}": the old text stays
    return false;
  }
  mAssigned = true;
  ClearCache();
  mLastError = 0;
  return true;
}

bool cFileName::AssignParts(std::string_view folder, std::string_view name, std::string_view extension) {
  try {
    std::string text(folder);
    // "C:" gets no backslash, since "C:a" and "C:\a" are different names; "dir", "a" and "txt"
    // give "dir\a.txt".
    if (!folder.empty() && folder.back() != ':' && folder.back() != '\\') text += '\\';
    text += name;
    if (!extension.empty() && extension.front() != '.') text += '.';
    text += extension;
    return Assign(text);
  } catch (const std::bad_alloc&) {
    mLastError = errNEnoughMem;
    return false;
  }
}

// The limit applies to the text without its prefix. At exactly kMaxPath characters a prefix is
// removed and none is added, so a second call changes nothing.
const std::string& cFileName::NormalizeLongPath() {
  mLastError = 0;
  if (!mAssigned) {
    mLastError = errInvariant;  // "{char_length}"
    return kEmpty;
  }
  try {
    if (has_long_prefix(mText)) {
      if (mText.size() - kLongPrefix.size() <= kMaxPath) {
        mText.erase(0, kLongPrefix.size());
        ClearCache();
      }
    } else if (mText.size() > kMaxPath) {
      mText.insert(0, kLongPrefix);
      ClearCache();
    }
  } catch (const std::bad_alloc&) {
    mLastError = errNEnoughMem;
  }
  return mText;
}

bool cFileName::Expand() {
  NormalizeLongPath();
  // Tested before FullName, which resets mLastError. A later failure leaves the normalized text in
  // place.
  if (mLastError != 0) return false;
  try {
    std::string native = file_name_to_native(FullName());
    if (native.empty()) raise_error(errWinAPICall, "{GetFullPathName}");
    std::filesystem::path path(native);
    if (!path.is_absolute()) {
      std::unique_ptr<cFileName> current = dir_current();
      if (!current) raise_error(errWinAPICall, "{GetFullPathName}");
      path = std::filesystem::path(file_name_to_native(current->FullName())) / path;
    }
    // The cleanup is purely textual: "a\..\b" becomes "b" under the current folder without a look
    // at the disk, even if a is a symbolic link.
    return Assign(file_name_from_native(path.lexically_normal().native()));
  } catch (const std::exception& e) {
    mLastError = exception_to_code(&e);
    return false;
  }
}

bool cFileName::SetBaseName(std::string_view base_name) {
  if (!mAssigned) return AssignParts({}, base_name, {});
  try {
    rFileNameScan scan;
    if (!scan_buffer(scan)) raise_error(errPrivateCall, "{Self.scan_buffer}");
    // body skips a long prefix, so "\\?\C:\d\a.txt" with the base name "b" becomes "C:\d\b.txt".
    // Without a file part, the new name is appended to the folders.
    std::string text = cut(mText, scan.body, scan.file_part);
    text += base_name;
    text += cut(mText, scan.extension, npos);
    return Assign(text);
  } catch (const std::exception& e) {
    mLastError = exception_to_code(&e);
    return false;
  }
}

std::string cFileName::FullName() const {
  mLastError = errInvariant;
  if (!mAssigned) return {};
  mLastError = 0;
  return has_long_prefix(mText) ? mText.substr(kLongPrefix.size()) : mText;
}

// Returns false only while unset; a malformed text raises instead and leaves scan and mLevels as
// they were.
bool cFileName::scan_buffer(rFileNameScan& scan) const {
  if (!mAssigned) return false;
  rScanState s;
  for (size_t i = 0; i < mText.size(); ++i) {
    const char x = mText[i];
    // Read before the step, so a colon is judged by the state it meets: it passes only after a
    // single letter that opens the name, as in "C:" or "\\?\C:".
    const bool colon_allowed = s.state == eScan::B10;
    if (always_refused(static_cast<unsigned char>(x)) || (x == ':' && !colon_allowed)) {
      refuse_char(colon_allowed, i);
    }
    scan_step(s, x, i);
  }
  scan_end(s, mText.size());

  scan = rFileNameScan{};
  scan.offset = mText.size();
  scan.prefix = s.prefix;
  scan.drive = s.drive;
  scan.path = s.path;
  scan.name = s.name;
  scan.extension = s.extension;
  scan.file_part = or_else(s.name, s.extension);
  scan.lead = or_else(s.drive, s.path);
  scan.body = s.prefix != npos ? or_else(scan.lead, scan.file_part) : 0;
  mLevels = s.levels;
  return true;
}

// The accessor convention: 281 while unset, else 0 or the code of whatever
// failed while the part was cut out; the cached part, or an empty text.
template <class Cut>
const std::string& cFileName::CachedPart(std::optional<std::string>& cache, Cut cut_part) const {
  mLastError = errInvariant;
  if (!mAssigned) return cache ? *cache : kEmpty;
  mLastError = 0;
  if (cache) return *cache;
  try {
    rFileNameScan scan;
    if (!scan_buffer(scan)) raise_error(errPrivateCall, "{Self.scan_buffer}");
    cache = cut_part(scan);
    return *cache;
  } catch (const std::exception& e) {
    mLastError = exception_to_code(&e);
  }
  return kEmpty;
}

const std::string& cFileName::Path() const {
  return CachedPart(mPath, [&](const rFileNameScan& s) { return cut(mText, s.lead, s.file_part); });
}

const std::string& cFileName::Name() const {
  return CachedPart(mName, [&](const rFileNameScan& s) { return cut(mText, s.file_part, npos); });
}

const std::string& cFileName::BaseName() const {
  return CachedPart(mBaseName, [&](const rFileNameScan& s) { return cut(mText, s.name, s.extension); });
}

const std::string& cFileName::Extension() const {
  return CachedPart(mExtension, [&](const rFileNameScan& s) { return cut(mText, s.extension, npos); });
}

// Levels count from 1 and a piece keeps its backslash: in "a\b\c.txt" level 2 starts at 2, finds
// the backslash at 3 and gives "b\". A level below 1 or past the last folder raises.
std::string cFileName::FolderPiece(const rFileNameScan& scan, int32_t level) const {
  if (scan.path == npos) raise_error(errInvariant, "{path=NIL}");
  const size_t end = or_else(scan.file_part, mText.size());
  size_t from = scan.path;
  for (int32_t k = 1; level >= 1 && from < end; ++k) {
    size_t close = mText.find('\\', from);
    size_t to = close == std::string::npos || close >= end ? end : close + 1;
    if (k == level) return mText.substr(from, to - from);
    from = to;
  }
  raise_error(errInvariant, "{from=NIL}");
}

const std::string& cFileName::Folder(int32_t level) const {
  // mFolder holds one level at a time, and mCachedLevel is 0 while it is empty. Asking for another
  // level ends the references returned for the previous one.
  if (mCachedLevel != level) {
    mFolder.reset();
    mCachedLevel = 0;
  }
  const std::string& piece =
      CachedPart(mFolder, [&](const rFileNameScan& s) { return FolderPiece(s, level); });
  if (mFolder) mCachedLevel = level;
  return piece;
}

const std::string& cFileName::LastFolder() const {
  mLastError = errInvariant;
  if (!mAssigned) return kEmpty;
  try {
    // Run only for mLevels and for errors; Folder scans again unless that level is cached.
    rFileNameScan scan;
    if (!scan_buffer(scan)) raise_error(errPrivateCall, "{Self.scan_buffer}");
  } catch (const std::exception& e) {
    mLastError = exception_to_code(&e);
    return kEmpty;
  }
  mLastError = 0;
  return mLevels > 0 ? Folder(mLevels) : kEmpty;
}

// Drives and shares have no counterpart under a single root, so "C:\a" and "\\srv\pub" raise,
// while "\a\b" becomes "/a/b".
std::string file_name_to_native(std::string_view name) {
  const bool prefixed = has_long_prefix(name);
  if (prefixed) name.remove_prefix(cFileName::kLongPrefix.size());
  const bool drive = name.size() >= 2 && is_letter(name[0]) && name[1] == ':';
  const bool share =
      name.substr(0, 2) == "\\\\" || (prefixed && mem_equal(name.substr(0, 4), "UNC\\", cnCaseInsensitive));
  // A NUL would end the name early in system calls that take C strings.
  if (drive || share || name.find('\0') != std::string_view::npos)
    raise_error(errWinAPICall, "{native_name}");
  std::string native(name);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

std::string file_name_from_native(std::string_view native) {
  std::string name(native);
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}
