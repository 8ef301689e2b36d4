// Listing of folder entries that match a pattern, and of the drives.
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include "core/qsf_base_text.h"
#include "core/qsf_platform_file.h"

namespace {

// Seconds from 1 January 1601 to 1 January 1970.
constexpr int64_t kFileTimeEpochShift = 11644473600;

void split_time(rDateTime& out, const statx_timestamp& t) {
  int64_t seconds = t.tv_sec + kFileTimeEpochShift;
  uint64_t ticks = seconds < 0 ? 0 : static_cast<uint64_t>(seconds) * 10000000u + t.tv_nsec / 100;
  filetime_split(out, ticks);
}

// The attributes Windows would show for an entry: folder, read-only when the
// owner may not write, hidden for dot names, else normal.
uint16_t attributes_of(const struct statx& st, std::string_view name) {
  uint16_t flags = 0;
  if (S_ISDIR(st.stx_mode)) flags |= faDirectory;
  if ((st.stx_mode & S_IWUSR) == 0) flags |= faReadOnly;
  if (!name.empty() && name.front() == '.') flags |= faHidden;
  return flags != 0 ? flags : static_cast<uint16_t>(faNormal);
}

// Windows patterns know only "*" and "?"; a "[" is an ordinary character.
std::string fnmatch_mask(std::string_view pattern) {
  if (pattern == "*.*") return "*";
  std::string mask;
  for (char c : pattern) {
    if (c == '[') {
      mask += "[[]";
    } else {
      mask += c;
    }
  }
  return mask;
}

bool stat_entry(DIR* dir, const char* name, struct statx& st) {
  const unsigned wanted = STATX_BASIC_STATS | STATX_BTIME;
  if (statx(dirfd(dir), name, AT_STATX_SYNC_AS_STAT, wanted, &st) == 0) return true;
  // A link that points nowhere is still listed, as the link itself.
  return statx(dirfd(dir), name, AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, wanted, &st) == 0;
}

// Fills the record from one directory entry; false when the entry is not shown.
bool take_entry(rFileFind& find, DIR* dir, const dirent& entry) {
  std::string_view name = entry.d_name;
  if (name == "." || name == "..") return false;
  if (fnmatch(find.mask.c_str(), entry.d_name, FNM_CASEFOLD | FNM_NOESCAPE) != 0) return false;
  struct statx st {};
  if (!stat_entry(dir, entry.d_name, st)) return false;
  const bool folder = S_ISDIR(st.stx_mode);

  std::string text = find.pattern->Path() + file_name_from_native(name);
  if (folder) text += '\\';
  auto found = std::make_unique<cFileName>(text);
  rFileNameScan scan;
  try {
    found->scan_buffer(scan);
  } catch (const std::exception&) {
    return false;  // the grammar cannot hold this name
  }
  find.found = std::move(found);
  find.size = folder ? 0 : static_cast<int64_t>(st.stx_size);
  find.attributes = attributes_of(st, name);
  split_time(find.creation, (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime : st.stx_ctime);
  split_time(find.last_write, st.stx_mtime);
  split_time(find.last_access, st.stx_atime);
  return true;
}

bool next_entry(rFileFind& find) {
  while (const dirent* entry = readdir(find.handle)) {
    if (take_entry(find, find.handle, *entry)) return true;
  }
  return false;
}

rFileFind* find_drives() {
  auto find = std::make_unique<rFileFind>();
  find->drive_mode = true;
  find->found = std::make_unique<cFileName>("\\");
  return find.release();
}

}  // namespace

rFileFind* file_find_first(const cFileName* pattern) {
  try {
    if (pattern == nullptr || str_trim(pattern->FullName()).empty()) return find_drives();
    auto find = std::make_unique<rFileFind>();
    find->pattern = pattern->Clone();
    if (!find->pattern->Expand()) return nullptr;
    const std::string& folder = find->pattern->Path();
    const std::string& mask = find->pattern->Name();
    if (folder.empty() || mask.empty()) return nullptr;
    find->mask = fnmatch_mask(mask);
    std::string native = file_name_to_native(folder);
    find->handle = opendir(native.c_str());
    if (find->handle == nullptr) return nullptr;
    if (!next_entry(*find)) return nullptr;
    return find.release();
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool file_find_next(rFileFind* find) {
  if (find == nullptr || find->drive_mode) return false;  // the root is the only drive
  try {
    return next_entry(*find);
  } catch (const std::exception&) {
    return false;
  }
}

rFileFind::~rFileFind() {
  if (handle != nullptr) closedir(handle);
}

void file_find_close(rFileFind* find) {
  delete find;
}
