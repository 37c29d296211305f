// Taking the tool's flock with a deadline, and naming who holds it.
// SPDX-License-Identifier: MIT
#include "file_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zvtool {

namespace {

void wake_up(int) {}

// While it lives, SIGALRM arrives every tick and interrupts a blocking
// flock (no SA_RESTART), so the wait can look at its deadline. A repeating
// tick rather than one alarm at the deadline: a single signal that arrived
// just before flock started would leave it blocked for good.
class Ticker {
public:
  Ticker() {
    struct sigaction action = {};
    action.sa_handler = &wake_up;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &previous_);
    // A mask inherited from the parent could hold the tick back for good.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarm, &previous_mask_);
    const struct itimerval tick = {{0, 20000}, {0, 20000}};
    setitimer(ITIMER_REAL, &tick, nullptr);
  }
  Ticker(const Ticker &) = delete;
  Ticker &operator=(const Ticker &) = delete;
  ~Ticker() {
    const struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
    sigaction(SIGALRM, &previous_, nullptr);
  }

private:
  struct sigaction previous_ = {};
  sigset_t previous_mask_;
};

bool is_unsupported(int err) {
  return err == EBADF || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS;
}

} // namespace

FileLock::~FileLock() {
  if (fd_ >= 0)
    close(fd_); // releases the flock
}

FileLock::Outcome FileLock::acquire(const std::string &path, bool directory,
                                    Deadline deadline) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise block; the
  // caller refuses anything but a regular file afterwards.
  const int flags = directory ? O_RDONLY | O_DIRECTORY | O_CLOEXEC
                              : O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  fd_ = open(path.c_str(), flags);
  if (fd_ < 0) {
    errno_ = errno;
    return Outcome::failed;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    errno_ = errno;
    return Outcome::failed;
  }
  regular_ = S_ISREG(st.st_mode);
  id_ = {st.st_dev, st.st_ino};
  if (!directory && !regular_)
    return Outcome::held; // never locked nor read: the caller refuses it

  if (flock(fd_, LOCK_EX | LOCK_NB) == 0)
    return Outcome::held;
  if (errno != EWOULDBLOCK) {
    errno_ = errno;
    return is_unsupported(errno_) ? Outcome::unsupported : Outcome::failed;
  }
  Ticker ticker;
  while (std::chrono::steady_clock::now() < deadline) {
    if (flock(fd_, LOCK_EX) == 0)
      return Outcome::held;
    if (errno != EINTR) {
      errno_ = errno;
      return is_unsupported(errno_) ? Outcome::unsupported : Outcome::failed;
    }
  }
  return Outcome::timed_out;
}

std::string FileLock::holder(const FileId &id) {
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiting lock has
  // "->" before FLOCK and is skipped. Device numbers are hex, inode decimal.
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    char kind[16] = "", mode[16] = "";
    int pid = 0;
    unsigned major_number = 0, minor_number = 0;
    unsigned long inode = 0;
    if (std::sscanf(line.c_str(), "%*d: %15s %*15s %15s %d %x:%x:%lu", kind,
                    mode, &pid, &major_number, &minor_number, &inode) != 6)
      continue;
    if (std::string(kind) != "FLOCK" || pid <= 0 || pid == getpid() ||
        inode != id.ino || major_number != major(id.dev) ||
        minor_number != minor(id.dev))
      continue;
    std::string text = "process " + std::to_string(pid);
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty())
      text += " (" + name + ")";
    return text;
  }
  return "";
}

} // namespace zvtool
