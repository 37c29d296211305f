// The rare parts of the format rules: locale suffixes of key names, and the
// "Encoding" rule once a key is named so.
// SPDX-License-Identifier: MIT
#include "values/format_rules.hpp"

#include <cstring>

#include "common/glib_ptr.hpp"

namespace zvconf_impl {

namespace {

bool is_encoding_key(const gchar *key) {
  return std::strcmp(key, "Encoding") == 0;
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

namespace detail {

// A control character or '=' in the suffix stops the scan short of the
// closing bracket, so it is refused like one before the bracket.
Verdict locale_suffix_verdict(const gchar *open) {
  const gchar *end = open + std::strlen(open);
  const gchar *q = open + 1;
  while (q < end && is_locale_char(q, end)) {
    const gchar *next = g_utf8_find_next_char(q, end);
    q = next != nullptr ? next : end; // null once the end is reached
  }
  if (q < end && *q == ']' && q + 1 == end)
    return Verdict::done;
  if (q == end || *q == '[' || *q == ']')
    return Verdict::key_bracket;
  if (*q == '=')
    return Verdict::key_equals;
  return is_control(static_cast<unsigned char>(*q)) ? Verdict::key_control
                                                    : Verdict::key_locale;
}

Verdict encoding_verdict(GKeyFile *kf, const gchar *group) {
  GCharPtr first(g_key_file_get_start_group(kf));
  return first && std::strcmp(first.get(), group) != 0
             ? Verdict::done
             : Verdict::encoding_first_group;
}

} // namespace detail

Verdict removal_verdict(GKeyFile *kf, const gchar *group) {
  GCharPtr first(g_key_file_get_start_group(kf));
  if (!first || std::strcmp(first.get(), group) != 0)
    return Verdict::done;
  GStrvPtr groups(g_key_file_get_groups(kf, nullptr));
  const gchar *next = groups.get()[0] != nullptr ? groups.get()[1] : nullptr;
  if (next == nullptr)
    return Verdict::done;
  // GLib judges every "Encoding" line of the first group; a key that stood
  // twice in the file shows only its last value, so two of them are refused
  // unseen.
  GStrvPtr keys(g_key_file_get_keys(kf, next, nullptr, nullptr));
  int encodings = 0;
  for (gchar **key = keys.get(); key != nullptr && *key != nullptr; ++key)
    encodings += is_encoding_key(*key);
  if (encodings == 0)
    return Verdict::done;
  GCharPtr value(g_key_file_get_value(kf, next, "Encoding", nullptr));
  return encodings == 1 && value &&
                 g_ascii_strcasecmp(value.get(), "UTF-8") == 0
             ? Verdict::done
             : Verdict::encoding_next_group;
}

} // namespace zvconf_impl
