/* Instructions per call of the single-key operations, library against the
 * code a C caller would write with GLib alone, from a plain C program.
 *
 * Each side of each operation is one function named zvb_lib_<op> or
 * zvb_raw_<op>. Run under
 *   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='zvb_*'
 * only the instructions inside those functions are counted (and everything
 * they call: the library, GLib, libc). Every side is called untimed first,
 * so that lazy binding and GLib's first-use work are paid before counting;
 * then the counters are zeroed, the side is called `calls` times and the
 * counts are written out as a dump named "<op>/lib" or "<op>/raw". Run
 * natively, it only checks that both sides give the expected result, and
 * fails when one does not.
 *
 * Usage: zvconf_calls DIR [CALLS]   (DIR: where to write the settings file)
 * SPDX-License-Identifier: MIT */
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zvconf.h>

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZVB_HAVE_CALLGRIND 1
#endif
#endif
#ifndef ZVB_HAVE_CALLGRIND
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#endif

/* Kept out of line and uncloned: each side must stay one function of its
 * own name for the counting to find it. */
#if defined(__clang__)
#define ZVB_SIDE __attribute__((noinline, used))
#else
#define ZVB_SIDE __attribute__((noinline, noclone, used))
#endif

typedef struct {
  GKeyFile *kf;
  GRecMutex lock;
} RawConf;

static const char content[] = "[general]\nVersion=3\n\n"
                              "[settings]\nText=some text\\tvalue\n"
                              "Count=12345\nRatio=0.25\nEnabled=yes\n"
                              "Label=old\nNumber=1\nEmpty=x\n\n"
                              "[other]\nA=1\nB=2\n";
static const char group[] = "settings";

static ZvConf *conf;
static RawConf raw;

/* What each call gives back, checked before counting and freed between
 * calls outside the counted functions. */
static gchar *text;
static gint number;
static gfloat ratio;
static gboolean flag;

/* ---- Reads: one getter with an error, which is how hand-written code
 * tells a missing key from a bad value. */

ZVB_SIDE int zvb_lib_get_str(void) {
  return zv_conf_get_str_value(conf, group, "Text", &text);
}

ZVB_SIDE int zvb_raw_get_str(void) {
  g_autoptr(GError) error = NULL;
  g_rec_mutex_lock(&raw.lock);
  text = g_key_file_get_string(raw.kf, group, "Text", &error);
  g_rec_mutex_unlock(&raw.lock);
  return error == NULL;
}

ZVB_SIDE int zvb_lib_get_int(void) {
  return zv_conf_get_int_value(conf, group, "Count", &number);
}

ZVB_SIDE int zvb_raw_get_int(void) {
  g_autoptr(GError) error = NULL;
  g_rec_mutex_lock(&raw.lock);
  number = g_key_file_get_integer(raw.kf, group, "Count", &error);
  g_rec_mutex_unlock(&raw.lock);
  return error == NULL;
}

ZVB_SIDE int zvb_lib_get_float(void) {
  return zv_conf_get_float_value(conf, group, "Ratio", &ratio);
}

ZVB_SIDE int zvb_raw_get_float(void) {
  g_autoptr(GError) error = NULL;
  g_rec_mutex_lock(&raw.lock);
  ratio = (gfloat)g_key_file_get_double(raw.kf, group, "Ratio", &error);
  g_rec_mutex_unlock(&raw.lock);
  return error == NULL;
}

ZVB_SIDE int zvb_lib_get_bool(void) {
  return zv_conf_get_bool_value(conf, group, "Enabled", &flag);
}

/* GLib's own boolean getter takes true/false/1/0, not yes/no: hand-written
 * code reads the string and compares it. */
ZVB_SIDE int zvb_raw_get_bool(void) {
  g_autoptr(GError) error = NULL;
  g_rec_mutex_lock(&raw.lock);
  g_autofree gchar *value =
      g_key_file_get_string(raw.kf, group, "Enabled", &error);
  g_rec_mutex_unlock(&raw.lock);
  if (error != NULL)
    return 0;
  if (strcmp(value, "yes") == 0)
    flag = TRUE;
  else if (strcmp(value, "no") == 0)
    flag = FALSE;
  else
    return 0;
  return 1;
}

ZVB_SIDE int zvb_lib_key_exists(void) {
  return zv_conf_key_exists(conf, group, "Count");
}

ZVB_SIDE int zvb_raw_key_exists(void) {
  g_rec_mutex_lock(&raw.lock);
  const int ok = g_key_file_has_key(raw.kf, group, "Count", NULL);
  g_rec_mutex_unlock(&raw.lock);
  return ok;
}

/* A key the group does not hold, and a group the file does not hold: the
 * twin is the rule a read follows: the group tested first, then
 * the key, each without an error, before any getter runs. (A getter with
 * an error would build GLib's message only to drop it.) */
ZVB_SIDE int zvb_lib_missing_key(void) {
  return zv_conf_get_str_value(conf, group, "Missing", &text);
}

ZVB_SIDE int zvb_raw_missing_key(void) {
  g_rec_mutex_lock(&raw.lock);
  const int found = g_key_file_has_group(raw.kf, group) &&
                    g_key_file_has_key(raw.kf, group, "Missing", NULL);
  g_rec_mutex_unlock(&raw.lock);
  return found;
}

ZVB_SIDE int zvb_lib_missing_group(void) {
  return zv_conf_get_str_value(conf, "absent", "Text", &text);
}

ZVB_SIDE int zvb_raw_missing_group(void) {
  g_rec_mutex_lock(&raw.lock);
  const int found = g_key_file_has_group(raw.kf, "absent") &&
                    g_key_file_has_key(raw.kf, "absent", "Text", NULL);
  g_rec_mutex_unlock(&raw.lock);
  return found;
}

ZVB_SIDE int zvb_lib_missing_int(void) {
  return zv_conf_get_int_value(conf, group, "Missing", &number);
}

ZVB_SIDE int zvb_raw_missing_int(void) {
  g_rec_mutex_lock(&raw.lock);
  const int found = g_key_file_has_group(raw.kf, group) &&
                    g_key_file_has_key(raw.kf, group, "Missing", NULL);
  g_rec_mutex_unlock(&raw.lock);
  return found;
}

/* ---- Writes. A set's rule: the group holds the key (without an error
 * out-parameter a missing group reads as a missing key). */

ZVB_SIDE int zvb_lib_set_str(void) {
  return zv_conf_set_grp_str_value(conf, group, "Label", "a new\tvalue") ==
         ZV_CONF_OK;
}

ZVB_SIDE int zvb_raw_set_str(void) {
  int ok = 0;
  g_rec_mutex_lock(&raw.lock);
  if (g_key_file_has_key(raw.kf, group, "Label", NULL)) {
    g_key_file_set_string(raw.kf, group, "Label", "a new\tvalue");
    ok = 1;
  }
  g_rec_mutex_unlock(&raw.lock);
  return ok;
}

ZVB_SIDE int zvb_lib_set_int(void) {
  return zv_conf_set_grp_int_value(conf, group, "Number", 42) == ZV_CONF_OK;
}

ZVB_SIDE int zvb_raw_set_int(void) {
  int ok = 0;
  g_rec_mutex_lock(&raw.lock);
  if (g_key_file_has_key(raw.kf, group, "Number", NULL)) {
    g_key_file_set_integer(raw.kf, group, "Number", 42);
    ok = 1;
  }
  g_rec_mutex_unlock(&raw.lock);
  return ok;
}

/* No rule: GLib creates the group and the key as needed. */
ZVB_SIDE int zvb_lib_add_param_to_grp(void) {
  zv_conf_add_param_to_grp(conf, group, "Empty");
  return 1;
}

ZVB_SIDE int zvb_raw_add_param_to_grp(void) {
  g_rec_mutex_lock(&raw.lock);
  g_key_file_set_string(raw.kf, group, "Empty", "");
  g_rec_mutex_unlock(&raw.lock);
  return 1;
}

/* ---- Running and checking. */

typedef struct {
  const char *name;
  int (*lib)(void);
  int (*raw)(void);
  int expected;                /* what both sides return */
  int (*check_value)(int lib); /* the value given back or stored */
} Op;

static int text_is_value(int lib) {
  (void)lib;
  return text != NULL && strcmp(text, "some text\tvalue") == 0;
}
static int number_is_value(int lib) { return (void)lib, number == 12345; }
static int ratio_is_value(int lib) { return (void)lib, ratio == 0.25f; }
static int flag_is_value(int lib) { return (void)lib, flag == TRUE; }
static int text_is_null(int lib) { return (void)lib, text == NULL; }

/* A stored string as each side reads it back. */
static int stored_string_is(int lib, const char *key, const char *expected) {
  g_autofree gchar *value = NULL;
  if (lib)
    zv_conf_get_str_value(conf, group, key, &value);
  else
    value = g_key_file_get_string(raw.kf, group, key, NULL);
  return value != NULL && strcmp(value, expected) == 0;
}

static int label_is_new(int lib) {
  return stored_string_is(lib, "Label", "a new\tvalue");
}
static int number_is_42(int lib) {
  return stored_string_is(lib, "Number", "42");
}
static int empty_is_empty(int lib) {
  return stored_string_is(lib, "Empty", "");
}

static const Op ops[] = {
    {"get_str", zvb_lib_get_str, zvb_raw_get_str, 1, text_is_value},
    {"get_int", zvb_lib_get_int, zvb_raw_get_int, 1, number_is_value},
    {"get_float", zvb_lib_get_float, zvb_raw_get_float, 1, ratio_is_value},
    {"get_bool", zvb_lib_get_bool, zvb_raw_get_bool, 1, flag_is_value},
    {"key_exists", zvb_lib_key_exists, zvb_raw_key_exists, 1, NULL},
    {"set_str", zvb_lib_set_str, zvb_raw_set_str, 1, label_is_new},
    {"set_int", zvb_lib_set_int, zvb_raw_set_int, 1, number_is_42},
    {"add_param_to_grp", zvb_lib_add_param_to_grp, zvb_raw_add_param_to_grp, 1,
     empty_is_empty},
    {"missing_key", zvb_lib_missing_key, zvb_raw_missing_key, 0, text_is_null},
    {"missing_group", zvb_lib_missing_group, zvb_raw_missing_group, 0,
     text_is_null},
    {"missing_int", zvb_lib_missing_int, zvb_raw_missing_int, 0, NULL},
};

static void drop_results(void) { g_clear_pointer(&text, g_free); }

/* Both sides once with their results checked, then a few more calls so that
 * whatever GLib does on first use is done. */
static int warm_up(const Op *op) {
  int ok = 1;
  for (int side = 0; side < 2; ++side) {
    const int got = side == 0 ? op->lib() : op->raw();
    const int value_ok = op->check_value == NULL || op->check_value(side == 0);
    drop_results();
    if (got != op->expected || !value_ok) {
      fprintf(stderr, "zvconf_calls: %s/%s gave a wrong result\n", op->name,
              side == 0 ? "lib" : "raw");
      ok = 0;
    }
  }
  for (int n = 0; n < 100; ++n) {
    op->lib();
    drop_results();
    op->raw();
    drop_results();
  }
  return ok;
}

static void count(const Op *op, const char *side, int (*fn)(void), long calls) {
  g_autofree gchar *name = g_strdup_printf("%s/%s", op->name, side);
  CALLGRIND_ZERO_STATS;
  for (long n = 0; n < calls; ++n) {
    fn();
    drop_results();
  }
  CALLGRIND_DUMP_STATS_AT(name);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: zvconf_calls DIR [CALLS]\n");
    return 2;
  }
  const long calls = argc > 2 ? strtol(argv[2], NULL, 10) : 1000;
  g_autofree gchar *path = g_build_filename(argv[1], "calls.conf", NULL);
  g_autoptr(GError) error = NULL;
  if (!g_file_set_contents(path, content, -1, &error)) {
    fprintf(stderr, "zvconf_calls: %s\n", error->message);
    return 2;
  }
  if (!zv_conf_register(path) || (conf = zv_conf_get(path)) == NULL) {
    fprintf(stderr, "zvconf_calls: cannot register %s\n", path);
    return 2;
  }
  raw.kf = g_key_file_new();
  g_rec_mutex_init(&raw.lock);
  if (!g_key_file_load_from_data(raw.kf, content, sizeof content - 1,
                                 G_KEY_FILE_NONE, NULL)) {
    fprintf(stderr, "zvconf_calls: the settings do not parse\n");
    return 2;
  }

  int ok = 1;
  for (size_t i = 0; i < G_N_ELEMENTS(ops); ++i)
    ok = warm_up(&ops[i]) && ok;
  if (!ok)
    return 1;
  for (size_t i = 0; i < G_N_ELEMENTS(ops); ++i) {
    count(&ops[i], "lib", ops[i].lib, calls);
    count(&ops[i], "raw", ops[i].raw, calls);
  }
  g_unlink(path);
  printf("%zu operations, %ld calls per side\n", G_N_ELEMENTS(ops), calls);
  return 0;
}
