// The one durable write path: a temporary file of the library's own beside
// the target, given the old file's owner, attributes and mode before any
// data, written and flushed, renamed over the target, then the directory
// flushed so that the rename itself survives a power cut. Every step is
// made relative to the target's directory, held open from the start.
// SPDX-License-Identifier: MIT
#include "persist/replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/log.hpp"
#include "persist/attributes.hpp"
#include "persist/target.hpp"
#include "persist/temp_file.hpp"

namespace zvconf_impl {

namespace {

bool write_all(int fd, const gchar *data, gsize length, int *err) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      *err = errno;
      return false;
    }
    data += n;
    length -= static_cast<gsize>(n);
  }
  return true;
}

bool write_error(GError **error, const Target &target, const TempFile &temp,
                 const char *step, int err) {
  reason::not_written(error, err, path_beside(target, temp.name.text).get(),
                      step);
  return false;
}

bool rename_error(GError **error, const Target &target, const TempFile &temp,
                  int err) {
  reason::not_renamed(error, err, path_beside(target, temp.name.text).get(),
                      target.path.get());
  return false;
}

// Everything between the temporary file's creation and the rename; false
// with *error when the file must not replace the target.
bool fill_and_rename(const Target &target, const OldAttributes &old,
                     TempFile *temp, const gchar *data, gsize length,
                     GError **error, const ReplaceHooks &hooks) {
  const int fd = temp->fd.get();
  if (target.exists) {
    if (!give_old_attributes(fd, target, old, temp->st, error))
      return false;
  } else {
    give_new_file_mode(fd, target, temp->st);
  }
  int err = 0;
  if (!write_all(fd, data, length, &err))
    return write_error(error, target, *temp, "write", err);
  if (fsync(fd) != 0)
    return write_error(error, target, *temp, "fsync", errno);
  if (hooks.before_rename != nullptr &&
      !hooks.before_rename(target.path.get(), hooks.data, error))
    return false;
  if (renameat(target.dir.get(), temp->name.text, target.dir.get(),
               target.name.get()) != 0)
    return rename_error(error, target, *temp, errno);
  return true;
}

void record_failed_flush(const ReplaceHooks &hooks, const Target &target,
                         bool opened, int err) {
  if (hooks.flush == nullptr)
    return;
  hooks.flush->failed = true;
  hooks.flush->opened = opened;
  hooks.flush->err = err;
  hooks.flush->directory.reset(g_strdup(target.dir_path.get()));
}

} // namespace

bool replace_file(const gchar *path, const gchar *data, gsize length,
                  GError **error, const ReplaceHooks &hooks) {
  Target target;
  if (!resolve_target(path, &target, error))
    return false;
  if (target.exists && !S_ISREG(target.st.st_mode)) {
    // Renaming over a device, a FIFO or a directory would put a regular
    // file in its place.
    reason::not_regular_target(error, target.path.get());
    return false;
  }
  OldAttributes old;
  if (target.exists && !read_old_attributes(target, &old, error))
    return false;

  TempFile temp;
  if (!create_temp_file(target, &temp, error))
    return false;
  if (!fill_and_rename(target, old, &temp, data, length, error, hooks)) {
    discard_temp_file(target, &temp);
    return false;
  }
  if (!target.dir_readable) {
    // A drop-box: the directory cannot be opened for its flush, which the
    // warning says; the file system's flush still makes the rename
    // durable. Before the close, while the lock still marks the file.
    record_failed_flush(hooks, target, false, target.dir_read_errno);
    (void)syncfs(temp.fd.get());
    return true;
  }
  // Closed only now: the lock must hold until the rename. The data is
  // flushed, so a failing close loses nothing.
  temp.fd.reset();
  if (fsync(target.dir.get()) != 0)
    record_failed_flush(hooks, target, true, errno);
  return true;
}

} // namespace zvconf_impl
