// Turns a file on disk into a GKeyFile, parsed without flags.
// SPDX-License-Identifier: MIT
#include "registry/load.hpp"

#include <sys/stat.h>

#include "common/log.hpp"

namespace zvconf {

namespace {

// Only a regular file can be a settings file. GLib's reader blocks for ever
// on a FIFO without a writer and never ends on a device such as /dev/zero,
// and a save, which renames a new file over the path, would put a regular
// file in place of a device node. stat() rather than open(), because opening
// a device can have effects of its own. A missing path or a directory is
// left to GLib, which reports it in its own words.
bool is_special_file(const gchar *path) {
  struct stat st;
  return stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

} // namespace

GKeyFilePtr load_key_file(const gchar *path) {
  if (is_special_file(path)) {
    log::not_regular_file(path);
    return nullptr;
  }
  gchar *raw = nullptr;
  gsize length = 0;
  GErrorOut error;
  if (!g_file_get_contents(path, &raw, &length, error.out())) {
    log::gerror(error.get());
    return nullptr;
  }
  GCharPtr contents(raw);

  GKeyFilePtr key_file(g_key_file_new());
  // GLib refuses to parse zero bytes; an empty file is an empty key file.
  if (length > 0 &&
      !g_key_file_load_from_data(key_file.get(), contents.get(), length,
                                 G_KEY_FILE_NONE, error.out())) {
    log::gerror(error.get());
    return nullptr;
  }
  return key_file;
}

} // namespace zvconf
