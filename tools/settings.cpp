// Opening a settings file for reading, and the common "not found" answers.
// SPDX-License-Identifier: MIT
#include "settings.hpp"

#include "output.hpp"

namespace zvtool {

std::optional<zvconf::Config> open_settings(const Invocation &inv,
                                            const std::string &path) {
  if (!zvconf::register_file(path)) {
    fail(inv, kIo, "cannot load " + quote(path));
    return std::nullopt;
  }
  return zvconf::Config::get(path);
}

bool group_exists(const zvconf::Config &conf, const std::string &group) {
  return conf.keys(group).has_value();
}

int no_group(const Invocation &inv, const std::string &group) {
  return fail(inv, kNotFound, "no group " + quote(group));
}

int no_key(const Invocation &inv, const std::string &group,
           const std::string &key) {
  return fail(inv, kNotFound,
              "no key " + quote(key) + " in group " + quote(group));
}

} // namespace zvtool
