// Writing a key file to disk through the one durable replace step.
// SPDX-License-Identifier: MIT
#include "persist/save.hpp"

#include "common/glib_ptr.hpp"
#include "persist/replace.hpp"

namespace zvconf_impl {

bool save_key_file(GKeyFile *kf, const gchar *path, DirectoryFlush *flush,
                   GError **error) {
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(kf, &length, nullptr));
  ReplaceHooks hooks;
  hooks.flush = flush;
  return replace_file(path, data.get(), length, error, hooks);
}

} // namespace zvconf_impl
