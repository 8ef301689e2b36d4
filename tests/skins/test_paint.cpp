// The entry interpreter's dispatch, seen through objects that record each
// call: which entry types each pass draws, hidden entries and branches, the
// dial loops, the hands, the state-bound groups and the control buttons.
#include <cmath>

#include "render/qsf_renderer_hittest.h"
#include "tests/skins/test_paint_support.h"

namespace {

// Codes of the four branches, as Branch() takes them. PaintBackground, PaintHands, PaintGlass and
// PaintControls each draw one of them, in this order.
constexpr uint8_t kBack = 47, kHands = 48, kGlass = 49, kControls = 50;

using PaintDispatch = PaintFixture;

// One top-level entry of every type in each drawing branch, hit recording on:
// exactly the pass's set draws, each through DrawRecorded.
TEST_F(PaintDispatch, EachPassDrawsTheTypesOfItsSet) {
  // The pass is held as a member pointer, so one loop can run the three passes, which share a
  // signature. Their second argument forces hidden entries and branches to draw.
  struct rCase {
    uint8_t branch;
    tEntryTypeSet expected;
    bool (rSkinClock::*paint)(bool, bool);
  };
  const rCase cases[] = {
      {kBack, entry_type_set({etNONE, etBIMG, etH360, etN360, etM360, etDATE, etTZONE}),
       &rSkinClock::PaintBackground},
      {kHands,
       entry_type_set(
           {etNONE, etDIGITS, etAMPM, etHHR, etHMN, etHSC, etSPOT, etALARM, etCOUNTDOWN, etCONTENT}),
       &rSkinClock::PaintHands},
      {kGlass, entry_type_set({etNONE}), &rSkinClock::PaintGlass},
  };
  for (const rCase& c : cases) {
    SCOPED_TRACE(c.branch);
    calls.clear();
    // Runs over the type values from 0 on, so a type added before etSKIPSECTION is tested without
    // a change here. Each recorder is named by its type's keyword, which lets the loop below turn
    // a recorded call back into its type.
    for (uint8_t type = 0; type <= etSKIPSECTION; ++type)
      AddRecorder(Branch(c.branch), type, std::string(entry_type_to_keyword(type)));
    Prepare(true);
    EXPECT_TRUE((skin.get()->*c.paint)(true, false));
    // One bit for each type that drew. Comparing whole sets catches a type that is missing as well
    // as one too many, but not a type that draws twice.
    tEntryTypeSet drawn = 0;
    for (const rDrawCall& call : calls) {
      drawn |= tEntryTypeSet{1} << entry_type_from_keyword(call.name);
      EXPECT_TRUE(call.recorded) << call.name;
    }
    EXPECT_EQ(drawn, c.expected);
    // An entry the pass skipped must not have a hit zone, or the mouse could hit something that is
    // not on the picture.
    for (rDrawEntry* e = Branch(c.branch)->Head(); e != nullptr; e = e->next)
      EXPECT_EQ(e->HitTest != nullptr, entry_type_in(c.expected, e->EntryType)) << e->Name;
  }
}

TEST_F(PaintDispatch, HiddenEntriesAndBranchesDrawOnlyWhenForced) {
  AddRecorder(Branch(kGlass), etNONE, "shown");
  AddRecorder(Branch(kGlass), etNONE, "hidden")->Show = false;
  Prepare();
  skin->PaintGlass(true, false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"shown"}));
  calls.clear();
  Prepare();
  skin->PaintGlass(true, true);
  EXPECT_EQ(Names(), (std::vector<std::string>{"shown", "hidden"}));

  // With the branch hidden, even the entry whose own Show is on stays out. Forcing overrides both
  // switches, so both entries draw.
  Branch(kGlass)->shown = false;
  calls.clear();
  Prepare();
  skin->PaintGlass(true, false);
  EXPECT_TRUE(calls.empty());
  // The calls need no clearing here: the pass before recorded none, so the two counted below
  // belong to this pass.
  Prepare();
  skin->PaintGlass(true, true);
  EXPECT_EQ(calls.size(), 2u);
}

// The hour loop runs index 12 down to 0 turning by -30 degrees a round; a set
// holding 0 and 12 draws twice at 12 o'clock.
TEST_F(PaintDispatch, HourMarksFollowTheHourSet) {
  cDrawEntries* group = AddGroup(Branch(kBack), etH360);
  // Bit n stands for index n. The three bits give three rounds, and in each the plain and the HOUR
  // child draw while the DATE child does not, which makes 3 * 2 = 6 calls.
  group->hour_set = (1u << 0) | (1u << 3) | (1u << 12);
  AddRecorder(group, etNONE, "mark");
  AddRecorder(group, etHOUR, "hour-typed");
  AddRecorder(group, etDATE, "not-in-set");
  Prepare();
  skin->PaintBackground(true, false);
  ASSERT_EQ(calls.size(), 6u);
  const int32_t marks[3] = {12, 3, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[2 * i].name, "mark");
    EXPECT_EQ(calls[2 * i + 1].name, "hour-typed");
    EXPECT_EQ(calls[2 * i].mark_number, marks[i]);
    // Index 12 gives 0 degrees, index 3 gives -30 * 9 = -270 and index 0 gives -360, which is 12
    // o'clock again.
    EXPECT_DOUBLE_EQ(calls[2 * i].rotation, -30.0 * (12 - marks[i]));
  }
  // The loop must put the rotation back, or whatever is drawn after the group would be turned with
  // it.
  EXPECT_DOUBLE_EQ(skin->rotation, 0);
}

TEST_F(PaintDispatch, HourMarksCountOnFromThirteenInTheAfternoon) {
  cDrawEntries* group = AddGroup(Branch(kBack), etH360);
  group->hour_set = 1u << 1;
  AddRecorder(group, etNONE, "mark");
  skin->Use1324View = 1;
  // Noon already counts as afternoon: at 12:05 mark 1 reads 1 + 12 = 13, while at 11:59 it is
  // still 1.
  const struct {
    rTime time;
    int32_t number;
  } cases[] = {{{12, 5, 0, 0}, 13}, {{11, 59, 0, 0}, 1}, {{23, 0, 0, 0}, 13}};
  for (const auto& c : cases) {
    calls.clear();
    Prepare(false, &c.time);
    skin->PaintBackground(true, false);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mark_number, c.number) << c.time.hour;
  }
}

TEST_F(PaintDispatch, MinuteMarksLeaveOutTheExcluded) {
  cDrawEntries* group = AddGroup(Branch(kBack), etM360);
  // Bits 1 to 60 are used, so the set needs 64 bits and the shifted 1 must be as wide.
  uint64_t set = 0;
  for (int n = 1; n <= 60; ++n)
    if (n % 5 != 0) set |= uint64_t{1} << n;
  group->minute_set = set;
  AddRecorder(group, etNONE, "tick");
  Prepare();
  skin->PaintBackground(true, false);
  // Leaving out the 12 multiples of five keeps 60 - 12 = 48 marks. The loop counts down: 60 is
  // excluded, so 59 comes first at -6 * (60 - 59) = -6 degrees, and 1 comes last at -6 * 59 =
  // -354.
  ASSERT_EQ(calls.size(), 48u);
  EXPECT_EQ(calls.front().mark_number, 59);
  EXPECT_DOUBLE_EQ(calls.front().rotation, -6.0);
  EXPECT_EQ(calls.back().mark_number, 1);
  EXPECT_DOUBLE_EQ(calls.back().rotation, -354.0);
}

// Each hand group turns by minus its angle; the second hand needs UseSecond.
TEST_F(PaintDispatch, HandsTurnByTheirAngles) {
  AddRecorder(AddGroup(Branch(kHands), etHHR), etNONE, "hour");
  AddRecorder(AddGroup(Branch(kHands), etHMN), etNONE, "minute");
  AddRecorder(AddGroup(Branch(kHands), etHSC), etNONE, "second");
  AddRecorder(Branch(kHands), etNONE, "after");
  const rTime at{10, 8, 30, 0};
  // Without UseSecond the whole second hand group is skipped, but the pass goes on to the entry
  // behind it.
  skin->UseSecond = 0;
  Prepare(false, &at);
  skin->PaintHands(true, false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"hour", "minute", "after"}));

  skin->UseSecond = 1;
  calls.clear();
  Prepare(false, &at);
  skin->PaintHands(true, false);
  ASSERT_EQ(Names(), (std::vector<std::string>{"hour", "minute", "second", "after"}));
  // Adding 720 before the remainder brings negative rotations into 0 to 360, so -56 and 304
  // compare equal. The hour hand stands at 10 * 30 + 8 * 0.5 = 304; the 30 seconds do not move it,
  // nor the minute hand, which stays at 8 * 6 = 48.
  EXPECT_NEAR(std::fmod(calls[0].rotation + 720, 360), 304.0, 1e-9);  // 10 h 8 min
  EXPECT_NEAR(std::fmod(calls[1].rotation + 720, 360), 48.0, 1e-9);
  EXPECT_NEAR(std::fmod(calls[2].rotation + 720, 360), 180.0, 1e-9);
  // The turn of each hand ends with its group: an entry drawn after the three hands is not
  // rotated.
  EXPECT_DOUBLE_EQ(calls[3].rotation, 0);
}

// ALARM groups draw while ringing, tied ones only in their own state;
// COUNTDOWN groups in the countdown windows, tied ones only in theirs.
TEST_F(PaintDispatch, StateBoundGroupsFollowTheClockState) {
  // Two groups are tied to a state of the other kind: ALARM to event_before and COUNTDOWN to
  // clock_alarm. They appear in no expected list, because the group's type and its tie must both
  // fit the state.
  const struct {
    uint8_t type;
    const char* name;
  } groups[] = {{etALARM, ""},
                {etALARM, "clock_alarm"},
                {etALARM, "event_alarm"},
                {etALARM, "event_before"},
                {etCOUNTDOWN, ""},
                {etCOUNTDOWN, "event_before"},
                {etCOUNTDOWN, "event_hours_after"},
                {etCOUNTDOWN, "clock_alarm"}};
  for (const auto& g : groups)
    AddRecorder(AddGroup(Branch(kHands), g.type, g.name), etNONE,
                std::string(entry_type_to_keyword(g.type)) + ":" + g.name);
  const struct {
    uint8_t state;
    std::vector<std::string> drawn;
  } cases[] = {
      {csNONE, {}},
      {csALARM, {"ALARM:", "ALARM:clock_alarm"}},
      {csEVENT, {"ALARM:", "ALARM:event_alarm"}},
      {csBEFORE, {"COUNTDOWN:", "COUNTDOWN:event_before"}},
      {csHOURS_BEFORE, {"COUNTDOWN:"}},
      {csHOURS_AFTER, {"COUNTDOWN:", "COUNTDOWN:event_hours_after"}},
      {csAFTER, {"COUNTDOWN:"}},
  };
  // The same groups serve all states; only ClockState changes between the rounds. Names are
  // compared in drawing order, so the expected lists follow the order in which the groups were
  // added.
  for (const auto& c : cases) {
    skin->ClockState = c.state;
    calls.clear();
    Prepare();
    skin->PaintHands(true, false);
    EXPECT_EQ(Names(), c.drawn) << int(c.state);
  }
}

TEST_F(PaintDispatch, GroupsLetTheirChildrenDrawOnlyTheirOwnTypes) {
  // DATE and TZONE groups are switched on so that their children decide the result. DIGITS is
  // switched off: its type belongs to the hands set, yet its plain child must not draw.
  skin->UseDate = skin->UseTZone = 1;
  skin->UseDigits = 0;
  cDrawEntries* date = AddGroup(Branch(kBack), etDATE);
  AddRecorder(date, etNONE, "date:none");
  AddRecorder(date, etTZONE, "date:tzone");
  AddRecorder(AddGroup(Branch(kBack), etTZONE), etTZONE, "tzone:tzone");
  // A group does not always admit children of its own type: the TZONE group draws its TZONE child,
  // while the SPOT group draws the plain child and leaves out the SPOT one.
  cDrawEntries* spot = AddGroup(Branch(kHands), etSPOT);
  AddRecorder(spot, etNONE, "spot:none");
  AddRecorder(spot, etSPOT, "spot:spot");
  AddRecorder(AddGroup(Branch(kHands), etDIGITS), etNONE, "digits-off");
  for (uint8_t never : {etNUMBERING, etROUTER, etTEXTSHAPE}) {
    cDrawEntries* g = AddGroup(Branch(kHands), never);
    AddRecorder(g, etNONE, std::string(entry_type_to_keyword(never)));
  }
  // The calls are not cleared between the two passes, so the list below holds the background's
  // entries first and then those of the hands.
  Prepare();
  skin->PaintBackground(true, false);
  Prepare();
  skin->PaintHands(true, false);
  // A TEXTSHAPE group is not in the hands set; NUMBERING and ROUTER never draw.
  EXPECT_EQ(Names(), (std::vector<std::string>{"date:none", "tzone:tzone", "spot:none"}));
}

// The face hit entry draws into the face zone before the branch, and only
// when it encloses an area.
TEST_F(PaintDispatch, FaceHitZoneComesOnlyFromAreas) {
  for (uint8_t opcode : {opcCircle, opcPolygon, opcLine}) {
    SCOPED_TRACE(int(opcode));
    // NewSkin drops the entries of the round before. AfterLoad has to follow once the new ones are
    // in place, since it is what looks up the face hit entry.
    skin->NewSkin();
    calls.clear();
    AddRecorder(Branch(kBack), etMHIT, "face", opcode);
    AddRecorder(Branch(kBack), etNONE, "dial");
    skin->AfterLoad();
    Prepare();
    skin->PaintBackground(true, false);
    if (opcode == opcCircle)
      EXPECT_EQ(Names(), (std::vector<std::string>{"face", "dial"}));
    else
      EXPECT_EQ(Names(), (std::vector<std::string>{"dial"}));
    // Of these three opcodes only the circle gives a zone; the polygon and the line are neither
    // drawn nor recorded. The null check comes first, so calls.front() is read only when a zone
    // exists.
    EXPECT_EQ(skin->face_hit_zone != nullptr && calls.front().recorded, opcode == opcCircle);
  }
}

TEST_F(PaintDispatch, AfterLoadFindsTheLastOfEachSpecialEntry) {
  AddRecorder(Branch(kBack), etMHIT, "face1", opcCircle);
  rDrawEntry* face2 = AddRecorder(Branch(kBack), etMHIT, "face2", opcCircle);
  rDrawEntry* image = AddRecorder(Branch(kBack), etBIMG, "image", opcImage);
  // This one lies in an earlier group than the HOUR objects of the N360 group. The search runs on
  // across groups, so the last object of the later group wins.
  rObject* hour1 = AddObject(AddGroup(Branch(kBack), etH360), etHOUR);
  cDrawEntries* numbers = AddGroup(Branch(kBack), etN360);
  AddObject(numbers, etHOUR);
  rObject* hour3 = AddObject(numbers, etHOUR);
  AddObject(Branch(kBack), etHOUR);  // top level: not an hour object
  cDrawEntries* show = AddGroup(Branch(kControls), etISSHOW);
  cDrawEntries* over = AddGroup(Branch(kControls), etISOVER);
  cDrawEntries* push = AddGroup(Branch(kControls), etISPUSH);
  // The six button types must have consecutive values: here they are walked as a range, and
  // button_entries is indexed by the type minus etBUTTON_CLOSE.
  for (uint8_t type = etBUTTON_CLOSE; type <= etBUTTON_INFO; ++type) AddObject(Branch(kControls), type);
  skin->AfterLoad();
  EXPECT_EQ(skin->face_hit_entry, face2);
  EXPECT_EQ(skin->clock_image_entry, image);
  EXPECT_EQ(skin->hour_object, hour3);
  EXPECT_NE(skin->hour_object, hour1);
  EXPECT_EQ(skin->button_looks[0], show);
  EXPECT_EQ(skin->button_looks[1], over);
  EXPECT_EQ(skin->button_looks[2], push);
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(skin->button_entries[i], nullptr);
    EXPECT_EQ(skin->button_entries[i]->EntryType, etBUTTON_CLOSE + i);
  }
}

// The corner offsets come in the placement's order (top-left, bottom-left,
// bottom-right, top-right) and move the corners of the perspective box.
TEST_F(PaintDispatch, PerspectiveOnlyWithTheSwitchOn) {
  const double offsets[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const double* box = skin->perspective_box;  // top, left, right, bottom
  // The switch goes from on to off on the same skin, which shows that a later PreparePaint clears
  // the perspective an earlier one set.
  for (bool on : {true, false}) {
    skin->PreparePaint(&surface, nullptr, nullptr, nullptr, offsets, &on, 0, 0, true, false);
    EXPECT_EQ(skin->perspective_on, on ? 1 : 0);
  }
  bool on = true;
  skin->PreparePaint(&surface, nullptr, nullptr, nullptr, offsets, &on, 0, 0, true, false);
  // The offsets are x, y pairs, but the quad runs clockwise: top-left, top-right, bottom-right,
  // bottom-left. So the top-right corner comes second and takes the last pair, right + 7 and top +
  // 8, and the bottom-left corner comes last with the second pair, left + 3 and bottom + 4.
  const double expected[8] = {box[1] + 1, box[0] + 2, box[2] + 7, box[0] + 8,
                              box[2] + 5, box[3] + 6, box[1] + 3, box[3] + 4};
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(skin->perspective_quad[i], expected[i]) << i;
  // Without offsets there is nothing to distort, so perspective stays off even though the switch
  // is on.
  skin->PreparePaint(&surface, nullptr, nullptr, nullptr, nullptr, &on, 0, 0, true, false);
  EXPECT_EQ(skin->perspective_on, 0);
}

// ---------------------------------------------------------------------------
// Control buttons
// ---------------------------------------------------------------------------

class PaintControlsTest : public PaintFixture {
 protected:
  void SetUp() override {
    PaintFixture::SetUp();
    // Each look group holds one recorder named after the look. The buttons themselves are plain
    // objects, so a recorded call tells which look was drawn and for which button.
    for (uint8_t look : {etISSHOW, etISOVER, etISPUSH})
      AddRecorder(AddGroup(Branch(kControls), look), etNONE, std::string(entry_type_to_keyword(look)));
    for (uint8_t type = etBUTTON_CLOSE; type <= etBUTTON_INFO; ++type) AddObject(Branch(kControls), type);
    // Must come after the groups and buttons are added, because it fills button_looks and
    // button_entries from the branch.
    skin->AfterLoad();
  }

  // The zone of a button holds its point (in scene pixels here).
  bool ZoneAt(int index) {
    // The control point is relative to the face, so face_x and face_y are added to reach the scene
    // position the zone is asked about. A missing zone and a zone lying elsewhere both answer
    // false.
    double x = 0, y = 0;
    skin->GetControlPoint(static_cast<uint8_t>(etBUTTON_CLOSE + index), x, y);
    const cHitTest* zone = skin->button_zones[index].get();
    return zone != nullptr && zone->HitContainsAt(x + skin->face_x, y + skin->face_y);
  }

  std::vector<std::string> Looks() const {
    std::vector<std::string> looks;
    for (const rDrawCall& c : calls)
      looks.push_back(std::string(entry_type_to_keyword(c.button)) + "=" + c.name);
    return looks;
  }
};

TEST_F(PaintControlsTest, StopZoneOnlyWhileRingingInfoZoneOnlyWithSomethingToTell) {
  const struct {
    uint8_t state;
    bool alarm_group, info_button;
    bool stop, info;
  } cases[] = {
      {csNONE, false, true, false, false},  {csNONE, true, true, false, true},
      {csNONE, true, false, false, false},  {csALARM, true, true, true, false},
      {csEVENT, false, false, true, false},
  };
  // Index 4 is the stop button and 5 the info button; the first four have a zone in each row. Stop
  // depends on the ringing state alone. Info needs an alarm group and UseInfoButton, and gives way
  // while the clock rings, as the csALARM row shows.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.state) << c.alarm_group << c.info_button);
    skin->ClockState = c.state;
    skin->has_alarm_group = c.alarm_group;
    skin->UseInfoButton = c.info_button;
    Prepare();
    ASSERT_TRUE(skin->PaintControls(true, false));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ZoneAt(i)) << i;
    EXPECT_EQ(ZoneAt(4), c.stop);
    EXPECT_EQ(ZoneAt(5), c.info);
  }
}

TEST_F(PaintControlsTest, LooksFollowHoverPressAndTheOverClockMark) {
  // UseBtView shows the buttons that are not hovered too, but only while the cursor is over the
  // clock, which is why the first pass draws nothing.
  skin->UseBtView = 1;
  Prepare();
  skin->PaintControls(true, false);
  EXPECT_TRUE(calls.empty());  // nothing hovered, the cursor is off the clock

  skin->over_clock = 1;
  skin->hover_marks[2] = 1;    // resize
  // A press counts only together with hover, so close keeps the ISSHOW look here. Stop and info
  // are not drawn, as nothing rings and there is no alarm group.
  skin->pressed_marks[0] = 1;  // close is pressed but not hovered
  Prepare();
  skin->PaintControls(true, false);
  EXPECT_EQ(Looks(), (std::vector<std::string>{"BUTTON_ROTATE=ISSHOW", "BUTTON_CLOSE=ISSHOW",
                                               "BUTTON_PERSP=ISSHOW", "BUTTON_RESIZE=ISOVER"}));
  double x = 0, y = 0;
  skin->GetControlPoint(etBUTTON_RESIZE, x, y);
  // The look is drawn with its centre moved to the button's point. That is how one look group can
  // serve several buttons.
  EXPECT_DOUBLE_EQ(calls[3].center_x, x);
  EXPECT_DOUBLE_EQ(calls[3].center_y, y);

  // The marks from before stay set. Without UseBtView the buttons that are not hovered disappear,
  // so close is gone although pressed, and resize, now both hovered and pressed, changes from
  // ISOVER to ISPUSH.
  skin->UseBtView = 0;
  skin->pressed_marks[2] = 1;
  calls.clear();
  Prepare();
  skin->PaintControls(true, false);
  EXPECT_EQ(Looks(), (std::vector<std::string>{"BUTTON_RESIZE=ISPUSH"}));
}

TEST_F(PaintControlsTest, AButtonsOwnOffsetMovesItsPoint) {
  auto* rotate = dynamic_cast<rObject*>(skin->button_entries[1]->Object());
  // The offset is a fraction of blen, not pixels: with a blen of 200, 0.05 would move the look 10
  // to the right. GetControlPoint leaves the offset out, so the test adds it, and y stays as it
  // was.
  rotate->x.SetNumber(skin.get(), 0.05);
  // Hover alone is enough to draw a button: over_clock is not set here, and the hovered button
  // gives the one call.
  skin->hover_marks[1] = 1;
  Prepare();
  skin->PaintControls(true, false);
  ASSERT_EQ(calls.size(), 1u);
  double x = 0, y = 0;
  skin->GetControlPoint(etBUTTON_ROTATE, x, y);
  EXPECT_NEAR(calls[0].center_x, x + 0.05 * skin->blen, 1e-9);
  EXPECT_DOUBLE_EQ(calls[0].center_y, y);
}

}  // namespace
