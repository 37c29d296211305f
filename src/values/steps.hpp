// The library's write and deletion rules as steps on a bare key file, each
// answering with a Verdict. The exported functions are thin skins over them
// (check the arguments, lock, run the step, log, collapse the verdict with
// write_result, save where they save), and the zvconf tool runs the same
// steps to learn why a change was refused:
//
//   Verdict v = set_step(kf, "net", "Port", 8080);      // set: key must exist
//   v = add_step(kf, "net", "Host", "example.org");     // add: key must not
//   v = put_step(kf, "net", "Mode", "fast");            // put: no rule
//   if (v != Verdict::done) g_printerr("%s\n", verdict_text(v));
//
// A value is a string (escaped as g_key_file_set_string escapes it), a gint
// or a gdouble; callers pass a guint as the gint of the same bits and a
// gfloat widened (narrow_float turns a parsed double into a gfloat first).
// Nothing is changed unless the verdict is done. Steps never lock and never
// log: the caller holds the handle's lock where there is one, and says what
// it must. The common path is inline, so that an exported function compiles
// to one level and a verdict costs a comparison on success.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include "common/glib_ptr.hpp"
#include "common/verdict.hpp"
#include "values/format_rules.hpp"
#include "values/stored_form.hpp"

namespace zvconf_impl {

namespace detail {

inline bool is_missing_group(const GError *error) {
  return error->domain == G_KEY_FILE_ERROR &&
         error->code == G_KEY_FILE_ERROR_GROUP_NOT_FOUND;
}

// The tail of every write step, once the names have verdict: the value's
// own rule, then whether the file stays loadable with it, then the store.
// Always inline: left to itself the compiler calls one shared copy, which
// costs a write some 30 to 40 instructions.
template <typename Stored>
[[gnu::always_inline]] inline Verdict
store_checked(GKeyFile *kf, const gchar *group, const gchar *key, Stored &value,
              Verdict verdict) {
  if (G_LIKELY(verdict == Verdict::done))
    verdict = value.check();
  if (G_LIKELY(verdict == Verdict::done))
    verdict = entry_verdict(kf, group, key, value.text());
  if (G_LIKELY(verdict == Verdict::done))
    value.store(kf, group, key);
  return verdict;
}

// A set needs the key in the group. Both names then stand in the key file
// already, so only the value can still make the saved file unloadable, or
// fail to come back from it.
template <typename Stored>
Verdict set_with(GKeyFile *kf, const gchar *group, const gchar *key,
                 Stored &value) {
  GErrorOut lookup;
  if (G_UNLIKELY(!g_key_file_has_key(kf, group, key, lookup.out())))
    return lookup ? Verdict::no_such_group : Verdict::no_such_key;
  return store_checked(kf, group, key, value, Verdict::done);
}

// An add needs the group but not the key. One lookup tells them apart: a
// missing group comes back as an error, a missing key as a plain FALSE. The
// key is new, so GLib must be able to store it and read it back.
template <typename Stored>
Verdict add_with(GKeyFile *kf, const gchar *group, const gchar *key,
                 Stored &value) {
  GErrorOut lookup;
  if (G_UNLIKELY(g_key_file_has_key(kf, group, key, lookup.out())))
    return Verdict::already_there;
  if (G_UNLIKELY(static_cast<bool>(lookup)))
    return Verdict::no_such_group;
  Verdict verdict = key_verdict(key);
  return store_checked(kf, group, key, value, verdict);
}

// Names that fail the checks were still accepted if the key file holds them
// already (loaded from a file, which GLib judged): only a new group or key
// is refused. Only such a name costs the lookup.
Verdict judge_known_names(GKeyFile *kf, const gchar *group, const gchar *key,
                          Verdict verdict);

// Unconditional, so either name may be new.
template <typename Stored>
Verdict put_with(GKeyFile *kf, const gchar *group, const gchar *key,
                 Stored &value) {
  Verdict verdict = names_verdict(group, key);
  if (G_UNLIKELY(verdict != Verdict::done))
    verdict = judge_known_names(kf, group, key, verdict);
  return store_checked(kf, group, key, value, verdict);
}

} // namespace detail

namespace detail {

// The stored form of each kind of value a step takes, chosen by overload
// resolution, so a gfloat widens to a gdouble as it would in a call.
inline StoredText<> stored(const gchar *text) { return StoredText<>(text); }
inline StoredInt stored(gint number) { return StoredInt(number); }
inline StoredDouble stored(gdouble number) { return StoredDouble(number); }
inline StoredList stored(ListValue list) { return StoredList(list); }

} // namespace detail

// Changes the value of a key that exists: no_such_group, no_such_key, or the
// value's refusal (a string's, or "Encoding" in the first group).
template <typename Value>
Verdict set_step(GKeyFile *kf, const gchar *group, const gchar *key,
                 Value value) {
  auto stored = detail::stored(value);
  return detail::set_with(kf, group, key, stored);
}

// Adds a key that does not exist to a group that does: already_there,
// no_such_group, the key name's refusal or the value's.
template <typename Value>
Verdict add_step(GKeyFile *kf, const gchar *group, const gchar *key,
                 Value value) {
  auto stored = detail::stored(value);
  return detail::add_with(kf, group, key, stored);
}

// Writes the key whether or not it or its group exists, creating both as
// needed, with the value it will hold (never empty first: the "Encoding"
// rule sees that value). Refuses only a new name the file cannot store, and
// a value it cannot give back or that would make the file unloadable.
template <typename Value>
Verdict put_step(GKeyFile *kf, const gchar *group, const gchar *key,
                 Value value) {
  auto stored = detail::stored(value);
  return detail::put_with(kf, group, key, stored);
}

// A double as the gfloat a float write takes: value_out_of_range unless it
// rounds to a finite float, so a value that rounds to FLT_MAX (such as the
// 3.4028235e38 that FLT_MAX is printed as) is taken.
inline Verdict narrow_float(gdouble number, gfloat *out) {
  const auto narrowed = static_cast<gfloat>(number);
  if (!__builtin_isfinite(narrowed))
    return Verdict::value_out_of_range;
  *out = narrowed;
  return Verdict::done;
}

// Removes one copy of key: no_such_group, no_such_key with GLib's error in
// *error (for the caller to log or show), or done. A key that stands twice
// in its group keeps its earlier line: GLib reaches only the last one.
inline Verdict remove_key_step(GKeyFile *kf, const gchar *group,
                               const gchar *key, GErrorOut &error) {
  if (G_LIKELY(g_key_file_remove_key(kf, group, key, error.out())))
    return Verdict::done;
  if (detail::is_missing_group(error.get())) {
    error.clear(); // the verdict says it all
    return Verdict::no_such_group;
  }
  return Verdict::no_such_key;
}

// Removes group and its keys: no_such_group, encoding_next_group (the next
// group would become the first with an "Encoding" GLib refuses there), or
// done.
inline Verdict remove_group_step(GKeyFile *kf, const gchar *group) {
  if (!g_key_file_has_group(kf, group))
    return Verdict::no_such_group;
  const Verdict verdict = removal_verdict(kf, group);
  if (verdict == Verdict::done)
    g_key_file_remove_group(kf, group, nullptr);
  return verdict;
}

// Renames group from to to, its keys and their values kept and the groups'
// order too: no_such_group, already_there (to exists, from itself
// included), the new name's refusal, or done.
Verdict rename_group_step(GKeyFile *kf, const gchar *from, const gchar *to);

// What a removal of several keys does with one its group does not hold.
enum class MissingKey {
  pass,   // pass over it: GLib's error for it goes to passed, if given
  refuse, // no_such_key before anything changes, the key in *refused
};

// Removes one copy of each key of keys (null-terminated) from group:
// no_such_group with nothing changed, or done; with MissingKey::refuse, also
// no_such_key. with_translations removes each key's translations (key[de])
// along with it. passed, when given, is an array owning GErrors.
Verdict remove_keys_step(GKeyFile *kf, const gchar *group,
                         const gchar *const *keys, MissingKey missing,
                         bool with_translations, GPtrArray *passed,
                         const gchar **refused);

// Removes every key of group, the group staying: no_such_group or done. A
// key that stands twice is removed twice; GLib reaches only its last copy,
// so the second removal fails and its error goes to passed, if given.
Verdict clear_group_step(GKeyFile *kf, const gchar *group, GPtrArray *passed);

// Whether name is a translation of key: key[locale].
bool is_translation_of(const gchar *name, const gchar *key);

} // namespace zvconf_impl
