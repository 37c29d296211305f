// ACLs as the kernel stores them in system.posix_acl_access, built from
// their entries, for the tests that give a file one and compare; and the
// reading and setting of a file's extended attributes around them.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>

namespace zvtest {

inline constexpr uint16_t user_obj = 0x01, user = 0x02, group_obj = 0x04,
                          mask = 0x10, other = 0x20;
inline constexpr uint32_t no_id = 0xffffffff;

// Version 2, then (tag, permissions, id) entries, little-endian; the caller
// sorts them by tag and id, as the kernel wants them.
inline std::string
acl(std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>> entries) {
  std::string blob = {2, 0, 0, 0};
  for (const auto &[tag, perm, id] : entries) {
    const unsigned char e[8] = {static_cast<unsigned char>(tag),
                                static_cast<unsigned char>(tag >> 8),
                                static_cast<unsigned char>(perm),
                                static_cast<unsigned char>(perm >> 8),
                                static_cast<unsigned char>(id),
                                static_cast<unsigned char>(id >> 8),
                                static_cast<unsigned char>(id >> 16),
                                static_cast<unsigned char>(id >> 24)};
    blob.append(reinterpret_cast<const char *>(e), sizeof e);
  }
  return blob;
}

// The extended attribute name of the file at path; none when the file has
// none of that name.
inline std::optional<std::string> attribute(const std::string &path,
                                            const char *name) {
  char value[512];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  if (n < 0)
    return std::nullopt;
  return std::string(value, static_cast<size_t>(n));
}

// Gives path the ACL blob: its access ACL, or with for_new_files a
// directory's default ACL. Empty, or why it could not, for the test to
// skip with.
inline std::string give_acl(const std::string &path, const std::string &blob,
                            bool for_new_files = false) {
  if (setxattr(path.c_str(),
               for_new_files ? "system.posix_acl_default"
                             : "system.posix_acl_access",
               blob.data(), blob.size(), 0) == 0)
    return "";
  return std::string(for_new_files ? "no default ACLs here: "
                                   : "no POSIX ACLs here: ") +
         g_strerror(errno);
}

} // namespace zvtest
