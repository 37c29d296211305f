// Standard input as one text, for the commands that take their value or
// their lines from it.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "cli.hpp"

namespace zvtool {

// All of standard input into text, read before any lock is taken: a writer
// that is slow to deliver must not hold up other runs. kOk, or the status
// after reporting why: kIo when it cannot be read, kUsage when it holds a
// NUL byte, which no value or command line can.
int read_standard_input(const Invocation &inv, std::string &text);

} // namespace zvtool
