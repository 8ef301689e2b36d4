#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/qsf_base_exception_log.h"
#include "tests/wait_until.h"
#include "skins/com_worker.h"

namespace {

using namespace std::chrono_literals;

// A task whose body counts steps until it is stopped or has made `steps`.
class cCountTask : public cWorker {
 public:
  // `gate`, when given, holds a body that ignores the stop until it is set.
  explicit cCountTask(int steps, std::atomic<bool>* gate = nullptr) : mSteps(steps), mGate(gate) {
    SetState(wsReady);
  }
  ~cCountTask() override { EndThread(); }
  void Run(TWorkerThread* thread) override {
    ranOnThread = thread != nullptr;
    for (int n = 0; n < mSteps; ++n) {
      if (mGate != nullptr) {
        while (!mGate->load()) std::this_thread::sleep_for(1ms);
      } else if (!Checkpoint()) {
        SetState(wsFailed);
        return;
      }
      steps.fetch_add(1);
      SetStatus("step " + std::to_string(n + 1));
      if (mSteps > 3) std::this_thread::sleep_for(1ms);
    }
    if (mThrow) throw std::runtime_error("body failed");
    SetState(wsFinished);
  }
  bool mThrow = false;
  std::atomic<int> steps{0};
  std::atomic<bool> ranOnThread{false};

 private:
  int mSteps;
  std::atomic<bool>* mGate;
};

template <class F>
bool eventually(F&& done) {
  return wait_until(deadline_in(20s), done);
}

TEST(Worker, InlineRunFinishesRaisesStatusAndRunsOnce) {
  cCountTask task(3);
  std::vector<std::string> seen;
  int done = 0;
  task.OnStatus = [&](const void* sender) {
    EXPECT_EQ(sender, &task);
    std::string text;
    task.GetStatus(text);
    seen.push_back(text);
  };
  task.OnDone = [&](const void*) { ++done; };
  EXPECT_TRUE(task.Start(false));
  EXPECT_FALSE(task.ranOnThread);
  EXPECT_EQ(task.State(), wsFinished);
  EXPECT_EQ(seen, (std::vector<std::string>{"step 1", "step 2", "step 3"}));
  EXPECT_EQ(done, 0) << "OnDone belongs to threaded runs";
  EXPECT_FALSE(task.Start(false)) << "a task runs once";
  EXPECT_FALSE(task.Start(true));
  EXPECT_EQ(task.steps, 3);
}

TEST(Worker, NotReadyTaskDoesNotStartAndThrowingBodyFails) {
  cWorker idle;
  EXPECT_FALSE(idle.Start(false));
  EXPECT_EQ(idle.State(), wsNotReady);
  EXPECT_FALSE(idle.HasProgress());
  EXPECT_EQ(idle.GetProgress(), 0);

  cCountTask task(1);
  task.mThrow = true;
  EXPECT_FALSE(task.Start(false));
  EXPECT_EQ(task.State(), wsFailed);
  ASSERT_NE(task.ExceptionLog(), nullptr);
  EXPECT_EQ(task.ExceptionLog()->Count(), 1u);
}

TEST(Worker, ThreadedRunRaisesDoneFromItsThread) {
  cCountTask task(5);
  std::atomic<const void*> sender{nullptr};
  std::atomic<int> done{0};
  task.OnDone = [&](const void* who) {
    sender = who;
    done.fetch_add(1);
  };
  ASSERT_TRUE(task.Start(true));
  ASSERT_TRUE(eventually([&] { return done.load() == 1; }));
  EXPECT_TRUE(task.ranOnThread);
  EXPECT_EQ(task.State(), wsFinished);
  EXPECT_NE(sender.load(), nullptr);
  EXPECT_NE(sender.load(), &task) << "the thread is the sender of its own OnDone";
  EXPECT_FALSE(task.IsRunning());
  EXPECT_TRUE(task.JoinEnded());
}

TEST(Worker, PauseHoldsTheBodyAndStopEndsItWithoutKilling) {
  cCountTask task(1000000);
  std::atomic<int> done{0};
  task.OnDone = [&](const void*) { done.fetch_add(1); };
  ASSERT_TRUE(task.Start(true));
  ASSERT_TRUE(eventually([&] { return task.steps.load() > 0; }));
  EXPECT_TRUE(task.IsRunning());
  task.Pause();
  EXPECT_FALSE(task.IsRunning());
  // Once paused the count stands still: at most the step under way ends. A
  // body that ignored the pause would count on through this span; one that
  // holds it passes whatever the scheduler does.
  const int paused_at = task.steps.load();
  std::this_thread::sleep_for(40ms);
  const int held = task.steps.load();
  EXPECT_LE(held, paused_at + 1);
  task.Resume();
  EXPECT_TRUE(task.IsRunning());
  ASSERT_TRUE(eventually([&] { return task.steps.load() > held; }));

  // Stopping a paused body wakes it; it ends at its next checkpoint.
  task.Pause();
  EXPECT_TRUE(task.Stop(true));
  EXPECT_TRUE(task.StopRequested());
  EXPECT_EQ(task.State(), wsFailed) << "the body saw the stop, not a kill";
  EXPECT_EQ(done.load(), 1);
  EXPECT_FALSE(task.IsRunning());
  EXPECT_TRUE(task.JoinEnded());
}

TEST(Worker, StopWaitsForALateBodyAndFreeingOneDoesNotBlock) {
  // Stop joins a body that sees the stop late; nothing is killed.
  std::atomic<bool> release{false};
  cCountTask task(1, &release);
  std::atomic<int> done{0};
  std::atomic<const void*> sender{nullptr};
  task.OnDone = [&](const void* who) {
    sender = who;
    done.fetch_add(1);
  };
  ASSERT_TRUE(task.Start(true));
  std::thread releaser([&] {
    std::this_thread::sleep_for(30ms);
    release = true;
  });
  EXPECT_TRUE(task.Stop(true));
  releaser.join();
  EXPECT_EQ(task.steps.load(), 1) << "the body ran to its end";
  EXPECT_EQ(task.State(), wsFinished) << "the body's own verdict";
  EXPECT_EQ(done.load(), 1);
  EXPECT_NE(sender.load(), &task) << "the thread reports its end";
  EXPECT_TRUE(task.JoinEnded());

  // Handing a running one on returns at once; the reaper frees it once the
  // body ends.
  std::atomic<bool> later{false};
  auto* running = new cCountTask(1, &later);
  ASSERT_TRUE(running->Start(true));
  worker_free(running);
  EXPECT_EQ(worker_reaper_pending(), 1u);
  later = true;
  ASSERT_TRUE(eventually([] { return worker_reaper_pending() == 0; }));
  worker_reaper_shut();
}

TEST(Worker, FreeingAnEndedOrIdleTaskIsImmediate) {
  worker_free(nullptr);
  worker_free(new cCountTask(1));
  auto* task = new cCountTask(1);
  ASSERT_TRUE(task->Start(true));
  ASSERT_TRUE(eventually([&] { return task->State() == wsFinished; }));
  worker_free(task);
  ASSERT_TRUE(eventually([] { return worker_reaper_pending() == 0; }));
}

}  // namespace
