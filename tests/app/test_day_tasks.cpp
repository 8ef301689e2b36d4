// The day's tasks over a fixed clock: the countdown target and state, the
// list of a day's moments, the scheduler step of the clock's tick (what
// fires, once, also over jumps and steps back), the sound each firing
// chooses, its temporary copy, and what the face shows while it rings.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <cstring>
#include <filesystem>

#include "app/com_actions.h"
#include "app/com_clock_form.h"
#include "app/com_day_tasks.h"
#include "app/com_dlg_alarm.h"
#include "app/com_dlg_event.h"
#include "app/installs.h"
#include "app/installs_settings.h"
#include "controls/lmx_button.h"
#include "controls/lmx_check_box.h"
#include "platform/win_shell.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_time.h"
#include "tests/app/app_test_support.h"
#include "tests/app/clock_test_support.h"

namespace {

using namespace std::chrono_literals;
using app_test::make_wav;
using app_test::wait_until;

using clock_test::fixed_now;
using clock_test::gFixedNow;

TDateTime at(int year, int month, int day, int hour, int minute, int second) {
  return datetime_encode(
      rDate{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint16_t>(year), 0},
      rTime{static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), static_cast<uint16_t>(second), 0});
}

std::string text_of(TDateTime moment) {
  rDate d{};
  rTime t{};
  datetime_decode(moment, d, t);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, t.hour, t.minute,
                t.second);
  return text;
}

// A face, hands, the ringing text and the two embedded sounds (their data is
// put in by the tests).
const char kDocument[] = R"(~\quill@clock\
~<minver = 1 >
~<scdx = 380 >
~<cofs = 0.12 >
~<crad = 0.075 >
~<zlen = 0.24 >
~{spot <x=0.5;y=0.5>}
~{initialize}
~<ClockName="Tasks">
~<UseSmoothAlarm = no>
~[resources <group>]
~{embedded <entry;name="alarm_sound";filename="alarm.wav">}
~{embedded <entry;name="event_sound";filename="event.wav">}
~]
~[back <group>]
~{origin <kind=SPOT>}
~<pencolor=[30,30,60]>~<penwidth=4>~<fillcolor=[250,250,240]>
~{draw_circle <entry;x="0";y="0";r="180">}
~]
~[time <group>]
~{origin <kind=SPOT>}
~<pencolor=[20,20,20]>~<pencap=ROUND>
~[foreach <group;type=HMN>]~<penwidth=6>~{draw_line <entry;x1="0";y1="15";x2="0";y2="-140">}~]
~[foreach <group;type=ALARM>]
~<textcolor=[176,36,40]>
~{font <face="DejaVu Sans";size=24.00;attr=[BOLD]>}
~<textalign=[CENTER,CENTER]>
~{object <entry;type=ALARM;x="0";y="80";space="100";mask="#text">}
~]
~]
~\\
)";

std::unique_ptr<rSkinClock> task_skin() {
  return clock_test::skin_from(std::string(kDocument, sizeof kDocument - 1));
}

rObjEmbedded* embedded(rSkinClock& skin, const char* name) {
  rDrawEntry* entry = cDrawEntries::FindByName(skin.branches[0].get(), name);
  return entry != nullptr ? dynamic_cast<rObjEmbedded*>(entry->Object()) : nullptr;
}

void give_sound(rSkinClock& skin, const char* name, const std::string& data,
                const char* file_name = nullptr) {
  rObjEmbedded* sound = embedded(skin, name);
  ASSERT_NE(sound, nullptr) << name;
  mem_free(reinterpret_cast<void*&>(sound->data));
  ASSERT_TRUE(mem_alloc(sound->data, static_cast<int64_t>(data.size())));
  std::memcpy(sound->data, data.data(), data.size());
  sound->data_length = static_cast<int32_t>(data.size());
  if (file_name != nullptr) sound->filename = file_name;
}

// A countdown to 16:00:00 on 20 December 2026, with a day's window before it,
// an hour after it and an active period of ten seconds.
void countdown(rSkinClock& skin) {
  skin.CDownUsed = 1;
  skin.CDownDate = rDate{20, 12, 2026, 0};
  skin.CDownTime = rTime{16, 0, 0, 0};
  skin.UseCBHrBefore = 1;
  skin.CDownHoursBf = 24;
  skin.UseCDHrAfter = 1;
  skin.CDownHoursAf = 1;
  skin.UseCDEventDur = 1;
  skin.CDownDuraHrs = 0;
  skin.CDownDuraMns = 0;
  skin.CDownDuraScs = 10;
  skin.UseCDEvent = 1;
  skin.CDownEvent = "Event now";
}

std::vector<std::string> runtime_copies() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(runtime_folder(), error)) {
    const std::string name = item.path().filename().string();
    if (name.rfind("Larkspur-Timer-snd-", 0) == 0) names.push_back(item.path().string());
  }
  return names;
}

// ---------------------------------------------------------------------------
// The countdown and the day's list, without a window

TEST(Countdown, TargetAndStateFollowTheSkinAndTheMoment) {
  struct Case {
    const char* what;
    rDate date;
    bool annual;
    TDateTime now;
    const char* target;  // nullptr: none
    uint8_t state;
  };
  const rDate dec20{20, 12, 2026, 0};
  const Case cases[] = {
      {"ahead", dec20, false, at(2026, 12, 19, 10, 0, 0), "2026-12-20 16:00:00", csBEFORE},
      {"before the window", dec20, false, at(2026, 12, 19, 15, 59, 59), "2026-12-20 16:00:00", csBEFORE},
      {"window opens", dec20, false, at(2026, 12, 19, 16, 0, 0), "2026-12-20 16:00:00", csHOURS_BEFORE},
      {"at the moment", dec20, false, at(2026, 12, 20, 16, 0, 0), "2026-12-20 16:00:00", csHOURS_AFTER},
      {"window after ends", dec20, false, at(2026, 12, 20, 17, 0, 0), "2026-12-20 16:00:00", csHOURS_AFTER},
      {"after", dec20, false, at(2026, 12, 20, 17, 0, 1), "2026-12-20 16:00:00", csAFTER},
      {"annual, passed", rDate{1, 3, 2020, 0}, true, at(2026, 12, 19, 10, 0, 0), "2027-03-01 16:00:00",
       csBEFORE},
      {"annual, this year", rDate{25, 12, 2001, 0}, true, at(2026, 12, 19, 10, 0, 0), "2026-12-25 16:00:00",
       csBEFORE},
      {"annual leap day", rDate{29, 2, 2024, 0}, true, at(2026, 12, 19, 10, 0, 0), "2027-02-28 16:00:00",
       csBEFORE},
      {"annual leap day in a leap year", rDate{29, 2, 2024, 0}, true, at(2027, 3, 1, 0, 0, 0),
       "2028-02-29 16:00:00", csBEFORE},
      {"no such day", rDate{29, 2, 2027, 0}, false, at(2026, 12, 19, 10, 0, 0), nullptr, csNONE},
      {"month out of range", rDate{1, 13, 2026, 0}, true, at(2026, 12, 19, 10, 0, 0), nullptr, csNONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rSkinClock skin;
    countdown(skin);
    skin.CDownDate = c.date;
    skin.CDownCAnn = c.annual ? 1 : 0;
    TDateTime target = 0;
    const bool has = countdown_target(skin, c.now, target);
    EXPECT_EQ(has, c.target != nullptr);
    if (has && c.target != nullptr) {
      EXPECT_EQ(text_of(target), c.target);
    }
    EXPECT_EQ(countdown_state(skin, c.now), c.state);
  }
  rSkinClock unused;
  countdown(unused);
  unused.CDownUsed = 0;
  EXPECT_EQ(countdown_state(unused, at(2026, 12, 19, 10, 0, 0)), csNONE);
}

TEST(DayTasks, TheListHoldsTheMomentsOfItsDayInTimeOrder) {
  rAppCommons settings;
  settings.alarm_is = true;
  settings.alarm_tm = rTime{16, 0, 0, 0};
  rSkinClock skin;
  countdown(skin);
  struct Case {
    const char* what;
    rDate day;
    TDateTime now;
    std::vector<std::pair<const char*, uint8_t>> tasks;
  };
  const Case cases[] = {
      {"the day before: the alarm and the window's opening",
       rDate{19, 12, 2026, 0},
       at(2026, 12, 19, 10, 0, 0),
       {{"2026-12-19 16:00:00", wtAlarm}, {"2026-12-19 16:00:00", wtWindowLimit}}},
      {"the day: the alarm before the event at the same second, then the end",
       rDate{20, 12, 2026, 0},
       at(2026, 12, 20, 10, 0, 0),
       {{"2026-12-20 16:00:00", wtAlarm},
        {"2026-12-20 16:00:00", wtEvent},
        {"2026-12-20 16:00:10", wtEventEnd}}},
      {"the day, past the moment: the window after it closes",
       rDate{20, 12, 2026, 0},
       at(2026, 12, 20, 16, 0, 0),
       {{"2026-12-20 16:00:00", wtAlarm},
        {"2026-12-20 16:00:00", wtEvent},
        {"2026-12-20 16:00:10", wtEventEnd},
        {"2026-12-20 17:00:01", wtWindowLimit}}},
      {"another day: the alarm only",
       rDate{22, 12, 2026, 0},
       at(2026, 12, 22, 10, 0, 0),
       {{"2026-12-22 16:00:00", wtAlarm}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cWorkTasks tasks;
    build_day_tasks(tasks, &skin, settings, c.day, c.now);
    EXPECT_TRUE(tasks.IsDated(c.day));
    ASSERT_EQ(tasks.Count(), c.tasks.size());
    for (uint32_t i = 1; i <= tasks.Count(); ++i) {
      EXPECT_EQ(text_of(tasks.Task(i)->time), c.tasks[i - 1].first) << i;
      EXPECT_EQ(tasks.Task(i)->kind, c.tasks[i - 1].second) << i;
    }
  }
  cWorkTasks tasks;
  build_day_tasks(tasks, &skin, settings, rDate{20, 12, 2026, 0}, at(2026, 12, 20, 10, 0, 0));
  EXPECT_EQ(tasks.FindTasksAt(at(2026, 12, 20, 16, 0, 0) + 5e-11), tasks.Task(1));
  EXPECT_EQ(tasks.FindTasksAt(at(2026, 12, 20, 16, 0, 10)), tasks.Task(3));
  EXPECT_EQ(tasks.FindTasksAt(at(2026, 12, 20, 16, 0, 1)), nullptr);
  build_day_tasks(tasks, nullptr, settings, rDate{20, 12, 2026, 0}, at(2026, 12, 20, 10, 0, 0));
  EXPECT_EQ(tasks.Count(), 0u) << "no skin, no tasks";
}

TEST(DayTasks, AMomentIsTakenOnceEvenWhenTheListIsBuiltAgain) {
  rAppCommons settings;
  rSkinClock skin;
  countdown(skin);
  const rDate day{20, 12, 2026, 0};
  const int64_t event = datetime_to_ms(at(2026, 12, 20, 16, 0, 0));
  cWorkTasks tasks;
  build_day_tasks(tasks, &skin, settings, day, at(2026, 12, 20, 10, 0, 0));
  EXPECT_TRUE(tasks.TakeDue(event, event + 60000).size() == 1) << "the end only: the range is open below";
  std::vector<rWorkTask> due = tasks.TakeDue(event - 1000, event);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].kind, wtEvent);
  build_day_tasks(tasks, &skin, settings, day, at(2026, 12, 20, 16, 0, 0));
  EXPECT_TRUE(tasks.TakeDue(event - 1000, event + 10000).empty());
  // A day the clock was set back to, and the same day again.
  build_day_tasks(tasks, &skin, settings, rDate{19, 12, 2026, 0}, at(2026, 12, 19, 16, 0, 0));
  build_day_tasks(tasks, &skin, settings, day, at(2026, 12, 20, 10, 0, 0));
  EXPECT_TRUE(tasks.TakeDue(event - 1000, event + 10000).empty());
}

TEST(EmbeddedSound, TheCopyIsPrivateAndItsSuffixIsOneOfOurs) {
  auto skin = task_skin();
  EXPECT_EQ(extract_embedded_sound(skin.get(), "alarm_sound"), "") << "an entry without data";
  EXPECT_EQ(extract_embedded_sound(skin.get(), "no_such_sound"), "");
  EXPECT_EQ(extract_embedded_sound(nullptr, "alarm_sound"), "");
  struct Case {
    const char* file_name;
    const char* suffix;
  } cases[] = {{"alarm.wav", ".wav"}, {"CHIME.MP3", ".mp3"},  {"tune.mid", ".mid"},
               {"../../x", ".bin"},   {"a.wav/evil", ".bin"}, {"noextension", ".bin"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    give_sound(*skin, "alarm_sound", "RIFF-bytes", c.file_name);
    const std::string copy = extract_embedded_sound(skin.get(), "alarm_sound");
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(std::filesystem::path(copy).parent_path().string(), runtime_folder());
    EXPECT_EQ(std::filesystem::path(copy).extension().string(), c.suffix);
    EXPECT_EQ(file_mode(copy), 0600u);
    EXPECT_EQ(read_file_text(copy), "RIFF-bytes");
    EXPECT_TRUE(temporary_file_erase(copy));
  }
}

// ---------------------------------------------------------------------------
// The window's scheduler step

class DayTasksWindow : public testing::Test {
 protected:
  void SetUp() override {
    gAppCommons = &mSettings;
    installs_take_program_path(mFolder / "larkspur-clock");
    app_settings_forget_unreadable();
    gFixedNow = at(2026, 12, 19, 7, 0, 0);
    mOldSource = skin_time_source_set(fixed_now);
    mSettings.use_csnd = true;
  }
  void TearDown() override {
    mForm.reset();
    skin_time_source_set(mOldSource);
    installs_take_program_path("");
    gAppCommons = nullptr;
    // Nothing is left behind once the sounds are freed.
    EXPECT_TRUE(wait_until([] { return action_reaper_pending() == 0; }));
    EXPECT_TRUE(wait_until([] { return runtime_copies().empty(); })) << runtime_copies().front();
  }

  // The window with the task skin, which the settings then reach; the list
  // is built as the window builds it when it starts.
  TFormClock& Open(const std::function<void(rSkinClock&)>& adjust = nullptr) {
    mForm = std::make_unique<TFormClock>(nullptr);
    auto skin = task_skin();
    give_sound(*skin, "alarm_sound", make_wav(3000));
    give_sound(*skin, "event_sound", make_wav(4000));
    if (adjust) adjust(*skin);
    mForm->InstallSkin(std::move(skin));
    mForm->PushSettingsToSkin();
    mForm->UpdateCountdownState(true);
    mForm->BuildTodayTasks();
    return *mForm;
  }
  // One timer tick at that moment.
  void TickAt(TDateTime moment) {
    gFixedNow = moment;
    bool handled = false;
    mForm->Clock->BeforeHover(handled);
  }
  uint8_t State() const { return mForm->Skin->ClockState; }
  std::string Playing() const { return mForm->SoundAction != nullptr ? mForm->SoundAction->ExPath : ""; }

  ScratchFolder mFolder;
  rAppCommons mSettings;
  std::unique_ptr<TFormClock> mForm;
  tSkinTimeSource mOldSource = nullptr;
};

TEST_F(DayTasksWindow, TheAlarmRingsOnceAtItsSecondAndOverAJump) {
  struct Case {
    const char* what;
    std::vector<TDateTime> ticks;  // the last one is the alarm's or past it
  } cases[] = {
      {"second by second",
       {at(2026, 12, 19, 7, 29, 58), at(2026, 12, 19, 7, 29, 59), at(2026, 12, 19, 7, 30, 0)}},
      {"a jump over it", {at(2026, 12, 19, 7, 29, 59), at(2026, 12, 19, 7, 30, 1)}},
      {"a tick late by minutes", {at(2026, 12, 19, 7, 29, 59), at(2026, 12, 19, 7, 34, 10)}},
      {"the first tick at its second", {at(2026, 12, 19, 7, 30, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mSettings.alarm_is = true;
    mSettings.alarm_tm = rTime{7, 30, 0, 0};
    mSettings.alarm_tx = "Wake up";
    TFormClock& form = Open();
    for (size_t i = 0; i + 1 < c.ticks.size(); ++i) {
      TickAt(c.ticks[i]);
      EXPECT_EQ(State(), csNONE) << text_of(c.ticks[i]);
    }
    TickAt(c.ticks.back());
    EXPECT_EQ(State(), csALARM);
    EXPECT_FALSE(mSettings.alarm_is) << "the alarm rings once";
    EXPECT_EQ(form.Skin->AlarmText, "Wake up");
    EXPECT_EQ(form.Skin->animation_phase, 1) << "the ringing animation starts anew";
    EXPECT_TRUE(form.IsSoundPlaying());
    const std::string copy = Playing();
    EXPECT_EQ(std::filesystem::path(copy).extension(), ".wav");
    EXPECT_EQ(form.SoundAction->TemporaryPath, copy);
    EXPECT_EQ(read_file_text(copy), make_wav(3000)) << "the skin's alarm sound";

    // A clock set back passes the second again: nothing rings again.
    form.StopAlarm();
    EXPECT_EQ(State(), csNONE);
    EXPECT_FALSE(form.IsSoundPlaying());
    TickAt(at(2026, 12, 19, 7, 29, 58));
    TickAt(at(2026, 12, 19, 7, 30, 0));
    TickAt(at(2026, 12, 19, 7, 30, 1));
    EXPECT_EQ(State(), csNONE);
    EXPECT_TRUE(form.SoundAction == nullptr);
    mForm.reset();
  }
}

TEST_F(DayTasksWindow, TheEventFiresOnceWithItsTextAndSoundAndItsPeriodEnds) {
  TFormClock& form = Open(countdown);
  TickAt(at(2026, 12, 20, 15, 59, 59));
  EXPECT_EQ(State(), csHOURS_BEFORE);
  TickAt(at(2026, 12, 20, 16, 0, 0));
  EXPECT_EQ(State(), csEVENT);
  EXPECT_EQ(form.Skin->AlarmText, "Event now");
  EXPECT_EQ(read_file_text(Playing()), make_wav(4000)) << "the skin's event sound";
  TickAt(at(2026, 12, 20, 16, 0, 5));
  EXPECT_EQ(State(), csEVENT) << "rings through its active period";
  TickAt(at(2026, 12, 20, 16, 0, 10));
  EXPECT_EQ(State(), csHOURS_AFTER) << "the period's end recomputes the state";
  EXPECT_TRUE(form.SoundAction == nullptr) << "and stops the sound";
  // Set back over the moment, and forward again: the event does not ring twice.
  TickAt(at(2026, 12, 20, 15, 59, 58));
  EXPECT_EQ(State(), csHOURS_AFTER);
  TickAt(at(2026, 12, 20, 16, 0, 1));
  EXPECT_NE(State(), csEVENT);
  EXPECT_TRUE(form.SoundAction == nullptr);
  TickAt(at(2026, 12, 20, 17, 0, 0));
  EXPECT_EQ(State(), csHOURS_AFTER) << "the window's last second";
  TickAt(at(2026, 12, 20, 17, 0, 1));
  EXPECT_EQ(State(), csAFTER) << "the window after the event closes";
}

TEST_F(DayTasksWindow, AnEventWhoseSoundKeepsPlayingOutlivesItsPeriod) {
  mSettings.event_af = true;
  TFormClock& form = Open(countdown);
  TickAt(at(2026, 12, 20, 16, 0, 0));
  TickAt(at(2026, 12, 20, 16, 0, 10));
  EXPECT_EQ(State(), csHOURS_AFTER);
  EXPECT_TRUE(form.IsSoundPlaying());
  form.StopSound();
  EXPECT_FALSE(form.IsSoundPlaying());
}

TEST_F(DayTasksWindow, TheWindowBeforeOpensAtItsSecondAndEndsTheRinging) {
  mSettings.alarm_is = true;
  mSettings.alarm_tm = rTime{15, 59, 50, 0};
  Open(countdown);
  TickAt(at(2026, 12, 19, 15, 59, 49));
  EXPECT_EQ(State(), csBEFORE);
  TickAt(at(2026, 12, 19, 15, 59, 50));
  EXPECT_EQ(State(), csALARM);
  TickAt(at(2026, 12, 19, 15, 59, 59));
  EXPECT_EQ(State(), csALARM) << "rings until the next recomputation";
  TickAt(at(2026, 12, 19, 16, 0, 0));
  EXPECT_EQ(State(), csHOURS_BEFORE) << "24 hours before the event, to the second";
}

TEST_F(DayTasksWindow, AnAlarmAndTheEventAtOneSecondBothFire) {
  mSettings.alarm_is = true;
  mSettings.alarm_tm = rTime{16, 0, 0, 0};
  mSettings.alarm_tx = "Alarm";
  TFormClock& form = Open(countdown);
  TickAt(at(2026, 12, 20, 15, 59, 59));
  TickAt(at(2026, 12, 20, 16, 0, 0));
  EXPECT_FALSE(mSettings.alarm_is) << "the alarm fired";
  EXPECT_EQ(State(), csEVENT) << "then the event, after it in the list";
  EXPECT_EQ(form.Skin->AlarmText, "Event now");
  EXPECT_EQ(read_file_text(Playing()), make_wav(4000));
}

TEST_F(DayTasksWindow, WithTheEventChosenTheAlarmShowsAndPlaysTheEvent) {
  mSettings.alarm_is = true;
  mSettings.alarm_tm = rTime{7, 30, 0, 0};
  mSettings.alarm_tx = "Alarm";
  mSettings.use_eval = true;
  TFormClock& form = Open(countdown);
  TickAt(at(2026, 12, 19, 7, 30, 0));
  EXPECT_FALSE(mSettings.alarm_is);
  EXPECT_EQ(State(), csEVENT);
  EXPECT_EQ(form.Skin->AlarmText, "Event now");
  EXPECT_EQ(read_file_text(Playing()), make_wav(4000));
}

TEST_F(DayTasksWindow, AnAlarmJustBeforeMidnightRingsWhenTheTickComesAfterIt) {
  mSettings.alarm_is = true;
  mSettings.alarm_tm = rTime{23, 59, 59, 0};
  Open();
  TickAt(at(2026, 12, 19, 23, 59, 58));
  TickAt(at(2026, 12, 20, 0, 0, 1));
  EXPECT_EQ(State(), csALARM);
  EXPECT_FALSE(mSettings.alarm_is);
  EXPECT_TRUE(mForm->DayTasks().IsDated(rDate{20, 12, 2026, 0}));
}

TEST_F(DayTasksWindow, TheRingingEndsAtTheNextDaysFirstTick) {
  mSettings.alarm_is = true;
  mSettings.alarm_tm = rTime{23, 0, 0, 0};
  Open(countdown);
  TickAt(at(2026, 12, 18, 23, 0, 0));
  EXPECT_EQ(State(), csALARM);
  TickAt(at(2026, 12, 18, 23, 30, 0));
  EXPECT_EQ(State(), csALARM);
  TickAt(at(2026, 12, 19, 0, 0, 0));
  EXPECT_EQ(State(), csBEFORE) << "a new day recomputes the state";
}

TEST_F(DayTasksWindow, TheSoundIsTheUsersFileElseTheSkinsElseNone) {
  const std::string mine = mFolder / "mine.wav";
  write_file_text(mine, make_wav(3000));
  struct Case {
    const char* what;
    std::string user_file;
    bool use_csnd;
    bool skin_has_sound;
    std::string plays;  // "" none, "mine", "copy"
  } cases[] = {
      {"the user's file", mine, true, true, "mine"},
      {"the user's file, without the skin's", mine, false, true, "mine"},
      {"a missing file: the skin's", mFolder / "gone.wav", true, true, "copy"},
      {"a folder is no file: the skin's", mFolder.path(), true, true, "copy"},
      {"no file, the skin's not wanted", "", false, true, ""},
      {"no file, the skin has none", "", true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mSettings.alarm_is = true;
    mSettings.alarm_tm = rTime{7, 30, 0, 0};
    mSettings.alarm_sf = c.user_file;
    mSettings.use_csnd = c.use_csnd;
    TFormClock& form = Open([&](rSkinClock& skin) {
      if (!c.skin_has_sound) {
        rObjEmbedded* sound = embedded(skin, "alarm_sound");
        mem_free(reinterpret_cast<void*&>(sound->data));
        sound->data_length = 0;
      }
    });
    TickAt(at(2026, 12, 19, 7, 30, 0));
    EXPECT_EQ(State(), csALARM) << "rings with or without a sound";
    if (c.plays.empty()) {
      EXPECT_TRUE(form.SoundAction == nullptr);
      EXPECT_TRUE(wait_until([] { return runtime_copies().empty(); }));
    } else if (c.plays == "mine") {
      EXPECT_EQ(Playing(), mine);
      EXPECT_FALSE(form.SoundAction->DeleteAfter);
      EXPECT_TRUE(form.SoundAction->TemporaryPath.empty());
    } else {
      EXPECT_TRUE(temporary_file_is_ours(Playing())) << Playing();
      EXPECT_TRUE(form.SoundAction->DeleteAfter);
    }
    mForm.reset();
    EXPECT_TRUE(std::filesystem::exists(mine)) << "a user's file is never erased";
  }
}

TEST_F(DayTasksWindow, TheCopyIsErasedWhenTheSoundEndsStopsOrFails) {
  TFormClock& form = Open();
  {
    SCOPED_TRACE("stopped");
    // A minute of sound: a stop that waited for the thread to play it out
    // could not pass, however busy the machine.
    give_sound(*form.Skin, "alarm_sound", make_wav(60000));
    const std::string copy = form.ExtractEmbeddedSound("alarm_sound");
    ASSERT_TRUE(form.PlaySoundFile(copy, true));
    EXPECT_TRUE(form.IsSoundPlaying());
    form.UpdateClockMenu();
    EXPECT_TRUE(form.StopSound1->Visible);
    const auto asked = std::chrono::steady_clock::now();
    form.StopSound();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s) << "the stop does not wait for the thread";
    EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(copy); }));
  }
  {
    SCOPED_TRACE("played to its end, then freed by the frame");
    give_sound(*form.Skin, "event_sound", make_wav(100));
    const std::string copy = form.ExtractEmbeddedSound("event_sound");
    ASSERT_TRUE(form.PlaySoundFile(copy, true));
    ASSERT_TRUE(wait_until([&] { return form.SoundAction->State() >= asFinished; }));
    EXPECT_EQ(form.SoundAction->State(), asFinished);
    EXPECT_FALSE(std::filesystem::exists(copy));
    form.FormShow();
    QApplication::processEvents();
    form.Clock->HoverTimer(nullptr);
    EXPECT_TRUE(form.SoundAction == nullptr);
  }
  {
    SCOPED_TRACE("failed to open");
    give_sound(*form.Skin, "alarm_sound", "not a sound at all");
    const std::string copy = form.ExtractEmbeddedSound("alarm_sound");
    form.PlaySoundFile(copy, true);
    EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(copy); }));
    if (form.SoundAction != nullptr) {
      ASSERT_TRUE(wait_until([&] { return form.SoundAction->State() >= asFinished; }));
      EXPECT_EQ(form.SoundAction->State(), asFailed);
    }
  }
  EXPECT_FALSE(form.PlaySoundFile(mFolder / "missing.wav", false));
  EXPECT_TRUE(form.SoundAction == nullptr);
}

TEST_F(DayTasksWindow, StopAlarmKeepsTheSoundOnlyWhenAskedTo) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keep playing" : "stop the sound");
    mSettings.alarm_is = true;
    mSettings.alarm_tm = rTime{7, 30, 0, 0};
    mSettings.alarm_af = keep;
    TFormClock& form = Open(countdown);
    TickAt(at(2026, 12, 19, 7, 30, 0));
    ASSERT_EQ(State(), csALARM);
    form.UpdateClockMenu();
    EXPECT_TRUE(form.StopAlarm1->Visible);
    form.StopAlarm1->Click();
    EXPECT_EQ(State(), csBEFORE) << "the countdown's state again";
    EXPECT_EQ(form.IsSoundPlaying(), keep);
    mForm.reset();
  }
}

// Stop Alarm while the Alarm or the Event dialog tests the ring ends that
// test as its own Stop would: the button reads "Test" again and the face
// shows what it showed before; the sound goes on only when the dialog asked
// to keep it.
TEST_F(DayTasksWindow, StopAlarmEndsADialogsTestFirst) {
  for (bool alarm_dialog : {true, false}) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(alarm_dialog ? "alarm" : "event") + (keep ? ", keep playing" : ""));
      mSettings.alarm_is = true;
      mSettings.alarm_tx = "Tea";
      TFormClock& form = Open(countdown);
      form.Skin->AlarmText = "before";
      TLMXButton* button = nullptr;
      std::function<bool()> testing;
      if (alarm_dialog) {
        form.SetAlarm1Click();
        TFormAlarm* d = form.FormAlarm;
        d->keepPlay->SetChecked(keep);
        d->btnTestClick();
        button = d->btnTest;
        testing = [d] { return d->Testing(); };
      } else {
        form.ShowEventDialog();
        TFormEvent* d = form.FormEvent;
        d->keepPlay->SetChecked(keep);
        d->btnTestClick();
        button = d->btnTest;
        testing = [d] { return d->Testing(); };
      }
      ASSERT_TRUE(testing());
      EXPECT_EQ(State(), alarm_dialog ? csALARM : csEVENT);
      EXPECT_EQ(button->ButtonText(), "Stop");
      EXPECT_TRUE(form.IsSoundPlaying());
      form.UpdateClockMenu();
      ASSERT_TRUE(form.StopAlarm1->Visible);
      form.StopAlarm1->Click();
      EXPECT_FALSE(testing());
      EXPECT_EQ(button->ButtonText(), "Test");
      EXPECT_EQ(form.Skin->AlarmText, "before");
      EXPECT_EQ(State(), csBEFORE) << "the countdown's state again";
      EXPECT_EQ(form.IsSoundPlaying(), keep);
      EXPECT_EQ(form.TestKeepPlaying, -1) << "the settings decide again";
      EXPECT_TRUE(mSettings.alarm_is) << "a test leaves the alarm set";
      mForm.reset();
    }
  }
}

// The picture the window shows: the ringing text appears at the alarm's
// second where the face showed none a second before.
TEST_F(DayTasksWindow, TheFaceShowsTheAlarmTextFromItsSecondOn) {
  mSettings.alarm_is = true;
  mSettings.alarm_tm = rTime{7, 30, 30, 0};
  mSettings.alarm_tx = "WAKE UP";
  mSettings.sh_glass = false;
  TFormClock& form = Open();
  form.FormShow();
  QApplication::processEvents();
  auto frame_at = [&](TDateTime moment) {
    gFixedNow = moment;
    form.Clock->HoverTimer(nullptr);
    form.Clock->Paint();
    return premultiplied_image(form.Clock->Shown()).copy();
  };
  // The minute hand stands at 30 in both; only the ringing text differs.
  const QImage before = frame_at(at(2026, 12, 19, 7, 30, 29));
  const QImage ringing = frame_at(at(2026, 12, 19, 7, 30, 30));
  ASSERT_EQ(before.size(), ringing.size());
  const char* shots = std::getenv("DAY_TASKS_SHOTS");
  if (shots != nullptr) {
    before.save(QString(shots) + "/before.png");
    ringing.save(QString(shots) + "/ringing.png");
  }
  // The text bends over the centre, above the minute hand's tip.
  const int w = ringing.width(), h = ringing.height();
  const QRect text_band(w / 4, h / 3, w / 2, h / 5);
  int changed_in_band = 0, changed_elsewhere = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (before.pixel(x, y) == ringing.pixel(x, y)) continue;
      if (text_band.contains(x, y)) {
        ++changed_in_band;
      } else {
        ++changed_elsewhere;
      }
    }
  EXPECT_GT(changed_in_band, 100);
  EXPECT_EQ(changed_elsewhere, 0);
  // Red text on the light face.
  bool red = false;
  for (int y = text_band.top(); y <= text_band.bottom() && !red; ++y)
    for (int x = text_band.left(); x <= text_band.right() && !red; ++x) {
      const QRgb p = ringing.pixel(x, y);
      red = qRed(p) > 140 && qGreen(p) < 90 && qBlue(p) < 90;
    }
  EXPECT_TRUE(red);
}

}  // namespace
