// Entry point of the suite: reads its own options, measures memory in a
// fresh heap, runs every benchmark pair and prints the table.
//
// Own options (the rest go to Google Benchmark):
//   --zv_smoke            smallest sizes only, for the test suite
//   --zv_tmpfs=DIR        tmpfs for scratch files ("" for none; default
//                         /dev/shm when it is a tmpfs)
//   --zv_disk=DIR         a directory on a real disk (default: the current
//                         directory)
//   --zv_quiet            a dot per benchmark instead of its figures
//   --zv_report_md=FILE   write the tables as Markdown
//   --zv_plot_data=FILE   write the profile figures for gnuplot
//   --zv_memory_child     only measure memory and print the figures (used
//                         by the suite itself)
//   --zv_count_save       only one save of each side between marker calls,
//                         for strace to count (scripts/bench.sh)
// SPDX-License-Identifier: MIT
#include <sys/vfs.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <linux/magic.h>
#include <string>
#include <vector>

#include "report.hpp"
#include "support.hpp"

namespace {

using zvconf_impl::GCharPtr;
using zvconf_impl::GErrorOut;
using zvconf_impl::GStrvPtr;

bool is_tmpfs(const char *dir) {
  struct statfs fs;
  return statfs(dir, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

// Takes our options out of argv, leaving Google Benchmark's.
void parse_options(int *argc, char **argv) {
  zvbench::Options &opts = zvbench::options();
  opts.tmpfs_dir = is_tmpfs("/dev/shm") ? "/dev/shm" : "";
  opts.disk_dir = GCharPtr(g_get_current_dir()).get();
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const char *arg = argv[i];
    auto value = [arg](const char *name) -> const char * {
      const size_t n = std::strlen(name);
      return std::strncmp(arg, name, n) == 0 && arg[n] == '=' ? arg + n + 1
                                                              : nullptr;
    };
    if (std::strcmp(arg, "--zv_smoke") == 0)
      opts.smoke = true;
    else if (std::strcmp(arg, "--zv_quiet") == 0)
      opts.quiet = true;
    else if (std::strcmp(arg, "--zv_memory_child") == 0)
      opts.memory_child = true;
    else if (std::strcmp(arg, "--zv_count_save") == 0)
      opts.count_save = true;
    else if (const char *v = value("--zv_tmpfs"))
      opts.tmpfs_dir = v;
    else if (const char *v = value("--zv_disk"))
      opts.disk_dir = v;
    else if (const char *v = value("--zv_report_md"))
      opts.report_md = v;
    else if (const char *v = value("--zv_plot_data"))
      opts.plot_data = v;
    else
      argv[kept++] = argv[i];
  }
  *argc = kept;
  argv[kept] = nullptr;
}

// Keeps the console quiet: a benchmark that trips a warning is a failed
// benchmark, and shows up through its check, not as thousands of lines.
void count_warnings(const gchar *, GLogLevelFlags, const gchar *message,
                    gpointer counter) {
  if (g_atomic_int_add(static_cast<gint *>(counter), 1) == 0)
    std::cerr << "zvconf_bench: unexpected message: " << message << "\n";
}

// GLib's slice allocator takes memory from malloc a page at a time and keeps
// freed slices, so malloc's statistics would say more about its magazines
// than about the handles. The measuring process therefore makes every slice
// a plain malloc, and runs apart from the timed benchmarks, which keep GLib's
// normal allocator.
zvbench::MemoryFigures measure_memory_in_child(const char *self) {
  const zvbench::Options &opts = zvbench::options();
  const std::string tmpfs = "--zv_tmpfs=" + opts.tmpfs_dir;
  const std::string disk = "--zv_disk=" + opts.disk_dir;
  std::vector<const gchar *> args = {self, "--zv_memory_child", tmpfs.c_str(),
                                     disk.c_str()};
  if (opts.smoke)
    args.push_back("--zv_smoke");
  args.push_back(nullptr);
  GStrvPtr env(
      g_environ_setenv(g_get_environ(), "G_SLICE", "always-malloc", TRUE));
  gchar *raw_out = nullptr;
  gint status = 0;
  GErrorOut error;
  zvbench::MemoryFigures m;
  bool ran = g_spawn_sync(nullptr, const_cast<gchar **>(args.data()), env.get(),
                          G_SPAWN_DEFAULT, nullptr, nullptr, &raw_out, nullptr,
                          &status, error.out());
  GCharPtr out(raw_out);
  ran = ran && g_spawn_check_wait_status(status, error.out());
  if (!ran || std::sscanf(out.get(), "%zu %lf %lf", &m.handles, &m.lib_bytes,
                          &m.raw_bytes) != 3)
    zvbench::die(std::string("memory measurement failed: ") +
                 (error ? error.get()->message : "no figures"));
  return m;
}

} // namespace

int main(int argc, char **argv) {
  parse_options(&argc, argv);
  static gint messages = 0;
  g_log_set_default_handler(count_warnings, &messages);

  const zvbench::Options &opts = zvbench::options();
  if (opts.count_save) {
    const int result = zvbench::save_once_each();
    zvbench::remove_scratch_dirs();
    return result;
  }
  if (opts.memory_child) {
    const zvbench::MemoryFigures m = zvbench::measure_memory();
    std::printf("%zu %.1f %.1f\n", m.handles, m.lib_bytes, m.raw_bytes);
    zvbench::remove_scratch_dirs();
    return 0;
  }
  const zvbench::MemoryFigures memory = measure_memory_in_child(argv[0]);

  zvbench::register_reads();
  zvbench::register_writes();
  zvbench::register_files();
  zvbench::register_profiles();
  zvbench::register_threads();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 2;
  zvbench::Collector collector(opts.quiet);
  benchmark::RunSpecifiedBenchmarks(&collector);
  collector.finish(memory);
  benchmark::Shutdown();
  zvbench::remove_scratch_dirs();

  if (collector.any_failed() || messages > 0) {
    std::cerr << "zvconf_bench: a benchmark failed (" << messages
              << " unexpected messages)\n";
    return 1;
  }
  return 0;
}
