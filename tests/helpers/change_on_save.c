/* Preloaded into the tool by its tests: when the save creates its temporary
 * file, ZVCONF_CHANGE_FILE is changed in place once, as `>>`, an editor
 * that writes in place or a program that takes no lock would change it
 * between the tool's read and its rename: ZVCONF_CHANGE_APPEND is appended
 * to it, or ZVCONF_CHANGE_OVERWRITE written over its first bytes (the size
 * kept).
 * SPDX-License-Identifier: MIT */
#define _GNU_SOURCE
/* It defines open and open64 under their own names: with 64-bit offsets
 * asked for, fcntl.h would make open another name for open64. */
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int changed = 0;

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);

static void change_once(const char *path, int flags) {
  const char *file = getenv("ZVCONF_CHANGE_FILE");
  const char *append = getenv("ZVCONF_CHANGE_APPEND");
  const char *overwrite = getenv("ZVCONF_CHANGE_OVERWRITE");
  if (changed || file == NULL || !(flags & O_CREAT) ||
      strstr(path, ".zvsave") == NULL)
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

/* open() and openat() take their mode only with O_CREAT, as a variadic
   argument after flags. */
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
    change_once(path, flags);                                                  \
    open_fn next = (open_fn)dlsym(RTLD_NEXT, #fn);                             \
    return next(path, flags, mode);                                            \
  }

FORWARD_OPEN(open)
FORWARD_OPEN(open64)

#define FORWARD_OPENAT(fn)                                                     \
  int fn(int dir, const char *path, int flags, ...) {                          \
    CREATION_MODE                                                              \
    change_once(path, flags);                                                  \
    openat_fn next = (openat_fn)dlsym(RTLD_NEXT, #fn);                         \
    return next(dir, path, flags, mode);                                       \
  }

FORWARD_OPENAT(openat)
FORWARD_OPENAT(openat64)
