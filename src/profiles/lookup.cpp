// The profile lookups: counting, a collection's limit, tokens, finding a
// profile by its "Token" or "Name", and reading a profile's setting.
// SPDX-License-Identifier: MIT
#include <zvconf.h>

#include "common/check.hpp"
#include "common/glib_ptr.hpp"
#include "common/lock.hpp"
#include "common/log.hpp"
#include "profiles/collection.hpp"
#include "registry/handle.hpp"
#include "values/read_result.hpp"
#include "values/readers.hpp"

namespace zvconf_impl {

namespace {

// Runs read(group) on the profile that holds token, under the lock. Callers
// may pass a null prefix or token: that, like an unknown token, is a plain
// FALSE that leaves the caller's value alone.
template <typename Read>
gboolean read_by_token(ZvConf *conf, const gchar *prefix, const gchar *token,
                       Read read) {
  if (prefix == nullptr || token == nullptr)
    return FALSE;
  RecLock guard(conf->lock);
  GCharPtr group = find_profile(conf->key_file, prefix, "Token", token);
  if (!group)
    return FALSE;
  return read(group.get());
}

} // namespace

} // namespace zvconf_impl

using namespace zvconf_impl;

extern "C" guint zv_conf_get_group_size(ZvConf *conf, const gchar *prefix) {
  ZV_CHECK_ARG(conf != nullptr && prefix != nullptr, 0);
  RecLock guard(conf->lock);
  return get_group_count(conf->key_file, prefix);
}

extern "C" gint zv_conf_get_max_group_size(ZvConf *conf, const gchar *group) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr, -1);
  RecLock guard(conf->lock);
  GErrorOut error;
  const gint max = get_max_groups(conf->key_file, group, error);
  if (error)
    log::gerror(error.get());
  return max;
}

extern "C" gboolean zv_conf_exists_token(ZvConf *conf, const gchar *prefix,
                                         const gchar *token) {
  ZV_CHECK_ARG(conf != nullptr, FALSE);
  if (prefix == nullptr || token == nullptr)
    return FALSE;
  RecLock guard(conf->lock);
  return token_exists(conf->key_file, prefix, token);
}

extern "C" gchar *zv_conf_find_grp_by_name(ZvConf *conf, const gchar *prefix,
                                           const gchar *name) {
  ZV_CHECK_ARG(conf != nullptr, nullptr);
  if (prefix == nullptr || name == nullptr)
    return nullptr;
  RecLock guard(conf->lock);
  return find_profile(conf->key_file, prefix, "Name", name).release();
}

extern "C" gchar *zv_conf_find_grp_by_token(ZvConf *conf, const gchar *prefix,
                                            const gchar *token) {
  ZV_CHECK_ARG(conf != nullptr, nullptr);
  if (prefix == nullptr || token == nullptr)
    return nullptr;
  RecLock guard(conf->lock);
  return find_profile(conf->key_file, prefix, "Token", token).release();
}

extern "C" gchar *zv_conf_get_str_value_by_token(ZvConf *conf,
                                                 const gchar *prefix,
                                                 const gchar *key,
                                                 const gchar *token) {
  ZV_CHECK_ARG(conf != nullptr && key != nullptr, nullptr);
  // Whatever the reader left is the result, also after a failed read: GLib's
  // partial text of a value with a bad escape sequence included.
  gchar *value = nullptr;
  read_by_token(conf, prefix, token, [&](const gchar *group) {
    GErrorOut error;
    return read_result(read_string(conf->key_file, group, key, &value, error),
                       error);
  });
  return value;
}

extern "C" gboolean zv_conf_get_int_value_by_token(ZvConf *conf,
                                                   const gchar *prefix,
                                                   const gchar *key,
                                                   const gchar *token,
                                                   gint *value) {
  ZV_CHECK_ARG(conf != nullptr && key != nullptr && value != nullptr, FALSE);
  return read_by_token(conf, prefix, token, [&](const gchar *group) {
    GErrorOut error;
    return read_result(read_int(conf->key_file, group, key, value, error),
                       error);
  });
}

extern "C" gboolean zv_conf_get_float_value_by_token(ZvConf *conf,
                                                     const gchar *prefix,
                                                     const gchar *key,
                                                     const gchar *token,
                                                     gfloat *value) {
  ZV_CHECK_ARG(conf != nullptr && key != nullptr && value != nullptr, FALSE);
  return read_by_token(conf, prefix, token, [&](const gchar *group) {
    GErrorOut error;
    return read_result(read_float(conf->key_file, group, key, value, error),
                       error);
  });
}
