// Reading and parsing a settings file, shared by registration and reload.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/glib_ptr.hpp"

namespace zvconf {

// A new key file holding the parsed file, or null after logging GLib's
// message. An empty file gives an empty key file. *through_link, when
// given, tells whether path named a symbolic link.
GKeyFilePtr load_key_file(const gchar *path, bool *through_link = nullptr);

} // namespace zvconf
