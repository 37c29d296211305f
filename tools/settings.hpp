// The settings file named on a reading command line, opened through the
// library as a service opens it, and the common "not found" answers.
// Changing commands go through file_edit instead.
// SPDX-License-Identifier: MIT
#pragma once

#include <zvconf.hpp>

#include <optional>
#include <string>

#include "cli.hpp"

namespace zvtool {

// Registers path with the library and returns its handle; reports a file
// that cannot be read or parsed (the library has warned why) and returns
// nothing.
std::optional<zvconf::Config> open_settings(const Invocation &inv,
                                            const std::string &path);

bool group_exists(const zvconf::Config &conf, const std::string &group);
int no_group(const Invocation &inv, const std::string &group);
int no_key(const Invocation &inv, const std::string &group,
           const std::string &key);

} // namespace zvtool
