// Resolving a save's target: the link walk, one directory at a time.
// SPDX-License-Identifier: MIT
#include "persist/target.hpp"

#include "common/log.hpp"
#include "persist/temp_names.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zvconf_impl {

namespace {

// The kernel's own bound, so a link loop ends as it would for open().
constexpr int max_links = 40;

// The kernel's rule for links in sticky world-writable directories (such as
// /tmp), where anyone may plant one under a name another user will open.
// The library follows the last component's links itself, so the kernel
// never applies its rule to them, and a save by root through a planted link
// would replace any file root can write. The rule is applied whether or not
// the system turned it on for open(): a save must not be the way round it.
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

// Opens dir_path as open() reaches a directory: "<dir>/." makes the kernel
// resolve every component, links included, as directories under its own
// rules. Readable where it may be, so that the same descriptor serves the
// flush; a directory that may only be searched and written (a drop-box) is
// held as O_PATH.
bool open_directory(Target *target) {
  GCharPtr dot(g_strconcat(target->dir_path.get(), "/.", nullptr));
  target->dir.reset(open(dot.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  target->dir_readable = static_cast<bool>(target->dir);
  if (target->dir_readable)
    return true;
  target->dir_read_errno = errno;
  if (errno != EACCES)
    return false;
  target->dir.reset(open(dot.get(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return static_cast<bool>(target->dir);
}

} // namespace

GCharPtr path_beside(const Target &target, const gchar *name) {
  const gchar *path = target.path.get();
  const gchar *slash = strrchr(path, '/');
  if (slash == nullptr)
    return GCharPtr(g_strdup(name));
  GCharPtr prefix(g_strndup(path, static_cast<gsize>(slash - path) + 1));
  return GCharPtr(g_strconcat(prefix.get(), name, nullptr));
}

// Renaming over a symbolic link would turn it into a regular file and leave
// the real file stale (on devices whose /etc links into a data partition the
// change is then lost at the next boot), so the links are followed.
bool resolve_target(const gchar *path, Target *target, GError **error) {
  target->path.reset(g_strdup(path));
  for (int links = 0;; ++links) {
    GCharPtr dir_path(g_path_get_dirname(target->path.get()));
    target->name.reset(g_path_get_basename(target->path.get()));
    // A link to a name in its own directory keeps the directory open.
    if (!target->dir || strcmp(dir_path.get(), target->dir_path.get()) != 0) {
      target->dir_path = std::move(dir_path);
      if (!open_directory(target)) {
        // Where GLib would have failed too: creating its temporary file.
        const int err = errno;
        TempName first;
        temp_name(target->name.get(), 0, &first);
        reason::not_created(error, err, path_beside(*target, first.text).get());
        return false;
      }
    }
    if (fstatat(target->dir.get(), target->name.get(), &target->st,
                AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) {
        target->exists = false;
        return true;
      }
      // Something may be there whose attributes a save cannot keep.
      reason::not_replaced(error, errno, target->path.get());
      return false;
    }
    if (!S_ISLNK(target->st.st_mode)) {
      target->exists = true;
      return true;
    }
    if (links == max_links) {
      reason::not_replaced(error, ELOOP, path);
      return false;
    }
    if (!may_follow(target->dir.get(), target->st)) {
      reason::not_replaced(error, EACCES, target->path.get());
      return false;
    }
    GCharPtr link =
        read_link(target->dir.get(), target->name.get(), target->st.st_size);
    if (!link) {
      reason::not_replaced(error, errno, target->path.get());
      return false;
    }
    if (!g_path_is_absolute(link.get()))
      link = path_beside(*target, link.get());
    target->path = std::move(link);
  }
}

} // namespace zvconf_impl
