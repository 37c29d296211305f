/* A walk through the library on a copy of a sample settings file: each step
 * is printed, then the file as it was saved. The middle part is the typical
 * request of a service: a worker thread fetches the handle by path, creates a
 * profile under a generated token, fills in a setting and saves; another
 * thread reads the setting back by token. */
/* SPDX-License-Identifier: MIT */
#include <zvconf.h>

#include <stdio.h>

/* Runs on a worker thread; returns the new profile's token (g_free) or
 * NULL. */
static gpointer add_profile(gpointer data) {
  const char *path = data;
  ZvConf *conf = zv_conf_get(path);
  printf("worker: fetched the handle of %s: %s\n", path,
         conf != NULL ? "ok" : "not registered");
  if (conf == NULL)
    return NULL;

  const gchar *const keys[] = {"Home", NULL};
  gchar *token = NULL;
  gint result = zv_conf_create_new_param(conf, "accounts", "user", NULL,
                                         "Guest", keys, &token);
  printf("worker: create profile in [accounts]: %d, token %s\n", result,
         token != NULL ? token : "(none)");
  if (result != ZV_CONF_OK)
    return NULL;

  gchar *group = g_strdup_printf("accounts.%s", token);
  printf("worker: set [%s] Home to /home/guest: %d\n", group,
         zv_conf_set_grp_str_value(conf, group, "Home", "/home/guest"));
  g_free(group);
  printf("worker: synch: %d\n", zv_conf_synch(conf));
  return token;
}

/* Runs on another thread: reads the setting back by token. */
static gpointer read_profile(gpointer data) {
  const char **args = data; /* path, token */
  ZvConf *conf = zv_conf_get(args[0]);
  if (conf == NULL)
    return NULL;
  gchar *home =
      zv_conf_get_str_value_by_token(conf, "accounts", "Home", args[1]);
  printf("reader: Home of token %s: %s\n", args[1],
         home != NULL ? home : "(none)");
  g_free(home);
  return NULL;
}

static void show_file(const char *path) {
  gchar *text = NULL;
  if (g_file_get_contents(path, &text, NULL, NULL))
    printf("----- %s -----\n%s-----\n", path, text);
  g_free(text);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SETTINGS-FILE\n", argv[0]);
    return 2;
  }
  const char *path = argv[1];

  printf("register %s: %s\n", path, zv_conf_register(path) ? "ok" : "failed");
  ZvConf *conf = zv_conf_get(path);
  if (conf == NULL)
    return 1;

  gint port = 0;
  if (zv_conf_get_int_value(conf, "service", "Port", &port))
    printf("read [service] Port: %d\n", port);
  gboolean verbose = TRUE;
  if (zv_conf_get_bool_value(conf, "service", "Verbose", &verbose))
    printf("read [service] Verbose: %s\n", verbose ? "yes" : "no");

  printf("set [service] Port to 8081: %d\n",
         zv_conf_set_grp_int_value(conf, "service", "Port", 8081));

  printf("synch: %d\n", zv_conf_synch(conf));

  gchar *token =
      g_thread_join(g_thread_new("worker", add_profile, (gpointer)path));
  if (token != NULL) {
    const char *args[] = {path, token};
    g_thread_join(g_thread_new("reader", read_profile, args));
    g_free(token);
  }
  show_file(path);
  return 0;
}
