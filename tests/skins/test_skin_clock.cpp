/*
 * Checks how a clock skin turns a shown date and time into hand angles, countdown spans, state
 * flags and texts, and how its tree of entry lists is walked and searched. Tests that depend on
 * the day install a fixed time source first, because a fresh skin takes its date from it. They set
 * the skin's public fields directly, then call ShowMoment, UpdateCountdown or UpdateSkinFlags to
 * bring derived values up to date before reading them. Nested groups are built from the inside
 * out: a list gets its entries first and is then moved into the entry that holds it.
 */
#include "test_skin_support.h"

namespace {

// The casts are needed because brace initialization rejects narrowing from int. They also cut
// silently, so a day or month above 255 would wrap. The fourth field is left at 0.
rDate make_date(int day, int month, int year) {
  return rDate{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint16_t>(year), 0};
}

// Takes the day first, as make_date does, and swaps the order for the encoder, which wants the
// year first. Date and time are encoded apart and added into one value.
TDateTime moment(int day, int month, int year, int hour, int minute, int second) {
  return datetime_encode_date(year, month, day) + datetime_encode_time(hour, minute, second, 0);
}

// A drawing object that says it animates while ringing, as a clock text of
// the alarm does.
class cRingingObject : public rObject {
 public:
  // Ignores the list it is given, so the answer does not depend on where the object sits in the
  // tree.
  bool AnimatesInGroup(cDrawEntries*) override { return true; }
};

}  // namespace

TEST(SkinHands, AnglesAtChosenTimes) {
  const struct {
    rTime time;
    bool smooth;
    double hour, minute, second;
  } cases[] = {
      {{0, 30, 0, 0}, false, -15, 180, 0},
      {{0, 30, 0, 900}, true, -15, 180, -5.4},
      {{12, 0, 0, 0}, false, 0, 0, 0},
      {{12, 0, 0, 0}, true, 0, 0, 0},
      {{15, 7, 15, 500}, false, 266.5, 318, 270},
      {{15, 7, 15, 500}, true, 266.5, 316.5, 267},
      {{23, 59, 59, 999}, true, 0.5, 0.1, 0.006},
  };
  for (const auto& c : cases) {
    double hour = 0, minute = 0, second = 0;
    hand_angles(c.time, c.smooth, hour, minute, second);
    // Names the time in a failure message, since the rows have no name of their own.
    SCOPED_TRACE(::testing::Message() << c.time.hour << ":" << c.time.minute << ":" << c.time.second << "."
                                      << c.time.millisecond << (c.smooth ? " smooth" : ""));
    EXPECT_NEAR(hour, c.hour, 1e-9);
    EXPECT_NEAR(minute, c.minute, 1e-9);
    EXPECT_NEAR(second, c.second, 1e-9);
  }
  // At 15 seconds the hand is turned by -270 degrees: it points to 3 o'clock.
  cFixedSkinTime fixed;
  rSkinClock skin;
  const rTime quarter{10, 0, 15, 0};
  // The date may be null when just the time matters. Smooth hands are off in a fresh skin, so 15
  // seconds give exactly 360 - 90.
  skin.ShowMoment(nullptr, &quarter);
  EXPECT_EQ(skin.second_angle, 270);
}

// A reset skin shows 16:00:40 on the time source's day, and its document
// moments are the source's now.
TEST(SkinClock, ResetTakesTodayFromTheTimeSource) {
  cFixedSkinTime fixed;
  rSkinClock skin;
  EXPECT_EQ(skin.date.day, 19);
  EXPECT_EQ(skin.date.month, 12);
  EXPECT_EQ(skin.date.year, 2026);
  EXPECT_EQ(skin.time.hour, 16);
  EXPECT_EQ(skin.time.minute, 0);
  EXPECT_EQ(skin.time.second, 40);
  // 16:00 is 4 on the dial, 360 - 4 * 30 = 240, and 40 seconds give 360 - 40 * 6 = 120. The angles
  // already match the time without a ShowMoment call.
  EXPECT_EQ(skin.hour_angle, 240);
  EXPECT_EQ(skin.second_angle, 120);
  EXPECT_EQ(skin.ClockTime.hour, 10);
  EXPECT_EQ(skin.ClockTime.minute, 8);
  EXPECT_EQ(skin.ClockTime.second, 30);
  EXPECT_EQ(skin.CDownDate.day, 19);
  EXPECT_EQ(skin.CDownTime.minute, 8);
  EXPECT_EQ(skin.UseCDCustomOK, 1);
  EXPECT_EQ(skin.CDownDuraMns, 1);
  EXPECT_EQ(skin.CDownHoursBf, 1);
  EXPECT_EQ(skin.UseSmoothHands, 0);
  EXPECT_EQ(skin.Use24View, 1);
  EXPECT_EQ(skin.animation_phase, 1);
  EXPECT_EQ(skin.item_cursor, -1);
  std::string zone;
  skin.GetTimeZoneName(zone);
  EXPECT_EQ(zone, "Local Time");
  EXPECT_EQ(skin.FirstItem(1, 0, 0, 0), 0u);
  // FirstItem found nothing and left the cursor at -1, so the NextItem call below starts from an
  // unset cursor and must also return 0.
  EXPECT_EQ(skin.item_cursor, -1);
  EXPECT_EQ(skin.NextItem(1, 0, 0, 0), 0u);
}

// The countdown at chosen shown moments: the target span runs to the stored
// event, the effective span to its next occurrence when it repeats yearly.
TEST(SkinCountdown, SpansBeforeDuringAndAfterTheEvent) {
  cFixedSkinTime fixed;
  const struct {
    const char* name;
    rDate shown;
    rTime shown_time;
    rDate event;
    rTime event_time;
    bool annual;
    // The moment the effective span must run to. For an event that does not repeat it is the event
    // itself even when that has passed: the "passed" row measures from 26 December 9:00 back to 25
    // December 18:00, 15 hours.
    TDateTime effective_target;
  } cases[] = {
      {"ahead",
       make_date(19, 12, 2026),
       {10, 8, 30, 0},
       make_date(25, 12, 2026),
       {18, 0, 0, 0},
       false,
       moment(25, 12, 2026, 18, 0, 0)},
      {"ahead, annual",
       make_date(19, 12, 2026),
       {10, 8, 30, 0},
       make_date(25, 12, 2026),
       {18, 0, 0, 0},
       true,
       moment(25, 12, 2026, 18, 0, 0)},
      {"at the moment, annual",
       make_date(25, 12, 2026),
       {18, 0, 0, 0},
       make_date(25, 12, 2026),
       {18, 0, 0, 0},
       true,
       moment(25, 12, 2026, 18, 0, 0)},
      {"passed",
       make_date(26, 12, 2026),
       {9, 0, 0, 0},
       make_date(25, 12, 2026),
       {18, 0, 0, 0},
       false,
       moment(25, 12, 2026, 18, 0, 0)},
      {"passed, annual",
       make_date(26, 12, 2026),
       {9, 0, 0, 0},
       make_date(25, 12, 2026),
       {18, 0, 0, 0},
       true,
       moment(25, 12, 2027, 18, 0, 0)},
      {"a year ago, later today",
       make_date(19, 12, 2026),
       {10, 8, 30, 0},
       make_date(19, 12, 2025),
       {20, 0, 0, 0},
       true,
       moment(19, 12, 2026, 20, 0, 0)},
      {"a year ago, earlier today",
       make_date(19, 12, 2026),
       {10, 8, 30, 0},
       make_date(19, 12, 2025),
       {9, 0, 0, 0},
       true,
       moment(19, 12, 2027, 9, 0, 0)},
      {"leap day in a common year",
       make_date(19, 12, 2026),
       {10, 8, 30, 0},
       make_date(29, 2, 2024),
       {12, 0, 0, 0},
       true,
       moment(28, 2, 2027, 12, 0, 0)},
      {"leap day, same common year",
       make_date(10, 1, 2027),
       {0, 0, 0, 0},
       make_date(29, 2, 2024),
       {12, 0, 0, 0},
       true,
       moment(28, 2, 2027, 12, 0, 0)},
      {"leap day in a leap year",
       make_date(10, 1, 2028),
       {0, 0, 0, 0},
       make_date(29, 2, 2024),
       {12, 0, 0, 0},
       true,
       moment(29, 2, 2028, 12, 0, 0)},
  };
  // In the annual rows the time of day decides too. Shown at 10:08:30 on the event's day, an event
  // at 20:00 is still due this year, while one at 9:00 moves to next year. An event of 29 February
  // falls on 28 February in 2027 and on 29 February in 2028.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new skin for each row keeps the once-per-second rule from carrying spans over from the row
    // before.
    rSkinClock skin;
    skin.CDownUsed = 1;
    skin.CDownCAnn = c.annual ? 1 : 0;
    skin.CDownDate = c.event;
    skin.CDownTime = c.event_time;
    // Some state other than csNONE must be set before ShowMoment, or no spans are computed.
    skin.ClockState = csBEFORE;
    skin.ShowMoment(&c.shown, &c.shown_time);
    const TDateTime now = datetime_encode(c.shown, c.shown_time);
    rDateSpan target{}, effective{};
    // The expected spans come from the same split function the test relies on elsewhere, so these
    // rows check which target is chosen. The arithmetic itself is checked by hand after the loop.
    date_span_split(target, now, datetime_encode(c.event, c.event_time));
    date_span_split(effective, now, c.effective_target);
    EXPECT_EQ(skin.target_span.second_span, target.second_span);
    EXPECT_EQ(skin.target_span.not_negative, target.not_negative);
    EXPECT_EQ(skin.effective_span.second_span, effective.second_span);
    EXPECT_EQ(skin.effective_span.days, effective.days);
    EXPECT_EQ(skin.effective_span.hours, effective.hours);
    EXPECT_EQ(skin.effective_span.not_negative, effective.not_negative);
    // A yearly event is never behind the shown moment. When both are equal the span is zero and
    // still counts as not negative.
    if (c.annual) {
      EXPECT_EQ(skin.effective_span.not_negative, 1);
    }
  }
  // Hand-checked: six days, seven hours, 51 minutes and 30 seconds ahead.
  rSkinClock skin;
  skin.CDownUsed = 1;
  skin.CDownDate = make_date(25, 12, 2026);
  skin.CDownTime = {18, 0, 0, 0};
  skin.ClockState = csHOURS_BEFORE;
  const rDate day = make_date(19, 12, 2026);
  // The 999 milliseconds must not count: the span is 546690 seconds, as if the time were 10:08:30
  // exactly.
  const rTime at{10, 8, 30, 999};
  skin.ShowMoment(&day, &at);
  EXPECT_NEAR(skin.target_span.second_span, 6 * 86400 + 7 * 3600 + 51 * 60 + 30, 1e-3);
  EXPECT_EQ(skin.target_span.hours, 7);
  EXPECT_EQ(skin.target_span.minutes, 51);
  EXPECT_EQ(skin.target_span.seconds, 30);
}

TEST(SkinCountdown, OncePerShownSecondUnlessForcedAndOnlyWhileAStateIsSet) {
  cFixedSkinTime fixed;
  rSkinClock skin;
  skin.CDownUsed = 1;
  skin.CDownDate = make_date(20, 12, 2026);
  skin.CDownTime = {10, 8, 30, 0};
  const rDate day = make_date(19, 12, 2026);
  const rTime at{10, 8, 30, 0};
  skin.ShowMoment(&day, &at);
  EXPECT_EQ(skin.target_span.second_span, 0) << "state NONE computes nothing";
  skin.ClockState = csAFTER;
  // The same second is shown again, yet now it computes. The earlier call did no work in state
  // NONE, so it must not mark this second as done.
  skin.ShowMoment(&day, &at);
  EXPECT_NEAR(skin.target_span.second_span, 86400, 1e-6);
  skin.CDownDate = make_date(21, 12, 2026);
  skin.UpdateCountdown(false);
  EXPECT_NEAR(skin.target_span.second_span, 86400, 1e-6) << "same second: kept";
  // After a change to the event's date, the spans stay old within the same shown second until an
  // update is forced. The target is now two days ahead.
  skin.UpdateCountdown(true);
  EXPECT_NEAR(skin.target_span.second_span, 2 * 86400, 1e-6);
  // Switching the countdown off clears both spans instead of leaving the last ones standing.
  skin.CDownUsed = 0;
  skin.ShowMoment(&day, nullptr);
  EXPECT_EQ(skin.target_span.second_span, 0);
  EXPECT_EQ(skin.effective_span.second_span, 0);
}

TEST(SkinClock, FlagsTextsAndRingIndexFollowTheState) {
  cFixedSkinTime fixed;
  rSkinClock skin;
  skin.UseDate = 0;
  const struct {
    uint8_t state;
    bool alarm, event, ringing, window;
    // An index for GetText: 6 is the event's text and 1 the alarm's, which is also the answer for
    // states that do not ring.
    int32_t ring_index;
  } cases[] = {
      {csNONE, false, false, false, false, 1},  {csALARM, true, false, true, false, 1},
      {csBEFORE, false, false, false, true, 1}, {csHOURS_BEFORE, false, false, false, true, 1},
      {csEVENT, false, true, true, false, 6},   {csHOURS_AFTER, false, false, false, true, 1},
      {csAFTER, false, false, false, true, 1},  {7, false, false, false, false, 1},
  };
  // Flag 3 is set when flag 1 or flag 2 is, and flag 4 covers the four before and after states.
  // State 7 is not a known one: it sets none of these flags, but GetClockState still returns it
  // unchanged.
  for (const auto& c : cases) {
    skin.ClockState = c.state;
    EXPECT_EQ(skin.GetFlag(1), c.alarm) << int(c.state);
    EXPECT_EQ(skin.GetFlag(2), c.event) << int(c.state);
    EXPECT_EQ(skin.GetFlag(3), c.ringing) << int(c.state);
    EXPECT_EQ(skin.GetFlag(4), c.window) << int(c.state);
    EXPECT_EQ(skin.RingTextIndex(), c.ring_index) << int(c.state);
    EXPECT_EQ(skin.GetClockState(), c.state);
  }
  EXPECT_FALSE(skin.GetFlag(5));
  EXPECT_TRUE(skin.GetFlag(6));
  EXPECT_FALSE(skin.GetFlag(10));
  EXPECT_FALSE(skin.GetFlag(12));

  skin.AlarmText = "wake";
  skin.CDownBefore = "b";
  skin.CDownHrBefore = "hb";
  skin.CDownName = "party";
  skin.CDownEvent = "now";
  skin.CDownHrAfter = "ha";
  skin.CDownAfter = "a";
  std::string text;
  for (int index = 3; index <= 8; ++index) {
    skin.GetText(index, text);
    EXPECT_EQ(text, "") << index << " is off until its option is on";
  }
  // Each of the texts 3 to 8 has its own option. The alarm text at index 1 needs none here.
  skin.UseCDBefore = skin.UseCBHrBefore = skin.CDownUsed = skin.UseCDEvent = skin.UseCDHrAfter =
      skin.UseCDAfter = 1;
  const char* expected[] = {"wake", "", "b", "hb", "party", "now", "ha", "a", ""};
  // Index 2 is the hover text, empty because nothing is hovered, and 9 lies past the last text.
  // The indexes start at 1, so text n is compared with slot n - 1.
  for (int index = 1; index <= 9; ++index) {
    skin.GetText(index, text);
    EXPECT_EQ(text, expected[index - 1]) << index;
  }
}

// The hover text is a named text value: first in the list being painted,
// then among the resources; the info button's text needs an alarm or
// countdown group to tell about.
TEST(SkinClock, HoverTextsAreNamedValues) {
  cFixedSkinTime fixed;
  auto skin = make_default_skin();
  cDrawEntries* resources = skin->BranchByCode(46);
  add_named_text(resources, "INFO_CLOCK", "the clock");
  add_named_text(resources, "info_close", "close it");
  add_named_text(resources, "info_info", "about the event");
  add_named_number(resources, skin.get(), "info_rotate", 1);
  std::string text;
  skin->GetText(2, text);
  EXPECT_EQ(text, "");
  skin->over_clock = 1;
  skin->GetText(2, text);
  EXPECT_EQ(text, "the clock");
  cDrawEntries painted(nullptr, 0, 47);
  // Names match without regard to case or trailing blanks: this one and "INFO_CLOCK" both answer
  // the same lookup.
  add_named_text(&painted, "info_clock ", "painted first");
  skin->current_list = &painted;
  skin->GetText(2, text);
  EXPECT_EQ(text, "painted first");
  // Sends lookups back to the resources. The skin keeps a plain pointer, and painted is destroyed
  // before skin at the end of the test, so it must not stay set.
  skin->current_list = nullptr;
  skin->over_clock = 0;
  skin->hover_marks[0] = 1;
  skin->GetText(2, text);
  EXPECT_EQ(text, "close it");
  skin->hover_marks[0] = 0;
  skin->hover_marks[1] = 1;
  skin->GetText(2, text);
  EXPECT_EQ(text, "") << "a number is no text";
  skin->ClearHover();
  skin->hover_marks[5] = 1;
  skin->GetText(2, text);
  EXPECT_EQ(text, "");
  rDrawEntry* group = skin->BranchByCode(48)->AddEntry();
  group->EntryType = etALARM;
  group->SetList(std::make_unique<cDrawEntries>(skin->BranchByCode(48), etALARM, cDrawEntries::kGroupCode));
  // The group was added straight to the branch, so the flags that record which groups exist have
  // to be refreshed before the info text can appear.
  skin->UpdateSkinFlags();
  skin->GetText(2, text);
  EXPECT_EQ(text, "about the event");
  // This option takes effect at the next GetText, without another UpdateSkinFlags.
  skin->UseInfoText = 0;
  skin->GetText(2, text);
  EXPECT_EQ(text, "");
}

TEST(SkinClock, SkinFlagsFromTextsGroupsAndObjects) {
  cFixedSkinTime fixed;
  auto skin = make_default_skin();
  skin->UpdateSkinFlags();
  EXPECT_EQ(skin->ring_text_flag, 0);
  EXPECT_EQ(skin->has_alarm_group, 0);
  skin->CDownEvent = "   ";
  skin->UpdateSkinFlags();
  EXPECT_EQ(skin->ring_text_flag, 0) << "blanks are no text";
  skin->CDownEvent = "go";
  skin->UpdateSkinFlags();
  EXPECT_EQ(skin->ring_text_flag, 1);
  // The event text is still "go", but with this option off a text alone no longer raises the flag.
  skin->UseSmoothAlarm = 0;
  skin->UpdateSkinFlags();
  EXPECT_EQ(skin->ring_text_flag, 0);

  // A countdown group nested in a group of the glass, and an object that
  // animates while ringing inside it.
  cDrawEntries* glass = skin->BranchByCode(49);
  rDrawEntry* outer = glass->AddEntry();
  auto outer_list = std::make_unique<cDrawEntries>(glass, etNONE, cDrawEntries::kGroupCode);
  rDrawEntry* countdown = outer_list->AddEntry();
  countdown->EntryType = etCOUNTDOWN;
  auto inner = std::make_unique<cDrawEntries>(outer_list.get(), etCOUNTDOWN, cDrawEntries::kGroupCode);
  rDrawEntry* object = inner->AddEntry();
  object->EntryType = etALARM;
  object->SetObject(opcObject, std::make_unique<cRingingObject>());
  // The inner list goes in first, then the outer one. Moving a unique_ptr leaves the list at its
  // address, so the parent pointer given to inner and the raw entry pointers stay valid for the
  // checks below.
  countdown->SetList(std::move(inner));
  outer->SetList(std::move(outer_list));
  skin->UpdateSkinFlags();
  // The object's entry has type etALARM too, but it holds an object and not a list, so it does not
  // count as an alarm group.
  EXPECT_EQ(skin->has_alarm_group, 0);
  EXPECT_EQ(skin->has_countdown_group, 1);
  // UseSmoothAlarm is still 0, so the flag now comes from the ringing object, found two groups
  // deep.
  EXPECT_EQ(skin->ring_text_flag, 1);
  EXPECT_EQ(skin->FindEntry(opcObject, etALARM), object);
  EXPECT_EQ(skin->FindEntry(opcGroup, etCOUNTDOWN), countdown);
  EXPECT_EQ(skin->FindEntry(opcObject, etDATE), nullptr);
}

TEST(SkinClock, BranchesAndPartTypes) {
  cFixedSkinTime fixed;
  auto skin = make_default_skin();
  std::vector<uint8_t> forward, backward;
  for (cDrawEntries* b = skin->FirstBranch(); b != nullptr; b = skin->NextBranch())
    forward.push_back(b->branch_code);
  for (cDrawEntries* b = skin->LastBranch(); b != nullptr; b = skin->PrevBranch())
    backward.push_back(b->branch_code);
  EXPECT_EQ(forward, (std::vector<uint8_t>{46, 47, 48, 49, 50}));
  EXPECT_EQ(backward, (std::vector<uint8_t>{50, 49, 48, 47, 46}));
  // The backward walk ran off the front and ended there; NextBranch does not start again at 46.
  EXPECT_EQ(skin->NextBranch(), nullptr);
  EXPECT_EQ(skin->BranchByCode(51), nullptr);
  EXPECT_EQ(skin->BranchByCode(45), nullptr);
  // Branch indexes start at 1, so index 2 is code 47 and index 6 is past the end.
  EXPECT_EQ(skin->BranchByIndex(2), skin->BranchByCode(47));
  EXPECT_EQ(skin->BranchByIndex(6), nullptr);
  EXPECT_EQ(skin->BranchCount(), 5);
  std::string name, title, hint;
  skin->BranchInfo(48, name, title, hint);
  EXPECT_EQ(name, "Hands");
  EXPECT_EQ(title, "Clock Hands Branch");
  EXPECT_EQ(hint, " Add to the end of Clock Hands Branch ");
  // A replacement needs both a list and a code from 46 to 50; otherwise the call is refused.
  EXPECT_FALSE(skin->ReplaceBranch(47, nullptr));
  EXPECT_FALSE(skin->ReplaceBranch(51, std::make_unique<cDrawEntries>(nullptr, 0, 51)));
  EXPECT_FALSE(skin->NewBranch(45));
  auto replacement = std::make_unique<cDrawEntries>(nullptr, 0, 47);
  // Taken before the move, so the test can tell that the skin holds this very list and not another
  // with the same code.
  cDrawEntries* kept = replacement.get();
  EXPECT_TRUE(skin->ReplaceBranch(47, std::move(replacement)));
  EXPECT_EQ(skin->BranchByCode(47), kept);

  std::string extension, header;
  std::vector<uint8_t> codes;
  // Code 0 ends the walk. Branch 46 is not a part type, so the part indexes run one behind the
  // branch indexes: part 3 is code 49, which is branch 4.
  for (uint8_t code = skin->FirstPartType(name, extension, header); code != 0;
       code = skin->NextPartType(name, extension, header))
    codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<uint8_t>{47, 48, 49, 50}));
  EXPECT_EQ(skin->part_type_cursor, 0);
  // A finished walk stays finished: another step returns 0 and does not begin again.
  EXPECT_EQ(skin->NextPartType(name, extension, header), 0);
  EXPECT_EQ(skin->PartTypeInfo(3, name, extension, header), 49);
  EXPECT_EQ(name, "Glasses");
  EXPECT_EQ(extension, ".Quillkit-ClockGlass");
  EXPECT_EQ(header, "~{Runeform <format=\"Quillkit\";type=\"Clock Glass\";version=1.0>}");
  EXPECT_EQ(skin->PartTypeInfo(5, name, extension, header), 0);

  std::string word;
  skin->FormatWord(word);
  EXPECT_EQ(word, "quill");
  skin->TypeWord(word);
  EXPECT_EQ(word, "clock");
  // The base object answers without a clock behind it: a generic word, a 24 hour view and no date.
  rSkinObject base;
  base.FormatWord(word);
  EXPECT_EQ(word, "generic");
  EXPECT_TRUE(base.Is24HourView());
  EXPECT_EQ(base.GetDate(), nullptr);
}

TEST(SkinClock, ThumbBoxIsTheBackgroundsFirstThumbBoxObject) {
  cFixedSkinTime fixed;
  auto skin = make_default_skin();
  EXPECT_EQ(skin->GetThumbBox(), nullptr);
  cDrawEntries* back = skin->BranchByCode(47);
  rDrawEntry* group = back->AddEntry();
  auto inner = std::make_unique<cDrawEntries>(back, etNONE, cDrawEntries::kGroupCode);
  rDrawEntry* thumb = inner->AddEntry();
  thumb->EntryType = etTHUMBBOX;
  thumb->SetObject(opcObject, std::make_unique<rObject>());
  group->SetList(std::move(inner));
  // The search goes down into nested groups and returns the object itself, not the entry that
  // holds it.
  EXPECT_EQ(skin->GetThumbBox(), thumb->Object());
}

TEST(SkinClock, LogTextsJoinTheRecordsOfACode) {
  rSkinClock skin;
  log_exception(exError(errRunTime, nullptr, "one", rCodePlace::Here()), &skin);
  log_exception(exError(errPreCondition, nullptr, "two", rCodePlace::Here()), &skin);
  log_exception(exError(errRunTime, nullptr, "three", rCodePlace::Here()), &skin);
  std::string text;
  skin.LogTexts(errRunTime, text);
  EXPECT_EQ(text, "one,three");
  // Code 0 stands for any code. Records are joined with commas in the order they were logged.
  skin.LogTexts(0, text);
  EXPECT_EQ(text, "one,two,three");
  // No record has this code, so the text left from the call before must be emptied.
  skin.LogTexts(1, text);
  EXPECT_EQ(text, "");
}
