// Start-up and shut-down of the clock. The order matters: the names come
// before the current folder changes, the single-instance guard before any
// file or window is touched, and everything ends in the reverse order.
#include "app/larkspur_clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/com_actions.h"
#include "app/com_clock_form.h"
#include "app/embedded_files.h"
#include "app/installs.h"
#include "app/installs_settings.h"
#include "controls/lmx_commons.h"
#include "core/qsf_base_units.h"
#include "platform/vcl_forms.h"
#include "platform/win_close_hook.h"
#include "platform/win_shell.h"
#include "render/qsf_renderer_font.h"
#include "skins/com_skins_glyphs.h"
#include "skins/com_skins_texts.h"

namespace {

// The units in the order they start; each stops in the reverse order.
void units_start(int argc, char** argv) {
  framework_start(argc, argv);
  installs_start();
  // win_dwm keeps no state here: there is no compositor library to guard.
  // form_main: the settings record with every default.
  gAppCommons = new rAppCommons();
  com_actions_start();
}

void units_stop() {
  com_actions_stop();
  delete gAppCommons;
  gAppCommons = nullptr;
  // win_dwm has nothing to release.
  installs_stop();
  framework_stop();
}

// A piece of the start that runs on a thread of its own, beside the main
// thread's work, until Wait (or the end of its scope). Without a thread it
// is left to whoever needs it first.
class cBeside {
 public:
  explicit cBeside(void (*work)()) {
    if (work == nullptr) return;
    try {
      mThread = std::thread(work);
    } catch (const std::system_error&) {
    }
  }
  ~cBeside() { Wait(); }
  cBeside(const cBeside&) = delete;
  cBeside& operator=(const cBeside&) = delete;
  void Wait() {
    if (mThread.joinable()) mThread.join();
  }

 private:
  std::thread mThread;
};

// fontconfig reads its configuration and its font lists once, at the first
// match, which the clock's scenes ask for as they are made.
void read_fonts() {
  rFontFile file;
  font_resolve_face("Arial", 0, file);
}

// Runs the message loop until a close signal (SIGTERM, SIGINT, SIGHUP) or the
// session manager's commit request arrives.
void run_message_loop(int argc, char** argv, const std::function<void()>& on_running) {
  // Runs while the main thread connects to the display.
  cBeside fonts(read_fonts);
  vcl_forms_start(argc, argv);
  // The program's icon on every window it opens and in the tray.
  std::vector<std::pair<const unsigned char*, size_t>> icon;
  for (int i = 0; i < kProgramIconCount; ++i)
    icon.emplace_back(kProgramIcons[i].data, static_cast<size_t>(kProgramIcons[i].size));
  Application->SetIcon(icon);
  lmx_commons_start();
  // Hiding the clock must not end the program; only its close does.
  SetQuitOnLastWindowClosed(false);
  {
    fonts.Wait();
    auto* form = new TFormClock(Application);
    Application->MainForm = form;
    form->FormShow();
    // A session that ends (signals, logout) runs the same close query as
    // Exit, so the placement and the settings are saved.
    // What the window system did just before (a move by the window
    // manager) is heard first, so the place saved is the one shown.
    cCloseHook close_hook([form] {
      Application->SyncWithDesktop();
      form->CloseClock();
    });
    if (on_running) on_running();
    Application->Run();
    delete form;
  }
  lmx_commons_stop();
  vcl_forms_stop();
}

// The clock runs on X11: without a display Qt would abort, so the program says
// so itself. Another platform asked for by name (the tests' offscreen one) is
// left to Qt.
bool x_display_missing() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != 0 && std::strcmp(platform, "xcb") != 0) return false;
  const char* display = std::getenv("DISPLAY");
  return display == nullptr || *display == 0;
}

}  // namespace

int larkspur_clock_run(int argc, char** argv, const std::function<void()>& on_running) {
  units_start(argc, argv);
  // Keyed by the base name: another instance of this program, wherever its
  // file lies, owns the desktop already. A lock that cannot be had at all
  // tells nothing, so the program runs.
  if (single_instance_lock(gMutexName) == eInstanceLock::already_running) {
    units_stop();
    return 0;
  }
  if (x_display_missing()) {
    std::fprintf(stderr, "larkspur-clock: no X display (DISPLAY is not set)\n");
    units_stop();
    return 1;
  }
  // Copies of skin sounds that an instance killed while playing left behind.
  temporary_files_remove_leftovers();
  // The embedded files, from the built-in skin "..\ec.qm" through the digit
  // drawings "..\digit_ndot.svg".
  embedded_files_register();
  // The digit glyph sets of the IDIGIT and NDIGIT styles, from the
  // registered digit drawings; the skins draw glyph digits through them.
  auto glyphs_i = std::make_unique<rDigitGlyphs>(false);
  auto glyphs_n = std::make_unique<rDigitGlyphs>(true);
  digit_glyphs_install(false, glyphs_i.get());
  digit_glyphs_install(true, glyphs_n.get());
  // The fifteen PNG icons.
  embedded_icons_register();
  // Read while the display is being connected; the main window takes it.
  builtin_skin_read_ahead();
  run_message_loop(argc, argv, on_running);
  builtin_skin_read_ahead_drop();
  digit_glyphs_install(false, nullptr);
  digit_glyphs_install(true, nullptr);
  units_stop();
  return 0;
}
