// What a save withstands from others and from its setting: a reader that
// locks every new temporary file, a missing /proc, a change of owner that
// must change nobody's access, links among the directories and link loops,
// a directory where nothing can be removed, long UTF-8 names, and the
// names its messages give.
// SPDX-License-Identifier: MIT
#include "support/acl.hpp"
#include "support/fixtures.hpp"
#include "support/temp_names.hpp"
#include "support/trace.hpp"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>

using namespace zvtest;

namespace {

const char *const stored = "[net]\nhost=example.org\nport=8080\n";

// Tests that act as other users, which only root may.
using SaveWithstands = AsOtherUsers<ZvTest>;

// What the reader that locks temporary files did, in memory it shares
// with the test.
struct ReaderCounts {
  std::atomic<int> ready;
  std::atomic<int> stop;
  std::atomic<int> locked; // temporary files it opened and locked
};

TEST_F(SaveWithstands, AReaderThatLocksEveryNewTemporaryFileStallsNoSave) {
  // A user who may only read the directory watched it with inotify, opened
  // each new temporary file (created 0666 minus umask) and took a shared
  // flock before the saver's: 34 to 53 of 60 saves of a new file failed
  // with "File exists", and empty temporary files piled up.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  auto *counts = static_cast<ReaderCounts *>(
      mmap(nullptr, sizeof(ReaderCounts), PROT_READ | PROT_WRITE,
           MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(counts, MAP_FAILED);
  new (counts) ReaderCounts{};

  // Both on one CPU, where the reader's wake-up comes between the saver's
  // create and its lock.
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

  const std::string watched = dir.path();
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
      _exit(3);
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, watched.c_str(), IN_CREATE) < 0)
      _exit(4);
    counts->ready = 1;
    alignas(struct inotify_event) char buffer[8192];
    while (counts->stop == 0) {
      struct pollfd p = {watch, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0)
        continue;
      const ssize_t got = read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto *e =
            reinterpret_cast<const struct inotify_event *>(buffer + at);
        at += static_cast<ssize_t>(sizeof *e + e->len);
        if (e->len == 0 || e->name[0] != '.')
          continue;
        // Held open, and locked, for good.
        const std::string name = watched + "/" + e->name;
        const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_SH | LOCK_NB) != 0)
          continue;
        // The saver's lock ends only after its rename, so a lock had late
        // is on a file that is now the settings file, or was given up, and
        // stalls nothing. Only a file still at its temporary name counts;
        // under an emulator the open and the flock lie far enough apart to
        // straddle a whole save.
        struct stat held {};
        struct stat named {};
        if (fstat(fd, &held) == 0 && stat(name.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
          ++counts->locked;
      }
    }
    _exit(0);
  }
  // Stopped and waited for on every way out of the test.
  struct Stop {
    ReaderCounts *counts;
    pid_t reader;
    int status = -1;
    void now() {
      if (reader < 0)
        return;
      counts->stop = 1;
      waitpid(reader, &status, 0);
      reader = -1;
    }
    ~Stop() { now(); }
  } stop{counts, reader};
  for (int wait = 0; counts->ready == 0 && wait < 50000; ++wait)
    usleep(100);

  // Sixty saves that each create their file anew, then thirty of one file
  // removed before each.
  int failed_new = 0;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "n" + std::to_string(i) + ".conf";
    ZvConf *conf = registered(name, stored);
    EXPECT_EQ(unlink(dir.file(name).c_str()), 0);
    failed_new += zv_conf_synch(conf) != ZV_CONF_OK;
  }
  ZvConf *conf = registered("removed.conf", stored);
  int failed_removed = 0;
  for (int i = 0; i < 30; ++i) {
    // Gone already when the save before failed.
    (void)unlink(dir.file("removed.conf").c_str());
    failed_removed += zv_conf_synch(conf) != ZV_CONF_OK;
  }
  stop.now();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_TRUE(WIFEXITED(stop.status) && WEXITSTATUS(stop.status) == 0)
      << stop.status;

  EXPECT_EQ(failed_new, 0) << "of 60 saves of a new file";
  EXPECT_EQ(failed_removed, 0) << "of 30 saves of a removed file";
  EXPECT_EQ(counts->locked, 0) << "temporary files the reader locked";
  for (int i = 0; i < 60; ++i)
    EXPECT_TRUE(
        leftovers(dir.path(), "n" + std::to_string(i) + ".conf").empty());
  EXPECT_TRUE(leftovers(dir.path(), "removed.conf").empty());
  zvtest::verbose() << "90 saves of new files beside a locking reader: "
                    << failed_new + failed_removed << " failed, "
                    << counts->locked << " temporary files locked by it\n";
  RecordProperty("locked_by_reader", counts->locked.load());
  munmap(counts, sizeof(ReaderCounts));
}

// Runs fn in a child with a private mount namespace whose /proc is an
// empty tmpfs, and returns the text it returned, or why that could not be
// had (starting with "SKIP: ").
std::string without_proc(const std::function<std::string()> &fn) {
  int status = 0;
  const std::string report = text_from_child(
      [&] {
        if (unshare(CLONE_NEWNS) != 0)
          return std::string("SKIP: no private mount namespace: ") +
                 g_strerror(errno);
        // The kernel ignores source and type of a propagation change, but
        // valgrind checks them as strings: an error there would become the
        // exit status of every process forked from here.
        if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("zvconf-noproc", "/proc", "tmpfs", 0, nullptr) != 0)
          return std::string("SKIP: cannot mount over /proc: ") +
                 g_strerror(errno);
        if (access("/proc/self/status", F_OK) == 0)
          return std::string("SKIP: /proc is still there");
        return fn();
      },
      &status);
  return status < 0 ? "SKIP: " + report : report;
}

TEST_F(SaveWithstands,
       WithoutProcTheACLLabelsAndAttributesAreKeptOrTheSaveFails) {
  // Without /proc (a chroot, an early-boot service, a container with an
  // empty /proc) a save reopened the old file through /proc/self/fd,
  // failed, and went on: exit 0, the ACL, the SELinux label and user.note
  // gone, the mode narrowed to 0600.
  const uid_t owner = 54360, member = 54361, named = 54321;
  const gid_t group = 54460;
  const std::string file_acl = acl({{user_obj, 6, no_id},
                                    {user, 4, named},
                                    {group_obj, 4, no_id},
                                    {mask, 4, no_id},
                                    {other, 0, no_id}});
  const char label[] = "system_u:object_r:etc_t:s0";
  struct Prepared {
    ZvConf *conf;
    std::string path;
  };
  auto prepare = [&](const std::string &name) -> Prepared {
    ZvConf *conf = registered(name, stored);
    const std::string path = dir.file(name);
    EXPECT_EQ(chmod(path.c_str(), 0640), 0);
    return {conf, path};
  };
  const Prepared by_root = prepare("root.conf");
  const Prepared by_member = prepare("member.conf");
  for (const Prepared *p : {&by_root, &by_member}) {
    const std::string why = give_file(p->path, owner, group);
    if (!why.empty())
      GTEST_SKIP() << why;
    if (const std::string no_acl = give_acl(p->path, file_acl); !no_acl.empty())
      GTEST_SKIP() << no_acl;
    if (setxattr(p->path.c_str(), "security.selinux", label, sizeof label, 0) !=
        0)
      GTEST_SKIP() << "security.selinux cannot be set here: "
                   << g_strerror(errno);
    if (setxattr(p->path.c_str(), "user.note", "kept", 4, 0) != 0)
      GTEST_SKIP() << "no user. attributes here: " << g_strerror(errno);
  }
  ZvConf *fresh = registered("fresh.conf", stored);
  ASSERT_EQ(unlink(dir.file("fresh.conf").c_str()), 0);
  const struct stat member_before = status_of(by_member.path);

  const std::string report = without_proc([&] {
    std::ostringstream out;
    out << "root " << zv_conf_synch(by_root.conf) << "\n";
    out << "member " << run_as(member, member, {group}, [&] {
      return zv_conf_synch(by_member.conf) == 0 ? 0 : 1;
    }) << "\n";
    out << "fresh " << zv_conf_synch(fresh) << "\n";
    return out.str();
  });
  if (report.rfind("SKIP: ", 0) == 0)
    GTEST_SKIP() << report.substr(6);
  std::istringstream lines(report);
  std::string word;
  int root_result = -2, member_result = -2, fresh_result = -2;
  lines >> word >> root_result >> word >> member_result >> word >> fresh_result;

  // Root keeps the owner: everything is kept.
  EXPECT_EQ(root_result, 0) << report;
  const struct stat root_after = status_of(by_root.path);
  EXPECT_EQ(root_after.st_uid, owner);
  EXPECT_EQ(root_after.st_gid, group);
  EXPECT_EQ(root_after.st_mode & 07777, 0640u);
  EXPECT_EQ(attribute(by_root.path, "system.posix_acl_access"), file_acl);
  EXPECT_EQ(attribute(by_root.path, "security.selinux"),
            std::string(label, sizeof label));
  EXPECT_EQ(attribute(by_root.path, "user.note"), "kept");

  // A member keeps them all, or fails and leaves the file as it was.
  EXPECT_TRUE(member_result == 0 || member_result == 1) << report;
  const struct stat member_after = status_of(by_member.path);
  EXPECT_EQ(attribute(by_member.path, "security.selinux"),
            std::string(label, sizeof label));
  EXPECT_EQ(attribute(by_member.path, "user.note"), "kept");
  EXPECT_EQ(access_as(named, named, {}, by_member.path), "r-");
  EXPECT_EQ(access_as(owner, owner, {}, by_member.path), "rw");
  EXPECT_EQ(access_as(54362, 54362, {group}, by_member.path), "r-");
  if (member_result != 0) {
    EXPECT_EQ(member_after.st_ino, member_before.st_ino);
    EXPECT_EQ(attribute(by_member.path, "system.posix_acl_access"), file_acl);
  }
  EXPECT_TRUE(leftovers(dir.path(), "member.conf").empty());

  // A new file cannot know the umask: it is made owner-only.
  EXPECT_EQ(fresh_result, 0);
  EXPECT_EQ(status_of(dir.file("fresh.conf")).st_mode & 07777, 0600u);
  zvtest::verbose() << "without /proc: " << report;
}

TEST_F(SaveWithstands, SavesByGroupMembersAndTheOwnerChangeNobodysAccess) {
  // 30 saves alternating two members and the owner of a 0640 file whose
  // group reads: each member ended with an rw entry of its own, kept for
  // good, and a member who owned the file only because it saved last had
  // rw as owner.
  const uid_t owner = 54370, saver1 = 54371, saver2 = 54372, reader = 54373,
              stranger = 54374, named = 54375;
  const gid_t group = 54470;
  ZvConf *conf = registered("shared.conf", stored);
  const std::string path = dir.file("shared.conf");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const std::string why = give_file(path, owner, group);
  if (!why.empty())
    GTEST_SKIP() << why;
  const std::string file_acl = acl({{user_obj, 6, no_id},
                                    {user, 4, named},
                                    {group_obj, 4, no_id},
                                    {mask, 4, no_id},
                                    {other, 0, no_id}});
  if (const std::string no_acl = give_acl(path, file_acl); !no_acl.empty())
    GTEST_SKIP() << no_acl;

  const struct Who {
    const char *what;
    uid_t uid;
    std::vector<gid_t> groups;
  } people[] = {
      {"the owner", owner, {}},
      {"a member who saves", saver1, {group}},
      {"another member who saves", saver2, {group}},
      {"a member who never saves", reader, {group}},
      {"a stranger", stranger, {}},
      {"the named user", named, {}},
  };
  std::vector<std::string> first;
  for (const Who &p : people)
    first.push_back(access_as(p.uid, p.uid, p.groups, path));
  ASSERT_EQ(first,
            (std::vector<std::string>{"rw", "r-", "r-", "r-", "--", "r-"}));

  const Who *savers[] = {&people[1], &people[2], &people[0]};
  for (int round = 0; round < 30; ++round) {
    const Who &saver = *savers[round % 3];
    SCOPED_TRACE("save " + std::to_string(round + 1) + " by " + saver.what);
    const int result = run_as(saver.uid, saver.uid, saver.groups, [&] {
      zv_conf_set_grp_int_value(conf, "net", "port", round);
      return zv_conf_synch(conf) == ZV_CONF_OK ? 0 : 1;
    });
    ASSERT_EQ(result, 0);
    ASSERT_NE(read_file(path).find("port=" + std::to_string(round)),
              std::string::npos);
    for (size_t i = 0; i < std::size(people); ++i)
      EXPECT_EQ(access_as(people[i].uid, people[i].uid, people[i].groups, path),
                first[i])
          << people[i].what;
    if (HasFailure())
      break;
  }
  EXPECT_TRUE(leftovers(dir.path(), "shared.conf").empty());
}

TEST_F(SaveWithstands, AFileTheSaverMayNotReadKeepsItsACLAndLabel) {
  // A saver that may write the directory but not read the file could not
  // open it for its attributes: the ACL and the label went, and with the
  // ACL the read access of the user it named.
  const uid_t named = 54390;
  ZvConf *conf = registered("closed.conf", stored);
  const std::string path = dir.file("closed.conf");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  const std::string file_acl = acl({{user_obj, 6, no_id},
                                    {user, 4, named},
                                    {group_obj, 0, no_id},
                                    {mask, 4, no_id},
                                    {other, 0, no_id}});
  if (const std::string no_acl = give_acl(path, file_acl); !no_acl.empty())
    GTEST_SKIP() << no_acl;
  const char label[] = "system_u:object_r:etc_t:s0";
  if (setxattr(path.c_str(), "security.selinux", label, sizeof label, 0) != 0)
    GTEST_SKIP() << "security.selinux cannot be set here: "
                 << g_strerror(errno);
  ASSERT_EQ(access_as(named, named, {}, path), "r-");
  ASSERT_EQ(access_as(65534, 65534, {}, path), "--");

  const int result = run_as(65534, 65534, {}, [&] {
    return zv_conf_synch(conf) == ZV_CONF_OK ? 0 : 1;
  });
  ASSERT_GE(result, 0);
  if (result == 0) {
    EXPECT_EQ(status_of(path).st_uid, 65534u);
    EXPECT_EQ(attribute(path, "security.selinux"),
              std::string(label, sizeof label));
    // The saver owns a file it may do nothing with, as before; root keeps
    // its bits through an entry, the named user its read, and root's group,
    // which the saver cannot keep as the file's, its nothing.
    EXPECT_EQ(attribute(path, "system.posix_acl_access"),
              acl({{user_obj, 0, no_id},
                   {user, 6, 0},
                   {user, 4, named},
                   {group_obj, 0, no_id},
                   {0x08, 0, 0},
                   {mask, 6, no_id},
                   {other, 0, no_id}}));
  } else {
    // Refused as a whole: the label could not be given.
    EXPECT_EQ(attribute(path, "system.posix_acl_access"), file_acl);
  }
  EXPECT_EQ(access_as(named, named, {}, path), "r-");
  EXPECT_EQ(access_as(65534, 65534, {}, path), "--");
  EXPECT_EQ(read_file(path), stored);
  EXPECT_TRUE(leftovers(dir.path(), "closed.conf").empty());
}

// fs.protected_symlinks, set to value while it lives where it was not, and
// back again; why it cannot be, in why.
class ProtectedSymlinks {
public:
  explicit ProtectedSymlinks(char value) {
    before_ = read_setting();
    if (before_ == 0) {
      why_ = "fs.protected_symlinks cannot be read here";
      return;
    }
    if (before_ != value && !write_setting(value))
      why_ = std::string("fs.protected_symlinks cannot be set: ") +
             g_strerror(errno);
    else if (before_ != value)
      changed_ = true;
  }
  ~ProtectedSymlinks() {
    if (changed_)
      write_setting(before_);
  }
  const std::string &why() const { return why_; }

private:
  static constexpr const char *setting = "/proc/sys/fs/protected_symlinks";
  static char read_setting() {
    char value = 0;
    const int fd = open(setting, O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && read(fd, &value, 1) != 1)
      value = 0;
    if (fd >= 0)
      close(fd);
    return value;
  }
  static bool write_setting(char value) {
    const int fd = open(setting, O_WRONLY | O_CLOEXEC);
    const bool done = fd >= 0 && write(fd, &value, 1) == 1;
    if (fd >= 0)
      close(fd);
    return done;
  }
  char before_ = 0;
  bool changed_ = false;
  std::string why_;
};

TEST_F(SaveWithstands, LinksAreFollowedAsOpenFollowsThemAndALoopIsRefused) {
  // Under fs.protected_symlinks=1 a directory link in a sticky
  // world-writable directory, which open() follows, was refused ("Permission
  // denied"), since the directory was opened by a path that ended in the
  // link; and a link loop at the registered path was saved over.
  const std::string sticky = dir.file("stR");
  ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  std::string why = give_file(sticky, 54380, 54380);
  if (!why.empty())
    GTEST_SKIP() << why;
  const std::string real = dir.file("real");
  ASSERT_EQ(mkdir(real.c_str(), 0777), 0);
  ASSERT_TRUE(
      g_file_set_contents((real + "/c.conf").c_str(), stored, -1, nullptr));
  const std::string link = sticky + "/dl";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), 54381, 54381), 0) << g_strerror(errno);

  {
    const ProtectedSymlinks on('1');
    if (!on.why().empty())
      GTEST_SKIP() << on.why();
    const std::string through = link + "/c.conf";
    const int opened = open(through.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(opened, 0) << "open() does not follow it either: "
                         << g_strerror(errno);
    close(opened);
    ASSERT_TRUE(zv_conf_register(through.c_str()));
    ZvConf *conf = zv_conf_get(through.c_str());
    ASSERT_EQ(zv_conf_set_grp_str_value(conf, "net", "host", "changed"),
              ZV_CONF_OK);
    logs.clear();
    EXPECT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
    EXPECT_TRUE(logs.warnings().empty())
        << (logs.warnings().empty() ? "" : logs.warnings()[0]);
    EXPECT_NE(read_file(real + "/c.conf").find("changed"), std::string::npos);
    EXPECT_TRUE(S_ISLNK(status_of(link).st_mode));
  }

  // A loop: each name a link to the other.
  ZvConf *conf = registered("c.conf", stored);
  const std::string c = dir.file("c.conf"), x = dir.file("x");
  ASSERT_EQ(unlink(c.c_str()), 0);
  ASSERT_EQ(symlink("x", c.c_str()), 0);
  ASSERT_EQ(symlink("c.conf", x.c_str()), 0);
  logs.clear();
  EXPECT_EQ(zv_conf_synch(conf), ZV_CONF_ERROR);
  EXPECT_EQ(logs.warnings(),
            std::vector<std::string>{"Failed to replace file “" + c +
                                     "”: Too many levels of symbolic links"});
  EXPECT_TRUE(S_ISLNK(status_of(c).st_mode));
  EXPECT_TRUE(S_ISLNK(status_of(x).st_mode));
  EXPECT_TRUE(leftovers(dir.path(), "c.conf").empty());
  EXPECT_TRUE(leftovers(dir.path(), "x").empty());
}

// The append-only flag of a directory, set while it lives.
class AppendOnly {
public:
  explicit AppendOnly(const std::string &path) : path_(path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
      why_ = std::string("no file flags here: ") + g_strerror(errno);
    } else {
      flags |= FS_APPEND_FL;
      if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
        why_ = std::string("cannot make a directory append-only here: ") +
               g_strerror(errno);
    }
    if (fd >= 0)
      close(fd);
  }
  ~AppendOnly() {
    const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_APPEND_FL;
      (void)ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
      close(fd);
  }
  const std::string &why() const { return why_; }

private:
  std::string path_;
  std::string why_;
};

TEST_F(SaveWithstands, FailedSavesIntoAnAppendOnlyDirectoryLeaveNoData) {
  // In a directory where nothing can be renamed or removed (chattr +a),
  // each failed save left a full copy of the data: 12 saves of 1 MB, 13
  // files, 11,772 KiB.
  const std::string box = dir.file("box");
  ASSERT_EQ(mkdir(box.c_str(), 0755), 0);
  ASSERT_TRUE(
      g_file_set_contents((box + "/big.conf").c_str(), stored, -1, nullptr));
  ASSERT_TRUE(zv_conf_register((box + "/big.conf").c_str()));
  ZvConf *conf = zv_conf_get((box + "/big.conf").c_str());
  const std::string value(1 << 20, 'v');
  ASSERT_EQ(zv_conf_add_grp_str_value(conf, "net", "blob", value.c_str()),
            ZV_CONF_OK);
  const AppendOnly flag(box);
  if (!flag.why().empty())
    GTEST_SKIP() << flag.why();
  int failed = 0;
  for (int i = 0; i < 12; ++i)
    failed += zv_conf_synch(conf) == ZV_CONF_ERROR;
  EXPECT_EQ(failed, 12) << "the directory took a rename";
  off_t left = 0;
  const std::vector<std::string> temporaries = leftovers(box, "big.conf");
  for (const std::string &name : temporaries)
    left += status_of(box + "/" + name).st_size;
  EXPECT_EQ(left, 0) << "bytes in " << temporaries.size() << " temporary files";
  EXPECT_EQ(read_file(box + "/big.conf"), stored);
  RecordProperty("temporary_files", static_cast<int>(temporaries.size()));
}

// Tests that need no other user.
class SaveNames : public ZvTest {};

TEST_F(SaveNames, ACutNameKeepsWholeUTF8Characters) {
  // "a" and 127 "é" (255 bytes) gave a temporary name that was invalid
  // UTF-8 at byte 240: the cut fell inside a character.
  const std::string why = strace_unusable(ZVCONF_SAVE_OP);
  if (!why.empty())
    GTEST_SKIP() << why;
  std::string name = "a";
  for (int i = 0; i < 127; ++i)
    name += "\xc3\xa9";
  ASSERT_EQ(name.size(), 255u);
  const std::string file = dir.write(name, stored);
  const TracedRun run = run_traced({ZVCONF_SAVE_OP, file, "synch"}, save_calls);
  ASSERT_TRUE(run.ran && run.exit_code == 0) << run.err << run.out;
  ASSERT_EQ(tagged(run.out, "result"), std::vector<std::string>{"0"});
  std::string created;
  for (const Syscall &c : run.window)
    if (is_open(c) && c.args.find("O_CREAT") != std::string::npos)
      created = quoted(c.args).back();
  ASSERT_FALSE(created.empty()) << "no temporary file created";
  EXPECT_LE(created.size(), 255u);
  EXPECT_TRUE(g_utf8_validate(created.data(),
                              static_cast<gssize>(created.size()), nullptr))
      << created;
  EXPECT_EQ(temp_kind(created, name), TempKind::fixed) << created;
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
}

TEST_F(SaveNames, AFailureNamesTheTemporaryFileFromThePathAsGiven) {
  // A file registered by a bare name was reported as
  // "Failed to create file “./.a.conf.zvsave”", a "./" the caller never
  // wrote and GLib never shows.
  const std::string why = prepare_unprivileged(dir);
  if (!why.empty())
    GTEST_SKIP() << why;
  dir.write("a.conf", stored);
  ASSERT_EQ(chmod(dir.file("a.conf").c_str(), 0644), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  const std::string report = run_unprivileged([&] {
    if (chdir(dir.path().c_str()) != 0)
      return std::string("cannot enter ") + dir.path();
    // Registered by whoever saves, as a service registers its own file.
    if (!zv_conf_register("a.conf"))
      return std::string("cannot register a.conf");
    logs.clear();
    const gint result = zv_conf_synch(zv_conf_get("a.conf"));
    GError *error = nullptr;
    g_file_set_contents("a.conf", stored, -1, &error);
    const std::string glib = glib_message(error);
    std::string out = std::to_string(result) + "\n" + glib + "\n";
    for (const std::string &w : logs.warnings())
      out += w + "\n";
    return out;
  });
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::istringstream lines(report);
  std::string result, glib, warning;
  std::getline(lines, result);
  std::getline(lines, glib);
  std::getline(lines, warning);
  ASSERT_EQ(result, "-1") << report;
  EXPECT_EQ(warning, "Failed to create file “.a.conf.zvsave”: " +
                         std::string(g_strerror(EACCES)));
  EXPECT_EQ(mask_temp_name(warning), mask_temp_name(glib));
}

TEST_F(SaveNames, ANewFileEndsAsGLibsCreationWouldMakeIt) {
  // Created owner-only and given its mode once locked, a new file must
  // still end with exactly what GLib's creation with 0666 gives: the
  // umask's mode, or in a directory with a default ACL that ACL's.
  const std::string default_acl = acl({{user_obj, 7, no_id},
                                       {user, 6, 54321},
                                       {group_obj, 4, no_id},
                                       {mask, 7, no_id},
                                       {other, 4, no_id}});
  const std::string narrow_default =
      acl({{user_obj, 6, no_id}, {group_obj, 0, no_id}, {other, 0, no_id}});
  const struct {
    const char *what;
    mode_t umask_bits;
    const std::string *default_acl; // null: none
  } cases[] = {
      {"umask 022", 022, nullptr},
      {"umask 077", 077, nullptr},
      {"umask 002", 002, nullptr},
      {"a default ACL with a named entry", 022, &default_acl},
      {"a default ACL that a mode says", 000, &narrow_default},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sub = dir.file("d" + std::to_string(n++));
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    if (c.default_acl != nullptr) {
      const std::string no_acl = give_acl(sub, *c.default_acl, true);
      if (!no_acl.empty())
        GTEST_SKIP() << no_acl;
    }
    const std::string ours = sub + "/ours.conf";
    ASSERT_TRUE(g_file_set_contents(ours.c_str(), stored, -1, nullptr));
    ASSERT_TRUE(zv_conf_register(ours.c_str()));
    ASSERT_EQ(unlink(ours.c_str()), 0);
    const mode_t previous = umask(c.umask_bits);
    const gint result = zv_conf_synch(zv_conf_get(ours.c_str()));
    const std::string glibs = sub + "/glibs.conf";
    const gboolean glib_made =
        g_file_set_contents_full(glibs.c_str(), stored, -1,
                                 G_FILE_SET_CONTENTS_CONSISTENT, 0666, nullptr);
    umask(previous);
    ASSERT_EQ(result, ZV_CONF_OK);
    ASSERT_TRUE(glib_made);
    EXPECT_EQ(status_of(ours).st_mode & 07777,
              status_of(glibs).st_mode & 07777);
    EXPECT_EQ(attribute(ours, "system.posix_acl_access"),
              attribute(glibs, "system.posix_acl_access"));
  }
}

} // namespace
