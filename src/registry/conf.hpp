// The handle record of one registered file.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

// Field order is fixed: tools that inspect a running process rely on it.
struct _ZvConf {
  GKeyFile *key_file; // owned; replaced as a whole by a reload
  GRecMutex *lock;    // separately allocated, initialised at creation
  gchar *path;        // private copy; also the registry key
};

namespace zvconf {

// Check an argument the way g_return_val_if_fail does (a GLib critical, then
// the failure value), so a null pointer never reaches GLib or the handle.
#define ZV_CHECK_ARG(expr, failure) g_return_val_if_fail(expr, failure)
#define ZV_CHECK_ARG_VOID(expr) g_return_if_fail(expr)

} // namespace zvconf
