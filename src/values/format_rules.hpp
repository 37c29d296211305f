// The rules of the file's format: which group and key names a key file can
// store and give back unchanged, and which "Encoding" entries and group
// removals keep the file loadable. (The rule for values is checked where a
// value is escaped: stored_form.hpp.) Each rule answers with the verdict that
// names what it refused. The common case (a short plain name, an ASCII value)
// is decided inline in one pass; the rare parts are out of line in
// format_rules.cpp. SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <cstring>

#include "common/verdict.hpp"

namespace zvconf_impl {

namespace detail {

// The bytes at which a scan of a name stops: NUL and the other control
// characters, and the characters given.
struct ByteSet {
  bool has[256];
};

constexpr ByteSet stops_at(const char *extra) {
  ByteSet set{};
  for (int c = 0; c < 0x20; ++c)
    set.has[c] = true;
  set.has[0x7f] = true;
  for (const char *p = extra; *p != '\0'; ++p)
    set.has[static_cast<unsigned char>(*p)] = true;
  return set;
}

inline constexpr ByteSet key_stops = stops_at("=[]");
inline constexpr ByteSet group_stops = stops_at("[]");

inline bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The rest of a key from its '[' on, which must be a locale suffix.
Verdict locale_suffix_verdict(const gchar *open);

// The Encoding rule once the key is "Encoding" and the value is not UTF-8.
Verdict encoding_verdict(GKeyFile *kf, const gchar *group);

} // namespace detail

// GLib's own rules for key names (no '=', '[' or ']' but for a locale suffix
// like Name[de], no empty name, no leading or trailing blank), tightened so
// the name survives a save and a reload: no ASCII control character (a line
// break would split the line; leading tabs are stripped) and no leading '#'
// (the line would be read as a comment). One pass with a table lookup per
// byte: a name is usually a few bytes, and separate passes for its length,
// its brackets and its control characters cost more than the rest of the
// write they guard.
inline Verdict key_verdict(const gchar *key) {
  if (key[0] == '#')
    return Verdict::key_comment;
  if (key[0] == ' ')
    return Verdict::key_blank;
  const gchar *p = key;
  while (!detail::key_stops.has[static_cast<unsigned char>(*p)])
    ++p;
  if (G_LIKELY(*p == '\0' && p != key && p[-1] != ' '))
    return Verdict::done;
  if (p == key && *p == '\0')
    return Verdict::key_empty;
  if (p != key && p[-1] == ' ')
    return Verdict::key_blank; // also blank-ended before a locale suffix
  if (*p == '[' && p != key)
    return detail::locale_suffix_verdict(p);
  if (*p == '=')
    return Verdict::key_equals;
  return *p == '[' || *p == ']' ? Verdict::key_bracket : Verdict::key_control;
}

// GLib's rules for group names: not empty, no '[' or ']', no ASCII control
// character. Checked bytewise, so an invalid UTF-8 sequence cannot hide a
// bracket from the check.
inline Verdict group_verdict(const gchar *group) {
  const gchar *p = group;
  while (!detail::group_stops.has[static_cast<unsigned char>(*p)])
    ++p;
  if (G_LIKELY(*p == '\0' && p != group))
    return Verdict::done;
  if (*p == '\0')
    return Verdict::group_empty;
  return *p == '[' || *p == ']' ? Verdict::group_bracket
                                : Verdict::group_control;
}

// Both names of a write that may create them, the group's verdict first.
inline Verdict names_verdict(const gchar *group, const gchar *key) {
  const Verdict verdict = group_verdict(group);
  return verdict != Verdict::done ? verdict : key_verdict(key);
}

// Whether the file stays loadable once key holds text in group. GLib refuses
// to load a file whose first group holds "Encoding" with any value but
// "UTF-8" (ASCII case ignored), which would lose every setting at the next
// start. text is the value as given to g_key_file_set_string (escaping only
// ever adds characters, so the stored text reads "UTF-8" exactly when the
// given one does), or null for a number; a new group in a key file without
// groups counts as the first.
inline Verdict entry_verdict(GKeyFile *kf, const gchar *group, const gchar *key,
                             const gchar *text) {
  // Nearly every key differs from "Encoding" in its first two bytes.
  if (G_LIKELY(key[0] != 'E' || key[1] != 'n') ||
      std::strcmp(key + 2, "coding") != 0)
    return Verdict::done;
  if (text != nullptr && g_ascii_strcasecmp(text, "UTF-8") == 0)
    return Verdict::done;
  return detail::encoding_verdict(kf, group);
}

// Whether removing group keeps the file loadable. Removing the first group
// makes the next one first, whose "Encoding", harmless until then, must then
// read "UTF-8".
Verdict removal_verdict(GKeyFile *kf, const gchar *group);

} // namespace zvconf_impl
