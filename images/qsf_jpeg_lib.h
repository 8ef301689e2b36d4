// What the JPEG and JNG codecs put around libjpeg: the error manager, the
// guarded library call, and the conversion between library scanlines and
// bitmap rows. Only the two codecs include this header: it brings in the
// library's own names.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <type_traits>

#include <jpeglib.h>

// The message codes; the header builds on jpeglib.h.
#include <jerror.h>

#include "core/qsf_base_error.h"
#include "core/qsf_base_object.h"
#include "core/qsf_bitmaps.h"
#include "core/qsf_platform.h"

// Our message beyond the library's table, for pictures that are neither grey
// nor RGB (CMYK, YCCK).
constexpr int cnJpegBadOutputSpace = 130;

// The library's standard error manager, with error exit and emit message
// replaced. Error exit jumps back to the innermost jpeg_guarded call and never
// returns into the library; emit message logs into the given object.
struct rJpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  // The local date and time of the second the last message was logged in.
  // One picture logs a message per marker, all within a second or two, and
  // the split into date and time is only redone when the second changes.
  bool stamped;
  int64_t stamp_second;
  rDate stamp_date;
  rTime stamp_time;
};

// Sets err up; the caller makes it the library object's error manager before
// the create routine. Messages are logged into the cException that is the
// library object's client data (none when it is nullptr).
jpeg_error_mgr* jpeg_install_error(rJpegErrorManager& err);

// Runs step(argument) with the error exit armed; false when the library
// failed, its message code and parameters still set in the error manager.
// Nothing with a destructor may live in the frames that step opens.
bool jpeg_guarded(rJpegErrorManager& err, void (*step)(void*), void* argument);

// Raises errJPEGError with the library's current message:
// "{" message "(Code:" code ")}".
[[noreturn]] void jpeg_raise_library_error(j_common_ptr cinfo);

// Runs the callable under jpeg_guarded; a library failure becomes an exError.
// The callable must only call into the library (no objects with destructors).
template <class F>
void jpeg_call(rJpegErrorManager& err, j_common_ptr cinfo, F&& f) {
  using tStep = std::remove_reference_t<F>;
  if (!jpeg_guarded(
          err, [](void* p) { (*static_cast<tStep*>(p))(); }, &f))
    jpeg_raise_library_error(cinfo);
}

// The managers' 4096-byte buffers are filled and emptied through these:
// a read answers the bytes it put into buffer (at most max; 0 at the end of
// the data) and never fails; a write answers false when the bytes could not
// be written (final: the compression's last bytes). Neither may raise.
using tJpegRead = int32_t (*)(void* context, JOCTET* buffer, int32_t max);
using tJpegWrite = bool (*)(void* context, const JOCTET* data, int32_t count, bool final);

// The source never suspends: no data at the start is the library error
// "Empty input file"; at a later end the warning "Premature end of JPEG file"
// (once) and a fake end-of-image marker let the library complete the picture.
// size_hint: the bytes the source is known to hold (0: not known); the read
// buffer is no larger than needed for them.
void jpeg_read_source(j_decompress_ptr cinfo, tJpegRead read, void* context, int64_t size_hint = 0);
// The same source over size bytes in memory, which the library reads in place.
void jpeg_memory_source(j_decompress_ptr cinfo, const JOCTET* data, size_t size);
// A write that fails is the library error "Output file write error".
void jpeg_write_destination(j_compress_ptr cinfo, tJpegWrite write, void* context);

// A decompressor or compressor with its error manager, for one call's stack;
// it is destroyed on every way out. Create installs the error manager (log as
// client data) and creates the library object.
struct rJpegDecoder {
  rJpegErrorManager err;
  jpeg_decompress_struct cinfo;
  bool created = false;
  ~rJpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  j_common_ptr common() { return reinterpret_cast<j_common_ptr>(&cinfo); }
  void Create(cException* log);
};

struct rJpegEncoder {
  rJpegErrorManager err;
  jpeg_compress_struct cinfo;
  bool created = false;
  ~rJpegEncoder() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
  j_common_ptr common() { return reinterpret_cast<j_common_ptr>(&cinfo); }
  void Create(cException* log);
};

// Only grey and RGB output fits a bitmap: any other output colour space (CMYK,
// YCCK) fails with cnJpegBadOutputSpace. To be called under jpeg_call after
// the header was read.
void jpeg_check_output(j_decompress_ptr cinfo);

// The library's current message as its format routine writes it, into
// buffer (JMSG_LENGTH_MAX bytes); answers the length of the text.
size_t jpeg_format_message(j_common_ptr cinfo, char* buffer);

// Library errors and warnings that our managers report themselves.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo, int message_code);
void jpeg_warn(j_common_ptr cinfo, int message_code);

// One library scanline of RGB samples into a bitmap row, by the channel order.
void jpeg_rgb_to_row(const JSAMPLE* samples, uint32_t width, uint8_t* row, const rChannelOrder& order,
                     uint32_t step);
// One bitmap row into RGB samples (alpha dropped).
void jpeg_row_to_rgb(const uint8_t* row, uint32_t width, const rChannelOrder& order, uint32_t step,
                     JSAMPLE* samples);

// Grey samples (stride bytes per row) into the bitmap through a 256-entry grey
// palette, which the bitmap then owns; levels maps a sample to its grey level
// (nullptr: the sample itself).
void jpeg_apply_grey(cBitmap* bitmap, const uint8_t* samples, uint32_t stride, const uint8_t* levels);

// The settings both encoders hand to the library: RGB input of the bitmap's
// size, the library's defaults, and the quality with baseline tables.
void jpeg_set_encoding(j_compress_ptr cinfo, uint32_t width, uint32_t height, int32_t quality);

// The steps both codecs take around the library's decompression and
// compression loops; each library call runs under jpeg_call.

// Sets the source up, reads the header and asks for the DCT method.
void jpeg_start_decoding(rJpegDecoder& d, tJpegRead read, void* context, uint8_t dct_method,
                         int64_t size_hint = 0);
// The same over bytes in memory, which must stay until the decoder is done.
void jpeg_start_decoding(rJpegDecoder& d, const JOCTET* data, size_t size, uint8_t dct_method);

// Where a decompression's scanlines go: straight into the bitmap's rows when
// the library can write them in its order (grey widened into the three
// bytes); otherwise colour samples pass one library row on their way into the
// bitmap, and grey samples wait in one index buffer of the whole picture
// until the palette is built.
struct rJpegOutput {
  cBitmap* bitmap = nullptr;
  bool grey = false;
  uint32_t padded = 0;  // bytes of one library row, rounded up to 4
  uint8_t* index = nullptr;
  JSAMPARRAY sample_row = nullptr;
  rChannelOrder order{};
  uint32_t step = 0;
  bool direct = false;  // the library writes the bitmap's rows itself
  uint32_t fourth = 0;  // the fourth byte of a 4-byte pixel, put back after each row
  uint8_t fill = 0;

  rJpegOutput() = default;
  rJpegOutput(const rJpegOutput&) = delete;
  rJpegOutput& operator=(const rJpegOutput&) = delete;
  ~rJpegOutput() { mem_free(index); }
};

// After the header: fails on an output space other than grey or RGB, sets
// out up for bitmap (of the picture's size) and starts the decompression.
// direct: 3-byte rows may be decoded straight into the bitmap.
void jpeg_start_output(rJpegDecoder& d, cBitmap* bitmap, rJpegOutput& out, bool direct = false);
// The next scanline (or, straight into the bitmap, the next few) into its place.
void jpeg_read_row(rJpegDecoder& d, rJpegOutput& out);
// Finishes the decompression; grey samples then go into the bitmap through
// levels (nullptr: the samples themselves; rows decoded straight into the
// bitmap take no levels).
void jpeg_finish_output(rJpegDecoder& d, rJpegOutput& out, const uint8_t* levels);

// Sets the destination and the encoding of bitmap up and starts the
// compression; answers the library row that the scanlines pass.
JSAMPARRAY jpeg_start_encoding(rJpegEncoder& e, tJpegWrite write, void* context, const cBitmap* bitmap,
                               int32_t quality);
// The bitmap's next row into the compression, through sample_row.
void jpeg_write_row(rJpegEncoder& e, const cBitmap* bitmap, JSAMPARRAY sample_row);
