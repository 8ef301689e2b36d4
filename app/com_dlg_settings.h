// The Settings dialog: every check box, number and colour writes its
// setting at once and applies it to the window or the skin; the settings
// file is written when the dialog hides.
#pragma once

#include <memory>
#include <string>

#include "app/com_dlg_common.h"

class rSkinClock;
class TLumenixControl;
class TLumenixBanner;
class TTabbedNotebook;
class TLMXButton;
class TLMXCheckBox;
class TLMXColorButton;
class TLMXLabel;
class TWrenSpinEdit;
class TPanel;
class TTimer;

// Which controls the skin gives something to control.
struct rSkinEnabling {
  bool date = false, second_hand = false, ampm = false, face_1324 = false, digits = false,
       button_info = false, preview_buttons = false, smooth_alarm = false, info_button = false,
       countdown = false, glass = false, image = false, embedded_sounds = false, text_colour = false,
       shadow_colour = false;
};
rSkinEnabling skin_enabling(rSkinClock* skin);

class TFormSettings : public TDialogForm {
 public:
  TFormSettings(TFormSettings** owner_pointer, rClockActions actions, int32_t x, int32_t y);
  ~TFormSettings() override;

  void FormShow();
  void PositionClick(uint8_t mode);
  void ColorClick(bool shadow);
  void ColorResetClick();
  void TimerTest();
  bool Previewing() const { return mPreview; }

  TLumenixControl* Banner;
  TTabbedNotebook* Notebook;
  // Clock Options
  TLMXCheckBox *showDate, *showSecHand, *showAMPM, *showFDig1324, *showTimeDig, *showTimeDig24, *showGlass,
      *showImage, *showAnnAnn, *prevClBtns, *showBtnInfo, *useInfoBtn, *useInfoClk, *use3Dsw;
  TLMXColorButton *colorText, *colorShadow;
  TLMXButton* colorReset;
  // Desktop Integration
  TLMXCheckBox *clposPinDesk, *clposNormal, *clposKeepTop, *clposFFront, *onTaskBar, *inWindow, *inFlip3D,
      *clickThrough, *useClockTr, *useHideTr, *useAccK;
  TWrenSpinEdit *clockTransp, *hideTransp;
  TLMXLabel* lbOnHide;
  // Miscellaneous
  TLMXCheckBox *startWWin, *useSmoothAl, *useEmbSnd;
  TWrenSpinEdit* cpuUsage;
  TLMXLabel* lbCpu;
  TLMXButton *btnHelp, *btnClose;
  TTimer* timerTest;

 protected:
  void FormHide() override;

 private:
  TLMXCheckBox* Box(TWinControl* page, int32_t x, int32_t row, int32_t width, const char* caption);
  TWrenSpinEdit* Number(TWinControl* page, int32_t x, int32_t y, double high);
  // A check box that writes a flag, then runs what follows.
  void Bind(TLMXCheckBox* box, bool& key, std::function<void()> then);
  void PushInvalidate();
  void TickPositions();
  void WindowModeEnabling();
  void WindowModeClick();
  void EndPreview();

  rClockActions mActions;
  int32_t mX, mY;
  bool mHasDigits = false;
  bool mPreview = false;
  std::string mSavedAlarmText;
  uint8_t mSavedState = 0;
  uint32_t mTextColour = 0, mShadowColour = 0;
  std::unique_ptr<TLumenixBanner> mBanner;
  TPanel* mBottom;
};
