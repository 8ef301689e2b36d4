// What a skin reads without refusing but a skin author wants to hear about:
// expressions that do not read, references that point nowhere and picture or
// data links that name nothing. The packer and the linter refuse such a skin.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class rSkinClock;

struct rSkinLinks {
  std::set<int32_t> images;  // "img:N" of image entries and gradient image numbers
  std::set<int32_t> data;    // "svg:N" and "uid:N"
};

// One line per finding, in document order; the links every entry asks for.
void skin_lint(const rSkinClock& skin, std::vector<std::string>& warnings, rSkinLinks& links);
