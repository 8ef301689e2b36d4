// The shell's process-wide names and state, and the autostart entry.
//
// The names come from the program file: its folder (in the framework's file
// name grammar, with a closing backslash), its base name and the name of the
// folder that holds it. The single-instance guard and the autostart entry are
// keyed by the base name, so a copy under another name runs beside the first
// with its own entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/mutex_lock.h"

// The product key every per-program name starts from.
inline constexpr std::string_view kProductKey = "Larkspur-Timer";

extern std::string gAppFolder;       // "\...\folder\" of the program file
extern std::string gAppBaseName;     // the program file's name without extension
extern std::string gAppFolderName;   // the innermost folder's name, empty at the root
extern std::string gMutexName;       // kProductKey + "_" + gAppBaseName
extern std::string gRunValueSuffix;  // kProductKey + "_" + gAppBaseName
// Entered only on the UI thread, and re-entered by it (the scheduler holds it
// while a fired task recomputes the countdown).
extern TMutexLock* gClockLock;
extern uint8_t gWinVersion;

// Derives the names above from a program path as the system gives it
// ("/opt/clock/larkspur-clock"). An empty or unusable path leaves every name
// empty.
void installs_take_program_path(std::string_view native_path);

// Takes the names from the running program file, makes its folder the current
// one (a failure is ignored: nothing here depends on it), creates the clock
// lock and notes the system version. The stop frees them again.
void installs_start();
void installs_stop();

// The autostart entry's name: gAppFolderName followed at once by
// gRunValueSuffix.
std::string autostart_value_name();

// Whether the entry of that name starts exactly `program_path` (trailing
// blanks aside). `current_user` false asks for the machine-wide entries, which
// this program never keeps: false.
bool is_autostart_registered(const std::string& program_path, bool current_user);
// Writes the entry to start `program_path`, replacing an entry of the same
// name that starts something else; false when it cannot be written.
bool register_autostart(const std::string& program_path, bool current_user);
// Removes the entry; a missing entry is no error.
bool unregister_autostart(bool current_user);
