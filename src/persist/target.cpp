// Resolving a save's target and naming its temporary files.
// SPDX-License-Identifier: MIT
#include "persist/target.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace zvconf {

namespace {

// Same bound as the kernel's, so a link loop ends like it would for open().
constexpr int max_link_depth = 40;

bool is_random_char(char c) { return g_ascii_isalnum(c); }

} // namespace

// Renaming over a symbolic link would turn it into a regular file and leave
// the real file stale (on devices whose /etc links into a data partition the
// change is then lost at the next boot), so the links are followed. The last
// look at the target is also its status (an lstat of what is not a link is
// its stat), so the save needs no second one.
GCharPtr resolve_target(const gchar *path, struct stat *st, int *lookup_errno) {
  GCharPtr target(g_strdup(path));
  for (int depth = 0; depth < max_link_depth; ++depth) {
    if (lstat(target.get(), st) != 0) {
      *lookup_errno = errno;
      return target;
    }
    if (!S_ISLNK(st->st_mode)) {
      *lookup_errno = 0;
      return target;
    }
    GCharPtr link(g_file_read_link(target.get(), nullptr));
    if (!link)
      break;
    if (!g_path_is_absolute(link.get())) {
      GCharPtr dir(g_path_get_dirname(target.get()));
      link.reset(g_build_filename(dir.get(), link.get(), nullptr));
    }
    target = std::move(link);
  }
  // Still a link (too deep, or unreadable): what it leads to, if anything.
  *lookup_errno = stat(target.get(), st) == 0 ? 0 : errno;
  return target;
}

GCharPtr temp_prefix(const gchar *base) {
  const size_t room = NAME_MAX - 1 - temp_tag.size() - temp_random_length;
  const size_t keep = std::min(strlen(base), room);
  return GCharPtr(g_strdup_printf(".%.*s%.*s", static_cast<int>(keep), base,
                                  static_cast<int>(temp_tag.size()),
                                  temp_tag.data()));
}

bool is_temp_name(std::string_view entry, std::string_view prefix) {
  // In place, not through substr, which may throw.
  if (entry.size() != prefix.size() + temp_random_length ||
      memcmp(entry.data(), prefix.data(), prefix.size()) != 0)
    return false;
  for (size_t at = prefix.size(); at < entry.size(); ++at)
    if (!is_random_char(entry[at]))
      return false;
  return true;
}

} // namespace zvconf
