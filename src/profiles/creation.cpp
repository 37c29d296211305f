// Creating profiles within a collection's limit, and creating a whole group
// from a table of keys and values with an immediate save.
// SPDX-License-Identifier: MIT
#include <zvconf.h>

#include "common/check.hpp"
#include "common/glib_ptr.hpp"
#include "common/lock.hpp"
#include "common/log.hpp"
#include "profiles/steps.hpp"
#include "registry/handle.hpp"

namespace zvconf_impl {

namespace {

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

} // namespace

} // namespace zvconf_impl

using namespace zvconf_impl;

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
  GErrorOut limit_error;
  const Verdict verdict =
      create_profile_step(conf->key_file, prefix, token_base, token, name, keys,
                          new_token, limit_error);
  if (limit_error)
    log::gerror(limit_error.get());
  else if (verdict == Verdict::no_free_token)
    log::no_free_token(); // never: see create_profile_step
  return profile_result(verdict);
}

extern "C" gint zv_conf_create_param_group(ZvConf *conf, const gchar *group,
                                           GHashTable *params) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && params != nullptr,
               ZV_CONF_ERROR);
  ZV_CHECK_ARG(!has_null_value(params), ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  const gchar *refused_key = nullptr;
  const Verdict verdict =
      create_group_from_table_step(conf->key_file, group, params, &refused_key);
  if (verdict == Verdict::done)
    return save_conf(conf);
  if (is_refused_group(verdict))
    log::unstorable_group(group);
  else if (is_refused_value(verdict))
    log::unstorable_value(group, refused_key);
  else if (verdict != Verdict::already_there)
    log::unstorable_key(group, refused_key); // a name, or its Encoding
  return profile_result(verdict);
}
