// The main window's road to its dialogs and web pages.
#include "app/com_clock_form.h"
#include "app/com_dlg_about.h"
#include "app/com_dlg_alarm.h"
#include "app/com_dlg_common.h"
#include "app/com_dlg_event.h"
#include "app/com_dlg_exit.h"
#include "app/com_dlg_settings.h"
#include "app/installs.h"
#include "app/installs_settings.h"
#include "platform/vcl_app.h"
#include "platform/win_window.h"

namespace {

// Where the window's frame is while it shows, else where the form puts it.
TPoint window_pos(const TCustomForm& form) {
  TRect frame;
  if (IsWindowVisible(form.Handle()) && GetWindowRect(form.Handle(), frame)) return {frame.Left, frame.Top};
  return {form.Left(), form.Top()};
}

}  // namespace

// Gathers what dialog_position needs to place a dialog. form_divisor is passed through unread
// here; the callers below give 0, 3 or 5.
rDialogPlaceInput TFormClock::DialogPlace(int32_t form_divisor) const {
  rDialogPlaceInput in;
  in.from_tray = OpenedFromTray;
  TRect bar;
  uint8_t edge = 0;
  // The taskbar is looked up only for a dialog opened from the tray. If the lookup fails, the
  // taskbar fields and the cursor keep their defaults, and from_tray stays set.
  if (in.from_tray && GetTaskbarPos(bar, edge)) {
    in.has_taskbar = true;
    in.taskbar = bar;
    in.edge = edge;
    TPoint cursor;
    if (GetCursorPos(cursor)) in.cursor = cursor;
  }
  const TPoint at = window_pos(*this);
  // The corner comes from window_pos, the size from the form: a clock of 300 by 300 at (100, 50)
  // gives {100, 50, 400, 350}.
  in.form = {at.X, at.Y, at.X + Width(), at.Y + Height()};
  in.form_divisor = form_divisor;
  return in;
}

// Every callback but save_settings captures this window, so the returned set may be called only
// while the window lives.
rClockActions TFormClock::DialogActions() {
  rClockActions a;
  // The skin is asked for at each call because InstallSkin can replace it; a dialog should not
  // keep the pointer, which stays owned by Skin.
  a.skin = [this] { return Skin.get(); };
  a.push_settings = [this] { return PushSettingsToSkin(); };
  a.invalidate = [this] { InvalidateScenes(); };
  a.apply_clock_pos = [this](uint8_t mode) { ApplyClockPos(mode); };
  a.apply_flip3d_policy = [this] { ApplyFlip3DPolicy(); };
  a.set_taskbar_button = [this](bool show) { SetTaskbarButton(show); };
  a.set_window_mode = [this](bool framed) { SetWindowMode(framed); };
  a.add_tray_icon = [this] { AddTrayIcon(); };
  a.remove_tray_icon = [this] { RemoveTrayIcon(); };
  a.reset_position_mode = [this] { CurrentPosition = cpNORMAL; };
  a.set_animation_speed = [this](int32_t value) { SetAnimationSpeed(value); };
  a.repaint_clock = [this] {
    if (Clock != nullptr) Clock->Repaint();
  };
  a.update_countdown_state = [this] { UpdateCountdownState(true); };
  a.build_today_tasks = [this] { BuildTodayTasks(); };
  a.play_sound_file = [this](const std::string& file, bool erase) { PlaySoundFile(file, erase); };
  a.stop_sound = [this] { StopSound(); };
  // A dialog passes 1 or 0 while it tests a sound and must pass -1 at the end, or KeepsPlaying
  // goes on ignoring the stored choice.
  a.set_test_keep_playing = [this](int8_t keep) { TestKeepPlaying = keep; };
  a.extract_embedded_sound = [this](const std::string& name) { return ExtractEmbeddedSound(name); };
  a.store_placement = [this] { StorePlacement(); };
  a.save_settings = [] { return save_app_settings(); };
  a.help = [this] { OpenPage(kHelpPage); };
  a.sync_autostart = [this] { SyncAutostart(); };
  a.window_pos = [this] { return window_pos(*this); };
  a.set_window_pos = [this](TPoint at) {
    // The form's own bounds change first, with the client size passed back so that only the
    // position differs; a visible window then has its frame moved too.
    SetBounds(at.X, at.Y, ClientWidth(), ClientHeight());
    if (IsWindowVisible(Handle())) MoveWindowFrame(Handle(), at.X, at.Y);
  };
  return a;
}

void TFormClock::About1Click() {
  // A non-null pointer means the dialog is already open. It is not assigned here: the new dialog
  // gets its address, and the other dialog methods below work alike.
  if (FormAbout != nullptr) {
    FormAbout->BringToFront();
    return;
  }
  const TPoint at = dialog_position(550, 530, DialogPlace(0));
  (new TFormAbout(Skin.get(), &FormAbout, at.X, at.Y))->FormShow();
}

void TFormClock::Settings1Click() {
  if (FormSettings != nullptr) {
    FormSettings->BringToFront();
    return;
  }
  const TPoint at = dialog_position(480, 410, DialogPlace(0));
  (new TFormSettings(&FormSettings, DialogActions(), at.X, at.Y))->FormShow();
}

void TFormClock::SetAlarm1Click() {
  if (FormAlarm != nullptr) {
    FormAlarm->BringToFront();
    return;
  }
  const TPoint at = dialog_position(385, 370, DialogPlace(0));
  (new TFormAlarm(&FormAlarm, DialogActions(), at.X, at.Y))->FormShow();
}

void TFormClock::ShowEventDialog() {
  if (FormEvent != nullptr) {
    FormEvent->BringToFront();
    return;
  }
  const TPoint at = dialog_position(380, 230, DialogPlace(0));
  (new TFormEvent(&FormEvent, DialogActions(), at.X, at.Y))->FormShow();
}

void TFormClock::Exit1Click() {
  if (gAppCommons->dont_asq) {
    CloseClock();
    return;
  }
  // ShowModal runs a message loop, so the clock goes on handling messages meanwhile; PromptOpen
  // marks that span and is cleared before CloseClock.
  PromptOpen = true;
  const TPoint at = dialog_position(380, 200, DialogPlace(5));
  auto* prompt = new TFormExit(&gAppCommons->dont_asq, "Do You want to Exit Larkspur Keepsake ?",
                               "Exit Clock ?", at.X, at.Y);
  const int32_t answer = prompt->ShowModal();
  PromptOpen = false;
  if (answer == mrOk) CloseClock();
}

void TFormClock::OpenPage(const std::string& address) {
  rDialogPlaceInput in = DialogPlace(3);
  // The failure box always goes beside the clock.
  in.from_tray = false;
  PromptOpen = true;
  // The box's position is worked out before the page is opened, whether or not the box is needed.
  open_web_page(address, dialog_position(500, 150, in));
  PromptOpen = false;
}
