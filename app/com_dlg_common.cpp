#include "app/com_dlg_common.h"

#include <algorithm>
#include <filesystem>

#include "app/installs.h"
#include "app/installs_settings.h"
#include "controls/lmx_commons.h"
#include "controls/lmx_heading.h"
#include "platform/vcl_dialogs.h"
#include "platform/vcl_forms.h"
#include "platform/vcl_stdctrls.h"
#include "platform/win_shell.h"
#include "platform/win_window.h"

std::function<bool(const std::string& address)> gWebPageOpener;

TDialogForm::TDialogForm(TDialogForm** owner_pointer, int32_t width, int32_t height, bool sizeable)
    : TForm(nullptr), mOwnerPointer(owner_pointer) {
  // A dialog to the window manager: no minimise or maximise of its own, and
  // one that belongs to the clock's window (StayOverClock) and stays over it.
  SetFormBorder(*this, bsDialog, biSystemMenu, fsNormal);
  SetCaption(gAppTitle);
  SetBounds(Left(), Top(), width, height);
  if (sizeable) {
    SetFormConstraints(*this, {280, 280, 0, 0});
  } else {
    SetFormConstraints(*this, {width, height, width, height});
  }
  // Esc in any of its controls, and the window manager's close, close the
  // dialog.
  SetFormCancel(*this, [this] { CloseDialog(); });
  if (mOwnerPointer != nullptr) *mOwnerPointer = this;
}

TDialogForm::~TDialogForm() {
  if (mOwnerPointer != nullptr && *mOwnerPointer == this) *mOwnerPointer = nullptr;
}

void TDialogForm::ShowAt(int32_t x, int32_t y) {
  place_form_on_monitor(this, x, y);
  FocusFirstControl();
  StayOverClock();
  Show();
  MoveWindowFrame(Handle(), Left(), Top());
}

void TDialogForm::FocusFirstControl() {
  // A focus the form chose while it filled its controls stays.
  TWinControl* focused = FocusedControlOf(*this);
  if (focused != nullptr && focused != this && focused->Focusable()) return;
  // The heading is the window's title; its help button is no place for the
  // first key the user types.
  for (TWinControl* control : TabOrderOf(*this)) {
    if (dynamic_cast<TLMXHeading*>(control) != nullptr) continue;
    FocusAsTab(*control);
    return;
  }
}

void TDialogForm::StayOverClock() {
  if (Application == nullptr || Application->MainForm == nullptr) return;
  // The window manager keeps a window over the one it belongs to, in that
  // window's layer or a higher one: over the clock even while a ringing clock
  // (a real alarm, or a dialog's preview) stays on top of the others. The
  // link is read when the window maps, so it is made before that.
  SetWindowOwner(Handle(), Application->MainForm->Handle());
}

void TDialogForm::CloseDialog() {
  if (mClosing) return;
  mClosing = true;
  FormHide();
  Hide();
  // Freed once the event that closed it is done with it.
  PostDelayedCall(0, Handle(), [this](const TWindowAlive&) { delete this; });
}

void TDialogForm::BringToFront() {
  BringWindowToTop(Handle());
}

TPoint dialog_position(int32_t width, int32_t height, const rDialogPlaceInput& in) {
  int32_t x = 0, y = 0;
  if (in.from_tray && in.has_taskbar) {
    switch (in.edge) {
      case kEdgeRight:
        x = in.taskbar.Left - width - 10;
        y = in.cursor.Y - height / 2;
        break;
      case kEdgeLeft:
        x = in.taskbar.Right + 10;
        y = in.cursor.Y - height / 2;
        break;
      case kEdgeTop:
        x = in.cursor.X - width / 2;
        y = in.taskbar.Bottom + 10;
        break;
      default:
        x = in.cursor.X - width / 2;
        y = in.taskbar.Top - height - 10;
        break;
    }
  } else {
    x = in.form.Right + 15;
    y = in.form.Top + (in.form_divisor > 0 ? (in.form.Bottom - in.form.Top) / in.form_divisor : 0);
  }
  // Asked for from the tray, the dialog stays on the tray's monitor, the one
  // the cursor is on: the point beside the icon may lie on its neighbour.
  const bool by_tray = in.from_tray && in.has_taskbar;
  TPoint point = by_tray ? in.cursor : TPoint{x, y};
  TRect monitor;
  monitor_rect_of_point(point, monitor);
  if (monitor.Right < x + width) x = by_tray ? monitor.Right - width : in.form.Left - width;
  if (x < monitor.Left) x = monitor.Left;
  if (monitor.Bottom - 40 < y + height) y = monitor.Bottom - height - 40;
  if (y < monitor.Top) y = monitor.Top;
  return {x, y};
}

std::string cannot_open_text(const std::string& address) {
  return "Cannot open \"" + address + "\".\r\nPlease, connect to the Internet to access the page.";
}

bool open_web_page(const std::string& address, TPoint box) {
  const bool opened = gWebPageOpener ? gWebPageOpener(address) : shell_open_url(address);
  if (!opened) MessageDlgPos(cannot_open_text(address), box.X, box.Y);
  return opened;
}

bool choose_sound_file(TEdit* edit) {
  rAppCommons& s = *gAppCommons;
  TOpenDialog dialog;
  std::error_code error;
  if (!s.path_snd.empty() && std::filesystem::is_directory(s.path_snd, error)) {
    dialog.InitialDir = s.path_snd;
  } else {
    std::string folder = gAppFolder;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    dialog.InitialDir = folder;
  }
  dialog.Filter = "MP3, WAV, MID - Sound Files|*.mp3;*.wav;*.mid";
  dialog.Title = "Set Sound File";
  if (!dialog.Execute()) return false;
  s.path_snd = std::filesystem::path(dialog.FileName).parent_path().string();
  edit->SetText(dialog.FileName);
  edit->SetFocus();
  return true;
}

cClockHold::cClockHold() {
  if (gClockLock != nullptr) gClockLock->Lock();
}

cClockHold::~cClockHold() {
  if (gClockLock != nullptr) gClockLock->Unlock();
}

void cRingTest::Start(const rClockActions& actions, uint8_t state, const std::string& text,
                      const std::string& file, const std::string& skin_sound, bool keep) {
  rSkinClock* skin = actions.skin ? actions.skin() : nullptr;
  if (skin == nullptr || mRunning) return;
  {
    cClockHold hold;
    mRunning = true;
    mSavedText = skin->AlarmText;
    mSavedState = skin->ClockState;
    act<int8_t>(actions.set_test_keep_playing, keep ? 1 : 0);
    skin->RestartAnimation();
    skin->AlarmText = text;
    skin->ClockState = state;
    std::error_code error;
    if ((!file.empty() && std::filesystem::is_regular_file(file, error)) || !gAppCommons->use_csnd) {
      act<const std::string&, bool>(actions.play_sound_file, file, false);
    } else if (actions.extract_embedded_sound) {
      const std::string copy = actions.extract_embedded_sound(skin_sound);
      if (!copy.empty()) act<const std::string&, bool>(actions.play_sound_file, copy, true);
    }
  }
  // The face rings from now, as it stops in End: a sleeping clock wakes.
  act(actions.invalidate);
}

void cRingTest::End(const rClockActions& actions, bool stop_sound) {
  if (!mRunning) return;
  rSkinClock* skin = actions.skin ? actions.skin() : nullptr;
  {
    cClockHold hold;
    if (skin != nullptr) {
      skin->RestartAnimation();
      skin->AlarmText = mSavedText;
      skin->ClockState = mSavedState;
    }
    mRunning = false;
    if (stop_sound) act(actions.stop_sound);
    act<int8_t>(actions.set_test_keep_playing, -1);
  }
  act(actions.update_countdown_state);
  act(actions.invalidate);
}
