// Writes under existence rules. They change memory only; the caller saves
// with zv_conf_synch or through a later operation that saves.
// SPDX-License-Identifier: MIT
#include <zvconf.h>

#include "common/check.hpp"
#include "common/lock.hpp"
#include "registry/handle.hpp"
#include "values/steps.hpp"

using namespace zvconf_impl;

#define ZV_CHECK_WRITE_ARGS(conf, group, key)                                  \
  ZV_CHECK_ARG((conf) != nullptr && (group) != nullptr && (key) != nullptr,    \
               ZV_CONF_ERROR)

// The rule and the store of each write run under one hold of the lock, so
// no other thread sees the key file between them.

extern "C" gint zv_conf_set_grp_str_value(ZvConf *conf, const gchar *group,
                                          const gchar *key,
                                          const gchar *value) {
  ZV_CHECK_WRITE_ARGS(conf, group, key);
  ZV_CHECK_ARG(value != nullptr, ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  return write_result(set_step(conf->key_file, group, key, value));
}

extern "C" gint zv_conf_set_grp_int_value(ZvConf *conf, const gchar *group,
                                          const gchar *key, gint value) {
  ZV_CHECK_WRITE_ARGS(conf, group, key);
  RecLock guard(conf->lock);
  return write_result(set_step(conf->key_file, group, key, value));
}

extern "C" gint zv_conf_set_grp_uint_value(ZvConf *conf, const gchar *group,
                                           const gchar *key, guint value) {
  ZV_CHECK_WRITE_ARGS(conf, group, key);
  RecLock guard(conf->lock);
  // Stored as the signed integer of the same bits, which existing files and
  // their readers expect (4294967295 stands as -1).
  return write_result(
      set_step(conf->key_file, group, key, static_cast<gint>(value)));
}

extern "C" gint zv_conf_set_grp_float_value(ZvConf *conf, const gchar *group,
                                            const gchar *key, gfloat value) {
  ZV_CHECK_WRITE_ARGS(conf, group, key);
  RecLock guard(conf->lock);
  return write_result(
      set_step(conf->key_file, group, key, static_cast<gdouble>(value)));
}

extern "C" gint zv_conf_add_grp_str_value(ZvConf *conf, const gchar *group,
                                          const gchar *key,
                                          const gchar *value) {
  ZV_CHECK_WRITE_ARGS(conf, group, key);
  ZV_CHECK_ARG(value != nullptr, ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  return write_result(add_step(conf->key_file, group, key, value));
}

extern "C" gint zv_conf_add_grp_float_value(ZvConf *conf, const gchar *group,
                                            const gchar *key, gfloat value) {
  ZV_CHECK_WRITE_ARGS(conf, group, key);
  RecLock guard(conf->lock);
  return write_result(
      add_step(conf->key_file, group, key, static_cast<gdouble>(value)));
}

extern "C" void zv_conf_add_param_to_grp(ZvConf *conf, const gchar *group,
                                         const gchar *key) {
  ZV_CHECK_ARG_VOID(conf != nullptr && group != nullptr && key != nullptr);
  RecLock guard(conf->lock);
  put_step(conf->key_file, group, key, "");
}
