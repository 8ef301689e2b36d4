// The skin container reader: index, signature, documents, data, ownership.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/qsf_base_flow.h"
#include "core/qsf_base_object.h"
#include "skins/com_xfile.h"
#include "tests/skins/test_xfile_support.h"
#include "tools/qmpack/qm_writer.h"

namespace {

// With the escapes resolved this is 30 bytes. The container reader hands document bytes back
// without parsing them, which is why other tests can use plain words or blanks as documents.
const std::string kDocument = "~\\quill@clock\\ name=\"Test\" ~\\\\";

// Byte i is seed + 7 * i modulo 256, so payload(3, 2) is 2, 9, 16. As 7 is odd, no value repeats
// within 256 bytes, and a shifted or swapped payload does not compare equal.
tBytes payload(size_t size, uint8_t seed) {
  tBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Reads Size() bytes from the current position, so the flow must stand at its start. It is left at
// its end, which the rewind test relies on. An empty flow is not read at all.
std::string flow_text(cMemoryFlow* flow) {
  std::string text(static_cast<size_t>(flow->Size()), '\0');
  if (!text.empty()) {
    EXPECT_TRUE(flow->Read(text.data(), static_cast<int32_t>(text.size())));
  }
  return text;
}

// A document, two data items and a thumbnail that the reader indexes only.
tBytes mixed_container() {
  // The order is fixed for the tests below: entries count from 1 (thumbnail 1, document 2, data 7
  // at 3, data 9 at 4), while chunk_offsets counts the same chunks from 0.
  cQmWriter writer;
  tBytes thumbnail = payload(20, 3);
  EXPECT_TRUE(writer.AddChunk("xTHM", thumbnail.data(), thumbnail.size()));
  EXPECT_TRUE(writer.AddDocument(kDocument));
  EXPECT_TRUE(writer.AddData(7, payload(40, 1)));
  EXPECT_TRUE(writer.AddData(9, payload(3, 2)));
  return writer.Finish();
}

TEST(XFileOpen, SignatureAndEndAloneOpenEmpty) {
  // The smallest container that opens: the signature followed at once by "xEND". A missing
  // document is no reason for Open to fail; it shows only when the document is asked for.
  rOpenedContainer c(cQmWriter().Finish());
  ASSERT_TRUE(c.Open());
  EXPECT_TRUE(c.file->IsOpened());
  EXPECT_FALSE(c.file->HasDocument());
  EXPECT_EQ(c.file->ImageCount(), 0u);
  EXPECT_EQ(c.file->DataCount(), 0u);
  EXPECT_EQ(c.file->GetDocument(false), nullptr);
}

TEST(XFileOpen, IndexesEveryChunkInFileOrder) {
  tBytes bytes = mixed_container();
  rOpenedContainer c(bytes);
  ASSERT_TRUE(c.Open());
  const cXEntries& index = c.file->Entries();
  ASSERT_EQ(index.Count(), 4u);
  std::vector<size_t> offsets = chunk_offsets(bytes);
  const uint8_t kinds[] = {xkThumbnail, xkDocument, xkData, xkData};
  for (uint32_t i = 1; i <= 4; ++i) {
    const rXEntry* entry = index.Entry(i);
    EXPECT_EQ(entry->kind, kinds[i - 1]);
    // An entry's position lies just past the four-byte chunk id, on the length field, hence the +
    // 4.
    EXPECT_EQ(entry->position, static_cast<int64_t>(offsets[i - 1] + 4));
    // Open only builds the index; no object exists until a chunk is fetched.
    EXPECT_EQ(entry->object, nullptr);
  }
  EXPECT_EQ(index.Entry(3)->data.id, 7u);
  // The size is that of the payload alone: the chunk's length field says 48, of which 8 are the
  // data header.
  EXPECT_EQ(index.Entry(3)->data.size, 40u);
  EXPECT_EQ(c.file->DataCount(), 2u);
  EXPECT_TRUE(c.file->HasDocument());
}

TEST(XFileOpen, SignatureMustMatchExactly) {
  // A length byte that differs from the expected text's, even though the text
  // itself follows; a case difference; a shorter expected text.
  tBytes longer = cQmWriter().Finish();
  // The first byte of the file is the signature's length. Only that byte changes; the text after
  // it stays right.
  longer[0] += 1;
  tBytes lower = cQmWriter("~{runeform <format=\"Quillmark\";version=1.0>}").Finish();
  tBytes good = cQmWriter().Finish();
  // In the first two rows the file is altered; in the last two the file is good and the caller's
  // expected text is too short.
  struct rCase {
    const char* what;
    tBytes bytes;
    std::string expected;
  } cases[] = {
      {"length byte", longer, std::string(cnSkinSignature)},
      {"letter case", lower, std::string(cnSkinSignature)},
      {"expected prefix", good, std::string(cnSkinSignature.substr(0, 10))},
      {"empty expected", good, ""},
  };
  for (const rCase& test : cases) {
    rOpenedContainer c(test.bytes);
    EXPECT_FALSE(c.Open(test.expected)) << test.what;
    EXPECT_FALSE(c.file->IsOpened()) << test.what;
  }
}

TEST(XFileOpen, RefusesMissingOrClosedFlow) {
  cXFile file;
  EXPECT_FALSE(file.Open(nullptr, cnSkinSignature));
  // Each refused Open leaves its own error, and a refusal does not use the reader up: the same
  // object goes on to the second attempt below.
  EXPECT_EQ(last_error(file), "{flow=NIL}");
  tBytes bytes = cQmWriter().Finish();
  // CreateFrom gives a flow that is not open yet, which is the state this case needs.
  auto closed = cMemoryFlow::CreateFrom(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_FALSE(file.Open(closed.get(), cnSkinSignature));
  EXPECT_EQ(last_error(file), "{not flow.IsOpened}");
}

TEST(XFileOpen, SecondOpenFailsAndKeepsTheIndex) {
  rOpenedContainer c(mixed_container());
  ASSERT_TRUE(c.Open());
  // The other container is empty, so had its index replaced the first one, the count below would
  // be 0 instead of 4.
  auto other = flow_over(cQmWriter().Finish());
  EXPECT_FALSE(c.file->Open(other.get(), cnSkinSignature));
  EXPECT_EQ(c.file->Entries().Count(), 4u);
  EXPECT_TRUE(c.file->HasDocument());
}

TEST(XFileOpen, ReadsFromTheFlowPositionAndStopsAtEnd) {
  // Bytes before the container are skipped by the caller; bytes after "xEND"
  // are not read, not even when they are no chunk at all.
  tBytes container = mixed_container();
  tBytes bytes = bytes_of("junk");
  bytes.insert(bytes.end(), container.begin(), container.end());
  tBytes trailer = bytes_of("trailing bytes, no chunk");
  bytes.insert(bytes.end(), trailer.begin(), trailer.end());
  rOpenedContainer c(bytes);
  ASSERT_TRUE(c.flow->Seek(4));
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.file->StartPosition(), 4);
  // Open leaves the flow directly after "xEND": 4 bytes of junk plus the container's size.
  EXPECT_EQ(c.flow->Curr(), static_cast<int64_t>(4 + container.size()));
  // Entry positions are absolute in the flow: 4 for the junk, the chunk's offset within the
  // container, and 4 for its id.
  EXPECT_EQ(c.file->Entries().Entry(1)->position, static_cast<int64_t>(4 + chunk_offsets(container)[0] + 4));
  // The flow now stands behind the container, so this fetch works only because the reader seeks to
  // the stored position.
  cMemoryFlow* document = c.file->GetDocument(false);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(flow_text(document), kDocument);
}

// ---------------------------------------------------------------------------
// Refused structures
// ---------------------------------------------------------------------------

TEST(XFileOpen, EveryTruncationIsRefused) {
  tBytes bytes = mixed_container();
  // The loop stops one short of the full size, so the mildest cut loses only the last byte of
  // "xEND"; the empty flow is the harshest.
  for (size_t size = 0; size < bytes.size(); ++size) {
    rOpenedContainer c(tBytes(bytes.begin(), bytes.begin() + size));
    EXPECT_FALSE(c.Open()) << "cut at " << size;
  }
}

TEST(XFileOpen, RefusesBadChunkHeaders) {
  tBytes good = mixed_container();
  std::vector<size_t> at = chunk_offsets(good);  // xTHM, xDOC, xDAT 7, xDAT 9
  // Each row starts from a fresh copy of the good container, so one row's damage does not reach
  // another.
  auto patched = [&](size_t offset, uint32_t value) {
    tBytes bytes = good;
    put_le32_at(bytes, offset, value);
    return bytes;
  };
  // AddChunk writes any body length it is given, which lets these rows make chunks too short for
  // the header of their kind.
  auto short_chunk = [](std::string_view id, size_t size) {
    cQmWriter writer;
    tBytes body(size, 0);
    writer.AddChunk(id, body.data(), body.size());
    return writer.Finish();
  };
  tBytes unknown = good;
  std::memcpy(&unknown[at[1]], "xDOX", 4);
  tBytes no_end = good;
  no_end.erase(no_end.end() - 4, no_end.end());
  tBytes lowercase_end = good;
  std::memcpy(&lowercase_end[lowercase_end.size() - 4], "xend", 4);
  // The row "length one past the end" works out like this. Data 9 has a body of 8 + 3 = 11 bytes,
  // followed by 4 of CRC and 4 of "xEND", so 19 bytes remain after its length field. A length of
  // 16 with its CRC needs 20. A length of 15 would need exactly 19.
  struct rCase {
    const char* what;
    tBytes bytes;
    const char* error;
  } cases[] = {
      {"length 2^32 - 1", patched(at[0] + 4, 0xFFFFFFFFu), "{chunk beyond flow}"},
      {"length 2^31", patched(at[1] + 4, 0x80000000u), "{chunk beyond flow}"},
      {"length one past the end", patched(at[3] + 4, 3 + 8 + 5), "{chunk beyond flow}"},
      {"id outside the table", unknown, "{chunk id}"},
      {"no end marker", no_end, "{chunk id}"},
      {"end marker in lower case", lowercase_end, "{chunk id}"},
      {"payload length not L - 8", patched(at[2] + 8, 39), "{data size}"},
      {"image body under its header", short_chunk("xIMG", 11), "{chunk too short}"},
      {"thumbnail body under its header", short_chunk("xTHM", 4), "{chunk too short}"},
      {"data body under its header", short_chunk("xDAT", 7), "{chunk too short}"},
      {"document without its flag byte", short_chunk("xDOC", 0), "{chunk too short}"},
  };
  for (const rCase& test : cases) {
    rOpenedContainer c(test.bytes);
    EXPECT_FALSE(c.Open()) << test.what;
    EXPECT_EQ(last_error(*c.file), test.error) << test.what;
    // Several rows damage a chunk that comes after the document. By then the document has been
    // indexed, so a failed Open must drop what it had gathered.
    EXPECT_FALSE(c.file->HasDocument()) << test.what;
  }
}

TEST(XFileOpen, LengthThatFitsExactlyIsTaken) {
  // The other side of the bound: a chunk that ends exactly where xEND begins.
  cQmWriter writer;
  tBytes body(5, 1);
  // This kind has no minimum body: a length of 0 is indexed, and its checksum still verifies.
  writer.AddChunk("xTHL", nullptr, 0);
  writer.AddChunk("xSHL", body.data(), body.size());
  rOpenedContainer c(writer.Finish());
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.file->Entries().Head()->kind, xkTHL);
  EXPECT_EQ(c.file->Entries().Entry(2)->kind, xkSHL);
  EXPECT_TRUE(c.file->CheckChunk(1));
  EXPECT_TRUE(c.file->CheckChunk(2));
  // Entries count from 1, so with two chunks 3 is past the end and is answered with false.
  EXPECT_FALSE(c.file->CheckChunk(3));
}

// ---------------------------------------------------------------------------
// The document
// ---------------------------------------------------------------------------

TEST(XFileDocument, StoredAndCompressedDocumentsReadBack) {
  for (bool compress : {true, false}) {
    cQmWriter writer;
    ASSERT_TRUE(writer.AddDocument(kDocument, compress));
    rOpenedContainer c(writer.Finish());
    ASSERT_TRUE(c.Open());
    // The caller sees the same text whether it was stored plain or deflated; only the entry's
    // compression field tells the two apart.
    cMemoryFlow* flow = c.file->GetDocument(false);
    ASSERT_NE(flow, nullptr) << compress;
    EXPECT_EQ(flow->Curr(), 0);
    EXPECT_EQ(flow_text(flow), kDocument);
    EXPECT_EQ(c.file->Entries().Head()->compression, compress ? 1 : 0);
  }
}

// The reader accepts a second document and serves the earlier one in file order. The packer is
// stricter and refuses such a manifest.
TEST(XFileDocument, TheFirstOfTwoDocumentsIsTheDocument) {
  cQmWriter writer;
  writer.AddDocument("first");
  writer.AddDocument("second");
  rOpenedContainer c(writer.Finish());
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(flow_text(c.file->GetDocument(false)), "first");
}

TEST(XFileDocument, KeptFlowIsSharedAndRewound) {
  rOpenedContainer c(mixed_container());
  ASSERT_TRUE(c.Open());
  cMemoryFlow* first = c.file->GetDocument(false);
  ASSERT_NE(first, nullptr);
  // Called only to move the position, so that the rewind on the next fetch can be seen.
  flow_text(first);
  EXPECT_NE(first->Curr(), 0);
  // Passing false shares one flow among all callers. Fetching it again moves it to the start for
  // whoever still holds it, so a half-finished read loses its place.
  cMemoryFlow* again = c.file->GetDocument(false);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->Curr(), 0);
}

TEST(XFileDocument, TakenFlowsAreDistinctAndOwnedByTheCaller) {
  rOpenedContainer c(mixed_container());
  ASSERT_TRUE(c.Open());
  // Passing true hands over a flow of the caller's own, to be freed with delete as unique_ptr
  // does. The entry caches nothing, so a second take reads the chunk again.
  std::unique_ptr<cMemoryFlow> first(c.file->GetDocument(true));
  std::unique_ptr<cMemoryFlow> second(c.file->GetDocument(true));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(flow_text(first.get()), kDocument);
  EXPECT_EQ(flow_text(second.get()), kDocument);
  EXPECT_EQ(c.file->Entries().Entry(2)->object, nullptr);
  // A kept one is then cached anew; the reader frees it.
  EXPECT_NE(c.file->GetDocument(false), nullptr);
  EXPECT_EQ(c.file->Entries().Entry(2)->owned, 1);
}

TEST(XFileDocument, DocumentsThatCannotBeFetched) {
  // The first body byte is the storage flag, 0 for plain and 1 for compressed. One byte is enough
  // for Open to index the chunk, so the empty text is noticed only by GetDocument.
  auto flag_only = [](uint8_t flag) {
    cQmWriter writer;
    writer.AddChunk("xDOC", &flag, 1);
    return writer.Finish();
  };
  // The escape ends after 01 because "n" is no hex digit. A text starting with a digit or with a
  // to f would be absorbed into it and alter the flag byte.
  tBytes not_zlib_body = bytes_of("\x01not a zlib stream");
  cQmWriter not_zlib;
  // The writer computes the checksum over this body, so the CRC passes and the failure comes from
  // inflating.
  not_zlib.AddChunk("xDOC", not_zlib_body.data(), not_zlib_body.size());
  struct rCase {
    const char* what;
    tBytes bytes;
    const char* error;
  } cases[] = {
      {"plain flag byte only", flag_only(0), "{document empty}"},
      {"compressed flag byte only", flag_only(1), "{document empty}"},
      {"damaged stream", not_zlib.Finish(), "{zlib_decompress}"},
  };
  for (const rCase& test : cases) {
    rOpenedContainer c(test.bytes);
    ASSERT_TRUE(c.Open()) << test.what;
    EXPECT_TRUE(c.file->HasDocument()) << test.what;
    EXPECT_EQ(c.file->GetDocument(false), nullptr) << test.what;
    EXPECT_EQ(last_error(*c.file), test.error) << test.what;
    EXPECT_EQ(c.file->Entries().Head()->object, nullptr) << test.what;
  }
}

TEST(XFileDocument, InflatedSizeIsBounded) {
  // Sixteen MiB and one byte of blanks deflate to a few kilobytes.
  std::string bomb(static_cast<size_t>(cnXMaxDocumentBytes) + 1, ' ');
  cQmWriter writer;
  ASSERT_TRUE(writer.AddDocument(bomb));
  rOpenedContainer c(writer.Finish());
  // Open does not inflate anything, so the limit takes effect only when the document is fetched.
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.file->GetDocument(false), nullptr);
  EXPECT_EQ(last_error(*c.file), "{zlib_decompress}");

  // One blank less is exactly cnXMaxDocumentBytes, which is accepted: the limit itself is still
  // allowed.
  bomb.pop_back();
  cQmWriter at_limit;
  ASSERT_TRUE(at_limit.AddDocument(bomb));
  rOpenedContainer d(at_limit.Finish());
  ASSERT_TRUE(d.Open());
  cMemoryFlow* flow = d.file->GetDocument(false);
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(flow->Size(), cnXMaxDocumentBytes);
}

// ---------------------------------------------------------------------------
// Data
// ---------------------------------------------------------------------------

TEST(XFileData, PayloadsAreHandedOutAsStored) {
  rOpenedContainer c(mixed_container());
  ASSERT_TRUE(c.Open());
  for (auto [id, expected] : {std::pair{7u, payload(40, 1)}, std::pair{9u, payload(3, 2)}}) {
    void* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(c.file->GetData(id, false, buffer, size)) << id;
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(std::memcmp(buffer, expected.data(), size), 0);
    // With false the reader keeps the payload and gives out the same pointer each time; the caller
    // must not free it.
    void* again = nullptr;
    ASSERT_TRUE(c.file->GetData(id, false, again, size));
    EXPECT_EQ(again, buffer);
  }
  // Both outputs start with junk to show that a failed fetch resets them to null and 0 and does
  // not leave old values behind.
  void* buffer = reinterpret_cast<void*>(1);
  uint32_t size = 5;
  EXPECT_FALSE(c.file->GetData(8, false, buffer, size));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(last_error(*c.file), "{chunk not found}");
}

TEST(XFileData, TakenPayloadsAreReadEachTime) {
  rOpenedContainer c(mixed_container());
  ASSERT_TRUE(c.Open());
  void* first = nullptr;
  void* second = nullptr;
  uint32_t size = 0;
  // With true every call reads a new copy, which the caller releases with mem_free. The entry's
  // cache stays empty.
  ASSERT_TRUE(c.file->GetData(7, true, first, size));
  ASSERT_TRUE(c.file->GetData(7, true, second, size));
  EXPECT_NE(first, second);
  EXPECT_EQ(std::memcmp(first, second, size), 0);
  EXPECT_EQ(c.file->Entries().Entry(3)->object, nullptr);
  mem_free(first);
  mem_free(second);
}

TEST(XFileData, EmptyPayloadCannotBeFetched) {
  cQmWriter writer;
  // Only the 8-byte data header is written, which satisfies Open. The item counts in DataCount,
  // yet fetching it fails, and the packer refuses empty items for that reason.
  writer.AddData(4, {});
  rOpenedContainer c(writer.Finish());
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(c.file->DataCount(), 1u);
  void* buffer = nullptr;
  uint32_t size = 0;
  EXPECT_FALSE(c.file->GetData(4, false, buffer, size));
  EXPECT_EQ(last_error(*c.file), "{data size}");
}

TEST(XFileData, PayloadSizeIsBounded) {
  cQmWriter writer;
  // One byte over the limit. The chunk is well formed and Open takes it; the size is judged when
  // the item is fetched.
  writer.AddData(1, tBytes(static_cast<size_t>(cnXMaxDataBytes) + 1, 0x5A));
  rOpenedContainer c(writer.Finish());
  ASSERT_TRUE(c.Open());
  void* buffer = nullptr;
  uint32_t size = 0;
  EXPECT_FALSE(c.file->GetData(1, false, buffer, size));
  EXPECT_EQ(last_error(*c.file), "{data size}");
}

// ---------------------------------------------------------------------------
// Checksums
// ---------------------------------------------------------------------------

// Fetches chunk i of mixed_container (thumbnail, document, data 7, data 9);
// the thumbnail is only checked, since nothing decodes it.
bool fetch(cXFile& file, int chunk) {
  void* buffer = nullptr;
  uint32_t size = 0;
  switch (chunk) {
    case 0:
      // The parameter counts from 0 and CheckChunk from 1, so chunk 0 is entry 1.
      return file.CheckChunk(1);
    case 1:
      return file.GetDocument(false) != nullptr;
    case 2:
      return file.GetData(7, false, buffer, size);
    default:
      return file.GetData(9, false, buffer, size);
  }
}

TEST(XFileCrc, AnyFlippedPayloadByteFailsOnlyItsChunk) {
  tBytes good = mixed_container();
  std::vector<size_t> at = chunk_offsets(good);
  for (int chunk = 0; chunk < 4; ++chunk) {
    uint32_t length = 0;
    std::memcpy(&length, &good[at[chunk] + 4], 4);
    // Past the data header: the index reads it, so a flipped payload length
    // is refused by Open (payload length not L - 8) and a flipped id moves
    // the chunk to another id (see the next test).
    size_t first = at[chunk] + 8 + (chunk >= 2 ? cnXDataHeaderSize : 0);
    for (size_t offset = first; offset < at[chunk] + 8 + length; ++offset) {
      tBytes bytes = good;
      bytes[offset] ^= 0x10;
      rOpenedContainer c(bytes);
      // Open verifies no checksums, so a damaged payload does not keep the container from opening.
      ASSERT_TRUE(c.Open()) << offset;
      EXPECT_FALSE(fetch(*c.file, chunk)) << "chunk " << chunk << " offset " << offset;
      EXPECT_EQ(last_error(*c.file), "{crc}") << offset;
      // The other three chunks are fetched from the same reader after the failure, which shows
      // that it leaves the reader usable.
      for (int other = 0; other < 4; ++other) {
        if (other != chunk) {
          EXPECT_TRUE(fetch(*c.file, other)) << "chunk " << other << " offset " << offset;
        }
      }
    }
  }
}

TEST(XFileCrc, FlippedHeaderBytesAndStoredChecksums) {
  tBytes good = mixed_container();
  std::vector<size_t> at = chunk_offsets(good);
  // A flipped data id: the chunk is found under the new id and fails its CRC.
  tBytes id = good;
  // A data body starts with the payload size at + 8, followed by the id at + 12.
  id[at[2] + 12] ^= 0x01;  // 7 becomes 6
  rOpenedContainer c(id);
  ASSERT_TRUE(c.Open());
  void* buffer = nullptr;
  uint32_t size = 0;
  // Nothing carries id 7 any more. Under id 6 the chunk is found, and the CRC, which covers the
  // header as well, exposes the change.
  EXPECT_FALSE(c.file->GetData(7, false, buffer, size));
  EXPECT_FALSE(c.file->GetData(6, false, buffer, size));
  EXPECT_EQ(last_error(*c.file), "{crc}");
  // A flipped byte of the stored CRC itself.
  tBytes crc = good;
  uint32_t length = 0;
  std::memcpy(&length, &good[at[1] + 4], 4);
  // The stored CRC follows the body directly, at + 8 + length.
  crc[at[1] + 8 + length] ^= 0x80;
  rOpenedContainer d(crc);
  ASSERT_TRUE(d.Open());
  EXPECT_EQ(d.file->GetDocument(false), nullptr);
  EXPECT_EQ(last_error(*d.file), "{crc}");
  EXPECT_FALSE(d.file->CheckChunk(2));
  EXPECT_TRUE(d.file->CheckChunk(3));
}

TEST(XFileCrc, FailedFetchCachesNothingSoALaterOneRetries) {
  tBytes good = mixed_container();
  // The sixth payload byte of data 7: 8 bytes of id and length, 8 of data header, then index 5.
  size_t offset = chunk_offsets(good)[2] + 8 + cnXDataHeaderSize + 5;
  tBytes bytes = good;
  bytes[offset] ^= 0x01;
  rOpenedContainer c(bytes);
  ASSERT_TRUE(c.Open());
  void* buffer = nullptr;
  uint32_t size = 0;
  EXPECT_FALSE(c.file->GetData(7, false, buffer, size));
  EXPECT_EQ(c.file->Entries().Entry(3)->object, nullptr);
  // Repair the byte in the flow: the next fetch reads it again.
  ASSERT_TRUE(c.flow->Seek(static_cast<int64_t>(offset)));
  // The write goes through the flow the reader is still attached to. The reader remembers neither
  // the bad bytes nor the failure, so no new Open is needed.
  ASSERT_TRUE(c.flow->Write(&good[offset], 1));
  ASSERT_TRUE(c.file->GetData(7, false, buffer, size));
  EXPECT_EQ(std::memcmp(buffer, payload(40, 1).data(), size), 0);
}

}  // namespace
