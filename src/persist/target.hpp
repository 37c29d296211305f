// Finding the file that a save replaces, and the names of the temporary
// files that saves of it write beside it.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>
#include <sys/stat.h>

#include <string_view>

#include "common/glib_ptr.hpp"

namespace zvconf {

// The file a save of path must replace: symbolic links followed, a dangling
// last one included, to the file they name. *st is its status when
// *lookup_errno is 0, else *lookup_errno says why there is none (ENOENT:
// nothing at that name).
GCharPtr resolve_target(const gchar *path, struct stat *st,
                        int *lookup_errno);

// A save's temporary file is ".<name>.zvsave-XXXXXX" beside the file, with
// six letters or digits: hidden, never GLib's "<name>.XXXXXX", never a name
// one would give a file by hand, and one that tells whose it is. A very long
// name is cut so that the whole stays within NAME_MAX.
inline constexpr std::string_view temp_tag = ".zvsave-";
inline constexpr size_t temp_random_length = 6;

// ".<name>.zvsave-" for the file base name given.
GCharPtr temp_prefix(const gchar *base);

// Whether entry is the name of a temporary file that prefix (from
// temp_prefix) begins.
bool is_temp_name(std::string_view entry, std::string_view prefix);

} // namespace zvconf
