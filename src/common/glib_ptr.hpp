// Owners for GLib allocations, so that every early return frees what it must
// and the one place where ownership leaves (release()) stands out.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <memory>

namespace zvconf {

struct GFreeDeleter {
  void operator()(gpointer p) const noexcept { g_free(p); }
};
struct GStrvDeleter {
  void operator()(gchar **v) const noexcept { g_strfreev(v); }
};
struct GErrorDeleter {
  void operator()(GError *e) const noexcept { g_error_free(e); }
};
struct GKeyFileDeleter {
  void operator()(GKeyFile *kf) const noexcept { g_key_file_free(kf); }
};

using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GStrvPtr = std::unique_ptr<gchar *, GStrvDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileDeleter>;

// Hands a GError ** to a GLib call and takes ownership of what it sets:
//   GErrorOut error;
//   g_key_file_get_integer(kf, g, k, error.out());
//   if (error) log_gerror(error.get());
class GErrorOut {
public:
  GErrorOut() = default;
  GErrorOut(const GErrorOut &) = delete;
  GErrorOut &operator=(const GErrorOut &) = delete;
  ~GErrorOut() {
    if (error_ != nullptr)
      g_error_free(error_);
  }

  GError **out() noexcept { return &error_; }
  GError *get() const noexcept { return error_; }
  explicit operator bool() const noexcept { return error_ != nullptr; }

private:
  GError *error_ = nullptr;
};

} // namespace zvconf
