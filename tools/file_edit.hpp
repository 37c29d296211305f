// Changing a settings file from the command line: lock it, read it with its
// comments and translations, let a command change it through the core's own
// write steps, and replace it durably while the lock is held.
// SPDX-License-Identifier: MIT
#pragma once

#include <zvconf.hpp>

#include <glib.h>

#include <functional>
#include <string>

#include "cli.hpp"

namespace zvtool {

enum class IfMissing {
  fail,   // a file that does not exist is an I/O error, as for every read
  create, // start from an empty file; the save creates it
};

// One change to a file. conf is a handle of the core that is not in the
// registry, over kf: its writes and profile creation apply the library's
// rules, and it must never be given to an operation that saves or reloads.
// Returns kOk to have the file saved, or the exit status to end with,
// nothing saved. It runs again from a fresh read when the file turned out
// to have been replaced meanwhile, so it must not keep state between runs.
using Edit = std::function<int(const zvconf::Config &conf, GKeyFile *kf)>;

// The --wait option in seconds (10 when not given); false after a usage
// error has been reported.
bool wait_option(const Invocation &inv, double &seconds);

// Runs edit on the file at path and saves it, or reports why not: kOk, or
// the edit's status, kLocked when another process held the lock for longer
// than --wait, kIo when the file cannot be read, parsed or saved.
int edit_file(const Invocation &inv, const std::string &path,
              IfMissing if_missing, const Edit &edit);

} // namespace zvtool
