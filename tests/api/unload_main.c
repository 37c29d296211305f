/* The library really unloads: it is opened with dlopen, handles are
 * registered, used and saved, and after dlclose it is gone from the process
 * and a fresh load knows none of the old paths. Run under valgrind, the same
 * program shows that unloading frees every handle. This program must not
 * link the library, or dlclose could never unload it. */
/* SPDX-License-Identifier: MIT */
#include <zvconf.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/c_check.h"

#define ROUNDS 3
#define FILES 4

/* The entry points, typed from the header's own declarations. */
struct api {
  void *library;
  __typeof__(&zv_conf_register) register_path;
  __typeof__(&zv_conf_get) get;
  __typeof__(&zv_conf_get_str_value) get_str;
  __typeof__(&zv_conf_get_int_value) get_int;
  __typeof__(&zv_conf_get_param_names) get_names;
  __typeof__(&zv_conf_synch) synch;
  __typeof__(&zv_conf_reload) reload;
};

static void *lookup(void *library, const char *name) {
  void *symbol = dlsym(library, name);
  if (symbol == NULL) {
    fprintf(stderr, "no symbol %s: %s\n", name, dlerror());
    ++failures;
  }
  return symbol;
}

/* Function pointers are filled through an object pointer, the POSIX way. */
#define BIND(api, field, name)                                                 \
  *(void **)(&(api)->field) = lookup((api)->library, name)

/* The library built here, or the one ZVCONF_TEST_LIBRARY names (the
 * installed tests name the installed copy). */
static const char *library_path(void) {
  const char *named = getenv("ZVCONF_TEST_LIBRARY");
  return named != NULL && *named != '\0' ? named : ZVCONF_LIBRARY_PATH;
}

static int open_api(struct api *api) {
  memset(api, 0, sizeof *api);
  api->library = dlopen(library_path(), RTLD_NOW | RTLD_LOCAL);
  if (api->library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 0;
  }
  BIND(api, register_path, "zv_conf_register");
  BIND(api, get, "zv_conf_get");
  BIND(api, get_str, "zv_conf_get_str_value");
  BIND(api, get_int, "zv_conf_get_int_value");
  BIND(api, get_names, "zv_conf_get_param_names");
  BIND(api, synch, "zv_conf_synch");
  BIND(api, reload, "zv_conf_reload");
  return failures == 0;
}

static guint warnings = 0;

static void count_warning(const gchar *domain, GLogLevelFlags level,
                          const gchar *message, gpointer data) {
  (void)domain;
  (void)level;
  (void)message;
  (void)data;
  ++warnings;
}

static void use_handles(struct api *api, gchar **paths) {
  for (int i = 0; i < FILES; ++i) {
    /* Not registered: every earlier load's registry went with it. */
    CHECK(api->get(paths[i]) == NULL);
    CHECK(api->register_path(paths[i]));
    ZvConf *conf = api->get(paths[i]);
    CHECK(conf != NULL);
    if (conf == NULL)
      continue;
    gchar *text = NULL;
    gint number = 0;
    gchar **keys = NULL;
    CHECK(api->get_str(conf, "g", "text", &text));
    g_free(text);
    text = NULL;
    CHECK(!api->get_str(conf, "g", "bad", &text)); /* GLib's partial text */
    g_free(text);
    CHECK(!api->get_int(conf, "g", "text", &number));
    api->get_names(conf, "g", &keys, NULL);
    CHECK(keys != NULL && g_strv_length(keys) == 3);
    g_strfreev(keys);
    CHECK(api->synch(conf) == ZV_CONF_OK);
    CHECK(api->reload(conf));
  }
  /* The failure paths allocate too. */
  CHECK(!api->register_path(paths[0]));     /* already exists */
  CHECK(!api->register_path(paths[FILES])); /* missing */
}

int main(void) {
  g_log_set_default_handler(count_warning, NULL);
  GError *error = NULL;
  gchar *dir = g_dir_make_tmp("zvconf-unload-XXXXXX", &error);
  if (dir == NULL) {
    fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  gchar *paths[FILES + 1];
  for (int i = 0; i <= FILES; ++i) {
    gchar name[32];
    g_snprintf(name, sizeof name, "f%d.conf", i);
    paths[i] = g_build_filename(dir, name, NULL);
    if (i < FILES)
      CHECK(g_file_set_contents(paths[i],
                                "# gone after a save\n[g]\ntext=v\n"
                                "bad=a\\qb\nn=1\n[h]\nk=v\n",
                                -1, NULL));
  }

  for (int round = 0; round < ROUNDS; ++round) {
    struct api api;
    if (!open_api(&api))
      break;
    use_handles(&api, paths);
    CHECK(dlclose(api.library) == 0);
    /* Still mapped would mean something pins the library in memory. */
    void *still = dlopen(library_path(), RTLD_NOW | RTLD_NOLOAD);
    CHECK(still == NULL);
    if (still != NULL)
      dlclose(still);
  }
  /* Per round: one bad escape, one bad number, one duplicate, one missing. */
  CHECK(warnings == ROUNDS * (2 * FILES + 2));

  for (int i = 0; i <= FILES; ++i) {
    remove(paths[i]);
    g_free(paths[i]);
  }
  remove(dir);
  g_free(dir);
  if (failures == 0)
    printf("unload: %d rounds of load, use and unload passed\n", ROUNDS);
  return failures == 0 ? 0 : 1;
}
