// What a C read function makes of a reader's verdict: the documented TRUE or
// FALSE, with GLib's words logged for a value that does not convert. A
// missing group or key stays silent.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include "common/glib_ptr.hpp"
#include "common/log.hpp"
#include "common/verdict.hpp"

namespace zvconf_impl {

inline gboolean read_result(Verdict verdict, const GErrorOut &error) {
  if (G_LIKELY(verdict == Verdict::done))
    return TRUE;
  // Only a value that does not convert has words: a missing group or key
  // is told by the result alone.
  if (verdict == Verdict::value_unreadable)
    log::gerror(error.get());
  return FALSE;
}

} // namespace zvconf_impl
