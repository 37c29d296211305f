// The subcommands of the zvconf tool, one function each for the table
// (table.cpp): run for a reading command, prepare for a changing one, whose
// Change runs alone (run_change) or as a line of batch.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "cli.hpp"
#include "file_edit.hpp"

namespace zvtool {

// A changing command, its words checked and its values converted before the
// file is read. done runs after the save, for what the command prints.
struct Change {
  IfMissing if_missing = IfMissing::fail;
  Edit edit;
  std::function<void()> done;
};

// Runs inv, a command of the table: run, or its change prepared and made
// on the file inv names.
int run_command(const Invocation &inv);
// Prepares and makes the change of inv, a changing command.
int run_change(const Invocation &inv);

// The preparers: each fills change from inv; kOk, or the status of the usage
// error reported. The change refers to inv, which must outlive it.
// (write_commands.cpp)
int prepare_set(const Invocation &inv, Change &change);
int prepare_add(const Invocation &inv, Change &change);
int prepare_put(const Invocation &inv, Change &change);
int prepare_new_group(const Invocation &inv, Change &change);
int prepare_delete(const Invocation &inv, Change &change);
int prepare_clear(const Invocation &inv, Change &change);
int prepare_delete_group(const Invocation &inv, Change &change);
int prepare_rename_group(const Invocation &inv, Change &change);

// Reading (read_commands.cpp)
int run_get(const Invocation &inv);
int run_groups(const Invocation &inv);
int run_keys(const Invocation &inv);
int run_show(const Invocation &inv);

// Several changes with one save (batch_command.cpp)
int run_batch(const Invocation &inv);

// Profile collections (profile_commands.cpp)
int run_profiles(const Invocation &inv);
int run_find(const Invocation &inv);
int run_profile_get(const Invocation &inv);
int prepare_create(const Invocation &inv, Change &change);

// The changing commands' names in table order, joined with ", ".
std::string changing_command_names();

} // namespace zvtool
