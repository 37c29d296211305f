/* A plain C11 caller: the header compiles as C and a register, read,
 * change-free synch and reload round trip works from C. */
/* SPDX-License-Identifier: MIT */
#include <zvconf.h>

#include <stdio.h>
#include <string.h>

#include "support/c_check.h"

/* The version test works in #if, where callers use it: this release and
 * older ones pass, newer ones do not, whichever part differs. */
#if !ZVCONF_CHECK_VERSION(ZVCONF_VERSION_MAJOR, ZVCONF_VERSION_MINOR,          \
                          ZVCONF_VERSION_PATCH) ||                             \
    !ZVCONF_CHECK_VERSION(ZVCONF_VERSION_MAJOR, ZVCONF_VERSION_MINOR - 1,      \
                          99) ||                                               \
    !ZVCONF_CHECK_VERSION(ZVCONF_VERSION_MAJOR - 1, 99, 99) ||                 \
    ZVCONF_CHECK_VERSION(ZVCONF_VERSION_MAJOR, ZVCONF_VERSION_MINOR,           \
                         ZVCONF_VERSION_PATCH + 1) ||                          \
    ZVCONF_CHECK_VERSION(ZVCONF_VERSION_MAJOR, ZVCONF_VERSION_MINOR + 1, 0) || \
    ZVCONF_CHECK_VERSION(ZVCONF_VERSION_MAJOR + 1, 0, 0)
#error "ZVCONF_CHECK_VERSION gives the wrong answer"
#endif

int main(int argc, char **argv) {
  const char *content = "[net]\nhost=example.org\nport=8080\nratio=0.5\n"
                        "enabled=yes\n";
  gchar *path =
      g_build_filename(argc > 1 ? argv[1] : ".", "c_api_test.conf", NULL);
  CHECK(g_file_set_contents(path, content, -1, NULL));

  CHECK(zv_conf_register(path));
  ZvConf *conf = zv_conf_get(path);
  CHECK(conf != NULL);

  gchar *host = NULL;
  gint port = 0;
  gfloat ratio = 0;
  gboolean enabled = FALSE;
  CHECK(zv_conf_get_str_value(conf, "net", "host", &host));
  CHECK(host != NULL && strcmp(host, "example.org") == 0);
  g_free(host);
  CHECK(zv_conf_get_int_value(conf, "net", "port", &port) && port == 8080);
  CHECK(zv_conf_get_float_value(conf, "net", "ratio", &ratio) && ratio == 0.5f);
  CHECK(zv_conf_get_bool_value(conf, "net", "enabled", &enabled) && enabled);

  CHECK(zv_conf_synch(conf) == ZV_CONF_OK);
  gchar *saved = NULL;
  CHECK(g_file_get_contents(path, &saved, NULL, NULL));
  CHECK(saved != NULL && strcmp(saved, content) == 0);
  g_free(saved);

  CHECK(zv_conf_reload(conf));
  CHECK(zv_conf_key_exists(conf, "net", "port"));

  remove(path);
  g_free(path);
  if (failures == 0)
    printf("c_api_test: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
