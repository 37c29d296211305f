// The unified diff of two texts, as diff -u prints it, for the preview of
// a change (--dry-run).
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace zvtool {

// The lines of before and after that differ, with three lines of context,
// under the headers "--- from" and "+++ to"; empty when the texts are
// equal. A last line without a line end is marked as diff marks it.
std::string unified_diff(std::string_view before, std::string_view after,
                         const std::string &from, const std::string &to);

} // namespace zvtool
