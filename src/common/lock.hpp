// The one lock idiom: a scoped guard over a GRecMutex.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

namespace zvconf_impl {

class RecLock {
public:
  explicit RecLock(GRecMutex *mutex) noexcept : mutex_(mutex) {
    g_rec_mutex_lock(mutex_);
  }
  RecLock(const RecLock &) = delete;
  RecLock &operator=(const RecLock &) = delete;
  ~RecLock() { g_rec_mutex_unlock(mutex_); }

private:
  GRecMutex *mutex_;
};

} // namespace zvconf_impl
