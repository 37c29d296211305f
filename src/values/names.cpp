// Name checks made before any write, because GLib ignores a write with a bad
// name (a critical message, nothing stored) and stores some names that do not
// come back from the saved file.
#include "values/names.hpp"

#include <cstring>

#include "common/glib_ptr.hpp"

namespace zvconf {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool has_control(const gchar *name) {
  for (const gchar *p = name; *p != '\0'; ++p)
    if (is_control(static_cast<unsigned char>(*p)))
      return true;
  return false;
}

// The characters GLib allows between the brackets of a locale suffix.
bool is_locale_char(const gchar *p, const gchar *end) {
  if (*p == '-' || *p == '_' || *p == '.' || *p == '@')
    return true;
  const gunichar c = g_utf8_get_char_validated(p, end - p);
  return c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) &&
         g_unichar_isalnum(c);
}

} // namespace

bool is_storable_key(const gchar *key) {
  if (key == nullptr || key[0] == '\0' || key[0] == '#' || has_control(key))
    return false;
  const gchar *end = key + std::strlen(key);
  const gchar *base_end = key + std::strcspn(key, "=[]");
  if (base_end == key || key[0] == ' ' || base_end[-1] == ' ')
    return false;
  if (*base_end == '\0')
    return true;
  if (*base_end != '[')
    return false;
  const gchar *q = base_end + 1;
  while (q < end && is_locale_char(q, end)) {
    const gchar *next = g_utf8_find_next_char(q, end);
    q = next != nullptr ? next : end; // null once the end is reached
  }
  return q < end && *q == ']' && q + 1 == end;
}

bool is_storable_group(const gchar *group) {
  return group != nullptr && group[0] != '\0' &&
         std::strpbrk(group, "[]") == nullptr && !has_control(group);
}

bool is_loadable_entry(GKeyFile *kf, const gchar *group, const gchar *key,
                       const gchar *text) {
  if (std::strcmp(key, "Encoding") != 0)
    return true;
  // Escaping only ever adds characters, so the stored text reads "UTF-8"
  // exactly when the given one does.
  if (text != nullptr && g_ascii_strcasecmp(text, "UTF-8") == 0)
    return true;
  GCharPtr first(g_key_file_get_start_group(kf));
  return first && std::strcmp(first.get(), group) != 0;
}

} // namespace zvconf
