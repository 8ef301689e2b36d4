// Synthesises one of the built-in skin's sounds:
//
//   wavgen SPEC OUT.wav
//
// The description format is in wavgen_synth.h. Exits 0 when the file was
// written, 1 with one line on stderr when the description or a file fails, 2
// on a usage error; --help prints the usage.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/wavgen/wavgen_synth.h"

int main(int argc, char** argv) {
  try {
    return wavgen::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  } catch (const std::exception& error) {
    std::cerr << "wavgen: " << error.what() << "\n";
    return 1;
  }
}
