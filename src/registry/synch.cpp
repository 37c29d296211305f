// Saving a handle on request.
// SPDX-License-Identifier: MIT
#include <zvconf.h>

#include "common/check.hpp"
#include "common/lock.hpp"
#include "registry/handle.hpp"

using namespace zvconf_impl;

extern "C" gint zv_conf_synch(ZvConf *conf) {
  ZV_CHECK_ARG(conf != nullptr, ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  return save_conf(conf);
}
