// Making, freeing and saving a handle.
// SPDX-License-Identifier: MIT
#include "registry/handle.hpp"

#include "common/log.hpp"
#include "persist/save.hpp"

namespace zvconf_impl {

ZvConf *new_conf(const gchar *path, GKeyFilePtr key_file) {
  auto *conf = g_new0(ZvConf, 1);
  conf->path = g_strdup(path);
  conf->lock = g_new0(GRecMutex, 1);
  g_rec_mutex_init(conf->lock);
  conf->key_file = key_file.release();
  return conf;
}

void free_conf(gpointer data) {
  auto *conf = static_cast<ZvConf *>(data);
  g_free(conf->path);
  conf->path = nullptr;
  g_rec_mutex_clear(conf->lock);
  g_free(conf->lock);
  conf->lock = nullptr;
  g_key_file_free(conf->key_file);
  conf->key_file = nullptr;
  g_free(conf);
}

gint save_conf(ZvConf *conf) {
  GErrorOut error;
  DirectoryFlush flush;
  if (!save_key_file(conf->key_file, conf->path, &flush, error.out())) {
    log::gerror(error.get());
    return ZV_CONF_ERROR;
  }
  // The file is replaced: a missed flush of its directory is only warned
  // about.
  if (flush.failed && !flush.opened)
    log::dir_open_failed(flush.directory.get(), flush.err);
  else if (flush.failed)
    log::dir_sync_failed(flush.directory.get(), flush.err);
  return ZV_CONF_OK;
}

} // namespace zvconf_impl
