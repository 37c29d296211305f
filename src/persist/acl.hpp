// Reading and rewriting access ACLs in the kernel's own format, the value of
// the "system.posix_acl_access" and "system.posix_acl_default" attributes.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>
#include <sys/types.h>

#include "common/glib_ptr.hpp"

namespace zvconf_impl {

inline constexpr char acl_access_name[] = "system.posix_acl_access";
inline constexpr char acl_default_name[] = "system.posix_acl_default";

// The ACL that says no more than a mode: owner, group and others. Setting
// it gives a file the mode's permission bits and drops any other ACL in one
// step (the kernel stores no ACL that a mode says).
struct MinimalAcl {
  gchar bytes[4 + 3 * 8];
};
void minimal_acl(mode_t mode, MinimalAcl *acl);

// The permission bits the owning group really has under an access ACL: its
// group:: entry limited by the mask. The mode's group bits show only the
// mask, which named entries may have widened. mode_group where the ACL
// says nothing.
mode_t acl_group_bits(const gchar *acl, gsize size, mode_t mode_group);

// The access ACL the kernel gives a file created with mode in a directory
// whose default ACL is def: def with the owner, the mask (or, without one,
// the group) and others limited by mode. Null when def is not a valid ACL.
GCharPtr acl_from_default(const gchar *def, gsize size, mode_t mode,
                          gsize *new_size);

// Who a save that cannot keep the owner (or the group) hands the file to,
// and what they had on the old file.
struct NewOwner {
  uid_t old_owner;
  mode_t saver_bits; // what the saver had, by the kernel's check
  uid_t saver;
  bool group_kept;
  gid_t old_group;
  gid_t new_group; // the file's group now, where it is not the old one
};

// The ACL under which everybody has on the new file what they had on the
// old one: acl (null: the one that mode alone describes) with the saver as
// owner with its old access and no entry of its own, an entry for the old
// owner with its old owner bits, named and group:: entries narrowed to what
// they had under the old mask, and the mask raised only as far as the new
// entries need. Where the group is not kept, the old group gets an entry of
// what it had, and the new one what it had before (its own entry, or what
// others had). *mode is the mode that goes with it (permission bits only).
// Null when acl is not a valid ACL.
GCharPtr acl_for_new_owner(const gchar *acl, gsize size, mode_t old_mode,
                           const NewOwner &owner, gsize *new_size,
                           mode_t *mode);

} // namespace zvconf_impl
