// A value in the form the file stores it, made in the pass that checks it:
// strings escaped exactly as g_key_file_set_string escapes them, integers in
// decimal as g_key_file_set_integer writes them, doubles left to GLib. The
// write then hands the text to g_key_file_set_value, so a string costs one
// pass instead of GLib's allocation, escaping pass and free on top of ours.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <cstring>

#include "common/glib_ptr.hpp"
#include "common/verdict.hpp"

namespace zvconf_impl {

// How much of a string its stored form escapes.
enum class Escaping {
  // As g_key_file_set_string escapes: every backslash, every line break,
  // and the blanks the value starts with.
  full,
  // Only what would break the file or be lost at the next load: line breaks
  // (raw, they would end the line and could inject groups and keys) and a
  // blank as the first character, which GLib's parser drops; once the first
  // character is a backslash, the parser drops nothing. A backslash stays
  // as it is. The form zv_conf_create_param_group stores.
  line_breaks,
};

namespace detail {

// What the escaping of a string does with each byte.
enum class Byte : unsigned char {
  plain,   // copied; ends the leading blanks
  end,     // NUL
  blank,   // ' ' and '\t': escaped while leading, else copied
  newline, // '\n' and '\r': always escaped; the leading blanks go on
  backslash,
  wide, // the first byte of a non-ASCII character
};

struct ByteKinds {
  Byte kind[256];
};

constexpr ByteKinds byte_kinds() {
  ByteKinds kinds{};
  for (int c = 0x80; c < 0x100; ++c)
    kinds.kind[c] = Byte::wide;
  kinds.kind[0] = Byte::end;
  kinds.kind[static_cast<unsigned char>(' ')] = Byte::blank;
  kinds.kind[static_cast<unsigned char>('\t')] = Byte::blank;
  kinds.kind[static_cast<unsigned char>('\n')] = Byte::newline;
  kinds.kind[static_cast<unsigned char>('\r')] = Byte::newline;
  kinds.kind[static_cast<unsigned char>('\\')] = Byte::backslash;
  return kinds;
}

inline constexpr ByteKinds kinds = byte_kinds();

// The escaping of text into out, which has room for 2 * strlen(text) + 1
// bytes, or at least limit bytes when text is longer: then nullptr comes
// back once fewer than three bytes are left, before the end is reached.
// Bytes from the first non-ASCII one on must be valid UTF-8, or *invalid is
// set; each escape pair is a backslash and the letter GLib uses.
template <Escaping mode>
inline gchar *escape_into(const gchar *text, gchar *out, gsize limit,
                          bool *invalid) {
  const gchar *p = text;
  gchar *q = out;
  gchar *const last = out + limit - 3;
  bool leading = true;
  bool checked = false; // the non-ASCII rest has been validated
  for (;; ++p) {
    if (G_UNLIKELY(q > last))
      return nullptr;
    const auto c = static_cast<unsigned char>(*p);
    switch (kinds.kind[c]) {
    case Byte::plain:
      *q++ = *p;
      leading = false;
      continue;
    case Byte::end:
      *q = '\0';
      return q;
    case Byte::blank:
      if (leading) {
        *q++ = '\\';
        *q++ = c == ' ' ? 's' : 't';
      } else {
        *q++ = *p;
      }
      if constexpr (mode == Escaping::line_breaks)
        leading = false;
      continue;
    case Byte::newline:
      *q++ = '\\';
      *q++ = c == '\n' ? 'n' : 'r';
      if constexpr (mode == Escaping::line_breaks)
        leading = false;
      continue;
    case Byte::backslash:
      *q++ = '\\';
      if constexpr (mode == Escaping::full)
        *q++ = '\\';
      leading = false;
      continue;
    case Byte::wide:
      // Once, for all that follows: what came before was ASCII, so p is the
      // start of a character.
      if (!checked && !g_utf8_validate(p, -1, nullptr)) {
        *invalid = true;
        return q;
      }
      checked = true;
      *q++ = *p;
      leading = false;
      continue;
    }
  }
}

// The rare long value: escaped into an allocation of the worst-case size.
template <Escaping mode>
GCharPtr escape_long(const gchar *text, bool *invalid) {
  const gsize worst = 2 * std::strlen(text) + 1;
  GCharPtr out(static_cast<gchar *>(g_malloc(worst)));
  // The limit lies past anything the escaping can write: it never stops.
  escape_into<mode>(text, out.get(), worst + 2, invalid);
  return out;
}

} // namespace detail

// A string value. check() runs the rule for values (GLib reads strings only
// when they are valid UTF-8, and its parser drops white space at the start
// of a value: an escape covers a leading space or tab but not a form feed,
// so a value that starts with one would lose it at the next load) and
// escapes in the same pass; text() is the value as given.
template <Escaping mode = Escaping::full> class StoredText {
public:
  explicit StoredText(const gchar *text) noexcept : text_(text) {}
  StoredText(const StoredText &) = delete;
  StoredText &operator=(const StoredText &) = delete;

  Verdict check() noexcept {
    if (text_[0] == '\f')
      return Verdict::value_form_feed;
    bool invalid = false;
    if (G_LIKELY(detail::escape_into<mode>(text_, local_, sizeof local_,
                                           &invalid) != nullptr)) {
      form_ = local_;
    } else {
      long_ = detail::escape_long<mode>(text_, &invalid);
      form_ = long_.get();
    }
    return invalid ? Verdict::value_not_utf8 : Verdict::done;
  }
  const gchar *text() const noexcept { return text_; }
  void store(GKeyFile *kf, const gchar *group, const gchar *key) const {
    g_key_file_set_value(kf, group, key, form_);
  }

private:
  const gchar *text_;
  const gchar *form_ = nullptr;
  GCharPtr long_;
  gchar local_[128];
};

// An integer value, in the decimal form g_key_file_set_integer writes.
class StoredInt {
public:
  explicit StoredInt(gint value) noexcept : value_(value) {}
  StoredInt(const StoredInt &) = delete;
  StoredInt &operator=(const StoredInt &) = delete;

  Verdict check() noexcept { return Verdict::done; }
  const gchar *text() const noexcept { return nullptr; }
  void store(GKeyFile *kf, const gchar *group, const gchar *key) const {
    gchar digits[12]; // "-2147483648" and its NUL
    gchar *p = digits + sizeof digits;
    *--p = '\0';
    // Negated as unsigned, so that G_MININT has a magnitude too.
    guint magnitude = value_ < 0 ? 0u - static_cast<guint>(value_)
                                 : static_cast<guint>(value_);
    do {
      *--p = static_cast<gchar>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value_ < 0)
      *--p = '-';
    g_key_file_set_value(kf, group, key, p);
  }

private:
  gint value_;
};

// A floating-point value, written by GLib (g_ascii_dtostr's shortest form
// that reads back, which is not worth copying).
class StoredDouble {
public:
  explicit StoredDouble(gdouble value) noexcept : value_(value) {}
  StoredDouble(const StoredDouble &) = delete;
  StoredDouble &operator=(const StoredDouble &) = delete;

  Verdict check() noexcept { return Verdict::done; }
  const gchar *text() const noexcept { return nullptr; }
  void store(GKeyFile *kf, const gchar *group, const gchar *key) const {
    g_key_file_set_double(kf, group, key, value_);
  }

private:
  gdouble value_;
};

// A list of strings as the caller gives it: length elements, each a
// string.
struct ListValue {
  const gchar *const *items;
  gsize length;
};

// A list of strings, stored as g_key_file_set_string_list stores it: each
// element escaped, ';' after each, a ';' inside one as "\;". Each element
// must be valid UTF-8 for GLib to read it back, and the first must not
// start with a form feed, which the next load would drop.
class StoredList {
public:
  explicit StoredList(ListValue list) noexcept : list_(list) {}
  StoredList(const StoredList &) = delete;
  StoredList &operator=(const StoredList &) = delete;

  Verdict check() noexcept {
    if (list_.length > 0 && list_.items[0][0] == '\f')
      return Verdict::value_form_feed;
    for (gsize i = 0; i < list_.length; ++i)
      if (!g_utf8_validate(list_.items[i], -1, nullptr))
        return Verdict::value_not_utf8;
    return Verdict::done;
  }
  // No text: a list is never the "UTF-8" that "Encoding" may hold.
  const gchar *text() const noexcept { return nullptr; }
  void store(GKeyFile *kf, const gchar *group, const gchar *key) const {
    g_key_file_set_string_list(kf, group, key, list_.items, list_.length);
  }

private:
  ListValue list_;
};

} // namespace zvconf_impl
