// Finding the file that a save replaces: the directory that holds it, held
// open, and its name there.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>
#include <sys/stat.h>

#include "common/glib_ptr.hpp"
#include "common/unique_fd.hpp"

namespace zvconf_impl {

struct Target {
  GCharPtr path;     // the file's path as resolved (links followed)
  GCharPtr dir_path; // its directory's, as g_path_get_dirname gives it
  GCharPtr name;     // its name in dir
  UniqueFd dir;      // the directory, open for reading where the process may
                     // read it (so that it serves the flush too), else
                     // O_PATH: every step of a save is made relative to it
  bool dir_readable = false;
  int dir_read_errno = 0; // why it could not be opened for reading
  bool exists = false;    // st is the status of what is at name
  struct stat st {};
};

// Follows the symbolic links of path to the file a save of it replaces, a
// dangling last one included, and opens that file's directory as open()
// would reach it (each directory named as "<dir>/.", so that a link among
// the directories is followed by the kernel's own rules). A link in the
// last component that lies in a sticky world-writable directory is followed
// only when it belongs to the process's effective uid or to the owner of
// that directory, the kernel's rule for protected symlinks, whatever the
// system's setting of it. False with *error set, worded as GLib words its
// file errors, when the directory cannot be opened, a link is refused, more
// than 40 links are met (ELOOP) or what is at the name cannot be looked at;
// target->dir_path and target->name are then set where they are known.
bool resolve_target(const gchar *path, Target *target, GError **error);

// The path of name, a file beside the target, for messages: the target's
// path as given with its last component replaced, as GLib names its
// temporary file from the path it was given ("a.conf" gives a bare name,
// never "./").
GCharPtr path_beside(const Target &target, const gchar *name);

} // namespace zvconf_impl
