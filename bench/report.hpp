// Collects the runs of the suite and prints the side-by-side table.
// SPDX-License-Identifier: MIT
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "support.hpp"

namespace zvbench {

// Shows every run as the console reporter does and keeps its figures.
class Collector : public benchmark::ConsoleReporter {
public:
  // quiet: a dot on stderr per benchmark instead of its figures.
  explicit Collector(bool quiet) : quiet_(quiet) {}
  void ReportRuns(const std::vector<Run> &runs) override;

  bool any_failed() const { return failed_; }
  // Prints the tables to stdout and, where the options name them, writes the
  // Markdown report and the profile figures for the plot.
  void finish(const MemoryFigures &memory) const;

private:
  struct Samples {
    std::vector<double> ns;   // wall time per iteration
    std::vector<double> rate; // items per second over all threads
  };
  // Keyed by the registered name and the thread count.
  std::map<std::pair<std::string, int>, Samples> samples_;
  struct PairSamples {
    std::vector<double> lib_us, twin_us, ratio; // one per repetition
  };
  // Benchmarks that time both sides in turns, by registered name.
  std::map<std::string, PairSamples> pairs_;
  bool failed_ = false;
  bool quiet_;

  const Samples *find(const std::string &name, int threads) const;
  // The median over the repetitions of one side of a pair, in
  // microseconds per call; negative when it did not run.
  double pair_median(const std::string &name, bool lib) const;
};

} // namespace zvbench
