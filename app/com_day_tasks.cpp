// The day's task list and the firing of the alarm and the countdown event,
// with the sounds they play.
//
// Moments are compared on the framework's millisecond time line, where the
// difference of two moments is exact; the list keeps them as date-times.
#include "app/com_day_tasks.h"
#include "core/qsf_base_strings.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/com_actions.h"
#include "app/com_clock_form.h"
#include "app/com_dlg_alarm.h"
#include "app/com_dlg_event.h"
#include "app/installs.h"
#include "app/installs_settings.h"
#include "platform/win_shell.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_time.h"

cWorkTasks* gWorkTasks = nullptr;

namespace {

constexpr int64_t kSecondMs = 1000;
constexpr int64_t kHourMs = 3600 * kSecondMs;

rAppCommons& settings() {
  if (gAppCommons == nullptr) gAppCommons = new rAppCommons();
  return *gAppCommons;
}

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The date-time of a moment of the time line (the run time's form before
// 30 December 1899: the negative day, the fraction counted away from zero).
TDateTime ms_to_datetime(int64_t ms) {
  const int64_t day = floor_div(ms, cnMSecsPerDay);
  const double fraction = static_cast<double>(ms - day * cnMSecsPerDay) / static_cast<double>(cnMSecsPerDay);
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

int64_t whole_second_ms(TDateTime moment) {
  return floor_div(datetime_to_ms(moment), kSecondMs) * kSecondMs;
}

// The date a moment falls on; nullopt outside the calendar.
std::optional<rDate> date_of(int64_t ms) {
  try {
    rDate date{};
    rTime time{};
    datetime_decode(ms_to_datetime(ms), date, time);
    return date;
  } catch (const exError&) {
    return std::nullopt;
  }
}

bool same_day(const rDate& a, const rDate& b) {
  return a.day == b.day && a.month == b.month && a.year == b.year;
}

// The countdown's moment as the face and the balloon count to it.
bool event_target_ms(const rDate& date, const rTime& event_time, bool annual, int64_t now_ms,
                     int64_t& target) {
  try {
    TDateTime moment = 0;
    if (!countdown_moment(date, event_time, annual, ms_to_datetime(now_ms), moment)) return false;
    target = datetime_to_ms(moment);
    return true;
  } catch (const exError&) {
    return false;
  }
}

bool target_ms(const rSkinClock& skin, int64_t now_ms, int64_t& target) {
  return skin.CDownUsed &&
         event_target_ms(skin.CDownDate, skin.CDownTime, skin.CDownCAnn != 0, now_ms, target);
}

// Holds the clock lock when asked (it is re-entered by the thread that has it).
std::unique_lock<TMutexLock> hold_clock_lock(bool lock) {
  if (!lock || gClockLock == nullptr) return {};
  return std::unique_lock<TMutexLock>(*gClockLock);
}

bool regular_file(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

TDateTime whole_second(TDateTime moment) {
  return ms_to_datetime(whole_second_ms(moment));
}

// ---------------------------------------------------------------------------
// cWorkTasks

cWorkTasks::cWorkTasks() : cObjectArray(4, 1) {
  rDate today{};
  date_today(today);
  SetDate(today);
}

void cWorkTasks::AddTask(TDateTime time, uint8_t kind) {
  AppendObject(rWorkTask{time, kind});
}

void cWorkTasks::SortTasks() {
  SortInsertion([this](const void* a, const void* b) -> int32_t {
    const TDateTime x = ObjectOf(a).time, y = ObjectOf(b).time;
    if (float_near(x, y)) return 0;
    return x < y ? -1 : 1;
  });
}

rWorkTask* cWorkTasks::FindTasksAt(TDateTime moment) const {
  for (uint32_t i = 1; i <= Count(); ++i) {
    rWorkTask* task = Object(i);
    if (float_near(task->time, moment)) return task;
  }
  return nullptr;
}

cWorkTasks::~cWorkTasks() {
  if (gWorkTasks == this) gWorkTasks = nullptr;
}

void cWorkTasks::SetDate(const rDate& date) {
  day = date.day;
  month = date.month;
  year = date.year;
}

std::vector<rWorkTask> cWorkTasks::TakeDue(int64_t after_ms, int64_t upto_ms) {
  std::vector<rWorkTask> due;
  for (uint32_t i = 1; i <= Count(); ++i) {
    const rWorkTask task = *Object(i);
    int64_t ms = 0;
    try {
      ms = datetime_to_ms(task.time);
    } catch (const exError&) {
      continue;
    }
    if (ms <= after_ms || ms > upto_ms) continue;
    if (task.kind != wtAlarm) {
      const bool fired = std::any_of(mFired.begin(), mFired.end(),
                                     [&](const rFired& f) { return f.ms == ms && f.kind == task.kind; });
      if (fired) continue;
      // Moments, not positions: a rebuilt list, or one built again for a
      // day the clock was set back to, still knows what fired.
      if (mFired.size() >= kFiredKept) mFired.erase(mFired.begin());
      mFired.push_back(rFired{ms, task.kind});
    }
    due.push_back(task);
  }
  return due;
}

// ---------------------------------------------------------------------------
// The countdown

bool event_target(const rDate& date, const rTime& time, bool annual, TDateTime now, TDateTime& target) {
  try {
    int64_t ms = 0;
    if (!event_target_ms(date, time, annual, whole_second_ms(now), ms)) return false;
    target = ms_to_datetime(ms);
    return true;
  } catch (const exError&) {
    return false;
  }
}

bool countdown_target(const rSkinClock& skin, TDateTime now, TDateTime& target) {
  try {
    int64_t ms = 0;
    if (!target_ms(skin, whole_second_ms(now), ms)) return false;
    target = ms_to_datetime(ms);
    return true;
  } catch (const exError&) {
    return false;
  }
}

uint8_t countdown_state(const rSkinClock& skin, TDateTime now) {
  if (!skin.CDownUsed) return csNONE;
  int64_t now_ms = 0, target = 0;
  try {
    now_ms = whole_second_ms(now);
  } catch (const exError&) {
    return csNONE;
  }
  if (!target_ms(skin, now_ms, target)) return csNONE;
  if (target > now_ms) {
    if (skin.UseCBHrBefore && now_ms >= target - int64_t{skin.CDownHoursBf} * kHourMs) return csHOURS_BEFORE;
    return csBEFORE;
  }
  if (skin.UseCDHrAfter && now_ms <= target + int64_t{skin.CDownHoursAf} * kHourMs) return csHOURS_AFTER;
  return csAFTER;
}

void build_day_tasks(cWorkTasks& tasks, const rSkinClock* skin, const rAppCommons& settings,
                     const rDate& date, TDateTime now) {
  tasks.Clear();
  tasks.SetDate(date);
  if (skin == nullptr) return;
  if (settings.alarm_is) {
    try {
      const rTime& t = settings.alarm_tm;
      tasks.AddTask(datetime_encode(date, rTime{t.hour, t.minute, t.second, 0}), wtAlarm);
    } catch (const exError&) {
      // An alarm time the calendar cannot hold rings never.
    }
  }
  int64_t now_ms = 0, target = 0;
  try {
    now_ms = whole_second_ms(now);
  } catch (const exError&) {
    tasks.SortTasks();
    return;
  }
  if (skin->CDownUsed && target_ms(*skin, now_ms, target)) {
    auto add_on_day = [&](int64_t ms, uint8_t kind) {
      const std::optional<rDate> day = date_of(ms);
      if (day && same_day(*day, date)) tasks.AddTask(ms_to_datetime(ms), kind);
    };
    add_on_day(target, wtEvent);
    if (skin->UseCDEventDur) {
      const int64_t span = int64_t{skin->CDownDuraHrs} * kHourMs +
                           int64_t{skin->CDownDuraMns} * 60 * kSecondMs +
                           int64_t{skin->CDownDuraScs} * kSecondMs;
      add_on_day(target + span, wtEventEnd);
    }
    if (target > now_ms && skin->UseCBHrBefore) {
      add_on_day(target - int64_t{skin->CDownHoursBf} * kHourMs, wtWindowLimit);
    } else if (target <= now_ms && skin->UseCDHrAfter) {
      // The window after includes its last second: the state changes at the
      // next one.
      add_on_day(target + int64_t{skin->CDownHoursAf} * kHourMs + kSecondMs, wtWindowLimit);
    }
  }
  tasks.SortTasks();
}

// ---------------------------------------------------------------------------
// Embedded sounds

bool skin_embedded_sound(const rSkinClock* skin, std::string_view name, const uint8_t*& data, int32_t& length,
                         std::string& file_name) {
  data = nullptr;
  length = 0;
  if (skin == nullptr || skin->branches[0] == nullptr) return false;
  rDrawEntry* entry = cDrawEntries::FindByName(skin->branches[0].get(), name);
  if (entry == nullptr || entry->Opcode != opcEmbedded) return false;
  auto* embedded = dynamic_cast<rObjEmbedded*>(entry->Object());
  if (embedded == nullptr || !embedded->GetData(data, length)) return false;
  file_name = embedded->filename;
  return true;
}

std::string extract_embedded_sound(const rSkinClock* skin, std::string_view name) {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  std::string file_name;
  if (!skin_embedded_sound(skin, name, data, length, file_name)) return "";
  // Everything after the last point: a name that tries to reach out of the
  // folder gives no known extension, and the copy's suffix becomes ".bin".
  const size_t point = file_name.rfind('.');
  const std::string extension = point == std::string::npos ? "" : file_name.substr(point + 1);
  return temporary_file_write(extension, std::string(reinterpret_cast<const char*>(data), length));
}

// ---------------------------------------------------------------------------
// The main window's day tasks

void TFormClock::cSoundRelease::operator()(cActionPlay* action) const {
  action_free(action);
}

cWorkTasks& TFormClock::DayTasks() {
  if (mDayTasks == nullptr) {
    mDayTasks = std::make_unique<cWorkTasks>();
    gWorkTasks = mDayTasks.get();
  }
  return *mDayTasks;
}

TDateTime TFormClock::ClockMoment() const {
  if (Clock == nullptr) return whole_second(skin_time_now());
  const rTime& t = Clock->CurrentTime;
  return datetime_encode(Clock->CurrentDate, rTime{t.hour, t.minute, t.second, 0});
}

void TFormClock::UpdateCountdownState(bool lock) {
  if (Skin == nullptr) return;
  auto hold = hold_clock_lock(lock);
  uint8_t state = csNONE;
  try {
    state = countdown_state(*Skin, ClockMoment());
  } catch (const exError&) {
    // A clock moment the calendar cannot hold shows no countdown.
  }
  Skin->ClockState = state;
}

void TFormClock::BuildDayTasks(uint8_t day, uint8_t month, uint16_t year, bool lock) {
  auto hold = hold_clock_lock(lock);
  cWorkTasks& tasks = DayTasks();
  try {
    TDateTime now = 0;
    try {
      now = ClockMoment();
    } catch (const exError&) {
      now = whole_second(skin_time_now());
    }
    build_day_tasks(tasks, Skin.get(), settings(), rDate{day, month, year, 0}, now);
  } catch (const std::exception&) {
    // The list may stay empty for the day; the next day builds anew.
    tasks.Clear();
  }
}

void TFormClock::BuildTodayTasks() {
  auto hold = hold_clock_lock(true);
  cWorkTasks& tasks = DayTasks();
  BuildDayTasks(tasks.day, tasks.month, tasks.year, false);
}

bool TFormClock::RunDayTasks() {
  auto hold = hold_clock_lock(true);
  if (Skin == nullptr || Clock == nullptr) return false;
  cWorkTasks& tasks = DayTasks();
  int64_t moment = 0;
  try {
    moment = whole_second_ms(ClockMoment());
  } catch (const exError&) {
    return false;
  }
  // The first tick handles its own second; later ones what came since the
  // last. A clock set back handles nothing until it passes that again.
  const int64_t after = tasks.handled_any ? tasks.handled_ms : moment - kSecondMs;
  std::vector<rWorkTask> due;
  const rDate& today = Clock->CurrentDate;
  if (!tasks.IsDated(today)) {
    // What the old day still held before midnight, then the new day's list.
    if (moment > after) due = tasks.TakeDue(after, moment);
    UpdateCountdownState(false);
    BuildDayTasks(today.day, today.month, today.year, false);
  }
  if (moment > after) {
    std::vector<rWorkTask> more = tasks.TakeDue(after, moment);
    due.insert(due.end(), more.begin(), more.end());
  }
  tasks.handled_any = true;
  tasks.handled_ms = moment;

  bool handled = false;
  for (const rWorkTask& task : due) {
    switch (task.kind) {
      case wtAlarm:
        if (!settings().alarm_is) break;
        settings().alarm_is = false;  // the alarm rings once
        Skin->AlarmUsed = 0;
        handled = true;
        if (settings().use_eval && Skin->CDownUsed) {
          FireEvent();
        } else {
          FireAlarm();
        }
        break;
      case wtEvent:
        handled = true;
        FireEvent();
        break;
      case wtEventEnd:
        handled = true;
        EndEventPeriod();
        break;
      case wtWindowLimit:
        handled = true;
        UpdateCountdownState(true);
        break;
      default:
        break;
    }
  }
  if (handled) BuildTodayTasks();
  return handled;
}

void TFormClock::PlayRingSound(const std::string& user_file, std::string_view entry_name) {
  if (!regular_file(user_file) && settings().use_csnd) {
    const std::string copy = ExtractEmbeddedSound(std::string(entry_name));
    if (!copy.empty()) PlaySoundFile(copy, true);
    return;
  }
  PlaySoundFile(user_file, false);
}

void TFormClock::FireAlarm() {
  if (Skin == nullptr) return;
  Skin->RestartAnimation();
  Skin->AlarmText = settings().alarm_tx;
  Skin->ClockState = csALARM;
  PlayRingSound(settings().alarm_sf, "alarm_sound");
}

void TFormClock::FireEvent() {
  if (Skin == nullptr || !Skin->CDownUsed) return;
  Skin->RestartAnimation();
  Skin->AlarmText = Skin->CDownEvent;
  Skin->ClockState = csEVENT;
  PlayRingSound(settings().event_sf, "event_sound");
}

bool TFormClock::KeepsPlaying(bool stored) const {
  return TestKeepPlaying >= 0 ? TestKeepPlaying == 1 : stored;
}

void TFormClock::EndEventPeriod() {
  if (Skin == nullptr) return;
  if (!KeepsPlaying(settings().event_af)) StopSound();
  Skin->RestartAnimation();
  UpdateCountdownState(true);
}

void TFormClock::StopAlarm() {
  if (Skin == nullptr) return;
  const uint8_t state = Skin->ClockState;
  if ((state == csALARM && !KeepsPlaying(settings().alarm_af)) ||
      (state == csEVENT && !KeepsPlaying(settings().event_af)))
    StopSound();
  // A dialog's test ends as the dialog ends it, its button back to "Test"
  // and the face's text back; the sound was dealt with above.
  if (FormAlarm != nullptr && FormAlarm->Testing()) {
    FormAlarm->EndTest(false);
    return;
  }
  if (FormEvent != nullptr && FormEvent->Testing()) {
    FormEvent->EndTest(false);
    return;
  }
  {
    auto hold = hold_clock_lock(true);
    Skin->ClockState = csNONE;
    Skin->RestartAnimation();
    UpdateCountdownState(false);
  }
  if (Clock == nullptr) return;
  Clock->BeginUpdate();
  HandsScene->Invalidate(true, 0, 0);
  ControlsScene->Invalidate(true, 0, 0);
  Clock->EndUpdate();
}

std::string TFormClock::ExtractEmbeddedSound(const std::string& entry_name) {
  return extract_embedded_sound(Skin.get(), entry_name);
}

bool TFormClock::PlaySoundFile(const std::string& path, bool delete_after) {
  StopSound();
  if (!regular_file(path)) return false;
  SoundAction.reset(new cActionPlay());
  cActionPlay& action = *SoundAction;
  action.SetPath(path);
  action.Random = false;
  action.SetNext(false);
  action.XOnEnd = false;
  action.SetVol = false;  // the system's volume is the user's
  // Only the copy made here may be erased, never a file of the user's.
  action.DeleteAfter = delete_after;
  if (delete_after) action.TemporaryPath = path;
  action.UpdatePlayState();
  if (!action.Run(false)) return false;  // kept until the next stop, which erases the copy
  const uint8_t state = action.State();
  if (state == asRunning) return true;
  SoundAction.reset();
  return state != asFailed;
}

bool TFormClock::IsSoundPlaying() const {
  return SoundAction != nullptr && SoundAction->State() == asRunning;
}

void TFormClock::StopSound() {
  if (SoundAction == nullptr) return;
  if (SoundAction->State() == asRunning) SoundAction->Pause();
  // Freed without waiting: a thread still in its poll is joined later.
  SoundAction.reset();
}

void TFormClock::ReleaseEndedSound() {
  if (SoundAction != nullptr && SoundAction->State() >= asFinished) StopSound();
}
