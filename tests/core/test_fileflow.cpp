/*
 * Exercises flows over real files, from opening through reads, writes, resizing and copying to the
 * bytes left on disk. The number given with the name sets the mode: 1 reads, 2 writes, 3 does
 * both, and 4 opens but allows neither. A refused or failed call returns false, -1 or null and
 * leaves a tagged record in the flow's own log, which the two helpers read. Most tests put a file
 * in place, work on it through a flow, close the flow and then compare the whole file.
 */
#include <gtest/gtest.h>

#include "core/qsf_base_exception_log.h"
#include "tests/core/test_files_folder.h"

namespace {

// Each value is its offset plus one, so a shifted or lost byte can be told from the result.
const tBytes kFive = {1, 2, 3, 4, 5};

// The tag of the newest record in a flow's log, or "" when it has none.
std::string last_logged(const cFileFlow& flow) {
  // A flow without failures has no log at all, so null is an ordinary case here.
  cExceptionLog* log = flow.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return "";
  // Records count from 1, oldest first, so the count is also the number of the newest.
  return log->Record(log->Count())->text;
}

int32_t last_code(const cFileFlow& flow) {
  cExceptionLog* log = flow.ExceptionLog();
  if (log == nullptr || log->Count() == 0) return 0;
  return log->Record(log->Count())->code;
}

using FileFlow = FileFolderTest;

TEST_F(FileFlow, ReadOnlyFlowRefusesEveryWrite) {
  Put("f", kFive);
  cFileFlow flow(Name("f"), 1);
  EXPECT_TRUE(flow.IsReadable());
  EXPECT_FALSE(flow.IsWritable());
  EXPECT_FALSE(flow.IsScalable());
  // Refused before the file is touched: it would otherwise be cut to nothing, and the last check
  // finds all five bytes.
  EXPECT_FALSE(flow.OpenNew());
  EXPECT_EQ(last_logged(flow), "{not IsWritable}");
  EXPECT_FALSE(flow.OpenAppend());
  EXPECT_EQ(last_logged(flow), "{not IsWritable}");
  EXPECT_FALSE(flow.IsOpened());

  ASSERT_TRUE(flow.Open());
  EXPECT_EQ(flow.Size(), 5);
  uint8_t buffer[5] = {};
  EXPECT_FALSE(flow.Write(buffer, 1));
  EXPECT_EQ(last_logged(flow), "{not IsWritable}");
  EXPECT_EQ(last_code(flow), 281);
  EXPECT_FALSE(flow.Insert(1, 0));
  EXPECT_FALSE(flow.Delete(1, 0));
  EXPECT_FALSE(flow.Crop(1));
  EXPECT_FALSE(flow.SetSize(1));
  EXPECT_TRUE(flow.Read(buffer, 5));
  // LastIO tells how many bytes the last operation moved, here the whole file, which also leaves
  // the position at the end.
  EXPECT_EQ(flow.LastIO(), 5);
  EXPECT_TRUE(flow.Eof());
  EXPECT_TRUE(flow.Close());
  EXPECT_EQ(Get("f"), kFive);
}

TEST_F(FileFlow, WriteOnlyFlowRefusesReads) {
  Put("f", kFive);
  cFileFlow flow(Name("f"), 2);
  ASSERT_TRUE(flow.Open());
  uint8_t buffer[2] = {7, 8};
  EXPECT_FALSE(flow.Read(buffer, 1));
  EXPECT_EQ(last_logged(flow), "{not IsReadable}");
  // Offset 4 is the last byte, so the two written bytes replace the 5 and add one more: size and
  // position become 6.
  EXPECT_TRUE(flow.Seek(4));
  EXPECT_TRUE(flow.Write(buffer, 2));  // past the end: the flow grows
  EXPECT_EQ(flow.Curr(), 6);
  EXPECT_EQ(flow.LastIO(), 2);
  EXPECT_TRUE(flow.Close());
  EXPECT_EQ(Get("f"), (tBytes{1, 2, 3, 4, 7, 8}));
}

TEST_F(FileFlow, OtherModesOpenButNeitherReadNorWrite) {
  Put("f", kFive);
  // Opening does not need the right to read or write; the refusal comes with each operation.
  cFileFlow flow(Name("f"), 4);
  ASSERT_TRUE(flow.Open());
  uint8_t buffer[1] = {};
  EXPECT_FALSE(flow.Read(buffer, 1));
  EXPECT_FALSE(flow.Write(buffer, 1));
  EXPECT_FALSE(flow.Delete(1, 0));
  EXPECT_EQ(last_logged(flow), "{not IsScalable}");
  EXPECT_TRUE(flow.Close());
  EXPECT_EQ(Get("f"), kFive);
}

TEST_F(FileFlow, ShortReadReportsTheBytesMoved) {
  Put("f", kFive);
  cFileFlow flow(Name("f"), 3);
  ASSERT_TRUE(flow.Open());
  ASSERT_TRUE(flow.Seek(3));
  uint8_t buffer[4] = {};
  // From offset 3 only two of the four bytes exist. The call fails, yet those two are delivered
  // and the position moves to 5, so a caller must look at LastIO before trying again.
  EXPECT_FALSE(flow.Read(buffer, 4));
  EXPECT_EQ(last_logged(flow), "{file_read}");
  EXPECT_EQ(last_code(flow), 287);
  // The file keeps an error number of its own, apart from the code 287 that goes into the log.
  EXPECT_EQ(flow.File().last_error, 100);
  EXPECT_EQ(flow.LastIO(), 2);
  EXPECT_EQ(flow.Curr(), 5);
  // 6 lies beyond the size of 5. The end itself is a valid position, as the SetSize test shows by
  // seeking to 8 in a file of 8 bytes.
  EXPECT_FALSE(flow.Seek(6));
  EXPECT_EQ(last_logged(flow), "{file_seek}");
}

TEST_F(FileFlow, OpenAppendStartsAtTheEnd) {
  Put("f", kFive);
  cFileFlow flow(Name("f"), 3);
  ASSERT_TRUE(flow.OpenAppend());
  EXPECT_EQ(flow.Curr(), 5);
  const uint8_t six = 6;
  EXPECT_TRUE(flow.Write(&six, 1));
  // A second open is refused while the flow is open, and the byte already written stays in the
  // file.
  EXPECT_FALSE(flow.OpenAppend());
  EXPECT_EQ(last_logged(flow), "{IsOpened}");
  EXPECT_TRUE(flow.Close());
  EXPECT_EQ(Get("f"), (tBytes{1, 2, 3, 4, 5, 6}));

  // Appending needs an existing file; unlike OpenNew it does not create one.
  cFileFlow missing(Name("missing"), 3);
  EXPECT_FALSE(missing.OpenAppend());
  EXPECT_EQ(last_logged(missing), "{file_open}");
  EXPECT_FALSE(missing.IsOpened());
}

TEST_F(FileFlow, OpenNewCreatesOrTruncates) {
  Put("f", kFive);
  cFileFlow flow(Name("f"), 2);
  ASSERT_TRUE(flow.OpenNew());
  // The five old bytes are gone as soon as the file is opened, before anything is written.
  EXPECT_EQ(flow.Size(), 0);
  EXPECT_TRUE(flow.Write(kFive.data(), 3));
  EXPECT_TRUE(flow.Close());
  EXPECT_EQ(Get("f"), (tBytes{1, 2, 3}));

  cFileFlow fresh(Name("new"), 3);
  ASSERT_TRUE(fresh.OpenNew());
  EXPECT_TRUE(fresh.Close());
  EXPECT_EQ(file_size_by_name(Name("new")), 0);
}

// A flow that reads and writes can read back, grow and cut in place what it
// wrote after creating the file.
TEST_F(FileFlow, OpenNewOfAReadWriteFlowReadsAndResizes) {
  Put("f", kFive);
  cFileFlow flow(Name("f"), 3);
  ASSERT_TRUE(flow.OpenNew());
  EXPECT_EQ(flow.Size(), 0);
  EXPECT_TRUE(flow.Write(kFive.data(), 5));
  // The write left the position at the end, so reading back has to start with a seek.
  ASSERT_TRUE(flow.Seek(0));
  uint8_t buffer[5] = {};
  EXPECT_TRUE(flow.Read(buffer, 5)) << last_logged(flow);
  EXPECT_EQ(tBytes(buffer, buffer + 5), kFive);
  // Insert takes a count and then an offset, and fills with zeros. The bytes go from 1 2 3 4 5 to
  // 1 0 0 2 3 4 5, then lose the first through Delete, and SetSize adds two zeros at the end.
  EXPECT_TRUE(flow.Insert(2, 1)) << last_logged(flow);
  EXPECT_TRUE(flow.Delete(1, 0)) << last_logged(flow);
  EXPECT_TRUE(flow.SetSize(8)) << last_logged(flow);
  EXPECT_TRUE(flow.Close());
  EXPECT_EQ(Get("f"), (tBytes{0, 0, 2, 3, 4, 5, 0, 0}));
}

TEST_F(FileFlow, SetSizeGrowsWithZerosAndShrinksFromTheEnd) {
  Put("f", kFive);
  cFileFlow flow(Name("f"), 3);
  ASSERT_TRUE(flow.Open());
  // Moves away from 0 so that the return of the position to the start after SetSize can be seen.
  ASSERT_TRUE(flow.Seek(3));
  EXPECT_TRUE(flow.SetSize(8));
  // For SetSize this is the size of the change, not the new size: 3 bytes added from 5 to 8, and
  // later 6 removed from 8 to 2.
  EXPECT_EQ(flow.LastIO(), 3);
  EXPECT_EQ(flow.Curr(), 0);
  EXPECT_EQ(flow.Size(), 8);
  ASSERT_TRUE(flow.Seek(8));
  EXPECT_TRUE(flow.SetSize(2));
  EXPECT_EQ(flow.LastIO(), 6);
  EXPECT_EQ(flow.Curr(), 0);
  // Asking for the present size succeeds and moves nothing.
  EXPECT_TRUE(flow.SetSize(2));
  EXPECT_EQ(flow.LastIO(), 0);
  EXPECT_FALSE(flow.SetSize(-1));
  EXPECT_EQ(last_code(flow), 279);
  EXPECT_TRUE(flow.Close());
  EXPECT_EQ(Get("f"), (tBytes{1, 2}));

  Put("f", kFive);
  // A closed flow can be opened again under its name, and it works on the file as it is now.
  ASSERT_TRUE(flow.Open());
  EXPECT_TRUE(flow.SetSize(7));
  EXPECT_TRUE(flow.Close());
  EXPECT_EQ(Get("f"), (tBytes{1, 2, 3, 4, 5, 0, 0}));
}

TEST_F(FileFlow, InsertAtTheEndThenCropTakesItBack) {
  Put("f", kFive);
  cFileFlow flow(Name("f"), 3);
  ASSERT_TRUE(flow.Open());
  // An offset of -1 means the end. The position is left at 5, where the new bytes begin.
  EXPECT_TRUE(flow.Insert(4, -1));
  EXPECT_EQ(flow.LastIO(), 4);
  EXPECT_EQ(flow.Curr(), 5);
  EXPECT_EQ(flow.Size(), 9);
  // Crop takes the number of bytes to cut from the end, not the size to keep: 9 less 4 leaves the
  // original 5.
  EXPECT_TRUE(flow.Crop(4));
  EXPECT_EQ(flow.LastIO(), 4);
  EXPECT_EQ(flow.Curr(), 5);
  EXPECT_TRUE(flow.Insert(2, 1));
  EXPECT_EQ(flow.Curr(), 1);
  EXPECT_TRUE(flow.Delete(1, 0));
  EXPECT_EQ(flow.Curr(), 0);
  // Only 6 bytes are left, so cutting 99 fails as a whole and the file stays as it was.
  EXPECT_FALSE(flow.Crop(99));
  EXPECT_EQ(last_logged(flow), "{file_crop}");
  EXPECT_TRUE(flow.Close());
  EXPECT_EQ(Get("f"), (tBytes{0, 0, 2, 3, 4, 5}));
}

TEST_F(FileFlow, CopyFromAShortSourceCopiesNothing) {
  Put("source", kFive);
  Put("target", {9, 9});
  cFileFlow source(Name("source"), 1);
  cFileFlow target(Name("target"), 3);
  ASSERT_TRUE(source.Open());
  ASSERT_TRUE(target.Open());
  ASSERT_TRUE(source.Seek(3));
  // The source has two bytes left and three are asked for. Unlike Read, the copy checks this first
  // and moves nothing, so both positions and the target's size are unchanged.
  EXPECT_FALSE(target.CopyFrom(&source, 3));
  EXPECT_EQ(last_logged(target), "{fl.Curr + sz > fl.Size}");
  EXPECT_EQ(target.LastIO(), 0);
  EXPECT_EQ(source.Curr(), 3);
  EXPECT_EQ(target.Size(), 2);

  EXPECT_FALSE(target.CopyFrom(nullptr, 1));
  EXPECT_EQ(last_logged(target), "{fl=NIL}");
  EXPECT_FALSE(target.CopyFrom(&source, -1));
  EXPECT_EQ(last_logged(target), "{sz<0}");
  cFileFlow closed(Name("source"), 1);
  EXPECT_FALSE(target.CopyFrom(&closed, 1));
  EXPECT_EQ(last_logged(target), "{not fl.IsOpened}");
  EXPECT_EQ(last_code(target), 279);

  // The refused copies left the source at 3 and the target at 0, so this one takes 4 and 5 and
  // overwrites both nines.
  EXPECT_TRUE(target.CopyFrom(&source, 2));
  EXPECT_EQ(target.LastIO(), 2);
  EXPECT_TRUE(target.Close());
  EXPECT_EQ(Get("target"), (tBytes{4, 5}));
}

TEST_F(FileFlow, CopiesAcrossBlocksBothWays) {
  const tBytes data = Pattern(150000);
  Put("source", data);
  cFileFlow source(Name("source"), 1);
  cFileFlow copy(Name("copy"), 3);
  ASSERT_TRUE(source.Open());
  ASSERT_TRUE(copy.OpenNew());
  EXPECT_TRUE(copy.CopyFrom(&source, 150000));
  EXPECT_EQ(copy.LastIO(), 150000);
  EXPECT_TRUE(copy.Close());
  EXPECT_EQ(Get("copy"), data);

  // The first copy left the source at its end. From here exactly 50000 bytes remain, so 50001 is
  // one too many, and its refusal must not move the position, or the next copy would come up
  // short.
  ASSERT_TRUE(source.Seek(100000));
  cFileFlow tail(Name("tail"), 2);
  ASSERT_TRUE(tail.OpenNew());
  EXPECT_FALSE(source.CopyTo(&tail, 50001));
  EXPECT_EQ(last_logged(source), "{Curr+sz>Size}");
  EXPECT_TRUE(source.CopyTo(&tail, 50000));
  EXPECT_EQ(source.LastIO(), 50000);
  EXPECT_TRUE(tail.Close());
  EXPECT_EQ(Get("tail"), tBytes(data.begin() + 100000, data.end()));
}

TEST_F(FileFlow, CopiesWithMemoryFlows) {
  Put("f", kFive);
  cFileFlow file(Name("f"), 3);
  ASSERT_TRUE(file.Open());

  std::unique_ptr<cMemoryFlow> memory = cMemoryFlow::CreateFrom(kFive.data(), 5);
  ASSERT_TRUE(memory->Open());
  ASSERT_TRUE(memory->Seek(2));
  EXPECT_FALSE(file.CopyFrom(memory.get(), 4));  // only three bytes remain
  EXPECT_EQ(file.LastIO(), 0);
  EXPECT_EQ(memory->Curr(), 2);
  // Offset 4 still holds the 5. The three copied bytes 3, 4, 5 replace it and add two, giving a
  // size of 7.
  ASSERT_TRUE(file.Seek(4));
  EXPECT_TRUE(file.CopyFrom(memory.get(), 3));  // grows the file
  EXPECT_EQ(file.Size(), 7);

  // This memory flow has room for two bytes and cannot grow, so copying three is refused because
  // of the target, although the file has enough.
  std::unique_ptr<cMemoryFlow> fixed = cMemoryFlow::CreateFixed(true, 2, nullptr);
  ASSERT_TRUE(fixed->OpenNew());
  ASSERT_TRUE(file.Seek(0));
  EXPECT_FALSE(file.CopyTo(fixed.get(), 3));
  EXPECT_EQ(last_logged(file), "{not fl.IsScalable}");
  EXPECT_TRUE(file.CopyTo(fixed.get(), 2));
  uint8_t copied[2] = {};
  ASSERT_TRUE(fixed->Seek(0));
  ASSERT_TRUE(fixed->Read(copied, 2));
  EXPECT_EQ(tBytes(copied, copied + 2), (tBytes{1, 2}));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(Get("f"), (tBytes{1, 2, 3, 4, 3, 4, 5}));
}

TEST_F(FileFlow, NamesChangeOnlyWhileClosed) {
  Put("f", kFive);
  cFileFlow flow(Name("f"), 1);
  ASSERT_TRUE(flow.Open());
  EXPECT_FALSE(flow.AssignName(Name("g"), 3));
  EXPECT_EQ(last_logged(flow), "{IsOpened}");
  EXPECT_EQ(flow.FileName().FullName(), Name("f"));
  // The refused call asked for mode 3, so this shows that the mode was left alone along with the
  // name.
  EXPECT_FALSE(flow.IsWritable());
  EXPECT_FALSE(flow.Open());
  EXPECT_EQ(last_logged(flow), "{IsOpened}");
  EXPECT_TRUE(flow.Close());
  EXPECT_FALSE(flow.Close());
  EXPECT_EQ(last_logged(flow), "{not IsOpened}");

  // A name of blanks counts as no name.
  EXPECT_FALSE(flow.AssignName("  ", 3));
  EXPECT_EQ(last_logged(flow), "{fn = \"\"}");
  EXPECT_FALSE(flow.AssignFileName(nullptr, 3));
  EXPECT_EQ(last_logged(flow), "{fn = NIL}");
  cFileName empty("");
  EXPECT_FALSE(flow.AssignFileName(&empty, 3));
  EXPECT_EQ(last_logged(flow), "{fn.FullName = \"\"}");

  // The literal puts the Windows long path prefix in front of the name. Assigning strips it, so
  // the flow's name equals the plain one.
  cFileName long_form("\\\\?\\" + Name("f"));
  EXPECT_TRUE(flow.AssignFileName(&long_form, 3));
  EXPECT_EQ(flow.FileName().FullName(), Name("f"));
  rFileNameScan scan;
  ASSERT_TRUE(flow.FileName().scan_buffer(scan));
  EXPECT_EQ(scan.prefix, rFileNameScan::npos);  // copied without the prefix
  EXPECT_TRUE(flow.IsWritable());
}

TEST_F(FileFlow, UnnamedFlowsAndClones) {
  cFileFlow unnamed("", 3);
  // An empty text given to the constructor is no failure: nothing is logged, and the flow just
  // stays without a name until Open needs one.
  EXPECT_EQ(unnamed.ExceptionLog(), nullptr);  // an empty text is not assigned
  EXPECT_FALSE(unnamed.Open());
  EXPECT_EQ(last_logged(unnamed), "{not Assigned}");
  // Failure is -1 because 0 is the size of a real, empty file.
  EXPECT_EQ(unnamed.Size(), -1);
  EXPECT_EQ(last_logged(unnamed), "{file_size}");

  cFileName blank("  ");
  cFileFlow from_blank(&blank, 3);
  EXPECT_FALSE(from_blank.FileName().IsAssigned());

  // Clone gives null and logs the refusal, so code that copies objects in general must be ready
  // for a null here.
  EXPECT_EQ(unnamed.Clone(), nullptr);
  EXPECT_EQ(last_logged(unnamed), "{cFileFlow.Clone}");
  EXPECT_EQ(last_code(unnamed), 281);

  // Identify answers for the class itself and for those it derives from. The file name is a part
  // the flow holds, not a base, so its id is refused.
  EXPECT_TRUE(unnamed.Identify(id_cFileFlow));
  EXPECT_TRUE(unnamed.Identify(id_cFlow));
  EXPECT_TRUE(unnamed.Identify(id_cException));
  EXPECT_TRUE(unnamed.Identify(id_cBase));
  EXPECT_FALSE(unnamed.Identify(id_cFileName));
  EXPECT_EQ(unnamed.LastIO(), 0);
}

}  // namespace
