// Typed reads, key existence and key lists.
// SPDX-License-Identifier: MIT
#include "values/reads.hpp"

#include <zvconf.h>

#include <cstring>

#include "common/glib_ptr.hpp"
#include "common/lock.hpp"
#include "common/log.hpp"
#include "registry/conf.hpp"

namespace zvconf {

namespace {

// One GLib call answers both "is it there" and "what is it": a missing group
// or key comes back as one of these two codes, before any conversion, so the
// reader can stay silent and leave *value alone exactly as a separate
// existence check would.
bool is_missing(const GError *error) {
  return error->domain == G_KEY_FILE_ERROR &&
         (error->code == G_KEY_FILE_ERROR_GROUP_NOT_FOUND ||
          error->code == G_KEY_FILE_ERROR_KEY_NOT_FOUND);
}

// Shared shape of the readers: fetch, and store the getter's result at once,
// even with an error, because callers rely on seeing what GLib returned.
template <typename Value, typename Getter>
gboolean read_value(Value *value, Getter getter) {
  GErrorOut error;
  auto result = getter(error.out());
  if (error && is_missing(error.get()))
    return FALSE;
  *value = static_cast<Value>(result);
  if (error) {
    log::gerror(error.get());
    return FALSE;
  }
  return TRUE;
}

} // namespace

gboolean get_string_param_value(GKeyFile *kf, const gchar *group,
                                const gchar *key, gchar **value) {
  return read_value(value, [&](GError **error) {
    return g_key_file_get_string(kf, group, key, error);
  });
}

gboolean get_int_param_value(GKeyFile *kf, const gchar *group, const gchar *key,
                             gint *value) {
  return read_value(value, [&](GError **error) {
    return g_key_file_get_integer(kf, group, key, error);
  });
}

gboolean get_float_param_value(GKeyFile *kf, const gchar *group,
                               const gchar *key, gfloat *value) {
  return read_value(value, [&](GError **error) {
    return g_key_file_get_double(kf, group, key, error);
  });
}

} // namespace zvconf

using namespace zvconf;

extern "C" gboolean get_boolean_param_value(GKeyFile *kf, const gchar *group,
                                            const gchar *key, gboolean *value) {
  ZV_CHECK_ARG(kf != nullptr && group != nullptr && key != nullptr &&
                   value != nullptr,
               FALSE);
  gchar *raw = nullptr;
  const gboolean found = get_string_param_value(kf, group, key, &raw);
  GCharPtr text(raw); // a failed read may still have left GLib's text here
  if (!found)
    return FALSE;
  if (std::strcmp(text.get(), "yes") == 0) {
    *value = TRUE;
    return TRUE;
  }
  if (std::strcmp(text.get(), "no") == 0) {
    *value = FALSE;
    return TRUE;
  }
  log::not_yes_no();
  return FALSE;
}

extern "C" gboolean zv_conf_get_str_value(ZvConf *conf, const gchar *group,
                                          const gchar *key, gchar **value) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && key != nullptr &&
                   value != nullptr,
               FALSE);
  RecLock guard(conf->lock);
  return get_string_param_value(conf->key_file, group, key, value);
}

extern "C" gboolean zv_conf_get_int_value(ZvConf *conf, const gchar *group,
                                          const gchar *key, gint *value) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && key != nullptr &&
                   value != nullptr,
               FALSE);
  RecLock guard(conf->lock);
  return get_int_param_value(conf->key_file, group, key, value);
}

extern "C" gboolean zv_conf_get_float_value(ZvConf *conf, const gchar *group,
                                            const gchar *key, gfloat *value) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && key != nullptr &&
                   value != nullptr,
               FALSE);
  RecLock guard(conf->lock);
  return get_float_param_value(conf->key_file, group, key, value);
}

extern "C" gboolean zv_conf_get_bool_value(ZvConf *conf, const gchar *group,
                                           const gchar *key, gboolean *value) {
  ZV_CHECK_ARG(conf != nullptr, FALSE);
  RecLock guard(conf->lock);
  return get_boolean_param_value(conf->key_file, group, key, value);
}

extern "C" gboolean zv_conf_key_exists(ZvConf *conf, const gchar *group,
                                       const gchar *key) {
  ZV_CHECK_ARG(conf != nullptr && group != nullptr && key != nullptr, FALSE);
  RecLock guard(conf->lock);
  // Without an error out-parameter a missing group is a plain FALSE, the
  // same answer as testing the group first.
  return g_key_file_has_key(conf->key_file, group, key, nullptr);
}

extern "C" void zv_conf_get_param_names(ZvConf *conf, const gchar *group,
                                        gchar ***keys, gsize *length) {
  ZV_CHECK_ARG_VOID(conf != nullptr && group != nullptr && keys != nullptr);
  RecLock guard(conf->lock);
  // GLib leaves *length alone for a missing group, as callers expect.
  *keys = g_key_file_get_keys(conf->key_file, group, length, nullptr);
}
