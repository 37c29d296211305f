// Attribute inheritance: what a save's new file takes from the old one, and
// how it stays no more open than the old one when a step fails.
// SPDX-License-Identifier: MIT
#include "persist/attributes.hpp"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/unique_fd.hpp"
#include "persist/acl.hpp"

namespace zvconf {

namespace {

// Tries at a value or list that keeps changing size between the question
// and the answer, before giving up on it.
constexpr int max_size_attempts = 8;

// The security labels, read by name whatever a listing says: they must
// not depend on the luck of one listing.
constexpr const char *labels[] = {"security.selinux", "security.SMACK64"};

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

bool is_read_by_name(std::string_view name) {
  if (name == acl_access_name)
    return true;
  for (const char *label : labels)
    if (name == label)
      return true;
  return false;
}

// What reading an attribute, or the list of them, gave.
enum class Read {
  value,      // *value holds it (an empty value included)
  absent,     // the file has none, or its file system none at all
  unreadable, // there may be one, but it could not be had
};

bool is_absent(int err) {
  return err == ENODATA || err == ENOTSUP || err == EOPNOTSUPP;
}

// The old file, as the xattr calls can reach it. They refuse O_PATH
// descriptors, and each call by a /proc/self/fd path walks /proc again
// (about ten times a call on a descriptor), so the file is reopened for
// reading through /proc once, which reaches the same file whatever happened
// to its path since; where it may not be read, the /proc path serves.
class OldFile {
public:
  explicit OldFile(const Target &target) {
    g_snprintf(path_, sizeof path_, "/proc/self/fd/%d", target.file.get());
    // Only a regular file: opening anything else may act on a device.
    if (S_ISREG(target.st.st_mode))
      fd_.reset(open(path_, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  }

  ssize_t get(const char *name, void *value, size_t size) const {
    return fd_ ? fgetxattr(fd_.get(), name, value, size)
               : getxattr(path_, name, value, size);
  }
  ssize_t list(char *names, size_t size) const {
    return fd_ ? flistxattr(fd_.get(), names, size)
               : listxattr(path_, names, size);
  }

private:
  char path_[64];
  UniqueFd fd_;
};

// One attribute of the old file.
Read read_attribute(const OldFile &file, const char *name, GCharPtr *value,
                    gsize *size) {
  for (int attempt = 0; attempt < max_size_attempts; ++attempt) {
    const ssize_t wanted = file.get(name, nullptr, 0);
    if (wanted < 0)
      return is_absent(errno) ? Read::absent : Read::unreadable;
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
    if (got < 0 && errno != ERANGE) // ERANGE: it grew in between
      return is_absent(errno) ? Read::absent : Read::unreadable;
  }
  return Read::unreadable;
}

// The names of the file's attributes, each ended by a NUL.
Read list_attributes(const OldFile &file, GCharPtr *names, gsize *size) {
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

void copy_one(int fd, const OldFile &file, const char *name) {
  GCharPtr value;
  gsize size = 0;
  // Left out when it cannot be read, as GLib leaves them all out: written
  // empty it would be a value the old file never had.
  if (read_attribute(file, name, &value, &size) == Read::value)
    (void)fsetxattr(fd, name, value.get(), size, 0);
}

void copy_listed(int fd, const OldFile &file) {
  GCharPtr names;
  gsize size = 0;
  if (list_attributes(file, &names, &size) != Read::value)
    return;
  for (gsize at = 0; at < size;) {
    const char *name = names.get() + at;
    const gsize length = strnlen(name, size - at);
    at += length + 1;
    if (at > size) // a last name without its NUL
      break;
    const std::string_view view(name, length);
    if (!describes_content(view) && !is_read_by_name(view))
      copy_one(fd, file, name);
  }
}

mode_t with_group_bits(mode_t mode, mode_t group) {
  return (mode & ~static_cast<mode_t>(070)) | ((group & 07) << 3);
}

// Sets on fd an ACL that gives old's owner its permission bits, built from
// acl (null: none, the mode alone), and makes *mode's group bits its mask.
// Where the owning group is another than old's, group:: gets no more than
// others. False when the ACL could not be made or set.
bool grant_old_owner(int fd, const gchar *acl, gsize acl_size,
                     const struct stat &old, bool group_kept, mode_t *mode) {
  gsize size = 0;
  mode_t mask = 0;
  const mode_t group_limit = group_kept ? 07 : (*mode & 07);
  GCharPtr granted = acl_granting(acl, acl_size, *mode, old.st_uid,
                                  (*mode >> 6) & 07, group_limit, &size, &mask);
  if (!granted || fsetxattr(fd, acl_access_name, granted.get(), size, 0) != 0)
    return false;
  *mode = with_group_bits(*mode, mask);
  return true;
}

} // namespace

// Owner and group first, then the extended attributes, then the permission
// bits, since a change of owner clears set-id bits and setting an ACL
// rewrites the group bits.
void copy_attributes(int fd, const Target &target, const struct stat *now) {
  const struct stat &old = target.st;
  mode_t mode = old.st_mode & 07777;

  bool owner_kept = now != nullptr && now->st_uid == old.st_uid;
  bool group_kept = now != nullptr && now->st_gid == old.st_gid;
  if (!owner_kept || !group_kept) {
    if (fchown(fd, old.st_uid, old.st_gid) == 0) {
      owner_kept = group_kept = true;
    } else if (!group_kept) {
      // Not allowed to give it away: keep at least the group where one may.
      group_kept = fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    }
  }

  const OldFile file(target);
  for (const char *label : labels)
    copy_one(fd, file, label);
  copy_listed(fd, file);

  GCharPtr acl;
  gsize acl_size = 0;
  const Read had = read_attribute(file, acl_access_name, &acl, &acl_size);
  bool acl_set = false;
  // Whether the group bits still need narrowing for a group that is not
  // the old one; an ACL made for the old owner narrows group:: itself.
  bool narrow_group = !group_kept;
  if (!owner_kept && had != Read::unreadable) {
    // The old owner keeps what it had through an entry of its own.
    acl_set = grant_old_owner(fd, had == Read::value ? acl.get() : nullptr,
                              acl_size, old, group_kept, &mode);
    narrow_group = narrow_group && !acl_set;
  }
  if (had == Read::value && !acl_set) {
    acl_set = fsetxattr(fd, acl_access_name, acl.get(), acl_size, 0) == 0;
    if (!acl_set)
      mode = with_group_bits(
          mode, acl_group_bits(acl.get(), acl_size, (mode >> 3) & 07));
  } else if (!acl_set) {
    // Without an ACL of its own the old file must not gain one: a default
    // ACL of the directory may have given the new file entries it lacked.
    (void)fremovexattr(fd, acl_access_name);
    // One that could not be read may have narrowed the owning group and
    // named users below the mode's group bits: none of them is known.
    if (had == Read::unreadable)
      mode = with_group_bits(mode, 0);
  }

  if (narrow_group) {
    // The group bits would apply to another group than they were meant
    // for: grant it no more than everybody had.
    mode &= ~(static_cast<mode_t>(070) & ~((mode & 07) << 3));
  }
  if (!group_kept)
    mode &= ~static_cast<mode_t>(S_ISGID);

  // Setting an ACL rewrote the group bits, so the mode is set after it.
  if (acl_set || now == nullptr || (now->st_mode & 07777) != mode)
    (void)fchmod(fd, mode);
}

} // namespace zvconf
