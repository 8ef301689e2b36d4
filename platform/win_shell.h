// Operating-system services of the shell that need no toolkit: the
// single-instance lock, the per-user autostart entry, opening web pages,
// private temporary files, atomic file writes and the close signals.
//
// Everything here is POSIX and the C++ library only, so it can be tested
// without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Per-user runtime folder

// The folder for locks and temporary files: $XDG_RUNTIME_DIR when it is an
// absolute path to a folder of ours that nobody else may write, else the
// private folder /tmp/Larkspur-Timer-<uid> (created with mode 0700 and
// refused when it is a link, someone else's, or open to others). Empty when
// neither can be had.
std::string runtime_folder();

// Replaces every character outside [A-Za-z0-9._-] by "_", so that a name can
// be used as one file name and never leaves its folder.
std::string file_name_safe(const std::string& name);

// The per-user configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config; empty when there is no home folder either.
std::string user_config_home();

// Makes every missing folder of an absolute path with mode 0700; true when
// the whole path exists afterwards.
bool folders_make(const std::string& path);

// ---------------------------------------------------------------------------
// Single instance

enum class eInstanceLock : uint8_t {
  acquired = 0,         // this process holds the lock until it ends
  already_running = 1,  // another live process holds it
  unavailable = 2,      // no lock file could be made; nothing is known
};

// Takes the lock "<name>.lock" (name made file-safe) in the runtime folder
// with flock(LOCK_EX | LOCK_NB). The descriptor stays open for the life of
// the process, so the kernel frees the lock when the process ends in any way.
// Asking again for a name this process holds answers acquired.
eInstanceLock single_instance_lock(const std::string& name);

// ---------------------------------------------------------------------------
// Autostart (XDG autostart entries)

// $XDG_CONFIG_HOME/autostart/<value name>.desktop, with $XDG_CONFIG_HOME
// falling back to ~/.config; the value name is made file-safe. Empty when no
// folder can be named (no config home and no home folder, or an empty value
// name).
std::string autostart_entry_path(const std::string& value_name);

// The Exec line's value that starts exactly `program_path` with no arguments:
// the path as one quoted argument, escaped by the Desktop Entry rules. Empty
// for a path that an entry cannot hold (empty, control characters other than
// the newline, or not UTF-8).
std::string desktop_exec_quote(const std::string& program_path);

// Reads an Exec value back into its arguments; false when it breaks the
// quoting rules.
bool desktop_exec_split(const std::string& exec_value, std::vector<std::string>& args);

// Writes the entry (atomically, creating the folders) so that the session
// starts `program_path` at log-in. `display_name` is the entry's Name.
bool autostart_write(const std::string& value_name, const std::string& program_path,
                     const std::string& display_name);

// The program an existing entry starts: true with `program_path` set when the
// entry exists, is an application entry and its Exec holds exactly one
// argument.
bool autostart_read(const std::string& value_name, std::string& program_path);

// True when the entry exists and starts exactly `program_path` (compared
// byte for byte after trailing blanks are removed from both).
bool autostart_is_registered(const std::string& value_name, const std::string& program_path);

// Removes the entry; a missing entry is no error. False only when an
// existing entry could not be removed.
bool autostart_delete(const std::string& value_name);

// ---------------------------------------------------------------------------
// Opening web pages

// True for an absolute http or https address with a host, free of blanks and
// control characters; nothing else is ever handed to the desktop.
bool url_is_web_address(const std::string& url);

// Starts a program from its arguments (argv[0] is looked up on PATH), without
// a shell; answers whether it was started.
using tShellSpawner = std::function<bool(const std::vector<std::string>& argv)>;

// Replaces the spawner (tests record the calls); an empty function restores
// the default, which runs the program and reaps it in the background.
void shell_set_spawner(tShellSpawner spawner);

// Opens a web address in the user's browser through "xdg-open"; false for an
// address url_is_web_address refuses or when the opener could not be started.
bool shell_open_url(const std::string& url);

// ---------------------------------------------------------------------------
// Temporary files

// The suffix a temporary copy gets for the extension a skin names: ".wav",
// ".mp3" or ".mid" (with or without the dot, any letter case), else ".bin".
std::string temporary_suffix(const std::string& extension);

// Creates a new, empty file of mode 0600 in the runtime folder whose name
// nobody could know beforehand (mkostemps, O_EXCL | O_NOFOLLOW), with the
// suffix above. The name carries this process's id, so a later start can tell
// our leftovers from files still in use. Answers the open descriptor (the
// caller closes it) and the path, or -1 and an empty path.
int temporary_file_create(const std::string& extension, std::string& path);

// Creates a temporary file as above and writes `data` into it; the path, or
// empty when anything failed (nothing is left behind then).
std::string temporary_file_write(const std::string& extension, const std::string& data);

// True when `path` names a file temporary_file_create could have made.
bool temporary_file_is_ours(const std::string& path);

// Erases a temporary file of ours; refuses (false) any other path, so a user's
// file can never be erased through it. A missing file is no error.
bool temporary_file_erase(const std::string& path);

// Erases the temporary files that processes no longer running left in the
// runtime folder (a killed instance's copies); answers how many.
int temporary_files_remove_leftovers();

// ---------------------------------------------------------------------------
// Atomic write

// Replaces the file's contents with `data` so that it holds either the old or
// the new bytes whatever happens: a new file in the same folder, written,
// flushed to disk (fsync), then renamed over the old one. An existing file
// keeps its permission bits. On failure the old file is untouched, the new
// one removed, and the answer is false.
bool file_write_atomic(const std::string& path, const std::string& data);

// ---------------------------------------------------------------------------
// Close signals

// Routes SIGTERM, SIGINT and SIGHUP into a pipe and answers its reading end
// (non-blocking, close-on-exec), for the event loop to watch; the same
// descriptor on every call, -1 when the pipe could not be made.
int close_signal_fd();

// Drains the pipe; true when at least one close signal had arrived.
bool close_signal_take();
