// The Alarm dialog: sets the one alarm (on or off, a time typed or "now
// plus" a count, a text, a sound and whether it keeps playing) and tests it
// on the clock.
#pragma once

#include <string>

#include "app/com_dlg_common.h"
#include "core/qsf_platform.h"

class TLMXHeading;
class TLMXButton;
class TLMXCheckBox;
class TLabel;
class TEdit;
class TSpinEdit;
class TDateTimePicker;
class TPanel;
class TTimer;

// The largest "now plus" count of a unit: the time stored is a time of day,
// so the count stays under one day.
int32_t now_plus_limit(uint8_t unit);
// The time of day `count` units after the moment (a day fraction).
rTime time_now_plus(double day_fraction, int32_t count, uint8_t unit);

class TFormAlarm : public TDialogForm {
 public:
  TFormAlarm(TFormAlarm** owner_pointer, rClockActions actions, int32_t x, int32_t y);

  void FormShow();
  void btnOkClick();
  void btnTestClick();
  void EndTest(bool stop_sound);
  void Timer1Timer();
  void MoreAlarms();
  bool Testing() const { return mTest.Running(); }

  TLMXHeading* LMXHeading1;
  TLMXCheckBox* useAlarm;
  TPanel* alPanel;
  TLabel *lbTime, *lbText, *lbSound;
  TDateTimePicker* alTime;
  TLMXCheckBox* addNow;
  TSpinEdit* nowPlus;
  TLMXCheckBox *plusHrs, *plusMin, *plusSec;
  TEdit *alText, *alSound;
  TLMXButton* soundBr;
  TLMXCheckBox *keepPlay, *useEvent;
  TLMXButton *btnTest, *btnOk, *btnCancel;
  TTimer* Timer1;

 protected:
  void FormHide() override;

 private:
  void OverallEnabling();
  void TimeSourceEnabling();
  void TextEnabling();
  void SetUnit(uint8_t unit);
  void FollowNow();
  // The count and the time source, kept when the dialog hides; OK keeps
  // them before it saves, so the file holds what was shown.
  void StoreNowPlus();

  rClockActions mActions;
  int32_t mX, mY;
  bool mHasEvent = false;
  cRingTest mTest;
};
