// How far one input went through a fuzz target's body: 1 once it passed the
// target's first check (the reader or decoder took it), 2 once it reached the
// end of the body. The seed test asks that every seed passes the first check
// and that some seed of each target reaches the end; a fuzz run ignores it.
#pragma once

#include <algorithm>

inline int gFuzzStage = 0;

inline void fuzz_reached(int stage) {
  gFuzzStage = std::max(gFuzzStage, stage);
}
