// Read-only steps on a profile collection of a bare key file, shared by the
// profile lookups, enumeration, creation and the tool. They never lock and
// never log: the caller holds the handle's lock where there is one.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include "common/glib_ptr.hpp"

namespace zvconf_impl {

// The number of groups whose name begins with "<prefix>.", ASCII case
// ignored.
guint get_group_count(GKeyFile *kf, const gchar *prefix);

// "MaxGroups" of group, or -1 with GLib's error in error when it cannot be
// read. A stored -1 also comes back as -1, without an error.
gint get_max_groups(GKeyFile *kf, const gchar *group, GErrorOut &error);

// TRUE when [<prefix>.<token>] exists and its "Token" is exactly token.
gboolean token_exists(GKeyFile *kf, const gchar *prefix, const gchar *token);

// The first group, in file order, that begins with "<prefix>." exactly and
// whose key reads as exactly value; null when none does.
GCharPtr find_profile(GKeyFile *kf, const gchar *prefix, const gchar *key,
                      const gchar *value);

// Appends to tokens (an array of gchar *) a new copy of the token of every
// group counted as a profile of prefix, in file order: the text after
// "<prefix>." up to the next exact "<prefix>.", if any.
void append_tokens(GKeyFile *kf, const gchar *prefix, GArray *tokens);

} // namespace zvconf_impl
