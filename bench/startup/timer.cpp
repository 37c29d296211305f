// Times whole processes: starts two programs in turns, many times, and
// prints the median wall time of each from spawn to reaped exit, and their
// ratio overall and per block of runs, so that a drift of the machine shows
// as a spread instead of landing on one side.
//
// Usage: zvconf_startup [--runs=N] [--cpu=C|auto] PROGRAM_A PROGRAM_B
// --cpu pins the timer and so both programs to one CPU (auto: the one the
// timer was started on), which takes the scheduler's moves out of the
// figures. Prints "key value" lines: a_us, b_us (medians), ratio (of the
// medians), ratio_lo and ratio_hi (the lowest and highest of five blocks'
// ratios), runs, cpu (-1: not pinned).
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

[[noreturn]] void die(const std::string &what) {
  std::fprintf(stderr, "zvconf_startup: %s\n", what.c_str());
  std::exit(2);
}

// Wall time in microseconds of one run; its output goes to /dev/null.
double run_once(const char *program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char *const argv[] = {const_cast<char *>(program), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int err = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0)
    die(std::string("cannot start ") + program + ": " + std::strerror(err));
  int status = 0;
  if (waitpid(pid, &status, 0) != pid)
    die("waitpid failed");
  const std::chrono::duration<double, std::micro> took =
      std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die(std::string(program) + " did not exit with 0");
  return took.count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

} // namespace

int main(int argc, char **argv) {
  int runs = 1000;
  int cpu = -1;
  std::vector<const char *> programs;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0)
      runs = std::atoi(argv[i] + 7);
    else if (std::strcmp(argv[i], "--cpu=auto") == 0)
      cpu = sched_getcpu();
    else if (std::strncmp(argv[i], "--cpu=", 6) == 0)
      cpu = std::atoi(argv[i] + 6);
    else
      programs.push_back(argv[i]);
  }
  if (programs.size() != 2 || runs < 5)
    die("usage: zvconf_startup [--runs=N] [--cpu=C] PROGRAM_A PROGRAM_B");
  if (cpu >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
      die("cannot pin to CPU " + std::to_string(cpu));
  }
  // Warm the page cache and the loader's caches for both.
  for (int n = 0; n < 20; ++n) {
    run_once(programs[0]);
    run_once(programs[1]);
  }
  std::vector<double> a, b;
  for (int n = 0; n < runs; ++n) {
    // The order flips every round: neither always runs right after the
    // other.
    const bool a_first = n % 2 == 0;
    const double first = run_once(programs[a_first ? 0 : 1]);
    const double second = run_once(programs[a_first ? 1 : 0]);
    a.push_back(a_first ? first : second);
    b.push_back(a_first ? second : first);
  }
  constexpr int blocks = 5;
  std::vector<double> ratios;
  const size_t per_block = a.size() / blocks;
  for (int k = 0; k < blocks; ++k) {
    const auto from = static_cast<std::ptrdiff_t>(k * per_block);
    const auto to = static_cast<std::ptrdiff_t>((k + 1) * per_block);
    ratios.push_back(median({a.begin() + from, a.begin() + to}) /
                     median({b.begin() + from, b.begin() + to}));
  }
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("a_us %.1f\nb_us %.1f\nratio %.3f\nratio_lo %.3f\n"
              "ratio_hi %.3f\nruns %d\ncpu %d\n",
              median(a), median(b), median(a) / median(b), *lo, *hi, runs, cpu);
  return 0;
}
