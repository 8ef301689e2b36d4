// The skin loader: a task that turns a skin container (a file, or a flow the
// caller holds) into a ready clock skin, with every picture decoded and
// every picture and data block handed to the entries that name them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "skins/com_skins_clock.h"
#include "skins/com_worker.h"

class cLoadSkin : public cWorker {
 public:
  // Without a source flow the named file is opened, for reading only.
  cLoadSkin(std::string_view file_name, std::string_view signature, cFlow* source = nullptr);
  ~cLoadSkin() override;

  void Run(TWorkerThread* thread) override;
  // With abort, the body ends at its next block.
  bool Stop(bool abort) override;
  bool HasProgress() const override { return true; }
  int32_t GetProgress() const override { return mPercent.load(std::memory_order_acquire); }

  // The loaded skin, once, after a load that finished; nullptr otherwise.
  rSkinClock* TakeClock();
  // Reports the block about to be read, first waiting out a pause; false
  // once an abort or a stop is asked for.
  bool ReportBlock(int32_t block, int32_t total);

 private:
  cFlow* mSource;  // borrowed
  std::string mFileName;
  std::string mSignature;
  std::unique_ptr<rSkinClock> mSkin;
  int32_t mLastBlock = 0;
  std::atomic<int32_t> mPercent{0};
  std::atomic<bool> mAbort{false};
};
