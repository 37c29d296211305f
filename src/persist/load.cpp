// Turns a file on disk into a GKeyFile.
// SPDX-License-Identifier: MIT
#include "persist/load.hpp"

#include <sys/stat.h>

#include "common/log.hpp"

namespace zvconf_impl {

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

GKeyFilePtr parse_key_file(const gchar *text, gsize length, GKeyFileFlags flags,
                           GError **error) {
  GKeyFilePtr key_file(g_key_file_new());
  if (length > 0 &&
      !g_key_file_load_from_data(key_file.get(), text, length, flags, error))
    return nullptr;
  return key_file;
}

bool read_settings_file(const gchar *path, GCharPtr &contents, gsize *length,
                        bool *through_link, GError **error) {
  // One lstat tells a file from a link, which alone needs a second look.
  struct stat st;
  bool link = false;
  if (lstat(path, &st) == 0) {
    link = S_ISLNK(st.st_mode);
    // A dangling link is left to GLib too.
    if ((!link || stat(path, &st) == 0) && is_special(st)) {
      reason::not_regular_file(error, path);
      return false;
    }
  }
  if (through_link != nullptr)
    *through_link = link;
  gchar *raw = nullptr;
  const bool read = g_file_get_contents(path, &raw, length, error);
  contents.reset(raw);
  return read;
}

GKeyFilePtr load_key_file(const gchar *path, GKeyFileFlags flags,
                          bool *through_link, GError **error) {
  GCharPtr contents;
  gsize length = 0;
  if (!read_settings_file(path, contents, &length, through_link, error))
    return nullptr;
  return parse_key_file(contents.get(), length, flags, error);
}

} // namespace zvconf_impl
