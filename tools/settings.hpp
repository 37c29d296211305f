// The settings file named on a reading command line, loaded by the
// library's own loader as a service loads it, but not registered: a read
// changes nothing, on disk or elsewhere. And the common "not found" answers.
// Changing commands go through file_edit instead.
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "cli.hpp"
#include "common/glib_ptr.hpp"
#include "sys/tool.hpp"

namespace zvtool {

// The parsed file, or null after reporting on one line why it cannot be
// read or parsed, in GLib's words.
zvconf::GKeyFilePtr load_settings(const Invocation &inv,
                                  const std::string &path);

int no_group(const Invocation &inv, const std::string &group);
int no_key(const Invocation &inv, const std::string &group,
           const std::string &key);

// A typed read that did not give a value: no group, no key, or a value that
// is not of type, with GLib's words (error) for why.
int read_failure(const Invocation &inv, zvconf::sys::Verdict verdict,
                 const std::string &group, const std::string &key,
                 const char *type, const GError *error);

} // namespace zvtool
