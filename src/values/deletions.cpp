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
#include "values/steps.hpp"

namespace zvconf {

namespace {

// no_such_group when the group does not exist, else done. A key that is not
// in the group counts as removed, after a warning with GLib's message.
Verdict remove_param(GKeyFile *kf, const gchar *group, const gchar *key) {
  GErrorOut error;
  const Verdict verdict = remove_key_step(kf, group, key, error);
  if (verdict == Verdict::no_such_key) {
    log::gerror(error.get());
    return Verdict::done;
  }
  return verdict;
}

} // namespace

} // namespace zvconf

using namespace zvconf;

extern "C" gint zv_conf_delete_group(ZvConf *conf, const gchar *group) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr, ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  const Verdict verdict = remove_group_step(conf->key_file, group);
  if (verdict == Verdict::encoding_next_group)
    log::unloadable_removal(group);
  if (verdict != Verdict::done)
    return ZV_CONF_ERROR;
  return save_conf(conf);
}

extern "C" gint zv_conf_delete_param_name(ZvConf *conf, const gchar *group,
                                          const gchar *key) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && key != nullptr,
               ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  if (remove_param(conf->key_file, group, key) != Verdict::done)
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
  // The first removal finds out whether the group exists; once it does, it
  // exists for every other one.
  if (remove_param(conf->key_file, group, keys[0]) != Verdict::done)
    return ZV_CONF_ERROR;
  for (const gchar *const *key = keys + 1; *key != nullptr; ++key)
    remove_param(conf->key_file, group, *key);
  return save_conf(conf);
}

extern "C" gint zv_conf_delete_all_params(ZvConf *conf, const gchar *group) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr, ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  // Null for a missing group. A key that stands twice is listed twice: its
  // second removal only warns, and GLib keeps the earlier line, which the
  // save then writes.
  GStrvPtr names(g_key_file_get_keys(conf->key_file, group, nullptr, nullptr));
  if (!names)
    return ZV_CONF_ERROR;
  for (gchar **name = names.get(); *name != nullptr; ++name)
    remove_param(conf->key_file, group, *name);
  return save_conf(conf);
}
