// The JPEG codec and the libjpeg glue it shares with the JNG codec.
//
// libjpeg reports a fatal error through its error exit, which must not return.
// Throwing a C++ exception through the library's C frames is not something the
// toolchain promises, so every library call runs under setjmp in
// jpeg_guarded; error exit jumps back there, and the caller turns the jump
// into an exError on our side of the library. Between the setjmp and the jump
// only C frames and capture-only lambdas live, nothing with a destructor.
#include "core/qsf_base_exception_log.h"
#include "core/qsf_base_units.h"
#include "images/qsf_jpeg.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/qsf_colors.h"

#include "images/qsf_jpeg_lib.h"

int32_t id_cImageJPEG = 0;

void qsf_jpeg_start() {
  if (id_cImageJPEG == 0) class_id_new(id_cImageJPEG);
}

namespace {
[[maybe_unused]] const bool gJPEGUnit = unit_register(320, qsf_jpeg_start, nullptr);
}

namespace {

constexpr rErrorTextEntry kJPEGErrors[] = {
    {errJPEGError, "errJPEGError", "JPEGLib processing failure."},
};

const char* const kAddonMessages[] = {"BMP output must be grayscale or RGB"};

constexpr int kBufferSize = 4096;
// The library's fast Huffman path runs only while at least 512 bytes are
// buffered: a large read buffer keeps it there for all but the end.
constexpr int kReadBufferSize = 64 * 1024;

std::string library_message(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, text);
  return text;
}

[[noreturn]] void error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<rJpegErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Writes value as a printf conversion of the given width would, zero-padded
// or not; a negative value is signed only for a decimal conversion.
char* put_number(char* out, int32_t value, char conversion, int width, bool zero) {
  if (value >= 0 && value < 10) {
    // Most traced numbers (table counts, indexes) have one digit.
    for (int i = 1; i < width; ++i) *out++ = zero ? '0' : ' ';
    *out++ = static_cast<char>('0' + value);
    return out;
  }
  char digits[12];
  int count = 0;
  const bool negative = conversion == 'd' && value < 0;
  uint32_t rest = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // Constant bases: the compiler turns the divisions into multiplications.
  if (conversion == 'x') {
    do {
      digits[count++] = "0123456789abcdef"[rest & 15];
      rest >>= 4;
    } while (rest != 0);
  } else {
    do {
      digits[count++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
  }
  const int pad = std::max(0, width - count - (negative ? 1 : 0));
  if (!zero)
    for (int i = 0; i < pad; ++i) *out++ = ' ';
  if (negative) *out++ = '-';
  if (zero)
    for (int i = 0; i < pad; ++i) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

// Every message the library emits, warnings and traces alike, lands in the
// log of the object that runs the library; the work goes on. Nothing may leave
// this frame by an exception: the library's frames are below it.
void emit_message(j_common_ptr cinfo, int level) {
  if (level < 0) ++cinfo->err->num_warnings;
  auto* log = static_cast<cException*>(cinfo->client_data);
  if (log == nullptr) return;
  try {
    // The note is logged as a raised error would be, without making one: the
    // library traces every marker of every picture, so the text is put
    // together once, on the stack.
    constexpr std::string_view kWarning = "Warning:";
    char text[JMSG_LENGTH_MAX + 48];
    size_t length = 0;
    text[length++] = '{';
    if (level < 0) {
      std::memcpy(text + length, kWarning.data(), kWarning.size());
      length += kWarning.size();
    }
    length += jpeg_format_message(cinfo, text + length);
    constexpr std::string_view kLevel = "(MsgLevel:";
    std::memcpy(text + length, kLevel.data(), kLevel.size());
    length += kLevel.size();
    length = static_cast<size_t>(std::to_chars(text + length, text + sizeof(text) - 2, level).ptr - text);
    text[length++] = ')';
    text[length++] = '}';
    rExceptionLog record;
    record.code = errJPEGError;
    record.error_text = jpeg_error_text;
    record.address = record.caller = rCodePlace::Here();
    auto* err = reinterpret_cast<rJpegErrorManager*>(cinfo->err);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (!err->stamped || err->stamp_second != now.tv_sec) {
      datetime_local_at(now.tv_sec, static_cast<int32_t>(now.tv_nsec), err->stamp_date, err->stamp_time);
      err->stamp_second = now.tv_sec;
      err->stamped = true;
    }
    record.date = err->stamp_date;
    record.time = err->stamp_time;
    record.time.millisecond = static_cast<uint16_t>(now.tv_nsec / 1000000);
    // The text starts with its brace and ends with one: nothing to trim.
    record.text.assign(text, length);
    log->EnsureExceptionLog().AppendRecord(std::move(record));
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Source and destination managers over a reading or writing routine
// ---------------------------------------------------------------------------

struct rReadSource {
  jpeg_source_mgr pub;
  tJpegRead read;  // nullptr: the bytes are in memory
  void* context;
  JOCTET* buffer;
  int32_t buffer_size;
  const JOCTET* memory;  // the bytes not yet handed to the library
  size_t memory_size;
  bool start_of_file;
  bool ended;
};

// What the library reads once the data has ended.
constexpr JOCTET kFakeEnd[2] = {0xFF, JPEG_EOI};

void source_init(j_decompress_ptr cinfo) {
  reinterpret_cast<rReadSource*>(cinfo->src)->start_of_file = true;
}

// The source never suspends: at the end of the data it hands the library a
// fake end-of-image marker, so a picture cut short still completes. The end
// is warned about once; the library may ask again and again (a marker that
// claims more bytes than are left), and each answer is the same marker.
// Bytes in memory are handed over whole, without a copy.
boolean source_fill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<rReadSource*>(cinfo->src);
  const JOCTET* data = src->buffer;
  size_t n = 0;
  if (!src->ended) {
    if (src->read != nullptr) {
      n = static_cast<size_t>(std::max(src->read(src->context, src->buffer, src->buffer_size), 0));
    } else {
      data = src->memory;
      n = src->memory_size;
      src->memory_size = 0;
    }
  }
  if (n == 0) {
    if (src->start_of_file) jpeg_fail(reinterpret_cast<j_common_ptr>(cinfo), JERR_INPUT_EMPTY);
    if (!src->ended) jpeg_warn(reinterpret_cast<j_common_ptr>(cinfo), JWRN_JPEG_EOF);
    src->ended = true;
    data = kFakeEnd;
    n = sizeof(kFakeEnd);
  }
  src->pub.next_input_byte = data;
  src->pub.bytes_in_buffer = n;
  src->start_of_file = false;
  return TRUE;
}

// Skipping past the end of the data stops at the fake end marker.
void source_skip(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  auto* src = reinterpret_cast<rReadSource*>(cinfo->src);
  while (n > static_cast<long>(src->pub.bytes_in_buffer)) {
    n -= static_cast<long>(src->pub.bytes_in_buffer);
    (*src->pub.fill_input_buffer)(cinfo);
    if (src->ended) return;
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= static_cast<size_t>(n);
}

void source_term(j_decompress_ptr) {}

struct rWriteDestination {
  jpeg_destination_mgr pub;
  tJpegWrite write;
  void* context;
  JOCTET* buffer;
};

void destination_init(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<rWriteDestination*>(cinfo->dest);
  dest->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBufferSize));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
}

void write_out(j_compress_ptr cinfo, int32_t count, bool final) {
  auto* dest = reinterpret_cast<rWriteDestination*>(cinfo->dest);
  if (!dest->write(dest->context, dest->buffer, count, final))
    jpeg_fail(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_WRITE);
}

boolean destination_empty(j_compress_ptr cinfo) {
  write_out(cinfo, kBufferSize, false);
  cinfo->dest->next_output_byte = reinterpret_cast<rWriteDestination*>(cinfo->dest)->buffer;
  cinfo->dest->free_in_buffer = kBufferSize;
  return TRUE;
}

void destination_term(j_compress_ptr cinfo) {
  write_out(cinfo, kBufferSize - static_cast<int32_t>(cinfo->dest->free_in_buffer), true);
}

// What the JPEG codec reads and writes: the flow itself. A read takes what the
// flow has, at most a buffer's worth, without asking for bytes past its end
// (which a flow logs as a failure of its own).
int32_t flow_read(void* context, JOCTET* buffer, int32_t max) {
  auto* flow = static_cast<cFlow*>(context);
  const int64_t size = flow->Size();
  int64_t wanted = max;
  if (size >= 0) wanted = std::min<int64_t>(wanted, size - flow->Curr());
  if (wanted <= 0) return 0;
  if (flow->Read(buffer, static_cast<int32_t>(wanted))) return static_cast<int32_t>(wanted);
  return flow->LastIO();
}

// The bytes from the flow's position to its end, when the flow is a plain
// memory flow that holds them in one chunk.
bool memory_rest(cFlow* flow, const JOCTET*& data, int64_t& size) {
  if (typeid(*flow) != typeid(cMemoryFlow)) return false;
  const cMemoryFlowChunk* chunks = static_cast<cMemoryFlow*>(flow)->Chunks();
  const int64_t at = flow->Curr();
  const int64_t end = flow->Size();
  if (chunks == nullptr || at < 0 || end <= at) return false;
  int64_t start = 0;
  for (auto* chunk = static_cast<const rMemoryFlowChunk*>(chunks->First()); chunk != nullptr;
       chunk = cMemoryFlowChunk::NextChunk(chunk)) {
    if (at < start + chunk->used) {
      if (end > start + chunk->used) return false;
      data = chunk->data + (at - start);
      size = end - at;
      return true;
    }
    start += chunk->used;
  }
  return false;
}

bool flow_write(void* context, const JOCTET* data, int32_t count, bool) {
  return count <= 0 || static_cast<cFlow*>(context)->Write(data, count);
}

// ---------------------------------------------------------------------------
// Progress
// ---------------------------------------------------------------------------

struct rProgress {
  jpeg_progress_mgr pub;
  double last_percent;
  int32_t extra_completed;
  int32_t extra_total;
  bool go_on;
  cImage* image;
  const tProgressCallback* callback;
};

// The library calls this throughout its work; the operations look at go_on
// before each scanline. A stop, once asked for, stays asked for.
void progress_monitor(j_common_ptr cinfo) {
  auto* p = reinterpret_cast<rProgress*>(cinfo->progress);
  const double total = p->pub.total_passes + p->extra_total;
  if (total <= 0 || !p->go_on) return;
  const double in_pass = p->pub.pass_limit > 0 ? p->pub.pass_counter * 100.0 / p->pub.pass_limit : 0.0;
  const double percent = (in_pass + (p->pub.completed_passes + p->extra_completed) * 100.0) / total;
  if (percent == p->last_percent) return;
  p->last_percent = percent;
  try {
    p->go_on = (*p->callback)(p->image, percent);
  } catch (...) {
    p->go_on = false;
  }
}

void jpeg_install_progress(j_common_ptr cinfo, rProgress& progress, cImage* image,
                           const tProgressCallback& callback) {
  progress = rProgress{};
  progress.pub.progress_monitor = progress_monitor;
  progress.last_percent = -1.0;
  progress.go_on = true;
  progress.image = image;
  progress.callback = &callback;
  cinfo->progress = &progress.pub;
}

void jpeg_progress_done(rProgress& progress) {
  if (progress.last_percent == 100.0) return;
  progress.last_percent = 100.0;
  try {
    (*progress.callback)(progress.image, 100.0);
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Decoding and encoding state: everything the library sees lives here, on the
// stack of one Open or SaveFrom, and is destroyed on every way out.
// ---------------------------------------------------------------------------

struct rDecoder : rJpegDecoder {
  rProgress progress;
};

struct rEncoder : rJpegEncoder {
  rProgress progress;
};

}  // namespace

// ---------------------------------------------------------------------------
// Shared glue
// ---------------------------------------------------------------------------

std::unique_ptr<cExceptionString> jpeg_error_text(int32_t code) {
  return unit_error_text(code, jpeg_error_text, errJPEGError, errJPEGError, kJPEGErrors,
                         std::size(kJPEGErrors));
}

jpeg_error_mgr* jpeg_install_error(rJpegErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.stamped = false;
  err.pub.error_exit = error_exit;
  err.pub.emit_message = emit_message;
  // Our own message numbers start after the library's table.
  err.pub.addon_message_table = kAddonMessages;
  err.pub.first_addon_message = cnJpegBadOutputSpace;
  err.pub.last_addon_message = cnJpegBadOutputSpace;
  return &err.pub;
}

// Kept out of line, so that the setjmp frame is this small one and no caller's
// locals live across the jump.
[[gnu::noinline]] bool jpeg_guarded(rJpegErrorManager& err, void (*step)(void*), void* argument) {
  if (setjmp(err.jump) != 0) return false;
  step(argument);
  return true;
}

void rJpegDecoder::Create(cException* log) {
  cinfo.err = jpeg_install_error(err);
  cinfo.client_data = log;
  created = true;
  jpeg_call(err, common(), [&] { jpeg_create_decompress(&cinfo); });
}

void rJpegEncoder::Create(cException* log) {
  cinfo.err = jpeg_install_error(err);
  cinfo.client_data = log;
  created = true;
  jpeg_call(err, common(), [&] { jpeg_create_compress(&cinfo); });
}

void jpeg_check_output(j_decompress_ptr cinfo) {
  jpeg_calc_output_dimensions(cinfo);
  if (cinfo->out_color_space != JCS_GRAYSCALE && cinfo->out_color_space != JCS_RGB)
    jpeg_fail(reinterpret_cast<j_common_ptr>(cinfo), cnJpegBadOutputSpace);
}

namespace {

// Record (and buffer) come from the permanent pool: made once per decompressor.
rReadSource* new_source(j_decompress_ptr cinfo) {
  auto* src = static_cast<rReadSource*>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                   JPOOL_PERMANENT, sizeof(rReadSource)));
  src->pub.init_source = source_init;
  src->pub.fill_input_buffer = source_fill;
  src->pub.skip_input_data = source_skip;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = source_term;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  src->read = nullptr;
  src->context = nullptr;
  src->buffer = nullptr;
  src->buffer_size = 0;
  src->memory = nullptr;
  src->memory_size = 0;
  src->start_of_file = true;
  src->ended = false;
  cinfo->src = &src->pub;
  return src;
}

}  // namespace

void jpeg_read_source(j_decompress_ptr cinfo, tJpegRead read, void* context, int64_t size_hint) {
  rReadSource* src = new_source(cinfo);
  // A small picture takes one read of its own size (plus room for the fake
  // end marker); anything else reads in large blocks.
  src->buffer_size =
      size_hint > 0 ? static_cast<int32_t>(std::clamp<int64_t>(size_hint + 2, kBufferSize, kReadBufferSize))
                    : kReadBufferSize;
  src->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, src->buffer_size));
  src->read = read;
  src->context = context;
}

void jpeg_memory_source(j_decompress_ptr cinfo, const JOCTET* data, size_t size) {
  rReadSource* src = new_source(cinfo);
  src->memory = data;
  src->memory_size = size;
}

void jpeg_write_destination(j_compress_ptr cinfo, tJpegWrite write, void* context) {
  auto* dest = static_cast<rWriteDestination*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(rWriteDestination)));
  dest->pub.init_destination = destination_init;
  dest->pub.empty_output_buffer = destination_empty;
  dest->pub.term_destination = destination_term;
  dest->write = write;
  dest->context = context;
  dest->buffer = nullptr;
  cinfo->dest = &dest->pub;
}

void jpeg_raise_library_error(j_common_ptr cinfo) {
  const std::string tag =
      "{" + library_message(cinfo) + "(Code:" + std::to_string(cinfo->err->msg_code) + ")}";
  raise_unit_error(errJPEGError, jpeg_error_text, tag);
}

namespace {

// A text of the library's table split into its literal runs and number
// conversions; texts with other conversions (a string, a character) are left
// to the library's own routine.
struct rPreparedText {
  struct rPart {
    uint8_t start, length;  // the literal run before the conversion
    char conversion;        // 'd', 'u' or 'x'
    uint8_t width;
    bool zero;
  };
  bool ours = false;
  uint8_t count = 0;
  rPart parts[8];
  uint8_t tail_start = 0, tail_length = 0;
};

// The longest number a conversion writes with the widths allowed below.
constexpr size_t kNumberRoom = 16;

rPreparedText prepare_text(const char* format) {
  rPreparedText text;
  const size_t length = std::strlen(format);
  if (length > 255) return text;
  size_t longest = 0;
  size_t at = 0;
  for (;;) {
    const char* percent = std::strchr(format + at, '%');
    const size_t run = percent != nullptr ? static_cast<size_t>(percent - format) - at : length - at;
    longest += run;
    if (percent == nullptr) {
      text.tail_start = static_cast<uint8_t>(at);
      text.tail_length = static_cast<uint8_t>(run);
      break;
    }
    const char* spec = percent + 1;
    const bool zero = *spec == '0';
    if (zero) ++spec;
    int width = 0;
    while (*spec >= '0' && *spec <= '9' && width < 100) width = width * 10 + (*spec++ - '0');
    const char conversion = *spec;
    if ((conversion != 'd' && conversion != 'u' && conversion != 'x') ||
        width > static_cast<int>(kNumberRoom) || text.count >= 8)
      return text;
    text.parts[text.count++] = {static_cast<uint8_t>(at), static_cast<uint8_t>(run), conversion,
                                static_cast<uint8_t>(width), zero};
    longest += kNumberRoom;
    at = static_cast<size_t>(spec + 1 - format);
  }
  // A text that could reach the library's length limit is cut where the
  // library cuts it, by the library.
  text.ours = longest < JMSG_LENGTH_MAX;
  return text;
}

// The library's own table, split once.
struct rPreparedTable {
  const char* const* table = nullptr;
  int last = 0;
  std::vector<rPreparedText> texts;
};

const rPreparedTable& prepared_table() {
  static const rPreparedTable prepared = [] {
    rPreparedTable t;
    jpeg_error_mgr probe{};
    jpeg_std_error(&probe);
    t.table = probe.jpeg_message_table;
    t.last = probe.last_jpeg_message;
    t.texts.resize(static_cast<size_t>(t.last) + 1);
    for (int code = 0; code <= t.last; ++code)
      if (t.table[code] != nullptr) t.texts[static_cast<size_t>(code)] = prepare_text(t.table[code]);
    return t;
  }();
  return prepared;
}

}  // namespace

// The library formats with snprintf, which costs more than the rest of a log
// record; every marker of every picture is traced, so the conversions its
// tables use for numbers are written here, from texts split once.
size_t jpeg_format_message(j_common_ptr cinfo, char* buffer) {
  jpeg_error_mgr* err = cinfo->err;
  const int code = err->msg_code;
  const char* format = nullptr;
  if (code > 0 && code <= err->last_jpeg_message)
    format = err->jpeg_message_table[code];
  else if (err->addon_message_table != nullptr && code >= err->first_addon_message &&
           code <= err->last_addon_message)
    format = err->addon_message_table[code - err->first_addon_message];
  int index = code;
  if (format == nullptr) {
    // As the library does: the code itself goes into the table's first text.
    err->msg_parm.i[0] = code;
    format = err->jpeg_message_table[0];
    index = 0;
  }
  const rPreparedTable& prepared = prepared_table();
  rPreparedText own;
  const rPreparedText* text = nullptr;
  if (err->jpeg_message_table == prepared.table && index >= 0 && index <= prepared.last &&
      format == prepared.table[index]) {
    text = &prepared.texts[static_cast<size_t>(index)];
  } else {
    own = prepare_text(format);
    text = &own;
  }
  if (!text->ours) {
    buffer[0] = '\0';
    (*err->format_message)(cinfo, buffer);
    return strnlen(buffer, JMSG_LENGTH_MAX - 1);
  }
  char* out = buffer;
  for (uint8_t i = 0; i < text->count; ++i) {
    const rPreparedText::rPart& part = text->parts[i];
    std::memcpy(out, format + part.start, part.length);
    out = put_number(out + part.length, err->msg_parm.i[i], part.conversion, part.width, part.zero);
  }
  std::memcpy(out, format + text->tail_start, text->tail_length);
  out += text->tail_length;
  *out = '\0';
  return static_cast<size_t>(out - buffer);
}

void jpeg_fail(j_common_ptr cinfo, int message_code) {
  cinfo->err->msg_code = message_code;
  (*cinfo->err->error_exit)(cinfo);
  std::abort();  // error exit never returns
}

void jpeg_warn(j_common_ptr cinfo, int message_code) {
  cinfo->err->msg_code = message_code;
  (*cinfo->err->emit_message)(cinfo, -1);
}

void jpeg_rgb_to_row(const JSAMPLE* samples, uint32_t width, uint8_t* row, const rChannelOrder& order,
                     uint32_t step) {
  for (uint32_t x = 0; x < width; ++x, samples += 3, row += step) {
    row[order.red] = samples[0];
    row[order.green] = samples[1];
    row[order.blue] = samples[2];
  }
}

void jpeg_row_to_rgb(const uint8_t* row, uint32_t width, const rChannelOrder& order, uint32_t step,
                     JSAMPLE* samples) {
  for (uint32_t x = 0; x < width; ++x, samples += 3, row += step) {
    samples[0] = row[order.red];
    samples[1] = row[order.green];
    samples[2] = row[order.blue];
  }
}

namespace {

std::unique_ptr<cPalette> grey_palette(const uint8_t* levels) {
  auto palette = std::make_unique<cPalette>();
  uint32_t* entries = palette->Create(256);
  if (entries == nullptr) raise_error(errQSFCall, "{palette.Create}");
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t g = levels != nullptr ? levels[i] : static_cast<uint8_t>(i);
    entries[i] = color_to_rgba_bytes(color_rgba(g, g, g, 0));
  }
  return palette;
}

}  // namespace

void jpeg_apply_grey(cBitmap* bitmap, const uint8_t* samples, uint32_t stride, const uint8_t* levels) {
  auto palette = grey_palette(levels);
  const rChannelOrder order = *bitmap->Order();
  const uint32_t step = bitmap->PixelGeometry()->block_bytes;
  if (step == 4 && order.red < 4 && order.green < 4 && order.blue < 4) {
    // A word per pixel: the grey in the three colour bytes, the fourth kept.
    uint8_t mask_bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    mask_bytes[order.red] = mask_bytes[order.green] = mask_bytes[order.blue] = 0;
    uint32_t keep;
    std::memcpy(&keep, mask_bytes, 4);
    uint32_t words[256];
    for (uint32_t i = 0; i < 256; ++i) {
      const uint8_t g = levels != nullptr ? levels[i] : static_cast<uint8_t>(i);
      words[i] = (uint32_t{g} * 0x01010101u) & ~keep;
    }
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
      const uint8_t* sample = samples + int64_t{y} * stride;
      uint8_t* p = bitmap->Data() + int64_t{y} * bitmap->Stride();
      for (int32_t x = 0; x < bitmap->Width(); ++x, p += 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        v = (v & keep) | words[sample[x]];
        std::memcpy(p, &v, 4);
      }
    }
    bitmap->SetPalette(palette.release());
    return;
  }
  if (step == 3 && levels == nullptr) {
    // The three bytes of a pixel are the same grey whatever their order: a
    // plain widening loop the compiler can vectorise.
    const int32_t width = bitmap->Width();
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
      const uint8_t* sample = samples + int64_t{y} * stride;
      uint8_t* p = bitmap->Data() + int64_t{y} * bitmap->Stride();
      for (int32_t x = 0; x < width; ++x) p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = sample[x];
    }
    bitmap->SetPalette(palette.release());
    return;
  }
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    const uint8_t* sample = samples + int64_t{y} * stride;
    uint8_t* p = bitmap->Data() + int64_t{y} * bitmap->Stride();
    for (int32_t x = 0; x < bitmap->Width(); ++x, p += step) {
      const uint8_t g = levels != nullptr ? levels[sample[x]] : sample[x];
      p[order.red] = p[order.green] = p[order.blue] = g;
    }
  }
  bitmap->SetPalette(palette.release());
}

void jpeg_set_encoding(j_compress_ptr cinfo, uint32_t width, uint32_t height, int32_t quality) {
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  cinfo->data_precision = 8;
  jpeg_default_colorspace(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
}

void jpeg_start_decoding(rJpegDecoder& d, tJpegRead read, void* context, uint8_t dct_method,
                         int64_t size_hint) {
  jpeg_call(d.err, d.common(), [&] {
    jpeg_read_source(&d.cinfo, read, context, size_hint);
    jpeg_read_header(&d.cinfo, TRUE);
    d.cinfo.dct_method = static_cast<J_DCT_METHOD>(dct_method);
  });
}

void jpeg_start_decoding(rJpegDecoder& d, const JOCTET* data, size_t size, uint8_t dct_method) {
  jpeg_call(d.err, d.common(), [&] {
    jpeg_memory_source(&d.cinfo, data, size);
    jpeg_read_header(&d.cinfo, TRUE);
    d.cinfo.dct_method = static_cast<J_DCT_METHOD>(dct_method);
  });
}

namespace {

// The library's own colour space that writes a bitmap row of this order and
// step in one go, or JCS_UNKNOWN when there is none. Only 3-byte pixels: a
// 4-byte space would overwrite the fourth byte with 255.
J_COLOR_SPACE direct_space(const rChannelOrder& o, uint32_t step) {
  if (step != 3) return JCS_UNKNOWN;
  if (o.red == 0 && o.green == 1 && o.blue == 2) return JCS_EXT_RGB;
  if (o.red == 2 && o.green == 1 && o.blue == 0) return JCS_EXT_BGR;
  return JCS_UNKNOWN;
}

}  // namespace

void jpeg_start_output(rJpegDecoder& d, cBitmap* bitmap, rJpegOutput& out, bool direct) {
  jpeg_call(d.err, d.common(), [&] { jpeg_check_output(&d.cinfo); });
  out.bitmap = bitmap;
  out.grey = d.cinfo.output_components == 1;
  out.padded = (d.cinfo.output_width * d.cinfo.output_components + 3) / 4 * 4;
  out.order = *bitmap->Order();
  out.step = bitmap->PixelGeometry()->block_bytes;
  // A new bitmap takes the library's rows in place, grey ones widened by the
  // library into the three colour bytes: one pass over the picture, and no
  // index buffer of its size.
  const J_COLOR_SPACE space = direct ? direct_space(out.order, out.step) : JCS_UNKNOWN;
  out.direct = space != JCS_UNKNOWN;
  if (out.grey && !out.direct && !mem_alloc(out.index, int64_t{out.padded} * bitmap->Height()))
    raise_error(errNEnoughMem, "{mem_alloc}");
  jpeg_call(d.err, d.common(), [&] {
    if (out.direct) d.cinfo.out_color_space = space;
    jpeg_start_decompress(&d.cinfo);
    if (!out.direct) out.sample_row = (*d.cinfo.mem->alloc_sarray)(d.common(), JPOOL_IMAGE, out.padded, 1);
  });
}

void jpeg_read_row(rJpegDecoder& d, rJpegOutput& out) {
  const uint32_t y = d.cinfo.output_scanline;
  if (out.direct) {
    // Several rows per call spare the library its own row buffer for
    // pictures whose colour planes are sampled at half height. A watched
    // decode reads one row per call, so that a stop leaves no row after it.
    constexpr uint32_t kBatch = 16;
    JSAMPROW rows[kBatch];
    const uint32_t count = d.cinfo.progress != nullptr ? 1 : std::min(kBatch, d.cinfo.output_height - y);
    const int64_t stride = out.bitmap->Stride();
    uint8_t* row = out.bitmap->Data() + int64_t{y} * stride;
    for (uint32_t i = 0; i < count; ++i, row += stride) rows[i] = row;
    jpeg_call(d.err, d.common(), [&] { jpeg_read_scanlines(&d.cinfo, rows, count); });
    return;
  }
  JSAMPROW target = out.grey ? out.index + int64_t{y} * out.padded : out.sample_row[0];
  jpeg_call(d.err, d.common(), [&] { jpeg_read_scanlines(&d.cinfo, &target, 1); });
  if (!out.grey)
    jpeg_rgb_to_row(target, d.cinfo.output_width, out.bitmap->Data() + int64_t{y} * out.bitmap->Stride(),
                    out.order, out.step);
}

void jpeg_finish_output(rJpegDecoder& d, rJpegOutput& out, const uint8_t* levels) {
  jpeg_call(d.err, d.common(), [&] { jpeg_finish_decompress(&d.cinfo); });
  if (!out.grey) return;
  if (!out.direct) {
    jpeg_apply_grey(out.bitmap, out.index, out.padded, levels);
    return;
  }
  // The library wrote each sample into the three bytes; only the palette is
  // left. Grey levels other than the samples need the index path.
  if (levels != nullptr) raise_contract_error(errPreCondition, "{levels}");
  out.bitmap->SetPalette(grey_palette(nullptr).release());
}

JSAMPARRAY jpeg_start_encoding(rJpegEncoder& e, tJpegWrite write, void* context, const cBitmap* bitmap,
                               int32_t quality) {
  const uint32_t width = static_cast<uint32_t>(bitmap->Width());
  JSAMPARRAY sample_row = nullptr;
  jpeg_call(e.err, e.common(), [&] {
    jpeg_write_destination(&e.cinfo, write, context);
    jpeg_set_encoding(&e.cinfo, width, static_cast<uint32_t>(bitmap->Height()), quality);
    sample_row = (*e.cinfo.mem->alloc_sarray)(e.common(), JPOOL_IMAGE, width * 3, 1);
    jpeg_start_compress(&e.cinfo, TRUE);
  });
  return sample_row;
}

void jpeg_write_row(rJpegEncoder& e, const cBitmap* bitmap, JSAMPARRAY sample_row) {
  jpeg_row_to_rgb(bitmap->Data() + int64_t{e.cinfo.next_scanline} * bitmap->Stride(),
                  static_cast<uint32_t>(bitmap->Width()), *bitmap->Order(),
                  bitmap->PixelGeometry()->block_bytes, sample_row[0]);
  jpeg_call(e.err, e.common(), [&] { jpeg_write_scanlines(&e.cinfo, sample_row, 1); });
}

// ---------------------------------------------------------------------------
// cImageJPEG
// ---------------------------------------------------------------------------

cImageJPEG::cImageJPEG(uint8_t dct_method, int32_t quality, tProgressCallback progress)
    : cImage(0, 0, 0), mDctMethod(dct_method), mQuality(quality), mProgress(std::move(progress)) {}

cImage* cImageJPEG::Clone(bool deep, cImage* target) {
  return guard(this, static_cast<cImage*>(nullptr), [&]() -> cImage* {
    std::unique_ptr<cImageJPEG> own;
    cImageJPEG* copy = nullptr;
    if (target == nullptr) {
      own = std::make_unique<cImageJPEG>(mDctMethod, mQuality, mProgress);
      copy = own.get();
    } else {
      copy = dynamic_cast<cImageJPEG*>(target);
      if (copy == nullptr || copy == this) raise_contract_error(errPreCondition, "{target}");
      copy->mDctMethod = mDctMethod;
      copy->mQuality = mQuality;
      copy->mProgress = mProgress;
    }
    copy->mMaxPixels = mMaxPixels;
    if (cImage::Copy(deep, copy) == nullptr) raise_error(errNEnoughMem, "{inherited Clone}");
    own.release();
    return copy;
  });
}

bool cImageJPEG::Open(cFlow* flow) {
  return guard(this, false, [&] {
    if (IsOpened()) raise_contract_error(errInvariant, "{IsOpened}");
    if (flow == nullptr) raise_contract_error(errPreCondition, "{flow=NIL}");
    if (!flow->IsOpened()) raise_contract_error(errPreCondition, "{not flow.IsOpened}");
    Decode(flow);
    return true;
  });
}

void cImageJPEG::Decode(cFlow* flow) {
  rDecoder d{};
  d.Create(this);
  if (mProgress) jpeg_install_progress(d.common(), d.progress, this, mProgress);
  const JOCTET* bytes = nullptr;
  int64_t left = 0;
  // A progress callback runs our callers' code in the middle of the decode,
  // which might change the flow under the library's feet: only a decode
  // without one reads the flow's memory in place.
  if (!mProgress && memory_rest(flow, bytes, left)) {
    // The library reads the flow's own memory, as if in one read of all
    // that is left.
    if (!flow->Seek(flow->Size())) raise_error(errQSFCall, "{flow.Seek}");
    jpeg_start_decoding(d, bytes, static_cast<size_t>(left), mDctMethod);
  } else {
    left = flow->Size() >= 0 ? flow->Size() - flow->Curr() : 0;
    jpeg_start_decoding(d, flow_read, flow, mDctMethod, left);
  }
  const int64_t width = d.cinfo.image_width;
  const int64_t height = d.cinfo.image_height;
  if (width * height > mMaxPixels) raise_unit_error(errJPEGError, jpeg_error_text, "{dx*dy>MaxPixels}");
  // Every row is written below, so the bitmap is not filled first; the rows a
  // failure or a stop leaves unwritten get the background afterwards, as if
  // it had been.
  CreateCommonImageSpace(static_cast<int32_t>(width), static_cast<int32_t>(height), cnBitmapNative, false);
  cBitmap* bitmap = mCommonImageSpace;
  int32_t rows_done = 0;
  try {
    // Only grey and RGB output fits a bitmap; CMYK and YCCK pictures stop here.
    rJpegOutput out;
    jpeg_start_output(d, bitmap, out, true);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
      if (mProgress && !d.progress.go_on) {
        jpeg_abort_decompress(&d.cinfo);
        raise_error(errProgressBreak, "{cImageJPEG.Open}");
      }
      jpeg_read_row(d, out);
      if (!out.grey || out.direct) rows_done = static_cast<int32_t>(d.cinfo.output_scanline);
    }
    jpeg_finish_output(d, out, nullptr);
    rows_done = bitmap->Height();
  } catch (...) {
    if (rows_done < bitmap->Height()) {
      const rRectInt rest{.top = rows_done, .left = 0, .right = bitmap->Width(), .bottom = bitmap->Height()};
      bitmap->Clear(0, -255, &rest, cnBitmapKeepVersion);
    }
    throw;
  }
  if (mProgress) jpeg_progress_done(d.progress);
}

bool cImageJPEG::SaveFrom(cFlow* flow, cImage* from) {
  return guard(this, false, [&] {
    cBitmap* bitmap = SaveSource(flow, from);
    Encode(flow, bitmap);
    return true;
  });
}

void cImageJPEG::Encode(cFlow* flow, cBitmap* bitmap) {
  rEncoder e{};
  e.Create(this);
  if (mProgress) jpeg_install_progress(e.common(), e.progress, this, mProgress);
  JSAMPARRAY sample_row = jpeg_start_encoding(e, flow_write, flow, bitmap, mQuality);
  while (e.cinfo.next_scanline < e.cinfo.image_height) {
    if (mProgress && !e.progress.go_on) {
      jpeg_abort_compress(&e.cinfo);
      raise_error(errProgressBreak, "{cImageJPEG.SaveFrom}");
    }
    jpeg_write_row(e, bitmap, sample_row);
  }
  jpeg_call(e.err, e.common(), [&] { jpeg_finish_compress(&e.cinfo); });
  if (mProgress) jpeg_progress_done(e.progress);
}
