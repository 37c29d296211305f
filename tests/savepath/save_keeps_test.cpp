// What a save keeps of the file it replaces (owner and group, ACL, extended
// attributes, the mode while others read it), what it refuses to replace,
// and the temporary files of dead savers that a registration removes while
// a live saver's stay.
// SPDX-License-Identifier: MIT
#include "support/acl.hpp"
#include "support/fixtures.hpp"
#include "support/temp_names.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <thread>

using namespace zvtest;

namespace {

const char *const stored = "[net]\nhost=example.org\nport=8080\n";

// rw for nobody through a named entry; the owning group only reads, but the
// mask, which the mode's group bits show, is rw.
const std::string nobody_rw_acl = acl({{user_obj, 6, no_id},
                                       {user, 6, 65534},
                                       {group_obj, 4, no_id},
                                       {mask, 6, no_id},
                                       {other, 0, no_id}});

// The file's access ACL; empty when it has none.
std::string acl_of(const std::string &path) {
  return attribute(path, "system.posix_acl_access").value_or("");
}

class SaveKeeps : public ZvTest {};

TEST_F(SaveKeeps, RootKeepsTheOwnerAndGroup) {
  // A save by root gave a daemon's file to root:root, and the daemon could
  // no longer read its settings.
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to give a file to another owner";
  const struct {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } cases[] = {
      {65534, 65534, 0640}, // nobody:nogroup, as the report had it
      {0, 65534, 02640},    // set-gid survives the change of group
      {65534, 0, 0604},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.uid << ":" << c.gid << " " << std::oct << c.mode);
    const std::string name = "owned" + std::to_string(n++) + ".conf";
    ZvConf *conf = registered(name, stored);
    const std::string path = dir.file(name);
    if (chown(path.c_str(), c.uid, c.gid) != 0)
      // Root of a user namespace that maps no such uid.
      GTEST_SKIP() << "cannot give a file to " << c.uid << ":" << c.gid << ": "
                   << g_strerror(errno);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    for (int round = 0; round < 2; ++round) {
      // Once by a deletion, once by zv_conf_synch: both save.
      if (round == 0)
        ASSERT_EQ(zv_conf_delete_param_name(conf, "net", "port"), ZV_CONF_OK);
      else
        ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
      const struct stat st = status_of(path);
      EXPECT_EQ(st.st_uid, c.uid);
      EXPECT_EQ(st.st_gid, c.gid);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
  }
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(SaveKeeps,
       TheACLAndExtendedAttributesButNotThoseThatVouchForTheOldContent) {
  // One save dropped an ACL and every extended attribute, and with them the
  // security labels.
  ZvConf *conf = registered("attrs.conf", stored);
  const std::string path = dir.file("attrs.conf");
  struct Attribute {
    const char *name;
    std::string value;
    bool kept;
    const char *needs; // why it may be impossible to set here
  };
  // A file capability, version 2: a set of capabilities for what the old
  // bytes were.
  const std::string capability("\x01\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00"
                               "\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                               20);
  const Attribute attributes[] = {
      {"system.posix_acl_access", nobody_rw_acl, true, "POSIX ACLs"},
      {"user.zvconf-label", "kept", true, "user. attributes"},
      {"user.zvconf-empty", "", true, "user. attributes"}, // empty, not lost
      {"trusted.zvconf-label", "kept too", true, "root, trusted. attributes"},
      {"security.capability", capability, false, "root"},
      {"security.ima", std::string("\x03\x02\x04\x00", 4), false,
       "root, security.ima"},
      {"trusted.overlay.origin", "old", false, "root"},
  };
  ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  std::vector<const Attribute *> set;
  std::string not_tested;
  for (const Attribute &a : attributes) {
    if (setxattr(path.c_str(), a.name, a.value.data(), a.value.size(), 0) == 0)
      set.push_back(&a);
    else
      not_tested += std::string(" ") + a.name + " (needs " + a.needs + ": " +
                    g_strerror(errno) + ")";
  }
  if (set.empty())
    GTEST_SKIP() << "no attribute can be set here:" << not_tested;
  const mode_t mode = status_of(path).st_mode & 07777;

  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  EXPECT_EQ(read_file(path), stored);
  for (const Attribute *a : set) {
    SCOPED_TRACE(a->name);
    const auto value = attribute(path, a->name);
    EXPECT_EQ(value.has_value(), a->kept);
    if (a->kept) {
      EXPECT_EQ(value, a->value);
    }
  }
  EXPECT_EQ(status_of(path).st_mode & 07777, mode);
  EXPECT_TRUE(logs.messages().empty());
  if (!not_tested.empty()) {
    RecordProperty("not_tested", not_tested);
    zvtest::verbose() << "not set here, so not tested:" << not_tested << "\n";
  }
}

TEST_F(SaveKeeps, ANewFileGetsNoACLItsDirectoryDidNotGiveIt) {
  // The directory's default ACL reaches only files that are new: a saved
  // file without an ACL of its own gets none from it.
  const std::string default_acl = acl({{user_obj, 6, no_id},
                                       {user, 6, 65534},
                                       {group_obj, 4, no_id},
                                       {mask, 6, no_id},
                                       {other, 0, no_id}});
  ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
  if (const std::string no_acl = give_acl(dir.file("d"), default_acl, true);
      !no_acl.empty())
    GTEST_SKIP() << no_acl;
  // Made after it, but with the ACL it inherited taken away: a file with
  // none of its own.
  ZvConf *kept = registered("d/plain.conf", stored);
  // Not there when it is saved: a new file, which the default ACL reaches.
  ZvConf *fresh = registered("d/new.conf", stored);
  ASSERT_EQ(unlink(dir.file("d/new.conf").c_str()), 0);
  ASSERT_EQ(
      removexattr(dir.file("d/plain.conf").c_str(), "system.posix_acl_access"),
      0);
  ASSERT_EQ(chmod(dir.file("d/plain.conf").c_str(), 0640), 0);

  ASSERT_EQ(zv_conf_synch(kept), ZV_CONF_OK);
  ASSERT_EQ(zv_conf_synch(fresh), ZV_CONF_OK);
  EXPECT_FALSE(attribute(dir.file("d/plain.conf"), "system.posix_acl_access"))
      << "the saved file gained an ACL";
  EXPECT_EQ(status_of(dir.file("d/plain.conf")).st_mode & 07777, 0640u);
  EXPECT_TRUE(attribute(dir.file("d/new.conf"), "system.posix_acl_access"))
      << "a new file did not get the directory's ACL";
}

TEST_F(SaveKeeps,
       ADeviceFIFOOrDirectoryBehindASwappedLinkIsRefusedAndUntouched) {
  // With the path masked by a link to a device after registration, a save
  // returned 0 and put a regular file 0644 in the node's place.
  const struct {
    const char *what;
    mode_t type;
    bool needs_root;
  } cases[] = {
      {"character device", S_IFCHR, true},
      {"block device", S_IFBLK, true},
      {"fifo", S_IFIFO, false},
      {"directory", S_IFDIR, false},
  };
  int n = 0;
  std::string not_tested; // cases that need root
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0) {
      not_tested += std::string(not_tested.empty() ? "" : ", ") + c.what;
      zvtest::verbose() << "not tested without root: " << c.what << "\n";
      continue;
    }
    const std::string sub = "swap" + std::to_string(n++);
    ASSERT_EQ(mkdir(dir.file(sub).c_str(), 0755), 0);
    ZvConf *conf = registered(sub + "/p.conf", stored);
    const std::string path = dir.file(sub + "/p.conf");
    const std::string node = dir.file(sub + "/node");
    // Numbers from the range set aside for local use: no real device.
    const dev_t number = makedev(240, 77);
    if (c.type == S_IFDIR) {
      ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
    } else if (mknod(node.c_str(), c.type | 0600, number) != 0) {
      // Devices need CAP_MKNOD, which root of a user namespace lacks.
      ASSERT_TRUE(c.needs_root && errno == EPERM) << g_strerror(errno);
      not_tested += std::string(not_tested.empty() ? "" : ", ") + c.what;
      zvtest::verbose() << "not tested, mknod refused: " << c.what << "\n";
      continue;
    }
    const struct stat before = status_of(node);
    // As ln -sf does it: a link made beside, renamed over the path.
    ASSERT_EQ(symlink("node", dir.file(sub + "/link").c_str()), 0);
    ASSERT_EQ(rename(dir.file(sub + "/link").c_str(), path.c_str()), 0);
    logs.clear();

    EXPECT_EQ(zv_conf_synch(conf), ZV_CONF_ERROR);
    EXPECT_EQ(zv_conf_delete_param_name(conf, "net", "port"), ZV_CONF_ERROR);
    const std::string refusal =
        "Failed to replace file “" + node + "”: Not a regular file";
    EXPECT_EQ(logs.warnings(), (std::vector<std::string>{refusal, refusal}));
    const struct stat after = status_of(node);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(entries(dir.file(sub)),
              (std::vector<std::string>{"node", "p.conf"}));
  }
  if (!not_tested.empty())
    RecordProperty("not_tested_without_root", not_tested);
}

// Runs as root, saving while nobody reads: the file must be readable by
// another uid at every moment.
class SaveKeepsAcrossUsers : public Unprivileged<SaveKeeps> {
protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP()
          << "needs root, to act as a user other than the file's owner";
    Unprivileged<SaveKeeps>::SetUp();
  }
};

TEST_F(SaveKeepsAcrossUsers,
       OtherUsersAreNeverRefusedWhileAUmask077ProcessSaves) {
  // The temporary file was 0600 until a chmod after the rename: 75,815
  // refused reads by another uid during 1,500 saves.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ZvConf *conf = registered("shared.conf", stored);
  const std::string path = dir.file("shared.conf");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);

  auto *flags = static_cast<std::atomic<long> *>(
      mmap(nullptr, 3 * sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
           MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(flags, MAP_FAILED);
  std::atomic<long> &stop = flags[0], &reads = flags[1], &refused = flags[2];
  new (&stop) std::atomic<long>(0);
  new (&reads) std::atomic<long>(0);
  new (&refused) std::atomic<long>(0);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0)
      _exit(3);
    while (stop == 0) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0)
        close(fd);
      else if (errno == EACCES)
        ++refused;
      ++reads;
    }
    _exit(0);
  }
  for (int wait = 0; reads == 0 && wait < 50000; ++wait)
    usleep(100);

  const mode_t previous = umask(077);
  int failed = 0;
  for (int i = 0; i < 1000; ++i) {
    zv_conf_set_grp_int_value(conf, "net", "port", i);
    failed += zv_conf_synch(conf) != ZV_CONF_OK;
  }
  umask(previous);
  stop = 1;
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  zvtest::verbose() << "1000 saves under umask 077, " << reads
                    << " reads by uid "
                    << "65534, " << refused << " refused\n";
  RecordProperty("reads", std::to_string(reads));
  RecordProperty("refused", std::to_string(refused));
  EXPECT_EQ(failed, 0);
  EXPECT_GT(reads, 1000) << "the reader hardly ran";
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(status_of(path).st_mode & 07777, 0644u);
  munmap(flags, 3 * sizeof(std::atomic<long>));
}

TEST_F(SaveKeepsAcrossUsers,
       ASaverThatCannotKeepTheGroupGivesItNoMoreThanOthers) {
  // Saved by a user who may not give the file back to root's group, the
  // new file's group is the saver's: the group bits, meant for another
  // group, must not open it to the saver's group. (The old owner keeps
  // its bits through an ACL entry where the file system has ACLs.)
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ZvConf *conf = registered("rootgroup.conf", stored);
  const std::string path = dir.file("rootgroup.conf");
  ASSERT_EQ(chmod(path.c_str(), 0664), 0); // root:root, group rw, others r
  const std::string report = run_unprivileged([&] {
    return std::to_string(zv_conf_synch(conf)) + " " +
           std::to_string(logs.warnings().size());
  });
  EXPECT_EQ(report, "0 0");
  const struct stat st = status_of(path);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  // A member of the saver's group may do what others may, and no more.
  EXPECT_EQ(access_as(54330, 65534, {}, path), "r-");
  EXPECT_EQ(access_as(54331, 54331, {}, path), "r-");
  const std::string entries = acl_of(path);
  if (entries.empty()) {
    // No ACL here: the mode alone says it. The saver, as others, read.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
  } else {
    // The saver owns it with what it had, as others: r. root, the old
    // owner, keeps rw through an entry of its own, and so does root's
    // group; the group:: entry has what others have.
    EXPECT_EQ(entries, acl({{user_obj, 4, no_id},
                            {user, 6, 0},
                            {group_obj, 4, no_id},
                            {0x08, 6, 0},
                            {mask, 6, no_id},
                            {other, 4, no_id}}));
    EXPECT_EQ(st.st_mode & 07777, 0464u);
  }
  EXPECT_EQ(read_file(path), stored);
}

TEST_F(SaveKeepsAcrossUsers, RegistrationLeavesADirectoryItCannotWriteAlone) {
  // A reader of someone else's settings may register them; it removes
  // nothing there, and says nothing about it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir.write("theirs.conf", stored);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  const std::string left = dir.write(fixed_temp_name("theirs.conf"), "partial");
  ASSERT_EQ(chmod(left.c_str(), 0644), 0);
  const std::string report = run_unprivileged([&] {
    const gboolean registered = zv_conf_register(path.c_str());
    return std::to_string(registered) + " " +
           std::to_string(logs.messages().size());
  });
  EXPECT_EQ(report, "1 0");
  EXPECT_TRUE(file_exists(left));
}

// A registration removes the temporary files of the registered file that
// no saver holds locked, under the fixed name and the series, and nothing
// else: no live saver's, nothing that is not a regular file, nothing of
// another naming, and no random-named one (those it never looks for).
TEST_F(SaveKeeps, RegistrationRemovesOnlyTheUnlockedTemporaryFilesOfItsFile) {
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("links").c_str(), 0755), 0);
  dir.write("real/p.conf", stored);
  dir.write("outside", "not a temporary file");
  enum Kind { File, Locked, Link, Directory, Fifo };
  const struct {
    std::string name;
    Kind kind;
    bool removed;
  } cases[] = {
      {fixed_temp_name("p.conf"), File, true},
      {series_temp_name("p.conf", 1), File, true},
      {series_temp_name("p.conf", 2), Locked, false}, // a live saver's
      {series_temp_name("p.conf", 3), Link, false},
      {series_temp_name("p.conf", 4), Directory, false},
      {series_temp_name("p.conf", 5), Fifo, false},
      {series_temp_name("p.conf", 8), File, true},
      {random_temp_name("p.conf", "Ab12Cd"), File, false}, // never looked for
      {fixed_temp_name("p.conf") + "-9", File, false},
      {fixed_temp_name("p.conf") + "-0", File, false},
      {fixed_temp_name("p.conf") + "-10", File, false},
      {fixed_temp_name("p.conf") + "x", File, false},
      {"p.conf.Ab12Cd", File, false}, // GLib's naming: maybe a user's file
      {fixed_temp_name("q.conf"), File, false}, // another file's
      {"p.conf.zvsave", File, false},
  };
  int live = -1;
  for (const auto &c : cases) {
    const std::string path = dir.file("real/" + c.name);
    switch (c.kind) {
    case Link:
      ASSERT_EQ(symlink(dir.file("outside").c_str(), path.c_str()), 0);
      break;
    case Directory:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      break;
    case Fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
    case File:
    case Locked:
      dir.write("real/" + c.name, "partial");
      if (c.kind == Locked) {
        live = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(live, 0);
        ASSERT_EQ(flock(live, LOCK_EX), 0);
      }
      break;
    }
  }

  // Through a link: the temporary files are beside the file it names.
  ASSERT_EQ(symlink("../real/p.conf", dir.file("links/p.conf").c_str()), 0);
  ASSERT_TRUE(zv_conf_register(dir.file("links/p.conf").c_str()));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    struct stat st;
    EXPECT_EQ(lstat(dir.file("real/" + c.name).c_str(), &st) != 0, c.removed);
  }
  EXPECT_EQ(read_file(dir.file("outside")), "not a temporary file");
  EXPECT_EQ(read_file(dir.file("real/p.conf")), stored);

  // Once its saver is gone, the next registration removes it too, when the
  // fixed name is there to send it looking.
  close(live);
  dir.write("real/" + fixed_temp_name("p.conf"), "partial");
  ASSERT_TRUE(zv_conf_register(dir.file("real/p.conf").c_str()));
  EXPECT_FALSE(file_exists(dir.file("real/" + series_temp_name("p.conf", 2))));
  EXPECT_FALSE(file_exists(dir.file("real/" + fixed_temp_name("p.conf"))));
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(SaveKeeps, ConcurrentRegistrationsNeverRemoveALiveSaversFile) {
  // A registration in one process while another saves: the saver's
  // temporary file must survive from its creation to its rename, however
  // the two interleave.
  ZvConf *conf = registered("busy.conf", stored);
  const std::string path = dir.file("busy.conf");
  auto *done = static_cast<std::atomic<int> *>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
           MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(done, MAP_FAILED);
  new (done) std::atomic<int>(0);
  const pid_t saver = fork();
  ASSERT_GE(saver, 0);
  if (saver == 0) {
    int failed = 0;
    for (int i = 0; i < 2000; ++i) {
      zv_conf_set_grp_int_value(conf, "net", "port", i);
      failed += zv_conf_synch(conf) != ZV_CONF_OK;
    }
    *done = 1;
    _exit(std::min(failed, 100));
  }
  int registrations = 0;
  while (*done == 0) {
    // A fresh name for the same file each time: the registry keeps every
    // name it has seen.
    const std::string link = dir.file("r" + std::to_string(registrations));
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    ASSERT_TRUE(zv_conf_register(link.c_str()));
    ++registrations;
  }
  int status = 0;
  ASSERT_EQ(waitpid(saver, &status, 0), saver);
  ASSERT_TRUE(WIFEXITED(status));
  zvtest::verbose() << "2000 saves against " << registrations
                    << " registrations of the same file: "
                    << WEXITSTATUS(status) << " failed\n";
  RecordProperty("registrations", registrations);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a save lost its temporary file";
  EXPECT_GT(registrations, 10);
  EXPECT_EQ(leftovers(dir.path(), "busy.conf"), std::vector<std::string>{});
  munmap(done, sizeof(std::atomic<int>));
}

} // namespace

namespace {

TEST_F(SaveKeeps, ANameAtTheLengthLimitSavesAndItsLeftoversAreFound) {
  // A temporary name made by adding to a 250-byte name would pass the
  // 255-byte limit; the library's is cut to fit, and a registration still
  // recognises it.
  const std::string name(250, 'n');
  ZvConf *conf = registered(name, stored);
  ASSERT_EQ(zv_conf_set_grp_str_value(conf, "net", "host", "long.example"),
            ZV_CONF_OK);
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  EXPECT_NE(read_file(dir.file(name)).find("long.example"), std::string::npos);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});

  // The longest of the names, the random one, just fits.
  ASSERT_EQ(random_temp_name(name, "Ab12Cd").size(), 255u);
  // What saves killed before their rename leave: the name's prefix as long
  // as fits, then the library's tag.
  dir.write(fixed_temp_name(name), "partial");
  dir.write(series_temp_name(name, 1), "partial");
  ASSERT_TRUE(zv_conf_register((dir.path() + "/./" + name).c_str()));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
  EXPECT_TRUE(logs.messages().empty());
}

} // namespace

namespace {

TEST_F(SaveKeeps, AnAttributeListThatChangesDuringSavesNeverCostsTheACL) {
  // While another program added and removed a user. attribute, the list's
  // size changed between the two listxattr calls, the copy was skipped, and
  // the file lost its ACL and gave the owning group the mask's write bit.
  ZvConf *conf = registered("toggled.conf", stored);
  const std::string path = dir.file("toggled.conf");
  // u:65534:rw-, g::r--, m::rw-: the mode shows group rw, the group reads.
  ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  if (const std::string no_acl = give_acl(path, nobody_rw_acl); !no_acl.empty())
    GTEST_SKIP() << no_acl;
  if (setxattr(path.c_str(), "user.zvconf-toggle", "x", 1, 0) != 0)
    GTEST_SKIP() << "no user. attributes here: " << g_strerror(errno);

  std::atomic<bool> stop{false};
  std::atomic<long> toggles{0};
  std::thread toggler([&] {
    while (!stop) {
      // The saved file is a new inode each time: toggle whatever is there.
      (void)setxattr(path.c_str(), "user.zvconf-toggle", "x", 1, 0);
      (void)removexattr(path.c_str(), "user.zvconf-toggle");
      ++toggles;
    }
  });
  int failed = 0;
  int lost = 0;
  for (int i = 0; i < 2000 && lost == 0; ++i) {
    failed += zv_conf_synch(conf) != ZV_CONF_OK;
    lost += acl_of(path) != nobody_rw_acl ||
            (status_of(path).st_mode & 07777) != 0660;
  }
  stop = true;
  toggler.join();
  zvtest::verbose() << "2000 saves against " << toggles
                    << " attribute toggles: " << lost << " lost the ACL\n";
  RecordProperty("toggles", std::to_string(toggles));
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_GT(toggles, 0);
}

TEST_F(SaveKeeps, APathOfMoreThan4080BytesIsSavedAsGLibSavesIt) {
  // The temporary file's path was the target's plus 15 bytes, so paths of
  // 4,081 to 4,088 bytes, which GLib saves, failed with "File name too
  // long". The save now works in the directory, whatever its path's length.
  const size_t wanted = 4085;
  std::string path = dir.path();
  while (path.size() + 1 + 200 + 1 + 20 < wanted) {
    path += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path.size();
  }
  path += "/" + std::string(wanted - path.size() - 1, 'f');
  ASSERT_EQ(path.size(), wanted);
  ASSERT_TRUE(g_file_set_contents(path.c_str(), stored, -1, nullptr))
      << "GLib's own save of the path";
  ASSERT_TRUE(zv_conf_register(path.c_str()));
  ZvConf *conf = zv_conf_get(path.c_str());
  ASSERT_EQ(zv_conf_set_grp_str_value(conf, "net", "host", "long.example"),
            ZV_CONF_OK);
  EXPECT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  EXPECT_TRUE(logs.warnings().empty())
      << (logs.warnings().empty() ? "" : logs.warnings()[0]);
  EXPECT_NE(read_file(path).find("long.example"), std::string::npos);
  EXPECT_EQ(entries(path.substr(0, path.rfind('/'))).size(), 1u);
}

// Tests that switch to other uids, which only root may do.
using SaveKeepsAsRoot = AsOtherUsers<SaveKeeps>;

TEST_F(SaveKeepsAsRoot, AnAttributeTheSaverCannotReadIsLeftOutNotWrittenEmpty) {
  // The file was made 0600 by root after the service registered it: the
  // service can still list its attributes but not read them, and the save
  // wrote user.note as an empty value.
  ZvConf *conf = registered("noted.conf", stored);
  const std::string path = dir.file("noted.conf");
  if (setxattr(path.c_str(), "user.note", "hello", 5, 0) != 0)
    GTEST_SKIP() << "no user. attributes here: " << g_strerror(errno);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  const std::string report =
      run_unprivileged([&] { return std::to_string(zv_conf_synch(conf)); });
  EXPECT_EQ(report, "0");
  const auto value = attribute(path, "user.note");
  EXPECT_FALSE(value) << "written as \"" << value.value_or("") << "\"";
  EXPECT_EQ(read_file(path), stored);
}

TEST_F(SaveKeepsAsRoot,
       AGroupMembersSaveLeavesTheOldOwnerWhatItHadAndNobodyMore) {
  // An admin in the file's group saved a service's 0640 file: the file
  // became the admin's, and the service could no longer read its settings.
  const uid_t service = 54322, admin = 54321;
  const gid_t shared = 54400, admins = 54401;
  const struct {
    const char *what;
    std::string old_acl; // empty: none
    std::string new_acl;
  } cases[] = {
      {"no ACL", "",
       acl({{user_obj, 4, no_id},
            {user, 6, service},
            {group_obj, 4, no_id},
            {mask, 6, no_id},
            {other, 0, no_id}})},
      {"named entries wider and narrower than the mask",
       acl({{user_obj, 6, no_id},
            {user, 6, 54323}, // wider than the mask: it only reads
            {user, 0, 54324}, // narrower: it has nothing
            {group_obj, 6, no_id},
            {0x08, 4, 54402},
            {mask, 4, no_id},
            {other, 0, no_id}}),
       acl({{user_obj, 4, no_id},
            {user, 6, service},
            {user, 4, 54323},
            {user, 0, 54324},
            {group_obj, 4, no_id},
            {0x08, 4, 54402},
            {mask, 6, no_id},
            {other, 0, no_id}})},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "service" + std::to_string(n++) + ".conf";
    ZvConf *conf = registered(name, stored);
    const std::string path = dir.file(name);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const std::string why = give_file(path, service, shared);
    if (!why.empty())
      GTEST_SKIP() << why;
    if (!c.old_acl.empty()) {
      const std::string no_acl = give_acl(path, c.old_acl);
      if (!no_acl.empty())
        GTEST_SKIP() << no_acl;
    }
    // Who may do what before: the service, a named user, a member of the
    // file's group, a stranger.
    const struct {
      uid_t uid;
      gid_t gid;
    } people[] = {{service, 54409},
                  {54323, 54409},
                  {54324, 54409},
                  {54325, shared},
                  {54326, 54409}};
    std::vector<std::string> before;
    for (const auto &p : people)
      before.push_back(access_as(p.uid, p.gid, {}, path));
    ASSERT_EQ(before[0], "rw");

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const gid_t groups[] = {shared};
      if (setgroups(1, groups) != 0 || setgid(admins) != 0 ||
          setuid(admin) != 0)
        _exit(9);
      _exit(zv_conf_synch(conf) == ZV_CONF_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const struct stat st = status_of(path);
    EXPECT_EQ(st.st_uid, admin) << "the admin may not give the file away";
    EXPECT_EQ(st.st_gid, shared);
    // The admin, who read as a member of the group, owns it and still only
    // reads; the group bits show the mask.
    EXPECT_EQ(st.st_mode & 07777, 0460u);
    EXPECT_EQ(acl_of(path), c.new_acl);
    for (size_t i = 0; i < std::size(people); ++i) {
      SCOPED_TRACE(people[i].uid);
      EXPECT_EQ(access_as(people[i].uid, people[i].gid, {}, path), before[i]);
    }
    EXPECT_EQ(read_file(path), stored);
  }
}

TEST_F(SaveKeepsAsRoot,
       ALinkInAStickyWorldWritableDirectoryIsFollowedOnlyAsTheKernelWould) {
  // Root's save of a name in a directory like /tmp, where another user had
  // planted it as a link, replaced the link's target: any file root can
  // write, kept with its owner and mode.
  const struct {
    const char *what;
    uid_t link_owner;
    uid_t dir_owner;
    bool followed;
  } cases[] = {
      {"planted by another user", 65534, 0, false},
      {"the saver's own", 0, 0, true},
      {"the directory owner's", 65534, 65534, true},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sticky = dir.file("sticky" + std::to_string(n++));
    ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    std::string why = give_file(sticky, c.dir_owner, 0);
    if (!why.empty())
      GTEST_SKIP() << why;
    const std::string victim = sticky + "-victim";
    ASSERT_TRUE(g_file_set_contents(victim.c_str(), stored, -1, nullptr));
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    const std::string link = sticky + "/app.conf";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, 0), 0) << g_strerror(errno);
    ASSERT_TRUE(zv_conf_register(link.c_str()));
    ZvConf *conf = zv_conf_get(link.c_str());
    ASSERT_EQ(zv_conf_set_grp_str_value(conf, "net", "host", "changed"),
              ZV_CONF_OK);
    const struct stat before = status_of(victim);
    logs.clear();

    const gint result = zv_conf_synch(conf);
    const struct stat link_after = status_of(link);
    EXPECT_TRUE(S_ISLNK(link_after.st_mode)) << "the link was replaced";
    EXPECT_EQ(entries(sticky), std::vector<std::string>{"app.conf"});
    if (c.followed) {
      EXPECT_EQ(result, ZV_CONF_OK);
      EXPECT_TRUE(logs.warnings().empty());
      EXPECT_NE(read_file(victim).find("changed"), std::string::npos);
    } else {
      EXPECT_EQ(result, ZV_CONF_ERROR);
      EXPECT_EQ(logs.warnings(),
                std::vector<std::string>{"Failed to replace file “" + link +
                                         "”: Permission denied"});
      EXPECT_EQ(read_file(victim), stored);
      EXPECT_EQ(status_of(victim).st_ino, before.st_ino);
    }
  }
}

} // namespace

namespace {

TEST_F(SaveKeeps, ARandomNamedLeftoverSurvivesRegistrationsAsTheHeaderSays) {
  // A saver takes a random name only when the fixed name and the whole
  // series are taken (or on a file system without flock); a registration
  // never looks for those, so one that a killed saver left stays, and so
  // does a series file when the fixed name is gone. Only the zvconf tool's
  // writing commands, which may list the directory, remove them.
  ZvConf *conf = registered("rare.conf", stored);
  const std::string random = random_temp_name("rare.conf", "Ab12Cd");
  const std::string series = series_temp_name("rare.conf", 3);
  dir.write(random, "partial");
  dir.write(series, "partial");
  ASSERT_TRUE(zv_conf_register(dir.file("./rare.conf").c_str()));
  EXPECT_EQ(leftovers(dir.path(), "rare.conf"),
            (std::vector<std::string>{series, random}));
  // Saves leave them too: the fixed name is free.
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  EXPECT_EQ(leftovers(dir.path(), "rare.conf"),
            (std::vector<std::string>{series, random}));
  // With the fixed name there, the series is looked at, the random name
  // still not.
  dir.write(fixed_temp_name("rare.conf"), "partial");
  ASSERT_TRUE(zv_conf_register(dir.file(".//rare.conf").c_str()));
  EXPECT_EQ(leftovers(dir.path(), "rare.conf"),
            std::vector<std::string>{random});
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(SaveKeepsAsRoot, AnotherUsersLeftoverInAStickyDirectoryIsLeftAlone) {
  // In a directory like /tmp a file under the fixed name may be another
  // user's, which the saver can neither test nor remove: its registration
  // leaves it, and its saves go on with the series.
  const std::string sticky = dir.file("sticky");
  ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  const std::string path = sticky + "/mine.conf";
  ASSERT_TRUE(g_file_set_contents(path.c_str(), stored, -1, nullptr));
  const std::string foreign = sticky + "/" + fixed_temp_name("mine.conf");
  ASSERT_TRUE(g_file_set_contents(foreign.c_str(), "theirs", -1, nullptr));
  ASSERT_EQ(chmod(foreign.c_str(), 0600), 0);
  std::string why = give_file(path, 65534, 65534);
  if (why.empty())
    why = give_file(foreign, 54321, 54321);
  if (!why.empty())
    GTEST_SKIP() << why;
  // Registered by its owner only: root's registration would remove any
  // dead saver's file.
  const std::string report = run_unprivileged([&] {
    const gboolean registered = zv_conf_register(path.c_str());
    ZvConf *conf = zv_conf_get(path.c_str());
    const gint saved =
        conf == nullptr
            ? -99
            : zv_conf_set_grp_str_value(conf, "net", "host", "changed") +
                  zv_conf_synch(conf);
    return std::to_string(registered) + " " + std::to_string(saved) + " " +
           std::to_string(logs.messages().size());
  });
  EXPECT_EQ(report, "1 0 0");
  EXPECT_EQ(read_file(foreign), "theirs");
  EXPECT_EQ(status_of(foreign).st_uid, 54321u);
  EXPECT_NE(read_file(path).find("changed"), std::string::npos);
  EXPECT_EQ(leftovers(sticky, "mine.conf"),
            std::vector<std::string>{fixed_temp_name("mine.conf")});
}

} // namespace
