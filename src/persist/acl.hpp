// Reading and rewriting access ACLs in the kernel's own format, the value of
// the "system.posix_acl_access" attribute.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>
#include <sys/types.h>

#include "common/glib_ptr.hpp"

namespace zvconf {

inline constexpr char acl_access_name[] = "system.posix_acl_access";

// The permission bits the owning group really has under an access ACL: its
// group:: entry limited by the mask. The mode's group bits show only the
// mask, which named entries may have widened. mode_group where the ACL
// says nothing.
mode_t acl_group_bits(const gchar *acl, gsize size, mode_t mode_group);

// An ACL that gives uid, a former owner, the permission bits perm and
// leaves everybody else what they had: acl (null: the one that mode alone
// describes) with each named and group:: entry narrowed to what it had
// under the old mask, an entry for uid, and the old mask raised only as far
// as that entry needs. group:: is further limited to group_limit (the
// bits others have, where the file's group is no longer the old one). *mask
// is the new mask, which the mode's group bits must show. Null when acl is
// not a valid ACL.
GCharPtr acl_granting(const gchar *acl, gsize size, mode_t mode, uid_t uid,
                      mode_t perm, mode_t group_limit, gsize *new_size,
                      mode_t *mask);

} // namespace zvconf
