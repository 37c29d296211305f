// Attribute inheritance: what a save's new file takes from the old one, read
// before anything is written so that a save that cannot keep a label or
// the ACL fails whole, and how nobody's access changes when the saver
// cannot keep the owner.
// SPDX-License-Identifier: MIT
#include "persist/attributes.hpp"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/log.hpp"
#include "common/unique_fd.hpp"
#include "persist/acl.hpp"

namespace zvconf_impl {

namespace {

// Tries at a value or list that keeps changing size between the question
// and the answer, before giving up on it.
constexpr int max_size_attempts = 8;

// The labels read by name where the listing cannot be had.
constexpr const char *labels[] = {"security.selinux", "security.SMACK64"};

// Where the umask cannot be read, a new file is made as if it were 077:
// owner-only, never wider than the saver meant.
constexpr mode_t umask_unknown = 077;

// string_view::starts_with goes through substr, which may throw.
bool has_prefix(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() &&
         memcmp(name.data(), prefix.data(), prefix.size()) == 0;
}

// Attributes that describe or vouch for the old bytes (an integrity hash, a
// signature, file capabilities granted to that content, overlayfs's own
// bookkeeping) would be false of the new ones.
bool describes_content(std::string_view name) {
  return name == "security.ima" || name == "security.evm" ||
         name == "security.capability" || has_prefix(name, "trusted.overlay.");
}

// A label or the ACL: what decides who may do what with the file, and must
// never be lost without a word.
bool is_guarded(std::string_view name) {
  return name == acl_access_name || has_prefix(name, "security.");
}

// What reading an attribute, or the list of them, gave.
enum class Read {
  value,      // it is there (an empty value included)
  absent,     // the file has none, or its file system none at all
  unreadable, // there may be one, but it could not be had
};

bool is_absent(int err) {
  return err == ENODATA || err == ENOTSUP || err == EOPNOTSUPP;
}

// The old file as the attribute calls reach it: a descriptor where the
// saver may read it, its path where it may not.
struct Source {
  UniqueFd fd;
  GCharPtr path;

  ssize_t get(const char *name, void *value, size_t size) const {
    return fd ? fgetxattr(fd.get(), name, value, size)
              : lgetxattr(path.get(), name, value, size);
  }
  ssize_t list(char *names, size_t size) const {
    return fd ? flistxattr(fd.get(), names, size)
              : llistxattr(path.get(), names, size);
  }
};

Read read_attribute(const Source &file, const char *name, GCharPtr *value,
                    gsize *size, int *err) {
  for (int attempt = 0; attempt < max_size_attempts; ++attempt) {
    const ssize_t wanted = file.get(name, nullptr, 0);
    if (wanted < 0) {
      *err = errno;
      return is_absent(errno) ? Read::absent : Read::unreadable;
    }
    value->reset(
        static_cast<gchar *>(g_malloc(static_cast<gsize>(wanted) + 1)));
    const ssize_t got =
        file.get(name, value->get(), static_cast<size_t>(wanted));
    // With a size of 0 the call only tells the size again, which may have
    // grown in between: then it holds nothing yet.
    if (got >= 0 && got <= wanted) {
      *size = static_cast<gsize>(got);
      return Read::value;
    }
    *err = errno;
    if (got < 0 && errno != ERANGE) // ERANGE: it grew in between
      return is_absent(errno) ? Read::absent : Read::unreadable;
  }
  *err = ERANGE;
  return Read::unreadable;
}

// The names of the file's attributes, each ended by a NUL.
Read list_attributes(const Source &file, GCharPtr *names, gsize *size) {
  for (int attempt = 0; attempt < max_size_attempts; ++attempt) {
    const ssize_t wanted = file.list(nullptr, 0);
    if (wanted <= 0) {
      *size = 0;
      return wanted == 0 || is_absent(errno) ? Read::absent : Read::unreadable;
    }
    names->reset(static_cast<gchar *>(g_malloc(static_cast<gsize>(wanted))));
    const ssize_t got = file.list(names->get(), static_cast<size_t>(wanted));
    if (got >= 0) {
      *size = static_cast<gsize>(got);
      return Read::value;
    }
    if (errno != ERANGE)
      return Read::unreadable; // E2BIG, EIO: the list cannot be had
  }
  return Read::unreadable;
}

void append_value(GString *values, const char *name, const gchar *value,
                  gsize size) {
  g_string_append_len(values, name, static_cast<gssize>(strlen(name) + 1));
  const auto length = static_cast<uint32_t>(size);
  g_string_append_len(values, reinterpret_cast<const gchar *>(&length),
                      sizeof length);
  g_string_append_len(values, value, static_cast<gssize>(size));
}

// Reads one attribute into old: the ACL apart, the rest into old->values.
// False (with *error) only for a guarded one that may be there and cannot
// be read.
bool take(const Source &file, const Target &target, const char *name,
          OldAttributes *old, GError **error) {
  GCharPtr value;
  gsize size = 0;
  int err = 0;
  const Read read = read_attribute(file, name, &value, &size, &err);
  if (read == Read::unreadable && is_guarded(name)) {
    reason::attribute_unreadable(error, err, name, target.path.get());
    return false;
  }
  // Anything else unreadable is left out, as GLib leaves them all out:
  // written empty it would be a value the old file never had.
  if (read != Read::value)
    return true;
  if (strcmp(name, acl_access_name) == 0) {
    old->acl = std::move(value);
    old->acl_size = size;
  } else {
    append_value(old->values.get(), name, value.get(), size);
  }
  return true;
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool changed_error(const Target &target, GError **error) {
  reason::not_replaced(error, EAGAIN, target.path.get());
  return false;
}

// The old file through a descriptor of its own, opened relative to the
// directory (never through /proc, which a chroot or an early boot may
// lack); by path where the saver may not read it.
bool open_source(const Target &target, Source *file, struct stat *st,
                 GError **error) {
  file->fd.reset(
      openat(target.dir.get(), target.name.get(),
             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file->fd) {
    if (fstat(file->fd.get(), st) != 0) {
      reason::no_status(error, errno, target.path.get());
      return false;
    }
    return same_file(*st, target.st) || changed_error(target, error);
  }
  // Not to be read by the saver, or held under a lease that a reader would
  // break (O_NONBLOCK makes that EWOULDBLOCK instead of a wait).
  if (errno != EACCES && errno != EPERM && errno != EWOULDBLOCK) {
    reason::not_opened(error, errno, target.path.get());
    return false;
  }
  file->path.reset(
      g_build_filename(target.dir_path.get(), target.name.get(), nullptr));
  if (lstat(file->path.get(), st) != 0) {
    reason::no_status(error, errno, target.path.get());
    return false;
  }
  return same_file(*st, target.st) || changed_error(target, error);
}

bool read_all(const Source &file, const Target &target, OldAttributes *old,
              GError **error) {
  GCharPtr names;
  gsize size = 0;
  const Read listed = list_attributes(file, &names, &size);
  if (listed == Read::absent)
    return true;
  if (listed == Read::unreadable) {
    // Nothing else can be found, but the ACL and the labels must not be
    // lost for it.
    if (!take(file, target, acl_access_name, old, error))
      return false;
    for (const char *label : labels)
      if (!take(file, target, label, old, error))
        return false;
    return true;
  }
  for (gsize at = 0; at < size;) {
    const char *name = names.get() + at;
    const gsize length = strnlen(name, size - at);
    at += length + 1;
    if (at > size) // a last name without its NUL
      break;
    if (!describes_content(std::string_view(name, length)) &&
        !take(file, target, name, old, error))
      return false;
  }
  return true;
}

// What the saver may do with the old file, as the kernel's own check says:
// its named entry, its groups' entries or the others' bits.
mode_t saver_access(const Target &target) {
  mode_t bits = 0;
  const struct {
    int mode;
    mode_t bit;
  } checks[] = {{R_OK, 04}, {W_OK, 02}, {X_OK, 01}};
  for (const auto &check : checks)
    if (faccessat(target.dir.get(), target.name.get(), check.mode,
                  AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0)
      bits |= check.bit;
  return bits;
}

mode_t with_group_bits(mode_t mode, mode_t group) {
  return (mode & ~static_cast<mode_t>(070)) | ((group & 07) << 3);
}

// Whether fd already carries exactly this value. A confined service may
// create a file that the policy labels as the old one was, and yet not be
// allowed to set a label, not even that same one: its saves must not fail
// for a label that nothing would change.
bool already_holds(int fd, const char *name, const gchar *value,
                   uint32_t size) {
  char stack[256];
  GCharPtr heap;
  char *room = stack;
  if (size > sizeof stack) {
    heap.reset(static_cast<gchar *>(g_malloc(size)));
    room = heap.get();
  }
  const ssize_t got = fgetxattr(fd, name, room, size);
  return got == static_cast<ssize_t>(size) && memcmp(room, value, size) == 0;
}

bool set_values(int fd, const Target &target, const OldAttributes &old,
                GError **error) {
  const gchar *at = old.values->str;
  const gchar *end = at + old.values->len;
  while (at < end) {
    const char *name = at;
    at += strlen(name) + 1;
    uint32_t size = 0;
    memcpy(&size, at, sizeof size);
    at += sizeof size;
    const bool set = fsetxattr(fd, name, at, size, 0) == 0;
    const int err = errno;
    if (!set && is_guarded(name) && !already_holds(fd, name, at, size)) {
      reason::attribute_not_copied(error, err, name, target.path.get());
      return false;
    }
    at += size;
  }
  return true;
}

// Owner and group kept: the old ACL, or the minimal one of the old mode,
// gives the permission bits and drops what a default ACL of the directory
// gave the new file, in one call.
void give_mode(int fd, const OldAttributes &old, mode_t mode,
               const struct stat &now) {
  const gchar *acl = old.acl.get();
  gsize size = old.acl_size;
  MinimalAcl minimal;
  if (!old.acl) {
    minimal_acl(mode, &minimal);
    acl = minimal.bytes;
    size = sizeof minimal.bytes;
  }
  if (fsetxattr(fd, acl_access_name, acl, size, 0) == 0) {
    // The ACL gave the permission bits, not the set-id and sticky ones.
    if ((mode & 07000) != 0)
      (void)fchmod(fd, mode);
    return;
  }
  const bool takes_acl = errno != ENOTSUP && errno != EOPNOTSUPP;
  if (old.acl) {
    // An ACL that cannot be set: the owning group and the named entries
    // get no more than the old group:: entry gave.
    mode = with_group_bits(
        mode, acl_group_bits(old.acl.get(), old.acl_size, (mode >> 3) & 07));
  }
  if (takes_acl)
    (void)fremovexattr(fd, acl_access_name);
  if (takes_acl || old.acl || (now.st_mode & 07777) != mode)
    (void)fchmod(fd, mode);
}

// The saver could not keep the owner or the group: nobody's access changes
// but the saver's right, as the new owner, to change the mode.
void give_access(int fd, const Target &target, const OldAttributes &old,
                 bool owner_kept, bool group_kept, const struct stat &now) {
  const mode_t old_mode = old.st.st_mode & 07777;
  NewOwner owner{};
  owner.old_owner = old.st.st_uid;
  owner.saver = owner_kept ? old.st.st_uid : geteuid();
  owner.saver_bits = owner_kept ? (old_mode >> 6) & 07 : saver_access(target);
  owner.group_kept = group_kept;
  owner.old_group = old.st.st_gid;
  owner.new_group = now.st_gid;
  mode_t special = old_mode & 07000;
  if (!owner_kept)
    special &= ~static_cast<mode_t>(S_ISUID);
  if (!group_kept)
    special &= ~static_cast<mode_t>(S_ISGID);

  gsize size = 0;
  mode_t mode = 0;
  GCharPtr acl = acl_for_new_owner(old.acl.get(), old.acl_size, old_mode, owner,
                                   &size, &mode);
  if (acl && fsetxattr(fd, acl_access_name, acl.get(), size, 0) == 0) {
    if (special != 0)
      (void)fchmod(fd, mode | special);
    return;
  }
  // No ACL to give the old owner an entry: it keeps what the group's or the
  // others' bits give it, and nobody gets more than before.
  // A group that is not the old one gets what others had.
  const mode_t group = group_kept ? acl_group_bits(old.acl.get(), old.acl_size,
                                                   (old_mode >> 3) & 07)
                                  : old_mode & 07;
  mode = (owner.saver_bits << 6) | (group << 3) | (old_mode & 07) | special;
  (void)fremovexattr(fd, acl_access_name);
  (void)fchmod(fd, mode);
}

// The process's umask from /proc: umask() itself cannot be read without
// changing it for every thread.
mode_t process_umask() {
  UniqueFd fd(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (!fd)
    return umask_unknown;
  char text[1024];
  const ssize_t got = read(fd.get(), text, sizeof text - 1);
  if (got <= 0)
    return umask_unknown;
  text[got] = '\0';
  const char *line = strstr(text, "\nUmask:");
  if (line == nullptr)
    return umask_unknown;
  char *end = nullptr;
  const long value = strtol(line + strlen("\nUmask:"), &end, 8);
  if (end == line + strlen("\nUmask:") || value < 0 || value > 0777)
    return umask_unknown;
  return static_cast<mode_t>(value);
}

} // namespace

bool read_old_attributes(const Target &target, OldAttributes *old,
                         GError **error) {
  Source file;
  if (!open_source(target, &file, &old->st, error))
    return false;
  old->values.reset(g_string_new(nullptr));
  if (!read_all(file, target, old, error))
    return false;
  // By path, the name may have been given to another file meanwhile.
  struct stat after;
  if (!file.fd &&
      (lstat(file.path.get(), &after) != 0 || !same_file(after, old->st)))
    return changed_error(target, error);
  return true;
}

// Owner and group first, then the extended attributes, then the permission
// bits, since a change of owner clears set-id bits and setting an ACL
// rewrites the group bits.
bool give_old_attributes(int fd, const Target &target, const OldAttributes &old,
                         const struct stat &now, GError **error) {
  bool owner_kept = now.st_uid == old.st.st_uid;
  bool group_kept = now.st_gid == old.st.st_gid;
  struct stat after = now;
  if (!owner_kept || !group_kept) {
    if (fchown(fd, old.st.st_uid, old.st.st_gid) == 0) {
      owner_kept = group_kept = true;
    } else if (!group_kept &&
               fchown(fd, static_cast<uid_t>(-1), old.st.st_gid) == 0) {
      // Not allowed to give it away: keep at least the group where one may.
      group_kept = true;
    }
    after.st_gid = group_kept ? old.st.st_gid : now.st_gid;
  }
  if (!set_values(fd, target, old, error))
    return false;
  if (owner_kept && group_kept)
    give_mode(fd, old, old.st.st_mode & 07777, after);
  else
    give_access(fd, target, old, owner_kept, group_kept, after);
  return true;
}

void give_new_file_mode(int fd, const Target &target, const struct stat &now) {
  constexpr mode_t glib_mode = 0666;
  char small[256];
  ssize_t got =
      target.dir_readable
          ? fgetxattr(target.dir.get(), acl_default_name, small, sizeof small)
          : getxattr(target.dir_path.get(), acl_default_name, small,
                     sizeof small);
  GCharPtr large;
  const gchar *def = small;
  if (got < 0 && errno == ERANGE) {
    Source dir;
    if (target.dir_readable)
      dir.fd.reset(dup(target.dir.get()));
    else
      dir.path.reset(g_strdup(target.dir_path.get()));
    gsize size = 0;
    int err = 0;
    if (read_attribute(dir, acl_default_name, &large, &size, &err) ==
        Read::value) {
      def = large.get();
      got = static_cast<ssize_t>(size);
    } else {
      got = -1;
      errno = err;
    }
  }
  if (got >= 0) {
    gsize size = 0;
    GCharPtr acl =
        acl_from_default(def, static_cast<gsize>(got), glib_mode, &size);
    // The file keeps what its creation gave it where this fails: the same
    // entries, limited by 0600.
    if (acl)
      (void)fsetxattr(fd, acl_access_name, acl.get(), size, 0);
    return;
  }
  // A default ACL that may be there but cannot be read leaves the file as
  // narrow as it was made.
  if (!is_absent(errno))
    return;
  const mode_t mode = glib_mode & ~process_umask();
  if ((now.st_mode & 07777) != mode)
    (void)fchmod(fd, mode);
}

} // namespace zvconf_impl
