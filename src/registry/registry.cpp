// Registry lifetime (library load and unload), registration and lookup.
// SPDX-License-Identifier: MIT
#include "registry/registry.hpp"

#include <zvconf.h>

#include "common/check.hpp"
#include "common/lock.hpp"
#include "common/log.hpp"
#include "persist/leftovers.hpp"
#include <utility>

#include "persist/load.hpp"
#include "registry/handle.hpp"

namespace zvconf_impl {

namespace {

GHashTable *conf_registry = nullptr;

// Initialised and cleared explicitly: a never-cleared static GRecMutex leaks
// GLib's lazily allocated inner mutex at every unload, and its lazy creation
// looks like a race to ThreadSanitizer.
GRecMutex registry_lock;

__attribute__((constructor)) void create_registry() {
  g_rec_mutex_init(&registry_lock);
  // The key is the handle's own path string, freed by free_conf.
  conf_registry =
      g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, free_conf);
}

__attribute__((destructor)) void destroy_registry() {
  g_hash_table_destroy(conf_registry);
  conf_registry = nullptr;
  g_rec_mutex_clear(&registry_lock);
}

} // namespace

bool is_registered(const ZvConf *conf) {
  RecLock guard(&registry_lock);
  return g_hash_table_contains(conf_registry, conf->path);
}

} // namespace zvconf_impl

using namespace zvconf_impl;

extern "C" gboolean zv_conf_register(const gchar *path) {
  ZV_CHECK_ARG(path != nullptr, FALSE);
  bool through_link = false;
  {
    RecLock guard(&registry_lock);
    if (g_hash_table_contains(conf_registry, path)) {
      log::already_exists(path);
      return FALSE;
    }
    GErrorOut error;
    GKeyFilePtr key_file =
        load_key_file(path, G_KEY_FILE_NONE, &through_link, error.out());
    if (!key_file) {
      log::gerror(error.get());
      return FALSE;
    }
    ZvConf *conf = new_conf(path, std::move(key_file));
    g_hash_table_insert(conf_registry, conf->path, conf);
  }
  // Registering is the first thing a restarted service does, so this is
  // where what its killed saves left behind goes: one look at the fixed
  // name, never a listing of the directory. Outside the registry lock:
  // registrations of other files need not wait for it.
  (void)remove_dead_temporaries(path,
                                through_link
                                    ? LeftoverScan::fixed_names
                                    : LeftoverScan::fixed_names_of_file,
                                nullptr);
  return TRUE;
}

extern "C" ZvConf *zv_conf_get(const gchar *path) {
  ZV_CHECK_ARG(path != nullptr, nullptr);
  RecLock guard(&registry_lock);
  return static_cast<ZvConf *>(g_hash_table_lookup(conf_registry, path));
}
