// The out-of-line parts of the write and deletion steps: names judged
// against what the key file holds already, and long values.
// SPDX-License-Identifier: MIT
#include "values/steps.hpp"

#include <cstring>

namespace zvconf {

namespace detail {

Verdict judge_known_names(GKeyFile *kf, const gchar *group, const gchar *key,
                          Verdict verdict) {
  GErrorOut no_group;
  if (g_key_file_has_key(kf, group, key, no_group.out()))
    return Verdict::done;
  if (is_refused_group(verdict))
    return no_group ? verdict : key_verdict(key);
  return verdict; // the group passed, so the key failed and is new
}

GCharPtr escape_long(const gchar *text, bool *invalid) {
  const gsize worst = 2 * std::strlen(text) + 1;
  GCharPtr out(static_cast<gchar *>(g_malloc(worst)));
  // The limit lies past anything the escaping can write: it never stops.
  escape_into(text, out.get(), worst + 2, invalid);
  return out;
}

} // namespace detail

guint key_copies(GKeyFile *kf, const gchar *group, const gchar *key) {
  GStrvPtr keys(g_key_file_get_keys(kf, group, nullptr, nullptr));
  guint copies = 0;
  for (gchar **name = keys.get(); name != nullptr && *name != nullptr; ++name)
    copies += std::strcmp(*name, key) == 0;
  return copies;
}

} // namespace zvconf
