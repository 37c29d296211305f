// GLib's own messages (a critical names a fault of the tool's) on the tool's
// stderr, printed the way the tool prints its own.
// SPDX-License-Identifier: MIT
#pragma once

namespace zvtool {

// Sends GLib's messages to stderr as "zvconf: critical: ...", escaped for a
// terminal. The library's steps log nothing: their reasons come back as
// verdicts and errors.
void route_library_messages();

} // namespace zvtool
