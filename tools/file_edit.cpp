// The one path by which the tool changes a file. The lock is an flock that
// other runs of the tool honour; the library takes none, so a service's save
// never waits for an admin. Because a save replaces the file by a rename, a
// lock on the old file says nothing about the new one: after taking it, and
// again just before the rename, the path must still name the locked file,
// else the run starts over from a fresh read. Nor does the lock stop a
// writer that changes the file in place (`>>`, an editor that writes in
// place, a program that takes no lock): just before the rename the locked
// file must still be as it was read, else the run starts over too.
// SPDX-License-Identifier: MIT
#include "file_edit.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "common/glib_ptr.hpp"
#include "content_hash.hpp"
#include "file_lock.hpp"
#include "output.hpp"
#include "settings.hpp"
#include "sys/tool.hpp"
#include "unified_diff.hpp"

namespace zvtool {

namespace {

using zvconf_impl::GCharPtr;
using zvconf_impl::GErrorOut;
using zvconf_impl::GKeyFilePtr;

constexpr double kDefaultWaitSeconds = 10;
// Replacements seen in a row before giving up even within --wait: a
// service that saves in a tight loop would otherwise keep the tool busy.
constexpr int kMaxAttempts = 100;

// Whether path names the file id (links followed).
bool names(const char *path, const FileId &id) {
  struct stat st;
  return stat(path, &st) == 0 && FileId{st.st_dev, st.st_ino} == id;
}

// Nothing at the end of path, links followed: a dangling link is missing,
// and a save through it creates the file it names.
bool missing(const char *path) {
  struct stat st;
  return stat(path, &st) != 0 && errno == ENOENT;
}

// The directory a save of path creates the file in: that of the file the
// last link names.
std::string directory_of_target(const std::string &path) {
  zvconf_impl::sys::Target target;
  (void)zvconf_impl::sys::resolve_target(path.c_str(), &target, nullptr);
  if (target.dir_path)
    return target.dir_path.get();
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  return dir.get();
}

// Dead savers' temporary files of path, under every name the library's saves
// give them: the fixed ones and the random ones a listing finds. Called
// under the tool's lock, so no other run of the tool is between its own
// temporary file and the rename; a live saver holds its own locked, and the
// removal leaves it.
void remove_leftovers(const std::string &path) {
  (void)zvconf_impl::sys::remove_dead_temporaries(
      path.c_str(), zvconf_impl::sys::LeftoverScan::whole_directory, nullptr);
}

// A time stamp this close to the read may not tell a change made just
// after it: file systems keep mtime and ctime in ticks (jiffies; whole
// seconds on some, two on FAT).
constexpr std::int64_t kCoarseStampNs = 2'000'000'000;

std::int64_t ns_of(const struct timespec &t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// What a change in place alters in the file's inode.
struct Stamps {
  off_t size = 0;
  struct timespec mtime = {};
  struct timespec ctime = {};
  bool operator==(const Stamps &other) const {
    return size == other.size && ns_of(mtime) == ns_of(other.mtime) &&
           ns_of(ctime) == ns_of(other.ctime);
  }
};

bool stamps_of(int fd, Stamps &stamps) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return false;
  stamps = {st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

// All of fd from its start into text and its hash into hash, each when
// given; false with errno set.
bool read_all(int fd, std::string *text, ContentHash *hash) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return false;
  if (text != nullptr) {
    text->clear();
    text->reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    if (text != nullptr)
      text->append(buffer, static_cast<std::size_t>(n));
    if (hash != nullptr)
      hash->add(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

// What before_rename compares the file about to be replaced with.
struct RenameCheck {
  bool existed = false;
  FileId id;
  int fd = -1;         // the locked file, as read
  Stamps stamps;       // its stamps when read
  bool recent = false; // the stamps may not tell: compare the content
  std::uint64_t hash = 0;
  bool replaced = false;
};

// Whether the locked file still holds what was read.
bool unchanged_in_place(const RenameCheck &check) {
  Stamps now;
  if (!stamps_of(check.fd, now) || !(now == check.stamps))
    return false;
  if (!check.recent)
    return true;
  ContentHash hash;
  return read_all(check.fd, nullptr, &hash) && hash.value() == check.hash;
}

bool still_current(const gchar *target, gpointer data, GError **error) {
  auto *check = static_cast<RenameCheck *>(data);
  const bool current =
      check->existed ? names(target, check->id) && unchanged_in_place(*check)
                     : missing(target);
  if (current)
    return true;
  check->replaced = true;
  g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
                      "the file was replaced or changed in place meanwhile");
  return false;
}

// The loader's words for a file it cannot read (GLib's, or those for a path
// that names no regular file), on the line that says so.
int cannot_load(const Invocation &inv, const std::string &path) {
  GCharPtr contents;
  gsize length = 0;
  GErrorOut error;
  const bool read = zvconf_impl::sys::read_settings_file(
      path.c_str(), contents, &length, nullptr, error.out());
  return fail(
      inv, kIo,
      "cannot load " + quote(path) +
          (read ? std::string() : ": " + printable(error.get()->message)));
}

std::string seconds_text(double seconds) {
  return format_float(static_cast<float>(seconds)) + " s";
}

class Attempt {
public:
  Attempt(const Invocation &inv, const std::string &path, IfMissing if_missing,
          Deadline deadline, double wait)
      : inv_(inv), path_(path), if_missing_(if_missing), deadline_(deadline),
        wait_(wait), dry_run_(inv.has("dry-run")) {}

  // An exit status, or retry set when the file was replaced under the run.
  int run(const Edit &edit, bool &retry) {
    retry = false;
    if (const int status = lock(retry); status != kOk || retry)
      return status;
    Draft draft;
    if (const int status = read(draft, retry); status != kOk || retry)
      return status;
    if (const int status = edit(draft); status != kOk)
      return status;
    // The preview: every check made, the lock held, nothing written (nor
    // dead savers' files removed).
    if (dry_run_) {
      const std::string diff = unified_diff(
          original_, draft.str(), check_.existed ? path_ : "/dev/null", path_);
      std::fwrite(diff.data(), 1, diff.size(), stdout);
      return kOk;
    }
    remove_leftovers(path_);
    // Nothing to write: a change to what the file holds already.
    if (!draft.changed())
      return kOk;

    const std::string &data = draft.str();
    zvconf_impl::sys::ReplaceHooks hooks;
    hooks.before_rename = &still_current;
    hooks.data = &check_;
    zvconf_impl::sys::DirectoryFlush flush;
    hooks.flush = &flush;
    GErrorOut error;
    if (!zvconf_impl::sys::replace_file(path_.c_str(), data.data(), data.size(),
                                        error.out(), hooks)) {
      retry = check_.replaced;
      return retry ? kOk : cannot_save(error.get());
    }
    // Saved: the new name is in place, only its entry in the directory may
    // not be on disk yet. A directory that cannot be opened (a drop-box)
    // had its whole file system flushed instead: nothing to say.
    if (flush.failed && flush.opened)
      std::fprintf(stderr,
                   "zvconf: %s: warning: saved %s, but the directory %s could "
                   "not be flushed to disk (%s), so a power cut soon may "
                   "still lose the change\n",
                   inv_.label().c_str(), quote(path_).c_str(),
                   quote(directory_of_target(path_)).c_str(),
                   g_strerror(flush.err));
    return kOk;
  }

private:
  // A save needs to create its new file beside the old one: where the
  // directory refuses that, it is the directory to fix, not the temporary
  // file GLib's words name.
  int cannot_save(const GError *error) {
    const std::string directory = directory_of_target(path_);
    if (error->domain == G_FILE_ERROR && (error->code == G_FILE_ERROR_ACCES ||
                                          error->code == G_FILE_ERROR_PERM ||
                                          error->code == G_FILE_ERROR_ROFS)) {
      const bool read_only = error->code == G_FILE_ERROR_ROFS;
      return fail(inv_, kIo,
                  "cannot save " + quote(path_) + ": the directory " +
                      quote(directory) +
                      (read_only ? " is on a read-only file system"
                                 : " is not writable by this user") +
                      "; a save writes the new file beside the old one and "
                      "renames it over, so the directory must be writable "
                      "(nothing changed)");
    }
    return fail(inv_, kIo,
                "cannot save " + quote(path_) + ": " +
                    printable(error->message) + " (nothing changed)");
  }

  // Locks the file, or its directory while it does not exist; kOk with the
  // lock held (or refused by the file system), retry set when the path
  // changed while the lock was awaited.
  int lock(bool &retry) {
    FileLock::Outcome outcome = file_lock_.acquire(path_, false, deadline_);
    if (outcome == FileLock::Outcome::failed) {
      if (file_lock_.errno_value() != ENOENT ||
          if_missing_ != IfMissing::create)
        return cannot_load(inv_, path_);
      const std::string directory = directory_of_target(path_);
      outcome = dir_lock_.acquire(directory, true, deadline_);
      // A directory one may write but not read (a drop-box) cannot be
      // opened to be locked; the save needs no read, so go on as where
      // flock is refused.
      if (outcome == FileLock::Outcome::failed &&
          dir_lock_.errno_value() == EACCES)
        outcome = FileLock::Outcome::unsupported;
      if (outcome == FileLock::Outcome::failed)
        return fail(inv_, kIo,
                    "cannot open the directory " + quote(directory) + ": " +
                        g_strerror(dir_lock_.errno_value()));
      if (const int status = judge(outcome, dir_lock_, directory, true);
          status != kOk)
        return status;
      // Created meanwhile: lock the file itself instead.
      retry = !missing(path_.c_str());
      check_.existed = false;
      return kOk;
    }
    if (!file_lock_.is_regular())
      return cannot_load(inv_, path_);
    if (const int status = judge(outcome, file_lock_, path_, false);
        status != kOk)
      return status;
    // A save renamed a new file over the one locked: that one is stale.
    retry = !names(path_.c_str(), file_lock_.id());
    check_.existed = true;
    check_.id = file_lock_.id();
    return kOk;
  }

  int judge(FileLock::Outcome outcome, const FileLock &lock,
            const std::string &what, bool directory) {
    switch (outcome) {
    case FileLock::Outcome::held:
      return kOk;
    case FileLock::Outcome::unsupported:
      std::fprintf(stderr,
                   "zvconf: %s: cannot lock %s%s (%s%s): going on without the "
                   "lock, so a tool run at the same time may undo this "
                   "change\n",
                   inv_.command().name, directory ? "the directory " : "",
                   quote(what).c_str(), g_strerror(lock.errno_value()),
                   directory && lock.errno_value() == EACCES
                       ? "; this user may write it but not read it, a "
                         "drop-box"
                       : "");
      return kOk;
    case FileLock::Outcome::timed_out: {
      const std::string holder = FileLock::holder(lock.id());
      return fail(inv_, kLocked,
                  std::string(directory ? "the directory " : "") + quote(what) +
                      " is locked by " +
                      (holder.empty() ? "another process" : holder) +
                      "; gave up after " + seconds_text(wait_) +
                      " (--wait SECONDS waits longer); nothing changed");
    }
    case FileLock::Outcome::failed:
      break;
    }
    return fail(inv_, kIo,
                "cannot lock " + quote(what) + ": " +
                    g_strerror(lock.errno_value()));
  }

  // The file's text, or an empty one for a file that does not exist yet,
  // read from the locked file itself; retry set when it changed while it
  // was read.
  int read(Draft &draft, bool &retry) {
    std::string text;
    GErrorOut error;
    if (check_.existed) {
      const int fd = file_lock_.fd();
      struct timespec started = {};
      clock_gettime(CLOCK_REALTIME, &started);
      Stamps before;
      ContentHash hash;
      if (!stamps_of(fd, before))
        return fail(inv_, kIo,
                    "cannot read " + quote(path_) + ": " + g_strerror(errno));
      check_.recent =
          std::max(ns_of(before.mtime), ns_of(before.ctime)) + kCoarseStampNs >
          ns_of(started);
      if (!read_all(fd, &text, check_.recent ? &hash : nullptr))
        return fail(inv_, kIo,
                    "cannot read " + quote(path_) + ": " + g_strerror(errno));
      if (!stamps_of(fd, check_.stamps) || !(check_.stamps == before)) {
        retry = true;
        return kOk;
      }
      check_.fd = fd;
      check_.hash = hash.value();
    }
    if (dry_run_)
      original_ = text;
    if (!draft.load(std::move(text), error.out()))
      return fail(inv_, kIo, load_problem(path_, draft.str(), error.get()));
    return kOk;
  }

  const Invocation &inv_;
  const std::string &path_;
  IfMissing if_missing_;
  Deadline deadline_;
  double wait_;
  bool dry_run_;
  std::string original_; // the text read, kept for a preview only
  FileLock file_lock_;
  FileLock dir_lock_;
  RenameCheck check_;
};

} // namespace

bool wait_option(const Invocation &inv, double &seconds) {
  seconds = kDefaultWaitSeconds;
  const std::string *text = inv.value("wait");
  if (text == nullptr)
    return true;
  char *end = nullptr;
  errno = 0;
  const double value = g_ascii_strtod(text->c_str(), &end);
  // A day at most: beyond that a wait is a mistake, and the deadline
  // arithmetic stays far from overflow.
  if (text->empty() || g_ascii_isspace((*text)[0]) || errno != 0 ||
      *end != '\0' || !std::isfinite(value) || value < 0 || value > 86400) {
    usage_error(inv, "--wait takes a number of seconds from 0 to 86400, not " +
                         quote(*text));
    return false;
  }
  seconds = value;
  return true;
}

int edit_file(const Invocation &inv, const std::string &path,
              IfMissing if_missing, const Edit &edit) {
  if (path == "-")
    return usage_error(inv, "\"-\" (standard input) is for the reading "
                            "commands; a change needs the file's name (./- "
                            "for a file named -)");
  double wait = 0;
  if (!wait_option(inv, wait))
    return kUsage;
  const Deadline deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(wait));
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    Attempt once(inv, path, if_missing, deadline, wait);
    bool retry = false;
    const int status = once.run(edit, retry);
    if (!retry)
      return status;
  }
  return fail(inv, kLocked,
              quote(path) +
                  " was replaced again and again while it was being changed; "
                  "nothing saved");
}

} // namespace zvtool
