// Profile and group creation as steps on a bare key file, each answering
// with a Verdict. zv_conf_create_new_param and zv_conf_create_param_group are
// thin skins over them (check the arguments, lock, run the step, log,
// collapse the verdict with profile_result, save where they save), and the
// zvconf tool runs the same steps to learn why a profile or a group was not
// created:
//
//   GErrorOut why;
//   gchar *token = nullptr;
//   Verdict v = create_profile_step(kf, "p", "t", nullptr, "Mine", keys,
//                                   &token, why);
//   if (v == Verdict::no_limit && why) g_printerr("%s\n", why.get()->message);
//   else if (v != Verdict::done) g_printerr("%s\n", verdict_text(v));
//
// Nothing is changed unless the verdict is done. Steps never lock and never
// log: the caller holds the handle's lock where there is one.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include "common/check.hpp"
#include "common/glib_ptr.hpp"
#include "common/verdict.hpp"
#include "profiles/collection.hpp"
#include "values/format_rules.hpp"
#include "values/stored_form.hpp"

namespace zvconf_impl {

namespace detail {

// Turns group, which holds "<prefix>.<token_base>", into the group of the
// first free candidate "<prefix>.<token_base><n>"; false when none is free.
bool take_free_candidate(GKeyFile *kf, GString *group, guint count);

// The first refusal among the names of keys, or done.
Verdict keys_verdict(const gchar *const *keys);

} // namespace detail

// Creates the profile [<prefix>.<token>], or under the first free generated
// token <token_base><n> when token is null (then *new_token receives a copy
// of it, to be freed with g_free). Verdicts: no_limit ("MaxGroups" missing
// or not a number: GLib's error in limit_error; or -1: no error), full,
// already_there (token taken), no_free_token, or the refusal of a name or of
// the token as a value. "Token" = the token, "Name" = name, then every key of
// keys with the empty value.
inline Verdict create_profile_step(GKeyFile *kf, const gchar *prefix,
                                   const gchar *token_base, const gchar *token,
                                   const gchar *name, const gchar *const *keys,
                                   gchar **new_token, GErrorOut &limit_error) {
  const gint max = get_max_groups(kf, prefix, limit_error);
  if (max == -1)
    return Verdict::no_limit;
  // Unsigned on purpose: a negative limit other than -1 sets no real limit.
  const guint count = get_group_count(kf, prefix);
  if (static_cast<guint>(max) <= count)
    return Verdict::full;

  GStringPtr group(g_string_new(prefix));
  g_string_append_c(group.get(), '.');
  const gsize token_offset = group->len;
  if (token != nullptr) {
    if (token_exists(kf, prefix, token))
      return Verdict::already_there;
    g_string_append(group.get(), token);
  } else {
    g_string_append(group.get(), token_base);
    // Unreachable: one of the first count + 1 candidates is always free
    // (the proof is at take_free_candidate, profiles/steps.cpp).
    if (ZV_NEVER(!detail::take_free_candidate(kf, group.get(), count)))
      return Verdict::no_free_token;
  }

  // Everything is checked before the first change: GLib would refuse a bad
  // name halfway through and leave a partial profile behind. The token is
  // also the value of "Token", which must read back for the token to count
  // as taken.
  StoredText<> token_value(group->str + token_offset);
  StoredText<> name_value(name);
  Verdict verdict = group_verdict(group->str);
  if (verdict == Verdict::done)
    verdict = detail::keys_verdict(keys);
  if (verdict == Verdict::done)
    verdict = name_value.check();
  if (verdict == Verdict::done)
    verdict = token_value.check();
  if (verdict != Verdict::done)
    return verdict;

  token_value.store(kf, group->str, "Token");
  name_value.store(kf, group->str, "Name");
  for (const gchar *const *key = keys; *key != nullptr; ++key)
    g_key_file_set_value(kf, group->str, *key, ""); // escapes to itself
  if (token == nullptr)
    *new_token = g_strdup(token_value.text());
  return Verdict::done;
}

// What creating a group does with a key given twice.
enum class KeyTwice {
  last_wins, // stored in turn, so the last value stays
  refused,   // key_twice, nothing created
};

// Creates group holding keys[i] = values[i] (both null-terminated, of one
// length), the values escaped as escaping says. Verdicts: already_there (the
// group exists), key_twice (with KeyTwice::refused, in *refused_key), or the
// refusal of the group name (*refused_key null), of a key name or of a value
// (that key in *refused_key); an "Encoding" the first group could not hold
// is the key's refusal.
template <Escaping escaping>
Verdict create_group_step(GKeyFile *kf, const gchar *group,
                          const gchar *const *keys, const gchar *const *values,
                          KeyTwice twice, const gchar **refused_key) {
  *refused_key = nullptr;
  if (g_key_file_has_group(kf, group))
    return Verdict::already_there;
  for (gsize i = 0; twice == KeyTwice::refused && keys[i] != nullptr; ++i)
    for (gsize j = 0; j < i; ++j)
      if (g_str_equal(keys[i], keys[j])) {
        *refused_key = keys[i];
        return Verdict::key_twice;
      }
  Verdict verdict = group_verdict(group);
  if (verdict != Verdict::done)
    return verdict;
  for (gsize i = 0; keys[i] != nullptr; ++i) {
    StoredText<escaping> value(values[i]);
    verdict = key_verdict(keys[i]);
    if (verdict == Verdict::done)
      verdict = entry_verdict(kf, group, keys[i], values[i]);
    if (verdict == Verdict::done)
      verdict = value.check();
    if (verdict != Verdict::done) {
      *refused_key = keys[i];
      return verdict;
    }
  }
  // Escaped again rather than held: a group is created rarely, and each
  // escaped form would need its own buffer.
  for (gsize i = 0; keys[i] != nullptr; ++i) {
    StoredText<escaping> value(values[i]);
    if (value.check() == Verdict::done)
      value.store(kf, group, keys[i]);
  }
  return Verdict::done;
}

// create_group_step for a table of key names to values, in the table's own
// order, the order zv_conf_create_param_group always stored it in, and in
// the form it always stored (Escaping::line_breaks).
Verdict create_group_from_table_step(GKeyFile *kf, const gchar *group,
                                     GHashTable *params,
                                     const gchar **refused_key);

} // namespace zvconf_impl
