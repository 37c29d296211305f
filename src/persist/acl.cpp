// The kernel's ACL format: a 4-byte version (2), then entries of a 16-bit
// tag, 16-bit permissions and a 32-bit id, little-endian, sorted by tag and
// then id.
// SPDX-License-Identifier: MIT
#include "persist/acl.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zvconf {

namespace {

// The numeric order of the tags is also the order of entries in the stored ACL: owner, named
// users, owning group, named groups, mask, others. by_tag_and_id relies on that.
constexpr uint16_t user_obj = 0x01;
constexpr uint16_t named_user = 0x02;
constexpr uint16_t group_obj = 0x04;
constexpr uint16_t named_group = 0x08;
constexpr uint16_t mask_entry = 0x10;
constexpr uint16_t other_entry = 0x20;
// Fills the id field of entries that name no particular user or group.
constexpr uint32_t no_id = 0xffffffff;
constexpr gsize header_size = 4;
constexpr gsize entry_size = 8;

struct Entry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};

// Builds each field byte by byte, so neither the alignment of acl nor the host's byte order
// matters. Bytes 02 00 06 00 e8 03 00 00 give named_user, permissions 6, id 1000. The caller makes
// sure that eight bytes are there. The top byte is widened to unsigned before its shift, since as
// an int it could run into the sign bit.
Entry entry_at(const gchar *acl, gsize at) {
  const auto *e = reinterpret_cast<const unsigned char *>(acl + at);
  return {static_cast<uint16_t>(e[0] | e[1] << 8),
          static_cast<uint16_t>(e[2] | e[3] << 8),
          static_cast<uint32_t>(e[4] | e[5] << 8 | e[6] << 16 |
                                static_cast<uint32_t>(e[7]) << 24)};
}

void put_entry(gchar *out, const Entry &entry) {
  auto *e = reinterpret_cast<unsigned char *>(out);
  e[0] = static_cast<unsigned char>(entry.tag);
  e[1] = static_cast<unsigned char>(entry.tag >> 8);
  e[2] = static_cast<unsigned char>(entry.perm);
  e[3] = static_cast<unsigned char>(entry.perm >> 8);
  for (int i = 0; i < 4; ++i)
    e[4 + i] = static_cast<unsigned char>(entry.id >> (8 * i));
}

// Checks the shape only: the version and a whole number of entries. A bare header passes with no
// entries, and acl_granting then refuses it for want of a group:: entry.
bool is_valid(const gchar *acl, gsize size) {
  if (size < header_size || (size - header_size) % entry_size != 0)
    return false;
  const auto *v = reinterpret_cast<const unsigned char *>(acl);
  return v[0] == 2 && v[1] == 0 && v[2] == 0 && v[3] == 0;
}

// Compares instead of subtracting, because the difference of two 32-bit unsigned ids may not fit
// the int result.
int by_tag_and_id(const void *a, const void *b) {
  const auto *x = static_cast<const Entry *>(a);
  const auto *y = static_cast<const Entry *>(b);
  if (x->tag != y->tag)
    return x->tag < y->tag ? -1 : 1;
  return x->id < y->id ? -1 : x->id > y->id ? 1 : 0;
}

} // namespace

// Starts the limit at 07 so that an ACL without a mask narrows nothing. With group:: 7 and mask 5
// the result is 5. Only whole entries are read, so a short or empty acl falls back to mode_group.
mode_t acl_group_bits(const gchar *acl, gsize size, mode_t mode_group) {
  mode_t group = mode_group;
  mode_t limit = 07;
  for (gsize at = header_size; at + entry_size <= size; at += entry_size) {
    const Entry e = entry_at(acl, at);
    if (e.tag == group_obj)
      group = e.perm & 07;
    else if (e.tag == mask_entry)
      limit = e.perm & 07;
  }
  return group & limit;
}

// Decodes the entries, finds the old mask, rewrites the permissions, then sorts and encodes. With
// no acl, mode 0640, uid 1000, perm 6 and group_limit 7, the old mask is 4 and the new one 6;
// group:: stays 4, and user 1000 gets 6. Five entries make 44 bytes. On a null return *new_size
// and *mask are left unset.
GCharPtr acl_granting(const gchar *acl, gsize size, mode_t mode, uid_t uid,
                      mode_t perm, mode_t group_limit, gsize *new_size,
                      mode_t *mask) {
  Entry minimal[] = {
      {user_obj, static_cast<uint16_t>((mode >> 6) & 07), no_id},
      {group_obj, static_cast<uint16_t>((mode >> 3) & 07), no_id},
      {other_entry, static_cast<uint16_t>(mode & 07), no_id},
  };
  gsize count = G_N_ELEMENTS(minimal);
  if (acl != nullptr) {
    if (!is_valid(acl, size))
      return nullptr;
    count = (size - header_size) / entry_size;
  }
  // Room for the new user entry and a mask the old ACL may lack.
  GCharPtr room(static_cast<gchar *>(g_malloc((count + 2) * sizeof(Entry))));
  auto *entries = reinterpret_cast<Entry *>(room.get());
  for (gsize i = 0; i < count; ++i)
    entries[i] = acl != nullptr ? entry_at(acl, header_size + i * entry_size)
                                : minimal[i];

  mode_t old_mask = 0;
  mode_t group = 0;
  bool has_mask = false;
  bool has_group = false;
  bool has_other = false;
  for (gsize i = 0; i < count; ++i) {
    if (entries[i].tag == mask_entry) {
      old_mask = entries[i].perm & 07;
      has_mask = true;
    } else if (entries[i].tag == group_obj) {
      group = entries[i].perm & 07;
      has_group = true;
    }
    has_other = has_other || entries[i].tag == other_entry;
  }
  if (!has_group || !has_other)
    return nullptr;
  // Without a mask the group:: entry is all the group class has.
  if (!has_mask)
    old_mask = group;

  // The union keeps every bit the old mask let through, so it never shrinks: old mask 4 with perm
  // 6 gives 6, old mask 5 with perm 0 stays 5.
  const mode_t raised = old_mask | (perm & 07);
  bool granted = false;
  bool masked = false;
  // Owner and other entries match no branch and stay as they are, since the mask does not apply to
  // them.
  for (gsize i = 0; i < count; ++i) {
    Entry &e = entries[i];
    // An entry already there for uid is overwritten, not merged, so uid ends with exactly perm and
    // has no second entry.
    if (e.tag == named_user && e.id == uid) {
      e.perm = static_cast<uint16_t>(perm & 07);
      granted = true;
    } else if (e.tag == named_user || e.tag == named_group) {
      // What the mask let it have is all it keeps under a wider mask.
      e.perm = static_cast<uint16_t>(e.perm & old_mask);
    } else if (e.tag == group_obj) {
      // Entry 6 under old mask 4 becomes 4; otherwise raising the mask to 6 would hand the group
      // write access.
      e.perm = static_cast<uint16_t>(e.perm & old_mask & group_limit);
    } else if (e.tag == mask_entry) {
      e.perm = static_cast<uint16_t>(raised);
      masked = true;
    }
  }
  if (!granted)
    entries[count++] = {named_user, static_cast<uint16_t>(perm & 07),
                        static_cast<uint32_t>(uid)};
  if (!masked)
    entries[count++] = {mask_entry, static_cast<uint16_t>(raised), no_id};
  // New entries were appended at the end, so the order the format demands has to be restored
  // before encoding.
  qsort(entries, count, sizeof(Entry), by_tag_and_id);

  *new_size = header_size + count * entry_size;
  GCharPtr out(static_cast<gchar *>(g_malloc(*new_size)));
  const gchar version[header_size] = {2, 0, 0, 0};
  memcpy(out.get(), version, header_size);
  for (gsize i = 0; i < count; ++i)
    put_entry(out.get() + header_size + i * entry_size, entries[i]);
  *mask = raised;
  return out;
}

} // namespace zvconf
