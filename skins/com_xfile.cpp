/*
 * Indexes a container of checksummed chunks and decodes single chunks on request. Open must
 * succeed first: it checks the signature, then walks the chunk headers into mEntries without
 * reading whole bodies. A fetch looks its entry up, seeks the shared flow to the recorded
 * position, reads and verifies the bytes, and caches the decoded object in the entry until it is
 * taken. Private helpers report trouble through raise_error, and the guard around each public
 * operation turns that into false or nullptr. Because all reads move the same flow, a body read
 * begins with its own seek and relies on no earlier position.
 */
#include "skins/com_xfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/qsf_bitmaps.h"
#include "core/qsf_zlib.h"
#include "images/qsf_png.h"

static_assert(offsetof(rXEntry, next) == 0, "the link word must open the index entry");

namespace {

// A mem_alloc block that is freed unless it is handed on.
class cBodyBlock {
 public:
  explicit cBodyBlock(void* data = nullptr) : mData(static_cast<uint8_t*>(data)) {}
  ~cBodyBlock() { mem_free(mData); }
  cBodyBlock(const cBodyBlock&) = delete;
  cBodyBlock& operator=(const cBodyBlock&) = delete;

  uint8_t* Data() const { return mData; }
  // Frees the block held so far before taking the new one, so one holder never has two blocks to
  // account for.
  void Adopt(void* data) {
    mem_free(mData);
    mData = static_cast<uint8_t*>(data);
  }
  // Gives up ownership: the caller must free the block, and the destructor no longer sees it.
  uint8_t* Release() {
    uint8_t* data = mData;
    mData = nullptr;
    return data;
  }

 private:
  uint8_t* mData = nullptr;
};

// Builds the number from bytes, so neither alignment nor the host's byte order matters: 01 02 00
// 00 gives 1 + 2 * 256 = 513. The casts come before the shifts to keep the top byte out of a
// signed int.
uint32_t get_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// crc32_update works on the raw running value, so the start with all ones and the final inversion
// are done here. The narrowing of length relies on the caller's bound; ReadBody has checked its
// limit by then.
uint32_t standard_crc32(const void* data, int64_t length) {
  return ~crc32_update(0xFFFFFFFFu, data, static_cast<int32_t>(length));
}

// The fewest body bytes of each kind: image and thumbnail bodies open with
// the image header, data bodies with the data header, the document with its
// flag byte.
uint32_t min_body_length(uint8_t kind) {
  switch (kind) {
    case xkThumbnail:
    case xkImage:
      return cnXImageHeaderSize;
    case xkData:
      return cnXDataHeaderSize;
    case xkDocument:
      return 1;
    default:
      return 0;
  }
}

// The kind of a 4-byte id, xkNone for an id outside the table.
uint8_t xchunk_kind(const void* id) {
  // Kinds start at 1 while the table starts at 0, hence the added one: "xIMG" sits at index 2 and
  // gives 3, xkImage. Reordering the table without the enum would mislabel chunks.
  for (uint8_t i = 0; i < std::size(cnXChunkIds); ++i)
    if (std::memcmp(id, cnXChunkIds[i].data(), 4) == 0) return static_cast<uint8_t>(i + 1);
  return xkNone;
}

// Frees an entry's cached object when the entry owns it, and forgets it.
void xentry_drop_object(rXEntry* entry) {
  if (entry->owned != 0 && entry->object != nullptr) {
    // Each release matches the way the fetch of that kind made its object. A further kind that
    // caches an object needs its own case here, or the object would leak.
    switch (entry->kind) {
      case xkImage:
        static_cast<cBitmap*>(entry->object)->Release();
        break;
      case xkData:
        mem_free(entry->object);
        break;
      case xkDocument:
        delete static_cast<cMemoryFlow*>(entry->object);
        break;
      default:
        break;
    }
  }
  // Both fields are cleared together, so a second call on the same entry finds nothing to free.
  entry->owned = 0;
  entry->object = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// The index
// ---------------------------------------------------------------------------

rXEntry* cXEntries::Find(uint8_t kind, uint32_t key) const {
  // Walks in file order, so among duplicates the first wins; a later image with the same number
  // can still be reached by position through CheckChunk.
  for (rXEntry* entry = Head(); entry != nullptr; entry = entry->next) {
    if (entry->kind != kind) continue;
    if (kind == xkImage && entry->image.number != key) continue;
    if (kind == xkData && entry->data.id != key) continue;
    return entry;
  }
  return nullptr;
}

// Counts chunks, not distinct keys: two images with the same number count as two.
uint32_t cXEntries::CountKind(uint8_t kind) const {
  uint32_t count = 0;
  for (rXEntry* entry = Head(); entry != nullptr; entry = entry->next)
    if (entry->kind == kind) ++count;
  return count;
}

// Drops the cached objects of at most count linked entries, stopping early at the end of the list.
// The entries themselves are not freed here.
void cXEntries::FinalizeEntries(void* first, uint32_t count) {
  auto* entry = static_cast<rXEntry*>(first);
  for (uint32_t i = 0; i < count && entry != nullptr; ++i, entry = entry->next) xentry_drop_object(entry);
}

// ---------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------

bool cXFile::Open(cFlow* flow, std::string_view signature) {
  return guard(this, false, [&] {
    // Comes before any member is changed, so a second Open leaves the working index and flow as
    // they were.
    if (mOpened) raise_error(errRunTime, "{IsOpened}");
    if (signature.empty()) raise_error(errRunTime, "{signature empty}");
    if (flow == nullptr) raise_error(errRunTime, "{flow=NIL}");
    if (!flow->IsOpened()) raise_error(errRunTime, "{not flow.IsOpened}");
    mFlow = flow;
    mStart = flow->Curr();
    // A failed attempt may have left entries behind; they must go before the new flow is indexed.
    mEntries.Clear();
    // Every chunk is measured against the size, so a flow that cannot tell
    // it cannot be indexed safely.
    mFlowSize = flow->Size();
    if (mFlowSize < 0) raise_error(errRunTime, "{flow.Size}");
    ReadSignature(signature);
    ReadChunks();
    // Set last, so that the fetches refuse to work on an index that was only partly read.
    mOpened = true;
    return true;
  });
}

void cXFile::ReadSignature(std::string_view signature) {
  uint8_t length = 0;
  ReadExactly(&length, 1, "{signature length}");
  // Comparing the lengths first keeps the memcmp below within both texts. A signature longer than
  // 255 bytes can never match a one-byte length.
  if (length != signature.size()) raise_error(errRunTime, "{signature length}");
  char text[255];
  ReadExactly(text, length, "{signature}");
  if (std::memcmp(text, signature.data(), length) != 0) raise_error(errRunTime, "{signature}");
}

// The loop ends only at the end marker or by raising: a flow that runs out fails in ReadExactly,
// and an unknown id is refused instead of skipped.
void cXFile::ReadChunks() {
  for (;;) {
    char id[4];
    ReadExactly(id, 4, "{chunk id}");
    if (std::memcmp(id, cnXEndId.data(), 4) == 0) return;
    uint8_t kind = xchunk_kind(id);
    if (kind == xkNone) raise_error(errRunTime, "{chunk id}");
    auto* entry = static_cast<rXEntry*>(mEntries.Append());
    if (entry == nullptr) raise_error(errRunTime, "{mEntries.Append}");
    entry->kind = kind;
    std::memcpy(entry->id, id, 4);
    // The flow now stands just after the id, so the body starts at position + 4 and its CRC at
    // position + 4 + length.
    entry->position = mFlow->Curr();
    ReadChunkHeader(entry);
  }
}

void cXFile::ReadChunkHeader(rXEntry* entry) {
  // Sized for the larger of the two body headers; the length field and the data header reuse it.
  uint8_t raw[cnXImageHeaderSize];
  ReadExactly(raw, 4, "{chunk length}");
  entry->length = get_le32(raw);
  // 64-bit sums: a length near 2^32 can neither wrap nor point backwards.
  int64_t end = entry->position + 4 + int64_t{entry->length} + 4;
  // With position 104 and length 20, end is 104 + 4 + 20 + 4 = 132, which covers the length field,
  // body and CRC.
  if (end > mFlowSize) raise_error(errRunTime, "{chunk beyond flow}");
  // Must precede the header reads and the subtraction below, which would wrap for a data body
  // shorter than its header.
  if (entry->length < min_body_length(entry->kind)) raise_error(errRunTime, "{chunk too short}");
  if (entry->kind == xkImage) {
    ReadExactly(raw, cnXImageHeaderSize, "{image header}");
    entry->image = {get_le32(raw), get_le32(raw + 4), get_le32(raw + 8)};
  } else if (entry->kind == xkData) {
    ReadExactly(raw, cnXDataHeaderSize, "{data header}");
    entry->data = {get_le32(raw), get_le32(raw + 4)};
    // The payload must fill the rest of the body exactly: a length of 108 requires a size of 100.
    if (entry->data.size != entry->length - cnXDataHeaderSize) raise_error(errRunTime, "{data size}");
  }
  // Jumps over the unread rest of the body and the CRC to the next id; nothing has been verified
  // against the CRC yet.
  SeekTo(end);
}

// ---------------------------------------------------------------------------
// Reading bodies
// ---------------------------------------------------------------------------

void cXFile::ReadExactly(void* buffer, int64_t count, std::string_view tag) {
  if (count <= 0) return;
  // Read takes a 32-bit count, so the range is tested before the cast.
  if (count > INT32_MAX || !mFlow->Read(buffer, static_cast<int32_t>(count))) raise_error(errRunTime, tag);
}

void cXFile::SeekTo(int64_t position) {
  if (!mFlow->Seek(position)) raise_error(errRunTime, "{Seek}");
}

void cXFile::RequireFetchable() const {
  if (!mOpened) raise_error(errRunTime, "{not IsOpened}");
}

// Never returns nullptr: callers may use the entry at once, since a closed reader or a missing
// chunk raises.
rXEntry* cXFile::RequireEntry(uint8_t kind, uint32_t key) const {
  RequireFetchable();
  rXEntry* entry = mEntries.Find(kind, key);
  if (entry == nullptr) raise_error(errRunTime, "{chunk not found}");
  return entry;
}

uint8_t* cXFile::ReadBody(rXEntry* entry, int64_t limit) {
  // Checked before the allocation, so the length named by the container cannot decide alone how
  // much memory is taken.
  if (entry->length == 0 || entry->length > limit) raise_error(errRunTime, "{chunk size}");
  SeekTo(entry->position);
  uint8_t raw[4];
  ReadExactly(raw, 4, "{chunk length}");
  // The bounds were checked for the indexed length; a flow that changed
  // since is not read further.
  if (get_le32(raw) != entry->length) raise_error(errRunTime, "{chunk length changed}");
  uint8_t* data = nullptr;
  if (!mem_alloc(data, entry->length)) raise_error(errRunTime, "{mem_alloc}");
  cBodyBlock body(data);
  ReadExactly(body.Data(), entry->length, "{chunk body}");
  ReadExactly(raw, 4, "{chunk crc}");
  // Decoders get the bytes only after this check; on a mismatch the raise leaves the block to its
  // holder, which frees it.
  if (standard_crc32(body.Data(), entry->length) != get_le32(raw)) raise_error(errRunTime, "{crc}");
  return body.Release();
}

bool cXFile::CheckChunk(uint32_t position) {
  return guard(this, false, [&] {
    RequireFetchable();
    rXEntry* entry = mEntries.Entry(position);
    if (entry == nullptr) raise_error(errRunTime, "{chunk not found}");
    SeekTo(entry->position + 4);
    uint8_t piece[4096];
    // The running value is carried from piece to piece and inverted once at the end, which equals
    // one pass over the whole body. An empty body skips the loop and must carry a CRC of 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (int64_t left = entry->length; left > 0;) {
      // A body of 10000 bytes is read as 4096, 4096 and 1808.
      int64_t count = std::min<int64_t>(left, sizeof piece);
      ReadExactly(piece, count, "{chunk body}");
      crc = crc32_update(crc, piece, static_cast<int32_t>(count));
      left -= count;
    }
    ReadExactly(piece, 4, "{chunk crc}");
    if (~crc != get_le32(piece)) raise_error(errRunTime, "{crc}");
    return true;
  });
}

// Without take the caller only borrows the object, which lives as long as the entry keeps it. With
// take the entry forgets it, so the next fetch decodes afresh.
void* cXFile::HandOut(rXEntry* entry, bool take) {
  void* object = entry->object;
  if (take && entry->owned != 0) {
    entry->owned = 0;
    entry->object = nullptr;
  }
  return object;
}

// ---------------------------------------------------------------------------
// The document
// ---------------------------------------------------------------------------

cMemoryFlow* cXFile::DecodeDocument(rXEntry* entry) {
  // The stored text is bounded like the inflated one.
  cBodyBlock body(ReadBody(entry, int64_t{cnXMaxDocumentBytes} + 1));
  // Byte 0 is the flag and the text follows it, which is why the limit above allows one byte more.
  // Any flag other than 0 means zlib data.
  entry->compression = body.Data()[0];
  const uint8_t* text = body.Data() + 1;
  int32_t size = static_cast<int32_t>(entry->length - 1);
  // A body holding just the flag byte passes the length check at opening and is refused here.
  if (size == 0) raise_error(errRunTime, "{document empty}");
  // Declared outside the branch because text may point into this block until the flow has been
  // written.
  cBodyBlock inflated;
  if (entry->compression != 0) {
    void* output = nullptr;
    int32_t output_size = 0;
    if (!zlib_decompress(text, size, output, output_size, cnXMaxDocumentBytes))
      raise_error(errRunTime, "{zlib_decompress}");
    inflated.Adopt(output);
    text = inflated.Data();
    size = output_size;
  }
  std::unique_ptr<cWriteFlow> flow = cWriteFlow::CreateFixed(true, size, nullptr);
  if (!flow->OpenNew() || !flow->Write(text, size)) raise_error(errRunTime, "{document flow}");
  return flow.release();
}

cMemoryFlow* cXFile::GetDocument(bool take) {
  return guard(this, static_cast<cMemoryFlow*>(nullptr), [&] {
    rXEntry* entry = RequireEntry(xkDocument, 0);
    if (entry->object == nullptr) {
      entry->object = DecodeDocument(entry);
      // Reached only when decoding succeeded; a raise leaves object null, and ownership is never
      // claimed for nothing.
      entry->owned = 1;
    }
    auto* flow = static_cast<cMemoryFlow*>(entry->object);
    // An earlier borrower may have left the cached flow at any position.
    if (!flow->Seek(0)) raise_error(errRunTime, "{Seek}");
    return static_cast<cMemoryFlow*>(HandOut(entry, take));
  });
}

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------

cBitmap* cXFile::DecodeImage(rXEntry* entry) {
  cBodyBlock body(ReadBody(entry, cnXMaxImageBytes));
  // Replaces the values read at opening, which no CRC had covered, with those from the verified
  // body.
  entry->image = {get_le32(body.Data()), get_le32(body.Data() + 4), get_le32(body.Data() + 8)};
  // The header's width and height are the author's; the picture is what counts.
  std::unique_ptr<cMemoryFlow> flow =
      cMemoryFlow::CreateFrom(body.Data() + cnXImageHeaderSize, entry->length - cnXImageHeaderSize);
  if (!flow->Open()) raise_error(errRunTime, "{image flow}");
  // The picture's header claims its size: four bytes a pixel at most. A
  // claim beyond what is left of the budget is refused without decoding, and
  // the decoder is held to it in any case.
  const int64_t left = std::max<int64_t>(mPictureBudget - mPictureBytes, 0);
  const uint8_t* picture = body.Data() + cnXImageHeaderSize;
  // In a PNG the 8-byte signature and a 4-byte length precede the type "IHDR" at 12; width and
  // height follow at 16 and 20, so 24 bytes are needed.
  if (entry->length >= cnXImageHeaderSize + 24 && std::memcmp(picture + 12, "IHDR", 4) == 0) {
    const int64_t pixels = int64_t{png_get32(picture + 16)} * png_get32(picture + 20);
    // Dividing the budget avoids multiplying the claim. With the default budget unused, left / 4
    // is 67108864 pixels, so 8192 by 8192 just passes.
    if (pixels > left / 4) raise_error(errRunTime, "{picture budget}");
  }
  cImagePNG png;
  // Takes the smaller cap, so a large budget never raises the decoder's own limit.
  png.SetMaxPixels(std::min(png.MaxPixels(), left / 4));
  if (!png.Open(flow.get())) raise_error(errRunTime, "{cImagePNG.Open}");
  cBitmap* bitmap = png.ExtractBitmap();
  if (bitmap == nullptr) raise_error(errRunTime, "{ExtractBitmap}");
  // The stride may be negative, hence the absolute value. It measures the real row size, which the
  // pixel estimate above does not, so the budget is tested again.
  const int64_t bytes = std::abs(int64_t{bitmap->Stride()}) * bitmap->Height();
  if (bytes > left) {
    bitmap->Release();
    raise_error(errRunTime, "{picture budget}");
  }
  // Charged only for a picture that passed, and not given back here: taking the same image twice
  // is charged twice.
  mPictureBytes += bytes;
  return bitmap;
}

cBitmap* cXFile::GetImage(uint32_t number, bool take) {
  return guard(this, static_cast<cBitmap*>(nullptr), [&] {
    rXEntry* entry = RequireEntry(xkImage, number);
    if (entry->object == nullptr) {
      entry->object = DecodeImage(entry);
      entry->owned = 1;
    }
    return static_cast<cBitmap*>(HandOut(entry, take));
  });
}

// ---------------------------------------------------------------------------
// Data
// ---------------------------------------------------------------------------

uint8_t* cXFile::ReadData(rXEntry* entry) {
  uint32_t size = entry->data.size;
  // No empty block is handed out, and no payload beyond the bound is allocated.
  if (size == 0 || size > uint32_t{cnXMaxDataBytes}) raise_error(errRunTime, "{data size}");
  // Skips the length field and reads the header apart from the payload, so the payload starts at
  // the front of its own block and can be handed out without a copy.
  SeekTo(entry->position + 4);
  uint8_t header[cnXDataHeaderSize];
  ReadExactly(header, cnXDataHeaderSize, "{data header}");
  if (get_le32(header) != size || get_le32(header + 4) != entry->data.id)
    raise_error(errRunTime, "{data header changed}");
  uint8_t* data = nullptr;
  if (!mem_alloc(data, size)) raise_error(errRunTime, "{mem_alloc}");
  cBodyBlock payload(data);
  ReadExactly(payload.Data(), size, "{data payload}");
  uint8_t raw[4];
  ReadExactly(raw, 4, "{chunk crc}");
  // The stored CRC covers the whole body, so the header goes in first and its running value
  // continues over the payload; only the end result is inverted.
  uint32_t crc = crc32_update(0xFFFFFFFFu, header, cnXDataHeaderSize);
  crc = ~crc32_update(crc, payload.Data(), static_cast<int32_t>(size));
  if (crc != get_le32(raw)) raise_error(errRunTime, "{crc}");
  return payload.Release();
}

bool cXFile::GetData(uint32_t id, bool take, void*& buffer, uint32_t& size) {
  // Cleared ahead of the guard, so a failed fetch leaves nullptr and 0 instead of the caller's old
  // values.
  buffer = nullptr;
  size = 0;
  return guard(this, false, [&] {
    rXEntry* entry = RequireEntry(xkData, id);
    if (entry->object == nullptr) {
      entry->object = ReadData(entry);
      entry->owned = 1;
    }
    size = entry->data.size;
    buffer = HandOut(entry, take);
    return true;
  });
}
