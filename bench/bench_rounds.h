// Interleaved rounds: each round times ours and the reference on the same
// input, in alternating order so that neither always runs on a warmer cache
// or a quieter machine, and keeps the ratio of the two times. The median of
// the ratios is steady on a loaded machine where single timings are not.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct rCase {
  std::string name;
  std::function<void()> ours;
  std::function<void()> reference;
  std::function<void()> tidy;  // untimed, after each timing (frees what ours kept)
};

struct rSummary {
  double median = 0, low = 0, high = 0;  // ratio ours / reference: median, quartiles
  double ours_ms = 0, reference_ms = 0;  // median times of one call
};

inline double seconds_of(const std::function<void()>& work, int repeats,
                         const std::function<void()>& tidy = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) work();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (tidy) tidy();
  return seconds;
}

inline double median_of(std::vector<double> v, double at = 0.5) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(at * static_cast<double>(v.size() - 1) + 0.5)];
}

// Repeats are chosen once, so that one timing of ours lasts about 40 ms.
inline rSummary run_case(const rCase& c, int rounds) {
  c.reference();
  const double once = std::max(seconds_of(c.ours, 1, c.tidy), 1e-6);
  // What ours keeps until tidy is kept for one call only.
  const int repeats = c.tidy ? 1 : std::clamp(static_cast<int>(0.04 / once), 1, 100000);
  std::vector<double> ratios, ours, reference;
  for (int r = 0; r < rounds; ++r) {
    double a, b;
    if (r % 2 == 0) {
      a = seconds_of(c.ours, repeats, c.tidy);
      b = seconds_of(c.reference, repeats);
    } else {
      b = seconds_of(c.reference, repeats);
      a = seconds_of(c.ours, repeats, c.tidy);
    }
    ratios.push_back(a / b);
    ours.push_back(a * 1000 / repeats);
    reference.push_back(b * 1000 / repeats);
  }
  return {median_of(ratios), median_of(ratios, 0.25), median_of(ratios, 0.75), median_of(ours),
          median_of(reference)};
}

// Runs every case (or those named on the command line after the options) and
// prints one line per case; the last line is the median ratio over all cases'
// rounds. "--rounds N" sets the number of rounds (default 15).
inline int run(int argc, char** argv, const std::vector<rCase>& cases, const char* ours_name,
               const char* reference_name) {
  int rounds = 15;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      only.emplace_back(argv[i]);
  }
  const bool colour = isatty(STDOUT_FILENO) != 0;
  const char* bold = colour ? "\033[1m" : "";
  const char* plain = colour ? "\033[0m" : "";
  std::vector<double> medians;
  std::printf("%-24s %12s %12s   ratio %s / %s (quartiles)\n", "case", ours_name, reference_name, ours_name,
              reference_name);
  for (const rCase& c : cases) {
    if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
    const rSummary s = run_case(c, rounds);
    medians.push_back(s.median);
    std::printf("%-24s %9.3f ms %9.3f ms   %s%.3f%s (%.3f-%.3f)\n", c.name.c_str(), s.ours_ms, s.reference_ms,
                bold, s.median, plain, s.low, s.high);
    std::fflush(stdout);
  }
  if (medians.empty()) return 1;
  std::printf("time ratio %s / %s, median of cases: %.3f (cases %.3f-%.3f, %d rounds each)\n", ours_name,
              reference_name, median_of(medians), *std::min_element(medians.begin(), medians.end()),
              *std::max_element(medians.begin(), medians.end()), rounds);
  return 0;
}

}  // namespace bench
