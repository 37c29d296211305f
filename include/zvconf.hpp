// SPDX-License-Identifier: MIT
/* zvconf for C++17: a header-only layer over the C interface of zvconf.h.
 * It exports nothing of its own and needs only zvconf.h and the standard
 * library. Every string the C interface hands out is copied into a
 * std::string and freed here, so callers never call g_free.
 *
 * The rules of zvconf.h hold unchanged: every call on a Config takes the
 * handle's recursive lock once, "set" changes existing keys only, "add"
 * creates new keys only, writes stay in memory until synch(), deletions and
 * create_group() save at once. A Config is a view: copying it copies the
 * pointer, and the handle it views belongs to the library and stays valid
 * until the library is unloaded. Every result is [[nodiscard]]: a refused
 * write or a failed save must not go unnoticed.
 *
 *   if (auto conf = zvconf::Config::open("/etc/svc.conf")) {
 *     int port = conf->get_int("service", "Port").value_or(8080);
 *     if (conf->set_string("service", "Listen", "127.0.0.1") !=
 *             zvconf::Result::ok ||
 *         conf->synch() != zvconf::Result::ok) ...
 *   }
 */
#ifndef ZVCONF_HPP
#define ZVCONF_HPP

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "zvconf.hpp needs C++17 or later; from C or older C++, use zvconf.h"
#else

#include <zvconf.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#include <exception>
#define ZVCONF_HPP_EXCEPTIONS 1
#else
#define ZVCONF_HPP_EXCEPTIONS 0
#endif

namespace zvconf {

/* The result codes of the operations that change a key file. */
enum class Result : int {
  ok = ZV_CONF_OK,
  error = ZV_CONF_ERROR,
  full = ZV_CONF_ERR_FULL,
  exists = ZV_CONF_ERR_EXISTS,
};

/* A borrowed, NUL-terminated string argument: accepts a string literal, a
 * const char * or a std::string without copying. The text must outlive the
 * call, as temporaries do. A literal nullptr does not compile: no call takes
 * a null string. */
class cstr {
public:
  cstr(const char *text) noexcept : text_(text) {}
  cstr(const std::string &text) noexcept : text_(text.c_str()) {}
  cstr(std::nullptr_t) = delete;
  const char *c_str() const noexcept { return text_; }

private:
  const char *text_;
};

namespace detail {

/* How each GLib type this layer owns is freed, a line per type. */
template <typename T> struct GFree;

/* Type is a type and call a statement: neither can take parentheses. */
/* NOLINTBEGIN(bugprone-macro-parentheses) */
#define ZVCONF_HPP_FREE(Type, call)                                            \
  template <> struct GFree<Type> {                                             \
    void operator()(Type *p) const noexcept { call; }                          \
  }
/* NOLINTEND(bugprone-macro-parentheses) */

ZVCONF_HPP_FREE(gchar, g_free(p));
ZVCONF_HPP_FREE(gchar *, g_strfreev(p));
ZVCONF_HPP_FREE(GArray, g_array_unref(p));
ZVCONF_HPP_FREE(GHashTable, g_hash_table_unref(p));

#undef ZVCONF_HPP_FREE

template <typename T> using GPtr = std::unique_ptr<T, GFree<T>>;
using GChars = GPtr<gchar>;
using GStrv = GPtr<gchar *>;

inline void free_element(gpointer element) noexcept {
  g_free(*static_cast<gchar **>(element));
}

inline std::optional<std::string> take(gchar *text) {
  GChars owner(text);
  if (!owner)
    return std::nullopt;
  return std::string(owner.get());
}

inline Result result(gint code) noexcept { return static_cast<Result>(code); }

/* A key list as the C interface wants it: NULL-terminated pointers into the
 * caller's strings. */
inline std::vector<const gchar *>
c_list(const std::vector<std::string> &items) {
  std::vector<const gchar *> list;
  list.reserve(items.size() + 1);
  for (const auto &item : items)
    list.push_back(item.c_str());
  list.push_back(nullptr);
  return list;
}

} // namespace detail

/* zv_conf_register: TRUE when a new handle was created. */
[[nodiscard]] inline bool register_file(cstr path) {
  return zv_conf_register(path.c_str()) != FALSE;
}

/* The outcome of creating a profile: on Result::ok, token is the token of the
 * new profile, whether given or generated; otherwise it is empty. */
struct Created {
  Result result = Result::error;
  std::string token;
};

class Config {
public:
  /* A view of a handle from zv_conf_get; never null. */
  explicit Config(ZvConf *handle) noexcept : handle_(handle) {}

  /* The handle registered under exactly path, if any. */
  [[nodiscard]] static std::optional<Config> get(cstr path) {
    if (ZvConf *handle = zv_conf_get(path.c_str()))
      return Config(handle);
    return std::nullopt;
  }

  /* The handle of path, registering the file first when it is not
   * registered yet. Empty when the file cannot be read or parsed (the
   * library warns with GLib's message). */
  [[nodiscard]] static std::optional<Config> open(cstr path) {
    if (auto found = get(path))
      return found;
    // Another thread may register the same path in between; its handle is
    // as good as ours.
    zv_conf_register(path.c_str());
    return get(path);
  }

  [[nodiscard]] ZvConf *handle() const noexcept { return handle_; }

  /* ---- Saving and reloading ---- */

  [[nodiscard]] Result synch() const {
    return detail::result(zv_conf_synch(handle_));
  }
  [[nodiscard]] bool reload() const { return zv_conf_reload(handle_) != FALSE; }

  /* ---- Typed reads: empty when the group or key is missing or the value
   * does not convert (the library warns about the latter). ---- */

  [[nodiscard]] std::optional<std::string> get_string(cstr group,
                                                      cstr key) const {
    gchar *value = nullptr;
    const gboolean found =
        zv_conf_get_str_value(handle_, group.c_str(), key.c_str(), &value);
    // A failed read can leave GLib's partial result behind: free it too.
    detail::GChars owner(value);
    if (!found || !owner)
      return std::nullopt;
    return std::string(owner.get());
  }

  [[nodiscard]] std::optional<int> get_int(cstr group, cstr key) const {
    gint value = 0;
    if (!zv_conf_get_int_value(handle_, group.c_str(), key.c_str(), &value))
      return std::nullopt;
    return value;
  }

  [[nodiscard]] std::optional<float> get_float(cstr group, cstr key) const {
    gfloat value = 0;
    if (!zv_conf_get_float_value(handle_, group.c_str(), key.c_str(), &value))
      return std::nullopt;
    return value;
  }

  /* "yes" or "no" exactly. */
  [[nodiscard]] std::optional<bool> get_bool(cstr group, cstr key) const {
    gboolean value = FALSE;
    if (!zv_conf_get_bool_value(handle_, group.c_str(), key.c_str(), &value))
      return std::nullopt;
    return value != FALSE;
  }

  [[nodiscard]] bool has_key(cstr group, cstr key) const {
    return zv_conf_key_exists(handle_, group.c_str(), key.c_str()) != FALSE;
  }

  /* The group's key names in file order; empty optional for a missing
   * group, an empty vector for a group without keys. */
  [[nodiscard]] std::optional<std::vector<std::string>> keys(cstr group) const {
    gchar **names = nullptr;
    zv_conf_get_param_names(handle_, group.c_str(), &names, nullptr);
    detail::GStrv owner(names);
    if (!owner)
      return std::nullopt;
    std::vector<std::string> out;
    for (gchar **name = owner.get(); *name != nullptr; ++name)
      out.emplace_back(*name);
    return out;
  }

  /* ---- Writes (memory only; save with synch()) ---- */

  [[nodiscard]] Result set_string(cstr group, cstr key, cstr value) const {
    return detail::result(zv_conf_set_grp_str_value(
        handle_, group.c_str(), key.c_str(), value.c_str()));
  }
  [[nodiscard]] Result set_int(cstr group, cstr key, int value) const {
    return detail::result(
        zv_conf_set_grp_int_value(handle_, group.c_str(), key.c_str(), value));
  }
  [[nodiscard]] Result set_uint(cstr group, cstr key, unsigned value) const {
    return detail::result(
        zv_conf_set_grp_uint_value(handle_, group.c_str(), key.c_str(), value));
  }
  [[nodiscard]] Result set_float(cstr group, cstr key, float value) const {
    return detail::result(zv_conf_set_grp_float_value(handle_, group.c_str(),
                                                      key.c_str(), value));
  }
  [[nodiscard]] Result add_string(cstr group, cstr key, cstr value) const {
    return detail::result(zv_conf_add_grp_str_value(
        handle_, group.c_str(), key.c_str(), value.c_str()));
  }
  [[nodiscard]] Result add_float(cstr group, cstr key, float value) const {
    return detail::result(zv_conf_add_grp_float_value(handle_, group.c_str(),
                                                      key.c_str(), value));
  }
  /* zv_conf_add_param_to_grp: the key set to "", group created if needed. */
  void add_empty(cstr group, cstr key) const {
    zv_conf_add_param_to_grp(handle_, group.c_str(), key.c_str());
  }

  /* ---- Deletions (each saves when it finds its group) ---- */

  [[nodiscard]] Result delete_group(cstr group) const {
    return detail::result(zv_conf_delete_group(handle_, group.c_str()));
  }
  [[nodiscard]] Result delete_key(cstr group, cstr key) const {
    return detail::result(
        zv_conf_delete_param_name(handle_, group.c_str(), key.c_str()));
  }
  [[nodiscard]] Result delete_keys(cstr group,
                                   const std::vector<std::string> &keys) const {
    const auto list = detail::c_list(keys);
    return detail::result(
        zv_conf_delete_params_in_group(handle_, group.c_str(), list.data()));
  }
  [[nodiscard]] Result delete_all_keys(cstr group) const {
    return detail::result(zv_conf_delete_all_params(handle_, group.c_str()));
  }

  /* ---- Profile collections ---- */

  [[nodiscard]] unsigned profile_count(cstr prefix) const {
    return zv_conf_get_group_size(handle_, prefix.c_str());
  }

  /* "MaxGroups" of the group, a stored -1 included; empty when the group
   * or key is missing or the value is not an integer (the library warns
   * about the latter, as for get_int). zv_conf_get_max_group_size answers
   * -1 for all of these, so this reads the key as get_int does: the same
   * GLib conversion, one lock. */
  [[nodiscard]] std::optional<int> max_profiles(cstr group) const {
    return get_int(group, "MaxGroups");
  }

  [[nodiscard]] bool token_exists(cstr prefix, cstr token) const {
    return zv_conf_exists_token(handle_, prefix.c_str(), token.c_str()) !=
           FALSE;
  }

  /* The name of the profile group whose "Name" (or "Token") is the value. */
  [[nodiscard]] std::optional<std::string> find_by_name(cstr prefix,
                                                        cstr name) const {
    return detail::take(
        zv_conf_find_grp_by_name(handle_, prefix.c_str(), name.c_str()));
  }
  [[nodiscard]] std::optional<std::string> find_by_token(cstr prefix,
                                                         cstr token) const {
    return detail::take(
        zv_conf_find_grp_by_token(handle_, prefix.c_str(), token.c_str()));
  }

  /* Reads of a profile's setting; the argument order is that of the C
   * functions: prefix, key, token. */
  [[nodiscard]] std::optional<std::string>
  get_string_by_token(cstr prefix, cstr key, cstr token) const {
    return detail::take(zv_conf_get_str_value_by_token(
        handle_, prefix.c_str(), key.c_str(), token.c_str()));
  }
  [[nodiscard]] std::optional<int> get_int_by_token(cstr prefix, cstr key,
                                                    cstr token) const {
    gint value = 0;
    if (!zv_conf_get_int_value_by_token(handle_, prefix.c_str(), key.c_str(),
                                        token.c_str(), &value))
      return std::nullopt;
    return value;
  }
  [[nodiscard]] std::optional<float> get_float_by_token(cstr prefix, cstr key,
                                                        cstr token) const {
    gfloat value = 0;
    if (!zv_conf_get_float_value_by_token(handle_, prefix.c_str(), key.c_str(),
                                          token.c_str(), &value))
      return std::nullopt;
    return value;
  }

  /* The tokens of the collection's profiles, cut from the group names, in
   * file order. */
  [[nodiscard]] std::vector<std::string> tokens(cstr prefix) const {
    // The array frees its strings itself, also if a copy below throws.
    detail::GPtr<GArray> array(g_array_new(FALSE, FALSE, sizeof(gchar *)));
    g_array_set_clear_func(array.get(), &detail::free_element);
    zv_conf_get_all_tokens(handle_, prefix.c_str(), array.get());
    std::vector<std::string> out;
    out.reserve(array->len);
    for (guint i = 0; i < array->len; ++i) {
      const gchar *token = g_array_index(array.get(), gchar *, i);
      out.emplace_back(token != nullptr ? token : "");
    }
    return out;
  }

  /* Calls f(const char *group_name) for every profile group of the
   * collection, in file order, on this thread with the handle's lock held:
   * f may call anything on this Config (the lock is recursive) while other
   * threads wait. group_name is valid during the call only. If f returns
   * bool, false ends the walk: the library visits no further group. An
   * exception thrown by f never crosses the library's C frames: it ends the
   * walk the same way and is rethrown once the walk has returned. */
  template <class F> void for_each_profile(cstr prefix, F &&f) const {
    Walk<std::remove_reference_t<F>> walk(&f);
    // The state travels in the context's data pointer: no globals, so any
    // number of walks may run at once on any threads.
    zv_conf_param_list_all(handle_, prefix.c_str(), &walk, nullptr, nullptr,
                           &Walk<std::remove_reference_t<F>>::visit);
#if ZVCONF_HPP_EXCEPTIONS
    if (walk.error)
      std::rethrow_exception(walk.error);
#endif
  }

  /* ---- Profile creation ---- */

  /* A profile under the given token (zv_conf_create_new_param with token).
   * Does not save. */
  [[nodiscard]] Created
  create_profile(cstr prefix, cstr token, cstr name,
                 const std::vector<std::string> &keys = {}) const {
    return create(prefix, nullptr, token.c_str(), name, keys);
  }

  /* A profile under the first free "<token_base><n>". Does not save. */
  [[nodiscard]] Created
  create_generated_profile(cstr prefix, cstr token_base, cstr name,
                           const std::vector<std::string> &keys = {}) const {
    return create(prefix, token_base.c_str(), nullptr, name, keys);
  }

  /* zv_conf_create_param_group: the group with these pairs, saved at once.
   * A key given twice keeps its last value. The pairs go through a hash
   * table, so the file holds the keys in the table's order, not in the
   * order of params. */
  [[nodiscard]] Result create_group(
      cstr group,
      const std::vector<std::pair<std::string, std::string>> &params) const {
    // The table borrows the strings of params; it frees nothing but itself.
    detail::GPtr<GHashTable> table(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto &[key, value] : params)
      g_hash_table_insert(table.get(), const_cast<gchar *>(key.c_str()),
                          const_cast<gchar *>(value.c_str()));
    return detail::result(
        zv_conf_create_param_group(handle_, group.c_str(), table.get()));
  }

private:
  template <class Fn> struct Walk {
    explicit Walk(Fn *fn) noexcept : f(fn) {}
    Fn *f;
    bool stopped = false;
#if ZVCONF_HPP_EXCEPTIONS
    std::exception_ptr error;
#endif

    static void visit(const gchar *group, ZvConfListContext *context) noexcept {
      auto *self = static_cast<Walk *>(context->data_a);
#if ZVCONF_HPP_EXCEPTIONS
      try {
        self->call(group);
      } catch (...) {
        self->error = std::current_exception();
        self->stopped = true;
      }
#else
      self->call(group);
#endif
      // The library reads the callback anew before every group and ends
      // the walk when it finds none.
      if (self->stopped)
        context->callback = nullptr;
    }

    void call(const gchar *group) {
      if constexpr (std::is_same_v<std::invoke_result_t<Fn &, const char *>,
                                   bool>) {
        if (!(*f)(group))
          stopped = true;
      } else {
        (*f)(group);
      }
    }
  };

  Created create(cstr prefix, const gchar *token_base, const gchar *token,
                 cstr name, const std::vector<std::string> &keys) const {
    const auto list = detail::c_list(keys);
    gchar *generated = nullptr;
    const gint code =
        zv_conf_create_new_param(handle_, prefix.c_str(), token_base, token,
                                 name.c_str(), list.data(), &generated);
    detail::GChars owner(generated);
    Created created;
    created.result = detail::result(code);
    if (created.result == Result::ok) {
      const gchar *made = owner ? owner.get() : token;
      if (made != nullptr)
        created.token = made;
    }
    return created;
  }

  ZvConf *handle_;
};

} // namespace zvconf

#endif /* C++17 */

#endif /* ZVCONF_HPP */
