// Must not compile: zvconf.hpp below C++17 stops with one clear message.
// SPDX-License-Identifier: MIT
#include <zvconf.hpp>
