// Giving a save's new file what the old one had: owner, group, extended
// attributes (ACL and security labels among them) and permission bits; or,
// for a new file, what GLib's creation with 0666 would have given it.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>
#include <sys/stat.h>

#include "common/glib_ptr.hpp"
#include "persist/target.hpp"

namespace zvconf_impl {

// What a save keeps of the old file, read before anything is written.
struct OldAttributes {
  struct stat st {}; // the old file's status, that of the file read
  GStringPtr values; // the attributes to copy except the ACL, each as its
                     // name, a NUL, a 4-byte length and the value
  GCharPtr acl;      // its access ACL, when it has one
  gsize acl_size = 0;
};

// Reads target's old file: through a descriptor opened relative to the
// directory where the saver may read it, else by path, checked to be the
// file target looked at. False with *error set, and nothing read, when the
// old file has an ACL or a security label, or may have one, that cannot be
// read: a save without it would lose it silently. Other attributes that
// cannot be read are left out, as GLib leaves them all out.
bool read_old_attributes(const Target &target, OldAttributes *old,
                         GError **error);

// Gives fd, the locked temporary file whose status is now, the old file's
// owner, group, attributes and mode. Where the saver cannot keep the owner
// or the group, everybody keeps the access they had (acl.hpp,
// acl_for_new_owner). False with *error set when a label cannot be set.
bool give_old_attributes(int fd, const Target &target, const OldAttributes &old,
                         const struct stat &now, GError **error);

// Gives fd, the locked temporary file of a save that creates target, the
// mode and ACL that creating it with 0666 would: the directory's default
// ACL where it has one, else the umask.
void give_new_file_mode(int fd, const Target &target, const struct stat &now);

} // namespace zvconf_impl
