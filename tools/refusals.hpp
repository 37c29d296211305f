// Why a change may not be made: the library's storage and loading rules,
// asked on the key file GLib reads from the file, each refusal with the
// rule that made it.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <string>

namespace zvtool {

// Each returns the rule a name, a value or a removal breaks, or an empty
// text when the library's checks let it through.
std::string key_refusal(const std::string &key);
std::string group_refusal(const std::string &group);
std::string value_refusal(const std::string &text);
// text is the value as given for a string, or null for a number.
std::string entry_refusal(GKeyFile *kf, const std::string &group,
                          const std::string &key, const char *text);
std::string removal_refusal(GKeyFile *kf, const std::string &group);

} // namespace zvtool
