/* The embedding project's own program: it builds against zvconf_impl::zvconf
 * from the source tree, header and library both. */
/* SPDX-License-Identifier: MIT */
#include <stdio.h>
#include <zvconf.h>

int main(void) {
  printf("zvconf %s, %s\n", ZVCONF_VERSION_STRING,
         zv_conf_get("/nonexistent") == NULL ? "ok" : "unexpected handle");
  return 0;
}
