// Writing a key file to disk through the one durable replace step.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include "persist/replace.hpp"

namespace zvconf_impl {

// Replaces the file at path with GLib's serialisation of kf: true, or false
// with *error set in GLib's words. A failed flush of the directory after
// the rename is told in *flush. Never logs.
bool save_key_file(GKeyFile *kf, const gchar *path, DirectoryFlush *flush,
                   GError **error);

} // namespace zvconf_impl
