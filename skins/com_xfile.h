// The skin container reader. A container (".qm") is one length byte and a
// signature text, then checksummed chunks, then the bare id "xEND":
//
//   chunk = id (4 ASCII bytes), body length L (uint32 LE), L body bytes,
//           CRC-32 of the body (uint32 LE)
//
// Opening reads only the signature and the chunk headers into an index; a
// body is read, checked against its CRC and decoded when it is fetched, and
// the result is cached in the index until a caller takes it.
//
// Every length in a container comes from outside: the index is refused unless
// each chunk lies wholly inside the flow and is at least as long as its kind's
// header, and fetched bodies are bounded before anything is allocated.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/qsf_base_array.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_flow.h"

class cBitmap;

// What the skins of this system carry after the length byte.
constexpr std::string_view cnSkinSignature = "~{Runeform <format=\"Quillmark\";version=1.0>}";

// Chunk kinds as the index keeps them.
enum : uint8_t {
  xkNone = 0,
  xkThumbnail = 1,  // "xTHM"
  xkDocument = 2,   // "xDOC"
  xkImage = 3,      // "xIMG"
  xkData = 4,       // "xDAT"
  xkTHL = 5,        // "xTHL"
  xkSHM = 6,        // "xSHM"
  xkSHL = 7,        // "xSHL"
};

// The ids of the kinds 1..7, in kind order, and the end marker.
constexpr std::string_view cnXChunkIds[] = {"xTHM", "xDOC", "xIMG", "xDAT", "xTHL", "xSHM", "xSHL"};
constexpr std::string_view cnXEndId = "xEND";

// The bytes of the headers that open image and data bodies; a body shorter
// than its header is refused at opening.
constexpr uint32_t cnXImageHeaderSize = 12;
constexpr uint32_t cnXDataHeaderSize = 8;

// Bounds on what a fetch allocates. A container names its own sizes, so a few
// bytes could otherwise claim gigabytes: the document (stored, and inflated)
// and each data payload and image body may not exceed these.
constexpr int32_t cnXMaxDocumentBytes = 16 << 20;
constexpr int32_t cnXMaxDataBytes = 32 << 20;
constexpr int32_t cnXMaxImageBytes = 32 << 20;
// The pictures of one skin decode to at most this many bytes together (on
// top of the PNG decoder's own cap per picture): a small container can hold
// many pictures that each decode to a large bitmap.
constexpr int64_t cnXDefaultPictureBudget = int64_t{256} << 20;

struct rXImageHeader {
  uint32_t width;
  uint32_t height;
  uint32_t number;
};

struct rXDataHeader {
  uint32_t size;  // payload bytes; the body holds this header and them
  uint32_t id;
};

// One chunk of the index. The cached object is a cMemoryFlow (document), a
// cBitmap (image) or a mem_alloc block (data), freed with the entry while the
// entry owns it.
struct rXEntry {
  rXEntry* next;  // the index's link word
  uint8_t kind;
  char id[4];
  int64_t position;  // stream position of the length field, just after the id
  uint32_t length;   // body length L
  rXImageHeader image;
  uint8_t compression;  // the document's flag byte, once fetched
  rXDataHeader data;
  uint8_t owned;
  void* object;
};

// The chunk index, in file order. Entries own cached objects, so the index is
// never copied or written to a flow.
class cXEntries : public cArray {
 public:
  cXEntries() : cArray(sizeof(rXEntry), 6, 1) {}
  ~cXEntries() override { Clear(); }

  rXEntry* Entry(uint32_t position) const { return static_cast<rXEntry*>(Get(position)); }
  rXEntry* Head() const { return static_cast<rXEntry*>(First()); }
  // The first entry of the kind; for images the first whose image number is
  // key, for data the first whose data id is key; other kinds ignore the key.
  rXEntry* Find(uint8_t kind, uint32_t key) const;
  uint32_t CountKind(uint8_t kind) const;

  void FinalizeEntries(void* first, uint32_t count) override;
  bool CopyEntries(const void* source, void* destination, uint32_t count) override { return false; }
  bool ReadEntries(void* first, uint32_t count, cFlow* flow) override { return false; }
  bool WriteEntries(const void* first, uint32_t count, cFlow* flow) override { return false; }
};

// Reads a container from a borrowed flow, which must outlive the reader. Used
// by one thread at a time.
//
// Failures answer false or nullptr and log one record with errRunTime and a
// tag naming the failed check ("{crc}", "{chunk beyond flow}", ...) in the reader's
// exception log. A failed fetch caches nothing, so a later fetch tries again.
class cXFile : public cException {
 public:
  cXFile() = default;
  ~cXFile() override = default;

  // Reads the signature and the chunk headers from the flow's current
  // position. False, keeping the index, when already opened; false for an
  // empty signature, a nil, closed or sizeless flow, a signature other than
  // the expected one (length and bytes, case-sensitive), an id outside the
  // table, a chunk that does not fit in the flow or is shorter than its
  // header, a data chunk whose payload length is not L - 8, and a missing
  // "xEND". Bytes after "xEND" are not read.
  bool Open(cFlow* flow, std::string_view signature);
  bool IsOpened() const { return mOpened; }

  bool HasDocument() const { return mOpened && mEntries.Find(xkDocument, 0) != nullptr; }
  uint32_t ImageCount() const { return mOpened ? mEntries.CountKind(xkImage) : 0; }
  uint32_t DataCount() const { return mOpened ? mEntries.CountKind(xkData) : 0; }

  // The document text of the first "xDOC" chunk (inflated when its flag byte
  // is not 0) as a readable memory flow positioned at 0. Without take the
  // reader keeps the flow and answers the same one, rewound, each time; with
  // take the caller owns it and a later fetch reads the chunk again.
  cMemoryFlow* GetDocument(bool take);
  // The decoded picture of the first "xIMG" chunk carrying that image number;
  // with take the caller holds it (and releases it with cBitmap::Release).
  cBitmap* GetImage(uint32_t number, bool take);
  // The payload of the first "xDAT" chunk with that data id, exactly as
  // stored; with take the caller frees the buffer with mem_free.
  bool GetData(uint32_t id, bool take, void*& buffer, uint32_t& size);

  // The bytes that the pictures this reader decodes may take together; every
  // decode counts, cached or taken, and one that would pass the budget fails
  // with "{picture budget}", before decoding when the picture's header says
  // so already.
  int64_t PictureBudget() const { return mPictureBudget; }
  void SetPictureBudget(int64_t bytes) { mPictureBudget = bytes; }
  int64_t PictureBytes() const { return mPictureBytes; }

  // True when the body of the chunk at that index position matches its CRC;
  // reads the body in pieces, and decodes and caches nothing.
  bool CheckChunk(uint32_t position);

  const cXEntries& Entries() const { return mEntries; }
  int64_t StartPosition() const { return mStart; }

 private:
  void ReadSignature(std::string_view signature);
  void ReadChunks();
  void ReadChunkHeader(rXEntry* entry);
  void RequireFetchable() const;
  rXEntry* RequireEntry(uint8_t kind, uint32_t key) const;
  // Reads the entry's whole body into a new block and checks its CRC.
  uint8_t* ReadBody(rXEntry* entry, int64_t limit);
  void ReadExactly(void* buffer, int64_t count, std::string_view tag);
  void SeekTo(int64_t position);
  cMemoryFlow* DecodeDocument(rXEntry* entry);
  cBitmap* DecodeImage(rXEntry* entry);
  uint8_t* ReadData(rXEntry* entry);
  // Applies take to an entry whose object is cached.
  void* HandOut(rXEntry* entry, bool take);

  bool mOpened = false;
  cXEntries mEntries;
  int64_t mStart = 0;
  int64_t mFlowSize = 0;
  cFlow* mFlow = nullptr;
  int64_t mPictureBudget = cnXDefaultPictureBudget;
  int64_t mPictureBytes = 0;
};
