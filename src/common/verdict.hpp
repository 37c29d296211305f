// What a step made of its request: done, or the one reason it was not, with
// a line of text per reason for people. In common/, as the steps of values/
// and profiles/ and the tool all answer with it.
// SPDX-License-Identifier: MIT
#pragma once

#include <zvconf.h>

namespace zvconf_impl {

// done is zero, so testing a verdict on the way out of a successful step is
// one comparison the compiler folds away.
enum class Verdict : unsigned char {
  done = 0,
  // Existence and limits.
  no_such_group,
  no_such_key,
  already_there,
  key_twice,     // a request names one key twice
  full,          // the collection holds "MaxGroups" profiles or more
  no_limit,      // the collection's "MaxGroups" cannot be read
  no_free_token, // every generated token names a taken group
  // Group names the file cannot store and give back.
  group_empty,
  group_bracket,
  group_control,
  // Key names the file cannot store and give back.
  key_empty,
  key_equals,
  key_bracket,
  key_control,
  key_comment,
  key_blank,
  key_locale,
  // Values the file cannot store and give back.
  value_not_utf8,
  value_form_feed,
  value_out_of_range,
  // Changes after which GLib would refuse to load the file.
  encoding_first_group,
  encoding_next_group,
  // Reads.
  value_unreadable, // GLib cannot give the value as the type asked for
};

// One line, lower case, no full stop: "key names cannot contain ‘=’".
constexpr const char *verdict_text(Verdict verdict) {
  switch (verdict) {
  case Verdict::done:
    return "done";
  case Verdict::no_such_group:
    return "no such group";
  case Verdict::no_such_key:
    return "no such key";
  case Verdict::already_there:
    return "already there";
  case Verdict::key_twice:
    return "a key is given twice";
  case Verdict::full:
    return "the collection holds MaxGroups profiles already";
  case Verdict::no_limit:
    return "the collection has no MaxGroups that reads as a number";
  case Verdict::no_free_token:
    return "every generated token names a group that exists";
  case Verdict::group_empty:
    return "group names cannot be empty";
  case Verdict::group_bracket:
    return "group names cannot contain ‘[’ or ‘]’";
  case Verdict::group_control:
    return "group names cannot contain control characters";
  case Verdict::key_empty:
    return "key names cannot be empty";
  case Verdict::key_equals:
    return "key names cannot contain ‘=’";
  case Verdict::key_bracket:
    return "key names cannot contain ‘[’ or ‘]’ but around a locale at "
           "their end";
  case Verdict::key_control:
    return "key names cannot contain control characters";
  case Verdict::key_comment:
    return "key names cannot start with ‘#’";
  case Verdict::key_blank:
    return "key names cannot start or end with a space";
  case Verdict::key_locale:
    return "a locale in a key name holds only letters, digits and ‘-’, "
           "‘_’, ‘.’, ‘@’";
  case Verdict::value_not_utf8:
    return "values must be valid UTF-8";
  case Verdict::value_form_feed:
    return "values cannot start with a form feed";
  case Verdict::value_out_of_range:
    return "the number does not fit a float";
  case Verdict::encoding_first_group:
    return "an Encoding in the first group must be UTF-8";
  case Verdict::encoding_next_group:
    return "the next group would become the first, and its Encoding is "
           "not UTF-8";
  case Verdict::value_unreadable:
    return "the value does not read as the type asked for";
  }
  return "unknown verdict";
}

// How many verdicts there are, for a walk over all of them: one past the last
// one above. The assertion fails once a verdict with a text of its own is
// added after it without moving this.
inline constexpr int verdict_count =
    static_cast<int>(Verdict::value_unreadable) + 1;
static_assert(verdict_text(static_cast<Verdict>(verdict_count))[0] == 'u' &&
                  verdict_text(static_cast<Verdict>(verdict_count))[1] == 'n',
              "verdict_count must follow the last verdict");

constexpr bool is_refused_group(Verdict verdict) {
  return verdict >= Verdict::group_empty && verdict <= Verdict::group_control;
}

constexpr bool is_refused_key(Verdict verdict) {
  return verdict >= Verdict::key_empty && verdict <= Verdict::key_locale;
}

constexpr bool is_refused_value(Verdict verdict) {
  return verdict >= Verdict::value_not_utf8 &&
         verdict <= Verdict::value_out_of_range;
}

// The documented result of a write or a deletion: every reason is -1.
constexpr gint write_result(Verdict verdict) {
  return verdict == Verdict::done ? ZV_CONF_OK : ZV_CONF_ERROR;
}

// The documented result of a profile creation: a full collection and a taken
// token or group have codes of their own.
constexpr gint profile_result(Verdict verdict) {
  switch (verdict) {
  case Verdict::done:
    return ZV_CONF_OK;
  case Verdict::full:
    return ZV_CONF_ERR_FULL;
  case Verdict::already_there:
    return ZV_CONF_ERR_EXISTS;
  default:
    return ZV_CONF_ERROR;
  }
}

} // namespace zvconf_impl
