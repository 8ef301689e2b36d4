// The shell's names, its clock lock and the autostart entry over the
// session's XDG autostart folder.
#include "app/installs.h"
#include "core/qsf_base_strings.h"

#include "core/qsf_platform.h"
#include "core/qsf_platform_file.h"
#include "platform/win_dwm.h"
#include "platform/win_shell.h"

std::string gAppFolder;
std::string gAppBaseName;
std::string gAppFolderName;
std::string gMutexName;
std::string gRunValueSuffix;
TMutexLock* gClockLock = nullptr;
uint8_t gWinVersion = 0;

void installs_take_program_path(std::string_view native_path) {
  gAppFolder.clear();
  gAppBaseName.clear();
  gAppFolderName.clear();
  if (!native_path.empty()) {
    const cFileName program(file_name_from_native(native_path));
    gAppFolder = path_add_backslash(program.Path());
    gAppBaseName = program.BaseName();
    gAppFolderName = program.LastFolder();
    if (!gAppFolderName.empty() && gAppFolderName.back() == '\\') gAppFolderName.pop_back();
  }
  gMutexName = std::string(kProductKey) + "_" + gAppBaseName;
  gRunValueSuffix = gMutexName;
}

void installs_start() {
  std::string program;
  param_str(0, program);
  installs_take_program_path(program);
  if (!gAppFolder.empty()) dir_set_current(gAppFolder);
  if (gClockLock == nullptr) gClockLock = new TMutexLock();
  // The day's task list (gWorkTasks, empty and dated today) is created here
  // once the alarm and event scheduler exists.
  gWinVersion = windows_version_code();
}

void installs_stop() {
  // gWorkTasks is freed here, before the lock its users take.
  delete gClockLock;
  gClockLock = nullptr;
  for (std::string* text : {&gAppFolder, &gAppBaseName, &gAppFolderName, &gMutexName, &gRunValueSuffix}) {
    text->clear();
    text->shrink_to_fit();
  }
}

std::string autostart_value_name() {
  return gAppFolderName + gRunValueSuffix;
}

bool is_autostart_registered(const std::string& program_path, bool current_user) {
  return current_user && autostart_is_registered(autostart_value_name(), program_path);
}

bool register_autostart(const std::string& program_path, bool current_user) {
  if (!current_user) return false;
  const std::string name = autostart_value_name();
  // The entry's visible name is the value name, as the session's list of
  // start-up programs shows it.
  return autostart_write(name, program_path, name);
}

bool unregister_autostart(bool current_user) {
  return current_user && autostart_delete(autostart_value_name());
}
