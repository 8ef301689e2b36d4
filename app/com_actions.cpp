/*
 * Plays a sound or music file through MCI on the action's own thread, while stop and pause reach
 * it as atomic flags that the playing loop polls. Run moves a ready action to asRunning and starts
 * the thread; the body picks a file, plays it and leaves its result in mBodyState, which
 * ThreadEnded publishes as the last step. In-order play keeps a sorted folder list between rounds,
 * and random play scans the folder anew for each draw. Failures go to the exception log and, with
 * FRec set, are copied into one global log behind gActionsLogLock. An action let go while its
 * thread still runs passes to the reaper, which com_actions_stop empties before it deletes that
 * log.
 */
#include "app/com_actions.h"
#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_strings.h"
#include "core/qsf_base_text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/RNDGen.h"
#include "core/thread_reaper.h"
#include "markup/qsf_parser_runeform.h"
#include "platform/mci.h"
#include "platform/win_shell.h"

cActionsLog* gActionsLog = nullptr;

namespace {

std::mutex gActionsLogLock;

// Actions whose threads had not ended when their owner let them go.

cThreadReaper& reaper() {
  static cThreadReaper instance;
  return instance;
}

// The file's name without its folder.
std::string file_part(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

bool ends_with_case_insensitive(const std::string& text, const std::string& end) {
  // The length test comes first because the unsigned subtraction below would wrap for a text
  // shorter than the ending.
  if (end.size() > text.size()) return false;
  return str_trim_upper(text.substr(text.size() - end.size())) == str_trim_upper(end);
}

// The failure of an MCI step: its text and the path between double quotes.
[[noreturn]] void fail_step(std::string_view step, const std::string& path) {
  raise_error(errRunTime, std::string(step) + "\"" + path + "\"");
}

// Doubling the inner quotes lets a reader tell them from the closing one: say "hi" becomes "say
// ""hi""".
std::string quoted_doubled(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Builds the wave-out volume, which holds one 16-bit level per channel, here the same for both. 50
// percent gives 32767.5, rounded to 0x8000, so the word is 0x80008000. The clamp matters because
// Volume can come unchecked from a read runeform.
uint32_t volume_word(int32_t percent) {
  double share = std::clamp(percent, 0, 100) / 100.0;
  uint32_t channel = static_cast<uint32_t>(std::lround(share * 0xFFFF));
  return channel | (channel << 16);
}

}  // namespace

std::string action_kind_name(uint32_t kind) {
  // The order must follow the values of eActionKind, since the kind is the index. 3 gives "PLAY",
  // and 12 is past the end and gives "NONE".
  static const char* const kNames[] = {"NONE", "OPEN", "WALL",  "PLAY",  "POWER", "CLOCK",
                                       "CAPT", "MAIL", "FTPUP", "DOWNL", "WAIT",  "GROUP"};
  return kind < std::size(kNames) ? kNames[kind] : "NONE";
}

std::mutex& actions_log_lock() {
  return gActionsLogLock;
}

void com_actions_start() {
  std::lock_guard<std::mutex> hold(gActionsLogLock);
  // A second start keeps the log that is there, with its entries.
  if (gActionsLog == nullptr) gActionsLog = new cActionsLog();
}

void com_actions_stop() {
  // The reaper is shut before the lock is taken: a body that is still ending may call PublishLog,
  // which needs the same lock, and waiting for it with the lock held would deadlock.
  reaper().Shut();
  std::lock_guard<std::mutex> hold(gActionsLogLock);
  delete gActionsLog;
  gActionsLog = nullptr;
}

// ===========================================================================
// The action's thread
// ===========================================================================

void cAction::ThreadBody(TOwnedThread* thread) {
  Body(thread);
  // The state still reads asRunning in this handler, because ThreadEnded publishes the final one
  // afterwards. An inline run calls Body directly and raises no OnFinish.
  if (OnFinish) OnFinish(thread);
}

void cAction::ThreadStopRequested() {
  mStopRequest.store(true, std::memory_order_release);
}

void cAction::ThreadEnded() {
  // Last of all: an owner that sees the final state may free the action.
  SetState(mBodyState);
}

// ===========================================================================
// cAction
// ===========================================================================

cAction::cAction() = default;

cAction::~cAction() {
  EndThread();
}

// Blocks until the body has noticed the request. Each destructor in the chain may call it, since
// the first call empties mThread and the later ones return at once.
void cAction::EndThread() {
  if (!mThread) return;
  mThread->RequestStop();
  mThread->Join();
  mThread.reset();
}

// Copies settings, not the run: state, thread, status text and event handlers stay the target's
// own. A fresh copy is therefore asNotConfigured until its UpdateState has run.
cAction* cAction::Clone(cAction* target) const {
  if (target == nullptr) return nullptr;
  target->Name = Name;
  target->FRec = FRec;
  target->SilA = SilA;
  target->MQck = MQck;
  target->AcID = AcID;
  target->UserTag = UserTag;
  return target;
}

std::string cAction::StatusText() const {
  std::lock_guard<std::mutex> hold(mStatusLock);
  return mStatus;
}

void cAction::SetStatus(std::string_view text) {
  {
    // The lock covers just the assignment. OnStatus is raised after it is released, so that a
    // handler can call StatusText, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> hold(mStatusLock);
    mStatus = text;
  }
  if (OnStatus) OnStatus(this);
}

std::string cAction::StateText() const {
  switch (State()) {
    case asReady:
      return "Ready for Action";
    case asRunning:
      return "Action is Running";
    case asFinished:
      return "Action finished OK";
    case asFailed:
      return "Failed to finish Action";
    case asInterrupted:
      return "Action interrupted by user.";
    default:
      return "Not Configured";
  }
}

// Needs the state asReady, so an action that has finished or failed must go through UpdateState
// before it can run again. The exception log is cleared and mRunFlag is set even when the answer
// is false.
bool cAction::Run(bool inline_run) {
  if (ExceptionLog() != nullptr) ExceptionLog()->Clear();
  mRunFlag = inline_run;
  if (State() != asReady) return false;
  // Both states are set before the thread starts, because a short body could publish its final
  // state first and would then be overwritten with asRunning. The asFailed preset makes a body
  // that sets no result count as failed.
  SetState(asRunning);
  mBodyState = asFailed;
  if (!RunsInThread(inline_run)) {
    Body(nullptr);
    SetState(mBodyState);
    return State() == asFinished;
  }
  return guard(this, false, [&] {
    try {
      StartThread();
    } catch (...) {
      // No thread will report a final state here, so the action is put into asFailed by hand;
      // otherwise it would stay asRunning for good.
      mThread.reset();
      mRunning.store(false, std::memory_order_release);
      SetState(asFailed);
      throw;
    }
    return true;
  });
}

void cAction::StartThread() {
  if (mThread) return;
  mStopRequest.store(false, std::memory_order_release);
  // The conversion is written out because cThreadOwner is a private base, which make_unique could
  // not convert to from outside the class.
  mThread = std::make_unique<TActionThread>(static_cast<cThreadOwner*>(this));
  mRunning.store(true, std::memory_order_release);
  mThread->Start();
}

void cAction::RequestStop() {
  if (mThread) mThread->RequestStop();
}

bool cAction::Stop() {
  RequestStop();
  return true;
}

void cAction::Pause() {
  SetPauseRequest(true);
  mRunning.store(false, std::memory_order_release);
}

void cAction::Resume() {
  SetPauseRequest(false);
  mRunning.store(mThread != nullptr, std::memory_order_release);
}

bool cAction::JoinEnded() {
  if (!mThread) return true;
  // Ended is asked before Join so that the caller is not held up by a body still at work.
  if (!mThread->Ended()) return false;
  mThread->Join();
  mThread.reset();
  return true;
}

void cAction::PublishLog() {
  cExceptionLog* log = ExceptionLog();
  if (!FRec || log == nullptr || log->Count() == 0) return;
  // Entries need a name a reader can recognise, so an unnamed action goes in under its kind
  // description.
  std::string name = Name.empty() ? KindDescription() : Name;
  std::lock_guard<std::mutex> hold(gActionsLogLock);
  if (gActionsLog == nullptr) return;
  for (uint32_t i = 1; i <= log->Count(); ++i) {
    const rExceptionLog* record = log->Record(i);
    gActionsLog->AppendObject(rActionsLogEntry{record->date, record->time, record->text, name});
  }
}

void action_free(cAction* action) {
  if (action == nullptr) return;
  // The stop is requested before the test, so a thread that is still busy is already on its way
  // out when the reaper gets it. The caller must not use the pointer afterwards in either case.
  action->RequestStop();
  if (action->JoinEnded())
    delete action;
  else
    reaper().Add(std::unique_ptr<cBase>(action));
}

uint32_t action_reaper_pending() {
  return reaper().Pending();
}

// ===========================================================================
// cActionFile
// ===========================================================================

cActionFile::cActionFile() = default;

cActionFile::~cActionFile() {
  EndThread();
}

cAction* cActionFile::Clone(cAction* target) const {
  auto* file = dynamic_cast<cActionFile*>(target);
  // A target of another class comes back untouched, without even the base settings. The folder
  // list is not copied; the copy builds its own at its first pick.
  if (file == nullptr) return target;
  cAction::Clone(file);
  file->ExPath = ExPath;
  file->Random = Random;
  file->Next = Next;
  return file;
}

bool cActionFile::Adopt(cAction* other) {
  auto* file = dynamic_cast<cActionFile*>(other);
  if (file == nullptr || file == this) return false;
  mList = std::move(file->mList);
  mCurrent = file->mCurrent;
  file->mCurrent = 0;
  return false;
}

void cActionFile::UpdateState() {
  // A path made up of spaces counts as empty and leaves the action not configured.
  SetState(str_trim_right(ExPath).empty() ? asNotConfigured : asReady);
}

void cActionFile::SetPath(std::string_view path) {
  ExPath = path;
  DropList();
  UpdateState();
}

void cActionFile::SetNext(bool next) {
  Next = next;
  DropList();
}

void cActionFile::DropList() {
  mList.reset();
  mCurrent = 0;
}

// The caller sets CurrentPath first, since folder and extension are taken from it. With Next, the
// first call finds that same file and later calls step on: for a.wav, b.wav and c.wav starting at
// b.wav, three calls give b, c and a. Without a usable list CurrentPath stays as it was.
void cActionFile::PickNextFile() {
  if (!Random && !Next) return;
  if (!mList) {
    namespace fs = std::filesystem;
    const fs::path current(CurrentPath);
    const std::string extension = current.extension().string();
    if (extension.empty()) return;
    const fs::path folder = current.parent_path();
    auto list = std::make_unique<cCharStringsList>();
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing. The scan then ends
    // with the names read so far, possibly none.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
         it.increment(error)) {
      std::error_code ignored;
      if (it->is_directory(ignored)) continue;
      const std::string name = it->path().filename().string();
      if (!ends_with_case_insensitive(name, extension)) continue;
      // A file given without a folder is listed without one too, so the lookup below compares
      // paths of the same form.
      list->Add(folder.empty() ? name : (folder / name).string());
    }
    if (Next) list->Sort(0);
    mList = std::move(list);
    mCurrent = 0;
    if (Random) {
      if (mList->Count() > 1) {
        random_begin();
        // r counts from zero and the list from one: with five files, 0 to 4 becomes 1 to 5.
        int32_t r = random_below(static_cast<int32_t>(mList->Count()));
        random_end();
        CurrentPath = *mList->Text(static_cast<uint32_t>(r) + 1);
      }
    } else if (mList->Count() > 0) {
      const std::string* found = mList->Search(CurrentPath, 0);
      if (found == nullptr) found = mList->Find(CurrentPath, 0);
      // The position is found by comparing string addresses, so equal texts are not mixed up. A
      // file that is not in the list leaves the position at 1, the first file.
      mCurrent = 1;
      for (uint32_t i = 1; found != nullptr && i <= mList->Count(); ++i) {
        if (mList->Text(i) == found) mCurrent = i;
      }
      CurrentPath = *mList->Text(mCurrent);
    }
  } else if (Next && mList->Count() > 0) {
    mCurrent = mCurrent >= mList->Count() ? 1 : mCurrent + 1;
    CurrentPath = *mList->Text(mCurrent);
  }
  // The list is kept for Next alone, which needs its position. A random draw scans again, so files
  // added meanwhile can be drawn.
  if (!Next) DropList();
}

// ===========================================================================
// cActionPlay
// ===========================================================================

cActionPlay::cActionPlay() {
  // Starts at full level, so Volume comes out as 100 if the query writes nothing. The low word is
  // the left channel: 0x8000 gives 50 percent.
  uint32_t volume = 0xFFFFFFFFu;
  waveOutGetVolume(nullptr, &volume);
  Volume = static_cast<int32_t>(std::lround((volume & 0xFFFF) * 100.0 / 0xFFFF));
}

cActionPlay::~cActionPlay() {
  // The thread ends first, because a running body may still have the temporary copy open.
  EndThread();
  // A copy that never got played is no less ours to remove.
  EraseTemporaryCopy();
}

cAction* cActionPlay::Clone(cAction* target) const {
  cActionPlay* play = target == nullptr ? new cActionPlay() : dynamic_cast<cActionPlay*>(target);
  if (play == nullptr) return target;
  cActionFile::Clone(play);
  // DeleteAfter and TemporaryPath are left out, so a clone does not erase a file that belongs to
  // the original.
  play->Volume = Volume;
  play->SetVol = SetVol;
  play->XOnEnd = XOnEnd;
  return play;
}

std::string cActionPlay::SettingsDescription() const {
  std::string text = Random ? "Random File" : "Selected File";
  if (XOnEnd) text += ", Play Next";
  return text + " (Volume " + int_to_str(Volume) + "%)";
}

void cActionPlay::UpdatePlayState() {
  cActionFile::UpdateState();
}

void cActionPlay::EraseTemporaryCopy() {
  if (DeleteAfter && !TemporaryPath.empty()) temporary_file_erase(TemporaryPath);
}

void cActionPlay::Body(TActionThread* thread) {
  uint8_t final_state = asFailed;
  bool stopped = false;
  try {
    // Random wins over in-order play; with both XOnEnd and Random set, each round draws a new
    // file.
    Next = XOnEnd && !Random;
    CurrentPath = ExPath;
    PickNextFile();
    if (SetVol) waveOutSetVolume(nullptr, volume_word(Volume));
    for (;;) {
      stopped = PlayFile();
      if (stopped || !XOnEnd) break;
      // Going back to ExPath keeps the search in the configured folder and extension, and gives a
      // file to play when the list is empty.
      CurrentPath = ExPath;
      PickNextFile();
    }
    final_state = asFinished;
  } catch (const std::exception& e) {
    log_exception(e, this);
  }
  // Played, stopped or failed: the temporary copy is not needed any more.
  EraseTemporaryCopy();
  // stopped is set by PlayFile's return, so a stop whose closing step throws counts as a failure.
  // After a normal stop PublishLog is not called.
  if (stopped) {
    // The shell counts a stopped sound as finished; its log says what happened.
    log_exception(
        exError(errAlgorithmBreak, nullptr, "Playback stopped. \"" + CurrentPath + "\"", rCodePlace::Here()),
        this);
  } else {
    PublishLog();
  }
  SetBodyState(final_state);
}

// Plays CurrentPath to its end; true when a stop request ended it.
bool cActionPlay::PlayFile() {
  const std::string name = file_part(CurrentPath);
  const std::string playing = "Playing \"" + name + "\" ...";
  const std::string paused_text = "\"" + name + "\" paused ...";
  SetStatus(playing);

  MCI_OPEN_PARMS open;
  open.lpstrDeviceType = "";
  open.lpstrElementName = CurrentPath.c_str();
  // Without MCI_OPEN_TYPE the device is chosen by the file's extension. A failure here needs no
  // close, because no device was opened.
  if (mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, &open) != 0)
    fail_step("Can't open multimedia device. ", CurrentPath);
  const MCIDEVICEID device = open.wDeviceID;

  auto status = [&](uint32_t item, std::string_view step) {
    MCI_STATUS_PARMS params;
    params.dwItem = item;
    if (mciSendCommand(device, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, &params) != 0)
      fail_step(step, CurrentPath);
    return static_cast<int64_t>(params.dwReturn);
  };
  auto command = [&](uint32_t message, uintptr_t flags, std::string_view step) {
    MCI_GENERIC_PARMS params;
    if (mciSendCommand(device, message, flags, &params) != 0) fail_step(step, CurrentPath);
  };
  auto close = [&] {
    MCI_GENERIC_PARMS params;
    bool closed = mciSendCommand(device, MCI_CLOSE, MCI_WAIT, &params) == 0;
    // The erase waits for the close, since the device holds the file open until then.
    if (CurrentPath == TemporaryPath) EraseTemporaryCopy();
    if (!closed) fail_step("Can't close multimedia device. ", CurrentPath);
  };

  bool stopped = false;
  try {
    const int64_t length = status(MCI_STATUS_LENGTH, "Can't retrieve media length. ");
    MCI_PLAY_PARMS play;
    // Without MCI_WAIT the command returns while the sound plays, which lets this thread poll for
    // requests.
    if (mciSendCommand(device, MCI_PLAY, 0, &play) != 0) fail_step("Can't start playing. ", CurrentPath);
    // A pause asked for while the device opened holds from the first poll on;
    // dropping it here would leave the owner believing the sound paused.
    bool paused = false;
    for (;;) {
      const int64_t position = status(MCI_STATUS_POSITION, "Can't read now playing position. ");
      // Stop is tested before the end of the sound, so a request seen in the last poll still
      // counts as a stop. While paused, the position stays below the length and the loop goes on
      // until a resume or a stop.
      if (StopRequested()) {
        command(MCI_STOP, MCI_WAIT, "Can't stop media play. ");
        stopped = true;
        break;
      }
      if (PauseRequested() && !paused) {
        command(MCI_PAUSE, MCI_WAIT, "Can't pause media play. ");
        paused = true;
        SetStatus(paused_text);
      } else if (!PauseRequested() && paused) {
        command(MCI_RESUME, MCI_WAIT, "Can't resume media play. ");
        paused = false;
        SetStatus(playing);
      }
      if (position >= length) break;
      // The device plays on by itself; polling it without a pause would only
      // keep a core busy for the whole sound.
      std::this_thread::sleep_for(kPollInterval);
    }
  } catch (const std::exception&) {
    close();  // a failing close replaces the step's failure
    throw;
  }
  close();
  return stopped;
}

// Writes the keys that ReadRuneform looks up, so a new setting has to be added in both.
// CurrentPath, Next and the temporary copy belong to a run and are not saved.
bool cActionPlay::WriteRuneform(cWriteFlow* flow, std::string_view indent, std::string_view tag) {
  if (flow == nullptr) return false;
  return guard(this, false, [&] {
    const std::string lead(indent);
    auto yes_no = [](bool b) { return bool_to_str(b, 8); };
    flow->WriteLine(lead + "~[" + std::string(tag) + " <type=" + action_kind_name(Kind()) + ">]");
    flow->WriteLine(lead + "  ~<Name  =" + quoted_doubled(Name) + ">");
    flow->WriteLine(lead + "  ~<FRec  =" + yes_no(FRec) + ">");
    flow->WriteLine(lead + "  ~<SilA  =" + yes_no(SilA) + ">");
    flow->WriteLine(lead + "  ~<MQck  =" + yes_no(MQck) + ">");
    flow->WriteLine(lead + "  ~<AcID  =" + int_to_str(AcID) + ">");
    flow->WriteLine(lead + "  ~<ExPath=" + quoted_doubled(ExPath) + ">");
    flow->WriteLine(lead + "  ~<Random=" + yes_no(Random) + ">");
    flow->WriteLine(lead + "  ~<Volume=" + int_to_str(Volume) + ">");
    flow->WriteLine(lead + "  ~<SetVol=" + yes_no(SetVol) + ">");
    flow->WriteLine(lead + "  ~<XOnEnd=" + yes_no(XOnEnd) + ">");
    flow->WriteLine(lead + "~]");
    return true;
  });
}

// Keys that are absent leave their fields as they were. The state is not updated here, so
// UpdateState has to follow before Run. On success token stands at the closing token, or is null
// when the tokens run out first.
bool cActionPlay::ReadRuneform(const rRFToken*& token, std::string_view tag) {
  rRFMatch match;
  if (!match_structure(token, tag, "", &match)) return false;
  // The opener's attribute list belongs to the opener's own token here, so
  // the properties start right after it.
  const rRFToken* at = token->next;
  struct rText {
    const char* key;
    std::string* field;
  };
  struct rFlag {
    const char* key;
    bool* field;
  };
  struct rNumber {
    const char* key;
    int32_t* field;
  };
  const rText texts[] = {{"Name", &Name}, {"ExPath", &ExPath}};
  const rFlag flags[] = {{"FRec", &FRec},     {"SilA", &SilA},     {"MQck", &MQck},
                         {"Random", &Random}, {"SetVol", &SetVol}, {"XOnEnd", &XOnEnd}};
  const rNumber numbers[] = {{"AcID", &AcID}, {"Volume", &Volume}};
  for (; at != nullptr && !is_closing_token(at, match); at = at->next) {
    if (at->kind != RFT_PROPERTIES) continue;
    rRFProperty* property = nullptr;
    for (const rText& t : texts) {
      if (find_property(at, t.key, property)) value_as_string(property, *t.field);
    }
    for (const rFlag& f : flags) {
      std::string text;
      if (find_property(at, f.key, property)) *f.field = value_as_string(property, text) && str_to_bool(text);
    }
    for (const rNumber& n : numbers) {
      if (find_property(at, n.key, property)) value_as_integer(property, *n.field);
    }
  }
  token = at;
  // ExPath may have changed, and a list from the former folder would send in-order play to the
  // wrong files.
  DropList();
  return true;
}
