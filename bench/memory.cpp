// Heap kept per registered handle, against what hand-written code keeps per
// file (the parsed key file and a copy of its path), from malloc's own
// statistics before and after registering many files.
// SPDX-License-Identifier: MIT
#include <malloc.h>

#include <vector>

#include "support.hpp"

namespace zvbench {

namespace {

size_t heap_in_use() { return mallinfo2().uordblks; }

} // namespace

MemoryFigures measure_memory() {
  MemoryFigures figures;
  figures.handles = options().smoke ? 16 : 1024;
  const std::string content = sized_content(1024);
  std::vector<std::string> lib_paths, raw_paths;
  for (size_t n = 0; n < figures.handles; ++n) {
    lib_paths.push_back(work_file("memory-lib-" + std::to_string(n) + ".conf"));
    raw_paths.push_back(work_file("memory-raw-" + std::to_string(n) + ".conf"));
    write_file(lib_paths.back(), content);
    write_file(raw_paths.back(), content);
  }

  size_t before = heap_in_use();
  for (const std::string &path : lib_paths) {
    if (!zv_conf_register(path.c_str()))
      die("cannot register " + path);
    // GLib allocates a recursive mutex's inner lock on first use, and every
    // handle in use has been locked: count that too.
    zv_conf_key_exists(zv_conf_get(path.c_str()), "group0", "key0");
  }
  figures.lib_bytes = static_cast<double>(heap_in_use() - before) /
                      static_cast<double>(figures.handles);

  std::vector<GKeyFilePtr> kept;
  std::vector<GCharPtr> kept_paths;
  kept.reserve(figures.handles);
  kept_paths.reserve(figures.handles);
  before = heap_in_use();
  for (const std::string &path : raw_paths) {
    gchar *raw = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &raw, &length, nullptr))
      die("cannot read " + path);
    GCharPtr contents(raw);
    GKeyFilePtr kf(g_key_file_new());
    g_key_file_load_from_data(kf.get(), contents.get(), length, G_KEY_FILE_NONE,
                              nullptr);
    kept.push_back(std::move(kf));
    kept_paths.emplace_back(g_strdup(path.c_str()));
  }
  figures.raw_bytes = static_cast<double>(heap_in_use() - before) /
                      static_cast<double>(figures.handles);
  return figures;
}

} // namespace zvbench
