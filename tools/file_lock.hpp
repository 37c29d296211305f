// The advisory lock that keeps two runs of the tool from editing one file at
// once: an exclusive flock on the file (or on its directory while the file
// does not exist yet), taken with a deadline.
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace zvtool {

// The file a path named when it was looked at.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId &) const = default;
};

using Deadline = std::chrono::steady_clock::time_point;

// An open descriptor and the flock on it; both end with the object, that is
// after the save's rename.
class FileLock {
public:
  enum class Outcome {
    held,        // locked
    unsupported, // the file system refuses flock: go on without it
    timed_out,   // another process held it until the deadline
    failed,      // the path could not be opened: errno_value says why
  };

  FileLock() = default;
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;
  ~FileLock();

  // Opens path (links followed; a FIFO does not block the open) or, with
  // directory set, the directory path, and locks it, waiting until deadline
  // at the latest.
  Outcome acquire(const std::string &path, bool directory, Deadline deadline);

  // The descriptor the lock is on: the file read and checked before the
  // rename, whatever its path names meanwhile.
  int fd() const { return fd_; }
  // The file or directory locked, as fstat saw it after the lock was taken.
  const FileId &id() const { return id_; }
  bool is_regular() const { return regular_; }
  int errno_value() const { return errno_; }

  // Who holds a flock on id, as /proc/locks tells it ("process 123
  // (name)"), or an empty text when that cannot be found out.
  static std::string holder(const FileId &id);

private:
  int fd_ = -1;
  FileId id_;
  bool regular_ = false;
  int errno_ = 0;
};

} // namespace zvtool
