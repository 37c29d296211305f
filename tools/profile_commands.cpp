// The subcommands on profile collections: listing, finding, reading a
// profile's setting by token, and creating a profile.
// SPDX-License-Identifier: MIT
#include <cstdio>

#include "commands.hpp"
#include "file_edit.hpp"
#include "messages.hpp"
#include "output.hpp"
#include "settings.hpp"
#include "typed_value.hpp"

namespace zvtool {

namespace {

using zvconf::Result;

struct Profile {
  std::string group;
  std::optional<std::string> token; // the "Token" value; absent if missing
  std::optional<std::string> name;  // the "Name" value; absent if missing
};

std::string json_optional(const std::optional<std::string> &text) {
  return text ? json_string(*text) : "null";
}

std::string json_profile(const Profile &profile) {
  return "{\"group\":" + json_string(profile.group) +
         ",\"token\":" + json_optional(profile.token) +
         ",\"name\":" + json_optional(profile.name) + "}";
}

Profile read_profile(const zvconf::Config &conf, const std::string &group) {
  return {group, conf.get_string(group, "Token"),
          conf.get_string(group, "Name")};
}

int no_profile(const Invocation &inv, const std::string &prefix,
               const char *what, const std::string &value) {
  return fail(inv, kNotFound,
              std::string("no profile of ") + quote(prefix) + " with " + what +
                  " " + quote(value));
}

} // namespace

int run_profiles(const Invocation &inv) {
  const std::string &prefix = inv.arg(1);
  auto conf = open_settings(inv, inv.arg(0));
  if (!conf)
    return kIo;
  std::vector<Profile> profiles;
  // The walk holds the handle's lock; the reads inside it take it again.
  conf->for_each_profile(prefix, [&](const char *group) {
    profiles.push_back(read_profile(*conf, group));
  });
  if (profiles.empty() && !group_exists(*conf, prefix))
    return fail(inv, kNotFound, "no collection " + quote(prefix));
  if (inv.has("json")) {
    std::string out = "[";
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      if (i > 0)
        out += ',';
      out += json_profile(profiles[i]);
    }
    std::printf("%s]\n", out.c_str());
    return kOk;
  }
  // One line per profile, whatever the values hold.
  for (const auto &profile : profiles)
    std::printf("%s\t%s\n", escape_line(profile.token.value_or("")).c_str(),
                escape_line(profile.name.value_or("")).c_str());
  return kOk;
}

int run_find(const Invocation &inv) {
  const std::string &prefix = inv.arg(1);
  const std::string *name = inv.value("name");
  const std::string *token = inv.value("token");
  if ((name == nullptr) == (token == nullptr))
    return usage_error(inv.command(), "give exactly one of --name, --token");
  auto conf = open_settings(inv, inv.arg(0));
  if (!conf)
    return kIo;
  const auto group = name != nullptr ? conf->find_by_name(prefix, *name)
                                     : conf->find_by_token(prefix, *token);
  if (!group)
    return name != nullptr ? no_profile(inv, prefix, "name", *name)
                           : no_profile(inv, prefix, "token", *token);
  if (inv.has("json"))
    std::printf("%s\n", json_profile(read_profile(*conf, *group)).c_str());
  else
    std::printf("%s\n", group->c_str());
  return kOk;
}

int run_profile_get(const Invocation &inv) {
  const std::string &prefix = inv.arg(1), &token = inv.arg(2),
                    &key = inv.arg(3);
  const auto type = type_option(
      inv, {ValueType::string, ValueType::integer, ValueType::floating});
  if (!type)
    return kUsage;
  auto conf = open_settings(inv, inv.arg(0));
  if (!conf)
    return kIo;
  // Found the way the by-token reads find it, to tell a missing profile from
  // a missing key.
  const auto group = conf->find_by_token(prefix, token);
  if (!group)
    return no_profile(inv, prefix, "token", token);
  if (!conf->has_key(*group, key))
    return no_key(inv, *group, key);
  std::optional<std::string> text;
  if (*type == ValueType::string) {
    text = conf->get_string_by_token(prefix, key, token);
  } else if (*type == ValueType::integer) {
    if (const auto value = conf->get_int_by_token(prefix, key, token))
      text = std::to_string(*value);
  } else if (const auto value = conf->get_float_by_token(prefix, key, token)) {
    text = format_float(*value);
  }
  if (!text)
    return fail(inv, kNotFound,
                "the value of " + quote(key) + " in group " + quote(*group) +
                    " is not a valid " + type_name(*type));
  print_value(*text, inv.has("null"));
  return kOk;
}

int run_create(const Invocation &inv) {
  const std::string &path = inv.arg(0), &prefix = inv.arg(1);
  const std::string *token = inv.value("token");
  const std::string *base = inv.value("base");
  const std::string *name = inv.value("name");
  if ((token == nullptr) == (base == nullptr))
    return usage_error(inv.command(), "give exactly one of --token, --base");
  if (name == nullptr)
    return usage_error(inv.command(), "--name is required");
  std::vector<std::string> keys;
  std::vector<std::pair<std::string, std::string>> values;
  for (std::size_t i = 2; i < inv.args().size(); ++i) {
    const std::string &arg = inv.arg(i);
    const auto eq = arg.find('=');
    if (eq == 0)
      return usage_error(inv.command(), "not KEY or KEY=VALUE: " + quote(arg));
    keys.push_back(arg.substr(0, eq));
    if (eq != std::string::npos)
      values.emplace_back(keys.back(), arg.substr(eq + 1));
  }

  std::string token_made;
  const int status = edit_file(
      inv, path, IfMissing::fail, [&](const zvconf::Config &conf, GKeyFile *) {
        const unsigned warnings_before = warnings_logged();
        const zvconf::Created created =
            token != nullptr
                ? conf.create_profile(prefix, *token, *name, keys)
                : conf.create_generated_profile(prefix, *base, *name, keys);
        switch (created.result) {
        case Result::ok:
          break;
        case Result::full:
          return fail(inv, kRefused,
                      "collection " + quote(prefix) +
                          " is full: it holds MaxGroups profiles");
        case Result::exists:
          return fail(inv, kRefused,
                      "token " + quote(*token) + " already exists in " +
                          quote(prefix));
        default:
          // The library has warned when MaxGroups could not be read or no
          // token was free; a refused name goes without a warning.
          return fail(
              inv, kRefused,
              warnings_logged() != warnings_before
                  ? "cannot create a profile in " + quote(prefix)
                  : std::string("refused: the file could not store these "
                                "names"));
        }
        if (!values.empty()) {
          const auto group = conf.find_by_token(prefix, created.token);
          for (const auto &[key, value] : values)
            if (!group || conf.set_string(*group, key, value) != Result::ok)
              return fail(inv, kRefused,
                          "refused: the file could not store the value of " +
                              quote(key));
        }
        token_made = created.token;
        return static_cast<int>(kOk);
      });
  if (status != kOk)
    return status;
  print_value(token_made, false);
  return kOk;
}
} // namespace zvtool
