// Argument checks of the exported functions: the first of the three things
// each one does, before it takes a lock.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

// Checks an argument the way g_return_val_if_fail does (a GLib critical that
// names the exported function, then the failure value), so a null pointer
// never reaches GLib or the handle. Each exported function checks its own
// arguments, so the critical names the function the caller called.
#define ZV_CHECK_ARG(expr, failure) g_return_val_if_fail(expr, failure)
#define ZV_CHECK_ARG_VOID(expr) g_return_if_fail(expr)
