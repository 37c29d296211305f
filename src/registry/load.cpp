// Turns a file on disk into a GKeyFile, parsed without flags.
#include "registry/load.hpp"

#include "common/log.hpp"

namespace zvconf {

GKeyFilePtr load_key_file(const gchar *path) {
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
