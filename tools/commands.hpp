// The subcommands of the zvconf tool, one function each.
// SPDX-License-Identifier: MIT
#pragma once

#include "cli.hpp"

namespace zvtool {

// Reading (read_commands.cpp)
int run_get(const Invocation &inv);
int run_groups(const Invocation &inv);
int run_keys(const Invocation &inv);
int run_show(const Invocation &inv);

// Changing (write_commands.cpp)
int run_set(const Invocation &inv);
int run_add(const Invocation &inv);
int run_put(const Invocation &inv);
int run_new_group(const Invocation &inv);
int run_delete(const Invocation &inv);
int run_clear(const Invocation &inv);
int run_delete_group(const Invocation &inv);

// Profile collections (profile_commands.cpp)
int run_profiles(const Invocation &inv);
int run_find(const Invocation &inv);
int run_profile_get(const Invocation &inv);
int run_create(const Invocation &inv);

} // namespace zvtool
