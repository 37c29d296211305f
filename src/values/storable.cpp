// The checks made before any write, because GLib ignores a write with a bad
// name (a critical message, nothing stored) and stores some names and values
// that do not come back from the saved file, or that make it unloadable.
// SPDX-License-Identifier: MIT
#include "values/storable.hpp"

#include <cstring>

#include "common/glib_ptr.hpp"

namespace zvconf {

namespace {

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

constexpr ByteSet key_stops = stops_at("=[]");
constexpr ByteSet group_stops = stops_at("[]");

// strcmp(key, "Encoding") == 0, inline: it runs on every write, and nearly
// every key differs in its first bytes.
bool is_encoding_key(const gchar *key) {
  const char *want = "Encoding";
  while (*want != '\0' && *key == *want) {
    ++key;
    ++want;
  }
  return *key == *want;
}

// The characters GLib allows between the brackets of a locale suffix.
bool is_locale_char(const gchar *p, const gchar *end) {
  if (*p == '-' || *p == '_' || *p == '.' || *p == '@')
    return true;
  const gunichar c = g_utf8_get_char_validated(p, end - p);
  return c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) &&
         g_unichar_isalnum(c);
}

// The rest of a key from its '[' on: a locale suffix. A control character
// or '=' in it stops the scan short of the closing bracket, so it is refused
// like one before the bracket. Kept out of line: few keys have a suffix.
__attribute__((noinline)) bool is_locale_suffix(const gchar *open) {
  const gchar *end = open + std::strlen(open);
  const gchar *q = open + 1;
  while (q < end && is_locale_char(q, end)) {
    const gchar *next = g_utf8_find_next_char(q, end);
    q = next != nullptr ? next : end; // null once the end is reached
  }
  return q < end && *q == ']' && q + 1 == end;
}

} // namespace

// Both checks run on every write, so each walks the name once with a table
// lookup per byte: a name is usually a few bytes, and separate passes for its
// length, its brackets and its control characters cost more than the rest
// of the write they guard.
bool is_storable_key(const gchar *key) {
  if (key == nullptr || key[0] == '#' || key[0] == ' ')
    return false;
  const gchar *p = key;
  while (!key_stops.has[static_cast<unsigned char>(*p)])
    ++p;
  if (p == key || p[-1] == ' ')
    return false; // empty, or empty or blank-ended before a locale suffix
  if (*p == '\0')
    return true;
  // A control character, '=' or ']' is refused; '[' opens a suffix.
  return *p == '[' && is_locale_suffix(p);
}

bool is_storable_group(const gchar *group) {
  if (group == nullptr || group[0] == '\0')
    return false;
  const gchar *p = group;
  while (!group_stops.has[static_cast<unsigned char>(*p)])
    ++p;
  return *p == '\0';
}

bool is_loadable_entry(GKeyFile *kf, const gchar *group, const gchar *key,
                       const gchar *text) {
  if (!is_encoding_key(key))
    return true;
  // Escaping only ever adds characters, so the stored text reads "UTF-8"
  // exactly when the given one does.
  if (text != nullptr && g_ascii_strcasecmp(text, "UTF-8") == 0)
    return true;
  GCharPtr first(g_key_file_get_start_group(kf));
  return first && std::strcmp(first.get(), group) != 0;
}

bool may_remove_group(GKeyFile *kf, const gchar *group) {
  GCharPtr first(g_key_file_get_start_group(kf));
  if (!first || std::strcmp(first.get(), group) != 0)
    return true;
  GStrvPtr groups(g_key_file_get_groups(kf, nullptr));
  const gchar *next = groups.get()[0] != nullptr ? groups.get()[1] : nullptr;
  if (next == nullptr)
    return true;
  // GLib judges every "Encoding" line of the first group; a key that stood
  // twice in the file shows only its last value, so two of them are refused
  // unseen.
  GStrvPtr keys(g_key_file_get_keys(kf, next, nullptr, nullptr));
  int encodings = 0;
  for (gchar **key = keys.get(); key != nullptr && *key != nullptr; ++key)
    encodings += is_encoding_key(*key);
  if (encodings == 0)
    return true;
  GCharPtr value(g_key_file_get_value(kf, next, "Encoding", nullptr));
  return encodings == 1 && value &&
         g_ascii_strcasecmp(value.get(), "UTF-8") == 0;
}

bool is_storable_value(const gchar *text) {
  return text[0] != '\f' && g_utf8_validate(text, -1, nullptr);
}

} // namespace zvconf
