// The out-of-line parts of the creation steps: the search for a free
// generated token, the check of a list of key names, and a group made from
// a table.
// SPDX-License-Identifier: MIT
#include "profiles/steps.hpp"

#include <cstring>

namespace zvconf_impl::detail {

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

} // namespace zvconf_impl::detail

namespace zvconf_impl {

Verdict create_group_from_table_step(GKeyFile *kf, const gchar *group,
                                     GHashTable *params,
                                     const gchar **refused_key) {
  GPtrArrayPtr keys(g_ptr_array_new());
  GPtrArrayPtr values(g_ptr_array_new());
  GHashTableIter iter;
  gpointer key;
  gpointer value;
  g_hash_table_iter_init(&iter, params);
  while (g_hash_table_iter_next(&iter, &key, &value)) {
    g_ptr_array_add(keys.get(), key);
    g_ptr_array_add(values.get(), value);
  }
  g_ptr_array_add(keys.get(), nullptr);
  g_ptr_array_add(values.get(), nullptr);
  // *refused_key, if set, is one of the table's own keys.
  return create_group_step<Escaping::line_breaks>(
      kf, group, reinterpret_cast<const gchar *const *>(keys->pdata),
      reinterpret_cast<const gchar *const *>(values->pdata),
      KeyTwice::last_wins, refused_key);
}

} // namespace zvconf_impl
