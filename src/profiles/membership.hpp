// The two name tests that decide which groups belong to a collection. Both
// compare in place on the existing name, so a scan allocates nothing per
// group; the results equal comparing against a built "<prefix>." string.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <cstring>

namespace zvconf_impl {

// Counting and listing: the name begins with "<prefix>.", ASCII case ignored.
// Only '.' folds to '.', so checking it separately changes nothing.
inline bool is_listed_profile(const gchar *name, const gchar *prefix,
                              gsize prefix_len) {
  return g_ascii_strncasecmp(name, prefix, prefix_len) == 0 &&
         name[prefix_len] == '.';
}

// Finding: the name begins with "<prefix>." exactly, case included.
inline bool is_exact_profile(const gchar *name, const gchar *prefix,
                             gsize prefix_len) {
  return std::strncmp(name, prefix, prefix_len) == 0 && name[prefix_len] == '.';
}

} // namespace zvconf_impl
