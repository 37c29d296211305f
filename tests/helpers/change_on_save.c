/* Preloaded into the tool by its tests: when the save creates its temporary
 * file, ZVCONF_CHANGE_FILE is changed in place once, as `>>`, an editor
 * that writes in place or a program that takes no lock would change it
 * between the tool's read and its rename: ZVCONF_CHANGE_APPEND is appended
 * to it, or ZVCONF_CHANGE_OVERWRITE written over its first bytes (the size
 * kept).
 * SPDX-License-Identifier: MIT */
#include "on_temp_creation.h"

#include <stdlib.h>
#include <unistd.h>

static int changed = 0;

static void at_temp_creation(const char *path) {
  (void)path;
  const char *file = getenv("ZVCONF_CHANGE_FILE");
  const char *append = getenv("ZVCONF_CHANGE_APPEND");
  const char *overwrite = getenv("ZVCONF_CHANGE_OVERWRITE");
  if (changed || file == NULL)
    return;
  changed = 1;
  open_fn real_open = (open_fn)dlsym(RTLD_NEXT, "open");
  const char *text = append != NULL ? append : overwrite;
  if (text == NULL)
    return;
  int fd = real_open(file, O_WRONLY | O_CLOEXEC | (append ? O_APPEND : 0));
  if (fd < 0)
    return;
  size_t length = strlen(text);
  if (write(fd, text, length) != (ssize_t)length)
    unlink(file); /* a test that sees no file knows the change failed */
  close(fd);
}
