/*
 * Opens a text reader over a caller's units, rewinds it to collect text points until a negative
 * code, and closes it through the pointer's deleter.
 */
#include "render/qsf_renderer_text_reading.h"

#include "core/qsf_encoding.h"

void rTextReaderClose::operator()(rTextReader* reader) const {
  text_reader_close(reader);
  delete reader;
}

tTextReaderPtr text_units_open(const void* first, int32_t width, int64_t count) {
  // The bound keeps count * width within 64 bits for widths up to 4.
  if (first == nullptr || count < 0 || count > INT64_MAX / 4) return nullptr;
  tTextReaderPtr reader(new rTextReader);
  const int32_t code = text_reader_open_buffer(first, width, count * width, reader.get(), false);
  if (code < 0 && code != -2) return nullptr;
  return reader;
}

void text_reader_points(rTextReader* reader, std::vector<int32_t>& points) {
  points.clear();
  if (reader == nullptr) return;
  for (int32_t code = text_reader_rewind(reader); code >= 0; code = text_reader_next(reader))
    points.push_back(code);
}
