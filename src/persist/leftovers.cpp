// Finding and removing the temporary files of dead savers. A saver holds an
// flock on its temporary file from just after creating it until after the
// rename; a file of the library's naming that nobody holds is a dead
// saver's, or one about to be, and the saver checks for that after taking
// its lock.
// SPDX-License-Identifier: MIT
#include "persist/leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/glib_ptr.hpp"
#include "common/log.hpp"
#include "common/unique_fd.hpp"
#include "persist/target.hpp"
#include "persist/temp_names.hpp"

namespace zvconf_impl {

namespace {

// Asked only once there is something to remove: nearly every directory has
// nothing, and a registration should not pay for the question.
bool is_writable(int dir_fd) { return faccessat(dir_fd, ".", W_OK, 0) == 0; }

// The fixed name and the series, once the fixed name is known to exist.
void remove_fixed_and_series(int dir_fd, const gchar *base) {
  if (!is_writable(dir_fd))
    return;
  TempName name;
  for (int index = 0; index <= temp_series_length; ++index) {
    temp_name(base, index, &name);
    remove_if_dead(dir_fd, name.text);
  }
}

void remove_listed(const Target &target) {
  const int dir_fd = target.dir.get();
  TempName stem;
  const size_t stem_length = temp_stem(target.name.get(), &stem);
  const std::string_view stem_view(stem.text, stem_length);
  // A directory that may not be read cannot be listed (it is held as
  // O_PATH then). Read with getdents64 into a buffer on the stack:
  // opendir's 32 KiB buffer from the heap, and the fstat it makes, cost more
  // than the reading itself.
  if (!target.dir_readable)
    return;
  int writable = -1;
  alignas(struct dirent64) char buffer[8192];
  ssize_t got;
  while (writable != 0 &&
         (got = getdents64(dir_fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto *entry =
          reinterpret_cast<const struct dirent64 *>(buffer + at);
      at += entry->d_reclen;
      if (temp_kind(entry->d_name, stem_view) == TempKind::none)
        continue;
      if (writable < 0)
        writable = is_writable(dir_fd);
      if (writable == 0)
        break;
      remove_if_dead(dir_fd, entry->d_name);
    }
  }
}

} // namespace

bool remove_if_dead(int dir_fd, const char *name) {
  // Looked at before it is opened: opening a device can have effects of
  // its own, and a FIFO is nobody's temporary file.
  struct stat seen;
  if (fstatat(dir_fd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(seen.st_mode))
    return false;
  UniqueFd fd(openat(
      dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd)
    return false;
  struct stat locked;
  struct stat now;
  return fstat(fd.get(), &locked) == 0 && S_ISREG(locked.st_mode) &&
         flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
         fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == locked.st_dev && now.st_ino == locked.st_ino &&
         unlinkat(dir_fd, name, 0) == 0;
}

namespace {

// The fixed name beside the path's last component, and its directory, both
// built in buffers of the caller's: a registration pays no allocation.
struct FileNames {
  char fixed[PATH_MAX];   // "<dir>/.<name>.zvsave", or the bare name
  char dir_dot[PATH_MAX]; // "<dir>/.", or "."
  bool fits = false;      // both fitted in PATH_MAX
};

void file_names(const gchar *path, FileNames *names) {
  const gchar *slash = strrchr(path, '/');
  const gchar *base = slash != nullptr ? slash + 1 : path;
  const size_t prefix = static_cast<size_t>(base - path);
  TempName fixed;
  const size_t fixed_length = temp_stem(base, &fixed);
  names->fits = prefix + fixed_length < PATH_MAX && prefix + 2 < PATH_MAX;
  if (!names->fits)
    return;
  memcpy(names->fixed, path, prefix);
  memcpy(names->fixed + prefix, fixed.text, fixed_length + 1);
  memcpy(names->dir_dot, path, prefix);
  names->dir_dot[prefix] = '.';
  names->dir_dot[prefix + 1] = '\0';
}

bool no_directory(GError **error, const gchar *path) {
  reason::directory_unreachable(error, errno, path);
  return false;
}

} // namespace

bool remove_dead_temporaries(const gchar *path, LeftoverScan scan,
                             GError **error) {
  if (scan == LeftoverScan::fixed_names_of_file) {
    FileNames names;
    file_names(path, &names);
    if (names.fits) {
      struct stat st;
      if (fstatat(AT_FDCWD, names.fixed, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
      UniqueFd dir(open(names.dir_dot, O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!dir)
        return no_directory(error, path);
      const gchar *slash = strrchr(path, '/');
      remove_fixed_and_series(dir.get(), slash != nullptr ? slash + 1 : path);
      return true;
    }
    // Too long to look at by path: relative to the directory, as a save
    // reaches it.
  }
  Target target;
  if (!resolve_target(path, &target, error))
    return false;
  if (scan == LeftoverScan::whole_directory) {
    remove_listed(target);
    return true;
  }
  TempName fixed;
  temp_name(target.name.get(), 0, &fixed);
  struct stat st;
  if (fstatat(target.dir.get(), fixed.text, &st, AT_SYMLINK_NOFOLLOW) == 0)
    remove_fixed_and_series(target.dir.get(), target.name.get());
  return true;
}

} // namespace zvconf_impl
