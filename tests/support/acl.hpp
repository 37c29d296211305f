// Access ACLs as the kernel stores them in system.posix_acl_access, built
// from their entries, for the tests that give a file one and compare.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <initializer_list>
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

} // namespace zvtest
