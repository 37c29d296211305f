// Typed readers on a bare key file, shared by the typed reads and the reads
// of a profile's setting. They never lock: the caller holds the handle's
// lock where there is one. Inline, so that a read compiles to the GLib call
// and a test of its error; what a failed read does is out of line.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include "common/glib_ptr.hpp"

namespace zvconf {

namespace detail {

// After a getter set error: TRUE when it only says that the group or key is
// missing (a read then stays silent and leaves the caller's value alone,
// exactly as a separate existence check would); otherwise GLib's message is
// logged.
bool settle_failed_read(const GError *error);

// Shared shape of the readers: one GLib call answers both "is it there" and
// "what is it". The getter's result is stored even with an error, because
// callers rely on seeing what GLib returned.
template <typename Value, typename Getter>
gboolean read_value(Value *value, Getter getter) {
  GErrorOut error;
  auto result = getter(error.out());
  if (G_LIKELY(!error)) {
    *value = static_cast<Value>(result);
    return TRUE;
  }
  if (!settle_failed_read(error.get()))
    *value = static_cast<Value>(result);
  return FALSE;
}

// "yes" or "no" exactly, without a call to strcmp.
inline bool is_yes(const gchar *t) {
  return t[0] == 'y' && t[1] == 'e' && t[2] == 's' && t[3] == '\0';
}
inline bool is_no(const gchar *t) {
  return t[0] == 'n' && t[1] == 'o' && t[2] == '\0';
}

void warn_not_yes_no();

} // namespace detail

// Each returns TRUE when the value was found, converted and stored. A missing
// group or key returns FALSE silently with *value untouched; a failed
// conversion stores what GLib returned, logs GLib's message and returns FALSE.
inline gboolean read_string(GKeyFile *kf, const gchar *group, const gchar *key,
                            gchar **value) {
  return detail::read_value(value, [&](GError **error) {
    return g_key_file_get_string(kf, group, key, error);
  });
}

inline gboolean read_int(GKeyFile *kf, const gchar *group, const gchar *key,
                         gint *value) {
  return detail::read_value(value, [&](GError **error) {
    return g_key_file_get_integer(kf, group, key, error);
  });
}

inline gboolean read_float(GKeyFile *kf, const gchar *group, const gchar *key,
                           gfloat *value) {
  return detail::read_value(value, [&](GError **error) {
    return g_key_file_get_double(kf, group, key, error);
  });
}

// "yes" stores TRUE and "no" FALSE, exactly as written; any other text that
// reads as a string warns "Not a yes/no value" and leaves *value untouched.
inline gboolean read_bool(GKeyFile *kf, const gchar *group, const gchar *key,
                          gboolean *value) {
  gchar *raw = nullptr;
  const gboolean found = read_string(kf, group, key, &raw);
  GCharPtr text(raw); // a failed read may still have left GLib's text here
  if (G_UNLIKELY(!found))
    return FALSE;
  if (detail::is_yes(text.get())) {
    *value = TRUE;
    return TRUE;
  }
  if (detail::is_no(text.get())) {
    *value = FALSE;
    return TRUE;
  }
  detail::warn_not_yes_no();
  return FALSE;
}

} // namespace zvconf
