// The handle record of one registered file: what the registry makes and
// frees, and what every module that works on a handle reads; and the save
// of a handle, the tail of every C function that saves.
// SPDX-License-Identifier: MIT
#pragma once

#include <zvconf.h>

#include "common/glib_ptr.hpp"

// Field order is fixed: tools that inspect a running process rely on it.
struct _ZvConf {
  GKeyFile *key_file; // owned; replaced as a whole by a reload
  GRecMutex *lock;    // separately allocated, initialised at creation
  gchar *path;        // private copy; also the registry key
};

namespace zvconf_impl {

// A new handle for path, owning key_file; freed with free_conf.
ZvConf *new_conf(const gchar *path, GKeyFilePtr key_file);
// Frees a handle made by new_conf (a gpointer: the registry's destroy
// function).
void free_conf(gpointer conf);

// Saves the handle's key file to its path: ZV_CONF_OK, or ZV_CONF_ERROR with
// GLib's message logged. The caller holds the handle's lock.
gint save_conf(ZvConf *conf);

} // namespace zvconf_impl
