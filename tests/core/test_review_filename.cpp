// Random texts over the characters the file-name grammar cares about: every
// accessor answers without crashing, and every part it cuts is a piece of the
// text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/qsf_platform_file.h"

namespace {

TEST(ReviewFileName, RandomTextsGiveOnlyPiecesOfTheText) {
  std::mt19937 random(4242);
  const std::string alphabet = "ab.\\:?C";
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const size_t length = random() % 12;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    SCOPED_TRACE(text);
    cFileName name(text);
    for (const std::string* part : {&name.Path(), &name.Name(), &name.BaseName(), &name.Extension(),
                                    &name.LastFolder(), &name.Folder(1), &name.Folder(2)}) {
      ASSERT_NE(text.find(*part), std::string::npos) << "part " << *part;
    }
    cFileName renamed(text);
    renamed.SetBaseName("x");
  }
}

}  // namespace
