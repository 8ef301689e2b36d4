/*
 * Builds a chunked container in memory. The constructor puts down the signature behind its length
 * byte, successful add calls append one framed chunk each to mBytes, and Finish returns a copy
 * closed by the bare end id. The typed add methods assemble a whole body first and hand it to
 * AddChunk, the one place that writes length and checksum, so chunks stand in the order of the
 * calls. A refused call leaves mBytes as it was and its cause in mError.
 */
#include "tools/qmpack/qm_writer.h"

#include <zlib.h>

#include <limits>

namespace {

// Least significant byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
void put_le32(tBytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void put_bytes(tBytes& out, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

}  // namespace

bool qm_deflate(const uint8_t* data, size_t size, tBytes& stream) {
  // The worst-case size, so compress2 has room even for data that does not shrink. compress2 then
  // overwrites bound with the true length, to which the resize below cuts the stream.
  uLongf bound = compressBound(static_cast<uLong>(size));
  stream.assign(bound, 0);
  if (compress2(stream.data(), &bound, data, static_cast<uLong>(size), Z_BEST_COMPRESSION) != Z_OK) {
    stream.clear();
    return false;
  }
  stream.resize(bound);
  return true;
}

cQmWriter::cQmWriter(std::string_view signature) {
  // A constructor cannot return false, so Error() is what tells of a cut signature. The cut keeps
  // the length byte equal to the bytes that follow it.
  if (signature.size() > 255) {
    Fail("the signature is longer than 255 bytes");
    signature = signature.substr(0, 255);
  }
  mBytes.push_back(static_cast<uint8_t>(signature.size()));
  put_bytes(mBytes, signature.data(), signature.size());
}

bool cQmWriter::Fail(std::string text) {
  mError = std::move(text);
  return false;
}

bool cQmWriter::AddChunk(std::string_view id, const uint8_t* body, size_t size) {
  if (id.size() != 4) return Fail("a chunk id has four bytes");
  if (size > std::numeric_limits<uint32_t>::max()) return Fail("a chunk body is longer than 4 GiB");
  put_bytes(mBytes, id.data(), 4);
  put_le32(mBytes, static_cast<uint32_t>(size));
  put_bytes(mBytes, body, size);
  // The checksum covers the body alone, not the id or the length.
  put_le32(mBytes, static_cast<uint32_t>(crc32(0, body, static_cast<uInt>(size))));
  return true;
}

bool cQmWriter::AddDocument(std::string_view text, bool compress) {
  tBytes body{static_cast<uint8_t>(compress ? 1 : 0)};
  if (compress) {
    tBytes stream;
    if (!qm_deflate(reinterpret_cast<const uint8_t*>(text.data()), text.size(), stream))
      return Fail("the document does not deflate");
    body.insert(body.end(), stream.begin(), stream.end());
  } else {
    put_bytes(body, text.data(), text.size());
  }
  return AddChunk(cnXChunkIds[xkDocument - 1], body.data(), body.size());
}

bool cQmWriter::AddImage(const rXImageHeader& header, const tBytes& png) {
  tBytes body;
  put_le32(body, header.width);
  put_le32(body, header.height);
  put_le32(body, header.number);
  body.insert(body.end(), png.begin(), png.end());
  return AddChunk(cnXChunkIds[xkImage - 1], body.data(), body.size());
}

bool cQmWriter::AddData(uint32_t id, const tBytes& payload) {
  // The header counts towards the chunk's own 32-bit length, so the payload must leave room for
  // it.
  if (payload.size() > std::numeric_limits<uint32_t>::max() - cnXDataHeaderSize)
    return Fail("a data payload is longer than 4 GiB");
  tBytes body;
  put_le32(body, static_cast<uint32_t>(payload.size()));
  put_le32(body, id);
  body.insert(body.end(), payload.begin(), payload.end());
  return AddChunk(cnXChunkIds[xkData - 1], body.data(), body.size());
}

// Works on a copy, so more chunks can be added afterwards and Finish called again.
tBytes cQmWriter::Finish() const {
  tBytes out = mBytes;
  put_bytes(out, cnXEndId.data(), cnXEndId.size());
  return out;
}
