// Reading back the PNGs the skin tools write (8-bit RGBA or grey, unfiltered
// rows), for the tests that compare them with goldens.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Unpacks a PNG into a flat array of channel bytes, measures how far two such arrays differ, and
// packs one back into a PNG. An rPicture passes between these steps with its rows back to back,
// without padding or filter bytes, so pixels must hold width * height * channels bytes. Comparing
// and writing index the array on that assumption. Reader and writer both use filter type 0, so a
// row's bytes are its pixel values.
struct rPicture {
  uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
};

inline uint32_t png_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The picture is filled in along the way, so its contents count only when the result is true.
inline bool read_png(const std::string& path, rPicture& picture) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  if (file.size() < 8 || file.compare(1, 3, "PNG") != 0) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  std::vector<uint8_t> packed;
  // The 12 bytes around a chunk's data are its length, type and CRC, 4 each; the CRC is skipped,
  // not checked.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = png_be32(bytes + at);
    if (at + 12 + length > file.size()) return false;
    const std::string type = file.substr(at + 4, 4);
    const uint8_t* data = bytes + at + 8;
    if (type == "IHDR") {
      picture.width = png_be32(data), picture.height = png_be32(data + 4);
      picture.channels = data[9] == 6 ? 4 : data[9] == 0 ? 1 : 0;
    }
    // One zlib stream may be split over several IDAT chunks, so they are joined before unpacking.
    if (type == "IDAT") packed.insert(packed.end(), data, data + length);
    at += 12 + length;
  }
  if (picture.channels == 0) return false;
  // The extra byte is the filter type that leads each row: 100 RGBA pixels take 401 bytes.
  const size_t stride = size_t(picture.width) * picture.channels + 1;
  std::vector<uint8_t> raw(stride * picture.height);
  uLongf size = uLongf(raw.size());
  if (uncompress(raw.data(), &size, packed.data(), uLong(packed.size())) != Z_OK || size != raw.size())
    return false;
  picture.pixels.clear();
  for (uint32_t y = 0; y < picture.height; ++y) {
    if (raw[y * stride] != 0) return false;
    picture.pixels.insert(picture.pixels.end(), raw.begin() + y * stride + 1, raw.begin() + (y + 1) * stride);
  }
  return true;
}

// The largest difference of any channel; a difference picture (each channel's
// difference times 32, opaque) goes to difference_path when it exceeds limit.
inline int compare_pictures(const rPicture& actual, const rPicture& golden, int limit,
                            const std::string& difference_path) {
  // 256 is above any real channel difference, so a mismatch in shape exceeds every limit up to
  // 255.
  if (actual.width != golden.width || actual.height != golden.height || actual.channels != golden.channels)
    return 256;
  int worst = 0;
  std::vector<uint8_t> difference(actual.pixels.size());
  for (size_t i = 0; i < actual.pixels.size(); ++i) {
    const int d = std::abs(int(actual.pixels[i]) - int(golden.pixels[i]));
    worst = std::max(worst, d);
    // Capped before narrowing: a difference of 8 gives 256, which would wrap to 0 and look like a
    // match.
    difference[i] = uint8_t(std::min(255, d * 32));
  }
  if (worst > limit && actual.channels == 4) {
    std::ofstream pam(difference_path, std::ios::binary);
    pam << "P7\nWIDTH " << actual.width << "\nHEIGHT " << actual.height
        << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (size_t i = 0; i < difference.size(); i += 4) {
      // Alpha is written as opaque, so a difference in alpha alone counts in the result but shows
      // as black here.
      pam.write(reinterpret_cast<const char*>(&difference[i]), 3);
      pam.put(char(255));
    }
  }
  return worst;
}

// 8-bit RGBA rows into a PNG file, for goldens made by a test.
inline bool write_png(const std::string& path, const rPicture& picture) {
  auto put32 = [](std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(char(v >> s));
  };
  auto chunk = [&](std::string& out, const char* type, const std::string& data) {
    put32(out, uint32_t(data.size()));
    // The CRC covers type and data but not the length, so its start is marked after the length.
    const size_t at = out.size();
    out.append(type, 4);
    out += data;
    put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.data() + at), uInt(out.size() - at))));
  };
  const size_t row = size_t(picture.width) * picture.channels;
  std::string raw;
  for (uint32_t y = 0; y < picture.height; ++y) {
    raw.push_back(0);
    raw.append(reinterpret_cast<const char*>(picture.pixels.data() + y * row), row);
  }
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                uLong(raw.size()), 9) != Z_OK)
    return false;
  // compressBound gave an upper limit; size now holds the bytes really used.
  packed.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
  put32(ihdr, picture.width), put32(ihdr, picture.height);
  ihdr += std::string{char(8), char(picture.channels == 4 ? 6 : 0), 0, 0, 0};
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  std::ofstream out(path, std::ios::binary);
  out << png;
  return bool(out);
}
