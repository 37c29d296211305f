// Scratch files, generated content and twin registration for the suite.
// SPDX-License-Identifier: MIT
#include "support.hpp"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace zvbench {

Options &options() {
  static Options opts;
  return opts;
}

namespace {

// Maps each parent directory to the one scratch directory made under it. Being a function-local
// static, it exists from its first use on.
std::map<std::string, std::string> &scratch_dirs() {
  static std::map<std::string, std::string> dirs;
  return dirs;
}

// Called by nftw for each entry. A non-zero result, as from a failed remove, stops the walk.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  return ::remove(path);
}

} // namespace

[[noreturn]] void die(const std::string &what) {
  std::fprintf(stderr, "zvconf_bench: %s\n", what.c_str());
  // The cleanup has to come before std::exit, which does not return to any caller that could do
  // it.
  remove_scratch_dirs();
  std::exit(2);
}

// Creates the directory on the first request for a parent and returns the same one afterwards. The
// reference points into the map and is valid only until remove_scratch_dirs() clears it.
const std::string &scratch_dir(const std::string &parent) {
  auto &dirs = scratch_dirs();
  auto found = dirs.find(parent);
  if (found != dirs.end())
    return found->second;
  // g_mkdtemp replaces the six X characters in place, so templ holds the real name once the call
  // succeeds.
  std::string templ = parent + "/zvconf-bench-XXXXXX";
  if (g_mkdir_with_parents(parent.c_str(), 0755) != 0 ||
      g_mkdtemp(templ.data()) == nullptr)
    die("cannot create a scratch directory under " + parent);
  return dirs.emplace(parent, templ).first->second;
}

const std::string &work_dir() {
  const Options &opts = options();
  return scratch_dir(opts.tmpfs_dir.empty() ? opts.disk_dir : opts.tmpfs_dir);
}

std::string work_file(const std::string &name) {
  return work_dir() + "/" + name;
}

void remove_scratch_dirs() {
  // FTW_DEPTH visits the contents before their directory, which must be empty to be removed.
  // FTW_PHYS keeps the walk from following symbolic links out of the tree.
  for (const auto &[parent, dir] : scratch_dirs())
    nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  scratch_dirs().clear();
}

void write_file(const std::string &path, const std::string &content) {
  GError *error = nullptr;
  if (!g_file_set_contents(path.c_str(), content.data(),
                           static_cast<gssize>(content.size()), &error))
    die(std::string("cannot write ") + path + ": " + error->message);
}

// Adds whole lines until the size is reached, so the result can exceed bytes by part of a line
// plus the closing blank line. Ten keys go in a group, and values count on across groups: key3 of
// group2 holds "value number 23". Zero bytes gives an empty string.
std::string sized_content(size_t bytes) {
  std::string text;
  text.reserve(bytes + 256);
  for (int group = 0; text.size() < bytes; ++group) {
    text += "[group" + std::to_string(group) + "]\n";
    for (int key = 0; key < 10 && text.size() < bytes; ++key)
      text += "key" + std::to_string(key) + "=value number " +
              std::to_string(group * 10 + key) + " of this file\n";
    text += "\n";
  }
  return text;
}

// Profiles are named p.t0, p.t1 and so on, each with its token repeated as a key. The group [q.x]
// has the same kind of keys under another prefix, so a scan has to tell the prefixes apart.
std::string profiles_content(int profiles) {
  std::string text = "[general]\nVersion=3\n\n[p]\nMaxGroups=100000000\n\n"
                     "[q.x]\nToken=x\nName=Other collection\n\n";
  for (int n = 0; n < profiles; ++n) {
    const std::string token = "t" + std::to_string(n);
    text += "[p." + token + "]\nToken=" + token + "\nName=Profile " +
            std::to_string(n) + "\nSetting=value of " + token + "\n\n";
  }
  return text;
}

ZvConf *register_file(const std::string &path, const std::string &content) {
  write_file(path, content);
  if (!zv_conf_register(path.c_str()))
    die("cannot register " + path);
  return zv_conf_get(path.c_str());
}

RawConf *raw_load(const std::string &content) {
  auto *raw = new RawConf;
  raw->kf = g_key_file_new();
  g_rec_mutex_init(&raw->lock);
  // Empty content skips the parser and yields a key file without groups. The caller receives the
  // allocated RawConf.
  if (!content.empty() &&
      !g_key_file_load_from_data(raw->kf, content.data(), content.size(),
                                 G_KEY_FILE_NONE, nullptr))
    die("generated content does not parse");
  return raw;
}

namespace {

std::vector<Twin> &twin_list() {
  static std::vector<Twin> list;
  return list;
}

} // namespace

const std::vector<Twin> &all_twins() { return twin_list(); }

namespace {

std::vector<Pair> &pair_list() {
  static std::vector<Pair> list;
  return list;
}

} // namespace

const std::vector<Pair> &all_pairs() { return pair_list(); }

// Reorders the caller's vector and needs at least one element. An even count gives the upper
// middle value: {4, 1, 3, 2} gives 3, where the median() of the report would average to 2.5.
double median_of(std::vector<double> &v) {
  const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), middle, v.end());
  return *middle;
}

void report_turns(benchmark::State &state, std::vector<double> &lib_us,
                  std::vector<double> &twin_us) {
  // With no samples on one side no counter is set, so the Collector does not record the run as a
  // pair.
  if (lib_us.empty() || twin_us.empty())
    return;
  const double l = median_of(lib_us);
  const double r = median_of(twin_us);
  state.counters["lib_us"] = l;
  state.counters["twin_us"] = r;
  state.counters["ratio"] = l / r;
}

Bench *paired(const std::string &name, const std::string &op,
              const std::string &size, const std::string &twin, double target,
              const BenchFn &fn) {
  // The name stored here is the key under which the report later finds the figures, so it must be
  // the one passed to RegisterBenchmark.
  pair_list().push_back(Pair{name, op, size, twin, target});
  Bench *b = benchmark::RegisterBenchmark(name.c_str(), fn);
  b->UseRealTime();
  return b;
}

// Syncing the directory makes a rename inside it durable; syncing the file alone does not cover
// its directory entry.
void flush_directory(const std::string &dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

bool raw_save(RawSave &save) {
  // Held from serialising to the directory flush, so no other holder of this lock can change the
  // key file or start a second save in between.
  g_rec_mutex_lock(&save.raw->lock);
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(save.raw->kf, &length, nullptr));
  GErrorOut error;
  const bool ok = g_file_set_contents_full(
      save.path.c_str(), data.get(), static_cast<gssize>(length),
      static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                         G_FILE_SET_CONTENTS_DURABLE),
      0644, error.out());
  if (ok)
    flush_directory(save.dir);
  g_rec_mutex_unlock(&save.raw->lock);
  return ok;
}

std::vector<Bench *> twins(const std::string &op, const std::string &size,
                           double target, const BenchFn &lib,
                           const BenchFn &raw) {
  // The stem is "op/size", or just op when size is empty. The report finds both sides by adding
  // "/lib" and "/raw" to it, so these suffixes must stay the same in both places.
  const std::string stem = size.empty() ? op : op + "/" + size;
  twin_list().push_back(Twin{stem, op, size, target});
  std::vector<Bench *> both;
  both.push_back(benchmark::RegisterBenchmark((stem + "/lib").c_str(), lib));
  both.push_back(benchmark::RegisterBenchmark((stem + "/raw").c_str(), raw));
  for (Bench *b : both)
    b->UseRealTime();
  return both;
}

// SkipWithError only marks the run as failed and does not leave the benchmark function, so the
// caller must return when this gives false.
bool check(benchmark::State &state, bool ok, const char *what) {
  if (!ok)
    state.SkipWithError(what);
  return ok;
}

} // namespace zvbench
