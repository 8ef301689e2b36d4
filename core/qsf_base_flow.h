// Flows: the framework's byte stream, the memory flow over a list of heap
// chunks and the write flow that builds text output.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/qsf_base_array.h"
#include "core/qsf_base_error.h"
#include "core/qsf_base_object.h"

constexpr int64_t cnUndefinedValue = -1;

// The framework's byte stream with 64-bit sizes and offsets. A base cFlow acts
// as an always-empty flow that accepts nothing.
class cFlow : public cException {
 public:
  bool Identify(int32_t id) const override { return id == id_cFlow || cException::Identify(id); }

  virtual cFlow* Clone() { return nullptr; }
  virtual bool Open() { return true; }
  virtual bool OpenAppend() { return true; }
  virtual bool OpenNew() { return true; }
  virtual bool Close() { return true; }
  virtual int64_t Size() { return 0; }
  virtual int64_t Curr() { return 0; }
  virtual bool Eof() { return true; }
  virtual bool Seek(int64_t offset) { return offset == 0; }
  virtual bool IsOpened() { return true; }
  virtual bool IsReadable() { return false; }
  virtual bool IsWritable() { return false; }
  virtual bool IsScalable() { return false; }
  virtual bool Read(void* buffer, int32_t count) { return false; }
  virtual bool Write(const void* buffer, int32_t count) { return false; }
  virtual bool Insert(int32_t count, int64_t offset) { return false; }
  virtual bool Delete(int32_t count, int64_t offset) { return false; }
  virtual bool Crop(int64_t count) { return false; }
  virtual bool SetSize(int64_t size) { return false; }
  virtual bool CopyFrom(cFlow* source, int32_t count) { return false; }
  virtual bool CopyTo(cFlow* target, int32_t count) { return false; }
  virtual int32_t LastIO() { return 0; }
};

// One chunk of a memory flow: capacity bytes at data, of which the first used
// hold the flow's bytes and the rest is kept zero.
struct rMemoryFlowChunk {
  void* next;  // the chunk list's link word
  uint8_t* data;
  int32_t capacity;
  int32_t used;
};

// The chunk list of a memory flow; it owns every chunk's data block. In a flow
// a chunk is capacity and used as 32-bit little-endian words, then the used bytes.
class cMemoryFlowChunk : public cArray {
 public:
  cMemoryFlowChunk();
  ~cMemoryFlowChunk() override;

  rMemoryFlowChunk* Chunk(uint32_t position) const { return static_cast<rMemoryFlowChunk*>(Get(position)); }
  rMemoryFlowChunk* LastChunk() const { return static_cast<rMemoryFlowChunk*>(Last()); }
  static rMemoryFlowChunk* NextChunk(const rMemoryFlowChunk* chunk) {
    return static_cast<rMemoryFlowChunk*>(chunk->next);
  }

  // The copy is (or the destination must be) a cMemoryFlowChunk, so it owns its blocks.
  cArray* Clone(cArray* destination = nullptr) override;
  void FinalizeEntries(void* first, uint32_t count) override;
  bool CopyEntries(const void* source, void* destination, uint32_t count) override;
  // The spare room a stored chunk may claim beyond its used bytes. Spare room
  // is not backed by bytes in the flow, so without a bound a few header bytes
  // could ask for gigabytes; the writer never stores more than this.
  static constexpr int32_t kMaxStoredSpare = 1 << 20;

  // Each entry gets a new block of the capacity read; a used count above the
  // capacity or above the bytes left in the flow, or a capacity more than
  // kMaxStoredSpare above the used count, is refused before allocating.
  bool ReadEntries(void* first, uint32_t count, cFlow* flow) override;
  // Stores at most kMaxStoredSpare bytes of spare room, so that every list
  // written reads back.
  bool WriteEntries(const void* first, uint32_t count, cFlow* flow) override;
  // Capacity and used count come before the data.
  uint32_t MinFlowBytesPerEntry() const override { return 8; }
};

// A flow over a list of memory chunks. It is closed after construction; opening
// makes one chunk of the initial size (a copy of the initial data when there is
// any, else zero bytes). Later writes add chunks rounded up to the chunk size,
// so that many small writes cause few allocations.
class cMemoryFlow : public cFlow {
 public:
  static constexpr int64_t kDefaultChunkSize = 6552;
  // Copies between flows move at most this many bytes at a time.
  static constexpr int32_t kCopyBufferSize = 65520;

  // An empty flow growing in chunks of the default size.
  cMemoryFlow();
  ~cMemoryFlow() override;
  bool Identify(int32_t id) const override { return id == id_cMemoryFlow || cFlow::Identify(id); }

  // Opens over a copy of size bytes of data (none when size is not positive).
  static std::unique_ptr<cMemoryFlow> CreateFrom(const void* data, int64_t size);
  // A fixed flow keeps the size it opens with: a single chunk of exactly size bytes.
  static std::unique_ptr<cMemoryFlow> CreateFixed(bool fixed, int64_t size, const void* data);
  // A positive maximum bounds the size (and the initial size); a chunk size that
  // is not positive means the default one.
  static std::unique_ptr<cMemoryFlow> CreateSized(const void* data, int64_t initial_size, int64_t maximum,
                                                  int64_t chunk_size);

  // A copy with the same settings, open (over a copy of the bytes) exactly when
  // this flow is.
  cMemoryFlow* Clone() override;
  bool Open() override;
  bool OpenAppend() override;
  bool OpenNew() override;
  bool Close() override;
  int64_t Size() override;
  int64_t Curr() override { return mOffset; }
  bool Eof() override;
  bool Seek(int64_t offset) override;
  bool IsOpened() override { return mChunks != nullptr; }
  bool IsReadable() override { return true; }
  bool IsWritable() override { return true; }
  bool IsScalable() override { return !mFixed; }
  bool Read(void* buffer, int32_t count) override;
  bool Write(const void* buffer, int32_t count) override;
  bool Insert(int32_t count, int64_t offset) override;
  bool Delete(int32_t count, int64_t offset) override;
  bool Crop(int64_t count) override;
  bool SetSize(int64_t size) override;
  bool CopyFrom(cFlow* source, int32_t count) override;
  bool CopyTo(cFlow* target, int32_t count) override;
  int32_t LastIO() override;

  // The settings the flow was made with, and its chunks (nullptr while closed).
  const void* InitialData() const { return mInitialData; }
  bool Fixed() const { return mFixed; }
  int64_t InitialSize() const { return mInitialSize; }
  int64_t Maximum() const { return mMaximum; }
  int64_t ChunkSize() const { return mChunkSize; }
  const cMemoryFlowChunk* Chunks() const { return mChunks.get(); }

 protected:
  struct rSettings {
    const void* data = nullptr;
    bool fixed = false;
    int64_t initial_size = 0;
    int64_t maximum = 0;
    int64_t chunk_size = kDefaultChunkSize;
  };
  explicit cMemoryFlow(const rSettings& settings);
  static rSettings FixedSettings(bool fixed, int64_t size, const void* data);

  // The body of Write: raises instead of logging. Every write of the flow's own
  // operations goes through it.
  virtual void WriteBytes(const void* buffer, int32_t count);

 private:
  void OpenChunks(bool copy_data);
  void RequireOpened() const;
  int64_t KnownSize(std::string_view tag) const;
  rMemoryFlowChunk* ChunkAt(int64_t offset, int64_t& start) const;
  void ReplaceChunks(std::unique_ptr<cMemoryFlowChunk> list);
  int64_t CopyOut(int64_t from, int64_t length, uint8_t* destination) const;
  int32_t ChunkCapacity(int64_t bytes) const;
  int64_t Overwrite(const uint8_t* source, int64_t count);
  void Extend(const uint8_t* source, int64_t count);
  void ReadBytes(void* buffer, int32_t count);
  void InsertBytes(int64_t count, int64_t offset);
  void DeleteBytes(int64_t count, int64_t offset);
  void Rebuild(int64_t offset, int64_t inserted, int64_t deleted, std::string_view check_tag);

  const void* mInitialData = nullptr;
  bool mFixed = false;
  std::unique_ptr<cMemoryFlowChunk> mChunks;
  int64_t mInitialSize = 0;
  int64_t mMaximum = 0;
  int64_t mChunkSize = kDefaultChunkSize;
  int64_t mOffset = 0;
  int64_t mLastIO = 0;  // -1 while a copy is under way
  int64_t mSize = 0;    // the sum of the chunks' used counts
  // Where the last chunk lookup ended; see ChunkAt.
  mutable rMemoryFlowChunk* mHint = nullptr;
  mutable int64_t mHintStart = 0;
};

// A memory flow for building text output. It opens with a first chunk of 1,024
// zero bytes that writes at offset 0 overwrite, so the length of what was
// written is Total(), not the size.
class cWriteFlow : public cMemoryFlow {
 public:
  static constexpr int64_t kWriteChunkSize = 1024;

  cWriteFlow();
  static std::unique_ptr<cWriteFlow> CreateFixed(bool fixed, int64_t size, const void* data);

  // Bytes written by successful writes since construction.
  int64_t Total() const { return mTotal; }
  // Both raise exError 287 "{not cWriteFlow.Write}" when the write fails; the
  // failed write itself is in the flow's log.
  void WriteText(std::string_view text);
  void WriteLine(std::string_view text);

 protected:
  explicit cWriteFlow(const rSettings& settings) : cMemoryFlow(settings) {}
  void WriteBytes(const void* buffer, int32_t count) override;

 private:
  void WriteOrRaise(std::string_view text);
  int64_t mTotal = 0;
};
