// Reading and parsing a settings file, shared by registration, reload and
// the tool. Each step answers with GLib's words in a GError and never logs.
// SPDX-License-Identifier: MIT
#pragma once

#include "common/glib_ptr.hpp"

namespace zvconf_impl {

// A new key file holding text parsed with flags, or null with *error set.
// GLib refuses to parse zero bytes; an empty text is an empty key file, as an
// empty file is to the library.
GKeyFilePtr parse_key_file(const gchar *text, gsize length, GKeyFileFlags flags,
                           GError **error);

// The bytes of the file at path, or false with *error set: GLib's own error
// for a file it cannot read, or one worded like it for a path that names a
// FIFO, socket or device, which is never opened. *through_link, when given,
// tells whether path named a symbolic link.
bool read_settings_file(const gchar *path, GCharPtr &contents, gsize *length,
                        bool *through_link, GError **error);

// read_settings_file, then parse_key_file: the file as a key file, or null
// with *error set.
GKeyFilePtr load_key_file(const gchar *path, GKeyFileFlags flags,
                          bool *through_link, GError **error);

} // namespace zvconf_impl
