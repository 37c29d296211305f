// Removing the temporary files that savers killed mid-save left behind.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

namespace zvconf_impl {

// Which temporary files of a file to look for, and where.
enum class LeftoverScan {
  // The fixed name and, only when that one is there, the series, beside
  // the path itself, which names no symbolic link (a registration has just
  // looked): one look by path when there is nothing, and no allocation. A
  // random-named file survives it.
  fixed_names_of_file,
  // The same beside the file the path's links lead to.
  fixed_names,
  // Every naming, random names included, found by listing the directory:
  // for one-shot commands (the tool's writes), never for a registration,
  // whose cost would then grow with the directory.
  whole_directory,
};

// Removes, silently, the temporary files of saves of path that no live
// saver holds locked: only regular files of the library's naming. Does
// nothing where the directory cannot be written. Takes no lock of the
// library's; the caller holds none. False with *error set when the file's
// directory could not be reached (nothing was removed); true otherwise,
// whatever there was to remove.
bool remove_dead_temporaries(const gchar *path, LeftoverScan scan,
                             GError **error);

// Removes name from dir_fd if it is a regular file that nobody holds
// locked, and still the file that was locked when it is removed: the one
// proof that its saver is dead. True when it removed it.
bool remove_if_dead(int dir_fd, const char *name);

} // namespace zvconf_impl
