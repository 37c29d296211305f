// The handle record of one registered file: what the registry creates and
// every module that works on a handle reads.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

// Field order is fixed: tools that inspect a running process rely on it.
struct _ZvConf {
  GKeyFile *key_file; // owned; replaced as a whole by a reload
  GRecMutex *lock;    // separately allocated, initialised at creation
  gchar *path;        // private copy; also the registry key
};
