// Deletions of keys and groups. Unlike writes, each one that finds its group
// saves at once, so the removal is on disk when the call returns ZV_CONF_OK.
// SPDX-License-Identifier: MIT
#include <zvconf.h>

#include "common/check.hpp"
#include "common/glib_ptr.hpp"
#include "common/lock.hpp"
#include "common/log.hpp"
#include "registry/handle.hpp"
#include "values/steps.hpp"

namespace zvconf_impl {

namespace {

// A key that is not in the group counts as removed, after a warning with
// GLib's message; the rest of the removal goes on.
GPtrArrayPtr passed_keys() {
  return GPtrArrayPtr(g_ptr_array_new_with_free_func(
      [](gpointer error) { g_error_free(static_cast<GError *>(error)); }));
}

gint removal_result(ZvConf *conf, Verdict verdict, GPtrArray *passed) {
  for (guint i = 0; i < passed->len; ++i)
    log::gerror(static_cast<const GError *>(g_ptr_array_index(passed, i)));
  if (verdict != Verdict::done)
    return ZV_CONF_ERROR;
  return save_conf(conf);
}

} // namespace

} // namespace zvconf_impl

using namespace zvconf_impl;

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
  const gchar *const keys[] = {key, nullptr};
  GPtrArrayPtr passed = passed_keys();
  const Verdict verdict =
      remove_keys_step(conf->key_file, group, keys, MissingKey::pass, false,
                       passed.get(), nullptr);
  return removal_result(conf, verdict, passed.get());
}

extern "C" gint zv_conf_delete_params_in_group(ZvConf *conf, const gchar *group,
                                               const gchar *const *keys) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && keys != nullptr,
               ZV_CONF_ERROR);
  if (keys[0] == nullptr)
    return ZV_CONF_OK;
  RecLock guard(conf->lock);
  GPtrArrayPtr passed = passed_keys();
  const Verdict verdict =
      remove_keys_step(conf->key_file, group, keys, MissingKey::pass, false,
                       passed.get(), nullptr);
  return removal_result(conf, verdict, passed.get());
}

extern "C" gint zv_conf_delete_all_params(ZvConf *conf, const gchar *group) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr, ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  // A key that stands twice is removed twice: the second removal only warns,
  // and GLib keeps the earlier line, which the save then writes.
  GPtrArrayPtr passed = passed_keys();
  const Verdict verdict = clear_group_step(conf->key_file, group, passed.get());
  return removal_result(conf, verdict, passed.get());
}
