/* Uses the installed C interface: registers a file, changes nothing, saves
 * and reads a value back. Prints "ok" and exits 0 when all of it worked. */
/* SPDX-License-Identifier: MIT */
#include <zvconf.h>

#include <stdio.h>
#include <string.h>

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
  return failed;
}
