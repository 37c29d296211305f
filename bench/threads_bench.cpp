// Reads from several threads at once, each on a handle of its own and all on
// one shared handle, beside raw key files with a lock each.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <vector>

#include "support.hpp"

namespace zvbench {

namespace {

struct ThreadFixture {
  std::vector<ZvConf *> confs;
  std::vector<RawConf *> raws;
};

// Filled once by register_threads, before the benchmarks run; the reader threads then only index
// into its vectors, so they need no lock around the fixture itself.
ThreadFixture &fixture() {
  static ThreadFixture f;
  return f;
}

// Never below 8, the largest fixed thread count, because with distinct handles each thread index
// needs an entry of its own: 4 processors give 8 entries, 16 give 16.
int max_threads() {
  return std::max(8, static_cast<int>(g_get_num_processors()));
}

void lib_reads(benchmark::State &state, bool shared) {
  ZvConf *conf = fixture().confs[shared ? 0 : state.thread_index()];
  gint value = 0;
  if (!check(state, zv_conf_get_int_value(conf, "group3", "Count", &value),
             "read failed"))
    return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        zv_conf_get_int_value(conf, "group3", "Count", &value));
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}

// GLib returns 0 both for a stored zero and for a failed read, so ok is taken from the error
// instead.
gint raw_read_int(RawConf *raw, bool &ok) {
  g_rec_mutex_lock(&raw->lock);
  GErrorOut error;
  const gint value =
      g_key_file_get_integer(raw->kf, "group3", "Count", error.out());
  ok = !error;
  g_rec_mutex_unlock(&raw->lock);
  return value;
}

void raw_reads(benchmark::State &state, bool shared) {
  RawConf *raw = fixture().raws[shared ? 0 : state.thread_index()];
  bool ok = false;
  raw_read_int(raw, ok);
  if (!check(state, ok, "read failed"))
    return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(raw_read_int(raw, ok));
    benchmark::DoNotOptimize(ok);
  }
  // Each thread reports its own iterations and the benchmark library adds them up, so the rate
  // shown is for all threads together.
  state.SetItemsProcessed(state.iterations());
}

} // namespace

void register_threads() {
  ThreadFixture &f = fixture();
  const std::string content =
      sized_content(2048) + "[group3]\nCount=7\n\n" + sized_content(2048);
  for (int n = 0; n < max_threads(); ++n) {
    f.confs.push_back(register_file(
        work_file("threads-" + std::to_string(n) + ".conf"), content));
    f.raws.push_back(raw_load(content));
  }
  std::vector<int> counts = {1, 2, 4, 8};
  // A machine with 8 processors or fewer adds no count, as 8 is already listed; one with 16 also
  // runs 16 threads.
  if (options().smoke)
    counts = {1, 2};
  else if (max_threads() > 8)
    counts.push_back(max_threads());
  for (bool shared : {false, true}) {
    // The lambdas copy shared because they run after this loop has ended.
    auto both = twins(
        shared ? "reads, one shared handle" : "reads, distinct handles", "", 0,
        [shared](benchmark::State &s) { lib_reads(s, shared); },
        [shared](benchmark::State &s) { raw_reads(s, shared); });
    for (Bench *b : both)
      for (int n : counts)
        b->Threads(n);
  }
}

} // namespace zvbench
