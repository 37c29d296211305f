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

#include <cstring>

#include "common/unique_fd.hpp"
#include "persist/target.hpp"
#include "persist/temp_names.hpp"

namespace zvconf {

namespace {

// Removes name from the directory if it is a regular file that nobody
// holds locked, and still the file that was locked when it is removed.
void remove_if_dead(int dir_fd, const char *name) {
  UniqueFd fd(openat(
      dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd)
    return;
  struct stat locked;
  struct stat now;
  if (fstat(fd.get(), &locked) == 0 && S_ISREG(locked.st_mode) &&
      flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
      fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == locked.st_dev && now.st_ino == locked.st_ino)
    unlinkat(dir_fd, name, 0);
}

} // namespace

void remove_dead_temporaries(const gchar *path) {
  Target target;
  resolve_target(path, &target);
  if (target.outcome != Target::found)
    return;
  TempName prefix;
  const size_t prefix_length = temp_prefix(target.name.get(), &prefix);

  // Read with getdents64 into a buffer on the stack: opendir's 32 KiB
  // buffer from the heap, and the fstat it makes, cost a registration more
  // than the reading itself.
  UniqueFd dir_fd(
      openat(target.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd)
    return;
  // Asked only once there is something to remove: nearly every directory
  // has nothing, and a registration should not pay for the question.
  int writable = -1;
  alignas(struct dirent64) char buffer[8192];
  ssize_t got;
  while (writable != 0 &&
         (got = getdents64(dir_fd.get(), buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto *entry =
          reinterpret_cast<const struct dirent64 *>(buffer + at);
      at += entry->d_reclen;
      if (!is_temp_name(entry->d_name,
                        std::string_view(prefix.text, prefix_length)))
        continue;
      if (writable < 0)
        writable = faccessat(target.dir.get(), ".", W_OK, 0) == 0;
      if (writable == 0)
        break;
      remove_if_dead(target.dir.get(), entry->d_name);
    }
  }
}

} // namespace zvconf
