// Clock time and states: the hand angles of the shown time, the countdown to
// the event, the flags and texts the shell asks for, and which groups belong
// to the state the shell has set.
#include <cmath>

#include "core/qsf_2D.h"
#include "core/qsf_base_text.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_time.h"

// Derives hand angles and countdown spans from the shown moment, and answers which flags, texts
// and hover hints apply. ShowMoment stores the moment, recomputes the hands and, while a clock
// state is set, passes on to UpdateCountdown, which leaves the direct and the annual span in the
// skin. The flag and text queries read the settings and ClockState. HoverText also relies on the
// group marks that UpdateSkinFlags sets, so that has to run after the branches change.
void hand_angles(const rTime& time, bool smooth, double& hour, double& minute, double& second) {
  second = angle_normalize(-6.0 * time.second);
  minute = angle_normalize(-6.0 * time.minute);
  if (smooth) {
    // A second is 6 degrees, so a millisecond is 0.006; likewise a second moves the minute hand by
    // 6 / 60 = 0.1. Both are taken off after normalizing and the result is not normalized again.
    second -= 0.006 * time.millisecond;
    minute -= 0.1 * time.second;
  }
  // Hour 12 stays 12, a full turn, and so points the same way as hour 0. At 15:30 the hour hand
  // gets -90 - 15 = -105 degrees, before normalizing; the minutes count even without smooth hands.
  const int h12 = time.hour > 12 ? time.hour - 12 : time.hour;
  hour = angle_normalize(-30.0 * h12) - 0.5 * time.minute;
}

void rSkinClock::ComputeHandAngles() {
  hand_angles(time, UseSmoothHands != 0, hour_angle, minute_angle, second_angle);
}

namespace {

bool leap_year(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The event's day and time in a year: 29 February falls on 28 February in a
// year that has none, so a leap-day event still comes once a year.
TDateTime event_in_year(int32_t year, const rDate& date, const rTime& time) {
  int32_t day = date.day;
  if (date.month == 2 && day == 29 && !leap_year(year)) day = 28;
  return datetime_encode_date(year, date.month, day) +
         datetime_encode_time(time.hour, time.minute, time.second, 0);
}

}  // namespace

// A single event is returned even if it is past. An annual one keeps its own first date while that
// is still ahead, and otherwise moves to this year or the next: 10 March 2020 seen from 5 May 2024
// gives 10 March 2025. After false, moment may hold a value that must not be used.
bool countdown_moment(const rDate& date, const rTime& time, bool annual, TDateTime now, TDateTime& moment) {
  try {
    const rTime at{time.hour, time.minute, time.second, 0};
    if (!annual) {
      moment = datetime_encode(date, at);
      return true;
    }
    // Whole seconds: the millisecond of now never makes this second's event
    // a past one.
    const int64_t ms = datetime_to_ms(now);
    // Division truncates toward zero, so a negative time with a remainder needs one more second
    // off: -1500 ms becomes -2000, not -1000.
    const int64_t now_ms = (ms / 1000 - (ms % 1000 < 0 ? 1 : 0)) * 1000;
    moment = event_in_year(date.year, date, at);
    if (datetime_to_ms(moment) >= now_ms) return true;
    rDate today{};
    rTime unused{};
    datetime_decode(now, today, unused);
    // This year's moment, or else the next year's: one of them is not past.
    for (int32_t year = today.year; year <= today.year + 1; ++year) {
      moment = event_in_year(year, date, at);
      if (datetime_to_ms(moment) >= now_ms) return true;
    }
    return false;
  } catch (const exError&) {
    // A date or time that cannot be encoded counts as having no moment.
    return false;
  }
}

void rSkinClock::UpdateCountdown(bool force) {
  // Without the milliseconds the moment changes once a second, so repeated paints within a second
  // stop at the comparison below. That comparison sees only the clock's moment: after a change of
  // the event's settings, force is needed.
  const rTime shown{time.hour, time.minute, time.second, 0};
  const TDateTime now = datetime_encode(date, shown);
  if (!force && now == last_countdown) return;
  last_countdown = now;
  const rTime event_time{CDownTime.hour, CDownTime.minute, CDownTime.second, 0};
  const TDateTime target = datetime_encode(CDownDate, event_time);
  date_span_split(target_span, now, target);
  // The annual span runs to the moment the balloon names and the day's
  // tasks fire at.
  TDateTime annual = target;
  if (CDownCAnn && countdown_moment(CDownDate, event_time, true, now, annual)) {
    date_span_split(effective_span, now, annual);
  } else {
    effective_span = target_span;
  }
}

// A null argument leaves that half of the moment as it was. Both halves are stored before the
// countdown is updated, because it reads them from the skin.
void rSkinClock::ShowMoment(const rDate* shown_date, const rTime* shown_time) {
  if (shown_date != nullptr) date = *shown_date;
  if (shown_time != nullptr) {
    time = *shown_time;
    ComputeHandAngles();
  }
  // The range test relies on the states from csALARM to csAFTER being numbered without a gap.
  if (ClockState >= csALARM && ClockState <= csAFTER) {
    if (CDownUsed) {
      UpdateCountdown(false);
    } else {
      // Spans left from an earlier countdown would otherwise still be shown.
      target_span.Init();
      effective_span.Init();
    }
  }
}

bool rSkinClock::GetFlag(int32_t index) {
  switch (index) {
    case 1:
      return ClockState == csALARM;
    case 2:
      return ClockState == csEVENT;
    case 3:
      return ClockState == csALARM || ClockState == csEVENT;
    case 4:
      return ClockState == csBEFORE || ClockState == csHOURS_BEFORE || ClockState == csHOURS_AFTER ||
             ClockState == csAFTER;
    case 5:
      return UseDate;
    case 6:
      return UseTZone;
    case 7:
      return UseDigits;
    case 8:
      return UseAMPM;
    case 9:
      return UseSecond;
    case 10:
      return Use1324View;
    case 11:
      return UseClockImage;
    default:
      return false;
  }
}

// A text whose switch is off comes out empty, as does an unknown index. RingTextIndex hands out 6
// and 1, so these two must keep their meaning here.
void rSkinClock::GetText(int32_t index, std::string& text) {
  text.clear();
  auto when = [&](uint8_t on, const std::string& value) {
    if (on) text = value;
  };
  switch (index) {
    case 1:
      text = AlarmText;
      break;
    case 2:
      HoverText(text);
      break;
    case 3:
      when(UseCDBefore, CDownBefore);
      break;
    case 4:
      when(UseCBHrBefore, CDownHrBefore);
      break;
    case 5:
      when(CDownUsed, CDownName);
      break;
    case 6:
      when(UseCDEvent, CDownEvent);
      break;
    case 7:
      when(UseCDHrAfter, CDownHrAfter);
      break;
    case 8:
      when(UseCDAfter, CDownAfter);
      break;
    default:
      break;
  }
}

void rSkinClock::HoverText(std::string& text) {
  text.clear();
  if (!UseInfoText) return;
  const char* name = nullptr;
  // Same order as hover_marks, since one index serves both.
  static const char* const kButtons[6] = {"info_close", "info_rotate", "info_resize",
                                          "info_3d",    "info_stop",   "info_info"};
  // The clock goes before the buttons, and among marked buttons the lowest index wins.
  if (over_clock) {
    name = "info_clock";
  } else {
    for (int i = 0; i < 6 && name == nullptr; ++i)
      if (hover_marks[i]) name = kButtons[i];
    // The info button exists only where there is an alarm or countdown to tell about.
    if (name == kButtons[5] && !has_alarm_group && !has_countdown_group) return;
  }
  if (name == nullptr) return;
  // The list being painted may carry its own hint; the resources branch, code 46, is the fallback.
  rDrawEntry* entry = cDrawEntries::FindByNameTopLevel(current_list, name);
  if (entry == nullptr) entry = cDrawEntries::FindByNameTopLevel(BranchByCode(46), name);
  if (entry == nullptr || entry->Opcode != opcNamedValue) return;
  const rObjText* value = dynamic_cast<const rObjText*>(entry->Object());
  if (value != nullptr && value->kind == nvText) text = value->GetText();
}

rDrawEntry* rSkinClock::FindEntry(uint8_t opcode, uint8_t entry_type) {
  for (auto& branch : branches)
    if (rDrawEntry* found = cDrawEntries::FindByKind(branch.get(), opcode, entry_type)) return found;
  return nullptr;
}

namespace {

bool any_object_animates(cDrawEntries* list, int depth = 0) {
  // Nesting beyond 256 levels ends the descent and counts as not animated.
  if (list == nullptr || depth > 256) return false;
  for (rDrawEntry* e = list->Head(); e != nullptr; e = e->next) {
    if (e->Opcode == opcObject && e->Object() != nullptr && e->Object()->AnimatesInGroup(list)) return true;
    if (e->Opcode == opcGroup && any_object_animates(e->List(), depth + 1)) return true;
  }
  return false;
}

}  // namespace

// The ring text flag has two independent causes: a non-blank alarm or event text with smooth alarm
// on, or an animated object in a branch, which sets it regardless of that setting.
void rSkinClock::UpdateSkinFlags() {
  const bool has_text = !str_trim_right(AlarmText).empty() || !str_trim_right(CDownEvent).empty();
  ring_text_flag = has_text && UseSmoothAlarm ? 1 : 0;
  has_alarm_group = FindEntry(opcGroup, etALARM) != nullptr ? 1 : 0;
  has_countdown_group = FindEntry(opcGroup, etCOUNTDOWN) != nullptr ? 1 : 0;
  for (auto& branch : branches)
    if (any_object_animates(branch.get())) ring_text_flag = 1;
}
