// Owners for the GLib allocations the tool makes itself.
#pragma once

#include <glib.h>

#include <memory>

namespace zvtool {

struct GFree {
  void operator()(gpointer p) const noexcept { g_free(p); }
};
struct GStrfreev {
  void operator()(gchar **v) const noexcept { g_strfreev(v); }
};
struct GKeyFileFree {
  void operator()(GKeyFile *kf) const noexcept { g_key_file_free(kf); }
};
using GChars = std::unique_ptr<gchar, GFree>;
using GStrv = std::unique_ptr<gchar *, GStrfreev>;
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileFree>;

// Hands a GError ** to a GLib call and frees what it sets.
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
  const char *message() const noexcept {
    return error_ != nullptr ? error_->message : "";
  }

private:
  GError *error_ = nullptr;
};

} // namespace zvtool
