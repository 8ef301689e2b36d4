// What the clock window's tests share: a fixed clock for the skin's time
// source, the fixture documents, a skin read from a document, and the null
// desktop backend the offscreen platform runs with.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_flow.h"
#include "core/qsf_platform.h"
#include "platform/win_desktop.h"
#include "skins/com_skins_clock.h"

namespace clock_test {

// The time the tests set; fixed_now is handed to skin_time_source_set.
inline TDateTime gFixedNow = 0;
inline TDateTime fixed_now() {
  return gFixedNow;
}

// The text of a document of the app tests' data folder.
inline std::string app_document(const std::string& name) {
  std::ifstream in(std::string(CLOCK_APP_DATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A skin read from the document; a failed read fails the test with the
// skin's log.
inline std::unique_ptr<rSkinClock> skin_from(const std::string& document) {
  auto flow = cMemoryFlow::CreateFrom(document.data(), static_cast<int64_t>(document.size()));
  if (!flow->IsOpened()) flow->Open();
  auto skin = std::make_unique<rSkinClock>();
  const bool loaded = skin->LoadFromFlow(flow.get());
  EXPECT_TRUE(loaded);
  if (!loaded && skin->ExceptionLog() != nullptr)
    for (uint32_t i = 1; i <= skin->ExceptionLog()->Count(); ++i)
      ADD_FAILURE() << skin->ExceptionLog()->Record(i)->text;
  return skin;
}

inline cDesktopNull& null_backend() {
  auto* backend = dynamic_cast<cDesktopNull*>(&desktop_backend());
  EXPECT_NE(backend, nullptr) << "the offscreen platform has the null backend";
  return *backend;
}

}  // namespace clock_test
