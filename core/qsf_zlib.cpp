#include "core/qsf_zlib.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/qsf_base_error.h"
#include "core/qsf_base_object.h"

namespace {

// The working buffer of one inflate: starts at twice the source size and
// doubles, so a large result costs a logarithmic number of copies. It never
// holds more than one byte beyond the caller's limit, which is how an
// over-long result shows without inflating it further.
class cInflateBuffer {
 public:
  cInflateBuffer(int64_t initial, int64_t limit) : mLimit(limit) { Grow(initial); }
  ~cInflateBuffer() { mem_free(mData); }
  cInflateBuffer(const cInflateBuffer&) = delete;
  cInflateBuffer& operator=(const cInflateBuffer&) = delete;

  uint8_t* Free() const { return mData + mUsed; }
  int64_t FreeBytes() const { return mCapacity - mUsed; }
  void Produced(int64_t count) { mUsed += count; }
  const uint8_t* Data() const { return mData; }
  int64_t Used() const { return mUsed; }
  bool OverLimit() const { return mUsed > mLimit; }

  // Makes room for more output, keeping what was produced.
  void Grow(int64_t wanted) {
    int64_t capacity = std::min(std::max(wanted, 2 * mCapacity), mLimit + 1);
    uint8_t* data = nullptr;
    if (!mem_alloc(data, capacity)) raise_error(errNEnoughMem, "{mem_alloc}");
    if (mUsed > 0) std::memcpy(data, mData, static_cast<size_t>(mUsed));
    mem_free(mData);
    mData = data;
    mCapacity = capacity;
  }

 private:
  uint8_t* mData = nullptr;
  int64_t mCapacity = 0;
  int64_t mUsed = 0;
  int64_t mLimit;
};

std::string zlib_message(const z_stream& stream, int code) {
  return stream.msg != nullptr ? stream.msg : zError(code);
}

// Ends the stream whatever way inflate_all leaves.
struct rInflateStream {
  z_stream stream{};
  bool open = false;
  ~rInflateStream() {
    if (open) inflateEnd(&stream);
  }
};

void inflate_all(const uint8_t* source, int32_t source_size, cInflateBuffer& buffer) {
  rInflateStream s;
  int code = inflateInit(&s.stream);
  if (code != Z_OK) raise_error(errZLibCall, "{inflateInit:" + zlib_message(s.stream, code) + "}");
  s.open = true;
  s.stream.next_in = const_cast<Bytef*>(source);
  s.stream.avail_in = static_cast<uInt>(source_size);
  while (true) {
    if (buffer.OverLimit()) raise_error(errZLibCall, "{inflate:output above the limit}");
    if (buffer.FreeBytes() == 0) buffer.Grow(2 * buffer.Used());
    uInt room = static_cast<uInt>(std::min<int64_t>(buffer.FreeBytes(), UINT32_MAX));
    s.stream.next_out = buffer.Free();
    s.stream.avail_out = room;
    code = inflate(&s.stream, Z_NO_FLUSH);
    buffer.Produced(room - s.stream.avail_out);
    if (code == Z_STREAM_END) break;
    // Z_BUF_ERROR with output room left means the input ended before the stream did.
    if (code != Z_OK && !(code == Z_BUF_ERROR && s.stream.avail_out == 0)) {
      raise_error(errZLibCall, "{inflate:" + zlib_message(s.stream, code) + "}");
    }
  }
  if (buffer.OverLimit()) raise_error(errZLibCall, "{inflate:output above the limit}");
}

}  // namespace

bool zlib_decompress(const void* source, int32_t source_size, void*& output, int32_t& output_size,
                     int32_t max_size) {
  output = nullptr;
  output_size = 0;
  void* result = nullptr;
  bool ok = guard(nullptr, false, [&] {
    if (source == nullptr || source_size < 0) raise_contract_error(errPreCondition, "{src=NIL or ssz<0}");
    if (max_size < 1) raise_contract_error(errPreCondition, "{max_size<1}");
    // Nothing to inflate leaves nothing to allocate.
    if (source_size == 0) raise_error(errNEnoughMem, "{mem_alloc}");
    cInflateBuffer buffer(2 * static_cast<int64_t>(source_size), max_size);
    inflate_all(static_cast<const uint8_t*>(source), source_size, buffer);
    if (!mem_alloc(result, buffer.Used())) raise_error(errNEnoughMem, "{mem_alloc}");
    std::memcpy(result, buffer.Data(), static_cast<size_t>(buffer.Used()));
    output_size = static_cast<int32_t>(buffer.Used());
    return true;
  });
  if (ok) output = result;
  return ok;
}
