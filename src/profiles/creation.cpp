// Creating profiles within a collection's limit, and creating a whole group
// from a table of keys and values with an immediate save.
// SPDX-License-Identifier: MIT
#include <zvconf.h>

#include <cstring>

#include "common/check.hpp"
#include "common/glib_ptr.hpp"
#include "common/lock.hpp"
#include "common/log.hpp"
#include "persist/save.hpp"
#include "profiles/collection.hpp"
#include "registry/conf.hpp"
#include "values/storable.hpp"

namespace zvconf {

namespace {

// Turns group, which holds "<prefix>.<token_base>", into the group of the
// first free candidate "<prefix>.<token_base><n>". Names are built whole, so
// every n names another group, and each that exists counts as a profile; as
// the collection holds count profiles, one of the first count + 1 candidates
// is free. The search under the lock is so bounded by the number of groups,
// not by "MaxGroups", which may read as billions.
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

bool all_storable(const gchar *const *keys) {
  for (const gchar *const *key = keys; *key != nullptr; ++key)
    if (!is_storable_key(*key))
      return false;
  return true;
}

gint create_profile(GKeyFile *kf, const gchar *prefix, const gchar *token_base,
                    const gchar *token, const gchar *name,
                    const gchar *const *keys, gchar **new_token) {
  const gint max = get_max_groups(kf, prefix);
  if (max == -1)
    return ZV_CONF_ERROR;
  // Unsigned on purpose: a negative limit other than -1 sets no real limit.
  const guint count = get_group_count(kf, prefix);
  if (static_cast<guint>(max) <= count)
    return ZV_CONF_ERR_FULL;

  GStringPtr group(g_string_new(prefix));
  g_string_append_c(group.get(), '.');
  const gsize token_offset = group->len;
  if (token != nullptr) {
    if (token_exists(kf, prefix, token))
      return ZV_CONF_ERR_EXISTS;
    g_string_append(group.get(), token);
  } else {
    g_string_append(group.get(), token_base);
    if (!take_free_candidate(kf, group.get(), count)) {
      log::no_free_token();
      return ZV_CONF_ERROR;
    }
  }

  // Everything is checked before the first change: GLib would refuse a bad
  // name halfway through and leave a partial profile behind.
  // The token is also the value of "Token", which must read back for the
  // token to count as taken.
  const gchar *token_value = group->str + token_offset;
  if (!is_storable_group(group->str) || !all_storable(keys) ||
      !is_storable_value(name) || !is_storable_value(token_value))
    return ZV_CONF_ERROR;

  g_key_file_set_string(kf, group->str, "Token", token_value);
  g_key_file_set_string(kf, group->str, "Name", name);
  for (const gchar *const *key = keys; *key != nullptr; ++key)
    g_key_file_set_string(kf, group->str, *key, "");
  if (token == nullptr)
    *new_token = g_strdup(token_value);
  return ZV_CONF_OK;
}

// The values are stored raw, as callers of this function have always relied
// on, except line breaks: raw, they would end the line in the saved file and
// make it unparseable or inject groups and keys into it. A leading space or
// tab is escaped too, as GLib's parser would drop it at the next load; once
// the first character is a backslash, the parser drops nothing. Null when
// there is nothing to escape.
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

// A table value may not be null; checked with the other arguments.
bool has_null_value(GHashTable *params) {
  GHashTableIter iter;
  gpointer value;
  g_hash_table_iter_init(&iter, params);
  while (g_hash_table_iter_next(&iter, nullptr, &value))
    if (value == nullptr)
      return true;
  return false;
}

bool params_storable(GKeyFile *kf, const gchar *group, GHashTable *params) {
  if (!is_storable_group(group)) {
    log::unstorable_group(group);
    return false;
  }
  GHashTableIter iter;
  gpointer key;
  gpointer value;
  g_hash_table_iter_init(&iter, params);
  while (g_hash_table_iter_next(&iter, &key, &value)) {
    // The value counts too: an "Encoding" other than UTF-8 in what becomes
    // the first group makes the saved file unloadable.
    if (!is_storable_key(static_cast<const gchar *>(key)) ||
        !is_loadable_entry(kf, group, static_cast<const gchar *>(key),
                           static_cast<const gchar *>(value))) {
      log::unstorable_key(group, static_cast<const gchar *>(key));
      return false;
    }
    if (!is_storable_value(static_cast<const gchar *>(value))) {
      log::unstorable_value(group, static_cast<const gchar *>(key));
      return false;
    }
  }
  return true;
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

} // namespace

} // namespace zvconf

using namespace zvconf;

extern "C" gint zv_conf_create_new_param(ZvConf *conf, const gchar *prefix,
                                         const gchar *token_base,
                                         const gchar *token, const gchar *name,
                                         const gchar *const *keys,
                                         gchar **new_token) {
  // Cleared first, so that no failure, not even a refused argument, leaves
  // the caller's old pointer looking like a new token.
  if (new_token != nullptr)
    *new_token = nullptr;
  ZV_CHECK_ARG(conf != nullptr && prefix != nullptr && name != nullptr &&
                   keys != nullptr && new_token != nullptr &&
                   (token != nullptr || token_base != nullptr),
               ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  return create_profile(conf->key_file, prefix, token_base, token, name, keys,
                        new_token);
}

extern "C" gint zv_conf_create_param_group(ZvConf *conf, const gchar *group,
                                           GHashTable *params) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && params != nullptr,
               ZV_CONF_ERROR);
  ZV_CHECK_ARG(!has_null_value(params), ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  if (g_key_file_has_group(conf->key_file, group))
    return ZV_CONF_ERR_EXISTS;
  if (!params_storable(conf->key_file, group, params))
    return ZV_CONF_ERROR;
  store_params(conf->key_file, group, params);
  return save_conf(conf);
}
