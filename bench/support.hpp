// Shared pieces of the benchmark suite: run options, scratch files, generated
// settings files, the hand-written stand-in for a handle, and the helper that
// registers every library benchmark together with its raw-GLib twin.
// SPDX-License-Identifier: MIT
#pragma once

#include <benchmark/benchmark.h>
#include <glib.h>
#include <zvconf.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/glib_ptr.hpp"

namespace zvbench {

using zvconf_impl::GArrayPtr;
using zvconf_impl::GCharPtr;
using zvconf_impl::GErrorOut;
using zvconf_impl::GKeyFilePtr;
using zvconf_impl::GStrvPtr;

struct Options {
  bool smoke = false;        // smallest sizes only: the test suite's check
  bool memory_child = false; // measure memory only, print the figures
  bool quiet = false;        // no per-run figures on the console
  std::string tmpfs_dir;     // parent of the tmpfs scratch directory, or ""
  std::string disk_dir;      // parent of the real-disk scratch directory
  std::string report_md;     // where to write the table as Markdown, or ""
  std::string plot_data;     // where to write the profile figures, or ""
  bool count_save = false;   // one save of each side between markers, for
                             // strace to count its system calls
};

Options &options();

// A private scratch directory under parent, removed with everything in it
// when the run ends.
const std::string &scratch_dir(const std::string &parent);
// The scratch directory for everything that is not about the device: on
// tmpfs when there is one, so those figures measure code, not the disk.
const std::string &work_dir();
std::string work_file(const std::string &name);
void remove_scratch_dirs();

void write_file(const std::string &path, const std::string &content);
[[noreturn]] void die(const std::string &what);

// Key-file text of roughly `bytes` bytes, in groups of ten keys.
std::string sized_content(size_t bytes);
// A collection [p] with a MaxGroups far above any size used, a few unrelated
// groups, and the profiles [p.t0] .. [p.t<n-1>] holding Token, Name and
// Setting.
std::string profiles_content(int profiles);

// Writes content to path, registers it and returns the handle.
ZvConf *register_file(const std::string &path, const std::string &content);

// What hand-written code keeps per file: the parsed key file and its lock.
// Like the library's handles these live until the process ends.
struct RawConf {
  GKeyFile *kf = nullptr;
  GRecMutex lock;
};
RawConf *raw_load(const std::string &content);

// What hand-written code does to save a file under its lock: serialise, write
// a flushed temporary file and rename it over the target (the flags the
// library uses), then flush the directory.
struct RawSave {
  RawConf *raw;
  std::string path;
  std::string dir; // computed once: hand-written code would not repeat it
};
bool raw_save(RawSave &save);
// The last step of hand-written durable saves: flush the directory, so the
// rename survives a power cut. Its failure is ignored, as such code does.
void flush_directory(const std::string &dir);

using BenchFn = std::function<void(benchmark::State &)>;
using Bench = benchmark::internal::Benchmark;

// Registers "<op>/lib" and "<op>/raw", or "<op>/<size>/lib" and
// "<op>/<size>/raw", both timed in wall-clock time, and notes the pair for
// the table with the largest library/raw time ratio it may show (0: none).
// Returns the two so that the caller can add settings to both.
std::vector<Bench *> twins(const std::string &op, const std::string &size,
                           double target, const BenchFn &lib,
                           const BenchFn &raw);

struct Twin {
  std::string stem; // the name without "/lib" or "/raw"
  std::string op;
  std::string size;
  double target;
};
// Every pair in the order registered: the order of the table.
const std::vector<Twin> &all_twins();

// Registers a benchmark that times the library and its twin in turns within
// itself and reports the median of each side as the counters "lib_us" and
// "twin_us" (microseconds) and their ratio as "ratio"; notes it for the
// table of such pairs under op and size. twin names the other side there.
Bench *paired(const std::string &name, const std::string &op,
              const std::string &size, const std::string &twin, double target,
              const BenchFn &fn);

struct Pair {
  std::string name; // as registered
  std::string op;
  std::string size;
  std::string twin;
  double target;
};
const std::vector<Pair> &all_pairs();

// The median of v (reordered).
double median_of(std::vector<double> &v);
// Sets the counters of paired() from the per-call times of each side.
void report_turns(benchmark::State &state, std::vector<double> &lib_us,
                  std::vector<double> &twin_us);

// Calls lib() and raw() in turns within one benchmark, `block` calls a side
// at a time, each block timed by itself and the order flipped every round,
// so that both sides see the same moments of the machine; prepare(is_lib)
// runs untimed before each block (to refill a pool of names, say). Reports
// the medians per call through report_turns.
template <typename Lib, typename Raw, typename Prepare>
void in_turns(benchmark::State &state, Lib lib, Raw raw, Prepare prepare,
              int block = 100) {
  using clock = std::chrono::steady_clock;
  std::vector<double> lib_us, raw_us;
  bool lib_first = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool is_lib = (side == 0) == lib_first;
      prepare(is_lib);
      const auto start = clock::now();
      if (is_lib)
        for (int n = 0; n < block; ++n)
          lib();
      else
        for (int n = 0; n < block; ++n)
          raw();
      const std::chrono::duration<double, std::micro> took =
          clock::now() - start;
      (is_lib ? lib_us : raw_us).push_back(took.count() / block);
    }
    lib_first = !lib_first;
  }
  report_turns(state, lib_us, raw_us);
}

template <typename Lib, typename Raw>
void in_turns(benchmark::State &state, Lib lib, Raw raw) {
  in_turns(state, lib, raw, [](bool) {});
}

// The ratio targets.
constexpr double single_key_target = 1.15;
constexpr double file_target = 1.05;
constexpr double profile_target = 1.2;

// Ends a benchmark as failed unless ok: a twin that stops doing its job must
// not go on producing figures. The run then exits non-zero.
bool check(benchmark::State &state, bool ok, const char *what);

void register_reads();
void register_writes();
void register_files();
// One 1 KiB save of the library and one of the floor writer, each after a
// warm-up and between access() calls on "zvbench-<lib|floor>-begin" and
// "-end", on tmpfs where there is one: what strace counts. 0 when both
// saved.
int save_once_each();
void register_profiles();
void register_threads();

// Bytes per registered handle, library and raw, printed after the table.
struct MemoryFigures {
  size_t handles = 0;
  double lib_bytes = 0; // per handle, everything the registration keeps
  double raw_bytes = 0; // per file: the parsed key file and a path copy
};
MemoryFigures measure_memory();

} // namespace zvbench
