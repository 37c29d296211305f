// Creating the temporary file of a save, marked as a live saver's.
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include "common/unique_fd.hpp"
#include "persist/temp_names.hpp"

namespace zvconf {

struct TempFile {
  UniqueFd fd;       // open for writing, under an exclusive flock
  TempName name;     // its name in the directory
  struct stat st {}; // its status, when have_st
  bool have_st = false;
};

// The name a save of base tries first: what failing to create it means.
void first_temp_name(const gchar *base, TempName *name);

// Creates a temporary file for a save of base in dir_fd, under an flock
// that marks it as a live saver's: a registration removes only unlocked
// ones, which dead savers left. The names are tried in the order of
// temp_names.hpp; a dead saver's file under a fixed name is removed and the
// name taken. Mode 0600 where the old file exists (it is
// not yet what that file was), 0666 for a new file, so that the umask or
// the directory's default ACL applies. False with *err set (and *temp's
// name the last one tried) when none could be made.
bool create_temp_file(int dir_fd, const gchar *base, bool existed,
                      TempFile *temp, int *err);

} // namespace zvconf
