// The one table of names a settings file cannot hold and give back: GLib's
// own refusals, names that a save and a reload would change, and names that
// would forge lines. Every store must refuse them; no lookup finds them.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace zvtest {

inline const std::vector<std::string> kUnstorableKeys = {
    // GLib refuses them: empty, '=', brackets outside a locale suffix.
    "", "a=b", "=", "a[b", "a]b", "[a]",
    // A line break would split the line, a leading '#' makes a comment;
    // other control characters and blanks at either end do not come back.
    "a\nb", "a\rb", "x\n[evil]\ny", "a\tb", "\tlead", "trail\t", "a\x01z",
    "a\x7f", "a\x0c", " lead", "trail ", "#comment",
    // Broken locale suffixes, and the same characters inside one.
    "Name[de", "Name[de]x", "Name[d e]", "Name[de]]", "Name[de][fr]",
    "Name[\xff]", "Name[d=e]", "Name[d\x01]", "Name[de\x7f]", "a]b[de]",
    "a=b[de]", "trail [de]"};

inline const std::vector<std::string> kUnstorableGroups = {
    "",   "a[b",  "a]b",   "[x]",   "a\nb",   "a\rb",
    "\n", "a\tb", "a\x01", "a\x7f", "a\xff]", "x]\n[evil"};

} // namespace zvtest
