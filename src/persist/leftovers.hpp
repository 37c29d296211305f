// Removing the temporary files that savers killed mid-save left behind.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

namespace zvconf {

// Removes, silently, every temporary file of a save of path (links followed
// as a save follows them) that no live saver holds locked. Does nothing
// where the directory cannot be written. Takes no lock of the library's;
// the caller holds none.
void remove_dead_temporaries(const gchar *path);

} // namespace zvconf
