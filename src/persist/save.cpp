// Writing a handle's key file back to disk: save_conf and zv_conf_synch,
// through the one durable replace step.
// SPDX-License-Identifier: MIT
#include "persist/save.hpp"

#include "common/check.hpp"
#include "common/conf.hpp"
#include "common/glib_ptr.hpp"
#include "common/lock.hpp"
#include "common/log.hpp"
#include "persist/replace.hpp"

namespace zvconf {

gint save_conf(ZvConf *conf) {
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(conf->key_file, &length, nullptr));
  GErrorOut error;
  if (!replace_file(conf->path, data.get(), length, error.out())) {
    log::gerror(error.get());
    return ZV_CONF_ERROR;
  }
  return ZV_CONF_OK;
}

} // namespace zvconf

using namespace zvconf;

extern "C" gint zv_conf_synch(ZvConf *conf) {
  ZV_CHECK_ARG(conf != nullptr, ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  return save_conf(conf);
}
