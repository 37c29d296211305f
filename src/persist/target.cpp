// Resolving a save's target: the link walk, one directory at a time.
// SPDX-License-Identifier: MIT
#include "persist/target.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zvconf {

namespace {

// Same bound as the kernel's, so a link loop ends like it would for open().
constexpr int max_link_depth = 40;

// The kernel's rule for links in sticky world-writable directories (such as
// /tmp), where anyone may plant one under a name another user will open.
// The library follows links itself, so the kernel never applies its rule to
// a save, and a save by root through a planted link would replace any file
// root can write. The rule is applied whether or not the system turned it
// on for open(): a save must not be the way round it.
bool may_follow(int dir_fd, const struct stat &link) {
  struct stat dir;
  if (fstat(dir_fd, &dir) != 0)
    return false;
  constexpr mode_t open_sticky = S_ISVTX | S_IWOTH;
  return (dir.st_mode & open_sticky) != open_sticky ||
         link.st_uid == geteuid() || link.st_uid == dir.st_uid;
}

// The text of the link name in dir_fd, or null. size is what its status
// said, which some file systems leave at 0.
GCharPtr read_link(int dir_fd, const gchar *name, off_t size) {
  gsize room = size > 0 ? static_cast<gsize>(size) + 1 : 256;
  for (int attempt = 0; attempt < 8; ++attempt, room *= 2) {
    GCharPtr text(static_cast<gchar *>(g_malloc(room)));
    const ssize_t got = readlinkat(dir_fd, name, text.get(), room);
    if (got < 0)
      return nullptr;
    if (static_cast<gsize>(got) < room) {
      text.get()[got] = '\0';
      return text;
    }
  }
  errno = ENAMETOOLONG;
  return nullptr;
}

} // namespace

// Renaming over a symbolic link would turn it into a regular file and leave
// the real file stale (on devices whose /etc links into a data partition the
// change is then lost at the next boot), so the links are followed.
void resolve_target(const gchar *path, Target *target) {
  target->path.reset(g_strdup(path));
  for (int depth = 0;; ++depth) {
    GCharPtr dir_path(g_path_get_dirname(target->path.get()));
    // A link to a name in its own directory keeps the directory open.
    if (!target->dir || strcmp(dir_path.get(), target->dir_path.get()) != 0) {
      target->dir.reset(open(dir_path.get(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      target->dir_path = std::move(dir_path);
      if (!target->dir) {
        target->error_errno = errno;
        target->name.reset(g_path_get_basename(target->path.get()));
        target->outcome = Target::no_dir;
        return;
      }
    }
    target->name.reset(g_path_get_basename(target->path.get()));
    target->outcome = Target::found;
    // The old file through a descriptor of its own: its status and its
    // attributes are then the same file's, whatever renames happen.
    target->file.reset(openat(target->dir.get(), target->name.get(),
                              O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!target->file || fstat(target->file.get(), &target->st) != 0) {
      target->lookup_errno = errno;
      target->file.reset();
      return;
    }
    if (!S_ISLNK(target->st.st_mode)) {
      target->lookup_errno = 0;
      return;
    }
    target->file.reset();
    if (depth == max_link_depth) {
      // Still a link after as many as the kernel follows.
      target->lookup_errno = ELOOP;
      return;
    }
    if (!may_follow(target->dir.get(), target->st)) {
      target->outcome = Target::refused;
      return;
    }
    GCharPtr link =
        read_link(target->dir.get(), target->name.get(), target->st.st_size);
    if (!link) {
      target->lookup_errno = errno;
      return;
    }
    if (!g_path_is_absolute(link.get()))
      link.reset(g_build_filename(target->dir_path.get(), link.get(), nullptr));
    target->path = std::move(link);
  }
}

} // namespace zvconf
