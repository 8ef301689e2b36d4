// The main window. It is a frameless top-level whose only child, the clock
// control, paints the composed picture with its alpha; the window itself
// draws nothing, so what the clock leaves transparent shows the desktop.
#include "app/com_clock_form.h"
#include "skins/com_skins_time.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "app/com_balloon.h"
#include "app/com_clock_mouse.h"
#include "app/com_desktop_pos.h"
#include "app/com_dlg_about.h"
#include "app/com_dlg_alarm.h"
#include "app/com_dlg_event.h"
#include "app/com_dlg_settings.h"
#include "app/installs.h"
#include "app/installs_settings.h"
#include "controls/lmx_commons.h"
#include "controls/lmx_wait_form.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"
#include "core/qsf_base_resources.h"
#include "core/qsf_base_text.h"
#include "core/qsf_platform_file.h"
#include "platform/vcl_app.h"
#include "platform/win_window.h"
#include "skins/com_skins_loader.h"
#include "skins/com_xfile.h"

namespace {

constexpr int32_t kDesignSide = 309;
// Skins of this size or more load behind a wait form.
constexpr int64_t kWaitFormSkinBytes = 500001;
constexpr int32_t kMinimumSide = kClockMinimumSide;
constexpr size_t kTipLimit = 63;  // the tip field's 64 characters less the terminator

rAppCommons& settings() {
  if (gAppCommons == nullptr) gAppCommons = new rAppCommons();
  return *gAppCommons;
}

// A cut that does not end inside a multi-byte character.
std::string cut_text(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string program_path() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Without a monitor nothing bounds the size from above.
int32_t clamp_side(int32_t side) {
  const int32_t largest = largest_monitor_square(desktop_monitors());
  side = std::max(side, kMinimumSide);
  return largest > 0 ? std::min(side, std::max(largest, kMinimumSide)) : side;
}

}  // namespace

int32_t clock_clamp_side(int32_t side) {
  return clamp_side(side);
}

std::string tray_tip_text(const std::string& text) {
  std::string out;
  bool pair = false;
  for (char c : text) {
    if (!pair) {
      if (c == '~') {
        pair = true;
      } else {
        out += c;
      }
      continue;
    }
    if (c == ')') out += "\r\n";
    pair = false;
  }
  return out;
}

std::string tray_tip_for(const std::string& clock_name) {
  std::string tip = kClockTitle;
  if (!str_trim_right(clock_name).empty()) tip += "\r\n" + tray_tip_text(clock_name);
  return cut_text(tip, kTipLimit);
}

// ---------------------------------------------------------------------------
// Creation and destruction

TFormClock::TFormClock(TComponent* owner) : TForm(owner) {
  // Made before the native window exists: X gives a window an alpha channel
  // only when it is created.
  SetFormLayered(*this);
  SetFormConstraints(*this, {kMinimumSide, kMinimumSide, 0, 0});
  gAppTitle = kClockTitle;
  if (Application != nullptr) Application->Title = kClockTitle;
  SetCaption(kClockTitle);
  SetColor(clWindow);
  SetBounds(Left(), Top(), kDesignSide, kDesignSide);

  menuClock = new TPopupMenu(this);
  About1 = menuClock->Add("About");
  Settings1 = menuClock->Add("Settings");
  N1 = menuClock->Add("-");
  Help1 = menuClock->Add("Help");
  MoreClocks1 = menuClock->Add("More Clocks ...");
  BuildYourownClock1 = menuClock->Add("Build Your Own Clock");
  P1 = menuClock->Add("-");
  builtinPos = menuClock->Add("Embedded Placement", [this](TObject*) { builtinPosClick(); });
  reset3D = menuClock->Add("Reset 3D", [this](TObject*) { reset3DClick(true); });
  resetAngle = menuClock->Add("Reset Rotation", [this](TObject*) { resetAngleClick(true); });
  resetPos = menuClock->Add("Reset Size", [this](TObject*) { resetPosClick(); });
  resetAll = menuClock->Add("Reset All", [this](TObject*) { resetAllClick(); });
  P2 = menuClock->Add("-");
  SetAlarm1 = menuClock->Add("Set Alarm");
  StopAlarm1 = menuClock->Add("Stop Alarm");
  StopSound1 = menuClock->Add("Stop Sound");
  N4 = menuClock->Add("-");
  ShowClock1 = menuClock->Add("Hide Clock", [this](TObject*) { ShowClock1Click(); });
  Exit1 = menuClock->Add("Exit", [this](TObject*) { Exit1Click(); });
  About1->OnClick = [this](TObject*) { About1Click(); };
  SetAlarm1->OnClick = [this](TObject*) { SetAlarm1Click(); };
  Help1->OnClick = [this](TObject*) { OpenPage(kHelpPage); };
  MoreClocks1->OnClick = [this](TObject*) { OpenPage(kMoreClocksPage); };
  BuildYourownClock1->OnClick = [this](TObject*) { OpenPage(kBuildClockPage); };
  Settings1->OnClick = [this](TObject*) { Settings1Click(); };
  StopAlarm1->OnClick = [this](TObject*) { StopAlarm(); };
  StopSound1->OnClick = [this](TObject*) { StopSound(); };

  LoadBuiltinSkin();

  rAppCommons& s = settings();
  TakeSettings(load_app_settings());

  ControlsScene = std::make_unique<TClockControls>();
  BackScene = std::make_unique<TClockBack>();
  HandsScene = std::make_unique<TClockHands>();
  Clock = new TClock(this, HandsScene.get(), BackScene.get(), ControlsScene.get());
  Clock->SetParent(this);
  ControlsScene->Clock = BackScene->Clock = HandsScene->Clock = Clock;
  Clock->Skin = Skin.get();
  // The clock's right click opens the menu; the platform's controls hear
  // only the left button.
  SetOnRightClick(*Clock, [this] { ClockMenu(); });
  Balloon = std::make_unique<cInfoBalloon>(
      this,
      [this](rInfoFacts& facts) {
        if (Skin == nullptr) return false;
        const rAppCommons& s = settings();
        facts.now = skin_time_now();
        facts.clock_name = Skin->ClockName;
        facts.cdown_used = Skin->CDownUsed != 0;
        facts.use_cd_event = Skin->UseCDEvent != 0;
        facts.cdown_cann = Skin->CDownCAnn != 0;
        facts.cdown_date = Skin->CDownDate;
        facts.cdown_time = Skin->CDownTime;
        facts.cdown_name = Skin->CDownName;
        facts.alarm_is = s.alarm_is;
        facts.alarm_tm = s.alarm_tm;
        facts.alarm_tx = s.alarm_tx;
        facts.ringing = Clock->Ringing();
        facts.sound_playing = IsSoundPlaying();
        return true;
      },
      rInfoCommands{[this](TObject*) { FireEvent(); }, [this](TObject*) { SetAlarm1->Click(); },
                    [this](TObject*) { ShowEventDialog(); }, [this](TObject*) { StopAlarm1->Click(); },
                    [this](TObject*) { StopSound1->Click(); }});
  // A close asked for by the window manager (its close button, Alt+F4)
  // takes the same road as Exit; the window would otherwise vanish while the
  // program runs on without it.
  SetFormCloseRequest(*this, [this] { CloseClock(); });

  if (Skin != nullptr) {
    Skin->ClearHover();
    Skin->ClearPressed();
    PushSettingsToSkin();
    UpdateCountdownState(true);
    BuildTodayTasks();
  }
  // The skin's stop button stops the alarm; switching the yearly countdown
  // on the 3-D button recomputes it (called under the clock's lock).
  StopAlarmHook = [this] { StopAlarm(); };
  // The info button opens and closes the balloon.
  BalloonOpenHook = [this] { return Balloon != nullptr && Balloon->IsOpen(); };
  CloseBalloonHook = [this] {
    if (Balloon != nullptr) Balloon->Release();
  };
  ShowInfoPopupHook = [this](int32_t x, int32_t y, uint8_t side) { ShowInfoPopup(x, y, side); };
  CountdownChangedHook = [this] {
    if (Skin == nullptr) return;
    try {
      Skin->UpdateCountdown(true);
    } catch (const exError&) {
      // A moment the calendar cannot hold keeps the spans it had.
    }
    UpdateCountdownState(false);
  };
  // The window's own settings hold with or without a skin.
  SetWindowMode(s.isin_win);
  SetTaskbarButton(s.isontask);
  ApplyFlip3DPolicy();
  AddTrayIcon();
  // Without a tray a hidden clock could never be shown again.
  if (!TrayIconAdded) s.is_visib = true;
  SyncAutostart();

  // Monitors that come or go may leave the clock on none.
  SetOnMonitorsChanged(*this, [this] { KeepOnMonitor(); });
}

void TFormClock::SyncAutostart() {
  rAppCommons& s = settings();
  if (s.start_ww != is_autostart_registered(program_path(), true)) {
    if (s.start_ww) {
      register_autostart(program_path(), true);
    } else {
      unregister_autostart(true);
    }
  }
  s.start_ww = is_autostart_registered(program_path(), true);
}

void TFormClock::TakeSettings(bool read) {
  if (Skin == nullptr) return;
  if (read) {
    if (PendingPlacement == nullptr) PendingPlacement = std::make_unique<rClockState>();
    // A file without a placement keeps the one the skin brings.
    if (settings().ClockStateRead) PendingPlacement->Assign(&settings().ClockState);
  } else {
    PullSettingsFromSkin();
  }
  ApplySkinColours();
}

TFormClock::~TFormClock() {
  // An open dialog must not outlive the window it calls.
  delete FormAbout;
  delete FormAlarm;
  delete FormEvent;
  delete FormSettings;
  RemoveTrayIcon();
  // An open balloon goes with its lists.
  Balloon.reset();
  {
    std::lock_guard<TMutexLock> hold(*gClockLock);
    if (Clock != nullptr) Clock->Skin = nullptr;
  }
  // The control goes first: its layers point at the scenes.
  delete Clock;
  Clock = nullptr;
  ControlsScene.reset();
  BackScene.reset();
  HandsScene.reset();
  Skin.reset();
}

// ---------------------------------------------------------------------------
// Skins

// ---------------------------------------------------------------------------
// The built-in skin read ahead

namespace {

// The read of the built-in skin that runs beside the display's connection.
struct rSkinReadAhead {
  std::unique_ptr<cMemoryFlow> flow;
  std::unique_ptr<cLoadSkin> task;
  std::thread thread;
};

rSkinReadAhead& skin_read_ahead() {
  static rSkinReadAhead ahead;
  return ahead;
}

// The read's task once its thread has ended; nullptr without a read.
std::unique_ptr<cLoadSkin> skin_read_ahead_end() {
  rSkinReadAhead& ahead = skin_read_ahead();
  if (ahead.thread.joinable()) ahead.thread.join();
  if (ahead.flow != nullptr) ahead.flow->Close();
  ahead.flow.reset();
  return std::move(ahead.task);
}

}  // namespace

void builtin_skin_read_ahead() {
  rSkinReadAhead& ahead = skin_read_ahead();
  if (ahead.task != nullptr) return;
  rResourceEntry* entry = resource_find("..\\ec.qm");
  if (entry == nullptr) return;
  std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(entry->data, entry->size);
  if (flow == nullptr || !flow->Open()) return;
  auto task = std::make_unique<cLoadSkin>("", cnSkinSignature, flow.get());
  try {
    // The body runs inline on a thread of its own: nothing touches the task
    // until the thread is joined.
    ahead.thread = std::thread([body = task.get()] { body->Start(false); });
  } catch (const std::system_error&) {
    // Without a thread the window's creation reads the skin itself.
    flow->Close();
    return;
  }
  ahead.flow = std::move(flow);
  ahead.task = std::move(task);
}

void builtin_skin_read_ahead_drop() {
  skin_read_ahead_end();
}

bool TFormClock::LoadBuiltinSkin() {
  if (std::unique_ptr<cLoadSkin> task = skin_read_ahead_end()) {
    std::unique_ptr<rSkinClock> skin(task->TakeClock());
    if (skin == nullptr) return false;
    InstallSkin(std::move(skin));
    return true;
  }
  rResourceEntry* entry = resource_find("..\\ec.qm");
  if (entry == nullptr) return false;
  std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(entry->data, entry->size);
  // A flow that cannot be had is a failed load, not a failed start.
  if (flow == nullptr || !flow->Open()) return false;
  const bool loaded = LoadClockSkin("", flow.get());
  flow->Close();
  return loaded;
}

bool TFormClock::LoadClockSkin(const std::string& file_name, cFlow* flow) {
  // Run inline: the body is done when Start returns. A large skin takes a
  // while, so a wait form shows meanwhile.
  cLoadSkin task(file_name, cnSkinSignature, flow);
  const int64_t size = flow != nullptr ? flow->Size() : file_size_by_name(file_name);
  std::unique_ptr<TFormWait> wait;
  if (size >= kWaitFormSkinBytes) wait.reset(show_wait_form("    Loading Quillmark ... ", this));
  task.Start(false);
  task.Stop(false);
  wait.reset();
  if (task.State() != wsFinished) return false;
  std::unique_ptr<rSkinClock> skin(task.TakeClock());
  if (skin == nullptr) return false;
  InstallSkin(std::move(skin));
  return true;
}

void TFormClock::InstallSkin(std::unique_ptr<rSkinClock> skin) {
  std::lock_guard<TMutexLock> hold(*gClockLock);
  PendingPlacement.reset();
  Skin = std::move(skin);
  if (Skin != nullptr) {
    if (Skin->GetPlacement() != nullptr) {
      PendingPlacement = std::make_unique<rClockState>();
      PendingPlacement->Assign(Skin->GetPlacement());
    }
    // The skin may change from a worker thread: the scenes are touched only
    // on the UI thread, through a queued call that dies with the window.
    const HWND window = Handle();
    Skin->OnChange = [this, window](cBase*) {
      PostDelayedCall(0, window, [this](const TWindowAlive&) { InvalidateScenes(); });
    };
    Skin->UpdateSkinFlags();
    Skin->StartWebImages(1);
  }
  if (Clock != nullptr) Clock->Skin = Skin.get();
}

void TFormClock::ExitClock() {
  Exit1->Click();
}

void TFormClock::InvalidateScenes() {
  if (Clock == nullptr) return;
  Clock->BeginUpdate();
  BackScene->Invalidate(true, 0, 0);
  HandsScene->Invalidate(true, 0, 0);
  ControlsScene->Invalidate(true, 0, 0);
  Clock->EndUpdate();
  // What changed may move (a ringing, smooth hands): a sleeping clock looks
  // at once.
  Clock->WakeSoon();
}

bool TFormClock::PushSettingsToSkin() {
  const bool changed = push_settings_to_skin(Skin.get(), settings());
  if (changed) InvalidateScenes();
  return changed;
}

void TFormClock::PullSettingsFromSkin() {
  pull_settings_from_skin(Skin.get(), settings());
}

void TFormClock::ApplySkinColours() {
  apply_skin_colours(Skin.get(), settings());
}

// ---------------------------------------------------------------------------
// Showing, placement and closing

void TFormClock::ResizeClock() {
  const int32_t side = std::min(ClientWidth(), ClientHeight());
  if (settings().isin_win) {
    // The frame holds the clock's square and nothing else, so the clock
    // fills it from its corner.
    SetBounds(Left(), Top(), side, side);
    Clock->SetBounds(0, 0, side, side);
  } else {
    Clock->SetBounds((ClientWidth() - side) / 2, (ClientHeight() - side) / 2, side, side);
  }
  Clock->ResizeLayers(nullptr, Clock->Width(), Clock->Height(), 0, 1);
}

void TFormClock::FormShow() {
  if (PendingPlacement != nullptr) {
    const rClockState& p = *PendingPlacement;
    // The size fits inside the largest monitor (a damaged file must not ask
    // for bitmaps of any size) and at least half of the clock shows in a
    // monitor's work area, wherever the file put it.
    const TRect at = clock_start_bounds(p.x != -1 ? p.x : Left(), p.y != -1 ? p.y : Top(),
                                        p.dx != -1 ? p.dx : ClientWidth(), p.dy != -1 ? p.dy : ClientHeight(),
                                        desktop_monitors());
    SetBounds(at.Left, at.Top, at.Right - at.Left, at.Bottom - at.Top);
    Clock->Angle = std::isfinite(p.angle) ? p.angle : 0;
    std::copy(std::begin(p.arr3d), std::end(p.arr3d), Clock->Corners);
    Clock->Use3D = p.use3d;
  }
  if (Skin != nullptr) {
    const HWND window = Handle();
    Skin->OnChange = [this, window](cBase*) {
      PostDelayedCall(0, window, [this](const TWindowAlive&) { InvalidateScenes(); });
    };
  }
  ResizeClock();
  Clock->ClearLayers(1);
  Clock->AddLayer(0, 0, Clock->Width(), Clock->Height(), BackScene.get(), 0, 0);
  Clock->AddLayer(0, 0, Clock->Width(), Clock->Height(), HandsScene.get(), 0, 0);
  Clock->AddLayer(0, 0, Clock->Width(), Clock->Height(), ControlsScene.get(), 0, 0);
  KeepOnMonitor();
  Show();
  // The window manager may place a window anew when it maps it.
  MoveWindowFrame(Handle(), Left(), Top());
  SetTaskbarButton(TaskbarShown);
  ApplyClockPos(settings().clockpos);
  if (!settings().is_visib) {
    PostDelayedCall(10, Handle(), [this](const TWindowAlive&) { SetClockVisible(settings().is_visib); });
  }
}

void TFormClock::KeepOnMonitor() {
  const std::vector<TMonitor> monitors = desktop_monitors();
  if (monitors.empty()) return;
  TRect frame{};
  const bool shown = IsWindowVisible(Handle()) && GetWindowRect(Handle(), frame);
  const int32_t x = shown ? frame.Left : Left();
  const int32_t y = shown ? frame.Top : Top();
  // Only the place changes here; the size was settled when it was set.
  const TRect at = clock_start_bounds(x, y, ClientWidth(), ClientHeight(), monitors);
  if (at.Left == x && at.Top == y) return;
  SetBounds(at.Left, at.Top, ClientWidth(), ClientHeight());
  if (IsWindowVisible(Handle())) MoveWindowFrame(Handle(), at.Left, at.Top);
}

void TFormClock::StorePlacement() {
  if (Skin == nullptr) return;
  rClockState& p = settings().ClockState;
  // Where the window really is: the window manager moves it without asking.
  TRect frame{};
  const bool shown = IsWindowVisible(Handle()) && GetWindowRect(Handle(), frame);
  p.x = shown ? frame.Left : Left();
  p.y = shown ? frame.Top : Top();
  p.dx = ClientWidth();
  p.dy = ClientHeight();
  p.angle = Clock->Angle;
  std::copy(std::begin(Clock->Corners), std::end(Clock->Corners), p.arr3d);
  p.use3d = Clock->Use3D;
  settings().ClockStateRead = true;
}

bool TFormClock::FormCloseQuery() {
  StorePlacement();
  save_app_settings();
  return true;
}

void TFormClock::CloseClock() {
  if (mClosing) return;
  mClosing = true;
  FormCloseQuery();
  Close();
}

bool TFormClock::NoDialogOpen() const {
  return !MenuOpen && !PromptOpen && !(BalloonOpenHook && BalloonOpenHook()) && FormAbout == nullptr &&
         FormAlarm == nullptr && FormEvent == nullptr && FormSettings == nullptr;
}

void TFormClock::WMEraseBkgnd(TWMEraseBkgnd& message) {
  // Left clear in the borderless mode, so the desktop shows around the clock.
  if (Framed) {
    TForm::WMEraseBkgnd(message);
    return;
  }
  message.Result = 1;
}

// ---------------------------------------------------------------------------
// Window modes

void TFormClock::SetClockVisible(bool show) {
  if (show && !WindowShown) {
    Show();
    MoveWindowFrame(Handle(), Left(), Top());
    SetTaskbarButton(TaskbarShown);
    InvalidateScenes();
  } else if (!show && WindowShown) {
    Hide();
    InvalidateScenes();
  }
  WindowShown = show;
}

void TFormClock::SetTaskbarButton(bool show) {
  TaskbarShown = show;
  SetWindowSkipTaskbar(Handle(), !show);
}

void TFormClock::SetWindowMode(bool framed) {
  Framed = framed;
  if (Clock != nullptr) Clock->BackgroundColor = framed ? 0xFFFFFFFFu : 0u;
  SetFormFrameless(*this, !framed);
  // A dialog's border: the frame keeps the clock's size, which only the
  // clock's own resize button and menu change; nothing can maximise it.
  SetFixedSize(framed);
  // The window holds the clock's square in either mode, so no part of the
  // window is left without the clock when the frame comes or goes.
  if (Clock != nullptr && Clock->Width() > 0) ResizeClock();
}

void TFormClock::SetAnimationSpeed(int32_t value) {
  if (Clock != nullptr) Clock->SetAnimationSpeed(value);
}

// ---------------------------------------------------------------------------
// Tray and menu

void TFormClock::AddTrayIcon() {
  if (TrayIconAdded) return;
  Tray.OnLeftDown = [this] { TrayLeftDown(); };
  Tray.OnRightDown = [this] { TrayRightDown(); };
  TrayIconAdded = Tray.Add(tray_tip_for(Skin != nullptr ? Skin->ClockName : std::string()));
}

void TFormClock::RemoveTrayIcon() {
  if (!TrayIconAdded) return;
  Tray.Remove();
  TrayIconAdded = false;
}

void TFormClock::TrayLeftDown() {
  if (settings().clockpos != cpPINDESK || !NoDialogOpen()) ForceForegroundWindow(Handle());
  if (settings().info_clk && NoDialogOpen()) {
    // The anchor is where the click was; the balloon stands away from the
    // taskbar.
    TPoint at;
    GetCursorPos(at);
    TRect bar;
    uint8_t edge = taskbar_bottom;
    const bool present = GetTaskbarPos(bar, edge);
    OpenedFromTray = true;
    ShowInfoPopup(at.X, at.Y, balloon_side_for_taskbar(present, edge));
  } else if (Balloon != nullptr && Balloon->IsOpen()) {
    Balloon->Release();
  }
}

void TFormClock::ShowInfoPopup(int32_t x, int32_t y, uint8_t side) {
  if (Balloon != nullptr) Balloon->ShowInfoPopup(x, y, side);
}

void TFormClock::InfoButtonPopup() {
  if (Balloon == nullptr) return;
  if (Balloon->IsOpen()) {
    Balloon->Release();
    return;
  }
  TPoint cursor;
  TRect monitor;
  cursor_monitor_rect(cursor, monitor);
  GetCursorPos(cursor);  // screen coordinates, not the monitor's own
  int32_t x = 0;
  const uint8_t side = clock_balloon_side(cursor.X, monitor.Right, x);
  OpenedFromTray = false;
  ShowInfoPopup(x, cursor.Y, side);
}

void TFormClock::TrayRightDown() {
  OpenedFromTray = true;
  MenuOpen = true;
  ForceForegroundWindow(Handle());
  TPoint at;
  GetCursorPos(at);
  UpdateClockMenu();
  menuClock->Alignment = paCenter;
  menuClock->Popup(at.X, at.Y);
  MenuOpen = false;
}

void TFormClock::ClockMenu() {
  OpenedFromTray = false;
  MenuOpen = true;
  TPoint at;
  GetCursorPos(at);
  UpdateClockMenu();
  menuClock->Alignment = paLeft;
  menuClock->Popup(at.X, at.Y);
  MenuOpen = false;
}

void TFormClock::UpdateClockMenu() {
  resetPos->Visible = !(ClientWidth() == kDesignSide && ClientHeight() == kDesignSide);
  resetAngle->Visible = std::fabs(Clock->Angle) > 1e-14;
  reset3D->Visible =
      std::any_of(std::begin(Clock->Corners), std::end(Clock->Corners), [](double v) { return v != 0; });
  builtinPos->Visible = Skin != nullptr && Skin->GetPlacement() != nullptr;
  const int c = int{resetPos->Visible} + int{resetAngle->Visible} + int{reset3D->Visible};
  const int d = c + int{builtinPos->Visible};
  P1->Visible = P2->Visible = d != 0;
  resetAll->Visible = d != 0 && c >= 2;
  StopAlarm1->Visible = Clock->Ringing();
  StopSound1->Visible = IsSoundPlaying();
  ShowClock1->Caption = settings().is_visib ? "Hide Clock" : "Show Clock";
}

void TFormClock::builtinPosClick() {
  const rClockState* p = Skin != nullptr ? Skin->GetPlacement() : nullptr;
  if (p == nullptr) return;
  Clock->Angle = p->angle;
  std::copy(std::begin(p->arr3d), std::end(p->arr3d), Clock->Corners);
  Clock->Use3D = p->use3d;
  SetBounds(p->x != -1 ? p->x : Left(), p->y != -1 ? p->y : Top(),
            p->dx != -1 ? clamp_side(p->dx) : ClientWidth(),
            p->dy != -1 ? clamp_side(p->dy) : ClientHeight());
  if (IsWindowVisible(Handle())) MoveWindowFrame(Handle(), Left(), Top());
  ResizeClock();
  Clock->InvalidateLayers();
}

void TFormClock::reset3DClick(bool from_menu) {
  std::fill(std::begin(Clock->Corners), std::end(Clock->Corners), 0.0);
  if (from_menu) Clock->InvalidateLayers();
}

void TFormClock::resetAngleClick(bool from_menu) {
  Clock->Angle = 0;
  if (from_menu) Clock->InvalidateLayers();
}

void TFormClock::resetPosClick() {
  SetBounds(Left(), Top(), kDesignSide, kDesignSide);
  ResizeClock();
}

void TFormClock::resetAllClick() {
  reset3DClick(false);
  resetAngleClick(false);
  resetPosClick();
  Clock->InvalidateLayers();
}

void TFormClock::ShowClock1Click() {
  settings().is_visib = !settings().is_visib;
  SetClockVisible(settings().is_visib);
  // The overall alpha follows the setting even while the window shows.
  Clock->Repaint();
}
