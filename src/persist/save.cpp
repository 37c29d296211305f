// Crash-safe replacing of a file: temporary file, flushed, renamed over the
// target, then the directory flushed so the rename itself survives a power
// loss. save_conf and zv_conf_synch write a handle's key file through it.
// SPDX-License-Identifier: MIT
#include "persist/replace.hpp"
#include "persist/save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/glib_ptr.hpp"
#include "common/lock.hpp"
#include "common/log.hpp"
#include "registry/conf.hpp"

namespace zvconf {

namespace {

// Same bound as the kernel's, so a link loop ends like it would for open().
constexpr int max_link_depth = 40;

// The file a save must replace. Renaming over a symbolic link would turn it
// into a regular file and leave the real file stale (on devices whose /etc
// links into a data partition the change is then lost at the next boot), so
// follow the links, a dangling last one included, to the file they name.
// The last look at the target is also its status (an lstat of what is not a
// link is its stat), so the save needs no second one: *st is filled and
// *exists set.
GCharPtr resolve_target(const gchar *path, struct stat *st, bool *exists) {
  GCharPtr target(g_strdup(path));
  for (int depth = 0; depth < max_link_depth; ++depth) {
    if (lstat(target.get(), st) != 0) {
      *exists = false;
      return target;
    }
    if (!S_ISLNK(st->st_mode)) {
      *exists = true;
      return target;
    }
    GCharPtr link(g_file_read_link(target.get(), nullptr));
    if (!link)
      break;
    if (!g_path_is_absolute(link.get())) {
      GCharPtr dir(g_path_get_dirname(target.get()));
      link.reset(g_build_filename(dir.get(), link.get(), nullptr));
    }
    target = std::move(link);
  }
  // Still a link (too deep, or unreadable): what it leads to, if anything.
  *exists = stat(target.get(), st) == 0;
  return target;
}

void flush_directory(const gchar *file) {
  GCharPtr directory(g_path_get_dirname(file));
  int fd = open(directory.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    log::dir_open_failed(directory.get(), errno);
    return;
  }
  if (fsync(fd) != 0)
    log::dir_sync_failed(directory.get(), errno);
  close(fd);
}

} // namespace

bool replace_file(const gchar *path, const gchar *data, gsize length,
                  GError **error, const ReplaceHooks &hooks) {
  struct stat before;
  bool existed = false;
  GCharPtr target = resolve_target(path, &before, &existed);

  // The replacement keeps the file's permission bits: a 0600 file holding
  // credentials must not come back world-readable.
  const mode_t mode = existed ? (before.st_mode & 07777) : 0666;

  if (hooks.before_rename != nullptr &&
      !hooks.before_rename(target.get(), hooks.data, error))
    return false;

  // CONSISTENT|DURABLE without ONLY_EXISTING: the new content is flushed
  // before the rename also when the old file was empty or missing.
  if (!g_file_set_contents_full(
          target.get(), data, static_cast<gssize>(length),
          static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                             G_FILE_SET_CONTENTS_DURABLE),
          static_cast<int>(mode), error))
    return false;

  // The umask may have cleared bits of the old mode; it can only clear them,
  // so the file was never more open than before.
  struct stat after;
  if (existed && stat(target.get(), &after) == 0 &&
      (after.st_mode & 07777) != mode)
    chmod(target.get(), mode);

  flush_directory(target.get());
  return true;
}

gint save_conf(ZvConf *conf) {
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(conf->key_file, &length, nullptr));
  GErrorOut error;
  if (!replace_file(conf->path, data.get(), length, error.out())) {
    log::gerror(error.get());
    return ZV_CONF_ERROR;
  }
  return ZV_CONF_OK;
}

} // namespace zvconf

using namespace zvconf;

extern "C" gint zv_conf_synch(ZvConf *conf) {
  ZV_CHECK_ARG(conf != nullptr, ZV_CONF_ERROR);
  RecLock guard(conf->lock);
  return save_conf(conf);
}
