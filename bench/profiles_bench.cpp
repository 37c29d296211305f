// Profile operations on collections of 10 to 10,000 profiles, beside raw
// scans that make the same test over the same groups under their own lock.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support.hpp"

namespace zvbench {

namespace {

const char *const prefix = "p";

struct Collection {
  int profiles;
  ZvConf *conf;
  RawConf *raw;
  RawSave *raw_save;      // the raw side's file, for the restore after a create
  std::string last_token; // the last profile in file order: a full scan
  std::string last_group;
};

bool listed(const gchar *name) {
  return g_ascii_strncasecmp(name, "p.", 2) == 0;
}

bool exact(const gchar *name) { return std::strncmp(name, "p.", 2) == 0; }

// Calls per turn: a turn of 40 us or more at every size, one call from
// 1,000 profiles on.
int block_for(const Collection *c) { return std::max(1, 1000 / c->profiles); }

template <typename Lib, typename Raw>
void profile_turns(benchmark::State &state, const Collection *c, Lib lib,
                   Raw raw) {
  in_turns(
      state, lib, raw, [](bool) {}, block_for(c));
}

// ---- counting ----

guint raw_count_once(RawConf *raw) {
  g_rec_mutex_lock(&raw->lock);
  GStrvPtr groups(g_key_file_get_groups(raw->kf, nullptr));
  guint count = 0;
  for (gchar **name = groups.get(); *name != nullptr; ++name)
    count += listed(*name);
  g_rec_mutex_unlock(&raw->lock);
  return count;
}

void count(benchmark::State &state, const Collection *c) {
  const auto n = static_cast<guint>(c->profiles);
  if (!check(state,
             zv_conf_get_group_size(c->conf, prefix) == n &&
                 raw_count_once(c->raw) == n,
             "wrong count"))
    return;
  profile_turns(
      state, c,
      [c] {
        benchmark::DoNotOptimize(zv_conf_get_group_size(c->conf, prefix));
      },
      [c] { benchmark::DoNotOptimize(raw_count_once(c->raw)); });
}

// ---- finding by token, and reading by token ----

// The first group in file order that begins with "p." and whose key holds
// value; the caller holds the lock.
GCharPtr raw_find(GKeyFile *kf, const gchar *key, const gchar *value) {
  GStrvPtr groups(g_key_file_get_groups(kf, nullptr));
  for (gchar **name = groups.get(); *name != nullptr; ++name) {
    if (!exact(*name))
      continue;
    GCharPtr stored(g_key_file_get_string(kf, *name, key, nullptr));
    if (stored && std::strcmp(stored.get(), value) == 0)
      return GCharPtr(g_strdup(*name));
  }
  return nullptr;
}

// Times find() of both sides in turns once both give expected.
template <typename Lib, typename Raw>
void time_find(benchmark::State &state, const Collection *c,
               const std::string &expected, Lib lib, Raw raw) {
  GCharPtr lib_found = lib();
  GCharPtr raw_found = raw();
  if (!check(state,
             lib_found && expected == lib_found.get() && raw_found &&
                 expected == raw_found.get(),
             "wrong group"))
    return;
  profile_turns(
      state, c, [&] { lib_found = lib(); }, [&] { raw_found = raw(); });
}

void find(benchmark::State &state, const Collection *c) {
  time_find(
      state, c, c->last_group,
      [c] {
        return GCharPtr(
            zv_conf_find_grp_by_token(c->conf, prefix, c->last_token.c_str()));
      },
      [c] {
        g_rec_mutex_lock(&c->raw->lock);
        GCharPtr found = raw_find(c->raw->kf, "Token", c->last_token.c_str());
        g_rec_mutex_unlock(&c->raw->lock);
        return found;
      });
}

void read_by_token(benchmark::State &state, const Collection *c) {
  time_find(
      state, c, "value of " + c->last_token,
      [c] {
        return GCharPtr(zv_conf_get_str_value_by_token(
            c->conf, prefix, "Setting", c->last_token.c_str()));
      },
      [c] {
        g_rec_mutex_lock(&c->raw->lock);
        GCharPtr value;
        GCharPtr group = raw_find(c->raw->kf, "Token", c->last_token.c_str());
        if (group) {
          GErrorOut error;
          value.reset(g_key_file_get_string(c->raw->kf, group.get(), "Setting",
                                            error.out()));
        }
        g_rec_mutex_unlock(&c->raw->lock);
        return value;
      });
}

// ---- listing ----

void free_token(gpointer element) { g_free(*static_cast<gchar **>(element)); }

// The token runs to the next "p." in the name, as the library cuts it.
void raw_tokens_once(const Collection *c, GArray *tokens) {
  g_rec_mutex_lock(&c->raw->lock);
  GStrvPtr groups(g_key_file_get_groups(c->raw->kf, nullptr));
  for (gchar **name = groups.get(); *name != nullptr; ++name) {
    if (!listed(*name))
      continue;
    const gchar *token = *name + 2;
    const gchar *end = std::strstr(token, "p.");
    gchar *copy =
        end != nullptr ? g_strndup(token, end - token) : g_strdup(token);
    g_array_append_val(tokens, copy);
  }
  g_rec_mutex_unlock(&c->raw->lock);
}

// The caller's side of a token list: the array frees what was appended
// whenever it is emptied.
void tokens(benchmark::State &state, const Collection *c) {
  GArrayPtr list(g_array_new(FALSE, FALSE, sizeof(gchar *)));
  g_array_set_clear_func(list.get(), free_token);
  auto lib = [c, &list] {
    zv_conf_get_all_tokens(c->conf, prefix, list.get());
    g_array_set_size(list.get(), 0);
  };
  auto raw = [c, &list] {
    raw_tokens_once(c, list.get());
    g_array_set_size(list.get(), 0);
  };
  auto listed_all = [c, &list] {
    const bool ok =
        list->len == static_cast<guint>(c->profiles) &&
        c->last_token == g_array_index(list.get(), gchar *, list->len - 1);
    g_array_set_size(list.get(), 0);
    return ok;
  };
  zv_conf_get_all_tokens(c->conf, prefix, list.get());
  bool ok = listed_all();
  raw_tokens_once(c, list.get());
  ok = listed_all() && ok;
  if (check(state, ok, "wrong tokens"))
    profile_turns(state, c, lib, raw);
}

void count_call(const gchar *, ZvConfListContext *context) {
  ++*static_cast<int *>(context->data_a);
}

void walk(benchmark::State &state, const Collection *c) {
  int calls = 0;
  auto lib = [c, &calls] {
    zv_conf_param_list_all(c->conf, prefix, &calls, nullptr, nullptr,
                           count_call);
  };
  auto raw = [c, &calls] {
    ZvConfListContext context = {count_call, 0, nullptr, nullptr, &calls};
    g_rec_mutex_lock(&c->raw->lock);
    GStrvPtr groups(g_key_file_get_groups(c->raw->kf, nullptr));
    for (gchar **name = groups.get(); *name != nullptr; ++name)
      if (listed(*name))
        context.callback(*name, &context);
    g_rec_mutex_unlock(&c->raw->lock);
  };
  lib();
  bool ok = calls == c->profiles;
  calls = 0;
  raw();
  ok = calls == c->profiles && ok;
  if (check(state, ok, "wrong number of calls"))
    profile_turns(state, c, lib, raw);
}

// ---- creating with a generated token ----

const gchar *const setting_keys[] = {"Setting", nullptr};

gint raw_create_once(GKeyFile *kf, gchar **new_token) {
  GErrorOut error;
  const gint max = g_key_file_get_integer(kf, "p", "MaxGroups", error.out());
  if (error)
    return ZV_CONF_ERROR;
  GStrvPtr groups(g_key_file_get_groups(kf, nullptr));
  guint count = 0;
  for (gchar **name = groups.get(); *name != nullptr; ++name)
    count += listed(*name);
  if (static_cast<guint>(max) <= count)
    return ZV_CONF_ERR_FULL;
  gchar group[128];
  bool free_found = false;
  for (guint n = 0; n <= count && !free_found; ++n) {
    g_snprintf(group, sizeof group, "p.t%u", n);
    free_found = !g_key_file_has_group(kf, group);
  }
  if (!free_found)
    return ZV_CONF_ERROR;
  g_key_file_set_string(kf, group, "Token", group + 2);
  g_key_file_set_string(kf, group, "Name", "New profile");
  for (const gchar *const *key = setting_keys; *key != nullptr; ++key)
    g_key_file_set_string(kf, group, *key, "");
  *new_token = g_strdup(group + 2);
  return ZV_CONF_OK;
}

// One creation a turn. Before each turn, untimed, the profile the side made
// last is checked and removed again, so every call finds the same
// collection; tokens t0 .. t<n-1> are taken, so the generated one is t<n>
// after probing every taken one. The library's only way to remove a group
// saves the file, so the raw side saves too: both then start their next call
// with the caches a save leaves behind.
void create(benchmark::State &state, const Collection *c) {
  const std::string expected = "t" + std::to_string(c->profiles);
  const std::string group = "p." + expected;
  GCharPtr lib_made, raw_made;
  bool ok = true;
  auto lib = [&] {
    gchar *made = nullptr;
    ok = zv_conf_create_new_param(c->conf, prefix, "t", nullptr, "New profile",
                                  setting_keys, &made) == ZV_CONF_OK &&
         ok;
    lib_made.reset(made);
  };
  auto raw = [&] {
    gchar *made = nullptr;
    g_rec_mutex_lock(&c->raw->lock);
    ok = raw_create_once(c->raw->kf, &made) == ZV_CONF_OK && ok;
    g_rec_mutex_unlock(&c->raw->lock);
    raw_made.reset(made);
  };
  auto undo = [&](bool is_lib) {
    GCharPtr &made = is_lib ? lib_made : raw_made;
    if (!made)
      return;
    ok = expected == made.get() && ok;
    made.reset();
    ok =
        (is_lib ? zv_conf_delete_group(c->conf, group.c_str()) == ZV_CONF_OK
                : g_key_file_remove_group(c->raw->kf, group.c_str(), nullptr) &&
                      raw_save(*c->raw_save)) &&
        ok;
  };
  in_turns(state, lib, raw, undo, 1);
  undo(true);
  undo(false);
  check(state, ok, "wrong profile created");
}

using Op = void (*)(benchmark::State &, const Collection *);

} // namespace

void register_profiles() {
  std::vector<int> sizes = {10, 100, 1000, 10000};
  if (options().smoke)
    sizes = {10, 100};
  struct Kind {
    const char *op;
    Op run;
  };
  const Kind kinds[] = {
      {"zv_conf_get_group_size", count},
      {"zv_conf_find_grp_by_token", find},
      {"zv_conf_get_str_value_by_token", read_by_token},
      {"zv_conf_get_all_tokens", tokens},
      {"zv_conf_param_list_all", walk},
      {"zv_conf_create_new_param", create},
  };
  std::vector<const Collection *> collections;
  for (int n : sizes) {
    const std::string content = profiles_content(n);
    const std::string token = "t" + std::to_string(n - 1);
    const std::string stem = work_file("profiles-" + std::to_string(n));
    RawConf *raw = raw_load(content);
    collections.push_back(new Collection{
        n, register_file(stem + ".conf", content), raw,
        new RawSave{raw, stem + "-raw.conf", work_dir()}, token, "p." + token});
  }
  for (const Kind &kind : kinds)
    for (const Collection *c : collections) {
      const std::string size = std::to_string(c->profiles);
      paired(std::string(kind.op) + "/" + size, kind.op, size, "raw GLib",
             profile_target,
             [c, run = kind.run](benchmark::State &s) { run(s, c); });
    }
}

} // namespace zvbench
