// Writes skin containers in the layout that cXFile reads. The program itself
// never writes one: the packer and the tests build them with this writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skins/com_xfile.h"

using tBytes = std::vector<uint8_t>;

// One zlib stream (with its header) of the bytes, at the best compression.
bool qm_deflate(const uint8_t* data, size_t size, tBytes& stream);

class cQmWriter {
 public:
  // The signature follows its length byte; it has at most 255 bytes.
  explicit cQmWriter(std::string_view signature = cnSkinSignature);

  // A chunk of any four-byte id: id, length, body and the body's CRC-32.
  bool AddChunk(std::string_view id, const uint8_t* body, size_t size);
  // "xDOC": flag byte 1 and the zlib stream of the text, or with compress
  // false flag 0 and the text itself.
  bool AddDocument(std::string_view text, bool compress = true);
  // "xIMG": width, height and image number, then the PNG file.
  bool AddImage(const rXImageHeader& header, const tBytes& png);
  // "xDAT": payload length and data id, then the payload as given.
  bool AddData(uint32_t id, const tBytes& payload);

  // The container: everything added, then "xEND".
  tBytes Finish() const;
  // Why the last call failed.
  const std::string& Error() const { return mError; }

 private:
  bool Fail(std::string text);

  tBytes mBytes;
  std::string mError;
};
