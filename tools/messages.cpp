// Printing GLib's messages the way the tool prints its own.
// SPDX-License-Identifier: MIT
#include "messages.hpp"

#include <glib.h>

#include <cstdio>

#include "output.hpp"

namespace zvtool {

namespace {

void print_message(const gchar *, GLogLevelFlags level, const gchar *message,
                   gpointer) {
  const char *kind = "message";
  if (level & G_LOG_LEVEL_ERROR)
    kind = "error";
  else if (level & G_LOG_LEVEL_CRITICAL)
    kind = "critical";
  else if (level & G_LOG_LEVEL_WARNING)
    kind = "warning";
  else if (level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG))
    return;
  std::fprintf(stderr, "zvconf: %s: %s\n", kind,
               printable(message != nullptr ? message : "").c_str());
}

} // namespace

void route_library_messages() {
  g_log_set_default_handler(&print_message, nullptr);
}

} // namespace zvtool
