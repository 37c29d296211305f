/* Preloaded into the tool by its tests: when the save creates its temporary
 * file, ZVCONF_SWAP_FROM is renamed over ZVCONF_SWAP_TO once, as a service's
 * save that lands between the tool's read and its rename would.
 * SPDX-License-Identifier: MIT */
#include "on_temp_creation.h"

#include <stdio.h>
#include <stdlib.h>

static int swapped = 0;

static void at_temp_creation(const char *path) {
  (void)path;
  const char *from = getenv("ZVCONF_SWAP_FROM");
  const char *to = getenv("ZVCONF_SWAP_TO");
  if (swapped || from == NULL || to == NULL)
    return;
  swapped = 1;
  rename(from, to);
}
