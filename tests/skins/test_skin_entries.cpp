/*
 * Builds trees of drawing entries by hand and checks how they are searched, tied to clock states,
 * written out as skin text and released, alone or inside a skin. Lists own their entries, and
 * entries own their payload objects or nested lists, so one list going away takes a whole tree
 * with it. Journal objects stand in for real payloads: they log each stop, offer and release to a
 * vector that the test compares afterwards. That vector has to be declared before the list or
 * skin, because destructors still write to it.
 */
#include <thread>

#include "core/qsf_colors.h"
#include "test_skin_support.h"
#include "test_ui_loop.h"

namespace {

// Records what happens to it into a shared journal.
class cJournalObject : public rDrawObject {
 public:
  // The journal is borrowed, not owned, and the name is the prefix that tells one object's lines
  // from another's.
  cJournalObject(std::vector<std::string>* journal, std::string name)
      : mJournal(journal), mName(std::move(name)) {}
  ~cJournalObject() override { mJournal->push_back(mName + " freed"); }
  void Write(cWriteFlow* flow, const rDrawEntry* entry, std::string_view indent) override {
    flow->WriteLine(std::string(indent) + "~{" + mName + "}");
  }
  // A download being stopped delivers its picture on its own thread before
  // it ends: the skin must not hold its lock while it waits for that.
  void StartWebImage(uint8_t mode, rSkinObject* skin) override {
    // The join makes this call wait for the loader, so a skin that held its lock here would hang
    // the test instead of failing an expectation. It also orders the journal writes: the lines the
    // loader causes come before the "stopped" line, and the vector needs no lock of its own.
    std::thread loader([&] { skin->WebImageArrived(nullptr, nullptr); });
    loader.join();
    mJournal->push_back(mName + " stopped " + std::to_string(mode));
  }
  // The offer is logged before the answer, so refusals show up too. A true answer ends the skin's
  // search for a taker.
  bool TakeWebImage(cBitmap*, TURLImageTimer*) override {
    mJournal->push_back(mName + " offered");
    return mTakes;
  }
  bool mTakes = false;

 private:
  std::vector<std::string>* mJournal;
  std::string mName;
};

// The type goes in twice, to the entry and to the nested list it owns. The returned pointer stays
// owned by `list`.
rDrawEntry* add_group(cDrawEntries* list, const std::string& name, uint8_t type) {
  rDrawEntry* entry = list->AddEntry();
  entry->Name = name;
  entry->EntryType = type;
  entry->SetList(std::make_unique<cDrawEntries>(list, type, cDrawEntries::kGroupCode));
  return entry;
}

// For opcodes that say everything by themselves, such as opcFillOff, and carry no value.
rDrawEntry* add_style(cDrawEntries* list, const std::string& name, uint8_t opcode) {
  rDrawEntry* entry = list->AddEntry();
  entry->Name = name;
  entry->SetStyle(opcode);
  return entry;
}

}  // namespace

// The order of creation matters: "hand", then "marks" holding an "x" and a date object, then a
// second "x" at the top level. A depth-first walk meets the inner "x" first, while a top-level
// search can only meet the outer one.
TEST(SkinEntries, SearchesByNameAndKindAreDepthFirst) {
  cDrawEntries list(nullptr, 0, 47);
  rDrawEntry* hand = add_style(&list, "hand", opcPenOff);
  rDrawEntry* group = add_group(&list, "marks", etH360);
  rDrawEntry* inner_x = add_style(group->List(), "x", opcFillOff);
  rDrawEntry* inner_object = group->List()->AddEntry();
  inner_object->EntryType = etDATE;
  inner_object->SetObject(opcObject, std::make_unique<rObject>());
  rDrawEntry* outer_x = add_style(&list, "x", opcFillOff);
  // The unnamed group gives the empty-name searches below something they could wrongly match.
  rDrawEntry* outer_group = add_group(&list, "", etH360);

  EXPECT_EQ(cDrawEntries::FindByName(&list, "Hand  "), hand);
  // The explicit length of 6 keeps both trailing NULs in the string. They are ignored like
  // trailing blanks, and letter case does not count either.
  EXPECT_EQ(cDrawEntries::FindByName(&list, std::string("HAND\0\0", 6)), hand);
  EXPECT_EQ(cDrawEntries::FindByName(&list, "x"), inner_x) << "the group before the top-level match wins";
  EXPECT_EQ(cDrawEntries::FindByNameTopLevel(&list, "x"), outer_x);
  EXPECT_EQ(cDrawEntries::FindByName(&list, ""), nullptr);
  // Blanks alone trim down to the empty name, which finds nothing.
  EXPECT_EQ(cDrawEntries::FindByName(&list, "  "), nullptr);
  EXPECT_EQ(cDrawEntries::FindByName(nullptr, "x"), nullptr);
  EXPECT_EQ(cDrawEntries::FindByKind(&list, opcGroup, etH360), group) << "a group is a candidate itself";
  EXPECT_EQ(cDrawEntries::FindByKind(&list, opcFillOff, etNONE), inner_x);
  EXPECT_EQ(cDrawEntries::FindObjectByType(&list, etDATE), inner_object);
  EXPECT_EQ(cDrawEntries::FindObjectByType(&list, etHOUR), nullptr);
  (void)outer_group;
}

TEST(SkinEntries, GroupNamesTieGroupsToClockStates) {
  // Case and a trailing blank are forgiven, but a leading blank or extra text after a known name
  // leaves the group untied, which is 0.
  const struct {
    const char* name;
    uint8_t tie;
  } cases[] = {{"clock_alarm", 1},       {"EVENT_BEFORE", 2}, {"event_hours_before", 3}, {"event_alarm", 4},
               {"event_hours_after", 5}, {"Event_After ", 6}, {"event_after_party", 0},  {"", 0},
               {" event_after", 0}};
  for (const auto& c : cases) {
    cDrawEntries list(nullptr, etALARM, cDrawEntries::kGroupCode);
    // Starts from a value no case expects, so the cases that expect 0 prove that the tie is
    // written and not just left alone.
    list.state_tie = 9;
    cDrawEntries::SetStateTie(&list, c.name);
    EXPECT_EQ(list.state_tie, c.tie) << c.name;
  }
}

// One list holds a sample of each way the writer treats an entry, and is written twice: without
// and then with hidden entries.
TEST(SkinEntries, ListWriterWritesStyleLinesGroupsAndObjects) {
  cFixedSkinTime fixed;
  auto skin = make_default_skin();
  std::vector<std::string> journal;
  cDrawEntries back(nullptr, 0, 47);
  rDrawEntry* rim = back.AddEntry();
  rim->Name = "rim";
  rim->SetColor(opcPenColor, color_rgba(26, 26, 26, 255));
  back.AddEntry()->SetDouble(opcPenWidth, 2);
  rDrawEntry* spacing = back.AddEntry();
  spacing->Name = "sp";
  // Zero is still a value to write: the line comes out as textspacing=0.0000.
  spacing->SetDouble(opcTextSpacing, 0);
  back.AddEntry()->SetBytes(opcTextAlign, 3, 4);
  // The second byte, 7, lies past the two text spread keywords, so it is written as the fallback
  // GROUP. The pen join of 9 below becomes BEVEL in the same way.
  back.AddEntry()->SetBytes(opcTextMode, 0, 7);
  back.AddEntry()->SetBytes(opcPenJoin, 9);
  back.AddEntry()->SetBytes(opcMasterComposition, 4);
  rDrawEntry* hidden = back.AddEntry();
  hidden->SetStyle(opcFillOff);
  hidden->Show = false;
  hidden->IsOk = false;
  rDrawEntry* odd = back.AddEntry();
  odd->Name = "two words";
  // A colour of 0 is written as "none", and the name with a blank in it gets quotes.
  odd->SetColor(opcFillColor, 0);
  rDrawEntry* fill = back.AddEntry();
  auto ref = std::make_unique<rObjRefByName>();
  // The reference is looked up by name among the entries already in `back`, so "rim" has to be
  // added first.
  ref->Resolve("rim", &back);
  fill->SetReference(opcFillGradient, std::move(ref));
  back.AddEntry()->SetStyle(opcFillGradient);  // no payload: skipped
  rDrawEntry* polygon = back.AddEntry();
  polygon->SetObject(opcPolygon, std::make_unique<cJournalObject>(&journal, "polygon"));
  rDrawEntry* n360 = add_group(&back, "numbers", etN360);
  n360->List()->radius = std::make_unique<rAValue>();
  ASSERT_TRUE(n360->List()->radius->SetNumber(skin.get(), 120));
  n360->List()->include_text = "1,2";
  add_style(n360->List(), "", opcShadowOn);
  rDrawEntry* h360 = add_group(&back, "marks", etH360);
  h360->List()->radius = std::make_unique<rAValue>();
  // A radius of 1 leaves no key in the expected text, while the 120 of the group above does.
  ASSERT_TRUE(h360->List()->radius->SetNumber(skin.get(), 1));
  h360->List()->exclude_text = "12";
  rDrawEntry* alarm = add_group(&back, "clock_alarm", etALARM);
  // The expected text has no include key for this group: the ALARM group is written with its type
  // and name only.
  alarm->List()->include_text = "3";
  rDrawEntry* shut = add_group(&back, "shut", etM360);
  shut->List()->exclude_text = "15,30";
  shut->Show = false;
  shut->IsOk = false;

  // The expected text is cut in two where the hidden filloff line belongs, so that both runs can
  // share the pieces.
  const std::string expected_visible =
      "  ~[back<group>]\r\n"
      "    ~<pencolor=[26,26,26,255];name=rim>\r\n"
      "    ~<penwidth=2.0000>\r\n"
      "    ~<textspacing=0.0000;name=sp>\r\n"
      "    ~<textalign=[CENTER,TOP]>\r\n"
      "    ~<textmode=[FLAT,GROUP]>\r\n"
      "    ~<penjoin=BEVEL>\r\n"
      "    ~<mastercomposition=SRC_OVER>\r\n";
  const std::string expected_rest =
      "    ~<fillcolor=none;name=\"two words\">\r\n"
      "    ~<fillgradient=\"rim\">\r\n"
      "    ~{polygon}\r\n"
      "    ~[foreach<group;type=N360;name=numbers;include=[1,2];radius=120>]\r\n"
      "      ~<shadowon>\r\n"
      "    ~]\r\n"
      "    ~[foreach<group;type=H360;name=marks;exclude=[12]>]\r\n"
      "    ~]\r\n"
      "    ~[foreach<group;type=ALARM;name=clock_alarm>]\r\n"
      "    ~]\r\n";
  // A hidden group keeps its flags where hidden entries are written.
  const std::string hidden_group =
      "    ~[foreach<group;type=M360;name=shut;show=no;isok=no;exclude=[15,30]>]\r\n"
      "    ~]\r\n";
  {
    cWriteFlow flow;
    ASSERT_TRUE(flow.Open());
    write_entry_list(&back, &flow, nullptr, false, "  ", "back");
    EXPECT_EQ(written_text(flow), expected_visible + expected_rest + "  ~]\r\n");
  }
  {
    cWriteFlow flow;
    ASSERT_TRUE(flow.Open());
    write_entry_list(&back, &flow, nullptr, true, "  ", "back");
    EXPECT_EQ(written_text(flow), expected_visible + "    ~<filloff>\r\n" + expected_rest + hidden_group + "  ~]\r\n");
  }
}

// Every payload is released by its opcode when the list goes, groups with
// their own entries.
TEST(SkinEntries, ReleasingAListReleasesEveryPayload) {
  std::vector<std::string> journal;
  {
    cDrawEntries list(nullptr, 0, 46);
    list.AddEntry()->SetObject(opcLine, std::make_unique<cJournalObject>(&journal, "line"));
    rDrawEntry* group = add_group(&list, "g", etNONE);
    group->List()->AddEntry()->SetObject(opcObject, std::make_unique<cJournalObject>(&journal, "inner"));
    // Giving an entry a new value releases the object it held, so "old" is freed here, well before
    // the list goes.
    rDrawEntry* replaced = list.AddEntry();
    replaced->SetObject(opcMatrix, std::make_unique<cJournalObject>(&journal, "old"));
    replaced->SetDouble(opcPenWidth, 1);
    EXPECT_EQ(replaced->Object(), nullptr);
    // An opcode that holds no object refuses one and frees it at once.
    list.AddEntry()->SetObject(opcPenWidth, std::make_unique<cJournalObject>(&journal, "refused"));
    list.radius = std::make_unique<rAValue>();
    list.radius->SetExpression("blen", nullptr, &list);
  }
  // Sorting leaves the order of release open. The exact comparison still catches a payload that is
  // never freed or freed twice.
  std::sort(journal.begin(), journal.end());
  EXPECT_EQ(journal, (std::vector<std::string>{"inner freed", "line freed", "old freed", "refused freed"}));
}

// A skin going away stops its downloads first, without holding its lock (a
// loader thread may be waiting for it), then frees its entries.
TEST(SkinEntries, SkinStopsDownloadsBeforeFreeingItsBranches) {
  cFixedSkinTime fixed;
  std::vector<std::string> journal;
  {
    auto skin = make_default_skin();
    rDrawEntry* image = skin->BranchByCode(47)->AddEntry();
    auto object = std::make_unique<cJournalObject>(&journal, "image");
    // Ownership moves to the entry on the next line. This plain pointer stays usable as long as
    // the skin lives.
    cJournalObject* taker = object.get();
    image->SetObject(opcImage, std::move(object));
    image->IsObject = true;
    rDrawEntry* group = add_group(skin->BranchByCode(49), "g", etNONE);
    rDrawEntry* nested = group->List()->AddEntry();
    nested->SetObject(opcImage, std::make_unique<cJournalObject>(&journal, "nested"));
    nested->IsObject = true;

    int changes = 0;
    skin->OnChange = [&](cBase* sender) {
      EXPECT_EQ(sender, nullptr);
      ++changes;
    };
    // With no taker, both objects are offered the picture, the answer is false and no change is
    // reported.
    EXPECT_FALSE(skin->WebImageArrived(nullptr, nullptr));
    EXPECT_EQ(changes, 0);
    // Now the first object accepts, so the nested one is not asked: the journal gains a single
    // "image offered".
    taker->mTakes = true;
    ensure_ui_loop();
    EXPECT_TRUE(skin->WebImageArrived(nullptr, nullptr));
    // The change event runs on the UI loop, once.
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(pump_until([&] { return changes == 1; }));
    // Keeps the loop running a little longer, so that a second change event would be counted.
    pump_for(std::chrono::milliseconds(10));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"image offered", "nested offered", "image offered"}));
    // The handler refers to `changes`, which is destroyed before the skin, so it must be gone
    // before the scope ends.
    skin->OnChange = nullptr;
    // Refusing again lets the offers made during teardown reach both objects.
    taker->mTakes = false;
    journal.clear();
  }
  // Each stop causes one round of offers, and both objects answer in both rounds, the already
  // stopped "image" included. So nothing is freed until the last download has stopped.
  EXPECT_EQ(journal,
            (std::vector<std::string>{"image offered", "nested offered", "image stopped 2", "image offered",
                                      "nested offered", "nested stopped 2", "image freed", "nested freed"}));
}

// The answers a kind gives for every operation it leaves to the base: the
// loader and the clone go on after a true, the reader reads a kind's keys
// itself after a false.
TEST(SkinEntries, ProtocolDefaults) {
  rObject object;
  rDrawObject& base = object;
  const rRFToken* cursor = nullptr;
  const uint8_t* buffer = nullptr;
  // A value GetData would not leave by chance: it must still be -1 after the refused call.
  int32_t length = -1;
  EXPECT_TRUE(base.ReadOwn(cursor, nullptr, nullptr, nullptr));
  EXPECT_FALSE(base.TakeWebImage(nullptr, nullptr));
  EXPECT_EQ(base.ImageCount(), 0);
  EXPECT_EQ(base.ImageAt(1), nullptr);
  EXPECT_TRUE(base.LoadImages(nullptr));
  EXPECT_TRUE(base.AttachImages(nullptr));
  EXPECT_FALSE(base.HasData());
  EXPECT_FALSE(base.GetData(buffer, length));
  EXPECT_EQ(length, -1);
  EXPECT_TRUE(base.LoadData(nullptr));
  EXPECT_TRUE(base.AttachData(nullptr));
  EXPECT_FALSE(base.AnimatesInGroup(nullptr));
  // A kind that answers false to ReadOwn, in contrast to the base's true.
  rObjText named;
  EXPECT_FALSE(named.ReadOwn(cursor, nullptr, nullptr, nullptr));
  cWriteFlow flow;
  ASSERT_TRUE(flow.Open());
  // The default Write adds nothing to the flow, not even the indent.
  base.Write(&flow, nullptr, "  ");
  EXPECT_EQ(flow.Total(), 0);
}
