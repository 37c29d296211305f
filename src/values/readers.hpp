// Typed readers on a bare key file, shared by the typed reads and the reads
// of a profile's setting. They never lock: the caller holds the handle's
// lock where there is one.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

namespace zvconf {

// Each returns TRUE when the value was found, converted and stored. A missing
// group or key returns FALSE silently with *value untouched; a failed
// conversion stores what GLib returned, logs GLib's message and returns FALSE.
gboolean read_string(GKeyFile *kf, const gchar *group, const gchar *key,
                     gchar **value);
gboolean read_int(GKeyFile *kf, const gchar *group, const gchar *key,
                  gint *value);
gboolean read_float(GKeyFile *kf, const gchar *group, const gchar *key,
                    gfloat *value);

// "yes" stores TRUE and "no" FALSE, exactly as written; any other text that
// reads as a string warns "Not a yes/no value" and leaves *value untouched.
gboolean read_bool(GKeyFile *kf, const gchar *group, const gchar *key,
                   gboolean *value);

} // namespace zvconf
