// The out-of-line parts of the write and deletion steps: names judged
// against what the key file holds already, and long values.
// SPDX-License-Identifier: MIT
#include "values/steps.hpp"

#include <cstring>

namespace zvconf_impl {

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

} // namespace detail

namespace {

// One removal of a batch: a missing key's error goes to passed, if given.
void remove_passing(GKeyFile *kf, const gchar *group, const gchar *key,
                    GPtrArray *passed) {
  GErrorOut error;
  if (remove_key_step(kf, group, key, error) == Verdict::no_such_key &&
      passed != nullptr)
    g_ptr_array_add(passed, error.release());
}

} // namespace

bool is_translation_of(const gchar *name, const gchar *key) {
  const gsize key_len = std::strlen(key);
  const gsize name_len = std::strlen(name);
  return name_len > key_len + 2 && std::strncmp(name, key, key_len) == 0 &&
         name[key_len] == '[' && name[name_len - 1] == ']';
}

Verdict remove_keys_step(GKeyFile *kf, const gchar *group,
                         const gchar *const *keys, MissingKey missing,
                         bool with_translations, GPtrArray *passed,
                         const gchar **refused) {
  if (!g_key_file_has_group(kf, group))
    return Verdict::no_such_group;
  if (missing == MissingKey::refuse)
    for (const gchar *const *key = keys; *key != nullptr; ++key)
      if (!g_key_file_has_key(kf, group, *key, nullptr)) {
        *refused = *key;
        return Verdict::no_such_key;
      }
  for (const gchar *const *key = keys; *key != nullptr; ++key) {
    if (!with_translations) {
      remove_passing(kf, group, *key, passed);
      continue;
    }
    // The names first: the removals change the list. Each name once, though
    // a key written twice is listed twice.
    GStrvPtr names(g_key_file_get_keys(kf, group, nullptr, nullptr));
    for (gchar **name = names.get(); *name != nullptr; ++name) {
      if (std::strcmp(*name, *key) != 0 && !is_translation_of(*name, *key))
        continue;
      bool seen = false;
      for (gchar **earlier = names.get(); earlier != name && !seen; ++earlier)
        seen = std::strcmp(*earlier, *name) == 0;
      if (!seen)
        remove_passing(kf, group, *name, passed);
    }
  }
  return Verdict::done;
}

Verdict clear_group_step(GKeyFile *kf, const gchar *group, GPtrArray *passed) {
  GStrvPtr names(g_key_file_get_keys(kf, group, nullptr, nullptr));
  if (!names)
    return Verdict::no_such_group;
  for (gchar **name = names.get(); *name != nullptr; ++name)
    remove_passing(kf, group, *name, passed);
  return Verdict::done;
}

} // namespace zvconf_impl

namespace zvconf_impl {

Verdict rename_group_step(GKeyFile *kf, const gchar *from, const gchar *to) {
  if (!g_key_file_has_group(kf, from))
    return Verdict::no_such_group;
  if (g_key_file_has_group(kf, to))
    return Verdict::already_there;
  const Verdict verdict = group_verdict(to);
  if (verdict != Verdict::done)
    return verdict;
  // GLib renames nothing and adds a group only at the end: every group is
  // taken out and put back in its order, the renamed one under its new
  // name, each key with its stored text.
  gsize count = 0;
  GStrvPtr groups(g_key_file_get_groups(kf, &count));
  GPtrArrayPtr entries(g_ptr_array_new_with_free_func(g_free));
  GArrayPtr sizes(g_array_new(FALSE, FALSE, sizeof(gsize)));
  for (gsize g = 0; g < count; ++g) {
    gsize keys = 0;
    GStrvPtr names(g_key_file_get_keys(kf, groups.get()[g], &keys, nullptr));
    g_array_append_val(sizes.get(), keys);
    for (gsize k = 0; k < keys; ++k) {
      g_ptr_array_add(entries.get(), g_strdup(names.get()[k]));
      g_ptr_array_add(
          entries.get(),
          g_key_file_get_value(kf, groups.get()[g], names.get()[k], nullptr));
    }
    g_key_file_remove_group(kf, groups.get()[g], nullptr);
  }
  guint at = 0;
  for (gsize g = 0; g < count; ++g) {
    const gchar *name =
        std::strcmp(groups.get()[g], from) == 0 ? to : groups.get()[g];
    const gsize keys = g_array_index(sizes.get(), gsize, g);
    // A group without keys is made with a key that goes again at once.
    if (keys == 0) {
      g_key_file_set_value(kf, name, "k", "");
      g_key_file_remove_key(kf, name, "k", nullptr);
    }
    for (gsize k = 0; k < keys; ++k, at += 2) {
      const auto *key =
          static_cast<const gchar *>(g_ptr_array_index(entries.get(), at));
      const auto *value =
          static_cast<const gchar *>(g_ptr_array_index(entries.get(), at + 1));
      // Of a key written twice, the copy a read finds is the value.
      if (value != nullptr)
        g_key_file_set_value(kf, name, key, value);
    }
  }
  return Verdict::done;
}

} // namespace zvconf_impl
