// The saver's side of the leftover protocol: the fixed name first, then the
// series, then random names; each created exclusively, locked at once, and
// checked to be still linked once locked.
// SPDX-License-Identifier: MIT
#include "persist/temp_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "common/log.hpp"
#include "persist/leftovers.hpp"

namespace zvconf_impl {

namespace {

// Random names tried before giving up, as g_mkstemp.
constexpr int max_random_attempts = 100;

// Owner-only until the lock is held: a file another user could open, it
// could lock first, and every saver would walk on to the next name.
constexpr mode_t create_mode = 0600;

// Outcome of one try at one name.
enum class Try { made, taken, failed };

Try try_name(int dir_fd, TempFile *temp, int *err) {
  temp->fd.reset(openat(dir_fd, temp->name.text,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        create_mode));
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
  if (fstat(temp->fd.get(), &temp->st) != 0) {
    *err = errno;
    unlinkat(dir_fd, temp->name.text, 0);
    temp->fd.reset();
    return Try::failed;
  }
  if (temp->st.st_nlink == 0) {
    // A registration took it for a dead saver's between our open and our
    // lock, and removed it.
    temp->fd.reset();
    return Try::taken;
  }
  return Try::made;
}

} // namespace

bool create_temp_file(const Target &target, TempFile *temp, GError **error) {
  const int dir_fd = target.dir.get();
  const gchar *base = target.name.get();
  int err = EEXIST;
  Try result = Try::taken;
  for (int index = 0; index <= temp_series_length; ++index) {
    temp_name(base, index, &temp->name);
    // A dead saver's file under the name is removed and the name taken
    // again, once: a name that keeps coming back is another saver's.
    for (int round = 0; round < 2; ++round) {
      result = try_name(dir_fd, temp, &err);
      if (result != Try::taken)
        break;
      if (round == 0 && !remove_if_dead(dir_fd, temp->name.text))
        break;
    }
    if (result != Try::taken)
      break;
  }
  for (int attempt = 0; result == Try::taken && attempt < max_random_attempts;
       ++attempt) {
    random_temp_name(base, &temp->name);
    result = try_name(dir_fd, temp, &err);
  }
  if (result == Try::made)
    return true;
  reason::not_created(error, err, path_beside(target, temp->name.text).get());
  return false;
}

void discard_temp_file(const Target &target, TempFile *temp) {
  if (unlinkat(target.dir.get(), temp->name.text, 0) != 0 && errno != ENOENT)
    (void)ftruncate(temp->fd.get(), 0);
  temp->fd.reset();
}

} // namespace zvconf_impl
