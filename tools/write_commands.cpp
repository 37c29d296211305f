// The changing subcommands. Each checks first what the library's existence
// rules will check, so that a refusal comes with its reason, then makes the
// change through the library and saves once: the file on disk is replaced
// atomically or not at all.
// SPDX-License-Identifier: MIT
#include <cstdio>

#include "commands.hpp"
#include "output.hpp"
#include "settings.hpp"

namespace zvtool {

namespace {

using zvconf::Result;

const char *const kRefused =
    "refused: the file could not store this name or value and read it back";

// A value from the command line, converted to the type asked for before the
// file is read, so a usage error never depends on the file's content.
struct Typed {
  std::string type = "string";
  std::string text;
  int int_value = 0;
  unsigned uint_value = 0;
  float float_value = 0;
};

// kOk with typed filled, or a usage error. add offers only the types the
// library can add: string and float.
int parse_typed(const Invocation &inv, bool add, const std::string &value,
                Typed &typed) {
  if (inv.has("type"))
    typed.type = *inv.value("type");
  typed.text = value;
  bool valid = true;
  if (typed.type == "float") {
    const auto number = parse_float(value);
    valid = number.has_value();
    typed.float_value = number.value_or(0);
  } else if (!add && typed.type == "int") {
    const auto number = parse_int(value);
    valid = number.has_value();
    typed.int_value = number.value_or(0);
  } else if (!add && typed.type == "uint") {
    const auto number = parse_uint(value);
    valid = number.has_value();
    typed.uint_value = number.value_or(0);
  } else if (typed.type != "string") {
    return usage_error(inv.command(), "unknown type " + quote(typed.type));
  }
  if (!valid)
    return usage_error(inv.command(),
                       "not a valid " + typed.type + ": " + quote(value));
  return kOk;
}

Result write_typed(const zvconf::Config &conf, bool add,
                   const std::string &group, const std::string &key,
                   const Typed &typed) {
  if (typed.type == "float")
    return add ? conf.add_float(group, key, typed.float_value)
               : conf.set_float(group, key, typed.float_value);
  if (typed.type == "int")
    return conf.set_int(group, key, typed.int_value);
  if (typed.type == "uint")
    return conf.set_uint(group, key, typed.uint_value);
  return add ? conf.add_string(group, key, typed.text)
             : conf.set_string(group, key, typed.text);
}

int set_or_add(const Invocation &inv, bool add) {
  const std::string &path = inv.arg(0), &group = inv.arg(1), &key = inv.arg(2);
  Typed typed;
  if (const int status = parse_typed(inv, add, inv.arg(3), typed);
      status != kOk)
    return status;
  auto conf = open_settings(inv, path);
  if (!conf)
    return kIo;
  if (!group_exists(*conf, group))
    return fail(inv, kNotFound,
                "no group " + quote(group) +
                    " (new-group creates a group with its first keys)");
  if (!add && !conf->has_key(group, key))
    return fail(inv, kNotFound,
                "no key " + quote(key) + " in group " + quote(group) +
                    " (add creates a new key)");
  if (add && conf->has_key(group, key))
    return fail(inv, kNotFound,
                "key " + quote(key) + " already exists in group " +
                    quote(group) + " (set changes it)");
  if (write_typed(*conf, add, group, key, typed) != Result::ok)
    return fail(inv, kNotFound, kRefused);
  return save(inv, *conf, path);
}

} // namespace

int run_set(const Invocation &inv) { return set_or_add(inv, false); }

int run_add(const Invocation &inv) { return set_or_add(inv, true); }

int run_new_group(const Invocation &inv) {
  const std::string &path = inv.arg(0), &group = inv.arg(1);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 2; i < inv.args().size(); ++i) {
    const std::string &pair = inv.arg(i);
    const auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0)
      return usage_error(inv.command(), "not KEY=VALUE: " + quote(pair));
    pairs.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
  }
  auto conf = open_settings(inv, path);
  if (!conf)
    return kIo;
  if (group_exists(*conf, group))
    return fail(inv, kNotFound, "group " + quote(group) + " already exists");
  // Created key by key with the escaping set uses, so a value reads back
  // exactly as given; nothing reaches the disk before the one save below.
  for (const auto &[key, value] : pairs) {
    if (conf->has_key(group, key))
      return fail(inv, kNotFound, "key " + quote(key) + " given twice");
    conf->add_empty(group, key);
    if (!conf->has_key(group, key) ||
        conf->set_string(group, key, value) != Result::ok)
      return fail(inv, kNotFound, kRefused);
  }
  return save(inv, *conf, path);
}

int run_delete(const Invocation &inv) {
  const std::string &path = inv.arg(0), &group = inv.arg(1);
  const std::vector<std::string> keys(inv.args().begin() + 2, inv.args().end());
  auto conf = open_settings(inv, path);
  if (!conf)
    return kIo;
  if (!group_exists(*conf, group))
    return no_group(inv, group);
  // All or nothing: a missing key stops the command before anything changes.
  for (const auto &key : keys)
    if (!conf->has_key(group, key))
      return no_key(inv, group, key);
  // The library saves the removal itself; with the group present, only a
  // failed save is left to fail.
  if (conf->delete_keys(group, keys) != Result::ok)
    return fail(inv, kIo, "cannot save " + quote(path));
  return kOk;
}

namespace {

// clear and delete-group: the group must exist, and the one library call
// saves by itself.
template <typename Removal>
int remove_from_existing_group(const Invocation &inv, Removal removal) {
  const std::string &path = inv.arg(0), &group = inv.arg(1);
  auto conf = open_settings(inv, path);
  if (!conf)
    return kIo;
  if (!group_exists(*conf, group))
    return no_group(inv, group);
  if (removal(*conf, group) != Result::ok)
    return fail(inv, kIo, "cannot save " + quote(path));
  return kOk;
}

} // namespace

int run_clear(const Invocation &inv) {
  return remove_from_existing_group(inv,
                                    [](auto &conf, const std::string &group) {
                                      return conf.delete_all_keys(group);
                                    });
}

int run_delete_group(const Invocation &inv) {
  return remove_from_existing_group(inv,
                                    [](auto &conf, const std::string &group) {
                                      return conf.delete_group(group);
                                    });
}

} // namespace zvtool
