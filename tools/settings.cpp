// Loading a settings file for reading, and the common "not found" answers.
// SPDX-License-Identifier: MIT
#include "settings.hpp"

#include "output.hpp"
#include "sys/tool.hpp"

namespace zvtool {

zvconf::GKeyFilePtr load_settings(const Invocation &inv,
                                  const std::string &path) {
  zvconf::GErrorOut error;
  zvconf::GKeyFilePtr kf = zvconf::sys::load_key_file(
      path.c_str(), G_KEY_FILE_NONE, nullptr, error.out());
  if (!kf)
    fail(inv, kIo,
         "cannot load " + quote(path) + ": " + printable(error.get()->message));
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

int read_failure(const Invocation &inv, zvconf::sys::Verdict verdict,
                 const std::string &group, const std::string &key,
                 const char *type, const GError *error) {
  switch (verdict) {
  case zvconf::sys::Verdict::no_such_group:
    return no_group(inv, group);
  case zvconf::sys::Verdict::no_such_key:
    return no_key(inv, group, key);
  default:
    break;
  }
  return fail(inv, kNotFound,
              "the value of " + quote(key) + " in group " + quote(group) +
                  " is not a valid " + type +
                  (error != nullptr ? ": " + printable(error->message)
                                    : std::string()));
}

} // namespace zvtool
