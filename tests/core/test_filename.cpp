/*
 * Checks cFileName, which splits a backslash-separated name into path, base name, extension and
 * folder levels, and the functions that turn such names into native slash names and back. Tables
 * of texts run through the scanner first: accepted texts must give their parts, refused ones a
 * code and the offset where scanning stopped. The accessors record that code as the last error,
 * while scan_buffer and file_name_to_native throw it. Later tests change a name through Assign,
 * SetBaseName, Expand and Clone after its parts were read, so that stale cached parts would show.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/qsf_platform_file.h"

namespace {

struct rNameCase {
  const char* text;
  const char* path;
  const char* name;
  const char* base_name;
  const char* extension;
  int32_t levels;
};

// Accepted names, one or more per state of the scanner and per way a text can end.
const rNameCase kNameCases[] = {
    {"C:\\Program Files\\App\\app.exe", "C:\\Program Files\\App\\", "app.exe", "app", ".exe", 3},
    {"archive.tar.gz", "", "archive.tar.gz", "archive.tar", ".gz", 0},
    {"file.", "", "file.", "file.", "", 0},                    // trailing dot: part of the name
    {"...", "", "...", "...", "", 0},                          // dots alone: a name
    {".profile", "", ".profile", "", ".profile", 0},           // one leading dot: all extension
    {"x\\.y.z", "x\\", ".y.z", ".y", ".z", 1},                 // leading dot, then another
    {"..a", "", "..a", ".", ".a", 0},                          // C13 "." then C14
    {"..\\x.txt", "..\\", "x.txt", "x", ".txt", 1},            // ".." only as a folder
    {"a\\..\\b", "a\\..\\", "b", "b", "", 2},                  // ".." after a folder
    {"a.b.c\\d", "a.b.c\\", "d", "d", "", 1},                  // C14 "\"
    {"\\", "\\", "", "", "", 1},                               // A1 at the end
    {"\\dir\\f.txt", "\\dir\\", "f.txt", "f", ".txt", 2},      // A1 other
    {"\\.x", "\\", ".x", "", ".x", 1},                         // A1 "."
    {"a", "", "a", "a", "", 0},                                // B10 at the end
    {"a\\b", "a\\", "b", "b", "", 1},                          // B10 "\"
    {"a.b", "", "a.b", "a", ".b", 0},                          // B10 "."
    {"1abc", "", "1abc", "1abc", "", 0},                       // A0 other
    {"C:", "C:", "", "", "", 0},                               // C10 at the end
    {"C:file", "C:", "file", "file", "", 0},                   // C10 other
    {"C:.x", "C:", ".x", "", ".x", 0},                         // C10 "."
    {"C:\\", "C:\\", "", "", "", 1},                           // C10 "\" then the end in C11
    {"C:\\dir\\*.txt", "C:\\dir\\", "*.txt", "*", ".txt", 2},  // wildcards are ordinary
    {"a?b", "", "a?b", "a?b", "", 0},
    {"\\\\server\\share", "\\\\server\\", "share", "share", "", 0},
    {"\\\\server\\share\\dir\\f", "\\\\server\\share\\dir\\", "f", "f", "", 2},
    {"\\\\?\\C:\\dir\\f", "C:\\dir\\", "f", "f", "", 2},  // B0 letter
    {"\\\\?\\x.txt", "", "x.txt", "x", ".txt", 0},
    {"\\\\?\\.x", "", ".x", "", ".x", 0},                               // B0 "."
    {"\\\\?\\1a", "", "1a", "1a", "", 0},                               // B0 other
    {"\\\\?\\\\a", "\\", "a", "a", "", 1},                              // B0 "\", B1 other
    {"\\\\?\\\\.a", "\\", ".a", "", ".a", 1},                           // B1 "."
    {"\\\\?\\\\\\srv\\share\\f", "\\\\srv\\share\\", "f", "f", "", 1},  // B1 "\", B2 other
};

// Path is asked first, so its check of the last error covers the first reading of the text. The
// second check comes after the other parts have been asked for.
TEST(FileNameScanner, AcceptedNamesGiveTheirParts) {
  for (const rNameCase& c : kNameCases) {
    SCOPED_TRACE(c.text);
    cFileName name(c.text);
    EXPECT_EQ(name.Path(), c.path);
    EXPECT_EQ(name.LastError(), 0);
    EXPECT_EQ(name.Name(), c.name);
    EXPECT_EQ(name.BaseName(), c.base_name);
    EXPECT_EQ(name.Extension(), c.extension);
    EXPECT_EQ(name.Levels(), c.levels);
    EXPECT_EQ(name.LastError(), 0);
  }
}

// One refused text with the code and message it must raise. The text is a std::string because one
// row holds a NUL, where a plain C string would end.
struct rRefusedCase {
  std::string text;
  int32_t code;
  const char* message;
};

// Offsets count from 0. Code 300 gives the place of the refused character, so "dir\a<b" stops at
// 5. Code 301 gives the character that broke the sequence, so "a\...\b" also stops at 5, at the
// backslash after the dots. Code 302 gives the length of the text, since the end came too early: 8
// for "\\server".
const rRefusedCase kRefusedCases[] = {
    // Refused characters; right after a first letter the text leaves ":" out.
    {"a/b", 300, "{#0..#31,<>/\"| at offs 1}"},
    {"ab/c", 300, "{#0..#31,<>/:\"| at offs 2}"},
    {"ab:c", 300, "{#0..#31,<>/:\"| at offs 2}"},
    {"C::", 300, "{#0..#31,<>/:\"| at offs 2}"},
    {"xy\"z", 300, "{#0..#31,<>/:\"| at offs 2}"},
    {"dir\\a<b", 300, "{#0..#31,<>/:\"| at offs 5}"},
    {"a>", 300, "{#0..#31,<>/\"| at offs 1}"},
    {"ab|", 300, "{#0..#31,<>/:\"| at offs 2}"},
    {"a\x1f", 300, "{#0..#31,<>/\"| at offs 1}"},
    {std::string("ab\0c", 4), 300, "{#0..#31,<>/:\"| at offs 2}"},
    {":a", 300, "{#0..#31,<>/:\"| at offs 0}"},
    // Sequences.
    {".\\x.txt", 301, "{.\\ at offs 1}"},
    {"a\\...\\b", 301, "{.\\ at offs 5}"},
    {"a\\\\b", 301, "{\\\\ at offs 2}"},
    {"\\\\\\x", 301, "{\\\\\\ at offs 2}"},
    {"\\\\?x", 301, "{\\\\?x at offs 3}"},
    {"\\\\?\\\\\\?", 301, "{\\\\? at offs 6}"},
    {"\\\\?\\\\\\\\", 301, "{\\\\\\ at offs 6}"},
    {"\\\\server\\\\x", 301, "{\\\\ at offs 9}"},
    // Unfinished at the end of the text.
    {"\\\\", 302, "{\\\\ at offs 2}"},
    {"\\\\?", 302, "{\\\\? at offs 3}"},
    {"\\\\server", 302, "{\\\\UNC at offs 8}"},
    {"\\\\server\\", 302, "{\\\\UNC at offs 9}"},
};

// Calls scan_buffer directly, because it throws the full error with its message, where the
// accessors keep the code alone.
TEST(FileNameScanner, RefusedNamesRaiseTheirCodeAndPlace) {
  for (const rRefusedCase& c : kRefusedCases) {
    SCOPED_TRACE(c.text);
    cFileName name(c.text);
    rFileNameScan scan;
    try {
      name.scan_buffer(scan);
      // Without this line an accepted name would pass unnoticed, as no exception means no check
      // runs. It records the failure and lets the loop go on to the next row.
      ADD_FAILURE() << "accepted";
    } catch (const exError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_EQ(e.Message(), c.message);
      // The error carries the address of the function that turns its code into text, so the
      // comparison is between function pointers.
      EXPECT_EQ(e.Record().error_text, &filename_error_text);
    }
  }
}

// One bad character empties every part asked for here, even the path, although "C:\dir\" before it
// is well formed. The whole text can still be read, because FullName does not depend on the scan
// succeeding.
TEST(FileNameScanner, RefusedNameStaysAssignedWithEmptyParts) {
  cFileName name("C:\\dir\\a|b.txt");
  EXPECT_EQ(name.Name(), "");
  EXPECT_EQ(name.LastError(), 300);
  EXPECT_EQ(name.Path(), "");
  EXPECT_EQ(name.LastError(), 300);
  EXPECT_EQ(name.LastFolder(), "");
  EXPECT_EQ(name.LastError(), 300);
  EXPECT_TRUE(name.IsAssigned());
  EXPECT_EQ(name.FullName(), "C:\\dir\\a|b.txt");
  // FullName succeeds on a refused name and so clears the 300 that the part accessors left. Code
  // that wants the reason must ask for it before this call.
  EXPECT_EQ(name.LastError(), 0);
}

// The positions are offsets into the stored text, prefix included. In \\?\C:\dir\f.txt the drive
// letter is at 4, the root backslash at 6, the name at 11 and the dot of the extension at 12;
// offset ends at 16, the length of the text.
TEST(FileNameScanner, PositionsOfAPrefixedName) {
  cFileName name("\\\\?\\C:\\dir\\f.txt");
  rFileNameScan scan;
  ASSERT_TRUE(name.scan_buffer(scan));
  EXPECT_EQ(scan.offset, 16u);
  EXPECT_EQ(scan.prefix, 0u);
  EXPECT_EQ(scan.drive, 4u);
  EXPECT_EQ(scan.lead, 4u);
  EXPECT_EQ(scan.body, 4u);
  EXPECT_EQ(scan.path, 6u);
  EXPECT_EQ(scan.name, 11u);
  EXPECT_EQ(scan.file_part, 11u);
  EXPECT_EQ(scan.extension, 12u);

  // A name that was never assigned makes the scan answer false; it does not throw as a refused
  // text does.
  cFileName unset;
  EXPECT_FALSE(unset.scan_buffer(scan));
}

// Levels count from 1, and in a rooted name level 1 is the root backslash itself. C:\dir\sub\f
// therefore gives "\", "dir\" and "sub\", and both 0 and 4 are out of range with 281.
TEST(FileName, FolderLevelsKeepTheirBackslash) {
  cFileName name("C:\\dir\\sub\\f");
  EXPECT_EQ(name.Folder(1), "\\");
  EXPECT_EQ(name.Folder(2), "dir\\");
  EXPECT_EQ(name.Folder(3), "sub\\");
  EXPECT_EQ(name.LastError(), 0);
  EXPECT_EQ(name.Folder(4), "");
  EXPECT_EQ(name.LastError(), 281);
  EXPECT_EQ(name.Folder(0), "");
  EXPECT_EQ(name.LastError(), 281);
  // A level out of range does no lasting harm: the next valid level is cut as before.
  EXPECT_EQ(name.Folder(2), "dir\\");
  EXPECT_EQ(name.LastFolder(), "sub\\");

  // Without a root the first folder takes level 1, so the same number means different things in
  // relative and rooted names.
  cFileName relative("dir\\f");
  EXPECT_EQ(relative.Folder(1), "dir\\");
  EXPECT_EQ(relative.LastFolder(), "dir\\");

  cFileName app("C:\\Program Files\\App\\app.exe");
  EXPECT_EQ(app.LastFolder(), "App\\");
  EXPECT_EQ(app.Folder(1), "\\");

  // Folder and LastFolder differ on a name without a path. Asking for a numbered level is an
  // error, while having no last folder is a plain empty answer with last error 0.
  cFileName bare("file.txt");
  EXPECT_EQ(bare.Folder(1), "");  // no path
  EXPECT_EQ(bare.LastError(), 281);
  EXPECT_EQ(bare.LastFolder(), "");
  EXPECT_EQ(bare.LastError(), 0);
}

// An unset name is not the same as one assigned an empty text. Here Expand fails with 281, whereas
// on an assigned empty text it fails with 282, as MakesNamesAbsoluteLexically shows.
TEST(FileName, UnsetNameAnswersEmptyWith281) {
  cFileName name;
  EXPECT_EQ(name.FullName(), "");
  EXPECT_EQ(name.LastError(), 281);
  EXPECT_EQ(name.Path(), "");
  EXPECT_EQ(name.LastError(), 281);
  EXPECT_EQ(name.Name(), "");
  EXPECT_EQ(name.BaseName(), "");
  EXPECT_EQ(name.Extension(), "");
  EXPECT_EQ(name.Folder(1), "");
  EXPECT_EQ(name.LastFolder(), "");
  EXPECT_EQ(name.LastError(), 281);
  EXPECT_EQ(name.NormalizeLongPath(), "");
  EXPECT_EQ(name.LastError(), 281);
  EXPECT_FALSE(name.Expand());
  EXPECT_EQ(name.LastError(), 281);
}

// Name and Folder(2) are read before Assign so that their results are already kept. If Assign left
// them in place, the checks below would still see "x.txt" and "a\".
TEST(FileName, CachedPartsChangeWithTheText) {
  cFileName name("C:\\a\\x.txt");
  EXPECT_EQ(name.Name(), "x.txt");
  EXPECT_EQ(name.Folder(2), "a\\");
  ASSERT_TRUE(name.Assign("D:\\b\\c\\y.dat"));
  EXPECT_EQ(name.Name(), "y.dat");
  EXPECT_EQ(name.Path(), "D:\\b\\c\\");
  EXPECT_EQ(name.Folder(2), "b\\");
  EXPECT_EQ(name.Levels(), 3);
}

// The length that counts is the one without the prefix. Above 260 characters the normalized name
// carries \\?\, and up to 260 it does not, whichever form the text came in. FullName answers
// without the prefix in both cases.
TEST(FileName, NormalizeLongPathFollowsThe260CharacterRule) {
  const std::string prefix = "\\\\?\\";
  const std::string long_name = "C:\\" + std::string(297, 'a');  // 300 characters
  const std::string short_name = "C:\\" + std::string(197, 'a');

  cFileName keeps(prefix + long_name);
  EXPECT_EQ(keeps.NormalizeLongPath(), prefix + long_name);
  EXPECT_EQ(keeps.FullName(), long_name);

  cFileName loses(prefix + short_name);
  EXPECT_EQ(loses.NormalizeLongPath(), short_name);
  EXPECT_EQ(loses.FullName(), short_name);

  // 3 characters for "C:\" and 258 more make 261, the shortest length that gains the prefix.
  const std::string name261 = "C:\\" + std::string(258, 'b');
  cFileName gains(name261);
  EXPECT_EQ(gains.NormalizeLongPath(), prefix + name261);
  EXPECT_EQ(gains.FullName(), name261);
  EXPECT_EQ(gains.Name(), std::string(258, 'b'));  // nothing is cut

  // At exactly 260 characters the name stays as it is, which pins the limit as "more than 260" and
  // not "260 or more".
  const std::string name260 = "C:\\" + std::string(257, 'b');
  cFileName stays(name260);
  EXPECT_EQ(stays.NormalizeLongPath(), name260);
  EXPECT_EQ(stays.LastError(), 0);
}

// The prefix is four characters long. "\\?x" has the first three but no closing backslash, so
// nothing is taken off.
TEST(FileName, FullNameNeedsTheWholePrefix) {
  EXPECT_EQ(cFileName("\\\\?\\C:\\x").FullName(), "C:\\x");
  EXPECT_EQ(cFileName("\\\\?x").FullName(), "\\\\?x");
  EXPECT_EQ(cFileName("").FullName(), "");
}

// A backslash is put between folder and name unless the folder is empty, ends in one already or is
// a bare drive, where "C:a.txt" must stay relative to the drive. A dot is added when a non-empty
// extension lacks it. An empty name still leaves the folder closed: "\tmp\".
TEST(FileName, AssignPartsJoinsWithBackslashAndDot) {
  struct {
    const char* folder;
    const char* name;
    const char* extension;
    const char* text;
  } cases[] = {
      {"C:", "a", "txt", "C:a.txt"},
      {"C:\\dir", "a", ".txt", "C:\\dir\\a.txt"},
      {"", "a", "", "a"},
      {"C:\\dir\\", "a", "txt", "C:\\dir\\a.txt"},
      {"\\tmp", "", "", "\\tmp\\"},
  };
  for (const auto& c : cases) {
    cFileName name(c.folder, c.name, c.extension);
    EXPECT_EQ(name.FullName(), c.text);
  }
}

// The new text is path, new base name and extension in a row. A name such as ".profile" is all
// extension, so its empty base name is filled and the result is "x.profile". A bare folder gets
// the new base name appended.
TEST(FileName, SetBaseNameKeepsPathAndExtension) {
  struct {
    const char* before;
    const char* base_name;
    const char* after;
  } cases[] = {
      {"C:\\dir\\a.txt", "*", "C:\\dir\\*.txt"},
      {"\\\\?\\C:\\dir\\a.txt", "*", "C:\\dir\\*.txt"},  // the prefix is not kept
      {"C:\\dir\\", "*", "C:\\dir\\*"},
      {"archive.tar.gz", "b", "b.gz"},
      {".profile", "x", "x.profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    cFileName name(c.before);
    EXPECT_EQ(name.Name(), name.Name());  // fill a cache that must not survive
    ASSERT_TRUE(name.SetBaseName(c.base_name));
    EXPECT_EQ(name.FullName(), c.after);
    EXPECT_EQ(name.LastError(), 0);
  }

  // An unset name has no parts to keep, so the call simply assigns the new base name.
  cFileName unset;
  ASSERT_TRUE(unset.SetBaseName("x"));
  EXPECT_EQ(unset.FullName(), "x");

  // A refused text cannot be cut into parts, so there is nothing to build the new name from. The
  // call reports the scanner's code and leaves the text as it was.
  cFileName refused("a|b");
  EXPECT_FALSE(refused.SetBaseName("x"));
  EXPECT_EQ(refused.LastError(), 300);
  EXPECT_EQ(refused.FullName(), "a|b");
}

// The name is given a prefix, a cached folder and a pending error before it is cloned, so that the
// copy has state to carry over besides its text.
TEST(FileName, CloneCopiesTextCachesAndState) {
  cFileName name("\\\\?\\C:\\dir\\sub\\a.txt");
  EXPECT_EQ(name.Folder(2), "dir\\");
  EXPECT_EQ(name.Folder(9), "");  // last error 281
  std::unique_ptr<cFileName> copy = name.Clone();
  ASSERT_NE(copy, nullptr);
  // The last error is checked before the other accessors run on the copy, because a successful one
  // would reset it to 0.
  EXPECT_EQ(copy->LastError(), 281);
  EXPECT_EQ(copy->Levels(), 3);
  EXPECT_EQ(copy->FullName(), "C:\\dir\\sub\\a.txt");
  EXPECT_EQ(copy->Name(), "a.txt");
  EXPECT_TRUE(copy->Identify(id_cFileName));
  EXPECT_TRUE(copy->Identify(id_cBase));
  EXPECT_FALSE(copy->Identify(id_cFlow));

  // The copy owns its text: changing it leaves the original alone.
  EXPECT_EQ(copy->NormalizeLongPath(), "C:\\dir\\sub\\a.txt");
  ASSERT_TRUE(copy->Assign("b.dat"));
  EXPECT_EQ(name.Name(), "a.txt");
  // The copy dropped its prefix and then took another text. The original must still scan, with its
  // prefix at offset 0 as before.
  rFileNameScan scan;
  ASSERT_TRUE(name.scan_buffer(scan));
  EXPECT_EQ(scan.prefix, 0u);
}

// Each code gives a symbolic name and a sentence.
TEST(FileName, ErrorTexts) {
  struct {
    int32_t code;
    const char* name;
    const char* text;
  } cases[] = {
      {299, "errInvalidPathString",
       "Raised by DecreasePath method when Path part contains unexpected characters."},
      {300, "errCharNotAllowed", "cFileName string contains character which is not allowed."},
      {301, "errCharNotExpected", "cFileName string contains illegal sequence of characters."},
      {302, "errSeqNotComplete", "cFileName string contains an unfinished sequence of characters."},
      {281, "errInvariant", "Condition which must always be true is false."},
  };
  for (const auto& c : cases) {
    std::unique_ptr<cExceptionString> text = filename_error_text(c.code);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->Filled());
    EXPECT_EQ(text->Name(), c.name);
    EXPECT_EQ(text->Text(), c.text);
  }
  // An unknown code gives an object that is not filled, not a null pointer, so callers can use the
  // result without a null test.
  EXPECT_FALSE(filename_error_text(303)->Filled());
}

TEST(FileNameNative, ConversionBothWays) {
  struct {
    const char* name;
    const char* native;
  } cases[] = {
      {"..\\ec.qm", "../ec.qm"},     {"\\opt\\clock\\clock", "/opt/clock/clock"},
      {"\\\\?\\\\tmp\\x", "/tmp/x"}, {"unc\\x", "unc/x"},
      {"a b\\c.txt", "a b/c.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name_to_native(c.name), c.native);
  }
  EXPECT_EQ(file_name_from_native("/opt/clock/clock"), "\\opt\\clock\\clock");
  EXPECT_EQ(file_name_from_native("../ec.qm"), "..\\ec.qm");

  // A converted native path is a rooted name without a drive, so its root counts as level 1 and
  // the two folders after it as levels 2 and 3.
  cFileName program(file_name_from_native("/opt/clock/clock"));
  EXPECT_EQ(program.Path(), "\\opt\\clock\\");
  EXPECT_EQ(program.Levels(), 3);
  EXPECT_EQ(program.Folder(1), "\\");
  EXPECT_EQ(program.Folder(2), "opt\\");
  EXPECT_EQ(program.LastFolder(), "clock\\");
}

// Such names raise 282 instead of being turned into some other path. With a NUL inside, a system
// call would see "a" alone and act on the wrong file. The length 3 is passed because the literal
// would otherwise end at that NUL.
TEST(FileNameNative, DrivesSharesAndNulHaveNoNativeForm) {
  const std::string refused[] = {
      "C:\\x", "c:", "\\\\srv\\share\\f", "\\\\?\\C:\\x", "\\\\?\\UNC\\srv\\s", std::string("a\0b", 3)};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    try {
      file_name_to_native(name);
      ADD_FAILURE() << "converted";
    } catch (const exError& e) {
      EXPECT_EQ(e.Code(), 282);
      EXPECT_EQ(e.Message(), "{native_name}");
    }
  }
}

// The work is done on the text alone: "." is dropped and ".." takes away the folder before it. The
// folders a, x and b need not exist. Wildcards pass through, so a search pattern can be expanded
// too.
TEST(FileNameExpand, MakesNamesAbsoluteLexically) {
  std::unique_ptr<cFileName> current = dir_current();
  ASSERT_NE(current, nullptr);
  const std::string folder = current->FullName();  // with its closing backslash

  cFileName relative("a\\.\\..\\b\\c.txt");
  ASSERT_TRUE(relative.Expand());
  EXPECT_EQ(relative.FullName(), folder + "b\\c.txt");
  EXPECT_EQ(relative.LastError(), 0);

  cFileName absolute("\\tmp\\.\\x\\..\\y\\*.txt");
  ASSERT_TRUE(absolute.Expand());
  EXPECT_EQ(absolute.FullName(), "\\tmp\\y\\*.txt");

  // There is nothing above the root, so surplus ".." steps are dropped and the name ends as "\z".
  cFileName up("\\..\\..\\z");
  ASSERT_TRUE(up.Expand());
  EXPECT_EQ(up.FullName(), "\\z");

  // A drive has no native form here, so Expand fails with 282 and leaves the text untouched.
  cFileName drive("C:\\x");
  EXPECT_FALSE(drive.Expand());
  EXPECT_EQ(drive.LastError(), 282);
  EXPECT_EQ(drive.FullName(), "C:\\x");

  cFileName empty("");
  EXPECT_FALSE(empty.Expand());
  EXPECT_EQ(empty.LastError(), 282);
}

}  // namespace

// Random texts over the characters the file-name grammar cares about: every
// part an accessor cuts is a piece of the text, and a new base name replaces
// the base name alone.
TEST(FileName, RandomTextsGiveOnlyPiecesOfTheText) {
  // The seed is fixed and the generator's sequence is set by the standard, so a text that fails
  // comes back on the next run.
  std::mt19937 random(4242);
  const std::string alphabet = "ab.\\:?C";
  int renamed_count = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    // Lengths run from 0 to 11, so the empty text is among them.
    const size_t length = random() % 12;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    SCOPED_TRACE(text);
    cFileName name(text);
    // The list holds addresses, so it relies on the accessors returning references to strings kept
    // in the name. A refused text gives empty parts, which are found at offset 0 and pass.
    for (const std::string* part : {&name.Path(), &name.Name(), &name.BaseName(), &name.Extension(),
                                    &name.LastFolder(), &name.Folder(1), &name.Folder(2)}) {
      ASSERT_NE(text.find(*part), std::string::npos) << "part " << *part;
    }
    cFileName renamed(text);
    // SetBaseName answers false for a text the scanner refuses, and such rounds have no renamed
    // text to compare.
    if (!renamed.SetBaseName("x")) continue;
    ++renamed_count;
    // The new text is read afresh, so "x" and a lone trailing dot may scan
    // as one base name: the name is compared, not its parts.
    EXPECT_EQ(renamed.Name(), "x" + name.Extension());
    EXPECT_EQ(renamed.Path(), name.Path());
  }
  // Guards against a hollow pass: if nearly all texts were refused, the checks on renamed texts
  // would hardly have run.
  EXPECT_GT(renamed_count, 1000);
}
