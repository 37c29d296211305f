// The names of the temporary files that saves of a file write beside it.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <climits>
#include <cstddef>
#include <string_view>

namespace zvconf_impl {

// A save's temporary file is ".<name>.zvsave" beside the file: hidden,
// never GLib's "<name>.XXXXXX", never a name one would give a file by hand,
// and one that tells whose it is. Where that name is taken by a live saver
// (or by a file that cannot be removed), the series ".<name>.zvsave-1" to
// "-8" follows, and only then ".<name>.zvsave-XXXXXX" with six random
// letters or digits. A very long name is cut so that the longest of them
// stays within NAME_MAX, between whole characters where the name is valid
// UTF-8. Fixed names let a registration find a dead saver's
// file with one look, without listing the directory.
inline constexpr std::string_view temp_tag = ".zvsave";
inline constexpr int temp_series_length = 8;
inline constexpr size_t temp_random_length = 6;

struct TempName {
  char text[NAME_MAX + 1];
};

enum class TempKind { none, fixed, series, random };

// ".<name>.zvsave" for the file base name given, in *stem; its length.
size_t temp_stem(const gchar *base, TempName *stem);

// The fixed name (index 0) or the index-th of the series (1 to
// temp_series_length).
void temp_name(const gchar *base, int index, TempName *name);

// A random name.
void random_temp_name(const gchar *base, TempName *name);

// Which of the namings entry is, for a file whose stem (from temp_stem) is
// given.
TempKind temp_kind(std::string_view entry, std::string_view stem);

} // namespace zvconf_impl
