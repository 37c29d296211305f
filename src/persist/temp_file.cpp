// The saver's side of the leftover protocol: the fixed name first, then the
// series, then random names; each created exclusively, locked at once, and
// checked to be still linked once locked.
// SPDX-License-Identifier: MIT
#include "persist/temp_file.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "persist/leftovers.hpp"

namespace zvconf {

namespace {

// Random names tried before giving up, as g_mkstemp.
constexpr int max_random_attempts = 100;

// Outcome of one try at one name.
enum class Try { made, taken, failed };

Try try_name(int dir_fd, mode_t mode, TempFile *temp, int *err) {
  temp->fd.reset(openat(dir_fd, temp->name.text,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        mode));
  if (!temp->fd) {
    *err = errno;
    return *err == EEXIST ? Try::taken : Try::failed;
  }
  if (flock(temp->fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    // A registration is removing it as a dead saver's; let it.
    temp->fd.reset();
    return Try::taken;
  }
  // Other flock failures mean a file system without locks: go on, the
  // file is then never taken for a dead saver's either.
  temp->have_st = fstat(temp->fd.get(), &temp->st) == 0;
  if (temp->have_st && temp->st.st_nlink == 0) {
    // A registration took it for a dead saver's between our open and our
    // lock, and removed it.
    temp->fd.reset();
    return Try::taken;
  }
  return Try::made;
}

} // namespace

void first_temp_name(const gchar *base, TempName *name) {
  temp_name(base, 0, name);
}

bool create_temp_file(int dir_fd, const gchar *base, bool existed,
                      TempFile *temp, int *err) {
  // umask() itself cannot be read without changing it for every thread.
  const mode_t create_mode = existed ? 0600 : 0666;
  for (int index = 0; index <= temp_series_length; ++index) {
    temp_name(base, index, &temp->name);
    // A dead saver's file under the name is removed and the name taken
    // again, once: a name that keeps coming back is another saver's.
    for (int round = 0; round < 2; ++round) {
      const Try result = try_name(dir_fd, create_mode, temp, err);
      if (result == Try::made)
        return true;
      if (result == Try::failed)
        return false;
      if (round == 0 && !remove_if_dead(dir_fd, temp->name.text))
        break;
    }
  }
  for (int attempt = 0; attempt < max_random_attempts; ++attempt) {
    random_temp_name(base, &temp->name);
    const Try result = try_name(dir_fd, create_mode, temp, err);
    if (result == Try::made)
      return true;
    if (result == Try::failed)
      return false;
  }
  *err = EEXIST;
  return false;
}

} // namespace zvconf
