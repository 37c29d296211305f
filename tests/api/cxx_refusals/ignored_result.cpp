// Must not compile with -Werror: a result of zvconf.hpp that is dropped.
// SPDX-License-Identifier: MIT
#include <zvconf.hpp>

void drop(zvconf::Config conf) { conf.synch(); }
