// Creating the temporary file of a save, marked as a live saver's.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>
#include <sys/stat.h>

#include "common/unique_fd.hpp"
#include "persist/target.hpp"
#include "persist/temp_names.hpp"

namespace zvconf_impl {

struct TempFile {
  UniqueFd fd;       // open for writing, under an exclusive flock
  TempName name;     // its name in the directory
  struct stat st {}; // its status once locked
};

// Creates a temporary file for a save of target in its directory, under an
// flock that marks it as a live saver's: a registration removes only
// unlocked ones, which dead savers left. The names are tried in the order
// of temp_names.hpp; a dead saver's file under a fixed name is removed and
// the name taken. Created 0600, so that no other user can open it (and hold
// a lock on it) before the saver holds its own: the caller gives it its
// mode once it is locked. False with *error set, worded as GLib words its
// file errors, when none could be made.
bool create_temp_file(const Target &target, TempFile *temp, GError **error);

// Gets rid of a temporary file that will not be renamed: removed, or where
// it cannot be (an append-only directory), emptied, so that failed saves
// leave no copies of the data behind.
void discard_temp_file(const Target &target, TempFile *temp);

} // namespace zvconf_impl
