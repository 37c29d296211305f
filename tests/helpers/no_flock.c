/* Preloaded into the tool by its tests: flock refused with the error number
 * in ZVCONF_NO_FLOCK_ERRNO, as network file systems refuse it.
 * SPDX-License-Identifier: MIT */
#include <errno.h>
#include <stdlib.h>
#include <sys/file.h>

int flock(int fd, int operation) {
  (void)fd;
  (void)operation;
  const char *number = getenv("ZVCONF_NO_FLOCK_ERRNO");
  errno = number != NULL ? atoi(number) : ENOLCK;
  return -1;
}
