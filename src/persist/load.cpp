// Turns a file on disk into a GKeyFile, parsed without flags.
// SPDX-License-Identifier: MIT
#include "persist/load.hpp"

#include <sys/stat.h>

#include "common/log.hpp"

namespace zvconf {

namespace {

// Only a regular file can be a settings file. GLib's reader blocks for ever
// on a FIFO without a writer and never ends on a device such as /dev/zero,
// and a save, which renames a new file over the path, would put a regular
// file in place of a device node. A status rather than an open, because
// opening a device can have effects of its own. A missing path or a
// directory is left to GLib, which reports it in its own words.
bool is_special(const struct stat &st) {
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

} // namespace

GKeyFilePtr load_key_file(const gchar *path, bool *through_link) {
  // One lstat tells a file from a link, which alone needs a second look.
  struct stat st;
  bool link = false;
  if (lstat(path, &st) == 0) {
    link = S_ISLNK(st.st_mode);
    // A dangling link is left to GLib too.
    if ((!link || stat(path, &st) == 0) && is_special(st)) {
      log::not_regular_file(path);
      return nullptr;
    }
  }
  if (through_link != nullptr)
    *through_link = link;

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
