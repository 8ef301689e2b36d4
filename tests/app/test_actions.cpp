// The action family: kinds, states, runs, the folder walk, the written form
// and the reaper.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>

#include "core/qsf_base_exception_log.h"
#include "tests/wait_until.h"
#include "app/com_actions.h"
#include "markup/qsf_parser_runeform.h"
#include "tests/app/app_test_support.h"

namespace {

using namespace std::chrono_literals;
using app_test::wait_until;

// An action of no kind with a body the test controls.
class cTestAction : public cAction {
 public:
  // EndThread is called here and not left to the base class, because once this destructor is done
  // bodies and release are gone and the override of Body no longer applies. The flag is raised
  // last, so a test that reads true knows that EndThread has returned.
  ~cTestAction() override {
    EndThread();
    if (destroyed) *destroyed = true;
  }
  std::string KindDescription() const override { return "Test"; }
  std::string SettingsDescription() const override { return ""; }
  bool RunsInThread(bool inline_run) const override { return !inline_run; }
  void Body(TActionThread*) override {
    // Counted before the wait, so a test can wait for a count of 1 to know that the body has been
    // entered and is being held.
    ++bodies;
    // A body that ignores stop requests until the test lets it go.
    ::wait_until(deadline_in(20s), [this] { return release.load(); });
    // The result of the wait is dropped: after 20 seconds the body ends as finished even if
    // release never turned true, so a failing test cannot hang here.
    SetBodyState(asFinished);
  }
  // Opens SetState to the tests and takes raw values, also ones outside the named states such as 6
  // and 255.
  void Force(uint8_t state) { SetState(state); }

  // Both counters of progress are atomic because the body may run on the action's thread while the
  // test reads or sets them. With release true from the start, a body ends at once unless the test
  // clears it before Run.
  std::atomic<int> bodies{0};
  std::atomic<bool> release{true};
  // Points to a flag of the test, which must outlive the action; null when the test does not ask.
  std::atomic<bool>* destroyed = nullptr;
};

TEST(ActionNames, KindsAndStatesHaveTheirTexts) {
  // Kinds past 11 fall back to NONE. The last entry sets the top bit, which would turn negative if
  // a kind were handled as a signed number.
  const std::pair<uint32_t, const char*> kinds[] = {
      {0, "NONE"},  {1, "OPEN"},   {2, "WALL"},  {3, "PLAY"},   {4, "POWER"},
      {5, "CLOCK"}, {6, "CAPT"},   {7, "MAIL"},  {8, "FTPUP"},  {9, "DOWNL"},
      {10, "WAIT"}, {11, "GROUP"}, {12, "NONE"}, {255, "NONE"}, {1u << 31, "NONE"}};
  for (const auto& [kind, name] : kinds) EXPECT_EQ(action_kind_name(kind), name) << kind;

  const std::pair<uint8_t, const char*> states[] = {
      {0, "Not Configured"},     {1, "Ready for Action"},        {2, "Action is Running"},
      {3, "Action finished OK"}, {4, "Failed to finish Action"}, {5, "Action interrupted by user."},
      {6, "Not Configured"},     {255, "Not Configured"}};
  cTestAction action;
  for (const auto& [state, text] : states) {
    action.Force(state);
    EXPECT_EQ(action.StateText(), text) << int(state);
  }
  cActionPlay play;
  EXPECT_EQ(play.Kind(), akPlay);
  EXPECT_EQ(action.Kind(), akNone);
  EXPECT_TRUE(play.IsKind(3));
  EXPECT_EQ(play.FindKind(3), &play);
  EXPECT_EQ(play.FindKind(0), nullptr);
  play.AcID = 7;
  EXPECT_EQ(play.FindId(7), &play);
  EXPECT_EQ(play.FindId(-1), nullptr);
  EXPECT_EQ(play.KindDescription(), "Play Music or Sound");
  play.Volume = 40;
  EXPECT_EQ(play.SettingsDescription(), "Selected File (Volume 40%)");
  play.Random = true;
  play.XOnEnd = true;
  EXPECT_EQ(play.SettingsDescription(), "Random File, Play Next (Volume 40%)");
}

TEST(ActionRun, OnlyAReadyActionRuns) {
  // State 1 is left out, as it is the one that lets an action run.
  for (uint8_t state : {0, 2, 3, 4, 5}) {
    SCOPED_TRACE(int(state));
    cTestAction action;
    // An old entry is logged first; on an empty log the count of 0 below would prove nothing about
    // a refused Run.
    log_exception(exError(errRunTime, nullptr, "old", rCodePlace::Here()), &action);
    action.Force(state);
    EXPECT_FALSE(action.Run(true));
    EXPECT_FALSE(action.Run(false));
    EXPECT_EQ(action.State(), state);
    EXPECT_EQ(action.bodies.load(), 0);
    EXPECT_FALSE(action.RunFlag());
    EXPECT_EQ(action.ExceptionLog()->Count(), 0u);  // the log is cleared all the same
  }
  cActionPlay unset;
  unset.UpdatePlayState();
  EXPECT_EQ(unset.State(), asNotConfigured);
  EXPECT_FALSE(unset.Run(false));
  // A path of blanks counts as no path. SetPath brings the state up to date by itself, so no
  // UpdatePlayState follows it, and "x.wav" makes the action ready though the test never creates
  // that file.
  unset.SetPath("   ");
  EXPECT_EQ(unset.State(), asNotConfigured);
  unset.SetPath("x.wav");
  EXPECT_EQ(unset.State(), asReady);

  // Inline, the body runs on the caller's thread; otherwise on the action's.
  cTestAction inline_action;
  inline_action.Force(asReady);
  EXPECT_TRUE(inline_action.Run(true));
  EXPECT_EQ(inline_action.bodies.load(), 1);
  EXPECT_EQ(inline_action.State(), asFinished);
  EXPECT_TRUE(inline_action.RunFlag());
  EXPECT_FALSE(inline_action.Run(true));  // an action runs once

  cTestAction threaded;
  threaded.Force(asReady);
  EXPECT_TRUE(threaded.Run(false));
  // Run may return before the body has ended, so the state has to be waited for. Body sets it
  // after counting, which makes the count of 1 certain by then.
  EXPECT_TRUE(wait_until([&] { return threaded.State() == asFinished; }));
  EXPECT_EQ(threaded.bodies.load(), 1);
  EXPECT_TRUE(threaded.JoinEnded());
}

TEST(ActionRun, StopAndFreeNeverWaitForTheBody) {
  std::atomic<bool> destroyed{false};
  auto* action = new cTestAction();
  action->destroyed = &destroyed;
  // Must be cleared before Run, or the body could read true and end before the stop is tried.
  action->release = false;
  action->Force(asReady);
  ASSERT_TRUE(action->Run(false));
  ASSERT_TRUE(wait_until([&] { return action->bodies.load() == 1; }));

  // The body does not honour the stop; Stop and action_free still return.
  EXPECT_TRUE(action->Stop());
  // A stop is only a request: the flag is up, yet the state stays at running and there is no ended
  // thread to join.
  EXPECT_TRUE(action->StopRequested());
  EXPECT_EQ(action->State(), asRunning);
  EXPECT_FALSE(action->JoinEnded());
  // Taken before action_free, which hands the action over. The object lives on while its body is
  // held, so the write through this reference is valid; after that write the action may vanish at
  // any moment, and only the test's own flag is read.
  std::atomic<bool>& release = action->release;
  action_free(action);
  EXPECT_FALSE(destroyed.load());
  EXPECT_EQ(action_reaper_pending(), 1u);

  // The reaper joins the thread once the body ends, and frees the action.
  release = true;
  EXPECT_TRUE(wait_until([&] { return destroyed.load(); }));
  EXPECT_TRUE(wait_until([] { return action_reaper_pending() == 0; }));

  // An action whose thread has ended is freed at once.
  std::atomic<bool> freed{false};
  auto* ended = new cTestAction();
  ended->destroyed = &freed;
  ended->Force(asReady);
  ASSERT_TRUE(ended->Run(false));
  ASSERT_TRUE(wait_until([&] { return ended->State() == asFinished; }));
  action_free(ended);
  // Read without waiting, since action_free itself has to destroy an action whose body is over.
  EXPECT_TRUE(freed.load());
  action_free(nullptr);
}

// ---------------------------------------------------------------------------
// The folder walk

class PickNextFile : public testing::Test {
 protected:
  // Three names match .wav once case is ignored, and sub.wav is a folder that must not be taken
  // for a fourth. The folder "one" holds a single .mp3 beside a .wav, so a choice by extension
  // there has one candidate.
  void SetUp() override {
    for (const char* name : {"b.wav", "a.wav", "c.WAV", "d.mp3", "noext"})
      write_file_text(mFolder / name, "x");
    std::filesystem::create_directory(mFolder / "sub.wav");
    std::filesystem::create_directory(mFolder / "one");
    write_file_text(mFolder / "one/only.mp3", "x");
    write_file_text(mFolder / "one/other.wav", "x");
  }
  ScratchFolder mFolder;
};

TEST_F(PickNextFile, FollowsTheFolderAsAskedFor) {
  struct Case {
    const char* name;
    std::string ex_path;
    bool random, next;
    std::vector<std::string> picks;  // CurrentPath after each pick
  };
  const std::string f = mFolder.path() + "/";
  const Case cases[] = {
      {"neither flag", f + "b.wav", false, false, {f + "b.wav", f + "b.wav"}},
      {"no extension", f + "noext", false, true, {f + "noext", f + "noext", f + "noext"}},
      {"no extension, random", f + "noext", true, false, {f + "noext", f + "noext"}},
      {"random with one file",
       f + "one/only.mp3",
       true,
       false,
       {f + "one/only.mp3", f + "one/only.mp3", f + "one/only.mp3"}},
      // Sorted case-sensitively, matched without regard to case; folders are skipped.
      {"next wraps in sorted order",
       f + "b.wav",
       false,
       true,
       {f + "b.wav", f + "c.WAV", f + "a.wav", f + "b.wav", f + "c.WAV"}},
      {"next from a file not listed", f + "zzz.wav", false, true, {f + "a.wav", f + "b.wav"}},
      {"next alone in its folder", f + "d.mp3", false, true, {f + "d.mp3", f + "d.mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cActionPlay action;
    action.SetPath(c.ex_path);
    action.Random = c.random;
    action.SetNext(c.next);
    for (const std::string& expected : c.picks) {
      // The path is set back to ExPath before each pick, so any progress comes from a place the
      // action remembers. With Next set, the first pick from b.wav gives b.wav itself, the second
      // c.WAV, and the third wraps to a.wav.
      action.CurrentPath = action.ExPath;
      action.PickNextFile();
      EXPECT_EQ(action.CurrentPath, expected);
    }
  }
}

TEST_F(PickNextFile, RandomChoosesAmongTheFolderFilesAnew) {
  const std::string f = mFolder.path() + "/";
  const std::set<std::string> wavs = {f + "a.wav", f + "b.wav", f + "c.WAV"};
  cActionPlay action;
  action.SetPath(f + "a.wav");
  action.Random = true;
  std::set<std::string> seen;
  // With three files about equally likely, 200 picks miss a given one with a chance near 10 to the
  // power of -35, so the comparison of the sets does not fail by luck.
  for (int i = 0; i < 200; ++i) {
    action.CurrentPath = action.ExPath;
    action.PickNextFile();
    ASSERT_EQ(wavs.count(action.CurrentPath), 1u) << action.CurrentPath;
    seen.insert(action.CurrentPath);
  }
  EXPECT_EQ(seen, wavs);  // the list is made anew for every pick, never stuck on one

  // A clone keeps the settings, not the walk; adopting takes the walk over.
  cActionPlay walker;
  walker.SetPath(f + "b.wav");
  walker.SetNext(true);
  walker.CurrentPath = walker.ExPath;
  walker.PickNextFile();
  std::unique_ptr<cAction> copy(walker.Clone(nullptr));
  auto* other = dynamic_cast<cActionPlay*>(copy.get());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->ExPath, walker.ExPath);
  EXPECT_TRUE(other->Next);
  EXPECT_TRUE(other->CurrentPath.empty());
  // Adopt returns false here and still takes the walk over: the next pick is c.WAV, where a fresh
  // clone would begin with b.wav.
  EXPECT_FALSE(other->Adopt(&walker));
  other->PickNextFile();
  EXPECT_EQ(other->CurrentPath, f + "c.WAV");
}

// ---------------------------------------------------------------------------
// The written form

std::string written(cActionPlay& action, std::string_view indent, std::string_view tag) {
  // EXPECT is used throughout because ASSERT needs a function without a result. The flow stands at
  // its end after writing, hence the Seek before the text is read back.
  cWriteFlow flow;
  EXPECT_TRUE(flow.OpenNew());
  EXPECT_TRUE(action.WriteRuneform(&flow, indent, tag));
  std::string text(static_cast<size_t>(flow.Total()), '\0');
  EXPECT_TRUE(flow.Seek(0));
  EXPECT_TRUE(flow.Read(text.data(), static_cast<int32_t>(text.size())));
  return text;
}

TEST(ActionRuneform, APlayActionIsWrittenAndReadBack) {
  cActionPlay action;
  action.Name = "Wake \"up\"";
  action.FRec = true;
  action.SilA = false;
  action.MQck = true;
  action.AcID = -42;
  action.SetPath("/home/me/My \"Songs\"/tune.mp3");
  action.Random = true;
  action.Volume = 37;
  action.SetVol = false;
  action.XOnEnd = true;
  const std::string text = written(action, "\t", "Act1");
  // Names are padded to six characters so that the equals signs line up, a quote inside a value is
  // doubled, and properties stand two blanks deeper than the given indent.
  EXPECT_EQ(text,
            "\t~[Act1 <type=PLAY>]\r\n"
            "\t  ~<Name  =\"Wake \"\"up\"\"\">\r\n"
            "\t  ~<FRec  =yes>\r\n"
            "\t  ~<SilA  =no>\r\n"
            "\t  ~<MQck  =yes>\r\n"
            "\t  ~<AcID  =-42>\r\n"
            "\t  ~<ExPath=\"/home/me/My \"\"Songs\"\"/tune.mp3\">\r\n"
            "\t  ~<Random=yes>\r\n"
            "\t  ~<Volume=37>\r\n"
            "\t  ~<SetVol=no>\r\n"
            "\t  ~<XOnEnd=yes>\r\n"
            "\t~]\r\n");

  // Followed by more text, so that the reader must stop at its closer.
  const std::string document = "head\r\n" + text + "~<Name=\"after\">\r\n";
  std::unique_ptr<cMemoryFlow> flow = cMemoryFlow::CreateFrom(document.data(), document.size());
  ASSERT_TRUE(flow->Open());
  cParserRuneform parser;
  ASSERT_TRUE(parser.Open(flow.get()));
  const rRFToken* token = parser.FirstToken();
  cActionPlay back;
  while (token != nullptr && token->kind != RFT_STRUCTURE) token = token->next;
  const rRFToken* opener = token;
  // A wrong tag is refused without moving the token, so the caller can still offer the same
  // structure to another reader. On success the token is left on the closer.
  EXPECT_FALSE(back.ReadRuneform(token, "Act2"));
  EXPECT_EQ(token, opener);
  ASSERT_TRUE(back.ReadRuneform(token, "act1"));  // tags compare as keys
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(token->kind, RFT_STRUCTURE_CLOSE);
  EXPECT_EQ(back.Name, action.Name);
  EXPECT_EQ(back.ExPath, action.ExPath);
  EXPECT_TRUE(back.FRec);
  EXPECT_FALSE(back.SilA);
  EXPECT_TRUE(back.MQck);
  EXPECT_EQ(back.AcID, -42);
  EXPECT_TRUE(back.Random);
  EXPECT_EQ(back.Volume, 37);
  EXPECT_FALSE(back.SetVol);
  EXPECT_TRUE(back.XOnEnd);
  EXPECT_EQ(written(back, "\t", "Act1"), text);

  // Written without line breaks, the first property is not lost.
  const std::string compact = "~[A <type=PLAY>]~<Volume=5>~<SetVol=ON>~<Name=\"n\">~]";
  flow = cMemoryFlow::CreateFrom(compact.data(), compact.size());
  ASSERT_TRUE(flow->Open());
  cParserRuneform compact_parser;
  ASSERT_TRUE(compact_parser.Open(flow.get()));
  token = compact_parser.FirstToken();
  cActionPlay tight;
  // Cleared first, so that the true below can only come from the text, where ON in capitals counts
  // as yes.
  tight.SetVol = false;
  ASSERT_TRUE(tight.ReadRuneform(token, "A"));
  EXPECT_EQ(tight.Volume, 5);
  EXPECT_TRUE(tight.SetVol);
  EXPECT_EQ(tight.Name, "n");
  EXPECT_EQ(token->kind, RFT_STRUCTURE_CLOSE);

  // This flow was never opened, so the write has nowhere to go.
  cWriteFlow closed;
  EXPECT_FALSE(action.WriteRuneform(&closed, "", "x"));  // a failed write is no success
  EXPECT_FALSE(action.WriteRuneform(nullptr, "", "x"));
}

}  // namespace
