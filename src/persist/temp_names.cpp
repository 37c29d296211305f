// Making and recognising the names of a save's temporary files.
// SPDX-License-Identifier: MIT
#include "persist/temp_names.hpp"

#include <algorithm>
#include <cstring>

namespace zvconf {

namespace {

constexpr char random_letters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

} // namespace

size_t temp_prefix(const gchar *base, TempName *prefix) {
  const size_t room = NAME_MAX - 1 - temp_tag.size() - temp_random_length;
  const size_t keep = std::min(strlen(base), room);
  prefix->text[0] = '.';
  memcpy(prefix->text + 1, base, keep);
  memcpy(prefix->text + 1 + keep, temp_tag.data(), temp_tag.size());
  const size_t length = 1 + keep + temp_tag.size();
  prefix->text[length] = '\0';
  return length;
}

void random_temp_name(const gchar *base, TempName *name) {
  size_t at = temp_prefix(base, name);
  for (size_t i = 0; i < temp_random_length; ++i)
    name->text[at++] =
        random_letters[g_random_int_range(0, sizeof random_letters - 1)];
  name->text[at] = '\0';
}

bool is_temp_name(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + temp_random_length ||
      !entry.starts_with(prefix))
    return false;
  for (size_t i = prefix.size(); i < entry.size(); ++i)
    if (!g_ascii_isalnum(entry[i]))
      return false;
  return true;
}

} // namespace zvconf
