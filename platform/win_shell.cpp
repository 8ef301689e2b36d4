/*
 * Wraps POSIX calls for a desktop program in free functions that share little state. Locks and
 * temporary files both live in the folder runtime_folder picks, which is worked out afresh on each
 * call, while the autostart entry lives under the configuration folder and reaches the disk
 * through file_write_atomic. An entry is written by quoting and then escaping the path, and read
 * back by undoing the two steps in reverse order. What persists between calls is the table of held
 * locks, the replaceable spawner and the signal pipe. close_signal_fd has to run before
 * close_signal_take can report anything.
 */
#include "platform/win_shell.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

// Handed to the spawned opener, so that it inherits this process's environment.
extern char** environ;

namespace {

constexpr const char* kPrivateFolderName = "Larkspur-Timer";
// Shared by temporary_file_create and parse_temporary_name. If it changes, files left by a build
// with the old prefix are no longer recognized and stay behind.
constexpr const char* kTemporaryPrefix = "Larkspur-Timer-snd-";
// 65536 bytes; autostart_read treats a longer entry as unreadable.
constexpr size_t kEntrySizeLimit = 64 * 1024;

// An unset variable and an empty one look the same to the callers.
std::string env_text(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// A folder only we may write: a real folder (not a link), ours, closed to others.
bool folder_is_private(const std::string& path) {
  // lstat rather than stat, so a link to a folder fails the S_ISDIR test below. The mask 077
  // refuses any group or other bit: 0700 passes, 0750 does not.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// A write may take only part of the data, so the loop moves on by what was accepted and repeats
// after an interrupting signal. On false, some of the bytes may already be in the file.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads a small regular file whole; false for anything else or past the limit.
// Links are followed: reading through one harms nothing.
bool read_small_file(const std::string& path, std::string& data, size_t limit) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the S_ISREG test then
  // refuses it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit;
  data.clear();
  char buffer[4096];
  while (ok) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
    // The size is checked again while reading, because files under /proc report a size of 0 and a
    // file can grow after fstat. After a false answer `data` may hold a partial text, so callers
    // must not use it.
    if (data.size() > limit) ok = false;
  }
  close(fd);
  return ok;
}

// The folder part for the path's own file system calls: "a" gives ".", "/a" gives "/", and "/a/b"
// gives "/a".
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The process's file-creation mask, read without changing it (umask() would
// race with other threads creating files).
mode_t current_umask() {
  std::string status;
  if (read_small_file("/proc/self/status", status, 1 << 20)) {
    // The leading newline ties the match to the start of a line. The 7 skips "\nUmask:", strtoul
    // skips the blank after it, and base 8 reads "0022" as 022. Without such a line the common
    // mask 022 is assumed.
    size_t at = status.find("\nUmask:");
    if (at != std::string::npos)
      return static_cast<mode_t>(strtoul(status.c_str() + at + 7, nullptr, 8) & 0777);
  }
  return 022;
}

// Creates a folder and any missing parents (each private to us, as the XDG
// folders should be); true when it exists as a folder afterwards.
bool make_folders(const std::string& path) {
  // Starts at 1 so that the leading slash is never a part of its own, and runs to the full length
  // so that the last part is made too: "/a/b" makes "/a" at 2 and "/a/b" at 4.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST above is also the answer for a plain file of that name, so the final stat decides
  // whether the path really is a folder.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Decodes each sequence to its code point and compares that with `least`, the smallest value its
// length may carry. E2 82 AC gives 0x20AC, at least 0x800, and passes; C0 80 gives 0, below 0x80,
// and is refused as overlong. Surrogates and values past 0x10FFFF are refused as well.
bool is_valid_utf8(const std::string& text) {
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t follow;
    uint32_t code, least;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c >> 5) == 6) {
      follow = 1, code = c & 0x1F, least = 0x80;
    } else if ((c >> 4) == 14) {
      follow = 2, code = c & 0x0F, least = 0x800;
    } else if ((c >> 3) == 30) {
      follow = 3, code = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // The lead byte needs `follow` more bytes; this refuses a sequence cut off at the end before
    // the loop would read past it.
    if (n - i <= follow) return false;
    for (size_t k = 1; k <= follow; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += follow + 1;
  }
  return true;
}

// The escapes of a desktop entry's string values.
std::string desktop_string_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string desktop_string_unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it stands.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:  // not a string escape: the quoting rules below read it
        out += '\\';
        out += next;
    }
  }
  return out;
}

// Newline, tab and carriage return are let through because desktop_string_escape can write them as
// escapes, which keeps the value on one line.
bool has_bad_control(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7F) return true;
  return false;
}

// Drops everything up to and including the blank, control characters too. The unsigned cast keeps
// UTF-8 bytes from 0x80 up from comparing as negative and being cut off.
std::string trim_right(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

// A relative XDG_CONFIG_HOME is ignored, not resolved. A missing or relative HOME falls back to
// the password database, and the result is empty when that gives no absolute path either.
std::string config_home() {
  std::string home = env_text("XDG_CONFIG_HOME");
  if (!home.empty() && home[0] == '/') return home;
  home = env_text("HOME");
  if (home.empty() || home[0] != '/') {
    struct passwd* pw = getpwuid(getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : "";
  }
  if (home.empty() || home[0] != '/') return "";
  return home + "/.config";
}

// ---- temporary names: <prefix><pid>-<six random characters><suffix>

bool parse_temporary_name(const std::string& name, long& pid) {
  size_t prefix = strlen(kTemporaryPrefix);
  if (name.compare(0, prefix, kTemporaryPrefix) != 0) return false;
  size_t at = prefix, digits = 0;
  pid = 0;
  // At most ten digits are taken, which a 64-bit long holds with ease; an eleventh digit then
  // fails the test for the dash.
  while (at < name.size() && name[at] >= '0' && name[at] <= '9' && digits < 10) {
    pid = pid * 10 + (name[at] - '0');
    ++at;
    ++digits;
  }
  if (digits == 0 || at >= name.size() || name[at] != '-') return false;
  ++at;
  // Six random characters plus a four-character suffix such as ".wav". A suffix of another length
  // would need this sum changed.
  if (name.size() != at + 6 + 4) return false;
  for (size_t k = at; k < at + 6; ++k) {
    char c = name[k];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  std::string suffix = name.substr(at + 6);
  return suffix == ".wav" || suffix == ".mp3" || suffix == ".mid" || suffix == ".bin";
}

// ---- URL opener

std::mutex gSpawnerLock;
// Guarded by gSpawnerLock; empty means default_spawner is used.
tShellSpawner gSpawner;

// `argv` must hold at least the program name. The pointers refer to the caller's strings, which
// outlive the spawn call. True means the program was started, not that it did its work.
bool default_spawner(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  // The opener may wait for the browser; reap it without holding anyone up.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

// Plain ASCII letters and digits only, whatever the locale, so an international host name has to
// arrive in its encoded ASCII form.
bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// ---- close signals

int gSignalPipe[2] = {-1, -1};
// Makes the pipe and the handlers be set up once, even when several threads ask at the same time.
std::once_flag gSignalOnce;

// Runs inside a signal handler, so it does no more than a write, which is allowed there. errno is
// put back because the interrupted code may be about to read it. The pipe is non-blocking: when it
// is full the byte is lost, which does no harm as the unread ones already tell the news.
void on_close_signal(int) {
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

std::string user_config_home() {
  return config_home();
}

bool folders_make(const std::string& path) {
  return make_folders(path);
}

// ---------------------------------------------------------------------------

std::string runtime_folder() {
  std::string runtime = env_text("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime[0] == '/' && folder_is_private(runtime)) return runtime;
  std::string fallback = "/tmp/" + std::string(kPrivateFolderName) + "-" + std::to_string(getuid());
  // An existing name is accepted here only for the moment: the check below refuses it if it is a
  // link, belongs to another user or is open to others.
  if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return "";
  return folder_is_private(fallback) ? fallback : "";
}

// Works byte by byte, so a two-byte UTF-8 letter becomes two underscores. Different names can end
// up equal: "a b" and "a/b" both give "a_b".
std::string file_name_safe(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                c == '_' || c == '-';
    if (!keep) c = '_';
  }
  return out;
}

// ---- single instance

eInstanceLock single_instance_lock(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, int> held;  // never closed: the lock lives as long as the process
  std::lock_guard<std::mutex> guard(lock);
  std::string folder = runtime_folder();
  if (folder.empty()) return eInstanceLock::unavailable;
  std::string path = folder + "/" + file_name_safe(name) + ".lock";
  // Has to come before the open: flock belongs to the open file description, so a second open of
  // the file in this same process would be refused and look like another instance.
  if (held.count(path)) return eInstanceLock::acquired;
  // O_CLOEXEC keeps the descriptor out of programs started later; one that inherited it would hold
  // the lock on after this process ended.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return eInstanceLock::unavailable;
  int rc;
  while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    // errno is read before close, which may change it.
    bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? eInstanceLock::already_running : eInstanceLock::unavailable;
  }
  held[path] = fd;
  return eInstanceLock::acquired;
}

// ---- autostart

std::string autostart_entry_path(const std::string& value_name) {
  std::string home = config_home();
  if (home.empty() || value_name.empty()) return "";
  return home + "/autostart/" + file_name_safe(value_name) + ".desktop";
}

// Quoting comes first and string escaping second, as the reader undoes them the other way round.
// For a path a$b the quoting gives "a\$b" within its quotes, and the escaping doubles the
// backslash to "a\\$b".
std::string desktop_exec_quote(const std::string& program_path) {
  if (program_path.empty() || has_bad_control(program_path) || !is_valid_utf8(program_path)) return "";
  std::string quoted = "\"";
  for (char c : program_path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a lone percent sign would start a field code
    quoted += c;
  }
  quoted += '"';
  return desktop_string_escape(quoted);
}

// Undoes the string escapes, then splits at blanks outside quotes. A doubled percent sign becomes
// one, while a single one is kept, so a field code such as %U shows up as an argument. After
// false, `args` may hold the arguments read so far.
bool desktop_exec_split(const std::string& exec_value, std::vector<std::string>& args) {
  std::string text = desktop_string_unescape(exec_value);
  args.clear();
  std::string current;
  bool in_arg = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_arg) args.push_back(current);
      current.clear();
      in_arg = false;
      continue;
    }
    // Set before any character is added, so that a quoted empty string still counts as an
    // argument.
    in_arg = true;
    if (c == '"') {
      // Steps over the opening quote and stops on the closing one, which the outer loop then
      // passes. Text directly after it joins the same argument.
      for (++i;; ++i) {
        if (i >= text.size()) return false;  // unterminated quote
        c = text[i];
        if (c == '"') break;
        if (c == '\\') {
          if (i + 1 >= text.size()) return false;
          char next = text[++i];
          if (next != '"' && next != '`' && next != '$' && next != '\\') return false;
          current += next;
        } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
          current += '%';
          ++i;
        } else {
          current += c;
        }
      }
    } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      current += '%';
      ++i;
    } else {
      current += c;
    }
  }
  if (in_arg) args.push_back(current);
  return true;
}

bool autostart_write(const std::string& value_name, const std::string& program_path,
                     const std::string& display_name) {
  std::string path = autostart_entry_path(value_name);
  std::string exec = desktop_exec_quote(program_path);
  if (path.empty() || exec.empty()) return false;
  std::string name = display_name.empty() ? value_name : display_name;
  // An unusable display name does not stop the registration: the value name, reduced to plain
  // ASCII, takes its place.
  if (has_bad_control(name) || !is_valid_utf8(name)) name = file_name_safe(value_name);
  if (!make_folders(folder_of(path))) return false;
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + desktop_string_escape(name) +
                      "\nExec=" + exec + "\nX-GNOME-Autostart-enabled=true\n";
  return file_write_atomic(path, entry);
}

// Reads line by line, within the first group only. The first Exec counts, while a later Hidden
// overrides an earlier one. `program_path` stays empty on every false answer.
bool autostart_read(const std::string& value_name, std::string& program_path) {
  program_path.clear();
  std::string path = autostart_entry_path(value_name);
  std::string data;
  if (path.empty() || !read_small_file(path, data, kEntrySizeLimit)) return false;
  bool in_entry = false, seen_group = false, hidden = false, found = false;
  std::string exec;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = data.find('\n', at);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(at, end - at);
    // When the last line has no newline, this lands past the end and the loop stops.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Only the first group may be the entry's own.
      in_entry = !seen_group && line == "[Desktop Entry]";
      seen_group = true;
      continue;
    }
    if (!in_entry) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim_right(line.substr(0, eq));
    size_t value_at = eq + 1;
    while (value_at < line.size() && (line[value_at] == ' ' || line[value_at] == '\t')) ++value_at;
    std::string value = line.substr(value_at);
    if (key == "Exec" && !found) {
      exec = value;
      found = true;
    } else if (key == "Hidden") {
      hidden = value == "true";
    }
  }
  std::vector<std::string> args;
  // A hidden entry counts as absent. More than one argument, as in an Exec with options or a field
  // code, is not something autostart_write makes and is refused.
  if (!found || hidden || !desktop_exec_split(exec, args) || args.size() != 1) return false;
  program_path = args[0];
  return true;
}

bool autostart_is_registered(const std::string& value_name, const std::string& program_path) {
  std::string stored;
  return autostart_read(value_name, stored) && trim_right(stored) == trim_right(program_path);
}

bool autostart_delete(const std::string& value_name) {
  std::string path = autostart_entry_path(value_name);
  if (path.empty()) return false;
  // An already missing file meets the caller's wish, so ENOENT counts as success.
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// ---- URL opener

bool url_is_web_address(const std::string& url) {
  // Checked over the whole address before it is taken apart, so the path and query are covered
  // too.
  for (unsigned char c : url)
    if (c <= ' ' || c == 0x7F) return false;
  size_t colon = url.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  size_t start = colon + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  std::string host, port;
  // A bracketed IPv6 address has colons of its own, so the port is looked for only after the
  // closing bracket: [::1]:80 gives host [::1] and port 80. Empty brackets are refused.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos || close == 1) return false;
    for (size_t k = 1; k < close; ++k)
      if (!isxdigit(static_cast<unsigned char>(authority[k])) && authority[k] != ':' && authority[k] != '.')
        return false;
    host = authority.substr(0, close + 1);
    std::string rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    // Splits at the first colon; a second one lands in the port, where the digit test refuses it.
    // Without a colon the whole authority is the host.
    size_t port_at = authority.find(':');
    host = authority.substr(0, port_at);
    if (port_at != std::string::npos) port = authority.substr(port_at + 1);
    for (char c : host)
      if (!is_host_char(c)) return false;
  }
  if (host.empty() || host == "." || host == "..") return false;
  // An empty port passes, so an address may end its host with a bare colon.
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return true;
}

void shell_set_spawner(tShellSpawner spawner) {
  std::lock_guard<std::mutex> guard(gSpawnerLock);
  gSpawner = std::move(spawner);
}

bool shell_open_url(const std::string& url) {
  if (!url_is_web_address(url)) return false;
  tShellSpawner spawner;
  {
    std::lock_guard<std::mutex> guard(gSpawnerLock);
    // Copied under the lock and called outside it, so a spawner may itself call shell_set_spawner
    // without a deadlock, and a slow one holds nobody up.
    spawner = gSpawner;
  }
  // The address is a single argument and no shell sees it, so characters such as & keep their
  // plain meaning. As it has to begin with http or https, it cannot be taken for an option.
  std::vector<std::string> argv = {"xdg-open", url};
  return spawner ? spawner(argv) : default_spawner(argv);
}

// ---- temporary files

std::string temporary_suffix(const std::string& extension) {
  // ".WAV" and "wav" both give ".wav", and "ogg" gives ".bin". Each result has four characters,
  // which parse_temporary_name counts on.
  std::string ext = extension;
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (ext == "wav" || ext == "mp3" || ext == "mid") return "." + ext;
  return ".bin";
}

int temporary_file_create(const std::string& extension, std::string& path) {
  path.clear();
  std::string folder = runtime_folder();
  if (folder.empty()) return -1;
  std::string suffix = temporary_suffix(extension);
  std::string name =
      folder + "/" + kTemporaryPrefix + std::to_string(static_cast<long>(getpid())) + "-XXXXXX" + suffix;
  // mkostemps writes the random characters over the six X in place, so it needs a writable,
  // terminated copy. The suffix length tells it how many characters to leave alone at the end, 4
  // for ".wav".
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int fd = mkostemps(buffer.data(), static_cast<int>(suffix.size()), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  fchmod(fd, 0600);
  path = buffer.data();
  return fd;
}

std::string temporary_file_write(const std::string& extension, const std::string& data) {
  std::string path;
  int fd = temporary_file_create(extension, path);
  if (fd < 0) return "";
  bool ok = write_all(fd, data.data(), data.size());
  // close stands first so that it runs even after a failed write. Its own failure counts too,
  // since a write error may be reported only then.
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(path.c_str());
    return "";
  }
  return path;
}

// Judges by folder and name alone: the file need not exist, and any process id in the name will
// do, so copies made by another instance match as well.
bool temporary_file_is_ours(const std::string& path) {
  std::string folder = runtime_folder();
  // The slash test keeps a folder that merely starts with the same text from matching, such as
  // /run/user/10001 for /run/user/1000.
  if (folder.empty() || path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
      path[folder.size()] != '/')
    return false;
  std::string name = path.substr(folder.size() + 1);
  long pid = 0;
  return name.find('/') == std::string::npos && parse_temporary_name(name, pid);
}

bool temporary_file_erase(const std::string& path) {
  if (!temporary_file_is_ours(path)) return false;
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

int temporary_files_remove_leftovers() {
  std::string folder = runtime_folder();
  if (folder.empty()) return 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (struct dirent* entry = readdir(dir)) {
    long pid = 0;
    std::string name = entry->d_name;
    // The range test comes before kill, where 0 and negative numbers would mean process groups and
    // a number past INT_MAX would not fit pid_t.
    if (!parse_temporary_name(name, pid) || pid <= 0 || pid > INT_MAX || pid == static_cast<long>(getpid()))
      continue;
    // A live owner may still be playing it (another instance of the clock).
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

// ---- atomic write

bool file_write_atomic(const std::string& path, const std::string& data) {
  if (path.empty() || path.back() == '/') return false;
  std::string target = path;
  struct stat st;
  bool exists = lstat(target.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    // Write through a link, so a linked settings file stays linked.
    char* resolved = realpath(target.c_str(), nullptr);
    // realpath fails for a link whose target is missing, so such a link is refused rather than
    // replaced.
    if (!resolved) return false;
    target = resolved;
    free(resolved);
    exists = stat(target.c_str(), &st) == 0;
  }
  if (exists && !S_ISREG(st.st_mode)) return false;
  std::string folder = folder_of(target);
  std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  // The temporary file sits beside the target because rename cannot cross file systems.
  std::string name = folder + "/." + base + ".XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int fd = mkostemp(buffer.data(), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::string temporary = buffer.data();
  // mkostemp makes the file with mode 0600, so the final mode must be set by hand: the old file's
  // bits, or for a new file what the mask leaves, 0644 for a mask of 022.
  mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());
  // The data must be on disk before the rename; otherwise a crash could leave the target's name on
  // an incomplete file.
  bool ok = fchmod(fd, mode) == 0 && write_all(fd, data.data(), data.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  // Make the new name itself durable; the data already is.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // By now the new contents are in place, so a failure to open or flush the folder does not change
  // the answer.
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

// ---- close signals

int close_signal_fd() {
  std::call_once(gSignalOnce, [] {
    // The pipe comes before the handlers, so a handler never runs without a descriptor to write
    // to. If it cannot be made, the signals keep their former effect and later calls answer -1
    // without another try.
    if (pipe2(gSignalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
      gSignalPipe[0] = gSignalPipe[1] = -1;
      return;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_close_signal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted carry on after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  });
  return gSignalPipe[0];
}

// Answers false until close_signal_fd has made the pipe. It reads until the pipe is empty, so
// several signals arriving together give a single true and the watched descriptor falls quiet
// again.
bool close_signal_take() {
  if (gSignalPipe[0] < 0) return false;
  bool any = false;
  char buffer[64];
  ssize_t n;
  while ((n = read(gSignalPipe[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) any = true;
  return any;
}
