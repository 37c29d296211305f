// A quick 64-bit hash of bytes, to tell whether a text changed without
// keeping a second copy of it. Not against an adversary: it tells the
// tool's own edits and other writers' accidents apart from no change.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zvtool {

class ContentHash {
public:
  // Eight bytes at a time; texts fed in the same pieces hash alike, and
  // the file's reads come in whole blocks.
  void add(const char *data, std::size_t length) {
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      mix(word);
    }
    for (; i < length; ++i)
      mix(static_cast<unsigned char>(data[i]));
    length_ += length;
  }
  std::uint64_t value() const { return hash_ ^ length_; }

private:
  void mix(std::uint64_t word) {
    hash_ = (hash_ ^ word) * 0x100000001b3ULL;
    hash_ ^= hash_ >> 29;
  }
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
  std::uint64_t length_ = 0;
};

} // namespace zvtool
