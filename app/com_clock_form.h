// The main window: it carries the clock control, loads the built-in skin,
// takes the settings, owns the tray icon and the menu, and on closing keeps
// the window's placement and writes the settings file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/com_clock_control.h"
#include "app/com_day_tasks.h"
#include "platform/vcl_forms.h"
#include "platform/vcl_menus.h"
#include "platform/vcl_tray.h"

class cActionPlay;
class cDesktopBackend;
class TFormAbout;
class TFormAlarm;
class TFormEvent;
class TFormSettings;
struct rClockActions;
struct rDialogPlaceInput;
class cFlow;
class cInfoBalloon;

inline constexpr const char* kClockTitle = "Larkspur Keepsake 2.00";

// "~)" becomes a line break (CR LF); every other pair starting with "~" is
// dropped.
std::string tray_tip_text(const std::string& text);
// The tray tip for a clock name: the title, and the name's lines after a line
// break when the name is not blank; cut to 63 characters.
std::string tray_tip_for(const std::string& clock_name);

// Starts reading the built-in skin on a thread of its own, so that the read
// runs while the display is being connected; the main window's creation
// (LoadBuiltinSkin) waits for its end and takes the skin. Needs the embedded
// files registered; does nothing without the built-in skin.
void builtin_skin_read_ahead();
// Ends a read ahead that no window took (a start that stopped early).
void builtin_skin_read_ahead_drop();

class TFormClock : public TForm, public TClockHost {
 public:
  // Builds the whole window (the creation sequence); it is not shown yet.
  explicit TFormClock(TComponent* owner);
  ~TFormClock() override;

  bool LoadBuiltinSkin();
  // After the settings file was read (or found missing or unreadable): the
  // file's placement, or the skin's display settings, and the colours.
  void TakeSettings(bool read);
  bool LoadClockSkin(const std::string& file_name, cFlow* flow);
  // Makes the skin the current one, as a load that succeeded does.
  void InstallSkin(std::unique_ptr<rSkinClock> skin);
  void InvalidateScenes() override;
  void StorePlacement();
  bool NoDialogOpen() const override;
  void UpdateClockMenu();
  void AddTrayIcon();
  void RemoveTrayIcon();
  void SetClockVisible(bool show);
  void SetTaskbarButton(bool show);
  void SetWindowMode(bool framed);
  void SetAnimationSpeed(int32_t value);
  void ApplyClockPos(uint8_t mode) override;
  TForm& HostWindow() override { return *this; }
  void ExitClock() override;
  // The autostart entry follows start_ww; start_ww then tells what is there.
  void SyncAutostart();
  bool PushSettingsToSkin();
  void PullSettingsFromSkin();
  void ApplySkinColours();

  // Shows the window and runs the show step (placement, layers, stacking).
  void FormShow();
  // Keeps the placement and writes the settings; the close always goes on.
  bool FormCloseQuery();
  // The close road of Exit, the session's signals and the window manager.
  void CloseClock();
  // Brings part of the window back onto a monitor when it lies on none.
  void KeepOnMonitor();

  // The menu's items (the tests read their visibility).
  TMenuItem *About1, *Settings1, *N1, *Help1, *MoreClocks1, *BuildYourownClock1, *P1, *builtinPos, *reset3D,
      *resetAngle, *resetPos, *resetAll, *P2, *SetAlarm1, *StopAlarm1, *StopSound1, *N4, *ShowClock1, *Exit1;
  void builtinPosClick();
  void reset3DClick(bool from_menu);
  void resetAngleClick(bool from_menu);
  void resetPosClick();
  void resetAllClick();
  void ShowClock1Click();
  void TrayLeftDown();
  void TrayRightDown();
  // The clock's own right click: the menu at the cursor.
  void ClockMenu();

  TPopupMenu* menuClock;
  std::unique_ptr<rSkinClock> Skin;
  std::unique_ptr<rClockState> PendingPlacement;
  std::unique_ptr<TClockBack> BackScene;
  std::unique_ptr<TClockHands> HandsScene;
  std::unique_ptr<TClockControls> ControlsScene;
  TClock* Clock = nullptr;  // a child control, freed with the form
  TTrayIcon Tray;
  bool MenuOpen = false;
  bool PromptOpen = false;
  bool TrayIconAdded = false;
  bool TaskbarShown = true;
  bool Framed = false;

  // Day tasks: the alarm, the countdown event and the sound they play
  // (com_day_tasks.cpp).
  void BuildDayTasks(uint8_t day, uint8_t month, uint16_t year, bool lock);
  void BuildTodayTasks();
  void UpdateCountdownState(bool lock);
  // The clock's per-tick scheduler step: fires what fell due since the last
  // second handled; true when something fired.
  bool RunDayTasks() override;
  void FireAlarm();
  void FireEvent();
  void EndEventPeriod();
  void StopAlarm();
  // Whether a stop leaves the sound playing: the running test's choice, else
  // the stored one.
  bool KeepsPlaying(bool stored) const;
  std::string ExtractEmbeddedSound(const std::string& entry_name);
  bool PlaySoundFile(const std::string& path, bool delete_after);
  bool IsSoundPlaying() const;
  void StopSound();
  void ReleaseEndedSound() override;
  cWorkTasks& DayTasks();
  struct cSoundRelease {
    void operator()(cActionPlay* action) const;
  };
  std::unique_ptr<cActionPlay, cSoundRelease> SoundAction;
  // Desktop stacking (app/com_desktop_pos.cpp); the skin's buttons reach the
  // balloon, the alarm's stop and the yearly switch through the host's hooks.
  void ApplyFlip3DPolicy();
  // The information balloon: shown from the tray and the info button.
  void ShowInfoPopup(int32_t x, int32_t y, uint8_t side);
  // The info button's click: an open balloon goes, else one opens beside the
  // cursor.
  void InfoButtonPopup();
  std::unique_ptr<cInfoBalloon> Balloon;
  // The dialogs and the web pages (Exit, About, Alarm, Event sound).
  // While an Alarm or Event dialog tests its sound, whether a stop keeps it
  // playing (1 or 0) in place of the stored choice; -1 when no test runs.
  int8_t TestKeepPlaying = -1;
  TFormAbout* FormAbout = nullptr;
  TFormAlarm* FormAlarm = nullptr;
  TFormEvent* FormEvent = nullptr;
  TFormSettings* FormSettings = nullptr;
  void Settings1Click();
  rClockActions DialogActions();
  rDialogPlaceInput DialogPlace(int32_t form_divisor) const;
  void About1Click();
  void SetAlarm1Click();
  void ShowEventDialog();
  void Exit1Click();
  void OpenPage(const std::string& address);

 protected:
  void WMEraseBkgnd(TWMEraseBkgnd& message) override;

 private:
  void ResizeClock();
  bool mClosing = false;
  // Day tasks.
  TDateTime ClockMoment() const;
  void PlayRingSound(const std::string& user_file, std::string_view entry_name);
  std::unique_ptr<cWorkTasks> mDayTasks;
};
