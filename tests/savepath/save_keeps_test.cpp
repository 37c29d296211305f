// What a save keeps of the file it replaces (owner and group, ACL, extended
// attributes, the mode while others read it), what it refuses to replace,
// and the temporary files of dead savers that a registration removes while
// a live saver's stay.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"

#include <fcntl.h>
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

using namespace zvtest;

namespace {

const char *const stored = "[net]\nhost=example.org\nport=8080\n";

struct stat status_of(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// An attribute's value; *present tells whether the file has it at all.
std::string attribute(const std::string &path, const char *name,
                      bool *present) {
  char value[512];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  *present = n >= 0;
  return n >= 0 ? std::string(value, static_cast<size_t>(n)) : "";
}

// An access ACL in the kernel's format: version 2, then (tag, permissions,
// id) entries, little-endian, sorted by tag and id.
std::string
acl(std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>> entries) {
  std::string blob = {2, 0, 0, 0};
  for (const auto &[tag, perm, id] : entries) {
    const unsigned char e[8] = {static_cast<unsigned char>(tag),
                                static_cast<unsigned char>(tag >> 8),
                                static_cast<unsigned char>(perm),
                                static_cast<unsigned char>(perm >> 8),
                                static_cast<unsigned char>(id),
                                static_cast<unsigned char>(id >> 8),
                                static_cast<unsigned char>(id >> 16),
                                static_cast<unsigned char>(id >> 24)};
    blob.append(reinterpret_cast<const char *>(e), sizeof e);
  }
  return blob;
}

constexpr uint16_t user_obj = 0x01, user = 0x02, group_obj = 0x04, mask = 0x10,
                   other = 0x20;
constexpr uint32_t no_id = 0xffffffff;

// rw for nobody through a named entry; the owning group only reads, but the
// mask, which the mode's group bits show, is rw.
const std::string nobody_rw_acl = acl({{user_obj, 6, no_id},
                                       {user, 6, 65534},
                                       {group_obj, 4, no_id},
                                       {mask, 6, no_id},
                                       {other, 0, no_id}});

class SaveKeeps : public ZvTest {};

TEST_F(SaveKeeps, RootKeepsTheOwnerAndGroup) {
  // A save by root gave a daemon's file to root:root, and the daemon could
  // no longer read its settings.
  if (geteuid() != 0)
    GTEST_SKIP() << "only root may give a file to another owner";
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
    bool present = false;
    const std::string value = attribute(path, a->name, &present);
    EXPECT_EQ(present, a->kept);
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
  if (setxattr(dir.file("d").c_str(), "system.posix_acl_default",
               default_acl.data(), default_acl.size(), 0) != 0)
    GTEST_SKIP() << "no default ACLs here: " << g_strerror(errno);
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
  bool present = true;
  attribute(dir.file("d/plain.conf"), "system.posix_acl_access", &present);
  EXPECT_FALSE(present) << "the saved file gained an ACL";
  EXPECT_EQ(status_of(dir.file("d/plain.conf")).st_mode & 07777, 0640u);
  attribute(dir.file("d/new.conf"), "system.posix_acl_access", &present);
  EXPECT_TRUE(present) << "a new file did not get the directory's ACL";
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
class SaveKeepsUnprivileged : public Unprivileged<SaveKeeps> {
protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root, to read as another user than the saver";
    Unprivileged<SaveKeeps>::SetUp();
  }
};

TEST_F(SaveKeepsUnprivileged,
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

TEST_F(SaveKeepsUnprivileged,
       ASaverThatCannotKeepTheGroupGivesItNoMoreThanOthers) {
  // Saved by a user who may not give the file back to root's group, the
  // new file's group is the saver's: the group bits, meant for another
  // group, must not open it to the saver's group.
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
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(read_file(path), stored);
}

TEST_F(SaveKeepsUnprivileged, RegistrationLeavesADirectoryItCannotWriteAlone) {
  // A reader of someone else's settings may register them; it removes
  // nothing there, and says nothing about it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir.write("theirs.conf", stored);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  const std::string left = dir.write(".theirs.conf.zvsave-Ab12Cd", "partial");
  ASSERT_EQ(chmod(left.c_str(), 0644), 0);
  const std::string report = run_unprivileged([&] {
    const gboolean registered = zv_conf_register(path.c_str());
    return std::to_string(registered) + " " +
           std::to_string(logs.messages().size());
  });
  EXPECT_EQ(report, "1 0");
  EXPECT_TRUE(file_exists(left));
}

// The library names its temporary files ".<name>.zvsave-" and six letters
// or digits; a registration removes those of the registered file that no
// saver holds locked, and nothing else.
TEST_F(SaveKeeps, RegistrationRemovesOnlyTheUnlockedTemporaryFilesOfItsFile) {
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("links").c_str(), 0755), 0);
  dir.write("real/p.conf", stored);
  dir.write("outside", "not a temporary file");
  const struct {
    const char *name;
    bool removed;
  } cases[] = {
      {".p.conf.zvsave-Ab12Cd", true},
      {".p.conf.zvsave-000000", true},
      {".p.conf.zvsave-Locked", false}, // held by a live saver below
      {"p.conf.Ab12Cd", false},         // GLib's naming: maybe a user's file
      {".p.conf.zvsave-Ab12C", false},
      {".p.conf.zvsave-Ab12Cd7", false},
      {".p.conf.zvsave-Ab_2Cd", false},
      {".q.conf.zvsave-Ab12Cd", false}, // another file's
      {"p.conf.zvsave-Ab12Cd", false},
      {".p.conf.zvsave-Link00", false}, // a symbolic link
      {".p.conf.zvsave-Dir000", false}, // a directory
  };
  for (const auto &c : cases) {
    const std::string path = dir.file(std::string("real/") + c.name);
    if (std::string(c.name).find("Link") != std::string::npos)
      ASSERT_EQ(symlink(dir.file("outside").c_str(), path.c_str()), 0);
    else if (std::string(c.name).find("Dir") != std::string::npos)
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    else
      dir.write(std::string("real/") + c.name, "partial");
  }
  const int live = open(dir.file("real/.p.conf.zvsave-Locked").c_str(),
                        O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);

  // Through a link: the temporary files are beside the file it names.
  ASSERT_EQ(symlink("../real/p.conf", dir.file("links/p.conf").c_str()), 0);
  ASSERT_TRUE(zv_conf_register(dir.file("links/p.conf").c_str()));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    struct stat st;
    EXPECT_EQ(lstat(dir.file(std::string("real/") + c.name).c_str(), &st) != 0,
              c.removed);
  }
  EXPECT_EQ(read_file(dir.file("outside")), "not a temporary file");
  EXPECT_EQ(read_file(dir.file("real/p.conf")), stored);

  // Once its saver is gone, the next registration removes it too.
  close(live);
  ASSERT_TRUE(zv_conf_register(dir.file("real/p.conf").c_str()));
  EXPECT_FALSE(file_exists(dir.file("real/.p.conf.zvsave-Locked")));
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
  for (const auto &name : entries(dir.path()))
    EXPECT_EQ(name.find(".busy.conf."), std::string::npos) << name;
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

  // What a save killed before its rename leaves: the prefix of the name as
  // long as fits, then the library's tag and six letters.
  const std::string tag = ".zvsave-";
  const std::string left =
      "." + name.substr(0, 255 - 1 - tag.size() - 6) + tag + "Ab12Cd";
  ASSERT_EQ(left.size(), 255u);
  dir.write(left, "partial");
  ASSERT_TRUE(zv_conf_register((dir.path() + "/./" + name).c_str()));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
  EXPECT_TRUE(logs.messages().empty());
}

} // namespace
