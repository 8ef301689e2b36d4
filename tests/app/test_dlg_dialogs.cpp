// The dialogs: where they open, the Exit prompt, About's credits, and the
// Alarm and Event sound dialogs against fake window operations.
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QWidget>
#include <fstream>
#include <vector>

#include "app/com_clock_form.h"
#include "app/com_dlg_about.h"
#include "app/com_dlg_alarm.h"
#include "app/com_dlg_common.h"
#include "app/com_dlg_event.h"
#include "app/com_dlg_exit.h"
#include "app/installs.h"
#include "app/installs_settings.h"
#include "controls/lmx_button.h"
#include "controls/lmx_check_box.h"
#include "controls/lmx_heading.h"
#include "controls/lmx_info_view.h"
#include "platform/vcl_dialogs.h"
#include "platform/vcl_stdctrls.h"
#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_keywords.h"
#include "skins/com_skins_time.h"

namespace {

// Handling one event can post another, so several passes are made. Tests call this after closing a
// dialog, before they check that it was freed and its pointer cleared.
void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Fixes the layout to one 1920 by 1080 monitor with 40 pixels taken from the bottom, so expected
// positions do not depend on the machine. Screen is shared by all tests, which is why the real
// monitors are put back afterwards.
class OneMonitor : public testing::Test {
 protected:
  void SetUp() override {
    TMonitor m;
    m.Primary = true;
    m.BoundsRect = {0, 0, 1920, 1080};
    m.WorkareaRect = {0, 0, 1920, 1040};
    Screen->SetMonitorLayout({m});
  }
  void TearDown() override { Screen->UseDesktopMonitors(); }
};

using DialogPlacement = OneMonitor;

// For a 385 by 370 dialog, half the width is 192 and half the height 185. A cursor at x 1000
// therefore gives 808, and one at y 500 gives 315. Beside the clock the gap is 15: 409 + 15 = 424.
// When the right side has no room, the dialog sits against the clock's left edge without a gap, at
// 1600 - 385 = 1215. A divisor of 5 lowers it by a fifth of the clock's 500 height, from 200 to
// 300.
TEST_F(DialogPlacement, FollowsTheTrayOrTheClockAndStaysOnTheMonitor) {
  struct Case {
    const char* name;
    bool from_tray;
    uint8_t edge;
    TRect taskbar;
    TPoint cursor;
    TRect form;
    int32_t divisor;
    TPoint expected;
  } cases[] = {
      // 10 px above a bottom dock, centred on the cursor.
      {"bottom dock",
       true,
       kEdgeBottom,
       {0, 1040, 1920, 1080},
       {1000, 1060},
       {0, 0, 309, 309},
       0,
       {808, 1040 - 370 - 10}},
      {"right dock",
       true,
       kEdgeRight,
       {1880, 0, 1920, 1080},
       {1900, 500},
       {0, 0, 309, 309},
       0,
       {1880 - 385 - 10, 315}},
      {"left dock", true, kEdgeLeft, {0, 0, 40, 1080}, {20, 500}, {0, 0, 309, 309}, 0, {50, 315}},
      {"top dock", true, kEdgeTop, {0, 0, 1920, 30}, {1000, 10}, {0, 0, 309, 309}, 0, {808, 40}},
      {"beside the clock", false, 0, {}, {}, {100, 200, 409, 509}, 0, {424, 200}},
      {"exit prompt a fifth down", false, 0, {}, {}, {100, 200, 400, 700}, 5, {415, 300}},
      {"no room on the right", false, 0, {}, {}, {1600, 100, 1909, 409}, 0, {1600 - 385, 100}},
      {"no room below", false, 0, {}, {}, {100, 900, 409, 1209}, 0, {424, 1080 - 370 - 40}},
  };
  for (const Case& c : cases) {
    rDialogPlaceInput in;
    in.from_tray = c.from_tray;
    // The cases placed beside the clock run without a taskbar, so their edge and taskbar values
    // carry no meaning.
    in.has_taskbar = c.from_tray;
    in.edge = c.edge;
    in.taskbar = c.taskbar;
    in.cursor = c.cursor;
    in.form = c.form;
    in.form_divisor = c.divisor;
    const TPoint at = dialog_position(385, 370, in);
    EXPECT_EQ(at.X, c.expected.X) << c.name;
    EXPECT_EQ(at.Y, c.expected.Y) << c.name;
  }
}

// The tray on the right one of two monitors: a dialog asked for from it
// stays on that monitor, even where half its width beside the cursor would
// reach the other one or pass the screen's edge.
TEST(DialogPlacementTwoMonitors, FromTheTrayItStaysOnTheTraysMonitor) {
  // Centring on a cursor at 1292 would start at 1100, on the left monitor, so x is held at 1280.
  // At 2550 the dialog would end at 2743, past the edge, so x becomes 2560 - 385 = 2175.
  TMonitor left, right;
  left.Primary = true;
  left.BoundsRect = left.WorkareaRect = {0, 0, 1280, 800};
  right.BoundsRect = {1280, 0, 2560, 800};
  right.WorkareaRect = {1280, 0, 2560, 760};
  Screen->SetMonitorLayout({left, right});
  struct Case {
    const char* name;
    TPoint cursor;
    TPoint expected;
  } cases[] = {
      {"icon at the monitor's left", {1292, 780}, {1280, 760 - 370 - 10}},
      {"icon in the middle", {1900, 780}, {1900 - 192, 760 - 370 - 10}},
      {"icon at the screen's right", {2550, 780}, {2560 - 385, 760 - 370 - 10}},
  };
  for (const Case& c : cases) {
    rDialogPlaceInput in;
    in.from_tray = in.has_taskbar = true;
    in.edge = kEdgeBottom;
    in.taskbar = {1280, 760, 2560, 800};
    in.cursor = c.cursor;
    in.form = {100, 100, 409, 409};  // the clock, on the left monitor
    const TPoint at = dialog_position(385, 370, in);
    EXPECT_EQ(at.X, c.expected.X) << c.name;
    EXPECT_EQ(at.Y, c.expected.Y) << c.name;
  }
  // This test has no fixture to put the real monitors back, so it does so itself.
  Screen->UseDesktopMonitors();
}

TEST_F(DialogPlacement, APageThatFailsShowsTheBoxWhereAskedAndSaysWhy) {
  std::vector<std::string> texts;
  TPoint box{};
  // Both hooks replace real effects: no browser is started and no message box waits for a user.
  gWebPageOpener = [](const std::string&) { return false; };
  gMessageBoxRunner = [&](const std::string& text, int32_t x, int32_t y) {
    texts.push_back(text);
    box = {x, y};
  };
  rDialogPlaceInput in;
  in.form = {1700, 900, 1909, 1109};
  in.form_divisor = 3;
  // A third of the form's height would put the top at 900 + 69 = 969, too low for a box 150 high,
  // so it is moved up to 890. The right side has no room for 500 pixels either, so x falls to
  // 1200.
  const TPoint at = dialog_position(500, 150, in);
  EXPECT_FALSE(open_web_page("https://x.example/p", at));
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0],
            "Cannot open \"https://x.example/p\".\r\nPlease, connect to the Internet to access the page.");
  EXPECT_EQ(box.X, 1700 - 500);
  EXPECT_EQ(box.Y, 1080 - 190);
  gWebPageOpener = [](const std::string&) { return true; };
  EXPECT_TRUE(open_web_page("https://x.example/p", at));
  // Still one text, from the failed call: a page that opens shows no box.
  EXPECT_EQ(texts.size(), 1u);
  // The runner holds references to locals of this test, so it must be cleared before they go out
  // of scope.
  gWebPageOpener = nullptr;
  gMessageBoxRunner = nullptr;
}

TEST(ExitPrompt, DontAskIsKeptWhateverTheAnswerAndHiddenWithoutAFlag) {
  bool flag = false;
  auto* prompt = new TFormExit(&flag, "Quit?", "Exit Clock ?", 100, 100);
  // The answer is queued before ShowModal is entered, and runs inside the modal loop. Without it
  // the call would wait for a user.
  QTimer::singleShot(0, [prompt] {
    prompt->dontAsk->SetChecked(true);
    prompt->Answer(mrCancel);
  });
  EXPECT_EQ(prompt->ShowModal(), mrCancel);
  // The box is written through the pointer even though the answer was Cancel.
  EXPECT_TRUE(flag);
  settle();

  // With no flag to write to there is nothing for the box to keep, so it is hidden.
  auto* question = new TFormExit(nullptr, "Visit?", "More", 100, 100);
  EXPECT_FALSE(question->dontAsk->Visible());
  QTimer::singleShot(0, [question] { question->Answer(mrOk); });
  EXPECT_EQ(question->ShowModal(), mrOk);
  settle();
}

// An entry is either a title in brackets with an optional link, or a bare http or https address,
// which then serves as its own title. A link that is not accepted is dropped while its title
// stays. A text that is neither form is refused, and its markup is not compared.
TEST(AboutCredits, SplitAndBuiltAsSafeLinks) {
  struct Case {
    const char* text;
    bool ok;
    const char* markup;
  } cases[] = {
      {"[Sky photo] http://pics.example/sky", true, "~<href=\"http://pics.example/sky\">Sky photo~>~(p) "},
      {"[Only a title]", true, "Only a title~(p) "},
      {"http://pics.example/a", true, "~<href=\"http://pics.example/a\">http://pics.example/a~>~(p) "},
      {"https://pics.example/b", true, "~<href=\"https://pics.example/b\">https://pics.example/b~>~(p) "},
      {"[T] ftp://x.example/", true, "T~(p) "},
      {"[T] x", true, "T~(p) "},
      {"plain words", false, ""},
      {"[unclosed", false, ""},
      // Markup in a title shows as text; a link without a host is dropped.
      {"[a~<href=\"file:///x\">b]", true, "a~~<href=\"file:///x\">b~(p) "},
      {"[t] http:///nohost", true, "t~(p) "},
      {"[t] http://h.example/\"~>x", true, "t~(p) "},
  };
  for (const Case& c : cases) {
    std::string title, link;
    EXPECT_EQ(split_copyright_entry(c.text, title, link), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(credit_markup(title, link), c.markup) << c.text;
    }
  }
}

// The raw pointer is taken before the object is moved into the entry. The entry owns the object
// from then on, so the result may be used only while the entry keeps it.
rObjText* add_text(cDrawEntries* list, const char* name, const char* text) {
  rDrawEntry* entry = list->AddEntry();
  entry->Name = name;
  auto value = std::make_unique<rObjText>();
  value->SetText(text);
  rObjText* raw = value.get();
  entry->SetObject(opcNamedValue, std::move(value));
  return raw;
}

TEST(AboutCredits, TakenFromTheSkinsResourcesByTheNamesFirst15Characters) {
  rSkinClock skin;
  skin.NewBranch(46);
  cDrawEntries* resources = skin.BranchByCode(46);
  ASSERT_NE(resources, nullptr);
  // The key image_copyright is exactly 15 characters long, so image_copyright2 falls under it too
  // and its credit follows in the same paragraph. The entry called other matches neither key and
  // leaves no trace.
  add_text(resources, "image_copyright", "[Sky] https://a.example/");
  add_text(resources, "image_copyright2", "[Sea]");
  add_text(resources, "sound_copyright", "http://b.example/bell");
  add_text(resources, "other", "[No]");
  std::string images, sounds;
  skin_credits(&skin, images, sounds);
  EXPECT_EQ(images, "~{tag}[+]~} Uses following images~(p) ~<href=\"https://a.example/\">Sky~>~(p) Sea~(p) ");
  EXPECT_EQ(sounds,
            "~{tag}[+]~} Uses following sounds or music~(p) "
            "~<href=\"http://b.example/bell\">http://b.example/bell~>~(p) ");
  // Both strings still hold the text of the call above, so this also shows that a missing skin
  // empties them.
  skin_credits(nullptr, images, sounds);
  EXPECT_TRUE(images.empty() && sounds.empty());
}

// The window's operations, recorded.
struct FakeClock {
  std::unique_ptr<rSkinClock> skin = std::make_unique<rSkinClock>();
  // One list for most operations, so that tests can check the order between them, such as tasks
  // before save.
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, bool>> played;
  std::vector<int> keep;
  // The count the settings held when they were saved.
  int32_t saved_count = -1;

  // The callbacks hold this object's address, so it must outlive each dialog that was given them.
  rClockActions Actions() {
    rClockActions a;
    a.skin = [this] { return skin.get(); };
    a.invalidate = [this] { calls.push_back("invalidate"); };
    a.build_today_tasks = [this] { calls.push_back("tasks"); };
    a.save_settings = [this] {
      calls.push_back("save");
      // Copies the count at the moment of saving. Reading the settings later would not show
      // whether the count was stored before or after the save.
      if (gAppCommons != nullptr) saved_count = gAppCommons->alarm_cd;
      return true;
    };
    a.update_countdown_state = [this] { calls.push_back("countdown"); };
    a.stop_sound = [this] { calls.push_back("stop"); };
    a.play_sound_file = [this](const std::string& file, bool erase) { played.emplace_back(file, erase); };
    // Returns a fixed path and creates no file, so a test can recognise the skin's own sound in
    // the list of played files.
    a.extract_embedded_sound = [this](const std::string& name) {
      calls.push_back("extract " + name);
      return std::string("/tmp/copy.wav");
    };
    a.set_test_keep_playing = [this](int8_t k) { keep.push_back(k); };
    return a;
  }
};

// The time the dialogs see. The time source is a plain function that cannot capture anything, so
// the value has to be a global.
TDateTime gNow = 0;
TDateTime fixed_now() {
  return gNow;
}

class AlarmDialog : public OneMonitor {
 protected:
  void SetUp() override {
    OneMonitor::SetUp();
    gAppCommons = &mSettings;
    // 19 December 2026, 10:08:30, the base for the times the tests expect.
    gNow = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 8, 30, 0});
    mOld = skin_time_source_set(fixed_now);
  }
  // The dialogs go first, while the settings and the fixed time they use are still in place. A
  // dialog that has already closed and been freed left its pointer null, and deleting null does
  // nothing.
  void TearDown() override {
    delete mAlarm;
    delete mEvent;
    settle();
    skin_time_source_set(mOld);
    gAppCommons = nullptr;
    OneMonitor::TearDown();
  }
  // The dialog is given the address of mAlarm and registers itself there, which is what the
  // returned reference relies on. The reference is dead once a closed dialog has been freed.
  TFormAlarm& OpenAlarm() {
    (new TFormAlarm(&mAlarm, mFake.Actions(), 100, 100))->FormShow();
    return *mAlarm;
  }
  TFormEvent& OpenEvent() {
    (new TFormEvent(&mEvent, mFake.Actions(), 100, 100))->FormShow();
    return *mEvent;
  }

  rAppCommons mSettings;
  FakeClock mFake;
  TFormAlarm* mAlarm = nullptr;
  TFormEvent* mEvent = nullptr;
  tSkinTimeSource mOld = nullptr;
};

TEST_F(AlarmDialog, OkStoresTheAlarmRebuildsTheTasksAndSaves) {
  TFormAlarm& d = OpenAlarm();
  d.useAlarm->SetChecked(true);
  d.alTime->SetTime(7, 45, 10);
  d.alText->SetText("Wake \"up\"");
  // A sound file that does not exist is still stored as typed; OK does not replace or refuse it.
  d.alSound->SetText("/no/such.wav");
  d.keepPlay->SetChecked(true);
  d.btnOkClick();
  EXPECT_TRUE(mSettings.alarm_is);
  EXPECT_EQ(mSettings.alarm_tm.hour, 7);
  EXPECT_EQ(mSettings.alarm_tm.minute, 45);
  EXPECT_EQ(mSettings.alarm_tm.second, 10);
  EXPECT_EQ(mSettings.alarm_tx, "Wake \"up\"");
  EXPECT_EQ(mSettings.alarm_sf, "/no/such.wav");
  EXPECT_TRUE(mSettings.alarm_af);
  // The exact list matters: the day's tasks are rebuilt before the settings are saved, and nothing
  // else is called.
  EXPECT_EQ(mFake.calls, (std::vector<std::string>{"tasks", "save"}));
  settle();
  EXPECT_EQ(mAlarm, nullptr) << "closing frees the dialog and clears its pointer";
}

TEST_F(AlarmDialog, NowPlusFollowsTheClockAndStaysUnderADay) {
  mSettings.alarm_is = true;
  mSettings.alarm_cd = 90;
  mSettings.alarm_mn = tuMIN;
  TFormAlarm& d = OpenAlarm();
  d.addNow->SetChecked(true);
  EXPECT_TRUE(mSettings.alarm_go);
  int32_t h, m, s;
  d.alTime->GetTime(h, m, s);
  // 10:08:30 plus 90 minutes is 11:38:30. Comparing seconds of the day checks all three fields at
  // once.
  EXPECT_EQ(h * 3600 + m * 60 + s, 11 * 3600 + 38 * 60 + 30);
  gNow = datetime_encode(rDate{19, 12, 2026, 0}, rTime{23, 59, 0, 0});
  d.Timer1Timer();
  d.alTime->GetTime(h, m, s);
  // 23:59 plus 90 minutes passes midnight and wraps to 01:29.
  EXPECT_EQ(h * 3600 + m * 60 + s, 1 * 3600 + 29 * 60);
  d.btnOkClick();
  EXPECT_EQ(mSettings.alarm_tm.hour, 1);
  EXPECT_EQ(mSettings.alarm_tm.minute, 29);
  EXPECT_EQ(mSettings.alarm_cd, 90);

  // Each limit is one unit short of a full day: 23 hours, 1439 minutes or 86399 seconds. The sum
  // can therefore pass midnight once at most.
  EXPECT_EQ(now_plus_limit(tuHRS), 23);
  EXPECT_EQ(now_plus_limit(tuMIN), 1439);
  EXPECT_EQ(now_plus_limit(tuSEC), 86399);
  const rTime t = time_now_plus(0.5, 9999, tuHRS);  // noon plus at most 23 hours
  // 12 + 23 = 35 hours, which wraps to 11.
  EXPECT_EQ(t.hour, 11);
}

// What a user types into the count: a number past the unit's maximum
// becomes the maximum; OK saves the count shown.
TEST_F(AlarmDialog, ATypedCountIsClampedToItsUnitAndOkSavesItAsShown) {
  // 1439 is the last minute count allowed, so 1440 is the first value to be changed. 86399 seconds
  // is allowed as typed, while 90000 comes down to it.
  struct Case {
    uint8_t unit;
    const char* typed;
    int32_t shown;
  } cases[] = {
      {tuMIN, "2", 2},   {tuMIN, "90", 90},       {tuMIN, "1440", 1439},   {tuMIN, "5000", 1439},
      {tuHRS, "99", 23}, {tuSEC, "86399", 86399}, {tuSEC, "90000", 86399},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    mSettings.alarm_is = true;
    mSettings.alarm_go = true;
    mSettings.alarm_mn = c.unit;
    // Starts from 0, which none of the cases expects, so a count left by the case before cannot
    // pass for a stored one.
    mSettings.alarm_cd = 0;
    TFormAlarm& d = OpenAlarm();
    QSpinBox* count = d.nowPlus->Editor();
    // Selecting the old text makes the first digit replace it instead of being added to it.
    count->selectAll();
    for (const char* key = c.typed; *key != 0; ++key) {
      // The key codes of the digits follow one another, so the digit's distance from '0' gives the
      // key.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (*key - '0'), Qt::NoModifier, QString(QChar(*key)));
      QApplication::sendEvent(count, &press);
    }
    EXPECT_EQ(d.nowPlus->Value(), c.shown);
    // The text is checked besides the value, since the user must see the reduced number and not
    // the one typed.
    EXPECT_EQ(count->text().toStdString(), std::to_string(c.shown));
    mFake.saved_count = -1;
    d.btnOkClick();
    EXPECT_EQ(mFake.saved_count, c.shown) << "the file holds the count shown";
    EXPECT_EQ(mSettings.alarm_cd, c.shown);
    // Lets the closed dialog be freed before the next round opens another through the same
    // pointer.
    settle();
  }
}

// The dialogs open with the focus on their first control, so neither the
// first Enter nor what is typed first reaches the heading; the Alarm
// dialog's heading offers its question on a text button.
TEST_F(AlarmDialog, BothOpenWithTheFocusOnTheirFirstControl) {
  TFormAlarm& alarm = OpenAlarm();
  EXPECT_EQ(alarm.Widget()->focusWidget(), alarm.useAlarm->Widget());
  EXPECT_EQ(alarm.LMXHeading1->ButtonText(), "More Alarms ?");
  // The first dialog is closed before the second opens, so that the two do not compete for the
  // focus.
  alarm.CloseDialog();
  TFormEvent& event = OpenEvent();
  EXPECT_EQ(event.Widget()->focusWidget(), event.alSound->Editor());
  event.CloseDialog();
  settle();
}

TEST_F(AlarmDialog, CancelKeepsUseEvalWrittenAtOnce) {
  mSettings.alarm_is = true;
  TFormAlarm& d = OpenAlarm();
  // This box writes its setting the moment it is changed, so closing without OK does not undo it.
  // The alarm text is only taken over by OK and is lost here, and no save is made.
  d.useEvent->SetChecked(true);
  d.alText->SetText("not kept");
  d.CloseDialog();
  EXPECT_TRUE(mSettings.use_eval);
  EXPECT_EQ(mSettings.alarm_tx, "");
  EXPECT_TRUE(mFake.calls.empty());
}

TEST_F(AlarmDialog, TestWithAMissingFilePlaysTheSkinsSoundAndLeavesKeepPlayingAlone) {
  mSettings.alarm_is = true;
  // The file named below does not exist. With this option on, the test falls back to the sound
  // carried by the skin.
  mSettings.use_csnd = true;
  mFake.skin->AlarmText = "skin's";
  TFormAlarm& d = OpenAlarm();
  d.alSound->SetText("/no/such.mp3");
  d.alText->SetText("Tea");
  d.keepPlay->SetChecked(true);
  d.btnTestClick();
  EXPECT_TRUE(d.Testing());
  EXPECT_EQ(mFake.skin->ClockState, csALARM);
  EXPECT_EQ(mFake.skin->AlarmText, "Tea");
  // The flag is true because the file is a copy extracted for this one playing, to be erased
  // afterwards.
  EXPECT_EQ(mFake.played, (std::vector<std::pair<std::string, bool>>{{"/tmp/copy.wav", true}}));
  EXPECT_EQ(mFake.calls.front(), "extract alarm_sound");
  // The dialog's box is handed over as a separate value, 1 for on, instead of through the
  // settings, which is why alarm_af stays false below.
  EXPECT_EQ(mFake.keep, std::vector<int>{1});
  EXPECT_FALSE(mSettings.alarm_af) << "a test never writes the user's keep-playing values";
  EXPECT_FALSE(mSettings.event_af);
  // The same button ends the test: the skin's text and state come back, the sound is stopped, and
  // the separate value goes to -1.
  d.btnTestClick();  // "Stop"
  EXPECT_FALSE(d.Testing());
  EXPECT_EQ(mFake.skin->AlarmText, "skin's");
  EXPECT_EQ(mFake.skin->ClockState, csNONE);
  EXPECT_EQ(mFake.keep, (std::vector<int>{1, -1}));
  EXPECT_NE(std::find(mFake.calls.begin(), mFake.calls.end(), "stop"), mFake.calls.end());
}

TEST_F(AlarmDialog, EventCancelDuringATestStopsTheSoundAndRestoresTheClock) {
  mSettings.use_csnd = true;
  // With no file chosen, the test takes the skin's event sound.
  mSettings.event_sf = "";
  mFake.skin->CDownEvent = "Launch";
  mFake.skin->AlarmText = "before";
  TFormEvent& d = OpenEvent();
  d.btnTestClick();
  EXPECT_EQ(mFake.skin->ClockState, csEVENT);
  EXPECT_EQ(mFake.skin->AlarmText, "Launch");
  EXPECT_EQ(mFake.calls.front(), "extract event_sound");
  EXPECT_EQ(mFake.played.size(), 1u);
  // Closing must end a running test as Stop would. Otherwise the sound would play on and the clock
  // would keep showing the event's text.
  d.CloseDialog();
  EXPECT_EQ(mFake.skin->ClockState, csNONE);
  EXPECT_EQ(mFake.skin->AlarmText, "before");
  EXPECT_NE(std::find(mFake.calls.begin(), mFake.calls.end(), "stop"), mFake.calls.end());
  EXPECT_NE(std::find(mFake.calls.begin(), mFake.calls.end(), "countdown"), mFake.calls.end());
}

TEST_F(AlarmDialog, EventOkStoresTheSoundAndSaves) {
  TFormEvent& d = OpenEvent();
  d.alSound->SetText("/music/gong.mid");
  d.keepPlay->SetChecked(true);
  d.btnOkClick();
  EXPECT_EQ(mSettings.event_sf, "/music/gong.mid");
  EXPECT_TRUE(mSettings.event_af);
  EXPECT_EQ(mFake.calls.back(), "save");
}

// The part before the bar becomes the description, commas and all, and each pattern is listed in
// lower and upper case so that a file such as A.MP3 is found where matching is by case.
TEST(StandardControls, ChoosersKeepAlphaAndAddUpperCaseGlobs) {
  EXPECT_EQ(TOpenDialog::QtFilter("MP3, WAV, MID - Sound Files|*.mp3;*.wav;*.mid"),
            "MP3, WAV, MID - Sound Files (*.mp3 *.MP3 *.wav *.WAV *.mid *.MID)");
  TColorDialog::Runner = [](uint32_t& rgb) {
    // The runner answers with alpha FF, but the dialog keeps its own 80 and takes over only the
    // colour part: 0x80102030.
    rgb = 0xFF102030u;
    return true;
  };
  TColorDialog dialog;
  dialog.Color = 0x80FFFFFFu;
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Color, 0x80102030u);
  TColorDialog::Runner = [](uint32_t&) { return false; };
  EXPECT_FALSE(dialog.Execute());
  // A cancelled choice leaves the colour as it was.
  EXPECT_EQ(dialog.Color, 0x80102030u);
  TColorDialog::Runner = nullptr;

  TDateTimePicker picker(nullptr);
  picker.SetTime(23, 5, 9);
  int32_t h, m, s;
  picker.GetTime(h, m, s);
  EXPECT_EQ(h * 10000 + m * 100 + s, 230509);
}

TEST(DialogSingletons, AskingAgainBringsTheOpenOneToTheFront) {
  QTemporaryDir folder;
  rAppCommons settings;
  gAppCommons = &settings;
  // The program path lies in a temporary folder that is removed when the test ends.
  installs_take_program_path((folder.path() + "/larkspur-clock").toStdString());
  {
    // The inner block destroys the form while settings is still registered, before gAppCommons is
    // cleared.
    TFormClock form(nullptr);
    EXPECT_TRUE(form.SetAlarm1->Enabled && form.About1->Enabled && form.Help1->Enabled);
    form.SetAlarm1Click();
    TFormAlarm* first = form.FormAlarm;
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(form.NoDialogOpen());
    form.SetAlarm1Click();
    // The pointer alone would not show a second window that was opened and forgotten, so the
    // visible windows of the alarm dialog's size, 385 by 370, are counted as well.
    EXPECT_EQ(form.FormAlarm, first);
    int alarms = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->width() == 385 && w->height() == 370) ++alarms;
    EXPECT_EQ(alarms, 1);
    form.About1Click();
    ASSERT_NE(form.FormAbout, nullptr);
    EXPECT_EQ(form.FormAbout->Caption(), kClockTitle);
    form.FormAbout->CloseDialog();
    form.FormAlarm->CloseDialog();
    settle();
    EXPECT_EQ(form.FormAbout, nullptr);
    EXPECT_EQ(form.FormAlarm, nullptr);
    EXPECT_TRUE(form.NoDialogOpen());
  }
  settle();
  installs_take_program_path("");
  gAppCommons = nullptr;
}

TEST(ExitPrompt, NoKeepsTheProgramRunningAndSetsDontAsk) {
  QTemporaryDir folder;
  rAppCommons settings;
  gAppCommons = &settings;
  installs_take_program_path((folder.path() + "/larkspur-clock").toStdString());
  {
    TFormClock form(nullptr);
    form.FormShow();
    // Queued before Exit1Click, whose prompt runs its own event loop. The callback finds the
    // prompt among the open windows by its size of 380 by 200, then checks its type, so another
    // window of the same size is passed over.
    QTimer::singleShot(0, [] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->width() != 380 || w->height() != 200) continue;
        auto* prompt = dynamic_cast<TFormExit*>(FindControl(reinterpret_cast<HWND>(w)));
        if (prompt == nullptr) continue;
        prompt->dontAsk->SetChecked(true);
        prompt->Answer(mrCancel);
      }
    });
    form.Exit1Click();
    // The wish not to be asked again is kept although the answer was to stay.
    EXPECT_TRUE(settings.dont_asq);
    EXPECT_TRUE(form.Widget()->isVisible()) << "the program keeps running";
    EXPECT_FALSE(form.PromptOpen);
  }
  settle();
  installs_take_program_path("");
  gAppCommons = nullptr;
}

}  // namespace

namespace {

TEST(AboutPages, EveryPageReadsAndShowsItsLinks) {
  rSkinClock skin;
  skin.NewBranch(46);
  add_text(skin.BranchByCode(46), "image_copyright", "[a~<href=\"file:///x\">b] https://pics.example/");
  TFormAbout* about = nullptr;
  auto* form = new TFormAbout(&skin, &about, 50, 50);
  form->FormShow();
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(form->Views[i]->Scene()->Text(), nullptr);
    EXPECT_GT(form->Views[i]->Scene()->ContentHeight(), 100) << "page " << i;
  }
  // The hostile title adds no link of its own: the license page links to the
  // maker and to the picture only.
  const std::string license = form->PageText(1);
  auto count = [&license](const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches are counted too.
    for (size_t at = license.find(what); at != std::string::npos; at = license.find(what, at + 1)) ++n;
    return n;
  };
  // An escaped ~~<href= also contains ~<href=, so it is counted by both searches. Taking the
  // second count from the first leaves the two real links.
  EXPECT_EQ(count("~<href=") - count("~~<href="), 2u);
  EXPECT_NE(license.find("~<href=\"https://pics.example/\">a~~<href="), std::string::npos);
  // The end of the page is compared because a title that broke the markup could cut off or swallow
  // what follows it.
  EXPECT_EQ(license.substr(license.size() - 8), "~]~(p2) ");
  form->CloseDialog();
  QApplication::processEvents();
  EXPECT_EQ(about, nullptr);
}

}  // namespace

namespace {

TEST_F(AlarmDialog, EscInAnyControlClosesTheDialog) {
  TFormAlarm& d = OpenAlarm();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The key goes to the text editor inside the dialog, not to the dialog itself, so this fails if
  // the editor keeps Esc to itself.
  QApplication::sendEvent(d.alText->Editor(), &esc);
  // Closing is marked at once, but the dialog is freed only when later events run, so the pointer
  // is checked after settle.
  EXPECT_TRUE(d.Closing());
  settle();
  EXPECT_EQ(mAlarm, nullptr);
}

using WebPages = OneMonitor;

TEST_F(WebPages, AFailedPageShowsItsBoxBesideTheClock) {
  QTemporaryDir folder;
  rAppCommons settings;
  gAppCommons = &settings;
  installs_take_program_path((folder.path() + "/larkspur-clock").toStdString());
  std::vector<std::string> opened;
  std::string text;
  TPoint box{};
  gWebPageOpener = [&](const std::string& address) {
    opened.push_back(address);
    return false;
  };
  gMessageBoxRunner = [&](const std::string& t, int32_t x, int32_t y) {
    text = t;
    box = {x, y};
  };
  {
    TFormClock form(nullptr);
    // A third of the clock's height is 103, so the box is expected at x 200 + 309 + 15 = 524 and y
    // 90 + 103 = 193.
    form.SetBounds(200, 90, 309, 309);
    form.MoreClocks1->Click();
    ASSERT_EQ(opened, std::vector<std::string>{kMoreClocksPage});
    EXPECT_EQ(text, cannot_open_text(kMoreClocksPage));
    EXPECT_EQ(box.X, 200 + 309 + 15);
    EXPECT_EQ(box.Y, 90 + 309 / 3);
    // The flag must be down again after the box, since while it is set the clock's frames do no
    // restacking.
    EXPECT_FALSE(form.PromptOpen);
  }
  // Both hooks refer to locals of this test, so they are cleared before it returns.
  gWebPageOpener = nullptr;
  gMessageBoxRunner = nullptr;
  settle();
  installs_take_program_path("");
  gAppCommons = nullptr;
}

}  // namespace
