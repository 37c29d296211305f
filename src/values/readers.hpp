// Typed readers on a bare key file, shared by the typed reads, the reads of
// a profile's setting and the tool. Each is a step: it answers with a
// verdict, and with GLib's words in error when GLib could not convert the
// value; it never locks and never logs. Inline, so that a read compiles to
// the GLib call and a test of its error.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include "common/glib_ptr.hpp"
#include "common/log.hpp"
#include "common/verdict.hpp"

namespace zvconf {

namespace detail {

// The shape of the readers: one GLib call answers both "is it there" and
// "what is it". A missing group or key leaves *value alone, exactly as a
// separate existence check would; a value GLib cannot convert still stores
// what GLib returned, which callers rely on seeing.
template <typename Value, typename Getter>
Verdict read_value(Value *value, GErrorOut &error, Getter getter) {
  auto result = getter(error.out());
  if (G_LIKELY(!error)) {
    *value = static_cast<Value>(result);
    return Verdict::done;
  }
  if (error.get()->domain == G_KEY_FILE_ERROR) {
    if (error.get()->code == G_KEY_FILE_ERROR_GROUP_NOT_FOUND) {
      error.clear();
      return Verdict::no_such_group;
    }
    if (error.get()->code == G_KEY_FILE_ERROR_KEY_NOT_FOUND) {
      error.clear();
      return Verdict::no_such_key;
    }
  }
  *value = static_cast<Value>(result);
  return Verdict::value_unreadable;
}

// "yes" or "no" exactly, without a call to strcmp.
inline bool is_yes(const gchar *t) {
  return t[0] == 'y' && t[1] == 'e' && t[2] == 's' && t[3] == '\0';
}
inline bool is_no(const gchar *t) {
  return t[0] == 'n' && t[1] == 'o' && t[2] == '\0';
}

} // namespace detail

// Each answers done with the value stored; no_such_group or no_such_key with
// *value untouched and no error; or value_unreadable with what GLib returned
// stored and GLib's message in error.
inline Verdict read_string(GKeyFile *kf, const gchar *group, const gchar *key,
                           gchar **value, GErrorOut &error) {
  return detail::read_value(value, error, [&](GError **out) {
    return g_key_file_get_string(kf, group, key, out);
  });
}

inline Verdict read_int(GKeyFile *kf, const gchar *group, const gchar *key,
                        gint *value, GErrorOut &error) {
  return detail::read_value(value, error, [&](GError **out) {
    return g_key_file_get_integer(kf, group, key, out);
  });
}

inline Verdict read_float(GKeyFile *kf, const gchar *group, const gchar *key,
                          gfloat *value, GErrorOut &error) {
  return detail::read_value(value, error, [&](GError **out) {
    return g_key_file_get_double(kf, group, key, out);
  });
}

// "yes" stores TRUE and "no" FALSE, exactly as written; any other text that
// reads as a string is value_unreadable ("Not a yes/no value") with *value
// untouched.
inline Verdict read_bool(GKeyFile *kf, const gchar *group, const gchar *key,
                         gboolean *value, GErrorOut &error) {
  gchar *raw = nullptr;
  const Verdict found = read_string(kf, group, key, &raw, error);
  GCharPtr text(raw); // a failed read may still have left GLib's text here
  if (G_UNLIKELY(found != Verdict::done))
    return found;
  if (detail::is_yes(text.get())) {
    *value = TRUE;
    return Verdict::done;
  }
  if (detail::is_no(text.get())) {
    *value = FALSE;
    return Verdict::done;
  }
  reason::not_yes_no(error.out());
  return Verdict::value_unreadable;
}

} // namespace zvconf
