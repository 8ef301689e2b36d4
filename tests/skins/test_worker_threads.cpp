// The skin loader on a thread of its own: the same skin as inline, its events
// on that thread, and a stop, a pause or freeing the task while it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/wait_until.h"
#include "skins/com_skins_loader.h"
#include "tests/skins/test_skin_document_support.h"
#include "tests/skins/test_xfile_support.h"
#include "tools/qmpack/qm_pack.h"

using namespace std::chrono_literals;

namespace {

const std::string kSample = std::string(CLOCK_SKINS_TESTDATA) + "/sample";

// A path that does not open reads as empty bytes, with no failure reported here.
tBytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  return tBytes(text.begin(), text.end());
}

tBytes sample_container() {
  // The tests below expect exactly three block reports for this container, "File Block: 1 of 3" to
  // "3 of 3". Packing more or fewer items here can change those texts and the number of status
  // events.
  cQmWriter writer;
  const tBytes document = read_file(kSample + "/skin.rf");
  EXPECT_TRUE(writer.AddDocument(std::string(document.begin(), document.end())));
  EXPECT_TRUE(writer.AddImage({20, 20, 1}, read_file(kSample + "/face.png")));
  EXPECT_TRUE(writer.AddImage({2, 5, 2}, read_file(kSample + "/hand.png")));
  tBytes svg;
  const tBytes plain = read_file(kSample + "/glyph.svg");
  // AddData stores the bytes as handed in, so the SVG is deflated before it goes in as item 10.
  EXPECT_TRUE(qm_deflate(plain.data(), plain.size(), svg));
  EXPECT_TRUE(writer.AddData(10, svg));
  return writer.Finish();
}

// A latch the test opens for a waiting event handler (at most 20 s).
struct rGate {
  std::mutex lock;
  std::condition_variable signal;
  bool open = false;
  void Open() {
    // The flag is set under the lock and stays set, so a Wait that starts after Open returns at
    // once.
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    signal.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> hold(lock);
    // The predicate is tested before sleeping and after each wakeup, so an early Open is not lost
    // and a spurious wakeup does not pass. False means 20 s went by unopened; the handlers ignore
    // it, so a failing test ends instead of hanging.
    return signal.wait_for(hold, 20s, [this] { return open; });
  }
};

bool wait_for(const std::function<bool()>& done) { return wait_until(deadline_in(20s), done); }

std::string status_of(const cWorker& task) {
  std::string text;
  task.GetStatus(text);
  return text;
}

// The inline run supplies the reference. The threaded skin is compared with it through write_skin,
// so the two have to serialize alike.
TEST(SkinLoaderThread, GivesTheSameSkinAsInlineWithItsEventsOnItsThread) {
  const tBytes bytes = sample_container();
  auto inline_flow = flow_over(bytes);
  cLoadSkin inline_task("", cnSkinSignature, inline_flow.get());
  ASSERT_TRUE(inline_task.Start(false));
  std::unique_ptr<rSkinClock> expected(inline_task.TakeClock());
  ASSERT_NE(expected, nullptr);

  auto flow = flow_over(bytes);
  cLoadSkin task("", cnSkinSignature, flow.get());
  const std::thread::id test_thread = std::this_thread::get_id();
  // The handler appends on the task's thread and the test thread reads the vector, so both take
  // this lock.
  std::mutex seen_lock;
  std::vector<std::thread::id> status_threads;
  std::atomic<int> done{0};
  std::atomic<bool> done_on_test_thread{false};
  std::atomic<const void*> done_sender{nullptr};
  task.OnStatus = [&](const void*) {
    std::lock_guard<std::mutex> hold(seen_lock);
    status_threads.push_back(std::this_thread::get_id());
  };
  task.OnDone = [&](const void* sender) {
    done_sender = sender;
    done_on_test_thread = std::this_thread::get_id() == test_thread;
    // Counted last: once the test thread sees 1, the sender and the thread check stored above are
    // visible too.
    done.fetch_add(1);
  };
  ASSERT_TRUE(task.Start(true));
  ASSERT_TRUE(wait_for([&] { return done.load() == 1; }));
  EXPECT_EQ(task.State(), wsFinished);
  EXPECT_FALSE(done_on_test_thread.load());
  EXPECT_NE(done_sender.load(), &task) << "the thread, not the task, reports its end";
  {
    std::lock_guard<std::mutex> hold(seen_lock);
    ASSERT_EQ(status_threads.size(), 3u);
    for (const auto& id : status_threads) EXPECT_NE(id, test_thread);
  }
  EXPECT_TRUE(task.JoinEnded());
  std::unique_ptr<rSkinClock> skin(task.TakeClock());
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(write_skin(*skin), write_skin(*expected));
  EXPECT_EQ(skin->clock_image_entry->Object()->ImageCount(), 1);
}

TEST(SkinLoaderThread, StopWithAbortMidLoadFailsWithoutASkin) {
  const tBytes bytes = sample_container();
  auto flow = flow_over(bytes);
  cLoadSkin task("", cnSkinSignature, flow.get());
  std::atomic<int> done{0};
  // The body stands in its first block until the stop has been asked for.
  task.OnStatus = [&](const void*) {
    if (status_of(task) == "File Block: 1 of 3") wait_for([&] { return task.StopRequested(); });
  };
  task.OnDone = [&](const void*) { done.fetch_add(1); };
  ASSERT_TRUE(task.Start(true));
  // The stop must not come before the first report, or the status would still be empty and the
  // final text check would fail.
  ASSERT_TRUE(wait_for([&] { return !status_of(task).empty(); }));
  // The handler waits on the task's own thread, so the stop asked for here is what releases it,
  // while this call waits for the body to end. OnDone has therefore been counted when the call
  // returns.
  EXPECT_TRUE(task.Stop(true));
  EXPECT_EQ(task.State(), wsFailed);
  EXPECT_EQ(task.TakeClock(), nullptr);
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(status_of(task), "File Block: 1 of 3");
  EXPECT_FALSE(task.IsRunning());
  EXPECT_FALSE(task.Start(true)) << "a task runs once";
}

TEST(SkinLoaderThread, PauseHoldsTheBodyAtItsNextBlockAndResumeFinishesIt) {
  const tBytes bytes = sample_container();
  auto flow = flow_over(bytes);
  cLoadSkin task("", cnSkinSignature, flow.get());
  // The first gate keeps the body inside its first report until the pause is set, so the pause
  // cannot arrive too late to hold the second block.
  rGate paused, second;
  std::atomic<bool> in_first{false};
  std::atomic<int> done{0};
  task.OnStatus = [&](const void*) {
    const std::string status = status_of(task);
    if (status == "File Block: 1 of 3") {
      in_first = true;
      paused.Wait();
    } else if (status == "File Block: 2 of 3") {
      second.Wait();
    }
  };
  task.OnDone = [&](const void*) { done.fetch_add(1); };
  ASSERT_TRUE(task.Start(true));
  ASSERT_TRUE(wait_for([&] { return in_first.load(); }));
  task.Pause();
  // IsRunning turns false as soon as the pause is asked for, although the body still stands in its
  // handler; State stays wsRunning through the pause.
  EXPECT_FALSE(task.IsRunning());
  paused.Open();
  // A body that ignored the pause would report its second block within this
  // span; one that holds it passes whatever the scheduler does.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(status_of(task), "File Block: 1 of 3");
  EXPECT_EQ(task.State(), wsRunning);
  EXPECT_EQ(done.load(), 0);
  task.Resume();
  // The second block's report holds the resumed body, so it is running.
  ASSERT_TRUE(wait_for([&] { return status_of(task) == "File Block: 2 of 3"; }));
  EXPECT_TRUE(task.IsRunning());
  second.Open();
  ASSERT_TRUE(wait_for([&] { return done.load() == 1; }));
  EXPECT_EQ(task.State(), wsFinished);
  EXPECT_EQ(status_of(task), "File Block: 3 of 3");
  std::unique_ptr<rSkinClock> skin(task.TakeClock());
  EXPECT_NE(skin, nullptr);
}

TEST(SkinLoaderThread, FreeingARunningOrPausedTaskEndsAndJoinsIt) {
  const tBytes bytes = sample_container();
  for (bool pause : {false, true}) {
    SCOPED_TRACE(pause ? "paused" : "running");
    auto flow = flow_over(bytes);
    auto task = std::make_unique<cLoadSkin>("", cnSkinSignature, flow.get());
    rGate go_on;
    std::atomic<bool> in_first{false};
    // The handler uses a plain pointer because reset() clears the unique_ptr before it runs the
    // destructor, and the body may still report until that destructor has joined it.
    cLoadSkin* raw = task.get();
    raw->OnStatus = [&, raw](const void*) {
      if (status_of(*raw) != "File Block: 1 of 3") return;
      in_first = true;
      go_on.Wait();
    };
    ASSERT_TRUE(task->Start(true));
    ASSERT_TRUE(wait_for([&] { return in_first.load(); }));
    // In the paused pass nobody resumes the body, so the destructor has to wake it or the join
    // would not return.
    if (pause) task->Pause();
    go_on.Open();
    // Freed here and not at the end of the scope: in_first and go_on are declared after task, so
    // they would be destroyed before it while the handler still refers to them.
    task.reset();  // the body ends at its next block; the skin built so far goes with the task
  }
}

}  // namespace
