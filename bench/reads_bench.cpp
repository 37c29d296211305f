// Registry lookup and every single-key read, each beside the hand-written
// GLib code that gives the same result under its own lock.
// SPDX-License-Identifier: MIT
#include <cstring>

#include "support.hpp"

namespace zvbench {

namespace {

// Both sides pass this same name, and it has to match the header written by reads_content(), or
// every lookup in this suite would miss.
const char *const group = "settings";

// The group under test sits between two filler blocks, so it is neither first nor last in the
// file. Both blocks repeat the same group names, which GLib merges while parsing. The doubled
// backslash puts a literal \t escape in the file; a reader must turn it into a tab, and get_str()
// checks for that tab.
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

// The static is built on the first call and shared by all benchmarks here. Both handles come from
// the same string, so they hold the same keys; the library reads it through a file, the raw side
// parses it from memory.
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
  // The lock covers only the getter and the error test. When the getter fails, value is its
  // fallback (0 or NULL) and ok is false, so callers must look at ok before they trust the value.
  g_rec_mutex_lock(&raw->lock);
  GErrorOut error;
  auto value = get(raw->kf, error.out());
  ok = !error;
  g_rec_mutex_unlock(&raw->lock);
  return value;
}

// A registry of the same kind: string keys, a process-wide recursive lock.
struct RawRegistry {
  GRecMutex lock;
  GHashTable *table;
};

// Holds 33 entries: 32 fillers and the real path. The lock needs no init call because GLib accepts
// a zero-filled GRecMutex in static storage, and made{} zeroes it.
RawRegistry &raw_registry() {
  static RawRegistry r = [] {
    RawRegistry made{};
    made.table = g_hash_table_new(g_str_hash, g_str_equal);
    // The fillers store small integers instead of handles, since nothing dereferences them. Adding
    // 1 keeps the first one from being a null pointer, which a lookup could not tell from a
    // missing key.
    for (int n = 0; n < 32; ++n)
      g_hash_table_insert(
          made.table, g_strdup_printf("%s/other%d.conf", work_dir().c_str(), n),
          GINT_TO_POINTER(n + 1));
    g_hash_table_insert(made.table, g_strdup(work_file("reads.conf").c_str()),
                        fixture().raw);
    return made;
  }();
  return r;
}

gpointer raw_get_once(RawRegistry &r, const char *path) {
  g_rec_mutex_lock(&r.lock);
  gpointer found = g_hash_table_lookup(r.table, path);
  g_rec_mutex_unlock(&r.lock);
  return found;
}

// Each benchmark checks both sides' results once before timing, so that a
// twin that stops doing its job fails the run, and then times the bare
// calls in turns: a check inside the loop would add the same cost to both
// sides and flatter the ratio.

void get(benchmark::State &state) {
  const std::string path = work_file("reads.conf");
  // Calling this before the timed part makes the first call build the table here, outside the
  // measurement. The path string is built beforehand for the same reason.
  RawRegistry &r = raw_registry();
  if (!check(state,
             zv_conf_get(path.c_str()) == fixture().conf &&
                 raw_get_once(r, path.c_str()) == fixture().raw,
             "lookup failed"))
    return;
  in_turns(
      state, [&path] { benchmark::DoNotOptimize(zv_conf_get(path.c_str())); },
      [&] { benchmark::DoNotOptimize(raw_get_once(r, path.c_str())); });
}

gboolean lib_str_once(ZvConf *conf, gchar **value) {
  return zv_conf_get_str_value(conf, group, "Text", value);
}

gchar *raw_str_once(RawConf *raw, bool &ok) {
  return raw_read(raw, ok, [](GKeyFile *kf, GError **error) {
    return g_key_file_get_string(kf, group, "Text", error);
  });
}

void get_str(benchmark::State &state) {
  ZvConf *conf = fixture().conf;
  RawConf *raw = fixture().raw;
  gchar *value = nullptr;
  const bool found = lib_str_once(conf, &value);
  // Takes ownership of the returned string at once, so it is freed on the early return too.
  GCharPtr text(value);
  bool ok = false;
  GCharPtr raw_text(raw_str_once(raw, ok));
  // Each strcmp stands behind its own success flag, because a failed read leaves a null string
  // that strcmp must not be given.
  if (!check(state,
             found && std::strcmp(text.get(), "some text\tvalue") == 0 && ok &&
                 std::strcmp(raw_text.get(), "some text\tvalue") == 0,
             "wrong string"))
    return;
  in_turns(
      state,
      [&] {
        // Clearing value first means a failed call cannot hand text the pointer it already owns,
        // which reset() would free while keeping it.
        value = nullptr;
        benchmark::DoNotOptimize(lib_str_once(conf, &value));
        text.reset(value);
      },
      [&] {
        // reset() frees the previous string inside the timed call, as the library side does, so
        // both sides pay for one allocation and one free per read.
        raw_text.reset(raw_str_once(raw, ok));
        benchmark::DoNotOptimize(ok);
      });
}

gint raw_int_once(RawConf *raw, bool &ok) {
  return raw_read(raw, ok, [](GKeyFile *kf, GError **error) {
    return g_key_file_get_integer(kf, group, "Count", error);
  });
}

void get_int(benchmark::State &state) {
  ZvConf *conf = fixture().conf;
  RawConf *raw = fixture().raw;
  gint value = 0;
  bool ok =
      zv_conf_get_int_value(conf, group, "Count", &value) && value == 12345;
  bool raw_ok = false;
  // The raw getter runs only if the library's value was right. The value is compared before raw_ok
  // is read, so raw_ok has been set by then.
  ok = ok && raw_int_once(raw, raw_ok) == 12345 && raw_ok;
  if (!check(state, ok, "wrong integer"))
    return;
  in_turns(
      state,
      [&] {
        benchmark::DoNotOptimize(
            zv_conf_get_int_value(conf, group, "Count", &value));
        benchmark::DoNotOptimize(value);
      },
      [&] {
        value = raw_int_once(raw, raw_ok);
        benchmark::DoNotOptimize(raw_ok);
        benchmark::DoNotOptimize(value);
      });
}

// GLib has only a double getter, so the result is narrowed to the gfloat that the library returns.
// The test value 0.25 is exact in binary, which is why get_float() can compare with ==.
gfloat raw_float_once(RawConf *raw, bool &ok) {
  return static_cast<gfloat>(
      raw_read(raw, ok, [](GKeyFile *kf, GError **error) {
        return g_key_file_get_double(kf, group, "Ratio", error);
      }));
}

void get_float(benchmark::State &state) {
  ZvConf *conf = fixture().conf;
  RawConf *raw = fixture().raw;
  gfloat value = 0;
  bool ok =
      zv_conf_get_float_value(conf, group, "Ratio", &value) && value == 0.25f;
  bool raw_ok = false;
  ok = ok && raw_float_once(raw, raw_ok) == 0.25f && raw_ok;
  if (!check(state, ok, "wrong float"))
    return;
  in_turns(
      state,
      [&] {
        benchmark::DoNotOptimize(
            zv_conf_get_float_value(conf, group, "Ratio", &value));
        benchmark::DoNotOptimize(value);
      },
      [&] {
        value = raw_float_once(raw, raw_ok);
        benchmark::DoNotOptimize(raw_ok);
        benchmark::DoNotOptimize(value);
      });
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

void get_bool(benchmark::State &state) {
  ZvConf *conf = fixture().conf;
  RawConf *raw = fixture().raw;
  gboolean value = FALSE;
  bool ok = zv_conf_get_bool_value(conf, group, "Enabled", &value) && value;
  // Reset between the two checks; otherwise the TRUE left by the library call would let a raw read
  // that stored nothing pass.
  value = FALSE;
  ok = ok && raw_bool_once(raw, &value) && value;
  if (!check(state, ok, "wrong boolean"))
    return;
  in_turns(
      state,
      [&] {
        benchmark::DoNotOptimize(
            zv_conf_get_bool_value(conf, group, "Enabled", &value));
        benchmark::DoNotOptimize(value);
      },
      [&] {
        benchmark::DoNotOptimize(raw_bool_once(raw, &value));
        benchmark::DoNotOptimize(value);
      });
}

gboolean raw_key_exists_once(RawConf *raw) {
  g_rec_mutex_lock(&raw->lock);
  // No error is requested: a missing group and a missing key both count as "not there", and
  // g_key_file_has_key returns FALSE for either.
  const gboolean ok = g_key_file_has_key(raw->kf, group, "Count", nullptr);
  g_rec_mutex_unlock(&raw->lock);
  return ok;
}

void key_exists(benchmark::State &state) {
  ZvConf *conf = fixture().conf;
  RawConf *raw = fixture().raw;
  if (!check(state,
             zv_conf_key_exists(conf, group, "Count") &&
                 raw_key_exists_once(raw),
             "no key"))
    return;
  in_turns(
      state,
      [&] {
        benchmark::DoNotOptimize(zv_conf_key_exists(conf, group, "Count"));
      },
      [&] { benchmark::DoNotOptimize(raw_key_exists_once(raw)); });
}

} // namespace

void register_reads() {
  // Builds the fixture before anything is registered, so a file that cannot be written, registered
  // or parsed ends the program here and not in the middle of a run.
  fixture();
  const double t = single_key_target;
  const std::string twin = "raw GLib";
  paired("zv_conf_get/turns", "zv_conf_get", "-", twin, t, get);
  paired("zv_conf_get_str_value/turns", "zv_conf_get_str_value", "-", twin, t,
         get_str);
  paired("zv_conf_get_int_value/turns", "zv_conf_get_int_value", "-", twin, t,
         get_int);
  paired("zv_conf_get_float_value/turns", "zv_conf_get_float_value", "-", twin,
         t, get_float);
  paired("zv_conf_get_bool_value/turns", "zv_conf_get_bool_value", "-", twin, t,
         get_bool);
  paired("zv_conf_key_exists/turns", "zv_conf_key_exists", "-", twin, t,
         key_exists);
}

} // namespace zvbench
