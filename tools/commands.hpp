// The subcommands of the zvconf tool, one function each, and the changing
// ones also as changes prepared from their words, so that batch runs them
// together.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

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

// Fills change from inv, a changing command (set, add, put, new-group,
// delete, clear, delete-group, create); kOk, or the status of the usage
// error reported. The change refers to inv, which must outlive it.
int prepare_change(const Invocation &inv, Change &change);
bool is_changing(const Command &command);

// Runs one prepared change on the file inv names.
int run_change(const Invocation &inv);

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

} // namespace zvtool
