// Registry lookup and every single-key read, each beside the hand-written
// GLib code that gives the same result under its own lock.
// SPDX-License-Identifier: MIT
#include <cstring>

#include "support.hpp"

namespace zvbench {

namespace {

const char *const group = "settings";

std::string reads_content() {
  return sized_content(4096) +
         "[settings]\nText=some text\\tvalue\n"
         "Count=12345\nRatio=0.25\nEnabled=yes\n\n" +
         sized_content(4096);
}

struct ReadFixture {
  ZvConf *conf;
  RawConf *raw;
};

const ReadFixture &fixture() {
  static const ReadFixture f = [] {
    const std::string content = reads_content();
    return ReadFixture{register_file(work_file("reads.conf"), content),
                       raw_load(content)};
  }();
  return f;
}

// The raw twin of every typed read: one getter call with an error, which is
// how hand-written code tells a missing key from a bad value.
template <typename Getter> auto raw_read(RawConf *raw, bool &ok, Getter get) {
  g_rec_mutex_lock(&raw->lock);
  GErrorOut error;
  auto value = get(raw->kf, error.out());
  ok = !error;
  g_rec_mutex_unlock(&raw->lock);
  return value;
}

void lib_get(benchmark::State &state) {
  const std::string path = work_file("reads.conf");
  ZvConf *expected = fixture().conf;
  if (!check(state, zv_conf_get(path.c_str()) == expected, "lookup failed"))
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(zv_conf_get(path.c_str()));
}

// A registry of the same kind: string keys, a process-wide recursive lock.
void raw_get(benchmark::State &state) {
  static GRecMutex lock;
  static GHashTable *table = [] {
    GHashTable *t = g_hash_table_new(g_str_hash, g_str_equal);
    for (int n = 0; n < 32; ++n)
      g_hash_table_insert(
          t, g_strdup_printf("%s/other%d.conf", work_dir().c_str(), n),
          GINT_TO_POINTER(n + 1));
    return t;
  }();
  const std::string path = work_file("reads.conf");
  g_hash_table_insert(table, g_strdup(path.c_str()), fixture().raw);
  for (auto _ : state) {
    g_rec_mutex_lock(&lock);
    benchmark::DoNotOptimize(g_hash_table_lookup(table, path.c_str()));
    g_rec_mutex_unlock(&lock);
  }
}

// Each benchmark checks its result once before timing, so that a twin that
// stops doing its job fails the run, and then times the bare call: a check
// inside the loop would add the same cost to both sides and flatter the ratio.

gboolean lib_str_once(ZvConf *conf, gchar **value) {
  return zv_conf_get_str_value(conf, group, "Text", value);
}

gchar *raw_str_once(RawConf *raw, bool &ok) {
  return raw_read(raw, ok, [](GKeyFile *kf, GError **error) {
    return g_key_file_get_string(kf, group, "Text", error);
  });
}

void lib_str(benchmark::State &state) {
  ZvConf *conf = fixture().conf;
  gchar *value = nullptr;
  const bool found = lib_str_once(conf, &value);
  GCharPtr text(value);
  if (!check(state, found && std::strcmp(text.get(), "some text\tvalue") == 0,
             "wrong string"))
    return;
  for (auto _ : state) {
    value = nullptr;
    benchmark::DoNotOptimize(lib_str_once(conf, &value));
    text.reset(value);
  }
}

void raw_str(benchmark::State &state) {
  RawConf *raw = fixture().raw;
  bool ok = false;
  GCharPtr value(raw_str_once(raw, ok));
  ok = ok && std::strcmp(value.get(), "some text\tvalue") == 0;
  if (!check(state, ok, "wrong string"))
    return;
  for (auto _ : state) {
    value.reset(raw_str_once(raw, ok));
    benchmark::DoNotOptimize(ok);
  }
}

gint raw_int_once(RawConf *raw, bool &ok) {
  return raw_read(raw, ok, [](GKeyFile *kf, GError **error) {
    return g_key_file_get_integer(kf, group, "Count", error);
  });
}

void lib_int(benchmark::State &state) {
  ZvConf *conf = fixture().conf;
  gint value = 0;
  const bool ok = zv_conf_get_int_value(conf, group, "Count", &value);
  if (!check(state, ok && value == 12345, "wrong integer"))
    return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        zv_conf_get_int_value(conf, group, "Count", &value));
    benchmark::DoNotOptimize(value);
  }
}

void raw_int(benchmark::State &state) {
  RawConf *raw = fixture().raw;
  bool ok = false;
  gint value = raw_int_once(raw, ok);
  if (!check(state, ok && value == 12345, "wrong integer"))
    return;
  for (auto _ : state) {
    value = raw_int_once(raw, ok);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(value);
  }
}

gfloat raw_float_once(RawConf *raw, bool &ok) {
  return static_cast<gfloat>(
      raw_read(raw, ok, [](GKeyFile *kf, GError **error) {
        return g_key_file_get_double(kf, group, "Ratio", error);
      }));
}

void lib_float(benchmark::State &state) {
  ZvConf *conf = fixture().conf;
  gfloat value = 0;
  const bool ok = zv_conf_get_float_value(conf, group, "Ratio", &value);
  if (!check(state, ok && value == 0.25f, "wrong float"))
    return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        zv_conf_get_float_value(conf, group, "Ratio", &value));
    benchmark::DoNotOptimize(value);
  }
}

void raw_float(benchmark::State &state) {
  RawConf *raw = fixture().raw;
  bool ok = false;
  gfloat value = raw_float_once(raw, ok);
  if (!check(state, ok && value == 0.25f, "wrong float"))
    return;
  for (auto _ : state) {
    value = raw_float_once(raw, ok);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(value);
  }
}

// GLib's own boolean getter takes true/false/1/0, not yes/no, so
// hand-written code reads the string and compares it.
bool raw_bool_once(RawConf *raw, gboolean *value) {
  bool ok = false;
  GCharPtr text(raw_read(raw, ok, [](GKeyFile *kf, GError **error) {
    return g_key_file_get_string(kf, group, "Enabled", error);
  }));
  if (ok && std::strcmp(text.get(), "yes") == 0)
    *value = TRUE;
  else if (ok && std::strcmp(text.get(), "no") == 0)
    *value = FALSE;
  else
    ok = false;
  return ok;
}

void lib_bool(benchmark::State &state) {
  ZvConf *conf = fixture().conf;
  gboolean value = FALSE;
  const bool ok = zv_conf_get_bool_value(conf, group, "Enabled", &value);
  if (!check(state, ok && value, "wrong boolean"))
    return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        zv_conf_get_bool_value(conf, group, "Enabled", &value));
    benchmark::DoNotOptimize(value);
  }
}

void raw_bool(benchmark::State &state) {
  RawConf *raw = fixture().raw;
  gboolean value = FALSE;
  if (!check(state, raw_bool_once(raw, &value) && value, "wrong boolean"))
    return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(raw_bool_once(raw, &value));
    benchmark::DoNotOptimize(value);
  }
}

void lib_key_exists(benchmark::State &state) {
  ZvConf *conf = fixture().conf;
  if (!check(state, zv_conf_key_exists(conf, group, "Count"), "no key"))
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(zv_conf_key_exists(conf, group, "Count"));
}

gboolean raw_key_exists_once(RawConf *raw) {
  g_rec_mutex_lock(&raw->lock);
  const gboolean ok = g_key_file_has_key(raw->kf, group, "Count", nullptr);
  g_rec_mutex_unlock(&raw->lock);
  return ok;
}

void raw_key_exists(benchmark::State &state) {
  RawConf *raw = fixture().raw;
  if (!check(state, raw_key_exists_once(raw), "no key"))
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(raw_key_exists_once(raw));
}

} // namespace

void register_reads() {
  fixture();
  twins("zv_conf_get", "", single_key_target, lib_get, raw_get);
  twins("zv_conf_get_str_value", "", single_key_target, lib_str, raw_str);
  twins("zv_conf_get_int_value", "", single_key_target, lib_int, raw_int);
  twins("zv_conf_get_float_value", "", single_key_target, lib_float, raw_float);
  twins("zv_conf_get_bool_value", "", single_key_target, lib_bool, raw_bool);
  twins("zv_conf_key_exists", "", single_key_target, lib_key_exists,
        raw_key_exists);
}

} // namespace zvbench
