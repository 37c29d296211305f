// Counting a collection's profiles, reading its limit and testing a token.
// SPDX-License-Identifier: MIT
#include "profiles/collection.hpp"

#include <cstring>

#include "common/glib_ptr.hpp"
#include "profiles/membership.hpp"

namespace zvconf {

guint get_group_count(GKeyFile *kf, const gchar *prefix) {
  const gsize prefix_len = std::strlen(prefix);
  GStrvPtr groups(g_key_file_get_groups(kf, nullptr));
  guint count = 0;
  for (gchar **name = groups.get(); *name != nullptr; ++name)
    count += is_listed_profile(*name, prefix, prefix_len);
  return count;
}

gint get_max_groups(GKeyFile *kf, const gchar *group, GErrorOut &error) {
  const gint max = g_key_file_get_integer(kf, group, "MaxGroups", error.out());
  return error ? -1 : max;
}

gboolean token_exists(GKeyFile *kf, const gchar *prefix, const gchar *token) {
  // Built whole, never cut: a shortened name would test another group.
  GCharPtr group(g_strconcat(prefix, ".", token, nullptr));
  // Without an error out-parameter a missing group or key is simply null.
  GCharPtr stored(g_key_file_get_string(kf, group.get(), "Token", nullptr));
  return stored && std::strcmp(stored.get(), token) == 0;
}

} // namespace zvconf
