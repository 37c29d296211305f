// Deletions of keys and groups. Unlike writes, each one that finds its group
// saves at once, so the removal is on disk when the call returns ZV_CONF_OK.
// SPDX-License-Identifier: MIT
#include <zvconf.h>

#include "common/check.hpp"
#include "common/glib_ptr.hpp"
#include "common/lock.hpp"
#include "common/log.hpp"
#include "persist/save.hpp"
#include "registry/conf.hpp"
#include "values/storable.hpp"

namespace zvconf {

namespace {

// ZV_CONF_ERROR when the group does not exist, else ZV_CONF_OK. A key that
// is not in the group counts as removed, after a warning with GLib's message.
gint remove_param(GKeyFile *kf, const gchar *group, const gchar *key) {
  if (!g_key_file_has_group(kf, group))
    return ZV_CONF_ERROR;
  GErrorOut error;
  g_key_file_remove_key(kf, group, key, error.out());
  if (error)
    log::gerror(error.get());
  return ZV_CONF_OK;
}

} // namespace

} // namespace zvconf

using namespace zvconf;

extern "C" gint zv_conf_delete_group(ZvConf *conf, const gchar *group) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr, ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  if (!g_key_file_has_group(conf->key_file, group))
    return ZV_CONF_ERROR;
  if (!may_remove_group(conf->key_file, group)) {
    log::unloadable_removal(group);
    return ZV_CONF_ERROR;
  }
  g_key_file_remove_group(conf->key_file, group, nullptr);
  return save_conf(conf);
}

extern "C" gint zv_conf_delete_param_name(ZvConf *conf, const gchar *group,
                                          const gchar *key) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && key != nullptr,
               ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  if (remove_param(conf->key_file, group, key) != ZV_CONF_OK)
    return ZV_CONF_ERROR;
  return save_conf(conf);
}

extern "C" gint zv_conf_delete_params_in_group(ZvConf *conf, const gchar *group,
                                               const gchar *const *keys) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && keys != nullptr,
               ZV_CONF_ERROR);
  if (keys[0] == nullptr)
    return ZV_CONF_OK;
  RecLock guard(conf->lock);
  if (!g_key_file_has_group(conf->key_file, group))
    return ZV_CONF_ERROR;
  for (const gchar *const *key = keys; *key != nullptr; ++key)
    remove_param(conf->key_file, group, *key);
  return save_conf(conf);
}

extern "C" gint zv_conf_delete_all_params(ZvConf *conf, const gchar *group) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr, ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  if (!g_key_file_has_group(conf->key_file, group))
    return ZV_CONF_ERROR;
  // A key that stands twice is listed twice: its second removal only warns,
  // and GLib keeps the earlier line, which the save then writes.
  GStrvPtr names(g_key_file_get_keys(conf->key_file, group, nullptr, nullptr));
  for (gchar **name = names.get(); *name != nullptr; ++name)
    remove_param(conf->key_file, group, *name);
  return save_conf(conf);
}
