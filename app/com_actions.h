// Actions: configurable jobs that run on a thread of their own, report a state
// and a status text, and record their failures. One kind is implemented:
// playing a sound or music file (cActionPlay).
//
// Threads. An action owns its TActionThread, which owns a joinable
// std::thread. The owner (the UI thread) only writes the stop and pause
// requests and reads the state, all atomics; the body publishes its final
// state last, after which the thread touches nothing of the action. A thread
// is never killed and never suspended: a stop is a request honoured at the
// body's next poll, and an action whose thread has not ended yet is handed to
// the reaper (action_free), which joins it and frees it off the UI thread.
//
// Paths are the system's own (they go to the multimedia layer as they are).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/qsf_base_array.h"
#include "core/qsf_base_companions.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_platform.h"
#include "core/qsf_thread.h"

struct rRFToken;

// ===========================================================================
// Kinds and states
// ===========================================================================

enum eActionKind : uint8_t {
  akNone = 0,
  akOpen = 1,
  akWall = 2,
  akPlay = 3,
  akPower = 4,
  akClock = 5,
  akCapt = 6,
  akMail = 7,
  akFtpUp = 8,
  akDownl = 9,
  akWait = 10,
  akGroup = 11,
};

// "OPEN" .. "GROUP" for 1..11, "NONE" for any other number.
std::string action_kind_name(uint32_t kind);

enum eActionState : uint8_t {
  asNotConfigured = 0,
  asReady = 1,
  asRunning = 2,
  asFinished = 3,
  asFailed = 4,
  asInterrupted = 5,  // kept for its text; no thread is ever killed, so no action ends in it
};

// ===========================================================================
// The thread
// ===========================================================================

class cAction;

// Who raised an OnFinish or OnStatus event: the action or its thread.
using tActionEvent = std::function<void(const void* sender)>;

// The action's thread: the shared owned thread, with the action as owner.
using TActionThread = TOwnedThread;

// ===========================================================================
// The action base
// ===========================================================================

class cAction : public cException, private cThreadOwner {
 public:
  cAction();
  // Asks a running thread to stop and joins it; action_free does the same
  // without blocking the caller.
  ~cAction() override;
  cAction(const cAction&) = delete;
  cAction& operator=(const cAction&) = delete;

  // Copies Name, FRec, SilA, MQck, AcID and the user tag into the target and
  // answers it (nullptr for none).
  virtual cAction* Clone(cAction* target) const;
  virtual bool Adopt(cAction* other) { return false; }
  bool IsKind(uint8_t kind) const { return kind == Kind(); }
  cAction* FindKind(uint8_t kind) { return kind == Kind() ? this : nullptr; }
  cAction* FindId(int32_t id) { return id == AcID ? this : nullptr; }
  virtual uint8_t Kind() const { return akNone; }
  virtual void UpdateState() {}
  // The job. Runs on the action's thread (or, for an inline run, on the
  // caller's) and ends by setting its final state with SetBodyState.
  virtual void Body(TActionThread* thread) {}
  virtual bool RunsInThread(bool inline_run) const { return true; }

  virtual std::string TestingText() const { return "Testing ..."; }
  virtual std::string RevertingText() const { return "   Wait please, Reverting Action ...   "; }

  virtual std::string StatusText() const;
  virtual std::string KindDescription() const = 0;
  virtual std::string SettingsDescription() const = 0;
  // Starts an action in state 1: on its thread (true) or, when it does not
  // run in a thread, inline (whether it finished). False in any other state.
  virtual bool Run(bool inline_run);
  // Requests the stop and answers at once; the body ends at its next poll and
  // the thread is joined when the action is freed.
  virtual bool Stop();
  // Pause and resume are requests the body polls; no thread is suspended.
  virtual void Pause();
  virtual void Resume();
  virtual bool IsRunning() const { return mRunning.load(std::memory_order_acquire); }
  virtual std::string StateText() const;
  virtual int32_t ActionCount() const { return 1; }
  virtual bool WriteRuneform(cWriteFlow* flow, std::string_view indent, std::string_view tag) {
    return false;
  }
  virtual bool ReadRuneform(const rRFToken*& token, std::string_view tag) { return false; }

  uint8_t State() const { return mState.load(std::memory_order_acquire); }
  const std::string& GetName() const { return Name; }
  // Stores the status text and raises OnStatus; called from the action's thread.
  void SetStatus(std::string_view text);
  // True when no thread remains: one whose body ended is joined here.
  bool JoinEnded();
  // Requests the stop of a running thread without waiting (action_free).
  void RequestStop();
  bool StopRequested() const { return mStopRequest.load(std::memory_order_acquire); }
  bool RunFlag() const { return mRunFlag; }

  std::string Name;
  bool SilA = true;
  bool FRec = false;  // copy failures into the global actions log
  bool MQck = false;
  int32_t AcID = -1;
  int32_t UserTag = 0;
  tActionEvent OnFinish;
  tActionEvent OnStatus;

 protected:
  void SetState(uint8_t state) { mState.store(state, std::memory_order_release); }
  void SetBodyState(uint8_t state) { mBodyState = state; }
  bool PauseRequested() const { return mPauseRequest.load(std::memory_order_acquire); }
  void SetPauseRequest(bool pause) { mPauseRequest.store(pause, std::memory_order_release); }
  // Copies the exception log into the actions log when FRec is set.
  void PublishLog();
  // Every class with a body ends the thread in its own destructor, so that
  // the body never runs on a half-destroyed object.
  void EndThread();

 private:
  void StartThread();
  // The thread's hooks: the body and its finish event; the stop request; the
  // final state, published last.
  void ThreadBody(TOwnedThread* thread) override;
  void ThreadStopRequested() override;
  void ThreadEnded() override;

  std::atomic<uint8_t> mState{asNotConfigured};
  uint8_t mBodyState = asFailed;  // written by the body only, published by whoever ran it
  std::atomic<bool> mStopRequest{false};
  std::atomic<bool> mPauseRequest{false};
  std::atomic<bool> mRunning{false};
  bool mRunFlag = false;
  std::unique_ptr<TActionThread> mThread;
  mutable std::mutex mStatusLock;
  std::string mStatus;
};

// Frees an action from the UI thread without waiting: at once when its
// thread has ended (or it has none), else after asking it to stop the reaper
// joins the thread and frees the action. Takes ownership.
void action_free(cAction* action);
// Actions handed to the reaper that it has not freed yet.
uint32_t action_reaper_pending();

// ===========================================================================
// File or folder actions
// ===========================================================================

class cActionFile : public cAction {
 public:
  cActionFile();
  ~cActionFile() override;

  cAction* Clone(cAction* target) const override;
  bool Adopt(cAction* other) override;
  void UpdateState() override;
  bool RunsInThread(bool inline_run) const override { return !inline_run && (Random || Next); }

  // Sets ExPath, drops the folder list and updates the state.
  void SetPath(std::string_view path);
  void SetNext(bool next);
  // Chooses CurrentPath among the files of its folder with its extension:
  // at random with Random, in sorted order (wrapping) with Next.
  void PickNextFile();
  void DropList();

  std::string ExPath;
  std::string CurrentPath;
  bool Random = false;
  bool Next = false;

 protected:
  std::unique_ptr<cCharStringsList> mList;
  uint32_t mCurrent = 0;  // position in mList, 0 for none
};

// ===========================================================================
// Playing a sound or music file
// ===========================================================================

class cActionPlay : public cActionFile {
 public:
  cActionPlay();
  ~cActionPlay() override;

  // Without a target a new action the caller owns; else copies into a
  // cActionPlay target.
  cAction* Clone(cAction* target) const override;
  uint8_t Kind() const override { return akPlay; }
  void Body(TActionThread* thread) override;
  bool RunsInThread(bool inline_run) const override { return true; }
  std::string KindDescription() const override { return "Play Music or Sound"; }
  std::string SettingsDescription() const override;
  void Pause() override { SetPauseRequest(true); }
  void Resume() override { SetPauseRequest(false); }
  bool IsRunning() const override { return !PauseRequested(); }
  bool WriteRuneform(cWriteFlow* flow, std::string_view indent, std::string_view tag) override;
  bool ReadRuneform(const rRFToken*& token, std::string_view tag) override;
  void UpdatePlayState();

  int32_t Volume = 100;  // percent, the wave-out volume at creation
  bool SetVol = true;
  bool XOnEnd = false;
  // Erase the temporary copy once played; only TemporaryPath is ever erased,
  // and only when it is a temporary file of ours.
  bool DeleteAfter = false;
  std::string TemporaryPath;

  // Time between two position polls.
  static constexpr std::chrono::milliseconds kPollInterval{15};

 private:
  bool PlayFile();
  void EraseTemporaryCopy();
};

// ===========================================================================
// The global actions log
// ===========================================================================

struct rActionsLogEntry {
  rDate date{};
  rTime time{};
  std::string message;
  std::string name;  // the action's name, or its kind description
};

// Failures of actions whose FRec is set. Read it under actions_log_lock().
class cActionsLog : public cObjectArray<rActionsLogEntry, cActionsLog> {
 public:
  cActionsLog() : cObjectArray(6, 1) {}
};

extern cActionsLog* gActionsLog;
std::mutex& actions_log_lock();

// Creates the actions log; the stop joins and frees what the reaper holds.
void com_actions_start();
void com_actions_stop();
