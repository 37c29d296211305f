/* A small service that keeps its settings in a zvconf file which admins also
 * change with the zvconf tool. It reloads the file on SIGHUP, and reloads it
 * again right before it applies and saves a change of its own (SIGUSR1 makes
 * it count one more generation), so that a save never puts back what an
 * admin changed on disk. Each event is acknowledged by one line on standard
 * output, which systemd sends to the journal and a test can wait for.
 *   zvconf_daemon FILE */
/* SPDX-License-Identifier: MIT */
#define _GNU_SOURCE
#include <zvconf.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

/* How long a save waits between tries while an admin's zvconf run holds the
 * file's lock. The wait is a poll on the signal descriptor, so signals are
 * still served meanwhile. */
#define LOCK_RETRY_MS 100

static void say(const char *format, ...) G_GNUC_PRINTF(1, 2);
static void say(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  putchar('\n');
  /* One line per event, at once: stdout is a pipe under systemd and in the
   * test, and would otherwise be block-buffered. */
  fflush(stdout);
}

/* What the service takes from its file. */
static void show_settings(ZvConf *conf, const char *event) {
  g_autofree gchar *greeting = NULL;
  gint generation = 0;
  if (!zv_conf_get_str_value(conf, "daemon", "Greeting", &greeting))
    g_clear_pointer(&greeting, g_free);
  zv_conf_get_int_value(conf, "daemon", "Generation", &generation);
  say("%s: Greeting=%s Generation=%d", event,
      greeting != NULL ? greeting : "hello", generation);
}

/* Takes the exclusive flock that the zvconf tool holds on the file from its
 * read until after its save, so that an admin's run and this service's
 * reload-and-save take turns. Returns the locked descriptor, -1 when the
 * file is locked by someone else (try again later), or -2 when the file
 * cannot be locked at all (missing, or a file system without flock): the
 * service then goes on without the lock, as the tool does. */
static int lock_file(const char *path) {
  for (;;) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
      return -2;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      close(fd);
      return error == EWOULDBLOCK ? -1 : -2;
    }
    /* A save renames a new file over the old one: a lock on a file that is
     * no longer at the path guards nothing. */
    struct stat locked, current;
    if (fstat(fd, &locked) == 0 && stat(path, &current) == 0 &&
        locked.st_dev == current.st_dev && locked.st_ino == current.st_ino)
      return fd;
    close(fd);
  }
}

/* The change of the service's own: one more generation, on top of whatever
 * the file holds now. Returns FALSE when the file is locked by an admin's
 * run, to be tried again. */
static gboolean save_own_change(ZvConf *conf, const char *path) {
  int fd = lock_file(path);
  if (fd == -1)
    return FALSE;
  /* Without this reload the save would write back the file as it was at the
   * last SIGHUP, undoing every admin's change made since. */
  if (!zv_conf_reload(conf)) {
    /* Whatever is on disk now is not what the service holds, and may be an
     * admin's half-done edit: never save over a file that could not be
     * read. */
    say("not saved: %s could not be reloaded", path);
  } else {
    gint generation = 0;
    zv_conf_get_int_value(conf, "daemon", "Generation", &generation);
    /* The count starts over rather than overflow. */
    generation = generation < G_MAXINT ? generation + 1 : 0;
    if (!zv_conf_key_exists(conf, "daemon", "Generation"))
      zv_conf_add_param_to_grp(conf, "daemon", "Generation");
    if (zv_conf_set_grp_int_value(conf, "daemon", "Generation", generation) !=
        ZV_CONF_OK)
      say("not saved: [daemon] Generation cannot be written");
    else if (zv_conf_synch(conf) == ZV_CONF_OK)
      show_settings(conf, "saved");
    else
      say("not saved: the save of %s failed", path);
  }
  if (fd >= 0)
    close(fd);
  return TRUE;
}

/* A service started on a fresh state directory finds no file yet. */
static gboolean register_file(const char *path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
  if (fd >= 0)
    close(fd);
  return zv_conf_register(path);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const char *path = argv[1];

  /* The signals are blocked and read from a descriptor on the main loop, so
   * a reload never runs inside a signal handler, where the library's locks
   * and GLib's allocator must not be used. Blocked before anything else, so
   * that a signal sent as soon as "ready" is printed is never lost. */
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  if (sigprocmask(SIG_BLOCK, &signals, NULL) != 0) {
    perror("sigprocmask");
    return 1;
  }
  int sfd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (sfd < 0) {
    perror("signalfd");
    return 1;
  }

  if (!register_file(path)) {
    fprintf(stderr, "%s: cannot read %s\n", argv[0], path);
    return 1;
  }
  ZvConf *conf = zv_conf_get(path);
  show_settings(conf, "ready");

  gboolean save_pending = FALSE;
  gboolean told_postponed = FALSE;
  for (;;) {
    struct pollfd wait = {.fd = sfd, .events = POLLIN};
    int ready = poll(&wait, 1, save_pending ? LOCK_RETRY_MS : -1);
    if (ready < 0 && errno != EINTR) {
      perror("poll");
      return 1;
    }
    if (ready > 0) {
      struct signalfd_siginfo info;
      if (read(sfd, &info, sizeof info) != (ssize_t)sizeof info)
        continue;
      switch (info.ssi_signo) {
      case SIGHUP:
        if (zv_conf_reload(conf))
          show_settings(conf, "reloaded");
        else
          say("reload failed: keeping the settings held before");
        break;
      case SIGUSR1:
        save_pending = TRUE;
        break;
      default:
        say("stopping");
        close(sfd);
        return 0;
      }
    }
    if (save_pending) {
      save_pending = !save_own_change(conf, path);
      if (save_pending && !told_postponed)
        say("save postponed: %s is locked by another process", path);
      told_postponed = save_pending;
    }
  }
}
