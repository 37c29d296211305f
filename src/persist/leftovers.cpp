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
#include "common/unique_fd.hpp"
#include "persist/target.hpp"
#include "persist/temp_names.hpp"

namespace zvconf {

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

void remove_listed(int dir_fd, const gchar *base) {
  TempName stem;
  const size_t stem_length = temp_stem(base, &stem);
  const std::string_view stem_view(stem.text, stem_length);
  // Read with getdents64 into a buffer on the stack: opendir's 32 KiB
  // buffer from the heap, and the fstat it makes, cost more than the
  // reading itself.
  UniqueFd listing(openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing)
    return;
  int writable = -1;
  alignas(struct dirent64) char buffer[8192];
  ssize_t got;
  while (writable != 0 &&
         (got = getdents64(listing.get(), buffer, sizeof buffer)) > 0) {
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

void remove_dead_temporaries(const gchar *path, LeftoverScan scan) {
  Target target;
  resolve_target(path, &target);
  if (target.outcome != Target::found)
    return;
  if (scan == LeftoverScan::whole_directory) {
    remove_listed(target.dir.get(), target.name.get());
    return;
  }
  TempName fixed;
  temp_name(target.name.get(), 0, &fixed);
  struct stat st;
  if (fstatat(target.dir.get(), fixed.text, &st, AT_SYMLINK_NOFOLLOW) == 0)
    remove_fixed_and_series(target.dir.get(), target.name.get());
}

void remove_dead_temporaries_of_file(const gchar *path) {
  GCharPtr dir_path(g_path_get_dirname(path));
  GCharPtr base(g_path_get_basename(path));
  TempName fixed;
  temp_name(base.get(), 0, &fixed);
  // One look by path where the whole fits; relative to the directory
  // where it does not.
  struct stat st;
  const size_t length = strlen(dir_path.get()) + 1 + strlen(fixed.text);
  if (length < PATH_MAX) {
    GCharPtr at(g_build_filename(dir_path.get(), fixed.text, nullptr));
    if (fstatat(AT_FDCWD, at.get(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return;
  }
  UniqueFd dir(open(dir_path.get(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir)
    return;
  if (length >= PATH_MAX &&
      fstatat(dir.get(), fixed.text, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return;
  remove_fixed_and_series(dir.get(), base.get());
}

} // namespace zvconf
