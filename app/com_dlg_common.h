// What the dialogs share: the window's operations they call, the dialog form
// with its keys and its self-freeing close, their placement next to the clock
// or the tray, and the web pages with their failure box.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/vcl_forms.h"

class rSkinClock;

// The main window's operations, as the dialogs reach them. The window binds
// them to itself; tests bind fakes. An empty one is skipped.
struct rClockActions {
  std::function<rSkinClock*()> skin;
  std::function<bool()> push_settings;  // answers whether the skin changed
  std::function<void()> invalidate;
  std::function<void(uint8_t mode)> apply_clock_pos;
  std::function<void()> apply_flip3d_policy;
  std::function<void(bool show)> set_taskbar_button;
  std::function<void(bool framed)> set_window_mode;
  std::function<void()> add_tray_icon;
  std::function<void()> remove_tray_icon;
  // Forgets the applied position mode, so that the next apply re-applies it.
  std::function<void()> reset_position_mode;
  std::function<void()> sync_autostart;
  std::function<void(int32_t value)> set_animation_speed;
  std::function<void()> repaint_clock;
  std::function<void()> update_countdown_state;
  std::function<void()> build_today_tasks;
  std::function<void(const std::string& file, bool erase)> play_sound_file;
  std::function<void()> stop_sound;
  // While a dialog tests the alarm or the event, whether its sound keeps
  // playing after the stop; -1 ends that and the settings decide again. The
  // user's keep-playing settings are never touched by a test.
  std::function<void(int8_t keep)> set_test_keep_playing;
  // The temporary copy of the skin's embedded sound of that name; empty when
  // there is none.
  std::function<std::string(const std::string& name)> extract_embedded_sound;
  std::function<void()> store_placement;
  std::function<bool()> save_settings;
  std::function<void()> help;
  // Where the main window is now (left, top), and moving it there.
  std::function<TPoint()> window_pos;
  std::function<void(TPoint)> set_window_pos;
};

template <class... tArgs>
void act(const std::function<void(tArgs...)>& f, tArgs... args) {
  if (f) f(args...);
}

// A dialog window: caption gAppTitle, no parent (not bound to the clock,
// which may sit below every window), fixed size unless sizeable. Esc closes;
// a typed Esc goes no further. Closing hides it (FormHide runs once) and
// frees it after the current event; the destructor clears the owner's
// pointer.
class TDialogForm : public TForm {
 public:
  TDialogForm(TDialogForm** owner_pointer, int32_t width, int32_t height, bool sizeable);
  ~TDialogForm() override;

  // place_form_on_monitor at (x, y), then shows it without waiting, with
  // the focus on its first control (FocusFirstControl).
  void ShowAt(int32_t x, int32_t y);
  // Unless a control has the focus already: the first stop of the Tab key
  // below the heading takes it, and shows it.
  void FocusFirstControl();

 private:
  // The dialog stays over the clock window, also while the clock rings on
  // top of the others.
  void StayOverClock();

 public:
  // Hides it and frees it later.
  void CloseDialog();
  // Raise and activate.
  void BringToFront();
  bool Closing() const { return mClosing; }

 protected:
  virtual void FormHide() {}
  // The updating flag: change handlers do nothing while it is set.
  bool mUpdating = false;

 private:
  friend class cDialogKeys;
  TDialogForm** mOwnerPointer;
  bool mClosing = false;
};

// Typed pointers to a dialog of a kind, cleared by the dialog's destructor.
template <class tDialog>
TDialogForm** dialog_slot(tDialog*& pointer) {
  return reinterpret_cast<TDialogForm**>(&pointer);
}

// The taskbar's edge codes.
constexpr uint8_t kEdgeLeft = 0, kEdgeTop = 1, kEdgeRight = 2, kEdgeBottom = 3;

struct rDialogPlaceInput {
  bool from_tray = false;
  bool has_taskbar = false;
  TRect taskbar;  // screen coordinates, right and bottom excluded
  uint8_t edge = kEdgeBottom;
  TPoint cursor;
  TRect form;  // the clock window
  // The fallback's vertical point below the form's top: 0 for the
  // dialogs, height / 5 for the Exit prompt, height / 3 for the failure box.
  int32_t form_divisor = 0;
};

// Where a W x H dialog goes: beside the tray icon when asked for from the
// tray, else right of the clock; then kept on the monitor that holds the
// point (the cursor's, beside the tray), 40 pixels above its bottom.
TPoint dialog_position(int32_t width, int32_t height, const rDialogPlaceInput& in);

// The addresses of the web pages.
inline constexpr const char* kHelpPage = "https://larkspur-keepsake.example/help/";
inline constexpr const char* kMoreClocksPage = "https://larkspur-keepsake.example/clocks/";
inline constexpr const char* kBuildClockPage = "https://larkspur-keepsake.example/build-your-own/";
inline constexpr const char* kMoreAlarmsPage = "https://larkspur-keepsake.example/alarms/";

// The text of the box a page that cannot be opened shows.
std::string cannot_open_text(const std::string& address);

// Opens the page; when it cannot be, shows the failure box at the given
// point and answers false. The opener can be replaced by tests.
bool open_web_page(const std::string& address, TPoint box);
extern std::function<bool(const std::string& address)> gWebPageOpener;

class TEdit;
// The sound file choice of the alarm and event dialogs: starts in the last
// folder used when it exists, else the program's folder; on OK the folder
// is kept in path_snd and the edit takes the file.
bool choose_sound_file(TEdit* edit);
// The lock of the clock's state, when it exists.
class cClockHold {
 public:
  cClockHold();
  ~cClockHold();
  cClockHold(const cClockHold&) = delete;
  cClockHold& operator=(const cClockHold&) = delete;
};

// A dialog's test of the ring: the clock shows the state and the text while
// the sound plays (the file when it exists or the skin's sounds are off,
// else the skin's sound of that name through a temporary copy), and both
// come back when the test ends.
class cRingTest {
 public:
  bool Running() const { return mRunning; }
  // keep: whether a stop while the test runs leaves the sound playing.
  void Start(const rClockActions& actions, uint8_t state, const std::string& text, const std::string& file,
             const std::string& skin_sound, bool keep);
  void End(const rClockActions& actions, bool stop_sound);

 private:
  bool mRunning = false;
  std::string mSavedText;
  uint8_t mSavedState = 0;
};
