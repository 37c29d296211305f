// Writing a handle's key file back to disk.
// SPDX-License-Identifier: MIT
#pragma once

#include <zvconf.h>

namespace zvconf {

// ZV_CONF_OK when the file was written, ZV_CONF_ERROR (GLib's message logged)
// when it was not. The caller holds the handle's lock.
gint save_conf(ZvConf *conf);

} // namespace zvconf
