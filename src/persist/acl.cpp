// The kernel's ACL format: a 4-byte version (2), then entries of a 16-bit
// tag, 16-bit permissions and a 32-bit id, little-endian, sorted by tag and
// then id.
// SPDX-License-Identifier: MIT
#include "persist/acl.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zvconf_impl {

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

void put_header(gchar *out) {
  const gchar version[header_size] = {2, 0, 0, 0};
  memcpy(out, version, header_size);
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

uint16_t bits(mode_t perm) { return static_cast<uint16_t>(perm & 07); }

// An ACL's entries in memory, with room for `extra` more.
struct Entries {
  GCharPtr room;
  Entry *at = nullptr;
  gsize count = 0;
};

bool read_entries(const gchar *acl, gsize size, mode_t mode, gsize extra,
                  Entries *out) {
  const Entry minimal[] = {
      {user_obj, bits(mode >> 6), no_id},
      {group_obj, bits(mode >> 3), no_id},
      {other_entry, bits(mode), no_id},
  };
  gsize count = G_N_ELEMENTS(minimal);
  if (acl != nullptr) {
    if (!is_valid(acl, size))
      return false;
    count = (size - header_size) / entry_size;
  }
  out->room.reset(
      static_cast<gchar *>(g_malloc((count + extra) * sizeof(Entry))));
  out->at = reinterpret_cast<Entry *>(out->room.get());
  for (gsize i = 0; i < count; ++i)
    out->at[i] = acl != nullptr ? entry_at(acl, header_size + i * entry_size)
                                : minimal[i];
  out->count = count;
  return true;
}

Entry *find(Entries &entries, uint16_t tag, uint32_t id = no_id) {
  for (gsize i = 0; i < entries.count; ++i)
    if (entries.at[i].tag == tag && (id == no_id || entries.at[i].id == id))
      return &entries.at[i];
  return nullptr;
}

void drop(Entries &entries, Entry *entry) {
  *entry = entries.at[--entries.count];
}

// Sorted as the kernel wants them, in a new value.
GCharPtr written(Entries &entries, gsize *new_size) {
  qsort(entries.at, entries.count, sizeof(Entry), by_tag_and_id);
  *new_size = header_size + entries.count * entry_size;
  GCharPtr out(static_cast<gchar *>(g_malloc(*new_size)));
  put_header(out.get());
  for (gsize i = 0; i < entries.count; ++i)
    put_entry(out.get() + header_size + i * entry_size, entries.at[i]);
  return out;
}

} // namespace

void minimal_acl(mode_t mode, MinimalAcl *acl) {
  put_header(acl->bytes);
  put_entry(acl->bytes + header_size, {user_obj, bits(mode >> 6), no_id});
  put_entry(acl->bytes + header_size + entry_size,
            {group_obj, bits(mode >> 3), no_id});
  put_entry(acl->bytes + header_size + 2 * entry_size,
            {other_entry, bits(mode), no_id});
}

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

GCharPtr acl_from_default(const gchar *def, gsize size, mode_t mode,
                          gsize *new_size) {
  Entries entries;
  if (!read_entries(def, size, 0, 0, &entries))
    return nullptr;
  Entry *mask = find(entries, mask_entry);
  for (gsize i = 0; i < entries.count; ++i) {
    Entry &e = entries.at[i];
    if (e.tag == user_obj)
      e.perm &= bits(mode >> 6);
    else if (e.tag == other_entry)
      e.perm &= bits(mode);
    else if (e.tag == mask_entry || (e.tag == group_obj && mask == nullptr))
      e.perm &= bits(mode >> 3);
  }
  return written(entries, new_size);
}

GCharPtr acl_for_new_owner(const gchar *acl, gsize size, mode_t old_mode,
                           const NewOwner &owner, gsize *new_size,
                           mode_t *mode) {
  // Room for the old owner's and the old group's entries and a mask.
  Entries entries;
  if (!read_entries(acl, size, old_mode, 3, &entries))
    return nullptr;
  Entry *user = find(entries, user_obj);
  Entry *group = find(entries, group_obj);
  Entry *other = find(entries, other_entry);
  if (user == nullptr || group == nullptr || other == nullptr)
    return nullptr;
  const Entry *old_mask_entry = find(entries, mask_entry);
  // Without a mask the group:: entry is all the group class has.
  const mode_t old_mask =
      old_mask_entry != nullptr ? old_mask_entry->perm & 07 : group->perm & 07;
  const uint16_t old_owner_bits = user->perm;
  const uint16_t old_group_bits = static_cast<uint16_t>(group->perm & old_mask);

  // What every entry let its holders have under the old mask is all it
  // keeps under the new one.
  for (gsize i = 0; i < entries.count; ++i) {
    Entry &e = entries.at[i];
    if (e.tag == named_user || e.tag == named_group || e.tag == group_obj)
      e.perm = static_cast<uint16_t>(e.perm & old_mask);
  }
  user->perm = bits(owner.saver_bits);
  // The saver is the owner now: an entry of its own would never be read.
  if (Entry *own = find(entries, named_user, owner.saver))
    drop(entries, own);
  // A saver that kept the owner and lost only the group needs none.
  if (owner.old_owner != owner.saver) {
    if (Entry *former = find(entries, named_user, owner.old_owner))
      former->perm = old_owner_bits;
    else
      entries.at[entries.count++] = {named_user, old_owner_bits,
                                     static_cast<uint32_t>(owner.old_owner)};
  }
  group = find(entries, group_obj);
  if (!owner.group_kept) {
    // The old group keeps what it had by an entry of its own; members of
    // the new one had an entry of their own, or what others had.
    if (Entry *named = find(entries, named_group, owner.old_group))
      named->perm = static_cast<uint16_t>(named->perm | old_group_bits);
    else
      entries.at[entries.count++] = {named_group, old_group_bits,
                                     static_cast<uint32_t>(owner.old_group)};
    group = find(entries, group_obj);
    if (Entry *named = find(entries, named_group, owner.new_group)) {
      group->perm = named->perm;
      drop(entries, named);
      group = find(entries, group_obj);
    } else {
      group->perm = find(entries, other_entry)->perm;
    }
  }
  mode_t new_mask = old_mask | old_owner_bits | (group->perm & 07);
  if (Entry *mask = find(entries, mask_entry))
    mask->perm = bits(new_mask);
  else
    entries.at[entries.count++] = {mask_entry, bits(new_mask), no_id};
  const mode_t others = find(entries, other_entry)->perm & 07;
  *mode = (bits(owner.saver_bits) << 6) | (new_mask << 3) | others;
  return written(entries, new_size);
}

} // namespace zvconf_impl
