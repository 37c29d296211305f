// Typed reads, key existence and key lists.
// SPDX-License-Identifier: MIT
#include <zvconf.h>

#include "common/check.hpp"
#include "common/lock.hpp"
#include "registry/handle.hpp"
#include "values/read_result.hpp"
#include "values/readers.hpp"

using namespace zvconf_impl;

// Takes no lock, since a bare key file has none: the caller must keep other threads from changing
// kf during the call.
extern "C" gboolean get_boolean_param_value(GKeyFile *kf, const gchar *group,
                                            const gchar *key, gboolean *value) {
  ZV_CHECK_ARG(kf != nullptr && group != nullptr && key != nullptr &&
                   value != nullptr,
               FALSE);
  GErrorOut error;
  return read_result(read_bool(kf, group, key, value, error), error);
}

// On TRUE the caller owns *value and frees it with g_free. FALSE can leave a string to free too,
// because an unreadable value stores whatever GLib returned; set *value to null beforehand.
extern "C" gboolean zv_conf_get_str_value(ZvConf *conf, const gchar *group,
                                          const gchar *key, gchar **value) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && key != nullptr &&
                   value != nullptr,
               FALSE);
  // Held until the value is copied out, so a concurrent reload cannot free the key file in
  // mid-read.
  RecLock guard(conf->lock);
  GErrorOut error;
  return read_result(read_string(conf->key_file, group, key, value, error),
                     error);
}

// A default placed in *value survives a missing group or key, but not unreadable text: "12x"
// overwrites it with 0.
extern "C" gboolean zv_conf_get_int_value(ZvConf *conf, const gchar *group,
                                          const gchar *key, gint *value) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && key != nullptr &&
                   value != nullptr,
               FALSE);
  RecLock guard(conf->lock);
  GErrorOut error;
  return read_result(read_int(conf->key_file, group, key, value, error), error);
}

// The value is computed as a double, then narrowed: "1.25" becomes 125 / 100, then a gfloat.
extern "C" gboolean zv_conf_get_float_value(ZvConf *conf, const gchar *group,
                                            const gchar *key, gfloat *value) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && key != nullptr &&
                   value != nullptr,
               FALSE);
  RecLock guard(conf->lock);
  GErrorOut error;
  return read_result(read_float(conf->key_file, group, key, value, error),
                     error);
}

// The result tells whether the read worked, not the setting: "no" returns TRUE with *value FALSE,
// while "true" returns FALSE and leaves *value alone.
extern "C" gboolean zv_conf_get_bool_value(ZvConf *conf, const gchar *group,
                                           const gchar *key, gboolean *value) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && key != nullptr &&
                   value != nullptr,
               FALSE);
  RecLock guard(conf->lock);
  GErrorOut error;
  return read_result(read_bool(conf->key_file, group, key, value, error),
                     error);
}

// Tests presence only, so a key whose value would not convert still counts.
extern "C" gboolean zv_conf_key_exists(ZvConf *conf, const gchar *group,
                                       const gchar *key) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && key != nullptr, FALSE);
  RecLock guard(conf->lock);
  // Without an error out-parameter a missing group is a plain FALSE, the
  // same answer as testing the group first.
  return g_key_file_has_key(conf->key_file, group, key, nullptr);
}

// length may be null. *keys becomes null for a missing group, otherwise a vector to free with
// g_strfreev; test it before using *length.
extern "C" void zv_conf_get_param_names(ZvConf *conf, const gchar *group,
                                        gchar ***keys, gsize *length) {
  ZV_CHECK_ARG_VOID(conf != nullptr && group != nullptr && keys != nullptr);
  RecLock guard(conf->lock);
  // GLib leaves *length alone for a missing group, as callers expect.
  *keys = g_key_file_get_keys(conf->key_file, group, length, nullptr);
}
