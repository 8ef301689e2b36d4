// Inflating zlib streams (RFC 1950) held in memory.
#pragma once

#include <cstdint>

// Inflates the one zlib stream at source into a new heap block of exactly the
// inflated size (free it with mem_free). The caller bounds the output: a stream
// that inflates to more than max_size bytes fails, so a small hostile stream
// cannot claim unbounded memory. False on any failure (nil or negative source,
// a damaged or truncated stream, an empty result, the limit, memory); output
// then stays nullptr and output_size 0. Nothing is logged.
bool zlib_decompress(const void* source, int32_t source_size, void*& output, int32_t& output_size,
                     int32_t max_size);
