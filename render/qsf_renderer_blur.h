// The stack blur of 8-bit coverage buffers (shadows): over every row and
// column of a buffer, or only over the spans that coverage can reach, with
// the same result.
#pragma once

#include <cstdint>
#include <vector>

#include "agg_rendering_buffer.h"

// The spans one sparse blur works on, kept from one shadow to the next so
// that a shadow allocates nothing once the sizes have been seen.
struct gray8_blur_spans {
  std::vector<uint32_t> row_first;   // per row: the first column blurred
  std::vector<uint32_t> row_last;    // per row: one past the last (first == last: none)
  std::vector<uint32_t> column_top;  // per column: the first row reached
  std::vector<uint32_t> column_end;  // per column: one past the last row reached
};

// The first non-zero pixel of a line of n bytes and one past the last; both
// 0 when the line holds nothing.
void coverage_extent(const uint8_t* line, unsigned n, unsigned& first, unsigned& last);

// Every row, then every column, blurred with a radius of at most 254 (more
// counts as 254), the end pixels of each line extended beyond it.
void stack_blur_gray8_whole(agg::rendering_buffer& rows, unsigned radius);

// The same picture bit for bit, for the cost of what holds coverage: each
// row blurred over its non-zero extent widened by the radius, each column
// over the rows those widened extents reach, widened by the radius again.
// A span that stops short of the buffer's edge starts and ends on zeros
// that stand for the zeros beyond it; one clamped to the edge has the same
// edge pixel the whole line has, so every pixel sees the values the whole
// line's blur gives it. Lines and pixels outside the spans are zero before
// and after.
void stack_blur_gray8_sparse(agg::rendering_buffer& rows, unsigned radius, gray8_blur_spans& spans);
