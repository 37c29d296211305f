// The names of the temporary files that saves of a file write beside it.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <climits>
#include <cstddef>
#include <string_view>

namespace zvconf {

// A save's temporary file is ".<name>.zvsave-XXXXXX" beside the file, with
// six letters or digits: hidden, never GLib's "<name>.XXXXXX", never a name
// one would give a file by hand, and one that tells whose it is. A very long
// name is cut so that the whole stays within NAME_MAX.
inline constexpr std::string_view temp_tag = ".zvsave-";
inline constexpr size_t temp_random_length = 6;

struct TempName {
  char text[NAME_MAX + 1];
};

// ".<name>.zvsave-" for the file base name given, in *prefix; its length.
size_t temp_prefix(const gchar *base, TempName *prefix);

// A random name for a temporary file of base.
void random_temp_name(const gchar *base, TempName *name);

// Whether entry is the name of a temporary file that prefix (from
// temp_prefix) begins.
bool is_temp_name(std::string_view entry, std::string_view prefix);

} // namespace zvconf
