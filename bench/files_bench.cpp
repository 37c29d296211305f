// Registration (read and parse) beside the same job in raw GLib, at several
// file sizes and in directories of several sizes, and saving beside the
// floor of a durable replace (serialise, write a temporary file, flush it,
// rename it, flush the directory): each pair timed in turns.
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <vector>

#include "support.hpp"

namespace zvbench {

namespace {

struct Size {
  const char *label;
  size_t bytes;
  int rounds; // per repetition: registrations are never undone
};

const Size sizes[] = {{"1KiB", 1024, 1000},
                      {"64KiB", size_t{64} * 1024, 100},
                      {"4MiB", size_t{4} * 1024 * 1024, 8}};

const Size save_sizes[] = {{"1KiB", 1024, 0},
                           {"64KiB", size_t{64} * 1024, 0},
                           {"1MiB", size_t{1024} * 1024, 0}};

// On the disk the flushes are nearly all of a save: what the library adds
// must vanish beside them.
constexpr double disk_save_target = 1.03;

// On tmpfs a small save is nothing but system calls: the floor makes 8, and
// keeping the old file's attributes, the lock and working in the directory
// held open take 8 more.
constexpr double small_tmpfs_save_target = 1.40;

// Each registration needs a path the registry has not seen, so every
// iteration gets a fresh hard link to the same file; making it is not timed.
class FreshPaths {
public:
  explicit FreshPaths(std::string source) : source_(std::move(source)) {}
  ~FreshPaths() { drop(); }

  const std::string &next() {
    drop();
    current_ = source_ + "." + std::to_string(counter_++);
    if (link(source_.c_str(), current_.c_str()) != 0)
      die("cannot link " + current_);
    return current_;
  }

private:
  void drop() {
    if (!current_.empty())
      unlink(current_.c_str());
    current_.clear();
  }
  std::string source_;
  std::string current_;
  static inline unsigned counter_ = 0;
};

std::string register_source(const Size &size) {
  std::string path = work_file(std::string("register-") + size.label + ".conf");
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
    write_file(path, sized_content(size.bytes));
  return path;
}

// What hand-written code does to get a file into memory under its lock. The
// key files are kept until the process ends, as the registry keeps its
// handles: freeing them would let the raw side reuse warm memory while the
// library side keeps paying for fresh pages.
bool raw_register_once(const std::string &path) {
  static GRecMutex lock;
  static std::vector<GKeyFile *> kept;
  g_rec_mutex_lock(&lock);
  gchar *raw = nullptr;
  gsize length = 0;
  GKeyFilePtr kf;
  if (g_file_get_contents(path.c_str(), &raw, &length, nullptr)) {
    GCharPtr contents(raw);
    kf.reset(g_key_file_new());
    if (!g_key_file_load_from_data(kf.get(), contents.get(), length,
                                   G_KEY_FILE_NONE, nullptr))
      kf.reset();
  }
  g_rec_mutex_unlock(&lock);
  const bool ok = kf != nullptr;
  kept.push_back(kf.release());
  return ok;
}

// Registration of a 1 KiB file in a directory that holds `entries` entries
// at the moment of the call (the file, the fresh link registered, and
// unrelated files): hand-written code never looks at the directory, so the
// twin's time does not depend on its size, and the library's must not
// either.
struct Dir {
  const char *label;
  int entries;
  int rounds; // per repetition; every round registers once on each side
};

const Dir register_dirs[] = {
    {"dir-2", 2, 1000}, {"dir-1000", 1000, 500}, {"dir-10000", 10000, 200}};

constexpr double register_dir_target = 1.15;

std::string register_dir_source(const Dir &dir) {
  const std::string path = work_file(std::string("register-") + dir.label);
  if (g_mkdir_with_parents(path.c_str(), 0755) != 0)
    die("cannot create " + path);
  for (int n = 0; n < dir.entries - 2; ++n)
    write_file(path + "/other-" + std::to_string(n) + ".conf", "");
  std::string source = path + "/register.conf";
  write_file(source, sized_content(1024));
  return source;
}

// The two registrations in turns within one benchmark, each timed by itself
// on a fresh link of its own, the order flipped every round, as the saves
// below: both sides see the same moments of the machine.
void paired_register(benchmark::State &state, const std::string &source) {
  using clock = std::chrono::steady_clock;
  FreshPaths paths(source);
  std::vector<double> lib, raw;
  bool ok = true;
  bool lib_first = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool is_lib = (side == 0) == lib_first;
      const std::string &path = paths.next();
      const auto start = clock::now();
      ok = (is_lib ? zv_conf_register(path.c_str()) != FALSE
                   : raw_register_once(path)) &&
           ok;
      const std::chrono::duration<double, std::micro> took =
          clock::now() - start;
      (is_lib ? lib : raw).push_back(took.count());
    }
    lib_first = !lib_first;
  }
  if (check(state, ok, "registration failed"))
    report_turns(state, lib, raw);
}

// The least a durable replace can do, with nothing kept of the old file:
// 8 system calls for a small file (open, write, fsync, close and rename of
// the temporary file; open, fsync and close of the directory).
struct FloorSave {
  RawConf *raw;
  std::string path;
  std::string temp;
  std::string dir;
};

bool floor_save(FloorSave &save) {
  g_rec_mutex_lock(&save.raw->lock);
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(save.raw->kf, &length, nullptr));
  bool ok = false;
  const int fd =
      open(save.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const gchar *at = data.get();
    gsize left = length;
    while (left > 0) {
      const ssize_t n = write(fd, at, left);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        break;
      at += n;
      left -= static_cast<gsize>(n);
    }
    ok = left == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(save.temp.c_str(), save.path.c_str()) == 0;
  }
  if (ok)
    flush_directory(save.dir);
  g_rec_mutex_unlock(&save.raw->lock);
  return ok;
}

// The two saves in turns within one benchmark, each timed by itself: on a
// disk that other work shares, the twins above, run apart, see different
// moments of the disk; here every library save has a floor save next to
// it. The order flips every round, so neither side always follows the
// other's journal commit. Counters: the median of each side and their
// ratio.
void paired_synch(benchmark::State &state, ZvConf *conf, FloorSave *save) {
  using clock = std::chrono::steady_clock;
  std::vector<double> lib, floor;
  bool ok = true;
  bool lib_first = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool is_lib = (side == 0) == lib_first;
      const auto start = clock::now();
      ok = (is_lib ? zv_conf_synch(conf) == ZV_CONF_OK : floor_save(*save)) &&
           ok;
      const std::chrono::duration<double, std::micro> took =
          clock::now() - start;
      (is_lib ? lib : floor).push_back(took.count());
    }
    lib_first = !lib_first;
  }
  if (check(state, ok, "save failed"))
    report_turns(state, lib, floor);
}

void register_synch(const char *medium, const std::string &parent,
                    const Size &size) {
  const std::string &dir = scratch_dir(parent);
  const std::string content = sized_content(size.bytes);
  const std::string stem = dir + "/synch-" + size.label;
  ZvConf *conf = register_file(stem + ".conf", content);
  auto *save = new FloorSave{raw_load(content), stem + "-raw.conf",
                             stem + "-raw.conf.tmp", dir};
  write_file(save->path, content);
  const std::string where = std::string(medium) + "-" + size.label;
  paired("zv_conf_synch_paired/" + where, "zv_conf_synch", where,
         "floor writer",
         std::string(medium) == "disk" ? disk_save_target
         : size.bytes <= 1024          ? small_tmpfs_save_target
                                       : file_target,
         [conf, save](benchmark::State &s) { paired_synch(s, conf, save); });
}

} // namespace

void register_files() {
  const Options &opts = options();
  for (const Size &size : sizes) {
    if (opts.smoke && size.bytes > 1024)
      break;
    const std::string source = register_source(size);
    Bench *b =
        paired(std::string("zv_conf_register_paired/") + size.label,
               "zv_conf_register", size.label, "raw GLib", file_target,
               [source](benchmark::State &s) { paired_register(s, source); });
    // A fixed number of registrations bounds the memory the run keeps.
    if (!opts.smoke)
      b->Iterations(size.rounds);
  }
  for (const Dir &dir : register_dirs) {
    if (opts.smoke && dir.entries > 2)
      break;
    const std::string source = register_dir_source(dir);
    Bench *b = paired(
        std::string("zv_conf_register_paired/") + dir.label, "zv_conf_register",
        "1KiB, " + std::to_string(dir.entries) + " entries", "raw GLib",
        register_dir_target,
        [source](benchmark::State &s) { paired_register(s, source); });
    if (!opts.smoke)
      b->Iterations(dir.rounds);
  }
  for (const Size &size : save_sizes) {
    if (opts.smoke && size.bytes > 1024)
      break;
    if (!opts.tmpfs_dir.empty())
      register_synch("tmpfs", opts.tmpfs_dir, size);
    register_synch("disk", opts.disk_dir, size);
  }
}

int save_once_each() {
  const Options &opts = options();
  const std::string &dir =
      scratch_dir(opts.tmpfs_dir.empty() ? opts.disk_dir : opts.tmpfs_dir);
  const std::string content = sized_content(1024);
  ZvConf *conf = register_file(dir + "/count.conf", content);
  // The saver's own plain file, as the protocol test counts it.
  chmod((dir + "/count.conf").c_str(), 0644);
  FloorSave save{raw_load(content), dir + "/count-raw.conf",
                 dir + "/count-raw.conf.tmp", dir};
  write_file(save.path, content);
  bool ok = zv_conf_synch(conf) == ZV_CONF_OK && floor_save(save);
  (void)access("zvbench-lib-begin", F_OK);
  ok = zv_conf_synch(conf) == ZV_CONF_OK && ok;
  (void)access("zvbench-lib-end", F_OK);
  (void)access("zvbench-floor-begin", F_OK);
  ok = floor_save(save) && ok;
  (void)access("zvbench-floor-end", F_OK);
  return ok ? 0 : 1;
}

} // namespace zvbench
