// Output formatting of the zvconf tool.
// SPDX-License-Identifier: MIT
#include "output.hpp"

#include <glib.h>

#include <charconv>
#include <cstdio>

#include "common/glib_ptr.hpp"

namespace zvtool {

using zvconf_impl::GCharPtr;

namespace {

void append_hex4(std::string &out, unsigned value) {
  static const char digits[] = "0123456789abcdef";
  out += "\\u00";
  out += digits[(value >> 4) & 0xf];
  out += digits[value & 0xf];
}

// Characters that show nothing, or reorder what a terminal shows around
// them: a byte-order mark, zero-width spaces and joiners, the soft hyphen,
// the bidirectional marks, embeddings, overrides and isolates (U+202E turns
// the rest of a message around), the line and paragraph separators.
bool is_invisible(gunichar c) {
  return c == 0x00ad || c == 0x061c || c == 0x180e ||
         (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) ||
         (c >= 0x2060 && c <= 0x2069) || c == 0xfeff;
}

} // namespace

// Works in two passes: the text is first brought to valid UTF-8, then escaped byte by byte.
std::string json_string(std::string_view text) {
  GCharPtr valid;
  // With a length given, g_utf8_validate also refuses a NUL byte, so text holding one is repaired
  // too.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()),
                       nullptr)) {
    valid.reset(
        g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    // From here text points into the buffer valid owns, which has to live until the loop is done.
    text = valid.get();
  }
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      // Compared as unsigned, since a plain char may be negative: the bytes of a multi-byte
      // character, all 0x80 or above, must go through unchanged.
      if (byte < 0x20 || byte == 0x7f)
        append_hex4(out, byte);
      else
        out += c;
    }
  }
  out += '"';
  return out;
}

std::string json_array(const std::vector<std::string> &items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += ',';
    out += json_string(items[i]);
  }
  out += ']';
  return out;
}

// Doubling the backslash keeps the result unambiguous: a backslash followed by n in the text comes
// out as \\n, a real line feed as \n.
std::string escape_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string printable(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const char *p = text.data();
  const char *const end = p + text.size();
  while (p < end) {
    const auto byte = static_cast<unsigned char>(*p);
    const char *next = nullptr;
    // Yields -1 for an invalid sequence and -2 for one cut short by the end. Both leave next null,
    // so that only a whole multi-byte character is handled as a unit.
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (byte >= 0x80 && c != static_cast<gunichar>(-1) &&
        c != static_cast<gunichar>(-2))
      next = g_utf8_next_char(p);
    // A character that got here starts with a byte of 0x80 or more, so c < 0xa0 means C1. Four
    // digits suffice, as the highest value is 0xfeff; 0x202e gives 2, 0, 2, e.
    if (next != nullptr && (c < 0xa0 || is_invisible(c))) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(c >> shift) & 0xf];
      p = next;
      continue;
    }
    if (next != nullptr) {
      out.append(p, next);
      p = next;
      continue;
    }
    // Steps on before the switch because its cases continue the loop directly.
    ++p;
    switch (byte) {
    case '\\':
      out += "\\\\";
      continue;
    case '\n':
      out += "\\n";
      continue;
    case '\r':
      out += "\\r";
      continue;
    case '\t':
      out += "\\t";
      continue;
    case 0x1b:
      out += "\\e";
      continue;
    default:
      break;
    }
    // A byte of 0x80 or above reaches this point only when it did not decode, and is written
    // alone: 0x9b as \x9b.
    if (byte < 0x20 || byte >= 0x7f) {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xf];
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// printable has already doubled the backslashes, so only the quote needs one here: a"b becomes
// "a\"b".
std::string quote(std::string_view name) {
  std::string out = "\"";
  for (const char c : printable(name)) {
    if (c == '"')
      out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string format_float(float value) {
  char buffer[64];
  // to_chars ignores the locale and writes no NUL, so the string is built from the two pointers.
  // The shortest form of a float fits easily in 64 bytes.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end.ptr);
}

void print_value(const std::string &value, bool nul) {
  // Written by length, so a NUL inside the value does not end it early.
  std::fwrite(value.data(), 1, value.size(), stdout);
  std::fputc(nul ? '\0' : '\n', stdout);
}

} // namespace zvtool
