// The process-wide registry of handles, keyed by path.
//
// Lock order: a handle's lock first, then the registry lock. No path takes a
// handle's lock while it holds the registry lock; reload and the listing
// callbacks, which hold a handle's lock, may take the registry lock inside it.
// SPDX-License-Identifier: MIT
#pragma once

#include <zvconf.h>

namespace zvconf_impl {

// TRUE when conf's path is registered. Takes the registry lock.
bool is_registered(const ZvConf *conf);

} // namespace zvconf_impl
