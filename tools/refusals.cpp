// The library's own checks (values/storable), each answered with the rule
// behind it. The checks decide; the names of the rules only say which.
// SPDX-License-Identifier: MIT
#include "refusals.hpp"

#include "values/storable.hpp"

namespace zvtool {

namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, and so count
// as below 0x20.
bool has_control(const std::string &name) {
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return true;
  return false;
}

} // namespace

// The library's check alone decides; the tests after it run only on a refused name and pick the
// first rule that fits, so their order chooses the message.
std::string key_refusal(const std::string &key) {
  if (zvconf::is_storable_key(key.c_str()))
    return "";
  // Must come before the tests that read the first and last character.
  if (key.empty())
    return "key names cannot be empty";
  if (has_control(key))
    return "key names cannot contain control characters";
  if (key.find('=') != std::string::npos)
    return "key names cannot contain ‘=’";
  if (key[0] == '#')
    return "key names cannot start with ‘#’";
  // "Name [de]" has its space before the locale suffix, so the part before the bracket ends in
  // one. Tested ahead of the brackets, which would otherwise take the blame.
  if (key.front() == ' ' || key.back() == ' ' ||
      key.find(" [") != std::string::npos)
    return "key names cannot start or end with a space";
  if (key.find_first_of("[]") != std::string::npos)
    return "key names cannot contain ‘[’ or ‘]’ but in a locale suffix such "
           "as Name[de]";
  return "GLib cannot store this key name";
}

std::string group_refusal(const std::string &group) {
  if (zvconf::is_storable_group(group.c_str()))
    return "";
  if (group.empty())
    return "group names cannot be empty";
  if (has_control(group))
    return "group names cannot contain control characters";
  // Reached by elimination: a further rule in is_storable_group would need its own test above, or
  // be reported as brackets.
  return "group names cannot contain ‘[’ or ‘]’";
}

std::string value_refusal(const std::string &text) {
  if (zvconf::is_storable_value(text.c_str()))
    return "";
  if (!text.empty() && text[0] == '\f')
    return "values cannot start with a form feed";
  return "values must be valid UTF-8";
}

std::string entry_refusal(GKeyFile *kf, const std::string &group,
                          const std::string &key, const char *text) {
  if (zvconf::is_loadable_entry(kf, group.c_str(), key.c_str(), text))
    return "";
  return "the first group's Encoding must be UTF-8, or GLib will not load "
         "the file";
}

std::string removal_refusal(GKeyFile *kf, const std::string &group) {
  if (zvconf::may_remove_group(kf, group.c_str()))
    return "";
  return "the group after it holds an Encoding that GLib refuses in the "
         "first group";
}

} // namespace zvtool
