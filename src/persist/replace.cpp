// The one durable write path: a temporary file of the library's own beside
// the target, given the old file's owner, attributes and mode before any
// data, written and flushed, renamed over the target, then the directory
// flushed so that the rename itself survives a power cut. Every step is
// made relative to the target's directory, held open from the start.
// SPDX-License-Identifier: MIT
#include "persist/replace.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "common/log.hpp"
#include "common/unique_fd.hpp"
#include "persist/attributes.hpp"
#include "persist/target.hpp"
#include "persist/temp_file.hpp"

namespace zvconf {

namespace {

void set_error(GError **error, int err, const char *format, ...)
    G_GNUC_PRINTF(3, 4);

void set_error(GError **error, int err, const char *format, ...) {
  va_list args;
  va_start(args, format);
  GCharPtr message(g_strdup_vprintf(format, args));
  va_end(args);
  g_set_error_literal(error, G_FILE_ERROR, g_file_error_from_errno(err),
                      message.get());
}

GCharPtr shown(const gchar *path) {
  return GCharPtr(g_filename_display_name(path));
}

GCharPtr shown_in(const Target &target, const gchar *name) {
  GCharPtr path(g_build_filename(target.dir_path.get(), name, nullptr));
  return shown(path.get());
}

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

// Opened for reading only here: a directory the saver may write but not
// read (a drop-box) is saved into all the same, only its flush is missed.
void flush_directory(const Target &target, DirectoryFlush *told) {
  UniqueFd fd(
      openat(target.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    if (told != nullptr)
      *told = {true, false, errno};
    else
      log::dir_open_failed(target.dir_path.get(), errno);
    return;
  }
  if (fsync(fd.get()) != 0) {
    if (told != nullptr)
      *told = {true, true, errno};
    else
      log::dir_sync_failed(target.dir_path.get(), errno);
  }
}

} // namespace

bool replace_file(const gchar *path, const gchar *data, gsize length,
                  GError **error, const ReplaceHooks &hooks) {
  Target target;
  resolve_target(path, &target);
  if (target.outcome == Target::refused) {
    set_error(error, EACCES, "Failed to replace file “%s”: %s",
              shown(target.path.get()).get(), g_strerror(EACCES));
    return false;
  }
  if (target.outcome == Target::no_dir) {
    // Where GLib would have failed too: creating its temporary file there.
    TempName name;
    first_temp_name(target.name.get(), &name);
    set_error(error, target.error_errno, "Failed to create file “%s”: %s",
              shown_in(target, name.text).get(),
              g_strerror(target.error_errno));
    return false;
  }
  const bool existed = target.lookup_errno == 0;
  if (existed && !S_ISREG(target.st.st_mode)) {
    // Renaming over a device, a FIFO or a directory would put a regular
    // file in its place.
    set_error(error, EINVAL, "Failed to replace file “%s”: Not a regular file",
              shown(target.path.get()).get());
    return false;
  }

  // When the old file could not be looked at, nothing can be copied from it,
  // but it may well be there: the new file is then made as narrow as an
  // old one's copy starts out.
  const bool maybe_existed = existed || (target.lookup_errno != ENOENT &&
                                         target.lookup_errno != ENOTDIR);
  TempFile temp;
  int err = 0;
  if (!create_temp_file(target.dir.get(), target.name.get(), maybe_existed,
                        &temp, &err)) {
    set_error(error, err, "Failed to create file “%s”: %s",
              shown_in(target, temp.name.text).get(), g_strerror(err));
    return false;
  }
  if (existed)
    copy_attributes(temp.fd.get(), target, temp.have_st ? &temp.st : nullptr);

  const char *step = nullptr;
  if (!write_all(temp.fd.get(), data, length, &err))
    step = "write";
  else if (fsync(temp.fd.get()) != 0)
    step = "fsync", err = errno;
  if (step != nullptr) {
    set_error(error, err, "Failed to write file “%s”: %s() failed: %s",
              shown_in(target, temp.name.text).get(), step, g_strerror(err));
  } else if (hooks.before_rename != nullptr &&
             !hooks.before_rename(target.path.get(), hooks.data, error)) {
    step = "hook";
  } else if (renameat(target.dir.get(), temp.name.text, target.dir.get(),
                      target.name.get()) != 0) {
    err = errno;
    step = "rename";
    set_error(error, err,
              "Failed to rename file “%s” to “%s”: g_rename() failed: %s",
              shown_in(target, temp.name.text).get(),
              shown(target.path.get()).get(), g_strerror(err));
  }
  if (step != nullptr) {
    unlinkat(target.dir.get(), temp.name.text, 0);
    return false;
  }
  // Closed only now: the lock must hold until the rename. The data is
  // flushed, so a failing close loses nothing.
  temp.fd.reset();
  flush_directory(target, hooks.flush);
  return true;
}

} // namespace zvconf
