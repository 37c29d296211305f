// The settings file named on a reading command line, opened through the
// library as a service opens it; the common "not found" answers; the
// library's messages on stderr; and strict parsing of numbers given on the
// command line. Changing commands go through file_edit instead.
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

// The number of warnings the library has logged so far.
unsigned warnings_logged();
// Sends the library's GLib messages to stderr as "zvconf: warning: ...".
void route_library_messages();

// Strict conversions of command-line text: the whole text, in range.
std::optional<int> parse_int(const std::string &text);
std::optional<unsigned> parse_uint(const std::string &text);
std::optional<float> parse_float(const std::string &text);

} // namespace zvtool
