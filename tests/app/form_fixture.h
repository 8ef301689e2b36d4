// The set-up the main window's tests share: a settings record of their own,
// the program (and so its settings file) in a folder of the test's, and the
// skin's time from the fixed clock at 2026-12-19 10:08:30. The window itself
// is the test's to make; the tear-down frees it before the rest is undone.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <memory>

#include "app/com_clock_form.h"
#include "app/installs.h"
#include "app/installs_settings.h"
#include "core/qsf_platform.h"
#include "skins/com_skins_time.h"
#include "tests/app/clock_test_support.h"

namespace clock_test {

class FormFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mFolder.isValid());
    gAppCommons = &mSettings;
    installs_take_program_path((mFolder.path() + "/larkspur-clock").toStdString());
    app_settings_forget_unreadable();
    gFixedNow = datetime_encode(rDate{19, 12, 2026, 0}, rTime{10, 8, 30, 0});
    mOldSource = skin_time_source_set(fixed_now);
  }
  void TearDown() override {
    mForm.reset();
    skin_time_source_set(mOldSource);
    installs_take_program_path("");
    gAppCommons = nullptr;
  }

  QTemporaryDir mFolder;
  rAppCommons mSettings;
  std::unique_ptr<TFormClock> mForm;
  tSkinTimeSource mOldSource = nullptr;
};

}  // namespace clock_test
