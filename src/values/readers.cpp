// The typed readers behind every read of a value, on a bare key file.
// SPDX-License-Identifier: MIT
#include "values/readers.hpp"

#include <cstring>

#include "common/glib_ptr.hpp"
#include "common/log.hpp"

namespace zvconf {

namespace {

// One GLib call answers both "is it there" and "what is it": a missing group
// or key comes back as one of these two codes, before any conversion, so the
// reader can stay silent and leave *value alone exactly as a separate
// existence check would.
bool is_missing(const GError *error) {
  return error->domain == G_KEY_FILE_ERROR &&
         (error->code == G_KEY_FILE_ERROR_GROUP_NOT_FOUND ||
          error->code == G_KEY_FILE_ERROR_KEY_NOT_FOUND);
}

// Shared shape of the readers: fetch, and store the getter's result at once,
// even with an error, because callers rely on seeing what GLib returned.
template <typename Value, typename Getter>
gboolean read_value(Value *value, Getter getter) {
  GErrorOut error;
  auto result = getter(error.out());
  if (error && is_missing(error.get()))
    return FALSE;
  *value = static_cast<Value>(result);
  if (error) {
    log::gerror(error.get());
    return FALSE;
  }
  return TRUE;
}

} // namespace

gboolean read_string(GKeyFile *kf, const gchar *group, const gchar *key,
                     gchar **value) {
  return read_value(value, [&](GError **error) {
    return g_key_file_get_string(kf, group, key, error);
  });
}

gboolean read_int(GKeyFile *kf, const gchar *group, const gchar *key,
                  gint *value) {
  return read_value(value, [&](GError **error) {
    return g_key_file_get_integer(kf, group, key, error);
  });
}

gboolean read_float(GKeyFile *kf, const gchar *group, const gchar *key,
                    gfloat *value) {
  return read_value(value, [&](GError **error) {
    return g_key_file_get_double(kf, group, key, error);
  });
}

gboolean read_bool(GKeyFile *kf, const gchar *group, const gchar *key,
                   gboolean *value) {
  gchar *raw = nullptr;
  const gboolean found = read_string(kf, group, key, &raw);
  GCharPtr text(raw); // a failed read may still have left GLib's text here
  if (!found)
    return FALSE;
  if (std::strcmp(text.get(), "yes") == 0) {
    *value = TRUE;
    return TRUE;
  }
  if (std::strcmp(text.get(), "no") == 0) {
    *value = FALSE;
    return TRUE;
  }
  log::not_yes_no();
  return FALSE;
}

} // namespace zvconf
