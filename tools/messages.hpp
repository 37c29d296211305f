// The library's GLib messages on the tool's stderr, counted.
// SPDX-License-Identifier: MIT
#pragma once

namespace zvtool {

// Sends the library's GLib messages to stderr as "zvconf: warning: ...".
void route_library_messages();
// The number of warnings the library has logged so far.
unsigned warnings_logged();

} // namespace zvtool
