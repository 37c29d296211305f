// Typed readers on a bare key file, shared by the typed reads, the reads of
// a profile's setting and the tool. Each is a step: it answers with a
// verdict, and with GLib's words in error when GLib could not convert the
// value; it never locks and never logs. Inline, so that a read compiles to
// the GLib call and a test of its error.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <cfloat>

#include "common/glib_ptr.hpp"
#include "common/log.hpp"
#include "common/verdict.hpp"

namespace zvconf_impl {

namespace detail {

// The shape of the readers, in the order a read tests things: the group
// first (g_key_file_has_group, which builds no error), then the value as
// stored, from g_key_file_get_value without an error, which with the group
// there is null exactly when the key is missing; a missing group or key
// leaves *value alone. parse converts the stored text, taking only what it
// converts exactly as GLib's getter would and giving up on anything else;
// then GLib's getter decides, in its own words, and its result is stored
// even with an error, which callers rely on seeing.
//
// Why not the getter alone: with an error out-parameter it builds GLib's
// message for every missing name, only for the read to drop it (some 2,800
// instructions). Why not g_key_file_has_key before the value as well: it
// would cost every hit a fifth to two fifths more, where this way a hit
// costs less than the getter. GLib still looks up the translation of its
// message for a missing key, error or not: that is what a missing key costs
// beyond the two existence tests.
template <typename Value, typename Parse, typename Getter>
[[gnu::always_inline]] inline Verdict
read_value(GKeyFile *kf, const gchar *group, const gchar *key, Value *value,
           GErrorOut &error, Parse parse, Getter getter) {
  if (G_UNLIKELY(!g_key_file_has_group(kf, group)))
    return Verdict::no_such_group;
  // With the group there, only a missing key makes this null.
  GCharPtr stored(g_key_file_get_value(kf, group, key, nullptr));
  if (G_UNLIKELY(!stored))
    return Verdict::no_such_key;
  if (G_LIKELY(parse(stored, value)))
    return Verdict::done;
  auto result = getter(error.out());
  *value = static_cast<Value>(result);
  return error ? Verdict::value_unreadable : Verdict::done;
}

// A stored string unescaped in place, as g_key_file_get_string gives it:
// false, leaving the rest to GLib, for an escape GLib refuses or text that is
// not UTF-8.
inline bool unescape_in_place(gchar *text) {
  const gchar *p = text;
  gchar *q = text;
  bool ascii = true;
  for (; *p != '\0'; ++p, ++q) {
    if (G_UNLIKELY(static_cast<signed char>(*p) < 0))
      ascii = false;
    if (G_LIKELY(*p != '\\')) {
      *q = *p;
      continue;
    }
    switch (*++p) {
    case 's':
      *q = ' ';
      continue;
    case 'n':
      *q = '\n';
      continue;
    case 't':
      *q = '\t';
      continue;
    case 'r':
      *q = '\r';
      continue;
    case '\\':
      *q = '\\';
      continue;
    default:
      return false;
    }
  }
  *q = '\0';
  // GLib validates the stored text, before it unescapes: escapes are ASCII,
  // so the unescaped text is as valid.
  return ascii || g_utf8_validate(text, -1, nullptr);
}

inline bool parse_string(GCharPtr &stored, gchar **value) {
  if (!unescape_in_place(stored.get()))
    return false;
  *value = stored.release();
  return true;
}

// Only a plain decimal of at most nine digits, which strtol reads whole and
// which fits a gint: GLib's rule gives the same number for it. Anything else
// (a sign of +, blanks, more digits) is left to GLib.
inline bool parse_int(GCharPtr &stored, gint *value) {
  const gchar *p = stored.get();
  const bool negative = *p == '-';
  p += negative;
  gint number = 0;
  int digits = 0;
  // Stopped at the tenth digit, before the number could overflow.
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (++digits > 9)
      return false;
    number = number * 10 + (*p - '0');
  }
  if (*p != '\0' || digits == 0)
    return false;
  *value = negative ? -number : number;
  return true;
}

// A stored number as the float a float read gives: GLib's rule is that
// g_ascii_strtod reads the whole text, narrowed to a float. A plain decimal
// of at most 15 digits ([-]digits[.digits]) is computed directly, exactly as
// strtod would: its digits and the power of ten that divides them are exact
// doubles, and one IEEE division rounds correctly, as strtod does. Anything
// else goes through g_ascii_strtod itself.
inline bool parse_double(GCharPtr &stored, gfloat *value) {
  static constexpr gdouble powers[] = {1e0,  1e1,  1e2,  1e3, 1e4,  1e5,
                                       1e6,  1e7,  1e8,  1e9, 1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15};
  const gchar *p = stored.get();
  const bool negative = *p == '-';
  p += negative;
  guint64 digits = 0;
  int count = 0;
  int fraction = -1; // digits after the point; -1 before one
  for (;; ++p) {
    if (*p >= '0' && *p <= '9') {
      digits = digits * 10 + static_cast<guint64>(*p - '0');
      ++count;
      fraction += fraction >= 0;
    } else if (*p == '.' && fraction < 0) {
      fraction = 0;
    } else {
      break;
    }
  }
  // Where doubles are computed in a wider type (x87), the division could be
  // rounded twice: there strtod alone decides.
  if (FLT_EVAL_METHOD == 0 &&
      G_LIKELY(*p == '\0' && count > 0 && count <= 15)) {
    gdouble number = static_cast<gdouble>(digits);
    if (fraction > 0)
      number /= powers[fraction];
    *value = static_cast<gfloat>(negative ? -number : number);
    return true;
  }
  gchar *end = nullptr;
  const gdouble number = g_ascii_strtod(stored.get(), &end);
  if (end == stored.get() || *end != '\0')
    return false;
  *value = static_cast<gfloat>(number);
  return true;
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
  return detail::read_value(
      kf, group, key, value, error, detail::parse_string,
      [&](GError **out) { return g_key_file_get_string(kf, group, key, out); });
}

inline Verdict read_int(GKeyFile *kf, const gchar *group, const gchar *key,
                        gint *value, GErrorOut &error) {
  return detail::read_value(
      kf, group, key, value, error, detail::parse_int, [&](GError **out) {
        return g_key_file_get_integer(kf, group, key, out);
      });
}

inline Verdict read_float(GKeyFile *kf, const gchar *group, const gchar *key,
                          gfloat *value, GErrorOut &error) {
  return detail::read_value(
      kf, group, key, value, error, detail::parse_double,
      [&](GError **out) { return g_key_file_get_double(kf, group, key, out); });
}

// A GLib list of strings (elements parted by ';', "\;" for one inside an
// element): *value a null-terminated vector the caller frees with
// g_strfreev, *length its elements.
inline Verdict read_string_list(GKeyFile *kf, const gchar *group,
                                const gchar *key, gchar ***value, gsize *length,
                                GErrorOut &error) {
  // No parse of its own: GLib splits and unescapes.
  return detail::read_value(
      kf, group, key, value, error, [](GCharPtr &, gchar ***) { return false; },
      [&](GError **out) {
        return g_key_file_get_string_list(kf, group, key, length, out);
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

} // namespace zvconf_impl
