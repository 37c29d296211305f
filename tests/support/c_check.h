/* A check for the plain C test programs: reports a failed condition with
 * its place and counts it, so one run shows every failure. */
/* SPDX-License-Identifier: MIT */
#ifndef ZVCONF_TEST_C_CHECK_H
#define ZVCONF_TEST_C_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

#endif
