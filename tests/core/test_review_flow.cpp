// Random operations on memory flows against a plain byte-string model: every
// flow's bytes, size and offset must follow what the model does.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "core/qsf_base.h"

namespace {

// Returns the whole content and puts the offset back afterwards, so that a comparison does not
// disturb the position the model is tracking.
std::string flow_bytes(cMemoryFlow& flow) {
  const int64_t offset = flow.Curr();
  std::string bytes(static_cast<size_t>(flow.Size()), '\0');
  EXPECT_TRUE(flow.Seek(0));
  if (!bytes.empty()) {
    EXPECT_TRUE(flow.Read(bytes.data(), static_cast<int32_t>(bytes.size())));
  }
  EXPECT_TRUE(flow.Seek(offset));
  return bytes;
}

std::string random_text(std::mt19937& random, int64_t size) {
  std::string text(static_cast<size_t>(size), '\0');
  // Letters only, so written bytes stand apart from the zeros that Insert and SetSize put in.
  for (char& c : text) c = static_cast<char>('a' + random() % 26);
  return text;
}

// One random step on flow and model, asserting each call succeeds.
void random_step(std::mt19937& random, cMemoryFlow& flow, std::string& model, int64_t& offset) {
  const auto size = static_cast<int64_t>(model.size());
  // Picks from 0 to n inclusive, so empty operations and positions at the very end occur too.
  const auto pick = [&](int64_t n) { return n <= 0 ? 0 : static_cast<int64_t>(random() % (n + 1)); };
  // Writes come most often, so the flow grows over many chunks.
  const uint32_t operation = random() % 10;
  // 7, 8 and 9 are turned into 0, which makes 4 of 10 steps writes; 6 falls to the default branch.
  switch (operation > 6 ? 0 : operation) {
    case 0: {  // write at the offset, overwriting then extending
      const std::string text = random_text(random, pick(40));
      ASSERT_TRUE(flow.Write(text.data(), static_cast<int32_t>(text.size())));
      // Replaces only what exists behind the offset: 4 bytes written at offset 3 of 5 overwrite 2
      // and extend the model to 7.
      model.replace(static_cast<size_t>(offset), std::min(text.size(), model.size() - offset), text);
      offset += static_cast<int64_t>(text.size());
      break;
    }
    case 1: {
      offset = pick(size);
      ASSERT_TRUE(flow.Seek(offset));
      break;
    }
    case 2: {
      const int64_t at = pick(size);
      const int64_t n = pick(30);
      ASSERT_TRUE(flow.Insert(static_cast<int32_t>(n), at));
      model.insert(static_cast<size_t>(at), static_cast<size_t>(n), '\0');
      // An insertion leaves the offset at the start of the new bytes, but one at the end leaves it
      // behind them.
      offset = at == size ? static_cast<int64_t>(model.size()) : at;
      break;
    }
    case 3: {
      const int64_t at = pick(size);
      const int64_t n = pick(size - at);
      ASSERT_TRUE(flow.Delete(static_cast<int32_t>(n), at));
      model.erase(static_cast<size_t>(at), static_cast<size_t>(n));
      offset = at;
      break;
    }
    case 4: {
      const int64_t n = pick(size - offset);
      std::string got(static_cast<size_t>(n), '\0');
      if (n > 0) {
        ASSERT_TRUE(flow.Read(got.data(), static_cast<int32_t>(n)));
        ASSERT_EQ(got, model.substr(static_cast<size_t>(offset), static_cast<size_t>(n)));
      }
      offset += n;
      break;
    }
    case 5: {
      const int64_t n = pick(size);
      // Crop takes its count from the end and leaves the offset at the new end.
      ASSERT_TRUE(flow.Crop(n));
      model.resize(static_cast<size_t>(size - n));
      offset = size - n;
      break;
    }
    default: {
      const int64_t n = pick(size + 20);
      ASSERT_TRUE(flow.SetSize(n));
      model.resize(static_cast<size_t>(n), '\0');
      // Setting the size moves the offset to the start, even when the size stays the same.
      offset = 0;
      break;
    }
  }
}

TEST(ReviewMemoryFlow, RandomOperationsFollowAByteStringModel) {
  std::mt19937 random(1234);
  // Tiny chunks make nearly every operation cross a chunk border; 64 also leaves room for steps
  // within one chunk.
  for (int64_t chunk_size : {1, 3, 7, 64}) {
    auto flow = cMemoryFlow::CreateSized(nullptr, 5, 0, chunk_size);
    ASSERT_TRUE(flow->Open());
    std::string model(5, '\0');
    int64_t offset = 0;
    for (int step = 0; step < 3000; ++step) {
      random_step(random, *flow, model, offset);
      // A failed ASSERT in random_step only leaves that function, so the loop has to stop here
      // itself.
      if (HasFatalFailure()) return;
      ASSERT_EQ(flow->Size(), static_cast<int64_t>(model.size()))
          << "chunk size " << chunk_size << " step " << step;
      ASSERT_EQ(flow->Curr(), offset) << "chunk size " << chunk_size << " step " << step;
      // Reading everything back is costly, so contents are compared every 50 steps, size and
      // offset after each one.
      if (step % 50 == 0) {
        ASSERT_EQ(flow_bytes(*flow), model) << "chunk size " << chunk_size << " step " << step;
      }
    }
    ASSERT_EQ(flow_bytes(*flow), model);
  }
}

}  // namespace
