// Removing keys from a bare key file; the caller holds the handle's lock.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

namespace zvconf {

// ZV_CONF_ERROR when the group does not exist, else ZV_CONF_OK. A key that
// is not in the group counts as removed, after a warning with GLib's message.
gint remove_param(GKeyFile *kf, const gchar *group, const gchar *key);

} // namespace zvconf
