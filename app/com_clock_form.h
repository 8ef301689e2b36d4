// The main window: it carries the clock control, loads the built-in skin,
// takes the settings, owns the tray icon and the menu, and on closing keeps
// the window's placement and writes the settings file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/com_clock_control.h"
#include "platform/vcl_forms.h"
#include "platform/vcl_menus.h"
#include "platform/vcl_tray.h"

class cDesktopBackend;
class TFormAbout;
class TFormAlarm;
class TFormEvent;
class TFormSettings;
struct rClockActions;
struct rDialogPlaceInput;
class cFlow;

inline constexpr const char* kClockTitle = "Larkspur Keepsake 2.00";

// "~)" becomes a line break (CR LF); every other pair starting with "~" is
// dropped.
std::string tray_tip_text(const std::string& text);
// The tray tip for a clock name: the title, and the name's lines after a line
// break when the name is not blank; cut to 63 characters.
std::string tray_tip_for(const std::string& clock_name);

class TFormClock : public TForm {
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
  void InvalidateScenes();
  void StorePlacement();
  bool NoDialogOpen() const;
  void UpdateClockMenu();
  void AddTrayIcon();
  void RemoveTrayIcon();
  void SetClockVisible(bool show);
  void SetTaskbarButton(bool show);
  void SetWindowMode(bool framed);
  void SetAnimationSpeed(int32_t value);
  void ApplyClockPos(uint8_t mode);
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
  bool OpenedFromTray = false;
  bool PromptOpen = false;
  bool TrayIconAdded = false;
  uint8_t CurrentPosition = 1;
  bool WindowShown = true;
  bool TaskbarShown = true;
  bool Framed = false;

  // The dialogs and the web pages (Exit, About, Alarm, Event sound).
  // What the dialogs call that other parts of the window bring is reached
  // through these hooks until those parts are here; an empty one is skipped.
  std::function<void()> OnUpdateCountdownState, OnBuildTodayTasks, OnApplyFlip3DPolicy, OnStopSound;
  std::function<void(const std::string& file, bool erase)> OnPlaySoundFile;
  std::function<std::string(const std::string& name)> OnExtractEmbeddedSound;
  std::function<void(int8_t keep)> OnTestKeepPlaying;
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
  QWindow* NativeWindow();
  void ResizeClock();
  bool mClosing = false;
};
