// Typed readers on a bare key file; they never lock (the caller holds the
// handle's lock where there is one).
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

namespace zvconf {

// Each returns TRUE when the value was found, converted and stored. A missing
// group or key returns FALSE silently with *value untouched; a failed
// conversion stores what GLib returned, logs GLib's message and returns FALSE.
gboolean get_string_param_value(GKeyFile *kf, const gchar *group,
                                const gchar *key, gchar **value);
gboolean get_int_param_value(GKeyFile *kf, const gchar *group, const gchar *key,
                             gint *value);
gboolean get_float_param_value(GKeyFile *kf, const gchar *group,
                               const gchar *key, gfloat *value);

} // namespace zvconf
