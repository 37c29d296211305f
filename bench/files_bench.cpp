// Registration (read and parse) and saving (serialise, atomic replace,
// directory flush) at several file sizes, beside the same jobs in raw GLib.
// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <vector>

#include "support.hpp"

namespace zvbench {

namespace {

struct Size {
  const char *label;
  size_t bytes;
  int registrations; // per repetition: registrations are never undone
};

const Size sizes[] = {{"1KiB", 1024, 2000},
                      {"64KiB", 64 * 1024, 100},
                      {"4MiB", 4 * 1024 * 1024, 8}};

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
  const std::string path =
      work_file(std::string("register-") + size.label + ".conf");
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
    write_file(path, sized_content(size.bytes));
  return path;
}

void lib_register(benchmark::State &state, const Size &size) {
  FreshPaths paths(register_source(size));
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string &path = paths.next();
    state.ResumeTiming();
    ok = zv_conf_register(path.c_str()) && ok;
  }
  check(state, ok, "registration failed");
}

// What hand-written code does to get a file into memory under its lock. The
// key files are kept until the process ends, as the registry keeps its
// handles: freeing them would let the raw side reuse warm memory while the
// library side keeps paying for fresh pages.
void raw_register(benchmark::State &state, const Size &size) {
  static GRecMutex lock;
  static std::vector<GKeyFile *> kept;
  FreshPaths paths(register_source(size));
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string &path = paths.next();
    state.ResumeTiming();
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
    ok = kf != nullptr && ok;
    kept.push_back(kf.release());
  }
  check(state, ok, "load failed");
}

void lib_synch(benchmark::State &state, ZvConf *conf) {
  if (!check(state, zv_conf_synch(conf) == ZV_CONF_OK, "save failed"))
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(zv_conf_synch(conf));
}

void raw_synch(benchmark::State &state, RawSave *save) {
  if (!check(state, raw_save(*save), "save failed"))
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(raw_save(*save));
}

void register_synch(const char *medium, const std::string &parent,
                    const Size &size) {
  const std::string &dir = scratch_dir(parent);
  const std::string content = sized_content(size.bytes);
  const std::string stem = dir + "/synch-" + size.label;
  ZvConf *conf = register_file(stem + ".conf", content);
  auto *save = new RawSave{raw_load(content), stem + "-raw.conf", dir};
  write_file(save->path, content);
  twins(
      "zv_conf_synch", std::string(medium) + "-" + size.label, file_target,
      [conf](benchmark::State &s) { lib_synch(s, conf); },
      [save](benchmark::State &s) { raw_synch(s, save); });
}

} // namespace

void register_files() {
  const Options &opts = options();
  for (const Size &size : sizes) {
    if (opts.smoke && size.bytes > 1024)
      break;
    auto both = twins(
        "zv_conf_register", size.label, file_target,
        [&size](benchmark::State &s) { lib_register(s, size); },
        [&size](benchmark::State &s) { raw_register(s, size); });
    // A fixed number of registrations bounds the memory the run keeps.
    if (!opts.smoke)
      for (Bench *b : both)
        b->Iterations(size.registrations);
  }
  for (const Size &size : sizes) {
    if (opts.smoke && size.bytes > 1024)
      break;
    if (!opts.tmpfs_dir.empty())
      register_synch("tmpfs", opts.tmpfs_dir, size);
    register_synch("disk", opts.disk_dir, size);
  }
}

} // namespace zvbench
