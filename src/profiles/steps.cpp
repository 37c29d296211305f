// The out-of-line parts of the profile creation steps: the search for a free
// generated token and the checks and stores of a table of keys and values.
// SPDX-License-Identifier: MIT
#include "profiles/steps.hpp"

#include <cstring>

namespace zvconf::detail {

namespace {

// The values are stored raw, as callers of zv_conf_create_param_group have
// always relied on, except line breaks: raw, they would end the line in the
// saved file and make it unparseable or inject groups and keys into it. A
// leading space or tab is escaped too, as GLib's parser would drop it at the
// next load; once the first character is a backslash, the parser drops
// nothing. Null when there is nothing to escape.
GCharPtr escape_for_file(const gchar *value) {
  const bool blank_start = value[0] == ' ' || value[0] == '\t';
  if (!blank_start && std::strpbrk(value, "\n\r") == nullptr)
    return nullptr;
  GStringPtr escaped(g_string_sized_new(std::strlen(value) + 8));
  const gchar *p = value;
  if (blank_start)
    g_string_append(escaped.get(), *p++ == ' ' ? "\\s" : "\\t");
  for (; *p != '\0'; ++p) {
    if (*p == '\n')
      g_string_append(escaped.get(), "\\n");
    else if (*p == '\r')
      g_string_append(escaped.get(), "\\r");
    else
      g_string_append_c(escaped.get(), *p);
  }
  return GCharPtr(g_string_free(escaped.release(), FALSE));
}

} // namespace

// Names are built whole, so every n names another group, and each that
// exists counts as a profile; as the collection holds count profiles, one of
// the first count + 1 candidates is free. The search under the lock is so
// bounded by the number of groups, not by "MaxGroups", which may read as
// billions.
bool take_free_candidate(GKeyFile *kf, GString *group, guint count) {
  const gsize stem_len = group->len;
  for (guint n = 0; n <= count; ++n) {
    // Into a buffer, not g_string_append_printf: that allocates and frees a
    // string per candidate, and a full collection probes every one.
    char digits[16];
    g_snprintf(digits, sizeof digits, "%u", n);
    g_string_truncate(group, stem_len);
    g_string_append(group, digits);
    if (!g_key_file_has_group(kf, group->str))
      return true;
  }
  return false;
}

Verdict keys_verdict(const gchar *const *keys) {
  for (const gchar *const *key = keys; *key != nullptr; ++key)
    if (const Verdict verdict = key_verdict(*key); verdict != Verdict::done)
      return verdict;
  return Verdict::done;
}

Verdict params_verdict(GKeyFile *kf, const gchar *group, GHashTable *params,
                       const gchar **refused_key) {
  GHashTableIter iter;
  gpointer key;
  gpointer value;
  g_hash_table_iter_init(&iter, params);
  while (g_hash_table_iter_next(&iter, &key, &value)) {
    const auto *name = static_cast<const gchar *>(key);
    const auto *text = static_cast<const gchar *>(value);
    // The value counts too: an "Encoding" other than UTF-8 in what becomes
    // the first group makes the saved file unloadable.
    Verdict verdict = key_verdict(name);
    if (verdict == Verdict::done)
      verdict = entry_verdict(kf, group, name, text);
    if (verdict == Verdict::done)
      verdict = value_verdict(text);
    if (verdict != Verdict::done) {
      *refused_key = name;
      return verdict;
    }
  }
  return Verdict::done;
}

void store_params(GKeyFile *kf, const gchar *group, GHashTable *params) {
  GHashTableIter iter;
  gpointer key;
  gpointer value;
  g_hash_table_iter_init(&iter, params);
  while (g_hash_table_iter_next(&iter, &key, &value)) {
    const auto *text = static_cast<const gchar *>(value);
    GCharPtr escaped = escape_for_file(text);
    g_key_file_set_value(kf, group, static_cast<const gchar *>(key),
                         escaped ? escaped.get() : text);
  }
}

} // namespace zvconf::detail
