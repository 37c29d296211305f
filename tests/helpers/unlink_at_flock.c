/* Preloaded into a saving program by its tests: at the first flock on a
 * temporary file of the file named in ZVCONF_UNLINK_AT_FLOCK (a name in the
 * same directory that begins with ".<that name>."), removes that temporary
 * file first, as a registration that takes it for a dead saver's would
 * between the saver's open and its lock. Later flocks pass straight on.
 * SPDX-License-Identifier: MIT */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

static int removed = 0;

/* Whether path is a temporary file of target (a plain name): its last part
 * is ".<target>." followed by anything. */
static int is_temporary_of(const char *path, const char *target) {
  const char *base = strrchr(path, '/');
  base = base != NULL ? base + 1 : path;
  const size_t length = strlen(target);
  return base[0] == '.' && strncmp(base + 1, target, length) == 0 &&
         base[1 + length] == '.';
}

int flock(int fd, int operation) {
  int (*real_flock)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
  const char *target = getenv("ZVCONF_UNLINK_AT_FLOCK");
  if (!removed && target != NULL) {
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n > 0) {
      path[n] = '\0';
      if (is_temporary_of(path, target) && unlink(path) == 0) {
        removed = 1;
        fprintf(stderr, "unlink_at_flock: removed %s\n", path);
      }
    }
  }
  return real_flock(fd, operation);
}
