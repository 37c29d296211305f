// Giving a save's new file what the old one had: owner, group, extended
// attributes (ACL and security labels among them) and permission bits.
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include "persist/target.hpp"

namespace zvconf {

// Gives fd, the new file, what target's old file (target.file, with status
// target.st) had, before any data is in it. now is fd's own status, or null
// when it could not be had. Each step is best effort and never fails the
// save, but whatever fails, the new file is never more open than the old
// one was, for anybody.
void copy_attributes(int fd, const Target &target, const struct stat *now);

} // namespace zvconf
