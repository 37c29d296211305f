// What a failed typed read does: stay silent for a missing group or key, log
// GLib's message for anything else.
// SPDX-License-Identifier: MIT
#include "values/readers.hpp"

#include "common/log.hpp"

namespace zvconf::detail {

bool settle_failed_read(const GError *error) {
  const bool missing = error->domain == G_KEY_FILE_ERROR &&
                       (error->code == G_KEY_FILE_ERROR_GROUP_NOT_FOUND ||
                        error->code == G_KEY_FILE_ERROR_KEY_NOT_FOUND);
  if (!missing)
    log::gerror(error);
  return missing;
}

void warn_not_yes_no() { log::not_yes_no(); }

} // namespace zvconf::detail
