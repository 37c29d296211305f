// The settings file named on a reading command line, loaded by the
// library's own loader as a service loads it, but not registered: a read
// changes nothing, on disk or elsewhere; "-" reads it from standard input.
// And the answers every command shares: not found, and why a file does not
// load. Changing commands go through file_edit instead.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "cli.hpp"
#include "common/glib_ptr.hpp"
#include "sys/tool.hpp"

namespace zvtool {

// How messages name the file at path: quoted, or "standard input" for "-".
std::string file_label(const std::string &path);

// The parsed file, or null after reporting on one line why it cannot be
// read or parsed, in GLib's words, with the line that GLib refused.
// text, when given, receives the file's bytes.
zvconf_impl::GKeyFilePtr load_settings(const Invocation &inv,
                                       const std::string &path,
                                       std::string *text = nullptr);

// Why text, the content of the file at path, does not load (error, from
// GLib): the line GLib refused, counted from 1, or the byte-order mark a
// file must not start with; GLib's words escaped for a terminal.
std::string load_problem(const std::string &path, std::string_view text,
                         const GError *error);

// The file is inv's first argument, as it is for every command.
int no_group(const Invocation &inv, const std::string &group);
int no_key(const Invocation &inv, const std::string &group,
           const std::string &key);
// A typed read that did not give a value: no group, no key, or a value that
// is not of type, with GLib's words (error) for why.
int read_failure(const Invocation &inv, zvconf_impl::sys::Verdict verdict,
                 const std::string &group, const std::string &key,
                 const char *type, const GError *error);

} // namespace zvtool
