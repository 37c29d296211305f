// The saver's side of the leftover protocol: create, lock at once, and
// check that the file is still linked once locked.
// SPDX-License-Identifier: MIT
#include "persist/temp_file.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace zvconf {

namespace {

// Tries before giving up on finding a free temporary name, as g_mkstemp.
constexpr int max_create_attempts = 100;

} // namespace

void first_temp_name(const gchar *base, TempName *name) {
  random_temp_name(base, name);
}

bool create_temp_file(int dir_fd, const gchar *base, bool existed,
                      TempFile *temp, int *err) {
  // umask() itself cannot be read without changing it for every thread.
  const mode_t create_mode = existed ? 0600 : 0666;
  *err = EEXIST;
  for (int attempt = 0; attempt < max_create_attempts; ++attempt) {
    random_temp_name(base, &temp->name);
    temp->fd.reset(openat(dir_fd, temp->name.text,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          create_mode));
    if (!temp->fd) {
      *err = errno;
      if (*err == EEXIST)
        continue;
      return false;
    }
    if (flock(temp->fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      // A registration is removing it as a dead saver's; let it.
      temp->fd.reset();
      continue;
    }
    // Other flock failures mean a file system without locks: go on, the
    // file is then never taken for a dead saver's either.
    temp->have_st = fstat(temp->fd.get(), &temp->st) == 0;
    if (temp->have_st && temp->st.st_nlink == 0) {
      // A registration took it for a dead saver's between our open and our
      // lock, and removed it.
      temp->fd.reset();
      continue;
    }
    return true;
  }
  *err = EEXIST;
  return false;
}

} // namespace zvconf
