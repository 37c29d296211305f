// Making and recognising the names of a save's temporary files.
// SPDX-License-Identifier: MIT
#include "persist/temp_names.hpp"

#include <algorithm>
#include <cstring>

namespace zvconf_impl {

namespace {

// temp_kind accepts only ASCII letters and digits after the dash, so any other character here
// would make files that a directory scan passes over.
constexpr char random_letters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The longest suffix after the stem: "-" and the random letters.
constexpr size_t longest_suffix = 1 + temp_random_length;

// temp_name writes the index as the single character '0' + index; 10 would come out as ':'.
static_assert(temp_series_length < 10, "the series has one-digit numbers");

} // namespace

size_t temp_stem(const gchar *base, TempName *stem) {
  const size_t room = NAME_MAX - 1 - temp_tag.size() - longest_suffix;
  const size_t length = strlen(base);
  size_t keep = std::min(length, room);
  // A cut through a character would make a name no UTF-8 file manager or
  // log shows as it is; validated only when there is a cut to make.
  if (keep < length &&
      g_utf8_validate(base, static_cast<gssize>(length), nullptr))
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
      --keep;
  stem->text[0] = '.';
  memcpy(stem->text + 1, base, keep);
  memcpy(stem->text + 1 + keep, temp_tag.data(), temp_tag.size());
  const size_t stem_length = 1 + keep + temp_tag.size();
  stem->text[stem_length] = '\0';
  return stem_length;
}

void temp_name(const gchar *base, int index, TempName *name) {
  size_t at = temp_stem(base, name);
  if (index > 0) {
    name->text[at++] = '-';
    name->text[at++] = static_cast<char>('0' + index);
    name->text[at] = '\0';
  }
}

void random_temp_name(const gchar *base, TempName *name) {
  size_t at = temp_stem(base, name);
  name->text[at++] = '-';
  // The range's upper end is exclusive and sizeof counts the NUL: 63 - 1 gives indexes 0 to 61.
  for (size_t i = 0; i < temp_random_length; ++i)
    name->text[at++] =
        random_letters[g_random_int_range(0, sizeof random_letters - 1)];
  name->text[at] = '\0';
}

TempKind temp_kind(std::string_view entry, std::string_view stem) {
  // Not starts_with, which goes through substr, which may throw.
  if (entry.size() < stem.size() ||
      memcmp(entry.data(), stem.data(), stem.size()) != 0)
    return TempKind::none;
  const std::string_view rest(entry.data() + stem.size(),
                              entry.size() - stem.size());
  if (rest.empty())
    return TempKind::fixed;
  if (rest[0] != '-')
    return TempKind::none;
  // The upper bound is exclusive: '1' + 8 is '9', so "-8" matches, while "-9" fails the length
  // check below.
  if (rest.size() == 2 && rest[1] >= '1' && rest[1] < '1' + temp_series_length)
    return TempKind::series;
  if (rest.size() != longest_suffix)
    return TempKind::none;
  for (size_t i = 1; i < rest.size(); ++i)
    if (!g_ascii_isalnum(rest[i]))
      return TempKind::none;
  return TempKind::random;
}

} // namespace zvconf_impl
