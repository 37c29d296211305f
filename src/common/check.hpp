// Argument checks of the exported functions, the first of the three things
// each one does before it takes a lock; and the mark of a branch that a
// proof rules out.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

// Checks an argument the way g_return_val_if_fail does (a GLib critical that
// names the exported function and the failed expression, then the failure
// value), so a null pointer never reaches GLib or the handle. Each exported
// function checks its own arguments, so the critical names the function the
// caller called.
//
// Written out rather than built on g_return_val_if_fail: a build with
// G_DISABLE_CHECKS (GLib's switch for its own checks) compiles that macro to
// nothing, and a null handle would then crash the library instead of being
// refused. The critical is GLib's own, word for word: the same function
// writes it, given the same function name and expression text.
#define ZV_CHECK_ARG(expr, failure)                                            \
  do {                                                                         \
    if (G_UNLIKELY(!(expr))) {                                                 \
      g_return_if_fail_warning(G_LOG_DOMAIN, G_STRFUNC, #expr);                \
      return (failure);                                                        \
    }                                                                          \
  } while (0)

#define ZV_CHECK_ARG_VOID(expr)                                                \
  do {                                                                         \
    if (G_UNLIKELY(!(expr))) {                                                 \
      g_return_if_fail_warning(G_LOG_DOMAIN, G_STRFUNC, #expr);                \
      return;                                                                  \
    }                                                                          \
  } while (0)

// ZV_NEVER(cond) marks a condition that a proof, named in a comment beside
// it, shows can never hold: a debug build stops with an assertion where it
// does hold after all, so a test that reaches it fails; a release build
// (NDEBUG) tests it and takes the branch, which keeps the documented result.
#ifdef NDEBUG
#define ZV_NEVER(cond) G_UNLIKELY(cond)
#else
#define ZV_NEVER(cond)                                                         \
  ((cond) ? (g_assertion_message_expr(G_LOG_DOMAIN, __FILE__, __LINE__,        \
                                      G_STRFUNC, "ZV_NEVER(" #cond ")"),       \
             true)                                                             \
          : false)
#endif
