// Changing a settings file from the command line: lock it, read its lines,
// let a command change them (draft), and replace the file durably while the
// lock is held, or leave it alone.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "cli.hpp"
#include "draft.hpp"

namespace zvtool {

enum class IfMissing {
  fail,   // a file that does not exist is an I/O error, as for every read
  create, // start from an empty file; the save creates it
};

// One change to a file: kOk to have the draft saved, or the exit status to
// end with, nothing saved. It runs again on a fresh read when the file
// turned out to have been replaced meanwhile, so it keeps no state between
// runs.
using Edit = std::function<int(Draft &draft)>;

// The --wait option in seconds (10 when not given); false after a usage
// error has been reported.
bool wait_option(const Invocation &inv, double &seconds);

// Runs edit on the file at path and saves it when its text changed, or
// reports why not: kOk, or the edit's status, kLocked when another process
// held the lock for longer than --wait, kIo when the file cannot be read,
// parsed or saved. Dead savers' temporary files of the file are removed
// once the lock is held.
int edit_file(const Invocation &inv, const std::string &path,
              IfMissing if_missing, const Edit &edit);

} // namespace zvtool
