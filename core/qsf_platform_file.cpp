// File primitives on rFile records, in-place insert and delete, replacing a
// file as a whole, names on disk and folders, over POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/qsf_base_text.h"
#include "core/qsf_base_units.h"
#include "core/qsf_platform_file.h"

namespace {

// The process-wide file lock. Only file_open takes it, so that opens never run
// at the same moment. It guards no shared state: open(2) takes its mode with
// each call, so there is no process-wide open mode to set and use in one step.
// file_create, deletion and cropping do not take it; cropping and deletion
// work on the descriptor already open and never reopen a file.
std::recursive_mutex gFileLock;

// The current folder when the file services started.
std::unique_ptr<cFileName> gStartupFolder;
bool gFileServicesStarted = false;

// The system's error number of the failure being raised in this thread, 0
// when it is not a system call's.
thread_local int32_t tOsError = 0;

// Runs a record routine: the record's last error starts at initial, and any
// failure inside is stored there as its code (and the system's error number in
// os_error), answering failure.
template <class R, class F>
R file_step(rFile& f, int32_t initial, R failure, F&& body) {
  f.last_error = initial;
  f.os_error = 0;
  tOsError = 0;
  try {
    R result = body();
    f.last_error = 0;
    return result;
  } catch (const std::exception& e) {
    f.last_error = exception_to_code(&e);
    f.os_error = tOsError;
  }
  return failure;
}

// Raises a failed system call's error, its number kept for the record.
[[noreturn]] void raise_os_error(int32_t code, std::string_view tag, int error) {
  tOsError = error;
  raise_error(code, tag);
}

// A failed system call in the file layer: a name the system cannot take is a
// platform failure; everything else is a run-time I/O error.
[[noreturn]] void raise_io_error(std::string_view tag) {
  const int error = errno;
  raise_os_error(error == ENAMETOOLONG ? errWinAPICall : errEInOutError, tag, error);
}

void require_open(const rFile& f) {
  if (f.mode == fmClosed) raise_error(errAccessDenied, "{TFileRec.Mode}");
}

void require_mode(const rFile& f, bool allowed) {
  if (!allowed) raise_error(errAccessDenied, "{TFileRec.Mode}");
}

// The checks of the open and create routines, in their order; the answer is the
// name in the system's form.
std::string checked_native_name(const rFile& f, const cFileName* name) {
  if (name == nullptr) raise_contract_error(errPreCondition, "{fn=NIL}");
  std::string full = name->FullName();
  if (str_trim(full).empty()) raise_contract_error(errPreCondition, "{fn.FullName=\"\"}");
  if (f.mode != fmClosed) raise_error(errAccessDenied, "{TFileRec.Mode}");
  return file_name_to_native(full);
}

// Whole transfers at an offset; the answer is the bytes actually moved, and
// error (when given) the system's error number of a transfer that stopped on
// one, else 0 (the end of the file, or a full disk that took nothing).
int64_t read_at(int fd, void* buffer, int64_t count, int64_t offset, int* error = nullptr) {
  int64_t done = 0;
  if (error != nullptr) *error = 0;
  while (done < count) {
    ssize_t n =
        pread(fd, static_cast<uint8_t*>(buffer) + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && error != nullptr) *error = errno;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t write_at(int fd, const void* buffer, int64_t count, int64_t offset, int* error = nullptr) {
  int64_t done = 0;
  if (error != nullptr) *error = 0;
  while (done < count) {
    ssize_t n = pwrite(fd, static_cast<const uint8_t*>(buffer) + done, static_cast<size_t>(count - done),
                       offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && error != nullptr) *error = errno;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t size_of(const rFile& f) {
  struct stat st {};
  if (fstat(f.handle, &st) != 0) raise_io_error("{FileSize}");
  return st.st_size;
}

bool truncate_to(const rFile& f, int64_t size) {
  while (ftruncate(f.handle, size) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// A zeroed transfer buffer of up to one block.
struct rBlockBuffer {
  explicit rBlockBuffer(int64_t wanted) {
    size = wanted < kFileBlockSize ? wanted : kFileBlockSize;
    if (!mem_alloc(data, size)) raise_error(errNEnoughMem, "{mem_alloc}");
    std::memset(data, 0, static_cast<size_t>(size));
  }
  ~rBlockBuffer() { mem_free(data); }
  rBlockBuffer(const rBlockBuffer&) = delete;
  rBlockBuffer& operator=(const rBlockBuffer&) = delete;

  void* data = nullptr;
  int64_t size = 0;
};

// Appends count zero bytes; on a short write the file gets its old length back.
void append_zeros(rFile& f, int64_t size, int64_t count, rBlockBuffer& block) {
  f.transfer_count = 0;
  while (f.transfer_count < count) {
    int64_t piece = std::min(block.size, count - f.transfer_count);
    int64_t written = write_at(f.handle, block.data, piece, size + f.transfer_count);
    f.transfer_count += written;
    if (written < piece) {
      raise_error(errInvariant, truncate_to(f, size) ? "{BlockWrite@eof}" : "{file_crop}");
    }
  }
}

// Moves length bytes from `from` down to `to` (to < from), front first so that
// no byte is overwritten before it was read.
bool move_down(const rFile& f, int64_t from, int64_t to, int64_t length, rBlockBuffer& block) {
  for (int64_t done = 0; done < length;) {
    int64_t piece = std::min(block.size, length - done);
    if (read_at(f.handle, block.data, piece, from + done) != piece) return false;
    if (write_at(f.handle, block.data, piece, to + done) != piece) return false;
    done += piece;
  }
  return true;
}

// Moves the tail [offset, size) up by count, back first. On a failure the
// pieces already moved go back down and the appended bytes are cut off, so the
// file is as it was before the insert.
void move_tail_up(rFile& f, int64_t offset, int64_t size, int64_t count, rBlockBuffer& block) {
  const int64_t tail = size - offset;
  int64_t moved = 0;
  bool failed = false;
  while (moved < tail && !failed) {
    int64_t piece = std::min(block.size, tail - moved);
    int64_t source = size - moved - piece;
    if (read_at(f.handle, block.data, piece, source) != piece) {
      failed = true;
    } else if (write_at(f.handle, block.data, piece, source + count) != piece) {
      // A partial write may have reached this piece's own source bytes; the
      // buffer still holds them.
      if (write_at(f.handle, block.data, piece, source) != piece) {
        raise_error(errInvariant, "{UnrecoverableError}");
      }
      failed = true;
    } else {
      moved += piece;
    }
  }
  if (!failed) return;
  if (!move_down(f, size - moved + count, size - moved, moved, block)) {
    raise_error(errInvariant, "{UnrecoverableError}");
  }
  raise_error(errInvariant, truncate_to(f, size) ? "{UnexpectedError}" : "{file_crop}");
}

int open_flags(uint32_t mode) {
  mode &= ~kFileModeFlags;
  if (mode == fmRead) return O_RDONLY;
  if (mode == fmWrite) return O_WRONLY;
  return O_RDWR;
}

eFileMode record_mode(uint32_t mode) {
  mode &= ~kFileModeFlags;
  if (mode == fmRead) return fmRead;
  if (mode == fmWrite) return fmWrite;
  return fmReadWrite;
}

void bind(rFile& f, int fd, eFileMode mode) {
  f.handle = fd;
  f.mode = mode;
  f.offset = 0;
  f.transfer_count = 0;
}

bool create_file(rFile& f, const std::string& native, uint32_t flags) {
  const bool overwrite = (flags & 1) != 0;
  int oflags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (overwrite ? O_TRUNC : O_EXCL);
  int fd = open(native.c_str(), oflags, 0666);
  if (fd < 0) {
    if (errno == EEXIST) raise_error(errInvariant, "{file_exists(fn )}");
    raise_io_error("{Rewrite}");
  }
  bind(f, fd, fmWrite);
  return true;
}

// The native form of a name given as text; false when it has none.
bool native_of(std::string_view name, std::string& native) {
  try {
    native = file_name_to_native(name);
    return !native.empty();
  } catch (const std::exception&) {
    return false;
  }
}

bool stat_of(std::string_view name, struct stat& st) {
  std::string native;
  return native_of(name, native) && stat(native.c_str(), &st) == 0;
}

std::unique_ptr<cFileName> folder_name(const std::string& native) {
  auto name = std::make_unique<cFileName>();
  if (!name->AssignParts(file_name_from_native(native), {}, {})) return nullptr;
  return name;
}

}  // namespace

void file_init(rFile& f) {
  f = rFile{};
}

bool file_open(rFile& f, const cFileName* name, uint32_t mode) {
  std::lock_guard<std::recursive_mutex> hold(gFileLock);
  return file_step(f, errInvariant, false, [&] {
    std::string native = checked_native_name(f, name);
    const bool regular_only = (mode & fmRegularOnly) != 0;
    // Without waiting, a pipe opens at once and a device never becomes the
    // controlling terminal; both are refused below.
    int fd = open(native.c_str(), open_flags(mode) | O_CLOEXEC | (regular_only ? O_NONBLOCK | O_NOCTTY : 0));
    if (fd < 0) raise_io_error("{Reset}");
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      const int error = errno;
      close(fd);
      raise_os_error(errEInOutError, "{Reset}", error);
    }
    // A folder opens on POSIX, but holds no bytes.
    if (S_ISDIR(st.st_mode) || (regular_only && !S_ISREG(st.st_mode))) {
      close(fd);
      raise_error(errEInOutError, "{Reset}");
    }
    // A regular file's reads and writes never wait; the descriptor keeps the
    // ordinary flags all the same.
    if (regular_only) {
      const int status = fcntl(fd, F_GETFL);
      if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    bind(f, fd, record_mode(mode));
    return true;
  });
}

bool file_create(rFile& f, const cFileName* name, uint32_t flags) {
  return file_step(f, errInvariant, false, [&] {
    std::string native = checked_native_name(f, name);
    return create_file(f, native, flags);
  });
}

bool file_create_by_name(rFile& f, std::string_view name, uint32_t flags) {
  cFileName file_name(name);
  return file_create(f, &file_name, flags);
}

bool file_close(rFile& f) {
  return file_step(f, 0, false, [&] {
    if (f.mode == fmClosed) raise_error(errAccessDenied, "{Close(f.handle)}");
    int fd = f.handle;
    f.handle = -1;
    f.mode = fmClosed;
    if (close(fd) != 0 && errno != EINTR) raise_io_error("{Close(f.handle)}");
    return true;
  });
}

bool file_read(rFile& f, void* buffer, int32_t count) {
  return file_step(f, 0, false, [&] {
    require_mode(f, f.mode == fmRead || f.mode == fmReadWrite);
    if (buffer == nullptr) raise_contract_error(errPreCondition, "{bf=NIL}");
    if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
    int error = 0;
    f.transfer_count = read_at(f.handle, buffer, count, f.offset, &error);
    f.offset += f.transfer_count;
    if (f.transfer_count < count) raise_os_error(errDiskRead, "{BlockRead}", error);
    return true;
  });
}

bool file_write(rFile& f, const void* buffer, int32_t count) {
  return file_step(f, 0, false, [&] {
    require_mode(f, f.mode == fmWrite || f.mode == fmReadWrite);
    if (buffer == nullptr && count > 0) raise_contract_error(errPreCondition, "{bf=NIL & sz > 0}");
    if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
    int error = 0;
    f.transfer_count = write_at(f.handle, buffer, count, f.offset, &error);
    f.offset += f.transfer_count;
    if (f.transfer_count < count) raise_os_error(errDiskWrite, "{BlockWrite}", error);
    return true;
  });
}

bool file_insert(rFile& f, int64_t offset, int64_t count) {
  return file_step(f, 0, false, [&] {
    require_mode(f, f.mode == fmReadWrite);
    if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
    const int64_t size = size_of(f);
    if (offset == cnFileOffsEOF) offset = size;
    if (offset < 0) raise_error(errInvariant, "{offs<0}");
    if (offset > size) {  // the gap up to the offset is filled too
      // No file can reach past the largest 64-bit offset.
      if (offset - size > INT64_MAX - count) raise_error(errInvariant, "{offs+sz>fsz}");
      count += offset - size;
      offset = size;
    }
    if (count > 0) {
      rBlockBuffer block(std::max(count, size - offset));
      append_zeros(f, size, count, block);
      move_tail_up(f, offset, size, count, block);
      // The gap still holds copies of the tail: a failure to clear it is not a
      // success.
      std::memset(block.data, 0, static_cast<size_t>(block.size));
      for (int64_t done = 0; done < count;) {
        int64_t piece = std::min(block.size, count - done);
        if (write_at(f.handle, block.data, piece, offset + done) != piece)
          raise_error(errDiskWrite, "{BlockWrite}");
        done += piece;
      }
    }
    f.transfer_count = count;
    f.offset = offset;
    return true;
  });
}

bool file_delete(rFile& f, int64_t offset, int64_t count) {
  return file_step(f, 0, false, [&] {
    require_mode(f, f.mode == fmReadWrite);
    if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
    if (offset < 0) raise_error(errInvariant, "{offs<0}");
    const int64_t size = size_of(f);
    // Compared without the sum, which a far offset would overflow.
    if (offset > size - count) raise_error(errInvariant, "{offs+sz>fsz}");
    const int64_t tail = size - offset - count;
    if (count > 0 && tail > 0) {
      rBlockBuffer block(tail);
      if (!move_down(f, offset + count, offset, tail, block))
        raise_error(errInvariant, "{UnrecoverableError}");
    }
    if (!truncate_to(f, size - count)) raise_error(errInvariant, "{UnrecoverableError}");
    f.transfer_count = count;
    f.offset = offset;
    return true;
  });
}

bool file_crop(rFile& f, int64_t count) {
  return file_step(f, 0, false, [&] {
    require_mode(f, f.mode == fmWrite || f.mode == fmReadWrite);
    if (count < 0) raise_contract_error(errPreCondition, "{sz<0}");
    const int64_t size = size_of(f);
    if (count > size) raise_error(errInvariant, "{sz>fsz}");
    if (!truncate_to(f, size - count)) raise_io_error("{Truncate}");
    f.offset = size - count;
    return true;
  });
}

int64_t file_size(rFile& f) {
  return file_step(f, 0, int64_t{-1}, [&] {
    require_open(f);
    return size_of(f);
  });
}

int64_t file_offs(rFile& f) {
  return file_step(f, 0, int64_t{-1}, [&] {
    require_open(f);
    return f.offset;
  });
}

bool file_seek(rFile& f, int64_t offset) {
  return file_step(f, 0, false, [&] {
    require_open(f);
    const int64_t size = size_of(f);
    if (offset == cnFileOffsEOF) offset = size;
    if (offset < 0 || offset > size) raise_error(errInvariant, "{(offs<0) or (offs>fsz)}");
    f.offset = offset;
    return true;
  });
}

bool file_eof(rFile& f) {
  return file_step(f, 0, false, [&] {
    require_open(f);
    return f.offset >= size_of(f);
  });
}

// ---- replacing a file as a whole

namespace {

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string last_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's file-creation mask, read without changing it (umask() would
// race with other threads creating files).
mode_t current_umask() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 022;
  std::string status;
  char buffer[4096];
  while (status.size() < (1 << 16)) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    status.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  const size_t at = status.find("\nUmask:");
  if (at == std::string::npos) return 022;
  return static_cast<mode_t>(std::strtoul(status.c_str() + at + 7, nullptr, 8) & 0777);
}

// The temporary name of a replacement of the file named: "." + its name + "."
// + six letters or digits (what mkostemp puts in place of "XXXXXX").
bool is_replacement_of(const std::string& entry, const std::string& file_name) {
  const std::string prefix = "." + file_name + ".";
  if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

bool file_replace_create(rFile& f, const cFileName* name, uint32_t mode, rFileReplacement& replacement) {
  return file_step(f, errInvariant, false, [&] {
    std::string target = checked_native_name(f, name);
    if (target.empty() || target.back() == '/') raise_error(errInvariant, "{fn is a folder}");
    struct stat st {};
    bool exists = lstat(target.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
      // Written through the link, so a linked file stays linked.
      char* resolved = realpath(target.c_str(), nullptr);
      if (resolved == nullptr) raise_io_error("{realpath}");
      target = resolved;
      std::free(resolved);
      exists = stat(target.c_str(), &st) == 0;
    }
    if (exists && !S_ISREG(st.st_mode)) raise_error(errEInOutError, "{not a regular file}");
    std::string temporary = folder_of(target) + "/." + last_part(target) + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) raise_io_error("{mkostemp}");
    // Created private (0600); given the bits it will have in the target's place.
    const mode_t bits = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());
    if (fchmod(fd, bits) != 0) {
      const int error = errno;
      close(fd);
      unlink(temporary.c_str());
      raise_os_error(errEInOutError, "{fchmod}", error);
    }
    replacement.target = std::move(target);
    replacement.temporary = std::move(temporary);
    bind(f, fd, (mode & ~kFileModeFlags) == fmReadWrite ? fmReadWrite : fmWrite);
    return true;
  });
}

bool file_replace_commit(rFile& f, rFileReplacement& replacement) {
  return file_step(f, 0, false, [&] {
    require_open(f);
    if (replacement.temporary.empty()) raise_contract_error(errPreCondition, "{no replacement}");
    const int fd = f.handle;
    f.handle = -1;
    f.mode = fmClosed;
    int error = 0;
    if (fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error == 0 && rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0) error = errno;
    const std::string temporary = std::move(replacement.temporary);
    replacement.temporary.clear();
    if (error != 0) {
      unlink(temporary.c_str());
      raise_os_error(errEInOutError, "{file_replace_commit}", error);
    }
    // The data is durable already; so is the new name once the folder is.
    const int folder = open(folder_of(replacement.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      fsync(folder);
      close(folder);
    }
    return true;
  });
}

bool file_replace_abandon(rFile& f, rFileReplacement& replacement) {
  return file_step(f, 0, false, [&] {
    if (f.mode != fmClosed) {
      close(f.handle);
      f.handle = -1;
      f.mode = fmClosed;
    }
    const std::string temporary = std::move(replacement.temporary);
    replacement.temporary.clear();
    if (!temporary.empty() && unlink(temporary.c_str()) != 0 && errno != ENOENT) raise_io_error("{unlink}");
    return true;
  });
}

int file_replace_remove_leftovers(const cFileName* name) {
  if (name == nullptr) return 0;
  std::string native;
  if (!native_of(name->FullName(), native)) return 0;
  std::vector<std::string> files{native};
  // A linked file is replaced beside the file it names.
  if (char* resolved = realpath(native.c_str(), nullptr)) {
    if (native != resolved) files.emplace_back(resolved);
    std::free(resolved);
  }
  int removed = 0;
  for (const std::string& file : files) {
    if (file.back() == '/') continue;
    DIR* dir = opendir(folder_of(file).c_str());
    if (dir == nullptr) continue;
    const std::string file_name = last_part(file);
    while (const struct dirent* entry = readdir(dir)) {
      if (!is_replacement_of(entry->d_name, file_name)) continue;
      struct stat st {};
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
          st.st_uid != geteuid())
        continue;
      if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    closedir(dir);
  }
  return removed;
}

// ---- names on disk and folders

int64_t file_size_by_name(std::string_view name) {
  struct stat st {};
  if (!stat_of(name, st)) return -1;
  if (S_ISDIR(st.st_mode)) return !name.empty() && name.back() == '\\' ? 0 : -1;
  return st.st_size;
}

bool file_set_attributes(cFileName* name, uint16_t flags) {
  if (name == nullptr) return false;
  std::string full = name->FullName();
  if (full.empty()) {
    name->SetLastError(errPreCondition);
    return false;
  }
  std::string native;
  struct stat st {};
  if (!native_of(full, native) || stat(native.c_str(), &st) != 0) {
    name->SetLastError(errWinAPICall);
    return false;
  }
  const bool read_only = (flags & faNormal) == 0 && (flags & faReadOnly) != 0;
  mode_t mode = st.st_mode & 07777;
  mode = read_only ? mode & ~mode_t{0222} : mode | S_IWUSR;
  if (chmod(native.c_str(), mode) != 0) {
    name->SetLastError(errWinAPICall);
    return false;
  }
  name->SetLastError(0);
  return true;
}

bool file_erase(std::string_view name) {
  std::string native;
  return native_of(name, native) && unlink(native.c_str()) == 0;
}

bool file_exists(std::string_view name) {
  struct stat st {};
  return stat_of(name, st) && !S_ISDIR(st.st_mode);
}

bool file_exists_name(cFileName* name) {
  if (name == nullptr) return false;
  std::string full = name->FullName();
  if (full.empty()) {
    name->SetLastError(errPreCondition);
    return false;
  }
  return file_exists(full);
}

bool dir_exists(std::string_view name) {
  struct stat st {};
  return stat_of(name, st) && S_ISDIR(st.st_mode);
}

bool dir_set_current(std::string_view folder) {
  std::string native;
  return native_of(folder, native) && chdir(native.c_str()) == 0;
}

std::unique_ptr<cFileName> dir_current() {
  try {
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) return nullptr;
      buffer.resize(buffer.size() * 2);
    }
    return folder_name(buffer.data());
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<cFileName> dir_temporary() {
  try {
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != '\0') return folder_name(value);
    }
    return folder_name("/tmp");
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool file_temporary_name(std::string& name, std::string_view extension) {
  name.clear();
  try {
    std::unique_ptr<cFileName> folder = dir_temporary();
    if (!folder) return false;
    std::string suffix;
    for (char c : extension) {
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) suffix += c;
    }
    if (!suffix.empty()) suffix.insert(0, ".");
    std::string path = file_name_to_native(folder->FullName()) + "XXXXXX" + suffix;
    int fd = mkstemps(path.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return false;
    close(fd);
    name = file_name_from_native(path);
    return true;
  } catch (const std::exception&) {
    name.clear();
    return false;
  }
}

void file_services_start() {
  if (gFileServicesStarted) return;
  if (id_cFileName == 0) class_id_new(id_cFileName);
  if (id_cFileFlow == 0) class_id_new(id_cFileFlow);
  gStartupFolder = dir_current();
  gFileServicesStarted = true;
}

void file_services_stop() {
  if (!gFileServicesStarted) return;
  gStartupFolder.reset();
  gFileServicesStarted = false;
}

namespace {
// The file unit starts before the colours (110) and bitmaps (120).
[[maybe_unused]] const bool gFilesUnit = unit_register(100, file_services_start, file_services_stop);
}  // namespace
