// Read-only steps on a profile collection of a bare key file, shared by the
// profile lookups and profile creation. They never lock: the caller holds
// the handle's lock.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include "common/glib_ptr.hpp"

namespace zvconf {

// The number of groups whose name begins with "<prefix>.", ASCII case
// ignored.
guint get_group_count(GKeyFile *kf, const gchar *prefix);

// "MaxGroups" of group, or -1 with GLib's error in error when it cannot be
// read. A stored -1 also comes back as -1, without an error.
gint get_max_groups(GKeyFile *kf, const gchar *group, GErrorOut &error);

// TRUE when [<prefix>.<token>] exists and its "Token" is exactly token.
gboolean token_exists(GKeyFile *kf, const gchar *prefix, const gchar *token);

} // namespace zvconf
