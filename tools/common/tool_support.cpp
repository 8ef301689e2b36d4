/*
 * Holds what a command-line tool needs around its real work: reading its arguments, loading and
 * saving whole files, and reporting errors in one style. Loading and saving return false with a
 * reason, which the tool can pass to tool_fail for the message and exit code. Bad arguments end
 * the program at once instead. tool_finish belongs at the end, after the last output.
 */
#include "tools/common/tool_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/qsf_base_error.h"
#include "core/qsf_base_exception_log.h"

namespace {

[[noreturn]] void usage_error(const rTool& tool, const std::string& reason) {
  std::fprintf(stderr, "%s: %s; usage: %s %s (see %s --help)\n", tool.name, reason.c_str(), tool.name,
               tool.usage, tool.name);
  std::exit(kToolUsageError);
}

// The system's words for an error, starting in lower case as the rest of a
// message line does, and its tag in brackets.
std::string system_reason(int error) {
  if (error == ENOENT) return "no such file or folder [ENOENT]";
  if (error == EISDIR) return "is a folder, not a file [EISDIR]";
  std::string words = std::strerror(error);
  // Lowers the first letter unless a second capital follows: "Permission denied" becomes
  // "permission denied", while an abbreviation keeps its capitals.
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z' &&
      (words.size() < 2 || words[1] < 'A' || words[1] > 'Z'))
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  // A glibc function that returns null for an unknown number, which is then printed itself.
  const char* tag = strerrorname_np(error);
  return words + " [" + (tag != nullptr ? tag : std::to_string(error)) + "]";
}

// Owns one descriptor and closes it on every way out. Copying is barred because two owners would
// close the same number twice.
class cFileDescriptor {
 public:
  explicit cFileDescriptor(int fd) : mFd(fd) {}
  ~cFileDescriptor() {
    if (mFd >= 0) ::close(mFd);
  }
  cFileDescriptor(const cFileDescriptor&) = delete;
  cFileDescriptor& operator=(const cFileDescriptor&) = delete;
  int Get() const { return mFd; }
  // Closes now, so that a failure to flush is seen.
  bool Close() {
    const int fd = mFd;
    // Cleared before closing, so the destructor does not close it again, even after a failure.
    mFd = -1;
    return ::close(fd) == 0;
  }

 private:
  int mFd;
};

}  // namespace

std::vector<std::string> tool_arguments(const rTool& tool, int argc, char** argv, size_t count,
                                        std::initializer_list<rToolOption> options) {
  std::vector<std::string> arguments;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty argument and a lone "-" count as plain arguments, as does everything after "--".
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      arguments.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::printf("usage: %s %s\n%s\n", tool.name, tool.usage, tool.about);
      std::exit(0);
    }
    const rToolOption* option = nullptr;
    for (const rToolOption& o : options)
      if (o.name == arg) option = &o;
    if (option == nullptr) usage_error(tool, "unknown option " + std::string(arg));
    // The next argument is taken as the value whatever it looks like, even with a leading "-". A
    // repeated option keeps its last value.
    if (i + 1 >= argc) usage_error(tool, "option " + std::string(arg) + " needs a value");
    *option->value = argv[++i];
  }
  if (arguments.size() != count)
    usage_error(tool, arguments.size() < count ? "too few arguments" : "too many arguments");
  return arguments;
}

bool tool_load(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason) {
  bytes.clear();
  cFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) {
    reason = system_reason(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    reason = system_reason(errno);
    return false;
  }
  // Opening a folder for reading succeeds on Linux, so it is caught here, before the first read.
  if (S_ISDIR(info.st_mode)) {
    reason = system_reason(EISDIR);
    return false;
  }
  // The size is only a first guess: a pipe or a growing file reads on to its end.
  if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    // A signal broke in before any byte was read, so the read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = "cannot be read: " + system_reason(errno);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  // An empty file counts as a failure, so success means at least one byte.
  if (bytes.empty()) {
    reason = "is empty";
    return false;
  }
  return true;
}

bool tool_save(const std::string& path, const void* bytes, size_t size, std::string& reason) {
  // Old content is gone once this succeeds, so a later failure leaves a partial file. The umask
  // narrows the 0666.
  cFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.Get() < 0) {
    reason = "cannot be written: " + system_reason(errno);
    return false;
  }
  const auto* p = static_cast<const uint8_t*>(bytes);
  // write may take less than it was given, so the rest is offered again. With size 0 the file is
  // just created or emptied.
  while (size > 0) {
    const ssize_t n = ::write(file.Get(), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = "cannot be written: " + system_reason(errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  if (!file.Close()) {
    reason = "cannot be written: " + system_reason(errno);
    return false;
  }
  return true;
}

int tool_finish(const rTool& tool, int result) {
  // Output still in the buffer meets its error only here.
  errno = 0;
  // ferror also catches an earlier failed write whose errno is lost by now; EIO stands in for it.
  // A failure here replaces the tool's own result.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return tool_fail(tool, "standard output",
                     "cannot be written: " + system_reason(errno != 0 ? errno : EIO));
  return result;
}

// Returns the exit code, so a caller can report and return in one statement.
int tool_fail(const rTool& tool, const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", tool.name, path.c_str(), reason.c_str());
  return kToolFailed;
}

std::string tool_logged_cause(const cException& object) {
  const cExceptionLog* log = object.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return "no cause logged";
  // The first record, not the last as tool_load_skin takes.
  const rExceptionLog* r = log->Record(1);
  std::string text = r->text;
  // Tags are written in braces, "{not IsOpened}"; the words read better bare.
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
  std::string name;
  // With a naming function the tag holds number and name, as in "[6 Name]"; without one, just
  // "[6]".
  if (r->error_text != nullptr) name = r->error_text(r->code)->Name();
  return text + " [" + std::to_string(r->code) + (name.empty() ? "" : " " + name) + "]";
}
