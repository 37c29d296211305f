// The side-by-side table: every library figure over its raw twin's, measured
// in the same run, with medians over the repetitions.
// SPDX-License-Identifier: MIT
#include "report.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

namespace zvbench {

namespace {

using Row = std::vector<std::string>;

// The members are filled by position in finish(): title, header, rows, note. A row may not have
// more cells than the header, because print_text() sizes its column widths from the header alone.
struct Table {
  std::string title;
  Row header;
  std::vector<Row> rows;
  std::string note;
};

// Takes a copy, so sorting leaves the caller's samples in the order they were measured. An even
// count averages the two middle values: {4, 1, 3, 2} gives 2.5. An empty input gives 0.
double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// fmt must consume exactly one double. Text beyond 63 characters is cut off by snprintf.
std::string format(const char *fmt, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, fmt, value);
  return buffer;
}

// Expects nanoseconds, so figures held in microseconds are multiplied by 1e3 by the caller. 1500
// gives "1.50 us" and 2500000 gives "2.50 ms".
std::string format_time(double ns) {
  if (ns < 1e3)
    return format("%.1f ns", ns);
  if (ns < 1e6)
    return format("%.2f us", ns / 1e3);
  return format("%.2f ms", ns / 1e6);
}

// Lower is better, and a ratio equal to the target still counts as met. The miss is relative to
// the target: 1.21 against 1.10 gives "missed by 10.0%".
std::string verdict(double ratio, double target) {
  if (ratio <= target)
    return "met";
  return format("missed by %.1f%%", (ratio / target - 1) * 100);
}

void print_text(std::ostream &out, const Table &table) {
  // A first pass over the header and all rows finds the widest cell of each column, so the padding
  // computed below can never go negative.
  std::vector<size_t> widths(table.header.size(), 0);
  auto widen = [&](const Row &row) {
    for (size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], row[i].size());
  };
  widen(table.header);
  for (const Row &row : table.rows)
    widen(row);
  auto print_row = [&](const Row &row) {
    for (size_t i = 0; i < row.size(); ++i) {
      const std::string pad(widths[i] - row[i].size(), ' ');
      // Names left, figures right.
      out << (i < 2 ? row[i] + pad : pad + row[i])
          << (i + 1 < row.size() ? "  " : "\n");
    }
  };
  out << "\n" << table.title << "\n";
  print_row(table.header);
  for (const Row &row : table.rows)
    print_row(row);
  if (!table.note.empty())
    out << table.note << "\n";
}

void print_markdown(std::ostream &out, const Table &table) {
  out << "\n### " << table.title << "\n\n|";
  for (const std::string &cell : table.header)
    out << " " << cell << " |";
  out << "\n|";
  // The first two columns are left-aligned and the others right-aligned, the same split that
  // print_text() makes.
  for (size_t i = 0; i < table.header.size(); ++i)
    out << (i < 2 ? "---|" : "---:|");
  out << "\n";
  for (const Row &row : table.rows) {
    out << "|";
    for (const std::string &cell : row)
      out << " " << cell << " |";
    out << "\n";
  }
  if (!table.note.empty())
    out << "\n" << table.note << "\n";
}

// A profile operation is recognised by its target value alone, so any pair registered with that
// same number also lands in the growth table.
bool is_profile_op(const Pair &pair) { return pair.target == profile_target; }

} // namespace

void Collector::ReportRuns(const std::vector<Run> &runs) {
  if (quiet_)
    std::cerr << '.' << std::flush;
  else
    ConsoleReporter::ReportRuns(runs);
  for (const Run &run : runs) {
    // Skips the aggregate rows (mean, median, deviation) that the benchmark library adds for
    // repetitions; counted as samples, they would distort the medians taken in finish().
    if (run.run_type != Run::RT_Iteration)
      continue;
    // A failed run contributes no figures, and failed_ is never cleared, so one failure marks the
    // whole suite.
    if (run.error_occurred) {
      failed_ = true;
      continue;
    }
    auto lib_us = run.counters.find("lib_us");
    auto twin_us = run.counters.find("twin_us");
    auto ratio = run.counters.find("ratio");
    // All three counters must be present, which keeps the three vectors the same length.
    // report_turns() sets them together or not at all, so a run without them is simply not a pair.
    if (lib_us != run.counters.end() && twin_us != run.counters.end() &&
        ratio != run.counters.end()) {
      PairSamples &p = pairs_[run.run_name.function_name];
      p.lib_us.push_back(lib_us->second.value);
      p.twin_us.push_back(twin_us->second.value);
      p.ratio.push_back(ratio->second.value);
    }
    // Keyed by function_name, the plain registered name without suffixes such as the thread count,
    // so that finish() can look it up by the name used at registration. Pairs are stored here as
    // well.
    Samples &s =
        samples_[{run.run_name.function_name, static_cast<int>(run.threads)}];
    // The accumulated time is in seconds for the whole run, so it is scaled to nanoseconds and
    // divided by the iterations. The lower bound of 1 avoids dividing by zero.
    s.ns.push_back(run.real_accumulated_time * 1e9 /
                   static_cast<double>(std::max<int64_t>(run.iterations, 1)));
    // Only benchmarks that report items have a rate, so rate can be empty while ns is not. The
    // thread table tests for that separately.
    auto rate = run.counters.find("items_per_second");
    if (rate != run.counters.end())
      s.rate.push_back(rate->second.value);
  }
}

double Collector::pair_median(const std::string &name, bool lib) const {
  auto found = pairs_.find(name);
  if (found == pairs_.end() || found->second.lib_us.empty())
    return -1;
  return median(lib ? found->second.lib_us : found->second.twin_us);
}

// The pointer refers into samples_ and is null when that name and thread count left no samples,
// for instance because a filter excluded it.
const Collector::Samples *Collector::find(const std::string &name,
                                          int threads) const {
  auto found = samples_.find({name, threads});
  return found == samples_.end() || found->second.ns.empty() ? nullptr
                                                             : &found->second;
}

void Collector::finish(const MemoryFigures &memory) const {
  const unsigned cores = g_get_num_processors();
  std::vector<Table> tables;

  Table turns{"Library and twin timed in turns within one benchmark",
              {"operation", "size", "twin", "library", "twin time", "ratio",
               "ratios seen", "target", "verdict"},
              {},
              "Each repetition calls the two sides in turns within one "
              "benchmark, the order flipped every round, and times each "
              "turn by itself: single-key operations 100 calls a turn, "
              "profile operations 1,000 / profiles (at least one), "
              "registrations and saves one. library and twin: medians over "
              "the repetitions of each repetition's median per call; ratio: "
              "the median of the repetitions' ratios, with the lowest and "
              "highest beside it."};
  for (const Pair &pair : all_pairs()) {
    auto found = pairs_.find(pair.name);
    if (found == pairs_.end() || found->second.ratio.empty())
      continue;
    const PairSamples &p = found->second;
    // This is the median of the ratios, not the ratio of the two medians shown beside it, so the
    // columns need not divide exactly. Library times 1, 2, 3 against twin times 1, 4, 4 give
    // ratios 1, 0.5, 0.75 and so 0.75, while the medians give 2 / 4 = 0.5.
    const double ratio = median(p.ratio);
    const auto [lo, hi] = std::minmax_element(p.ratio.begin(), p.ratio.end());
    turns.rows.push_back(
        {pair.op, pair.size, pair.twin, format_time(median(p.lib_us) * 1e3),
         format_time(median(p.twin_us) * 1e3), format("%.3f", ratio),
         format("%.3f", *lo) + " to " + format("%.3f", *hi),
         format("%.2f", pair.target), verdict(ratio, pair.target)});
  }
  if (!turns.rows.empty())
    tables.push_back(turns);

  Table single{
      "Library against raw GLib (median wall time per call)",
      {"operation", "size", "library", "raw", "ratio", "target", "verdict"},
      {},
      ""};
  for (const Twin &twin : all_twins()) {
    // A target of 0 marks a twin that has no limit of its own; those are left to the thread table
    // below, which takes exactly the ones skipped here.
    if (twin.target == 0)
      continue;
    const Samples *lib = find(twin.stem + "/lib", 1);
    const Samples *raw = find(twin.stem + "/raw", 1);
    if (lib == nullptr || raw == nullptr)
      continue;
    const double l = median(lib->ns), r = median(raw->ns);
    single.rows.push_back({twin.op, twin.size.empty() ? "-" : twin.size,
                           format_time(l), format_time(r),
                           format("%.3f", l / r), format("%.2f", twin.target),
                           verdict(l / r, twin.target)});
  }
  if (!single.rows.empty())
    tables.push_back(single);

  // Linear growth shows as a flat time per profile once the fixed cost of
  // the call no longer dominates.
  Table growth{"Profile operations: time per profile",
               {"operation", "side"},
               {},
               "Each call scans every group once: a flat row is linear "
               "growth; a rise that both sides share comes from GLib and "
               "the caches, not from the library."};
  std::vector<std::string> sizes;
  std::vector<std::string> ops;
  // Only what ran (a filter may have left some out).
  for (const Pair &pair : all_pairs()) {
    if (!is_profile_op(pair) || pair_median(pair.name, true) < 0)
      continue;
    // Searching before adding keeps each size once and in registration order, which sets the
    // column order here and the line order in the plot file.
    if (std::find(sizes.begin(), sizes.end(), pair.size) == sizes.end())
      sizes.push_back(pair.size);
    if (std::find(ops.begin(), ops.end(), pair.op) == ops.end())
      ops.push_back(pair.op);
  }
  for (const std::string &size : sizes)
    growth.header.push_back(size);
  for (const std::string &op : ops)
    for (const bool lib : {true, false}) {
      Row row{op, lib ? "lib" : "raw"};
      for (const std::string &size : sizes) {
        // The pair's name is rebuilt as operation/size, so a profile pair must be registered under
        // that form or its cell shows "-". The size must also be a plain number, since std::stod
        // throws on other text. A call of 50 us over 1000 profiles prints as 50.0 ns.
        const double us = pair_median(op + "/" + size, lib);
        row.push_back(us < 0 ? "-" : format_time(us * 1e3 / std::stod(size)));
      }
      growth.rows.push_back(row);
    }
  if (!ops.empty())
    tables.push_back(growth);

  Table threads{"Reads from several threads (aggregate throughput)",
                {"operation", "threads", "library", "raw", "ratio",
                 "scaling lib", "scaling raw"},
                {},
                "ratio: raw throughput over library throughput (time ratio). "
                "scaling: throughput over threads x one thread's; the target "
                "for distinct handles is 0.8 or more up to " +
                    std::to_string(cores) + " cores."};
  for (const Twin &twin : all_twins()) {
    if (twin.target != 0)
      continue;
    const Samples *lib1 = find(twin.stem + "/lib", 1);
    const Samples *raw1 = find(twin.stem + "/raw", 1);
    // The thread counts that ran are not recorded anywhere, so every count up to 1024 is tried and
    // those without figures for both sides are passed over.
    for (int n = 1; n <= 1024; ++n) {
      const Samples *lib = find(twin.stem + "/lib", n);
      const Samples *raw = find(twin.stem + "/raw", n);
      if (lib == nullptr || raw == nullptr || lib->rate.empty() ||
          raw->rate.empty())
        continue;
      const double l = median(lib->rate), r = median(raw->rate);
      // 1.00 means perfect scaling: 32 M/s on 4 threads against 10 M/s on one gives 32 / (4 * 10)
      // = 0.80. Without a one-thread run there is no base, and the cell shows "-".
      auto scaling = [n](const Samples *one, double rate) {
        return one == nullptr || one->rate.empty()
                   ? std::string("-")
                   : format("%.2f", rate / (n * median(one->rate)));
      };
      // The ratio is raw over library because these are rates, not times. Library 20 M/s and raw
      // 10 M/s give 0.500, so below 1 still means the library is faster.
      threads.rows.push_back(
          {twin.op, std::to_string(n), format("%.2f M/s", l / 1e6),
           format("%.2f M/s", r / 1e6), format("%.3f", r / l), scaling(lib1, l),
           scaling(raw1, r)});
    }
  }
  if (!threads.rows.empty())
    tables.push_back(threads);

  Table mem{"Heap per registered handle (malloc statistics, " +
                std::to_string(memory.handles) + " handles of a 1 KiB file)",
            {"library", "raw key file + path", "overhead", "target", "verdict"},
            {},
            ""};
  // The target is a fixed number of bytes and not a ratio: 1500 B against 1300 B is 200 B and met,
  // while 300 B of overhead reads "missed by 44 B".
  const double overhead = memory.lib_bytes - memory.raw_bytes;
  mem.rows.push_back(
      {format("%.0f B", memory.lib_bytes), format("%.0f B", memory.raw_bytes),
       format("%.0f B", overhead), "256 B",
       overhead <= 256 ? "met" : format("missed by %.0f B", overhead - 256)});
  tables.push_back(mem);

  // Ends the line of dots that ReportRuns() wrote to stderr.
  if (quiet_)
    std::cerr << "\n";
  std::cout << "\nCores: " << cores << "\n";
  for (const Table &table : tables)
    print_text(std::cout, table);

  const Options &opts = options();
  if (!opts.report_md.empty()) {
    std::ofstream md(opts.report_md);
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    md << "Measured " << date << " on " << cores << " cores.\n";
    for (const Table &table : tables)
      print_markdown(md, table);
  }
  if (!opts.plot_data.empty()) {
    // One block per operation (gnuplot's "index"): profiles, lib, raw in us.
    std::ofstream plot(opts.plot_data);
    for (const std::string &op : ops) {
      plot << "# " << op << "\n";
      for (const std::string &size : sizes) {
        const double lib = pair_median(op + "/" + size, true);
        const double raw = pair_median(op + "/" + size, false);
        // A size is written only if both sides ran, because pair_median() returns -1 for a side
        // without figures and that would be plotted as a time.
        if (lib >= 0 && raw >= 0)
          plot << size << " " << lib << " " << raw << "\n";
      }
      // Two blank lines are what gnuplot takes as the end of one indexed block.
      plot << "\n\n";
    }
  }
}

} // namespace zvbench
