// Owners for GLib allocations, so that every early return frees what it must
// and the one place where ownership leaves (release()) stands out. Every GLib
// type the library, its tool, tests, fuzz target and benchmarks own is in the
// one list below, a line per type.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <cstddef>

namespace zvconf_impl {

// How each GLib type is freed. Only the types listed have a deleter, so an
// owner of any other type does not compile.
template <typename T> struct GLibFree;

// Type is a type and call a statement: neither can take parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ZV_GLIB_FREE(Type, call)                                               \
  template <> struct GLibFree<Type> {                                          \
    void operator()(Type *p) const noexcept { call; }                          \
  }
// NOLINTEND(bugprone-macro-parentheses)

ZV_GLIB_FREE(gchar, g_free(p));
ZV_GLIB_FREE(gchar *, g_strfreev(p));
ZV_GLIB_FREE(GError, g_error_free(p));
ZV_GLIB_FREE(GKeyFile, g_key_file_free(p));
ZV_GLIB_FREE(GString, g_string_free(p, TRUE));
ZV_GLIB_FREE(GHashTable, g_hash_table_unref(p));
ZV_GLIB_FREE(GArray, g_array_unref(p));
ZV_GLIB_FREE(GPtrArray, g_ptr_array_unref(p));

#undef ZV_GLIB_FREE

// GPtr<GKeyFile> owns a key file, GPtr<gchar> a string, GPtr<gchar *> a
// NULL-terminated string vector. The shape of std::unique_ptr, written out:
// the library takes nothing from the C++ standard library that leaves code
// behind, not even the helpers an unoptimised build keeps of unique_ptr.
template <typename T> class GPtr {
public:
  constexpr GPtr() noexcept = default;
  constexpr GPtr(std::nullptr_t) noexcept {}
  explicit GPtr(T *p) noexcept : p_(p) {}
  GPtr(GPtr &&other) noexcept : p_(other.release()) {}
  GPtr &operator=(GPtr &&other) noexcept {
    reset(other.release());
    return *this;
  }
  GPtr(const GPtr &) = delete;
  GPtr &operator=(const GPtr &) = delete;
  ~GPtr() { reset(); }

  T *get() const noexcept { return p_; }
  T *operator->() const noexcept { return p_; }
  T &operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  friend bool operator==(const GPtr &owner, std::nullptr_t) noexcept {
    return owner.p_ == nullptr;
  }

  // Ownership leaves here, and only here.
  [[nodiscard]] T *release() noexcept {
    T *p = p_;
    p_ = nullptr;
    return p;
  }
  void reset(T *p = nullptr) noexcept {
    T *old = p_;
    p_ = p;
    if (old != nullptr)
      GLibFree<T>()(old);
  }

private:
  T *p_ = nullptr;
};

using GCharPtr = GPtr<gchar>;
using GStrvPtr = GPtr<gchar *>;
using GErrorPtr = GPtr<GError>;
using GKeyFilePtr = GPtr<GKeyFile>;
using GStringPtr = GPtr<GString>;
using GHashTablePtr = GPtr<GHashTable>;
using GArrayPtr = GPtr<GArray>;
using GPtrArrayPtr = GPtr<GPtrArray>;

// Hands a GError ** to a GLib call and takes ownership of what it sets:
//   GErrorOut error;
//   g_key_file_get_integer(kf, g, k, error.out());
//   if (error) log::gerror(error.get());
// out() frees an earlier error first: GLib requires *error to be null, and
// a second call on the same holder must not leak the first one's error.
class GErrorOut {
public:
  GErrorOut() = default;
  GErrorOut(const GErrorOut &) = delete;
  GErrorOut &operator=(const GErrorOut &) = delete;
  // Tested inline: on the common path no error was set, and a call into
  // GLib to learn so would cost more than the operation's own checks.
  ~GErrorOut() {
    if (G_UNLIKELY(error_ != nullptr))
      g_error_free(error_);
  }

  GError **out() noexcept {
    if (G_UNLIKELY(error_ != nullptr))
      g_clear_error(&error_);
    return &error_;
  }
  void clear() noexcept { g_clear_error(&error_); }
  GError *get() const noexcept { return error_; }
  // Ownership leaves here, as from a GPtr.
  [[nodiscard]] GError *release() noexcept {
    GError *error = error_;
    error_ = nullptr;
    return error;
  }
  explicit operator bool() const noexcept { return error_ != nullptr; }

private:
  GError *error_ = nullptr;
};

} // namespace zvconf_impl
