// Finding and starting the programs that tests run from outside (the tool,
// the helpers): where they are, and how to start them when the tests
// themselves run under an emulator.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace zvtest {

// The path the build gave, unless the environment variable names another:
// the installed tests (run-ptest) name the installed tool and helpers.
std::string program_path(const char *variable, const char *built);

// The words that start a program built for the target: none natively, the
// emulator's command (ZVCONF_TEST_EMULATOR) in a cross build, where the
// target's programs cannot be executed directly.
std::vector<std::string> emulator();

// The whole command that runs program with args, through the emulator when
// there is one.
std::vector<std::string> program_command(const std::string &program,
                                         const std::vector<std::string> &args);

// The words that start a program with helper preloaded and settings (NAME=
// value) in its environment; a sanitizer runtime wants to come first, and
// the helper is not one.
std::vector<std::string>
preload_command(const std::string &helper,
                const std::vector<std::string> &settings = {});

// What running a program to its end gave.
struct Spawned {
  bool started = false; // false: err holds GLib's reason
  bool exited = false;  // by exit(), not by a signal
  int exit_code = -1;   // when exited
  std::string out;      // up to the first NUL, as GLib reads it
  std::string err;
};

// Runs argv (searched in PATH, no shell) with env (null: this process's) and
// waits for it.
Spawned spawn(const std::vector<std::string> &argv, gchar **env = nullptr);

} // namespace zvtest
