// The countdown's moment through the year (midnight, the event itself, leap
// years, a daylight-saving day), the annual span the face prints from it, and
// the built-in skin's countdown texts at moments a user meets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "skins/com_skins_loader.h"
#include "skins/com_skins_objects.h"
#include "skins/com_xfile.h"
#include "test_skin_support.h"

namespace {

struct rMoment {
  int year, month, day, hour, minute, second;
};

rDate date_of(const rMoment& m) {
  return rDate{static_cast<uint8_t>(m.day), static_cast<uint8_t>(m.month), static_cast<uint16_t>(m.year), 0};
}
rTime time_of(const rMoment& m) {
  return rTime{static_cast<uint16_t>(m.hour), static_cast<uint16_t>(m.minute), static_cast<uint16_t>(m.second),
               0};
}
TDateTime encoded(const rMoment& m) {
  return datetime_encode(date_of(m), time_of(m));
}

std::string text_of(TDateTime value) {
  rDate d{};
  rTime t{};
  datetime_decode(value, d, t);
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, t.hour, t.minute,
                t.second);
  return out;
}

// Runs with TZ set, as the clock runs in a zone; the old zone comes back.
class cZone {
 public:
  explicit cZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) mOld = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~cZone() {
    if (mOld) {
      setenv("TZ", mOld->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> mOld;
};

// The skin's countdown at a shown moment, in a state.
void show(rSkinClock& skin, const rMoment& at, uint8_t state) {
  skin.ClockState = state;
  const rDate day = date_of(at);
  const rTime time = time_of(at);
  skin.ShowMoment(&day, &time);
  skin.UpdateCountdown(true);
}

std::string expand(rSkinClock& skin, const std::string& text) {
  cStringChunks chunks;
  EXPECT_TRUE(build_string_template(&skin, &skin, &chunks, 0, text)) << text;
  std::string out;
  EXPECT_TRUE(string_template_text(&skin, &skin, &chunks, out));
  return out;
}

}  // namespace

// The one routine the face, the balloon and the day's tasks count to; the
// annual fields print its span in whole days and the time of day left, never
// below zero.
TEST(CountdownMoment, ThroughTheYear) {
  struct rCase {
    const char* name;
    rMoment event;
    bool annual;
    rMoment now;
    const char* moment;  // nullptr: none
    const char* left;    // the annual fields: days hh:mm:ss
  } const kCases[] = {
      {"ahead this year", {2027, 1, 1, 0, 0, 0}, true, {2026, 12, 19, 10, 8, 30}, "2027-01-01 00:00:00",
       "12 13:51:30"},
      {"a second before midnight", {2027, 1, 1, 0, 0, 0}, true, {2026, 12, 31, 23, 59, 59},
       "2027-01-01 00:00:00", "0 00:00:01"},
      {"the event itself", {2027, 1, 1, 0, 0, 0}, true, {2027, 1, 1, 0, 0, 0}, "2027-01-01 00:00:00",
       "0 00:00:00"},
      {"a second after: next year", {2027, 1, 1, 0, 0, 0}, true, {2027, 1, 1, 0, 0, 1}, "2028-01-01 00:00:00",
       "364 23:59:59"},
      {"the day after, at noon", {2027, 1, 1, 0, 0, 0}, true, {2027, 1, 2, 12, 0, 2}, "2028-01-01 00:00:00",
       "363 11:59:58"},
      {"in March", {2027, 1, 1, 0, 0, 0}, true, {2027, 3, 20, 10, 0, 3}, "2028-01-01 00:00:00", "286 13:59:57"},
      {"years on, later today", {2020, 7, 4, 18, 0, 0}, true, {2027, 7, 4, 17, 0, 0}, "2027-07-04 18:00:00",
       "0 01:00:00"},
      {"years on, earlier today", {2020, 7, 4, 16, 0, 0}, true, {2027, 7, 4, 17, 0, 0}, "2028-07-04 16:00:00",
       "365 23:00:00"},
      {"not annual: the own moment, passed", {2027, 1, 1, 0, 0, 0}, false, {2027, 1, 2, 12, 0, 2},
       "2027-01-01 00:00:00", "-1 -12:00:-02"},
      {"leap day, from a common year to a leap one", {2024, 2, 29, 9, 0, 0}, true, {2027, 3, 1, 0, 0, 0},
       "2028-02-29 09:00:00", "365 09:00:00"},
      {"leap day in a common year falls on the 28th", {2024, 2, 29, 9, 0, 0}, true, {2028, 2, 29, 9, 0, 1},
       "2029-02-28 09:00:00", "364 23:59:59"},
      {"2100 is a common year", {2024, 2, 29, 9, 0, 0}, true, {2099, 3, 1, 0, 0, 0}, "2100-02-28 09:00:00",
       "364 09:00:00"},
      {"a 29 February that never was", {2027, 2, 29, 9, 0, 0}, false, {2027, 1, 1, 0, 0, 0}, nullptr, nullptr},
  };
  for (const rCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TDateTime moment = 0;
    const bool has = countdown_moment(date_of(c.event), time_of(c.event), c.annual, encoded(c.now), moment);
    ASSERT_EQ(has, c.moment != nullptr);
    if (!has) continue;
    EXPECT_EQ(text_of(moment), c.moment);
    // Milliseconds of now never make this second's event a past one.
    TDateTime later = 0;
    ASSERT_TRUE(countdown_moment(date_of(c.event), time_of(c.event), c.annual,
                                 encoded(c.now) + 0.9 / 86400.0, later));
    EXPECT_EQ(text_of(later), c.moment);

    auto skin = make_default_skin();
    skin->CDownUsed = 1;
    skin->CDownCAnn = c.annual ? 1 : 0;
    skin->CDownDate = date_of(c.event);
    skin->CDownTime = time_of(c.event);
    show(*skin, c.now, csBEFORE);
    EXPECT_EQ(expand(*skin, "#[ad,total,trunc] #[ah,digits=2]:#[am,digits=2]:#[as,digits=2]"), c.left);
  }
}

// The countdown is told in the wall clock's hours and does not ask the
// system's zone: on the day the clocks go forward it drops with the skipped
// hour, as the hands do, and meets zero at the event.
TEST(CountdownMoment, ADaylightSavingDayCountsInTheWallClocksHours) {
  const cZone berlin("Europe/Berlin");
  struct rCase {
    rMoment now;
    const char* left;
  } const kCases[] = {
      {{2027, 3, 28, 1, 59, 59}, "01:30:01"},
      {{2027, 3, 28, 3, 0, 0}, "00:30:00"},
      {{2027, 3, 28, 3, 30, 0}, "00:00:00"},
  };
  auto skin = make_default_skin();
  skin->CDownUsed = 1;
  skin->CDownCAnn = 1;
  skin->CDownDate = rDate{28, 3, 2027, 0};
  skin->CDownTime = rTime{3, 30, 0, 0};
  for (const rCase& c : kCases) {
    SCOPED_TRACE(c.left);
    TDateTime moment = 0;
    ASSERT_TRUE(countdown_moment(skin->CDownDate, skin->CDownTime, true, encoded(c.now), moment));
    EXPECT_EQ(text_of(moment), "2027-03-28 03:30:00");
    show(*skin, c.now, csBEFORE);
    EXPECT_EQ(expand(*skin, "#hh:#mm:#ss"), c.left);
    EXPECT_EQ(expand(*skin, "#[ah,digits=2]:#[am,digits=2]:#[as,digits=2]"), c.left);
  }
}

namespace {

// The texts of the built-in skin's countdown groups, each with the state its
// group is tied to.
struct rCountdownText {
  uint8_t state;
  std::string text;
};

void collect_countdown_texts(const cDrawEntries* list, bool in_countdown, uint8_t state,
                             std::vector<rCountdownText>& out) {
  for (const rDrawEntry* e = list->Head(); e != nullptr; e = e->next) {
    if (const cDrawEntries* group = e->List()) {
      const bool countdown = in_countdown || e->EntryType == etCOUNTDOWN;
      collect_countdown_texts(group, countdown, e->EntryType == etCOUNTDOWN ? group->state_tie : state, out);
      continue;
    }
    if (!in_countdown) continue;
    if (const auto* string = dynamic_cast<const rObjString*>(e->Object())) out.push_back({state, string->text});
  }
}

}  // namespace

// What the face of the built-in skin says under the dial, with the yearly
// countdown on and off, in the state the shell gives at that moment.
TEST(CountdownBuiltin, TheFaceNeverCountsBelowZero) {
  cFixedSkinTime fixed;
  cLoadSkin task(CLOCK_BUILTIN_SKIN, cnSkinSignature);
  ASSERT_TRUE(task.Start(false));
  std::unique_ptr<rSkinClock> skin(task.TakeClock());
  ASSERT_NE(skin, nullptr);
  std::vector<rCountdownText> texts;
  for (uint8_t code = rSkinClock::kFirstBranch; code < rSkinClock::kFirstBranch + 5; ++code)
    if (const cDrawEntries* branch = skin->BranchByCode(code)) collect_countdown_texts(branch, false, 0, texts);
  ASSERT_GE(texts.size(), 4u);
  cDrawEntries painted(nullptr, 0, 47);
  skin->current_list = &painted;

  struct rCase {
    bool annual;
    rMoment now;
    uint8_t state;
    const char* face;
  } const kCases[] = {
      {true, {2026, 12, 19, 10, 8, 30}, csBEFORE, "New Year in 12 days 13:51:30"},
      {true, {2026, 12, 31, 23, 0, 0}, csHOURS_BEFORE, "Almost there: 1:00:00"},
      {true, {2026, 12, 31, 23, 0, 1}, csHOURS_BEFORE, "Almost there: 59:59"},
      {true, {2026, 12, 31, 23, 59, 50}, csHOURS_BEFORE, "Almost there: 00:10"},
      {true, {2027, 1, 1, 0, 0, 0}, csHOURS_AFTER, "Happy New Year!"},
      {true, {2027, 1, 1, 0, 1, 0}, csBEFORE, "New Year in 364 days 23:59:00"},
      {true, {2027, 1, 2, 12, 0, 2}, csBEFORE, "New Year in 363 days 11:59:58"},
      {true, {2027, 3, 20, 10, 0, 3}, csBEFORE, "New Year in 286 days 13:59:57"},
      {true, {2027, 12, 31, 22, 59, 59}, csBEFORE, "New Year in 0 days 01:00:01"},
      {true, {2027, 12, 31, 23, 0, 0}, csHOURS_BEFORE, "Almost there: 1:00:00"},
      {true, {2027, 12, 31, 23, 30, 0}, csHOURS_BEFORE, "Almost there: 30:00"},
      {false, {2027, 1, 1, 0, 30, 0}, csHOURS_AFTER, "Happy New Year!"},
      {false, {2027, 1, 2, 12, 0, 2}, csAFTER, "New Year was 1 day ago"},
  };
  for (const rCase& c : kCases) {
    SCOPED_TRACE(c.face);
    skin->CDownCAnn = c.annual ? 1 : 0;
    show(*skin, c.now, c.state);
    // The group's lines, top to bottom, read as one text.
    std::string shown;
    for (const rCountdownText& t : texts) {
      if (t.state != c.state && t.state != csNONE) continue;
      if (!shown.empty()) shown += ' ';
      shown += expand(*skin, t.text);
    }
    EXPECT_EQ(shown, c.face);
  }
}
