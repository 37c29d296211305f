/* Preloaded into the tool by its tests: when the save creates its temporary
 * file, ZVCONF_SWAP_FROM is renamed over ZVCONF_SWAP_TO once, as a service's
 * save that lands between the tool's read and its rename would.
 * SPDX-License-Identifier: MIT */
#define _GNU_SOURCE
/* It defines open and open64 under their own names: with 64-bit offsets
 * asked for (a 32-bit build with -D_FILE_OFFSET_BITS=64, which 64-bit time
 * needs too), fcntl.h would make open another name for open64. */
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

static int swapped = 0;

static void swap_once(const char *path, int flags) {
  const char *from = getenv("ZVCONF_SWAP_FROM");
  const char *to = getenv("ZVCONF_SWAP_TO");
  if (swapped || from == NULL || to == NULL || !(flags & O_CREAT) ||
      strstr(path, ".zvsave") == NULL)
    return;
  swapped = 1;
  rename(from, to);
}

typedef int (*open_fn)(const char *, int, ...);

static int forward(const char *name, const char *path, int flags, mode_t mode) {
  swap_once(path, flags);
  open_fn next = (open_fn)dlsym(RTLD_NEXT, name);
  return next(path, flags, mode);
}

/* open() and openat() take their mode only with O_CREAT, as a variadic
   argument after flags: declares mode, in a function whose last named
   parameter is flags. */
#define CREATION_MODE                                                          \
  mode_t mode = 0;                                                             \
  if (flags & O_CREAT) {                                                       \
    va_list args;                                                              \
    va_start(args, flags);                                                     \
    mode = (mode_t)va_arg(args, int);                                          \
    va_end(args);                                                              \
  }

#define FORWARD_OPEN(fn)                                                       \
  int fn(const char *path, int flags, ...) {                                   \
    CREATION_MODE                                                              \
    return forward(#fn, path, flags, mode);                                    \
  }

FORWARD_OPEN(open)
FORWARD_OPEN(open64)

/* The library creates its temporary file relative to the directory. */
typedef int (*openat_fn)(int, const char *, int, ...);

static int forward_at(const char *name, int dir, const char *path, int flags,
                      mode_t mode) {
  swap_once(path, flags);
  openat_fn next = (openat_fn)dlsym(RTLD_NEXT, name);
  return next(dir, path, flags, mode);
}

#define FORWARD_OPENAT(fn)                                                     \
  int fn(int dir, const char *path, int flags, ...) {                          \
    CREATION_MODE                                                              \
    return forward_at(#fn, dir, path, flags, mode);                            \
  }

FORWARD_OPENAT(openat)
FORWARD_OPENAT(openat64)
