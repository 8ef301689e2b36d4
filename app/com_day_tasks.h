// The clock's timed work: the short list of the day's moments (the alarm, the
// skin's countdown event, the end of its active period and the edge of the
// hours before or after it), the countdown state the skin shows, and the
// sounds the alarm and the event play.
//
// The scheduler looks up the moments that fall between the last second it
// handled and the present one, so a tick that comes late, or a clock that
// jumps forward, still fires what it passed over; a clock stepped back fires
// nothing a second time, as each moment fires once per day.
//
// The operations of the main window that use these (building the list,
// firing, stopping, playing) are defined with them, in com_day_tasks.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/qsf_base_array.h"
#include "core/qsf_platform.h"

class rSkinClock;
struct rAppCommons;

enum eWorkTaskKind : uint8_t {
  wtAlarm = 1,        // the user's alarm
  wtEvent = 2,        // the skin's countdown event
  wtEventEnd = 3,     // the end of the event's active period
  wtWindowLimit = 4,  // the edge of the hours before or after the event
};

struct rWorkTask {
  TDateTime time = 0;  // whole seconds
  uint8_t kind = 0;
};

class cWorkTasks : public cObjectArray<rWorkTask, cWorkTasks> {
 public:
  // Empty, dated today.
  cWorkTasks();
  ~cWorkTasks() override;

  void AddTask(TDateTime time, uint8_t kind);
  // Ascending by time; equal times keep the order they were added in.
  void SortTasks();
  // The first task, in list order, at the moment (within 1e-10), or nullptr.
  rWorkTask* FindTasksAt(TDateTime moment) const;
  rWorkTask* Task(uint32_t position) const { return Object(position); }
  bool IsDated(const rDate& date) const {
    return day == date.day && month == date.month && year == date.year;
  }
  void SetDate(const rDate& date);

  // What the scheduler walks: the tasks of the list in (after, upto], in
  // list order, that have not fired yet; those are marked as fired. An alarm
  // is never marked: the setting it clears is its own once-only guard.
  std::vector<rWorkTask> TakeDue(int64_t after_ms, int64_t upto_ms);

  uint8_t day = 0, month = 0;
  uint16_t year = 0;
  // The last second the scheduler handled (milliseconds on the time line);
  // none before the first tick.
  bool handled_any = false;
  int64_t handled_ms = 0;

 private:
  struct rFired {
    int64_t ms;
    uint8_t kind;
  };
  // The event moments that fired, the oldest dropped first: a few days'
  // worth, as a day holds at most three.
  static constexpr size_t kFiredKept = 64;
  std::vector<rFired> mFired;
};

// The one list of the running clock (the main window's).
extern cWorkTasks* gWorkTasks;

// The moment of the skin's countdown event as seen at `now` (whole seconds):
// the skin's date and time, or for an annual event the first year from
// now's on in which it is not past; 29 February falls on 28 February in a
// common year. False when there is no countdown or its date cannot be.
bool countdown_target(const rSkinClock& skin, TDateTime now, TDateTime& target);
// The same for an event at a date and time, every year when annual: the
// year's moment, or the next year's when it has passed (29 February falls on
// 28 February in other years).
bool event_target(const rDate& date, const rTime& time, bool annual, TDateTime now, TDateTime& target);

// The state the countdown gives at `now`: NONE, BEFORE, HOURS_BEFORE,
// HOURS_AFTER or AFTER; never one of the ringing states.
uint8_t countdown_state(const rSkinClock& skin, TDateTime now);

// Fills the list with the moments of `date`: the alarm when set, and the
// event, the end of its active period and the window limit that fall on that
// day. An impossible date or skin value gives no task.
void build_day_tasks(cWorkTasks& tasks, const rSkinClock* skin, const rAppCommons& settings,
                     const rDate& date, TDateTime now);

// The embedded data entry of that name in the skin's resources, when it
// holds data: its bytes and its file name.
bool skin_embedded_sound(const rSkinClock* skin, std::string_view name, const uint8_t*& data, int32_t& length,
                         std::string& file_name);

// A temporary copy of the skin's embedded sound, in the runtime folder, with
// a suffix chosen from the entry's file name; empty when there is none or it
// cannot be written.
std::string extract_embedded_sound(const rSkinClock* skin, std::string_view name);

// The moment with its milliseconds dropped (the time line's whole second).
TDateTime whole_second(TDateTime moment);
