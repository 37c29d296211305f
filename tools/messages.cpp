// Printing the library's messages the way the tool prints its own.
// SPDX-License-Identifier: MIT
#include "messages.hpp"

#include <glib.h>

#include <cstdio>

namespace zvtool {

namespace {

unsigned warning_count = 0;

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
  if (level & G_LOG_LEVEL_WARNING)
    ++warning_count;
  std::fprintf(stderr, "zvconf: %s: %s\n", kind,
               message != nullptr ? message : "");
}

} // namespace

void route_library_messages() {
  g_log_set_default_handler(&print_message, nullptr);
}

unsigned warnings_logged() { return warning_count; }

} // namespace zvtool
