/*
 * Exercises the file layer against real files in the test's own folder. An rFile record is opened
 * or created, moved through and changed in place, and after closing the bytes on disk are compared
 * with the expected ones. Calls answer true or false and leave the reason in the record's
 * last_error, or in the name object for calls that take just a name. Later tests cover attributes,
 * the current and temporary folders, and listing by pattern, where a search is started, stepped
 * and closed. Environment variables, limits and the current folder belong to the whole process, so
 * tests that change them put them back.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>

#include "tests/core/test_files_folder.h"

namespace {

// Each byte is its position plus one, so a wrong result shows which bytes were moved or lost.
const tBytes kFive = {1, 2, 3, 4, 5};

// Fixture for the tests on single files.
class Files : public FileFolderTest {
 protected:
  // Opens the entry in a mode, or fails the test.
  void OpenEntry(rFile& f, const std::string& entry, uint32_t mode) {
    // The name object below ends with this function, while the tests go on using f, so an open
    // file must not depend on the name it was opened with. A failed ASSERT leaves this helper but
    // not the test that called it.
    file_init(f);
    cFileName name(Name(entry));
    ASSERT_TRUE(file_open(f, &name, mode)) << f.last_error;
  }
};

// Mode 1 reads, 2 writes, and 7 stands for the values that give both. A transfer the mode forbids
// fails with 5 before it can change the file.
TEST_F(Files, OpenModesDecideWhatMayBeReadAndWritten) {
  Put("f", kFive);
  uint8_t buffer[5] = {};

  rFile f;
  OpenEntry(f, "f", 1);
  EXPECT_EQ(f.mode, fmRead);
  EXPECT_FALSE(file_write(f, buffer, 1));
  EXPECT_EQ(f.last_error, 5);
  EXPECT_TRUE(file_read(f, buffer, 5));
  // The refused write left 5 behind; a successful call sets the error back to 0.
  EXPECT_EQ(f.last_error, 0);
  EXPECT_EQ(tBytes(buffer, buffer + 5), kFive);
  EXPECT_TRUE(file_close(f));

  OpenEntry(f, "f", 2);
  EXPECT_EQ(f.mode, fmWrite);
  EXPECT_FALSE(file_read(f, buffer, 1));
  EXPECT_EQ(f.last_error, 5);
  const uint8_t nine = 9;
  EXPECT_TRUE(file_write(f, &nine, 1));
  EXPECT_EQ(file_offs(f), 1);
  EXPECT_TRUE(file_close(f));
  EXPECT_EQ(Get("f"), (tBytes{9, 2, 3, 4, 5}));  // an open for writing keeps the content

  OpenEntry(f, "f", 7);  // any other mode: reading and writing
  EXPECT_EQ(f.mode, fmReadWrite);
  // Reading and writing share one offset. Two bytes read move it to 2, so the write replaces the
  // third byte and ends at 3.
  EXPECT_TRUE(file_read(f, buffer, 2));
  EXPECT_TRUE(file_write(f, &nine, 1));
  EXPECT_EQ(file_offs(f), 3);
  EXPECT_TRUE(file_close(f));
  EXPECT_EQ(Get("f"), (tBytes{9, 2, 9, 4, 5}));
}

// Sorts refusals by cause: 279 for no usable name, errEInOutError when the name cannot be opened
// as a file, 282 for a name without a native form, and 5 for a record in the wrong state.
TEST_F(Files, OpenRefusals) {
  Put("f", kFive);
  rFile f;
  file_init(f);
  EXPECT_FALSE(file_open(f, nullptr, 1));
  EXPECT_EQ(f.last_error, 279);
  cFileName blank("   ");
  EXPECT_FALSE(file_open(f, &blank, 1));
  EXPECT_EQ(f.last_error, 279);
  cFileName unset;
  EXPECT_FALSE(file_open(f, &unset, 1));
  EXPECT_EQ(f.last_error, 279);
  cFileName missing(Name("missing"));
  EXPECT_FALSE(file_open(f, &missing, 1));
  EXPECT_EQ(f.last_error, errEInOutError);
  // The system lets a folder be opened for reading, so the refusal has to come from file_open
  // itself.
  cFileName folder(Name(""));
  EXPECT_FALSE(file_open(f, &folder, 1));
  EXPECT_EQ(f.last_error, errEInOutError);
  cFileName drive("C:\\f");
  EXPECT_FALSE(file_open(f, &drive, 1));
  EXPECT_EQ(f.last_error, 282);
  EXPECT_EQ(f.mode, fmClosed);

  cFileName name(Name("f"));
  ASSERT_TRUE(file_open(f, &name, 3));
  // The second open is refused without disturbing the first: the record still closes properly
  // afterwards. Closing twice is an error, not a no-op.
  EXPECT_FALSE(file_open(f, &name, 3));  // already open
  EXPECT_EQ(f.last_error, 5);
  EXPECT_TRUE(file_close(f));
  EXPECT_FALSE(file_close(f));
  EXPECT_EQ(f.last_error, 5);
  // On a closed record, size and offset answer -1, as 0 would be a valid answer for an open one.
  EXPECT_EQ(file_size(f), -1);
  EXPECT_EQ(file_offs(f), -1);
  EXPECT_FALSE(file_seek(f, 0));
  EXPECT_FALSE(file_eof(f));
  EXPECT_EQ(f.last_error, 5);
}

TEST_F(Files, LongNamesAreNeverCut) {
  // A folder chain deeper than 260 characters, then a name the system refuses.
  std::string entry;
  // Six folders of 60 characters and their separators make 366, well past 260, while each single
  // part stays short enough for the system.
  for (int i = 0; i < 6; ++i) entry += std::string(60, 'd') + "/";
  std::filesystem::create_directories(Native(entry));
  rFile f;
  file_init(f);
  cFileName deep(Name(entry + "x.bin"));
  ASSERT_GT(deep.FullName().size(), 260u);
  ASSERT_TRUE(file_create(f, &deep, 0)) << f.last_error;
  EXPECT_TRUE(file_close(f));
  EXPECT_TRUE(std::filesystem::exists(Native(entry + "x.bin")));

  // Here a single part has 300 characters, more than usual file systems take. Both calls must say
  // so with 282 and must not shorten the name, which could hit another file.
  cFileName too_long(Name(std::string(300, 'n')));
  EXPECT_FALSE(file_create(f, &too_long, 1));
  EXPECT_EQ(f.last_error, 282);
  EXPECT_FALSE(file_open(f, &too_long, 1));
  EXPECT_EQ(f.last_error, 282);
}

// From offset 3 just two of the four bytes asked for exist. The call fails with 100, yet
// transfer_count is 2, the buffer holds 4 and 5, and the offset stands at the end. A caller that
// accepts short reads must look at transfer_count.
TEST_F(Files, ShortReadKeepsWhatItRead) {
  Put("f", kFive);
  rFile f;
  OpenEntry(f, "f", 1);
  ASSERT_TRUE(file_seek(f, 3));
  uint8_t buffer[4] = {};
  EXPECT_FALSE(file_read(f, buffer, 4));
  EXPECT_EQ(f.last_error, 100);
  EXPECT_EQ(f.transfer_count, 2);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(buffer[1], 5);
  EXPECT_EQ(file_offs(f), 5);
  EXPECT_TRUE(file_eof(f));
  EXPECT_FALSE(file_read(f, nullptr, 1));
  EXPECT_EQ(f.last_error, 279);
  EXPECT_TRUE(file_close(f));
}

// With flags 0 an existing file is refused with 281 and keeps its bytes. With 1 it is emptied, and
// the record is left open for writing.
TEST_F(Files, CreateWithAndWithoutOverwrite) {
  Put("f", kFive);
  rFile f;
  file_init(f);
  cFileName existing(Name("f"));
  EXPECT_FALSE(file_create(f, &existing, 0));
  EXPECT_EQ(f.last_error, 281);
  EXPECT_EQ(f.mode, fmClosed);
  EXPECT_EQ(Get("f"), kFive);

  ASSERT_TRUE(file_create(f, &existing, 1));
  EXPECT_EQ(f.mode, fmWrite);
  EXPECT_EQ(file_size(f), 0);
  EXPECT_TRUE(file_write(f, kFive.data(), 2));
  EXPECT_TRUE(file_close(f));
  EXPECT_EQ(Get("f"), (tBytes{1, 2}));

  ASSERT_TRUE(file_create_by_name(f, Name("new"), 0));
  EXPECT_TRUE(file_close(f));
  EXPECT_TRUE(file_exists(Name("new")));
  EXPECT_FALSE(file_create_by_name(f, "", 1));
  EXPECT_EQ(f.last_error, 279);
}

TEST_F(Files, CreateNeverFollowsALink) {
  // A link planted at the name must not lead the write elsewhere.
  ASSERT_EQ(symlink(Native("target").c_str(), Native("link").c_str()), 0);
  // The link's target does not exist, so a create that followed the link would make it appear. The
  // overwriting form is tried as well, since it is the one that accepts an existing entry.
  for (uint32_t flags : {0u, 1u}) {
    rFile f;
    file_init(f);
    cFileName link(Name("link"));
    EXPECT_FALSE(file_create(f, &link, flags));
    EXPECT_NE(f.last_error, 0);
    EXPECT_FALSE(std::filesystem::exists(Native("target")));
  }
}

// One insertion into the five bytes: where, how many zeros, the resulting content and the offset
// left behind.
struct rInsertCase {
  int64_t offset;
  int64_t count;
  tBytes bytes;
  int64_t offset_after;
};

// Offset -1 means the end. An offset past the end also fills the gap: 7 with count 3 adds 2 + 3
// zeros to 5 bytes, giving 10, and the offset is left at 5, where the zeros begin. A count of 0
// changes nothing and succeeds.
TEST_F(Files, InsertZerosInPlace) {
  const rInsertCase cases[] = {
      {2, 3, {1, 2, 0, 0, 0, 3, 4, 5}, 2},
      {-1, 3, {1, 2, 3, 4, 5, 0, 0, 0}, 5},
      {7, 3, {1, 2, 3, 4, 5, 0, 0, 0, 0, 0}, 5},  // the gap is filled too
      {0, 1, {0, 1, 2, 3, 4, 5}, 0},
      {5, 0, {1, 2, 3, 4, 5}, 5},
  };
  for (const rInsertCase& c : cases) {
    SCOPED_TRACE(c.offset);
    // The file is written anew for each row, because the insertion before changed it in place.
    Put("f", kFive);
    rFile f;
    OpenEntry(f, "f", 3);
    EXPECT_TRUE(file_insert(f, c.offset, c.count)) << f.last_error;
    EXPECT_EQ(file_offs(f), c.offset_after);
    EXPECT_TRUE(file_close(f));
    EXPECT_EQ(Get("f"), c.bytes);
  }
}

// The sizes make the moved ranges overlap themselves. Inserting 70000 bytes at 1000 shifts a tail
// of 199000 bytes up, and copying it front to back would overwrite bytes not yet moved.
TEST_F(Files, InsertAndDeleteAcrossManyBlocks) {
  const tBytes original = Pattern(200000);
  Put("f", original);
  rFile f;
  OpenEntry(f, "f", 3);
  ASSERT_TRUE(file_insert(f, 1000, 70000));
  EXPECT_EQ(file_size(f), 270000);
  EXPECT_EQ(file_offs(f), 1000);
  tBytes expected = original;
  expected.insert(expected.begin() + 1000, 70000, 0);
  // The file is still open here, so the inserted bytes must have reached it without waiting for
  // the close.
  EXPECT_EQ(Get("f"), expected);

  // The deleted range runs from 500 to 140500. It covers the zeros just inserted and original
  // bytes on both sides, and leaves 270000 - 140000 = 130000 bytes.
  ASSERT_TRUE(file_delete(f, 500, 140000));
  EXPECT_EQ(f.transfer_count, 140000);
  EXPECT_EQ(file_offs(f), 500);
  expected.erase(expected.begin() + 500, expected.begin() + 140500);
  EXPECT_TRUE(file_close(f));
  EXPECT_EQ(Get("f"), expected);
}

// The insertion would need 150000 bytes. Growing comes before moving, so a failure there can be
// undone by cutting the file back to its old size.
TEST_F(Files, InsertThatCannotGrowLeavesTheFileAsItWas) {
  const tBytes original = Pattern(100000);
  Put("f", original);
  rFile f;
  OpenEntry(f, "f", 3);

  // The file may not grow past 110,000 bytes: the append step fails half-way.
  struct sigaction ignore {
  }, previous{};
  // Passing the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error instead.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit limit = old_limit;
  // Just the soft limit is lowered, so the process may raise it again afterwards.
  limit.rlim_cur = 110000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool inserted = file_insert(f, 10, 50000);
  // The code is kept aside because later calls on the record overwrite last_error. Limit and
  // signal handling are restored before the checks, so a failing check cannot leave them changed.
  const int32_t code = f.last_error;
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(inserted);
  EXPECT_EQ(code, 281);
  EXPECT_EQ(file_size(f), 100000);
  EXPECT_TRUE(file_close(f));
  EXPECT_EQ(Get("f"), original);
}

TEST_F(Files, InsertAtAnOffsetNoFileCanReachIsRefused) {
  Put("f", kFive);
  rFile f;
  OpenEntry(f, "f", 3);
  // The gap and the count together pass the largest file offset.
  EXPECT_FALSE(file_insert(f, INT64_MAX, 10));
  EXPECT_EQ(f.last_error, 281);
  EXPECT_TRUE(file_close(f));
  EXPECT_EQ(Get("f"), kFive);
}

// Both operations copy bytes within the file, which takes reading as well as writing. Either right
// alone is refused with 5, and the content stays.
TEST_F(Files, InsertAndDeleteNeedReadAndWrite) {
  for (uint32_t mode : {1u, 2u}) {
    Put("f", kFive);
    rFile f;
    OpenEntry(f, "f", mode);
    EXPECT_FALSE(file_insert(f, 0, 1));
    EXPECT_EQ(f.last_error, 5);
    EXPECT_FALSE(file_delete(f, 0, 1));
    EXPECT_EQ(f.last_error, 5);
    EXPECT_TRUE(file_close(f));
    EXPECT_EQ(Get("f"), kFive);
  }
}

// Removing 2 bytes at offset 1 moves 4 and 5 down and shortens the file to 3. The range must lie
// wholly inside the file: 4 + 2 is past 5 and is refused. Unlike in file_insert, -1 does not mean
// the end. For INT64_MAX a plain sum of offset and count would overflow, so the range check cannot
// rely on it.
TEST_F(Files, DeleteInPlace) {
  struct {
    int64_t offset;
    int64_t count;
    bool ok;
    tBytes bytes;
  } cases[] = {
      {1, 2, true, {1, 4, 5}},
      {3, 2, true, {1, 2, 3}},  // the last bytes: nothing moves
      {0, 5, true, {}},
      {4, 2, false, {1, 2, 3, 4, 5}},  // refused before the file is touched
      {-1, 1, false, {1, 2, 3, 4, 5}},
      {INT64_MAX, 2, false, {1, 2, 3, 4, 5}},  // offset + count does not fit 64 bits
      {INT64_MAX - 1, 5, false, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    Put("f", kFive);
    rFile f;
    OpenEntry(f, "f", 3);
    EXPECT_EQ(file_delete(f, c.offset, c.count), c.ok);
    EXPECT_EQ(f.last_error, c.ok ? 0 : 281);
    // The offset is compared for successful deletions alone; after a refusal the test makes no
    // claim about it.
    if (c.ok) {
      EXPECT_EQ(file_offs(f), c.offset);
    }
    EXPECT_TRUE(file_close(f));
    EXPECT_EQ(Get("f"), c.bytes);
  }
}

// The count is taken off the end, and write access is enough since no bytes are moved. Cropping 2
// of 5 leaves size and offset at 3. Cropping the full size empties the file, and cropping more is
// refused with 281.
TEST_F(Files, CropFromTheEnd) {
  Put("f", kFive);
  rFile f;
  OpenEntry(f, "f", 2);
  EXPECT_FALSE(file_crop(f, 6));
  EXPECT_EQ(f.last_error, 281);
  EXPECT_TRUE(file_crop(f, 2));
  EXPECT_EQ(file_offs(f), 3);
  EXPECT_EQ(file_size(f), 3);
  EXPECT_TRUE(file_crop(f, 3));
  EXPECT_EQ(file_size(f), 0);
  EXPECT_TRUE(file_close(f));
  EXPECT_EQ(Get("f"), tBytes{});

  Put("f", kFive);
  OpenEntry(f, "f", 1);
  EXPECT_FALSE(file_crop(f, 1));
  EXPECT_EQ(f.last_error, 5);
  EXPECT_TRUE(file_close(f));
}

// The offset may go up to the size but not past it: 5 is the end of this file and 6 is refused.
// Negative values other than -1 are errors.
TEST_F(Files, SeekOnlyMinusOneMeansTheEnd) {
  Put("f", kFive);
  rFile f;
  OpenEntry(f, "f", 1);
  EXPECT_TRUE(file_seek(f, -1));
  EXPECT_EQ(file_offs(f), 5);
  EXPECT_TRUE(file_eof(f));
  EXPECT_TRUE(file_seek(f, 2));
  EXPECT_FALSE(file_eof(f));
  EXPECT_FALSE(file_seek(f, 6));
  EXPECT_EQ(f.last_error, 281);
  EXPECT_FALSE(file_seek(f, -2));
  EXPECT_EQ(f.last_error, 281);
  // Low 32 bits all ones, but not -1: an offset far beyond this file.
  EXPECT_FALSE(file_seek(f, 0x1FFFFFFFFll));
  EXPECT_EQ(f.last_error, 281);
  // The refused seeks before this left the offset where the last good one had put it.
  EXPECT_EQ(file_offs(f), 2);
  EXPECT_EQ(file_size(f), 5);
  EXPECT_TRUE(file_close(f));
}

// A folder's size is asked for with a closing backslash and is 0; without it the name is taken for
// a file and the answer is -1, as for a missing one. dir_exists accepts both forms.
TEST_F(Files, SizesAndExistenceByName) {
  Put("f", kFive);
  std::filesystem::create_directory(Native("dir"));
  EXPECT_EQ(file_size_by_name(Name("f")), 5);
  EXPECT_EQ(file_size_by_name(Name("missing")), -1);
  EXPECT_EQ(file_size_by_name(Name("dir")), -1);
  EXPECT_EQ(file_size_by_name(Name("dir") + "\\"), 0);
  EXPECT_EQ(file_size_by_name(""), -1);

  EXPECT_TRUE(file_exists(Name("f")));
  EXPECT_FALSE(file_exists(Name("dir")));
  EXPECT_FALSE(file_exists(Name("missing")));
  EXPECT_TRUE(dir_exists(Name("dir")));
  EXPECT_TRUE(dir_exists(Name("dir") + "\\"));
  EXPECT_FALSE(dir_exists(Name("f")));

  cFileName name(Name("f"));
  EXPECT_TRUE(file_exists_name(&name));
  // A call that takes a name object and has no file record reports its error through the name.
  cFileName empty("");
  EXPECT_FALSE(file_exists_name(&empty));
  EXPECT_EQ(empty.LastError(), 279);

  // file_erase removes files but not folders, and erasing what is already gone counts as a
  // failure.
  EXPECT_FALSE(file_erase(Name("dir")));
  EXPECT_TRUE(file_erase(Name("f")));
  EXPECT_FALSE(file_exists(Name("f")));
  EXPECT_FALSE(file_erase(Name("f")));
}

// The read-only attribute maps to the file's write permission. Attributes are set as a whole, so a
// call without faReadOnly takes the protection off again.
TEST_F(Files, ReadOnlyIsTheAttributeThatSticks) {
  Put("f", kFive);
  cFileName name(Name("f"));
  struct stat st {};

  ASSERT_TRUE(file_set_attributes(&name, faReadOnly | faHidden));
  EXPECT_EQ(name.LastError(), 0);
  ASSERT_EQ(stat(Native("f").c_str(), &st), 0);
  // The write bits of owner, group and others must all be gone. faHidden in the same call does not
  // make it fail.
  EXPECT_EQ(st.st_mode & 0222, 0u);

  ASSERT_TRUE(file_set_attributes(&name, faArchive));  // archive only: writable again
  ASSERT_EQ(stat(Native("f").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);

  // The file is made read-only first, so that the combined call must visibly undo it: faNormal
  // outweighs the faReadOnly given with it.
  ASSERT_TRUE(file_set_attributes(&name, faReadOnly));
  ASSERT_TRUE(file_set_attributes(&name, faNormal | faReadOnly));  // normal stands alone
  ASSERT_EQ(stat(Native("f").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);

  cFileName missing(Name("missing"));
  EXPECT_FALSE(file_set_attributes(&missing, faArchive));
  EXPECT_EQ(missing.LastError(), 282);
  cFileName empty;
  EXPECT_FALSE(file_set_attributes(&empty, faArchive));
  EXPECT_EQ(empty.LastError(), 279);
}

// The current folder is shared by the whole process, so the old one is read first and set again at
// the end. It is read back with a closing backslash, ready for a name to be appended.
TEST_F(Files, CurrentFolderIsSetAndReadBack) {
  std::unique_ptr<cFileName> before = dir_current();
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(dir_set_current(Name("")));
  std::unique_ptr<cFileName> now = dir_current();
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->FullName(), Name(""));
  EXPECT_EQ(now->FullName().back(), '\\');
  EXPECT_FALSE(dir_set_current(Name("missing")));
  ASSERT_TRUE(dir_set_current(before->FullName()));
}

// XDG_RUNTIME_DIR comes first, then TMPDIR, then /tmp. An empty variable counts as unset, as the
// second step shows.
TEST_F(Files, TemporaryFolderFollowsTheEnvironment) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // The value is copied because setenv may invalidate the pointer getenv gave. Afterwards the
  // pointer serves just to tell an unset variable from an empty one.
  const std::string saved_runtime = runtime ? runtime : "";
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string saved_tmpdir = tmpdir ? tmpdir : "";

  setenv("XDG_RUNTIME_DIR", mFolder.c_str(), 1);
  EXPECT_EQ(dir_temporary()->FullName(), Name(""));
  setenv("XDG_RUNTIME_DIR", "", 1);
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(dir_temporary()->FullName(), "\\var\\tmp\\");
  unsetenv("TMPDIR");
  EXPECT_EQ(dir_temporary()->FullName(), "\\tmp\\");

  if (runtime)
    setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  if (tmpdir) setenv("TMPDIR", saved_tmpdir.c_str(), 1);
}

// Asking for a temporary name also creates the file, so the name is already taken when the caller
// gets it.
TEST_F(Files, TemporaryNamesAreNewPrivateFiles) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = runtime ? runtime : "";
  setenv("XDG_RUNTIME_DIR", mFolder.c_str(), 1);

  std::string first, second, sound, cleaned;
  EXPECT_TRUE(file_temporary_name(first));
  EXPECT_TRUE(file_temporary_name(second));
  EXPECT_TRUE(file_temporary_name(sound, ".wav"));
  // Separators and further dots are taken out of the extension, so "../x\y" becomes ".xy" and
  // cannot lead out of the temporary folder.
  EXPECT_TRUE(file_temporary_name(cleaned, "../x\\y"));

  if (runtime)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");

  EXPECT_NE(first, second);
  for (const std::string& name : {first, second, sound, cleaned}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.rfind(Name(""), 0), 0u);  // in the temporary folder
    // Size 0 shows that an empty file is there; a missing one would answer -1.
    EXPECT_EQ(file_size_by_name(name), 0);
    struct stat st {};
    ASSERT_EQ(stat(file_name_to_native(name).c_str(), &st), 0);
    // The owner alone may read and write the file, which matters in a folder shared with other
    // users.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(sound.substr(sound.size() - 4), ".wav");
  EXPECT_EQ(cleaned.substr(cleaned.size() - 3), ".xy");
  EXPECT_EQ(cFileName(cleaned).Path(), Name(""));
}

// Fixture with a folder of entries that differ in case, a leading dot, brackets and a colon, along
// with folders, one of which looks like a text file.
class Listing : public FileFolderTest {
 protected:
  void SetUp() override {
    FileFolderTest::SetUp();
    Put("a.txt", kFive);
    Put("B.TXT", {});
    Put("c.dat", {});
    Put(".hidden.txt", {});
    Put("bad:name.txt", {});  // no Windows form: never listed
    Put("x[1].txt", {});
    std::filesystem::create_directory(Native("sub.txt"));
    std::filesystem::create_directory(Native("other"));
  }

  // Every name a pattern lists.
  std::set<std::string> List(const std::string& pattern) {
    // A set makes the comparison independent of the order in which the system lists entries.
    std::set<std::string> names;
    cFileName name(pattern);
    // A null answer means nothing matched, and then there is nothing to step or close. Otherwise
    // the search already holds its first entry, so it is used before the first file_find_next.
    rFileFind* find = file_find_first(&name);
    if (find == nullptr) return names;
    do {
      names.insert(find->found->FullName());
    } while (file_find_next(find));
    file_find_close(find);
    return names;
  }
};

// Folders match like files and are listed with a closing backslash. Upper and lower case match
// each other in pattern and entry alike.
TEST_F(Listing, PatternsMatchWithoutCase) {
  const std::string folder = Name("");
  EXPECT_EQ(List(folder + "*.txt"),
            (std::set<std::string>{folder + "a.txt", folder + "B.TXT", folder + ".hidden.txt",
                                   folder + "x[1].txt", folder + "sub.txt\\"}));
  // "*.*" lists entries without a dot too, such as "other".
  EXPECT_EQ(List(folder + "*.*"), (std::set<std::string>{folder + "a.txt", folder + "B.TXT", folder + "c.dat",
                                                         folder + ".hidden.txt", folder + "x[1].txt",
                                                         folder + "sub.txt\\", folder + "other\\"}));
  // The question mark stands for one character, so ".hidden.txt" and "sub.txt" stay out although
  // their endings match.
  EXPECT_EQ(List(folder + "?.TxT"), (std::set<std::string>{folder + "a.txt", folder + "B.TXT"}));
  // Brackets are literal in these patterns. Taken as a shell character set, "x[1].txt" would look
  // for "x1.txt" and find nothing.
  EXPECT_EQ(List(folder + "x[1].txt"), (std::set<std::string>{folder + "x[1].txt"}));
  EXPECT_EQ(List(folder + "*.png"), std::set<std::string>{});
  EXPECT_EQ(List(Name("missing") + "\\*.*"), std::set<std::string>{});
}

TEST_F(Listing, RelativePatternsListWithAbsoluteNames) {
  std::unique_ptr<cFileName> before = dir_current();
  ASSERT_TRUE(dir_set_current(Name("")));
  // The list is made while the test's folder is current, and the old folder is set again before
  // the names are compared. The names come back with the full folder, so they stay valid after the
  // change.
  std::set<std::string> names = List("*.dat");
  ASSERT_TRUE(dir_set_current(before->FullName()));
  EXPECT_EQ(names, (std::set<std::string>{Name("c.dat")}));
}

// Attributes are derived from the native entry: no write permission gives faReadOnly, a leading
// dot faHidden, a folder faDirectory, and a file with none of these faNormal. Folders report size
// 0.
TEST_F(Listing, EntriesCarrySizeAttributesAndTimes) {
  ASSERT_EQ(chmod(Native("c.dat").c_str(), 0444), 0);
  rDate today{};
  date_today(today);
  cFileName pattern(Name("*"));
  rFileFind* find = file_find_first(&pattern);
  ASSERT_NE(find, nullptr);
  std::map<std::string, std::pair<int64_t, uint16_t>> seen;
  do {
    seen[find->found->FullName().substr(Name("").size())] = {find->size, find->attributes};
    // One year of slack covers a run in which the year turns between writing the files and asking
    // for the date.
    EXPECT_GE(find->last_write.date.year, today.year - 1);
    EXPECT_GE(find->creation.date.year, 2000);
    EXPECT_GE(find->last_access.date.year, 2000);
  } while (file_find_next(find));
  file_find_close(find);

  EXPECT_EQ(seen["a.txt"], (std::pair<int64_t, uint16_t>{5, faNormal}));
  EXPECT_EQ(seen["c.dat"], (std::pair<int64_t, uint16_t>{0, faReadOnly}));
  EXPECT_EQ(seen[".hidden.txt"], (std::pair<int64_t, uint16_t>{0, faHidden}));
  EXPECT_EQ(seen["sub.txt\\"], (std::pair<int64_t, uint16_t>{0, faDirectory}));
  // Uses count because indexing a map with an absent key would insert it.
  EXPECT_EQ(seen.count("bad:name.txt"), 0u);
}

// Without a pattern the search lists drives. There is a single one, the root "\", so the first
// step to a next entry already ends it. A blank name is treated like a null pointer.
TEST_F(Listing, NoPatternListsTheRootAsTheOnlyDrive) {
  cFileName blank("  ");
  const cFileName* patterns[] = {nullptr, &blank};
  for (const cFileName* pattern : patterns) {
    rFileFind* find = file_find_first(pattern);
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->drive_mode);
    EXPECT_EQ(find->found->FullName(), "\\");
    EXPECT_FALSE(file_find_next(find));
    file_find_close(find);
  }
}

}  // namespace
