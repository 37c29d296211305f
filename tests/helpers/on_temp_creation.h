/* The interposers of the preload helpers that act when a save creates its
 * temporary file (a name holding ".zvsave", opened with O_CREAT): open,
 * open64, openat and openat64, each calling at_temp_creation() with the
 * path first and then going on to the real call. A helper defines
 *   static void at_temp_creation(const char *path);
 * and includes this header after it.
 * SPDX-License-Identifier: MIT */
#ifndef ZVCONF_ON_TEMP_CREATION_H
#define ZVCONF_ON_TEMP_CREATION_H

#define _GNU_SOURCE
/* It defines open and open64 under their own names: with 64-bit offsets
 * asked for (a 32-bit build with -D_FILE_OFFSET_BITS=64, which 64-bit time
 * needs too), fcntl.h would make open another name for open64. */
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/types.h>

static void at_temp_creation(const char *path);

static void if_temp_creation(const char *path, int flags) {
  if ((flags & O_CREAT) && strstr(path, ".zvsave") != NULL)
    at_temp_creation(path);
}

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);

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
    if_temp_creation(path, flags);                                             \
    open_fn next = (open_fn)dlsym(RTLD_NEXT, #fn);                             \
    return next(path, flags, mode);                                            \
  }

/* The library creates its temporary file relative to the directory. */
#define FORWARD_OPENAT(fn)                                                     \
  int fn(int dir, const char *path, int flags, ...) {                          \
    CREATION_MODE                                                              \
    if_temp_creation(path, flags);                                             \
    openat_fn next = (openat_fn)dlsym(RTLD_NEXT, #fn);                         \
    return next(dir, path, flags, mode);                                       \
  }

FORWARD_OPEN(open)
FORWARD_OPEN(open64)
FORWARD_OPENAT(openat)
FORWARD_OPENAT(openat64)

#endif
