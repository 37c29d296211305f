// Which group and key names and which values a key file can store and give
// back unchanged, and which "Encoding" entries and group removals keep the
// file loadable.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

namespace zvconf {

// GLib's own rules for key names (no '=', '[' or ']' but for a locale suffix
// like Name[de], no empty name, no leading or trailing blank), tightened so
// the name survives a save and a reload: no ASCII control character (a line
// break would split the line; leading tabs are stripped) and no leading '#'
// (the line would be read as a comment).
bool is_storable_key(const gchar *key);

// GLib's rules for group names: not empty, no '[' or ']', no ASCII control
// character. Checked bytewise, so an invalid UTF-8 sequence cannot hide a
// bracket from the check.
bool is_storable_group(const gchar *group);

// Whether the file stays loadable once key holds text in group. GLib refuses
// to load a file whose first group holds "Encoding" with any value but
// "UTF-8" (ASCII case ignored), which would lose every setting at the next
// start. text is the value as given to g_key_file_set_string, or null for a
// number; a new group in a key file without groups counts as the first.
bool is_loadable_entry(GKeyFile *kf, const gchar *group, const gchar *key,
                       const gchar *text);

// Whether removing group keeps the file loadable. Removing the first group
// makes the next one first, whose "Encoding", harmless until then, must then
// read "UTF-8".
bool may_remove_group(GKeyFile *kf, const gchar *group);

// Whether a string value comes back from the saved file as it was given.
// GLib reads strings only when they are valid UTF-8, and its parser drops
// white space at the start of a value; its escaping covers a leading space or
// tab but not a form feed, so a value that starts with one would lose it at
// the next load.
bool is_storable_value(const gchar *text);

} // namespace zvconf
