// The out-of-line parts of the profile creation steps: the search for a free
// generated token and the check of a list of key names.
// SPDX-License-Identifier: MIT
#include "profiles/steps.hpp"

#include <cstring>

namespace zvconf::detail {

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

} // namespace zvconf::detail
