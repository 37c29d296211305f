// Counting a collection's profiles, reading its limit, testing a token,
// finding a profile and cutting the tokens from the group names.
// SPDX-License-Identifier: MIT
#include "profiles/collection.hpp"

#include <cstring>

#include "common/glib_ptr.hpp"
#include "profiles/membership.hpp"

namespace zvconf_impl {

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

GCharPtr find_profile(GKeyFile *kf, const gchar *prefix, const gchar *key,
                      const gchar *value) {
  const gsize prefix_len = std::strlen(prefix);
  GStrvPtr groups(g_key_file_get_groups(kf, nullptr));
  for (gchar **name = groups.get(); *name != nullptr; ++name) {
    if (!is_exact_profile(*name, prefix, prefix_len))
      continue;
    // A missing key reads as null, which never equals a real value.
    GCharPtr stored(g_key_file_get_string(kf, *name, key, nullptr));
    if (stored && std::strcmp(stored.get(), value) == 0)
      return GCharPtr(g_strdup(*name));
  }
  return nullptr;
}

void append_tokens(GKeyFile *kf, const gchar *prefix, GArray *tokens) {
  const gsize prefix_len = std::strlen(prefix);
  GCharPtr separator(g_strconcat(prefix, ".", nullptr));
  GStrvPtr groups(g_key_file_get_groups(kf, nullptr));
  for (gchar **name = groups.get(); *name != nullptr; ++name) {
    if (!is_listed_profile(*name, prefix, prefix_len))
      continue;
    // Skipping the first prefix_len + 1 bytes instead of splitting at the
    // exact text gives the same token for exact-case names and a real one,
    // never a null element, for names that match only with case ignored.
    const gchar *token = *name + prefix_len + 1;
    const gchar *end = std::strstr(token, separator.get());
    gchar *copy =
        end != nullptr ? g_strndup(token, end - token) : g_strdup(token);
    g_array_append_val(tokens, copy);
  }
}

} // namespace zvconf_impl
