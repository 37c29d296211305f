// Replacing a handle's key file with a fresh parse of its file.
// SPDX-License-Identifier: MIT
#include <zvconf.h>

#include "common/check.hpp"
#include "common/lock.hpp"
#include "common/log.hpp"
#include "persist/load.hpp"
#include "registry/handle.hpp"
#include "registry/registry.hpp"

using namespace zvconf_impl;

// A failed load returns before the swap, so the handle keeps its old settings; a successful one
// discards changes not yet saved.
extern "C" gboolean zv_conf_reload(ZvConf *conf) {
  ZV_CHECK_ARG(conf != nullptr, FALSE);
  RecLock guard(conf->lock);
  if (!is_registered(conf)) {
    log::does_not_exist(conf->path);
    return FALSE;
  }
  GErrorOut error;
  GKeyFilePtr fresh =
      load_key_file(conf->path, G_KEY_FILE_NONE, nullptr, error.out());
  if (!fresh) {
    log::gerror(error.get());
    return FALSE;
  }
  // Declared after guard, so the old key file is freed before the lock is released.
  GKeyFilePtr stale(conf->key_file);
  conf->key_file = fresh.release();
  return TRUE;
}
