// Replacing a file on disk durably: the one write path that the library's
// saves and the tool's edits share.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include "common/glib_ptr.hpp"

namespace zvconf_impl {

// Runs just before the rename, with the file about to be replaced (links
// already followed). Returning false abandons the replace: the old file
// stays as it was, and the hook sets *error to say why.
using BeforeRename = bool (*)(const gchar *target, gpointer data,
                              GError **error);

// What became of the directory's flush after the rename. The replace
// never logs: a failed flush does not fail it, and is told here for the
// caller to word (the library's warnings, the tool's messages).
struct DirectoryFlush {
  bool failed = false;
  bool opened = false; // false: the directory could not be opened to flush
  int err = 0;         // errno of the failed call
  GCharPtr directory;  // the directory's path (links followed), when failed
};

struct ReplaceHooks {
  BeforeRename before_rename = nullptr;
  gpointer data = nullptr;
  DirectoryFlush *flush = nullptr; // null: a failed flush is told nobody
};

// Writes length bytes of data over the file at path, so that a crash or a
// power cut leaves either the old or the new content: symbolic links are
// followed to the file they name (not one that the kernel's rule for
// protected symlinks would refuse), the new content is written beside it,
// in a temporary file given the old one's owner, attributes and mode, and
// flushed, renamed over it, and the directory is flushed (its failures are
// recorded in hooks.flush, and do not fail the replace). Every step is made
// relative to the file's directory, opened once. Returns false with *error set,
// worded as GLib words its file errors, when the file was not replaced; the old
// file is then intact.
bool replace_file(const gchar *path, const gchar *data, gsize length,
                  GError **error, const ReplaceHooks &hooks = {});

} // namespace zvconf_impl
