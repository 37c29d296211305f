// The one durable write path: a temporary file of the library's own beside
// the target, given the old file's owner, attributes and mode before any
// data, written and flushed, renamed over the target, then the directory
// flushed so that the rename itself survives a power cut.
// SPDX-License-Identifier: MIT
#include "persist/replace.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/log.hpp"
#include "persist/target.hpp"

namespace zvconf {

namespace {

// Tries before giving up on finding a free temporary name, as g_mkstemp.
constexpr int max_create_attempts = 100;

constexpr char acl_access[] = "system.posix_acl_access";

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

// Attributes that describe or vouch for the old bytes (an integrity hash, a
// signature, file capabilities granted to that content, overlayfs's own
// bookkeeping) would be false of the new ones.
bool describes_content(std::string_view name) {
  return name == "security.ima" || name == "security.evm" ||
         name == "security.capability" ||
         // Not starts_with or substr: they may throw.
         (name.size() >= 16 &&
          std::memcmp(name.data(), "trusted.overlay.", 16) == 0);
}

// Bytes from GLib's allocator: the library takes no memory from the C++
// runtime.
struct Bytes {
  GCharPtr data;
  size_t size = 0;

  void resize(size_t n) {
    data.reset(static_cast<gchar *>(g_malloc(n)));
    size = n;
  }
  bool empty() const { return size == 0; }
};

// The value of one attribute of path, or nothing.
Bytes read_attribute(const gchar *path, const char *name) {
  Bytes value;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t size = getxattr(path, name, nullptr, 0);
    if (size < 0)
      return {};
    value.resize(static_cast<size_t>(size));
    const ssize_t got = getxattr(path, name, value.data.get(), value.size);
    if (got >= 0) {
      value.size = static_cast<size_t>(got);
      return value;
    }
    if (errno != ERANGE) // changed size in between: ask again
      return {};
  }
  return {};
}

// The permission bits the owning group really has under an access ACL:
// its group:: entry limited by the mask. The mode's group bits show only
// the mask, which named entries may have widened.
mode_t acl_group_bits(const Bytes &acl, mode_t mode_group) {
  // The kernel's format: a 4-byte version, then entries of a 16-bit tag,
  // 16-bit permissions and a 32-bit id, little-endian.
  constexpr uint16_t group_obj = 0x04;
  constexpr uint16_t mask = 0x10;
  mode_t group = mode_group;
  mode_t limit = 07;
  for (size_t at = 4; at + 8 <= acl.size; at += 8) {
    const auto *e =
        reinterpret_cast<const unsigned char *>(acl.data.get() + at);
    const uint16_t tag = static_cast<uint16_t>(e[0] | e[1] << 8);
    const mode_t perm = static_cast<mode_t>(e[2] | e[3] << 8) & 07;
    if (tag == group_obj)
      group = perm;
    else if (tag == mask)
      limit = perm;
  }
  return group & limit;
}

// Gives the new file what the old one had, before any data is in it: owner
// and group, then the extended attributes (ACL and security labels among
// them), then the permission bits, since a change of owner clears set-id
// bits and setting an ACL rewrites the group bits. Each step is best effort
// and never fails the save, but a step that fails never leaves the new file
// more open than the old one was.
void copy_attributes(int fd, const gchar *target, const struct stat &old,
                     const struct stat *now) {
  mode_t mode = old.st_mode & 07777;

  const bool same_owner =
      now != nullptr && now->st_uid == old.st_uid && now->st_gid == old.st_gid;
  bool group_kept = true;
  if (!same_owner && fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not allowed to give it away: keep at least the group where one may.
    group_kept = now != nullptr && now->st_uid != old.st_uid &&
                 fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  }

  bool had_acl = false;
  const ssize_t size = listxattr(target, nullptr, 0);
  if (size > 0) {
    Bytes names;
    names.resize(static_cast<size_t>(size));
    const ssize_t got = listxattr(target, names.data.get(), names.size);
    for (size_t at = 0; got > 0 && at < static_cast<size_t>(got);) {
      const char *name = names.data.get() + at;
      const size_t length = strnlen(name, static_cast<size_t>(got) - at);
      at += length + 1;
      if (describes_content(std::string_view(name, length)))
        continue;
      const Bytes value = read_attribute(target, name);
      const bool is_acl = strcmp(name, acl_access) == 0;
      if (is_acl && value.empty())
        continue;
      const bool set =
          fsetxattr(fd, name, value.data.get(), value.size, 0) == 0;
      if (is_acl) {
        had_acl = true;
        if (!set) {
          const mode_t group =
              acl_group_bits(value, static_cast<mode_t>((mode >> 3) & 07));
          mode = (mode & ~static_cast<mode_t>(070)) | (group << 3);
        }
      }
    }
  }
  // Without an ACL of its own the old file must not gain one: a default
  // ACL of the directory may have given the new file entries it lacked.
  if (!had_acl)
    fremovexattr(fd, acl_access);

  if (!group_kept) {
    // The group bits would apply to another group than they were meant
    // for: grant it no more than everybody had.
    mode &= ~(static_cast<mode_t>(070) & ~((mode & 07) << 3));
    mode &= ~static_cast<mode_t>(S_ISGID);
  }

  // Setting an ACL rewrote the group bits, so the mode is set after it.
  if (had_acl || now == nullptr || (now->st_mode & 07777) != mode)
    fchmod(fd, mode);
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

GCharPtr random_suffix() {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  gchar suffix[temp_random_length + 1];
  for (size_t i = 0; i < temp_random_length; ++i)
    suffix[i] = letters[g_random_int_range(0, sizeof letters - 1)];
  suffix[temp_random_length] = '\0';
  return GCharPtr(g_strdup(suffix));
}

// A temporary file of the library's own beside target, open for writing,
// under an flock that marks it as a live save's: a registration removes
// only the unlocked ones, which dead savers left. *st is its status, when
// fstat could tell. Returns -1 with *error set.
int create_temp(const gchar *target, bool existed, GCharPtr *temp,
                struct stat *st, bool *have_st, GError **error) {
  GCharPtr dir(g_path_get_dirname(target));
  GCharPtr base(g_path_get_basename(target));
  GCharPtr prefix = temp_prefix(base.get());
  // 0600 while it is not yet what the old file was; a new file gets 0666 so
  // that open() applies the umask or the directory's default ACL (umask()
  // itself cannot be read without changing it for every thread).
  const mode_t create_mode = existed ? 0600 : 0666;
  int err = EEXIST;
  for (int attempt = 0; attempt < max_create_attempts; ++attempt) {
    GCharPtr name(g_strconcat(prefix.get(), random_suffix().get(), nullptr));
    temp->reset(g_build_filename(dir.get(), name.get(), nullptr));
    const int fd =
        open(temp->get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd < 0) {
      err = errno;
      if (err == EEXIST)
        continue;
      break;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      // A registration is removing it as a dead saver's; let it.
      close(fd);
      continue;
    }
    // Other flock failures mean a file system without locks: go on, the
    // file is then never taken for a dead saver's either.
    *have_st = fstat(fd, st) == 0;
    if (*have_st && st->st_nlink == 0) {
      // A registration took it for a dead saver's between our open and our
      // lock, and removed it.
      close(fd);
      continue;
    }
    return fd;
  }
  set_error(error, err, "Failed to create file “%s”: %s",
            shown(temp->get()).get(), g_strerror(err));
  return -1;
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
  int lookup_errno = 0;
  GCharPtr target = resolve_target(path, &before, &lookup_errno);
  const bool existed = lookup_errno == 0;
  if (existed && !S_ISREG(before.st_mode)) {
    // Renaming over a device, a FIFO or a directory would put a regular
    // file in its place.
    set_error(error, EINVAL, "Failed to replace file “%s”: Not a regular file",
              shown(target.get()).get());
    return false;
  }

  GCharPtr temp;
  struct stat st;
  bool have_st = false;
  // When the old file could not be looked at, nothing can be copied from it,
  // but it may well be there: the new file is then made as narrow as an
  // old one's copy starts out.
  const bool maybe_existed =
      existed || (lookup_errno != ENOENT && lookup_errno != ENOTDIR);
  const int fd =
      create_temp(target.get(), maybe_existed, &temp, &st, &have_st, error);
  if (fd < 0)
    return false;

  if (existed)
    copy_attributes(fd, target.get(), before, have_st ? &st : nullptr);

  int err = 0;
  const char *step = nullptr;
  if (!write_all(fd, data, length, &err))
    step = "write";
  else if (fsync(fd) != 0)
    step = "fsync", err = errno;
  if (step != nullptr) {
    set_error(error, err, "Failed to write file “%s”: %s() failed: %s",
              shown(temp.get()).get(), step, g_strerror(err));
  } else if (hooks.before_rename != nullptr &&
             !hooks.before_rename(target.get(), hooks.data, error)) {
    step = "hook";
  } else if (rename(temp.get(), target.get()) != 0) {
    err = errno;
    step = "rename";
    set_error(
        error, err, "Failed to rename file “%s” to “%s”: g_rename() failed: %s",
        shown(temp.get()).get(), shown(target.get()).get(), g_strerror(err));
  }
  if (step != nullptr) {
    unlink(temp.get());
    close(fd);
    return false;
  }
  // Closed only now: the lock must hold until the rename. The data is
  // flushed, so a failing close loses nothing.
  close(fd);
  flush_directory(target.get());
  return true;
}

} // namespace zvconf
