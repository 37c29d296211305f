/* Runs one saving operation of the library on a registered file, for tests
 * that watch it from outside (strace traces, injected I/O faults). Prints
 * what it saw only after the operation, so its own output adds no calls to
 * the traced stretch, which two access() calls on marker names delimit.
 *
 *   save_op [--missing|--empty] [--retry] [--warm] [--umask OCTAL] PATH OP
 *           [ARG...]
 *   save_op --markers
 *   save_op --register PATH
 *
 * --missing / --empty remove or empty the file after it is registered (the
 * file a symbolic link names, when PATH is one); --umask sets the umask
 * first; --warm saves once before the traced stretch, so that what a
 * process does once (GLib seeding its random numbers) stays out of it. OP is
 * one of synch | delete_group G | delete_param G K | delete_params G K... |
 *   delete_all G | create_group G KEY=VALUE... | glib_set_contents TEXT
 * where the last is not the library's save but GLib's plain
 * g_file_set_contents of TEXT over PATH, to compare with.
 * --retry runs a fault-free zv_conf_synch afterwards. Output lines, in
 * this order: result N, warning TEXT (one per warning of the operation),
 * file ESCAPED-CONTENT or file-missing, leftover NAME (each entry of the
 * file's directory that starts with its name and a dot, or with a dot and
 * its name: a temporary file of GLib's or of the library's), then retry N and
 * retry-warning TEXT. --register makes only the registration, between the
 * markers, and prints its result and warnings. */
/* SPDX-License-Identifier: MIT */
#define _POSIX_C_SOURCE 200809L
#include <zvconf.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_WARNINGS 16

static char *warnings[MAX_WARNINGS];
static int warning_count = 0;

static void collect(const gchar *domain, GLogLevelFlags level,
                    const gchar *message, gpointer data) {
  (void)domain;
  (void)data;
  if ((level & G_LOG_LEVEL_WARNING) && warning_count < MAX_WARNINGS)
    warnings[warning_count++] = g_strdup(message);
  else if (!(level & G_LOG_LEVEL_WARNING))
    g_log_default_handler(domain, level, message, data);
}

static void print_warnings(const char *tag) {
  for (int i = 0; i < warning_count; ++i) {
    printf("%s %s\n", tag, warnings[i]);
    g_free(warnings[i]);
  }
  warning_count = 0;
}

/* The file as the operation left it, and what else it left beside it. */
static void print_file(const char *file) {
  gchar *content = NULL;
  gsize length = 0;
  if (g_file_get_contents(file, &content, &length, NULL)) {
    gchar *escaped = g_strescape(content, NULL);
    printf("file %s\n", escaped);
    g_free(escaped);
    g_free(content);
  } else {
    printf("file-missing\n");
  }
  gchar *dir_name = g_path_get_dirname(file);
  gchar *base = g_path_get_basename(file);
  gchar *stem = g_strconcat(base, ".", NULL);
  gchar *hidden = g_strconcat(".", base, ".", NULL);
  GDir *dir = g_dir_open(dir_name, 0, NULL);
  const gchar *entry;
  while (dir != NULL && (entry = g_dir_read_name(dir)) != NULL)
    if (g_str_has_prefix(entry, stem) || g_str_has_prefix(entry, hidden))
      printf("leftover %s\n", entry);
  if (dir != NULL)
    g_dir_close(dir);
  g_free(hidden);
  g_free(stem);
  g_free(base);
  g_free(dir_name);
}

static int usage(void) {
  fprintf(stderr, "usage: save_op [--missing|--empty] [--retry] [--warm] "
                  "[--umask OCTAL] PATH OP [ARG...]\n");
  return 2;
}

static gint run(ZvConf *conf, const char *path, const char *op, int argc,
                char **argv) {
  if (strcmp(op, "glib_set_contents") == 0 && argc == 1)
    return g_file_set_contents(path, argv[0], -1, NULL) ? 0 : -1;
  if (strcmp(op, "synch") == 0 && argc == 0)
    return zv_conf_synch(conf);
  if (strcmp(op, "delete_group") == 0 && argc == 1)
    return zv_conf_delete_group(conf, argv[0]);
  if (strcmp(op, "delete_param") == 0 && argc == 2)
    return zv_conf_delete_param_name(conf, argv[0], argv[1]);
  if (strcmp(op, "delete_params") == 0 && argc >= 1) {
    /* argv ends with a null entry, so argv + 1 is the null-terminated list */
    return zv_conf_delete_params_in_group(conf, argv[0],
                                          (const gchar *const *)argv + 1);
  }
  if (strcmp(op, "delete_all") == 0 && argc == 1)
    return zv_conf_delete_all_params(conf, argv[0]);
  if (strcmp(op, "create_group") == 0 && argc >= 1) {
    GHashTable *params = g_hash_table_new(g_str_hash, g_str_equal);
    for (int i = 1; i < argc; ++i) {
      char *eq = strchr(argv[i], '=');
      if (eq == NULL)
        continue;
      *eq = '\0';
      g_hash_table_insert(params, argv[i], eq + 1);
    }
    const gint result = zv_conf_create_param_group(conf, argv[0], params);
    g_hash_table_destroy(params);
    return result;
  }
  fprintf(stderr, "save_op: bad operation %s\n", op);
  exit(2);
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "--markers") == 0) {
    /* Only the markers: whether a tracer sees this program's calls. */
    (void)access("zvconf-op-begin", F_OK);
    (void)access("zvconf-op-end", F_OK);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "--register") == 0) {
    g_log_set_default_handler(collect, NULL);
    (void)access("zvconf-op-begin", F_OK);
    const gboolean registered = zv_conf_register(argv[2]);
    (void)access("zvconf-op-end", F_OK);
    printf("result %d\n", registered);
    print_warnings("warning");
    return 0;
  }
  gboolean missing = FALSE, empty = FALSE, retry = FALSE, warm = FALSE;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
    if (strcmp(argv[i], "--umask") == 0 && i + 1 < argc)
      umask((mode_t)strtol(argv[++i], NULL, 8));
    else if (strcmp(argv[i], "--missing") == 0)
      missing = TRUE;
    else if (strcmp(argv[i], "--empty") == 0)
      empty = TRUE;
    else if (strcmp(argv[i], "--retry") == 0)
      retry = TRUE;
    else if (strcmp(argv[i], "--warm") == 0)
      warm = TRUE;
    else
      return usage();
  }
  if (argc - i < 2)
    return usage();
  const char *path = argv[i];
  const char *op = argv[i + 1];

  g_log_set_default_handler(collect, NULL);
  if (!zv_conf_register(path)) {
    print_warnings("warning");
    fprintf(stderr, "save_op: cannot register %s\n", path);
    return 2;
  }
  ZvConf *conf = zv_conf_get(path);

  gchar *target = g_file_read_link(path, NULL);
  if (target != NULL && !g_path_is_absolute(target)) {
    gchar *dir = g_path_get_dirname(path);
    gchar *joined = g_build_filename(dir, target, NULL);
    g_free(dir);
    g_free(target);
    target = joined;
  }
  const char *file = target != NULL ? target : path;
  if ((missing && unlink(file) != 0) || (empty && truncate(file, 0) != 0)) {
    perror("save_op: cannot prepare the file");
    return 2;
  }

  if (warm && zv_conf_synch(conf) != ZV_CONF_OK) {
    print_warnings("warning");
    fprintf(stderr, "save_op: the warm-up save failed\n");
    return 2;
  }
  (void)access("zvconf-op-begin", F_OK);
  const gint result = run(conf, path, op, argc - i - 2, argv + i + 2);
  (void)access("zvconf-op-end", F_OK);

  printf("result %d\n", result);
  print_warnings("warning");
  print_file(file);
  g_free(target);
  if (retry) {
    printf("retry %d\n", zv_conf_synch(conf));
    print_warnings("retry-warning");
  }
  return 0;
}
