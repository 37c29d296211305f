/* A walk through the library on a copy of a sample settings file: each step
 * is printed, then the file as it was saved. */
#include <zvconf.h>

#include <stdio.h>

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
  show_file(path);
  return 0;
}
