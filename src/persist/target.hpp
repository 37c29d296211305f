// Finding the file that a save replaces: the directory that holds it, held
// open, and its name there.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>
#include <sys/stat.h>

#include "common/glib_ptr.hpp"
#include "common/unique_fd.hpp"

namespace zvconf {

struct Target {
  // What a resolution ended with.
  enum Outcome {
    found,   // dir and name are set; lookup_errno says whether file is
    no_dir,  // the directory could not be opened: error_errno says why
    refused, // a link that the kernel would not follow either: path is it
  } outcome = no_dir;
  GCharPtr path;     // the file's path as resolved (links followed)
  GCharPtr dir_path; // its directory's, for messages
  GCharPtr name;     // its name in dir
  UniqueFd dir;      // O_PATH descriptor of the directory: every step of a
                     // save is made relative to it
  UniqueFd file;     // O_PATH descriptor of the old file itself, if any
  struct stat st {}; // its status, when lookup_errno is 0
  int lookup_errno = ENOENT; // ENOENT: nothing at that name
  int error_errno = 0;
};

// Follows the symbolic links of path to the file a save of it replaces, a
// dangling last one included, and opens that file's directory. A link in a
// sticky world-writable directory is followed only when it belongs to the
// process's effective uid or to the owner of that directory, the kernel's
// rule for protected symlinks, whatever the system's setting of it.
void resolve_target(const gchar *path, Target *target);

} // namespace zvconf
