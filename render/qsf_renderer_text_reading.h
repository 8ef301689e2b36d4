// The text reader as the text operations use it. Kept apart from the
// renderer's header: the reader's unit names clash with the renderer's own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct rTextReader;

struct rTextReaderClose {
  void operator()(rTextReader* reader) const;
};
using tTextReaderPtr = std::unique_ptr<rTextReader, rTextReaderClose>;

// A reader over count units of the given width (1, 2 or 4 bytes), without
// insertable expansion; nullptr when the text cannot be read.
tTextReaderPtr text_units_open(const void* first, int32_t width, int64_t count);
// The text points from the reader's start up to its end or the first unit
// that cannot be read.
void text_reader_points(rTextReader* reader, std::vector<int32_t>& points);
