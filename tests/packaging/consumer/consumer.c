/* Uses the installed C interface: registers a file, changes nothing, saves
 * and reads a value back. Prints "ok" and exits 0 when all of it worked,
 * then names the libzvconf.so it loaded. */
/* SPDX-License-Identifier: MIT */
#include <zvconf.h>

#include <stdio.h>
#include <string.h>

/* The copy the loader chose, so that the caller can tell it from any other
 * installed one. */
static void print_library(void) {
  FILE *maps = fopen("/proc/self/maps", "r");
  char line[4096];
  const char *found = NULL;
  while (maps != NULL && found == NULL && fgets(line, sizeof line, maps)) {
    const char *path = strchr(line, '/');
    if (path != NULL && strstr(path, "/libzvconf.so") != NULL)
      found = path;
  }
  printf("library %s", found != NULL ? found : "not found\n");
  if (maps != NULL)
    fclose(maps);
}

int main(int argc, char **argv) {
  if (argc != 2)
    return 2;
  gchar *path = g_build_filename(argv[1], "consumer-c.conf", NULL);
  int failed = !g_file_set_contents(path, "[app]\nGreeting=hello\n", -1, NULL);
  failed = failed || !zv_conf_register(path);
  ZvConf *conf = zv_conf_get(path);
  gchar *value = NULL;
  failed = failed || conf == NULL || zv_conf_synch(conf) != ZV_CONF_OK ||
           !zv_conf_get_str_value(conf, "app", "Greeting", &value) ||
           strcmp(value, "hello") != 0;
  g_free(value);
  g_free(path);
  puts(failed ? "failed" : "ok");
  print_library();
  return failed;
}
