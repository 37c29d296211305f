// Every single-key write, beside the hand-written GLib code that applies the
// same existence rule under its own lock.
// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "support.hpp"

namespace zvbench {

namespace {

const char *const group = "settings";

std::string writes_content() {
  return sized_content(4096) +
         "[settings]\nText=old\nCount=1\nBig=1\n"
         "Ratio=0.1\nEmpty=x\n\n" +
         sized_content(4096);
}

struct WriteFixture {
  ZvConf *conf;
  RawConf *raw;
};

WriteFixture &fixture() {
  static WriteFixture f = [] {
    const std::string content = writes_content();
    return WriteFixture{register_file(work_file("writes.conf"), content),
                        raw_load(content)};
  }();
  return f;
}

// Adds need a key that is not there yet: each iteration takes the next name
// of a pool, and once the pool is used up the names are removed again,
// untimed, on both sides.
class KeyPool {
public:
  KeyPool() {
    for (int n = 0; n < 1024; ++n)
      names_.push_back("New" + std::to_string(n));
    for (const std::string &name : names_)
      list_.push_back(name.c_str());
    list_.push_back(nullptr);
  }
  size_t size() const { return names_.size(); }
  const gchar *operator[](size_t n) const { return names_[n].c_str(); }
  const gchar *const *list() const { return list_.data(); }

private:
  std::vector<std::string> names_;
  std::vector<const gchar *> list_;
};

const KeyPool &pool() {
  static const KeyPool p;
  return p;
}

void lib_clear_pool(benchmark::State &state, size_t used) {
  if (used == 0)
    return;
  std::vector<const gchar *> keys(pool().list(), pool().list() + used);
  keys.push_back(nullptr);
  check(state,
        zv_conf_delete_params_in_group(fixture().conf, group, keys.data()) ==
            ZV_CONF_OK,
        "cannot remove the added keys");
}

void raw_clear_pool(size_t used) {
  for (size_t n = 0; n < used; ++n)
    g_key_file_remove_key(fixture().raw->kf, group, pool()[n], nullptr);
}

// Runs lib_add(key) and raw_add(key) in turns, each on the next name of its
// own pool; a side whose pool would run out within the next block has its
// names removed again first, untimed.
template <typename LibAdd, typename RawAdd>
void adds_in_turns(benchmark::State &state, LibAdd lib_add, RawAdd raw_add) {
  constexpr int block = 100;
  size_t lib_used = 0;
  size_t raw_used = 0;
  bool ok = true;
  in_turns(
      state, [&] { ok = lib_add(pool()[lib_used++]) && ok; },
      [&] { ok = raw_add(pool()[raw_used++]) && ok; },
      [&](bool is_lib) {
        size_t &used = is_lib ? lib_used : raw_used;
        if (used + block <= pool().size())
          return;
        if (is_lib)
          lib_clear_pool(state, used);
        else
          raw_clear_pool(used);
        used = 0;
      },
      block);
  lib_clear_pool(state, lib_used);
  raw_clear_pool(raw_used);
  check(state, ok, "add refused");
}

// The rule of a set: the group holds the key. Without an error out-parameter
// a missing group reads as a missing key.
template <typename Set> gint raw_set(Set set) {
  RawConf *raw = fixture().raw;
  g_rec_mutex_lock(&raw->lock);
  gint result = ZV_CONF_ERROR;
  if (g_key_file_has_key(raw->kf, group, set.key, nullptr)) {
    set(raw->kf);
    result = ZV_CONF_OK;
  }
  g_rec_mutex_unlock(&raw->lock);
  return result;
}

// The rule of an add: the group exists and does not hold the key; one lookup
// tells the two apart (a missing group is an error, a missing key is not).
template <typename Set> gint raw_add(const gchar *key, Set set) {
  RawConf *raw = fixture().raw;
  g_rec_mutex_lock(&raw->lock);
  GErrorOut no_group;
  gint result = ZV_CONF_ERROR;
  if (!g_key_file_has_key(raw->kf, group, key, no_group.out()) && !no_group) {
    set(raw->kf, key);
    result = ZV_CONF_OK;
  }
  g_rec_mutex_unlock(&raw->lock);
  return result;
}

template <typename Lib, typename Raw>
void sets_in_turns(benchmark::State &state, Lib lib, Raw raw) {
  if (!check(state, lib() == ZV_CONF_OK && raw() == ZV_CONF_OK, "set refused"))
    return;
  in_turns(
      state, [&] { benchmark::DoNotOptimize(lib()); },
      [&] { benchmark::DoNotOptimize(raw()); });
}

struct SetStr {
  const gchar *key = "Text";
  void operator()(GKeyFile *kf) const {
    g_key_file_set_string(kf, group, key, "a new\tvalue");
  }
};
struct SetInt {
  const gchar *key = "Count";
  void operator()(GKeyFile *kf) const {
    g_key_file_set_integer(kf, group, key, 42);
  }
};
struct SetUint {
  const gchar *key = "Big";
  void operator()(GKeyFile *kf) const {
    g_key_file_set_integer(kf, group, key, static_cast<gint>(4000000000u));
  }
};
struct SetFloat {
  const gchar *key = "Ratio";
  void operator()(GKeyFile *kf) const {
    g_key_file_set_double(kf, group, key, 0.1f);
  }
};

void add_str(GKeyFile *kf, const gchar *key) {
  g_key_file_set_string(kf, group, key, "a new\tvalue");
}
void add_float(GKeyFile *kf, const gchar *key) {
  g_key_file_set_double(kf, group, key, 0.1f);
}

// No rule on the raw side: GLib creates the group and the key as needed.
void put(benchmark::State &state) {
  ZvConf *conf = fixture().conf;
  RawConf *raw = fixture().raw;
  zv_conf_add_param_to_grp(conf, group, "Empty");
  if (!check(state, zv_conf_key_exists(conf, group, "Empty"), "no key"))
    return;
  in_turns(
      state, [conf] { zv_conf_add_param_to_grp(conf, group, "Empty"); },
      [raw] {
        g_rec_mutex_lock(&raw->lock);
        g_key_file_set_string(raw->kf, group, "Empty", "");
        g_rec_mutex_unlock(&raw->lock);
      });
}

} // namespace

void register_writes() {
  fixture();
  const double t = single_key_target;
  const std::string twin = "raw GLib";
  paired("zv_conf_set_grp_str_value/turns", "zv_conf_set_grp_str_value", "-",
         twin, t, [](benchmark::State &s) {
           sets_in_turns(
               s,
               [] {
                 return zv_conf_set_grp_str_value(fixture().conf, group, "Text",
                                                  "a new\tvalue");
               },
               [] { return raw_set(SetStr{}); });
         });
  paired("zv_conf_set_grp_int_value/turns", "zv_conf_set_grp_int_value", "-",
         twin, t, [](benchmark::State &s) {
           sets_in_turns(
               s,
               [] {
                 return zv_conf_set_grp_int_value(fixture().conf, group,
                                                  "Count", 42);
               },
               [] { return raw_set(SetInt{}); });
         });
  paired("zv_conf_set_grp_uint_value/turns", "zv_conf_set_grp_uint_value", "-",
         twin, t, [](benchmark::State &s) {
           sets_in_turns(
               s,
               [] {
                 return zv_conf_set_grp_uint_value(fixture().conf, group, "Big",
                                                   4000000000u);
               },
               [] { return raw_set(SetUint{}); });
         });
  paired("zv_conf_set_grp_float_value/turns", "zv_conf_set_grp_float_value",
         "-", twin, t, [](benchmark::State &s) {
           sets_in_turns(
               s,
               [] {
                 return zv_conf_set_grp_float_value(fixture().conf, group,
                                                    "Ratio", 0.1f);
               },
               [] { return raw_set(SetFloat{}); });
         });
  paired("zv_conf_add_grp_str_value/turns", "zv_conf_add_grp_str_value", "-",
         twin, t, [](benchmark::State &s) {
           adds_in_turns(
               s,
               [](const gchar *key) {
                 return zv_conf_add_grp_str_value(fixture().conf, group, key,
                                                  "a new\tvalue") == ZV_CONF_OK;
               },
               [](const gchar *key) {
                 return raw_add(key, add_str) == ZV_CONF_OK;
               });
         });
  paired("zv_conf_add_grp_float_value/turns", "zv_conf_add_grp_float_value",
         "-", twin, t, [](benchmark::State &s) {
           adds_in_turns(
               s,
               [](const gchar *key) {
                 return zv_conf_add_grp_float_value(fixture().conf, group, key,
                                                    0.1f) == ZV_CONF_OK;
               },
               [](const gchar *key) {
                 return raw_add(key, add_float) == ZV_CONF_OK;
               });
         });
  paired("zv_conf_add_param_to_grp/turns", "zv_conf_add_param_to_grp", "-",
         twin, t, put);
}

} // namespace zvbench
