// Profile operations on collections of 10 to 10,000 profiles, beside raw
// scans that make the same test over the same groups under their own lock.
// SPDX-License-Identifier: MIT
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

// ---- counting ----

void lib_count(benchmark::State &state, const Collection *c) {
  if (!check(state,
             zv_conf_get_group_size(c->conf, prefix) ==
                 static_cast<guint>(c->profiles),
             "wrong count"))
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(zv_conf_get_group_size(c->conf, prefix));
}

guint raw_count_once(RawConf *raw) {
  g_rec_mutex_lock(&raw->lock);
  GStrvPtr groups(g_key_file_get_groups(raw->kf, nullptr));
  guint count = 0;
  for (gchar **name = groups.get(); *name != nullptr; ++name)
    count += listed(*name);
  g_rec_mutex_unlock(&raw->lock);
  return count;
}

void raw_count(benchmark::State &state, const Collection *c) {
  if (!check(state, raw_count_once(c->raw) == static_cast<guint>(c->profiles),
             "wrong count"))
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(raw_count_once(c->raw));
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

GCharPtr raw_find_once(const Collection *c) {
  g_rec_mutex_lock(&c->raw->lock);
  GCharPtr found = raw_find(c->raw->kf, "Token", c->last_token.c_str());
  g_rec_mutex_unlock(&c->raw->lock);
  return found;
}

template <typename Find>
void time_find(benchmark::State &state, const std::string &expected,
               Find find) {
  GCharPtr found = find();
  const bool ok = found && expected == found.get();
  if (!check(state, ok, "wrong group"))
    return;
  for (auto _ : state)
    found = find();
}

void lib_find(benchmark::State &state, const Collection *c) {
  time_find(state, c->last_group, [c] {
    return GCharPtr(
        zv_conf_find_grp_by_token(c->conf, prefix, c->last_token.c_str()));
  });
}

void raw_find_token(benchmark::State &state, const Collection *c) {
  time_find(state, c->last_group, [c] { return raw_find_once(c); });
}

void lib_read_by_token(benchmark::State &state, const Collection *c) {
  time_find(state, "value of " + c->last_token, [c] {
    return GCharPtr(zv_conf_get_str_value_by_token(c->conf, prefix, "Setting",
                                                   c->last_token.c_str()));
  });
}

void raw_read_by_token(benchmark::State &state, const Collection *c) {
  time_find(state, "value of " + c->last_token, [c] {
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

// The caller's side of a token list: the array frees what was appended
// whenever it is emptied.
template <typename List>
void time_tokens(benchmark::State &state, const Collection *c, List list) {
  GArrayPtr tokens(g_array_new(FALSE, FALSE, sizeof(gchar *)));
  g_array_set_clear_func(tokens.get(), free_token);
  list(tokens.get());
  const bool ok =
      tokens->len == static_cast<guint>(c->profiles) &&
      c->last_token == g_array_index(tokens.get(), gchar *, tokens->len - 1);
  g_array_set_size(tokens.get(), 0);
  if (check(state, ok, "wrong tokens"))
    for (auto _ : state) {
      list(tokens.get());
      g_array_set_size(tokens.get(), 0);
    }
}

void lib_tokens(benchmark::State &state, const Collection *c) {
  time_tokens(state, c, [c](GArray *tokens) {
    zv_conf_get_all_tokens(c->conf, prefix, tokens);
  });
}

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

void raw_tokens(benchmark::State &state, const Collection *c) {
  time_tokens(state, c, [c](GArray *tokens) { raw_tokens_once(c, tokens); });
}

void count_call(const gchar *, ZvConfListContext *context) {
  ++*static_cast<int *>(context->data_a);
}

template <typename Walk>
void time_walk(benchmark::State &state, const Collection *c, Walk walk) {
  int calls = 0;
  walk(&calls);
  if (!check(state, calls == c->profiles, "wrong number of calls"))
    return;
  for (auto _ : state)
    walk(&calls);
}

void lib_walk(benchmark::State &state, const Collection *c) {
  time_walk(state, c, [c](int *calls) {
    zv_conf_param_list_all(c->conf, prefix, calls, nullptr, nullptr,
                           count_call);
  });
}

void raw_walk(benchmark::State &state, const Collection *c) {
  time_walk(state, c, [c](int *calls) {
    ZvConfListContext context = {count_call, 0, nullptr, nullptr, calls};
    g_rec_mutex_lock(&c->raw->lock);
    GStrvPtr groups(g_key_file_get_groups(c->raw->kf, nullptr));
    for (gchar **name = groups.get(); *name != nullptr; ++name)
      if (listed(*name))
        context.callback(*name, &context);
    g_rec_mutex_unlock(&c->raw->lock);
  });
}

// ---- creating with a generated token ----

const gchar *const setting_keys[] = {"Setting", nullptr};

// Each created profile is removed again with the timer paused, so every
// iteration finds the same collection; tokens t0 .. t<n-1> are taken, so the
// generated one is t<n> after probing every taken one. The library's only
// way to remove a group saves the file, so the raw side saves too: both then
// start their next call with the caches a save leaves behind.
void lib_create(benchmark::State &state, const Collection *c) {
  const std::string expected = "t" + std::to_string(c->profiles);
  const std::string group = "p." + expected;
  bool ok = true;
  for (auto _ : state) {
    gchar *made = nullptr;
    ok = zv_conf_create_new_param(c->conf, prefix, "t", nullptr, "New profile",
                                  setting_keys, &made) == ZV_CONF_OK &&
         ok;
    state.PauseTiming();
    GCharPtr token(made);
    ok = token && expected == token.get() && ok;
    ok = zv_conf_delete_group(c->conf, group.c_str()) == ZV_CONF_OK && ok;
    state.ResumeTiming();
  }
  check(state, ok, "wrong profile created");
}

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

void raw_create(benchmark::State &state, const Collection *c) {
  const std::string expected = "t" + std::to_string(c->profiles);
  const std::string group = "p." + expected;
  bool ok = true;
  for (auto _ : state) {
    gchar *made = nullptr;
    g_rec_mutex_lock(&c->raw->lock);
    ok = raw_create_once(c->raw->kf, &made) == ZV_CONF_OK && ok;
    g_rec_mutex_unlock(&c->raw->lock);
    state.PauseTiming();
    GCharPtr token(made);
    ok = token && expected == token.get() && ok;
    ok = g_key_file_remove_group(c->raw->kf, group.c_str(), nullptr) &&
         raw_save(*c->raw_save) && ok;
    state.ResumeTiming();
  }
  check(state, ok, "wrong profile created");
}

using Op = void (*)(benchmark::State &, const Collection *);

} // namespace

void register_profiles() {
  std::vector<int> sizes = {10, 100, 1000, 10000};
  if (options().smoke)
    sizes = {10, 100};
  struct Pair {
    const char *op;
    Op lib;
    Op raw;
  };
  const Pair pairs[] = {
      {"zv_conf_get_group_size", lib_count, raw_count},
      {"zv_conf_find_grp_by_token", lib_find, raw_find_token},
      {"zv_conf_get_str_value_by_token", lib_read_by_token, raw_read_by_token},
      {"zv_conf_get_all_tokens", lib_tokens, raw_tokens},
      {"zv_conf_param_list_all", lib_walk, raw_walk},
      {"zv_conf_create_new_param", lib_create, raw_create},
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
  for (const Pair &pair : pairs)
    for (const Collection *c : collections) {
      auto both = twins(
          pair.op, std::to_string(c->profiles), profile_target,
          [c, lib = pair.lib](benchmark::State &s) { lib(s, c); },
          [c, raw = pair.raw](benchmark::State &s) { raw(s, c); });
      // Creation pauses for a save after every call: a fixed count keeps
      // the run short at the small sizes.
      if (pair.lib == lib_create && !options().smoke)
        for (Bench *b : both)
          b->Iterations(c->profiles >= 10000 ? 50 : 1000);
    }
}

} // namespace zvbench
