// The names of the library's temporary files, known in one place for every
// test that looks for them or plants one: the fixed name ".<file>.zvsave",
// the series ".<file>.zvsave-1" to "-8", and the random
// ".<file>.zvsave-XXXXXX" (six letters or digits). A long file name is cut
// so that every one of them fits in NAME_MAX, keeping whole UTF-8
// characters.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace zvtest {

enum class TempKind { none, fixed, series, random };

inline constexpr int temp_series_length = 8;

// What follows the file's name in a temporary name, as a regular
// expression: ".zvsave", then nothing, "-1" to "-8" or "-" and six letters
// or digits.
inline constexpr const char *temp_suffix_pattern =
    R"(\.zvsave(-[1-8]|-[A-Za-z0-9]{6})?)";

// ".<base>.zvsave", base cut to leave room for the longest suffix, between
// whole characters where base is valid UTF-8.
inline std::string temp_stem(const std::string &base) {
  const size_t room = 255 - 1 - std::string(".zvsave-").size() - 6;
  size_t keep = std::min(base.size(), room);
  if (keep < base.size() &&
      g_utf8_validate(base.data(), static_cast<gssize>(base.size()), nullptr))
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
      --keep;
  return "." + base.substr(0, keep) + ".zvsave";
}

inline std::string fixed_temp_name(const std::string &base) {
  return temp_stem(base);
}

inline std::string series_temp_name(const std::string &base, int n) {
  return temp_stem(base) + "-" + std::to_string(n);
}

// random: the six letters or digits.
inline std::string random_temp_name(const std::string &base,
                                    const std::string &random) {
  return temp_stem(base) + "-" + random;
}

inline TempKind temp_kind(const std::string &entry, const std::string &base) {
  const std::string stem = temp_stem(base);
  if (entry.compare(0, stem.size(), stem) != 0)
    return TempKind::none;
  const std::string rest = entry.substr(stem.size());
  if (rest.empty())
    return TempKind::fixed;
  if (rest.size() == 2 && rest[0] == '-' && rest[1] >= '1' &&
      rest[1] < '1' + temp_series_length)
    return TempKind::series;
  if (rest.size() == 7 && rest[0] == '-' &&
      std::all_of(rest.begin() + 1, rest.end(),
                  [](char c) { return g_ascii_isalnum(c); }))
    return TempKind::random;
  return TempKind::none;
}

// The temporary files of base in dir, under any of the namings, sorted.
inline std::vector<std::string> leftovers(const std::string &dir,
                                          const std::string &base) {
  std::vector<std::string> found;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    const std::string entry = e.path().filename();
    if (temp_kind(entry, base) != TempKind::none)
      found.push_back(entry);
  }
  std::sort(found.begin(), found.end());
  return found;
}

} // namespace zvtest
