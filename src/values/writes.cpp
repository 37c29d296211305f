// Writes under existence rules. They change memory only; the caller saves
// with zv_conf_synch or through a later operation that saves.
// SPDX-License-Identifier: MIT
#include <zvconf.h>

#include "common/check.hpp"
#include "common/glib_ptr.hpp"
#include "common/lock.hpp"
#include "registry/conf.hpp"
#include "values/storable.hpp"

namespace zvconf {

namespace {

// A set needs the key in the group. Both names then stand in the key file
// already, so only the value can still make the saved file unloadable, or
// fail to come back from it.
bool may_set(GKeyFile *kf, const gchar *group, const gchar *key,
             const gchar *text) {
  return g_key_file_has_key(kf, group, key, nullptr) &&
         (text == nullptr || is_storable_value(text)) &&
         is_loadable_entry(kf, group, key, text);
}

// An add needs the group but not the key. One lookup tells them apart: a
// missing group comes back as an error, a missing key as a plain FALSE. The
// key is new, so GLib must be able to store it and read it back.
bool may_add(GKeyFile *kf, const gchar *group, const gchar *key,
             const gchar *text) {
  GErrorOut no_group;
  if (g_key_file_has_key(kf, group, key, no_group.out()) || no_group)
    return false;
  return is_storable_key(key) && (text == nullptr || is_storable_value(text)) &&
         is_loadable_entry(kf, group, key, text);
}

// Unconditional, so either name may be new; a name already in the key file
// was accepted when it got there and is not judged again. Names that pass
// the checks may be written whether they are new or not, so only a name
// that fails them costs the lookup.
bool may_put(GKeyFile *kf, const gchar *group, const gchar *key,
             const gchar *text) {
  if (!is_storable_group(group) || !is_storable_key(key)) {
    GErrorOut no_group;
    if (!g_key_file_has_key(kf, group, key, no_group.out())) {
      if (no_group && !is_storable_group(group))
        return false;
      if (!is_storable_key(key))
        return false;
    }
  }
  return is_loadable_entry(kf, group, key, text);
}

// The shape every set and add shares: the rule and the store run under one
// hold of the lock, so no other thread sees the key file between them.
template <typename Rule, typename Store>
gint write_if(ZvConf *conf, const gchar *group, const gchar *key,
              const gchar *text, Rule rule, Store store) {
  RecLock guard(conf->lock);
  if (!rule(conf->key_file, group, key, text))
    return ZV_CONF_ERROR;
  store(conf->key_file);
  return ZV_CONF_OK;
}

} // namespace

} // namespace zvconf

using namespace zvconf;

#define ZV_CHECK_WRITE_ARGS(conf, group, key)                                  \
  ZV_CHECK_ARG((conf) != nullptr && (group) != nullptr && (key) != nullptr,    \
               ZV_CONF_ERROR)

extern "C" gint zv_conf_set_grp_str_value(ZvConf *conf, const gchar *group,
                                          const gchar *key,
                                          const gchar *value) {
  ZV_CHECK_WRITE_ARGS(conf, group, key);
  ZV_CHECK_ARG(value != nullptr, ZV_CONF_ERROR);
  return write_if(conf, group, key, value, may_set, [&](GKeyFile *kf) {
    g_key_file_set_string(kf, group, key, value);
  });
}

extern "C" gint zv_conf_set_grp_int_value(ZvConf *conf, const gchar *group,
                                          const gchar *key, gint value) {
  ZV_CHECK_WRITE_ARGS(conf, group, key);
  return write_if(conf, group, key, nullptr, may_set, [&](GKeyFile *kf) {
    g_key_file_set_integer(kf, group, key, value);
  });
}

extern "C" gint zv_conf_set_grp_uint_value(ZvConf *conf, const gchar *group,
                                           const gchar *key, guint value) {
  ZV_CHECK_WRITE_ARGS(conf, group, key);
  return write_if(conf, group, key, nullptr, may_set, [&](GKeyFile *kf) {
    // Stored as the signed integer of the same bits, which existing files
    // and their readers expect (4294967295 stands as -1).
    g_key_file_set_integer(kf, group, key, static_cast<gint>(value));
  });
}

extern "C" gint zv_conf_set_grp_float_value(ZvConf *conf, const gchar *group,
                                            const gchar *key, gfloat value) {
  ZV_CHECK_WRITE_ARGS(conf, group, key);
  return write_if(conf, group, key, nullptr, may_set, [&](GKeyFile *kf) {
    g_key_file_set_double(kf, group, key, value);
  });
}

extern "C" gint zv_conf_add_grp_str_value(ZvConf *conf, const gchar *group,
                                          const gchar *key,
                                          const gchar *value) {
  ZV_CHECK_WRITE_ARGS(conf, group, key);
  ZV_CHECK_ARG(value != nullptr, ZV_CONF_ERROR);
  return write_if(conf, group, key, value, may_add, [&](GKeyFile *kf) {
    g_key_file_set_string(kf, group, key, value);
  });
}

extern "C" gint zv_conf_add_grp_float_value(ZvConf *conf, const gchar *group,
                                            const gchar *key, gfloat value) {
  ZV_CHECK_WRITE_ARGS(conf, group, key);
  return write_if(conf, group, key, nullptr, may_add, [&](GKeyFile *kf) {
    g_key_file_set_double(kf, group, key, value);
  });
}

extern "C" void zv_conf_add_param_to_grp(ZvConf *conf, const gchar *group,
                                         const gchar *key) {
  ZV_CHECK_ARG_VOID(conf != nullptr && group != nullptr && key != nullptr);
  write_if(conf, group, key, "", may_put,
           [&](GKeyFile *kf) { g_key_file_set_string(kf, group, key, ""); });
}
