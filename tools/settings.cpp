// Loading a settings file for reading, and the common "not found" answers.
// SPDX-License-Identifier: MIT
#include "settings.hpp"

#include "messages.hpp"
#include "output.hpp"
#include "persist/load.hpp"

namespace zvtool {

zvconf::GKeyFilePtr load_settings(const Invocation &inv,
                                  const std::string &path) {
  HeldMessages held;
  zvconf::GKeyFilePtr kf = zvconf::load_key_file(path.c_str());
  if (!kf)
    fail(inv, kIo, "cannot load " + quote(path) + held.reason());
  return kf;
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
