// Finding and starting the programs that tests run from outside (the tool,
// the helpers): where they are, and how to start them when the tests
// themselves run under an emulator.
// SPDX-License-Identifier: MIT
#pragma once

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

} // namespace zvtest
