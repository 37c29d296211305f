// Walking the profiles of a collection: to a caller's callback, or as tokens
// cut from the group names into a caller's array.
// SPDX-License-Identifier: MIT
#include <zvconf.h>

#include <cstring>

#include "common/check.hpp"
#include "common/glib_ptr.hpp"
#include "common/lock.hpp"
#include "profiles/collection.hpp"
#include "profiles/membership.hpp"
#include "registry/handle.hpp"

namespace zvconf_impl {

namespace {

// Walks a copy of the names, taken before the first call, and never touches
// kf again: a callback may add or remove groups, or even reload the handle
// and so free kf, without disturbing the walk.
void walk_profiles(GKeyFile *kf, const gchar *prefix,
                   ZvConfListContext *context) {
  const gsize prefix_len = std::strlen(prefix);
  GStrvPtr groups(g_key_file_get_groups(kf, nullptr));
  for (gchar **name = groups.get(); *name != nullptr; ++name) {
    if (!is_listed_profile(*name, prefix, prefix_len))
      continue;
    // Read anew for every group: a callback may hand the walk on to another
    // one. One that clears the field ends the walk instead of crashing it.
    ZvConfListFunc callback = context->callback;
    if (callback == nullptr)
      break;
    callback(*name, context);
  }
}

} // namespace

} // namespace zvconf_impl

using namespace zvconf_impl;

extern "C" void getall_in_group(GKeyFile *kf, const gchar *prefix,
                                ZvConfListContext *context) {
  ZV_CHECK_ARG_VOID(kf != nullptr && prefix != nullptr && context != nullptr &&
                    context->callback != nullptr);
  walk_profiles(kf, prefix, context);
}

extern "C" void zv_conf_param_list_all(ZvConf *conf, const gchar *prefix,
                                       gpointer data_a, gpointer data_b,
                                       gpointer data_c,
                                       ZvConfListFunc callback) {
  ZV_CHECK_ARG_VOID(conf != nullptr && prefix != nullptr &&
                    callback != nullptr);
  ZvConfListContext context = {callback, 0, data_c, data_b, data_a};
  RecLock guard(conf->lock);
  walk_profiles(conf->key_file, prefix, &context);
}

extern "C" void zv_conf_get_all_tokens(ZvConf *conf, const gchar *prefix,
                                       GArray *tokens) {
  ZV_CHECK_ARG_VOID(conf != nullptr && prefix != nullptr && tokens != nullptr);
  RecLock guard(conf->lock);
  append_tokens(conf->key_file, prefix, tokens);
}
