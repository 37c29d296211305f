// Every message of the library, in one place. Each goes through GLib's
// logging with no domain at warning level, and each format keeps its leading
// "%s" slot, filled with an empty string, that existing log filters expect.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

namespace zvconf_impl::log {

// An error that GLib reported through an error out-parameter.
void gerror(const GError *error);

void already_exists(const gchar *path);
void does_not_exist(const gchar *path);
void dir_open_failed(const gchar *directory, int err);
void dir_sync_failed(const gchar *directory, int err);
void no_free_token();
// A group or key name that a key file cannot store and read back. The names
// are shown escaped, so a line break in one cannot forge a log line.
void unstorable_group(const gchar *group);
void unstorable_key(const gchar *group, const gchar *key);
// A value the saved file could not give back as it was given.
void unstorable_value(const gchar *group, const gchar *key);
// A group whose removal would leave a file GLib cannot load.
void unloadable_removal(const gchar *group);

} // namespace zvconf_impl::log

// Texts a step answers with as a GError rather than logs, worded like GLib's
// own: the C function logs them through log::gerror, the tool prints them.
namespace zvconf_impl::reason {

// A path naming a FIFO, socket or device, in the slot of GLib's file errors.
void not_regular_file(GError **error, const gchar *path);
// A boolean that is neither "yes" nor "no".
void not_yes_no(GError **error);

// A save that will not replace path: "Failed to replace file “<path>”: "
// and the text of err (a refused or looping link, a file that cannot be
// looked at or changed while it was), in G_FILE_ERROR's domain for err.
void not_replaced(GError **error, int err, const gchar *path);
// A save that will not replace what is not a regular file.
void not_regular_target(GError **error, const gchar *path);
// An ACL or a label of path, name, that may be there and could not be
// read, or could not be given to the new file.
void attribute_unreadable(GError **error, int err, const char *name,
                          const gchar *path);
void attribute_not_copied(GError **error, int err, const char *name,
                          const gchar *path);
// The directory that holds path could not be opened.
void directory_unreachable(GError **error, int err, const gchar *path);
// The steps of a save, worded as GLib words the same failures of its own:
// the temporary file path not created, the old file path not opened or
// looked at, step ("write", "fsync") failing on the temporary file, the
// temporary file from not renamed to to.
void not_created(GError **error, int err, const gchar *path);
void not_opened(GError **error, int err, const gchar *path);
void no_status(GError **error, int err, const gchar *path);
void not_written(GError **error, int err, const gchar *path, const char *step);
void not_renamed(GError **error, int err, const gchar *from, const gchar *to);

} // namespace zvconf_impl::reason
