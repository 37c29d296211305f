// I/O faults during every save: each system call a save makes is made to
// fail in turn (strace's fault injection), with EIO, ENOSPC and EACCES. A
// failing look at the old file, create, write, flush or rename fails the
// save and the old file survives; copying the owner, the attributes other
// than labels and ACL, and the mode (fchown, fsetxattr, fchmod, ...) is best
// effort and never fails it. Either way the key file in
// memory must stay as the operation left it, and the next save must succeed.
// Plus one real out-of-space case. SPDX-License-Identifier: MIT
#include "support/acl.hpp"
#include "support/fixtures.hpp"
#include "support/programs.hpp"
#include "support/temp_names.hpp"
#include "support/trace.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

using namespace zvtest;

namespace {

// What a failing call means for the save.
enum class Role {
  DirHold,    // opening the file's directory, which every step works in and
              // which its flush uses: where it may not be read, the save
              // holds it as O_PATH and says the flush was missed
  TargetStat, // looking at the old file: a save that cannot fails
  OldOpen,    // opening the old file to read its attributes: where it may
              // not be read, they are read by path
  OldStat,    // its fstat, which proves it the file looked at
  Attribute,  // reading the old file's other attributes, or giving any to
              // the new file: best effort, as GLib keeps none
  TempCreate, // creating the temporary file
  TempLock,   // its flock: a file system without locks saves without one
  TempStat,   // its fstat, which proves it still linked once locked
  TempIo,     // writing or flushing it
  TempClose,  // closing it, after the rename
  Rename,     // moving it over the file
  Seed,       // GLib seeding its random numbers, once per process
  OwnDirSync, // the library's directory flush
  OwnDirClose,
  Release, // closing a descriptor only looked through
  Other,
};

const char *role_name(Role r) {
  switch (r) {
  case Role::DirHold:
    return "dir hold";
  case Role::TargetStat:
    return "target stat";
  case Role::OldOpen:
    return "old file open";
  case Role::OldStat:
    return "old file stat";
  case Role::Attribute:
    return "attribute";
  case Role::TempCreate:
    return "temp create";
  case Role::TempLock:
    return "temp lock";
  case Role::TempStat:
    return "temp stat";
  case Role::TempIo:
    return "temp file";
  case Role::TempClose:
    return "temp close";
  case Role::Rename:
    return "rename";
  case Role::Seed:
    return "random seed";
  case Role::OwnDirSync:
    return "dir fsync";
  case Role::OwnDirClose:
    return "dir close";
  case Role::Release:
    return "release";
  case Role::Other:
    return "other";
  }
  return "?";
}

// Whether the call failing with err fails the save.
bool fails_the_save(Role r, int err) {
  switch (r) {
  case Role::DirHold:
  case Role::OldOpen:
    return err != EACCES;
  case Role::TargetStat:
  case Role::OldStat:
  case Role::TempCreate:
  case Role::TempStat:
  case Role::TempIo:
  case Role::Rename:
    return true;
  default:
    return false;
  }
}

// The role of every call of a fault-free save, by following descriptors.
std::vector<Role> roles(const std::vector<Syscall> &window) {
  // descriptor -> 't'emp, 'd'irectory held, old 'f'ile, 's'eed
  std::map<int, char> opened;
  std::vector<Role> result;
  for (const Syscall &c : window) {
    Role r = Role::Other;
    const auto it = opened.find(leading_fd(c.args));
    const char kind = it != opened.end() ? it->second : '?';
    if (is_open(c)) {
      const bool directory = c.args.find("O_DIRECTORY") != std::string::npos;
      const bool random = c.args.find("/dev/urandom") != std::string::npos;
      const char made = c.args.find("O_CREAT") != std::string::npos ? 't'
                        : directory                                 ? 'd'
                        : random                                    ? 's'
                                                                    : 'f';
      opened[static_cast<int>(c.result)] = made;
      r = made == 't'   ? Role::TempCreate
          : made == 'd' ? Role::DirHold
          : made == 'f' ? Role::OldOpen
                        : Role::Seed;
    } else if (is_rename(c)) {
      r = Role::Rename;
    } else if (c.name == "listxattr" || c.name == "getxattr" ||
               c.name == "flistxattr" || c.name == "fgetxattr" ||
               c.name == "faccessat" || c.name == "faccessat2") {
      r = Role::Attribute;
    } else if (c.name == "newfstatat" || c.name == "fstat") {
      r = kind == 't'   ? Role::TempStat
          : kind == 'f' ? Role::OldStat
                        : Role::TargetStat;
    } else if (kind == 't') {
      if (c.name == "flock")
        r = Role::TempLock;
      else if (c.name == "write" || is_flush(c))
        r = Role::TempIo;
      else if (c.name == "close")
        r = Role::TempClose;
      else if (c.name == "fchown" || c.name == "fchmod" ||
               c.name == "fsetxattr" || c.name == "fremovexattr")
        r = Role::Attribute;
    } else if (kind == 'd') {
      r = c.name == "close" ? Role::OwnDirClose
          : is_flush(c)     ? Role::OwnDirSync
                            : Role::Other;
    } else if (kind == 's' && c.name == "close") {
      r = Role::Seed;
    } else if (kind == 'f' && c.name == "close") {
      r = Role::Release;
    }
    if (c.name == "close" && it != opened.end())
      opened.erase(it);
    result.push_back(r);
  }
  return result;
}

// The old file as a daemon's settings often are: mode 0644, an extended
// attribute where the file system has them, and another owner where the
// test may give it one. The save must copy all of it, so each of those
// calls shows up in the fault-free run.
void prepare(const TempDir &dir, const std::string &name) {
  const std::string path = dir.write(name, save_original);
  EXPECT_EQ(chmod(path.c_str(), 0644), 0);
  (void)setxattr(path.c_str(), "user.zvconf-test", "kept", 4, 0);
  // Refused without the capability (an ordinary user, or root of a user
  // namespace that maps no such uid): the file then stays the saver's.
  if (geteuid() == 0)
    (void)chown(path.c_str(), 65534, 65534);
}

bool ends_with(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

namespace zvtest {
// Names the save path in test messages instead of dumping its bytes.
void PrintTo(const SavePath &path, std::ostream *out) { *out << path.name; }
} // namespace zvtest

namespace {

class SaveFaults : public ZvTest,
                   public ::testing::WithParamInterface<SavePath> {};

TEST_P(SaveFaults, EveryFailingCallKeepsTheOldFileAndMemory) {
  const std::string why = strace_unusable(ZVCONF_SAVE_OP);
  if (!why.empty())
    GTEST_SKIP() << why;
  const SavePath &path = GetParam();
  const std::string file = dir.file("s.conf");
  const std::string expected = expected_after(path);
  std::vector<std::string> argv = {
      zvtest::program_path("ZVCONF_TEST_SAVE_OP", ZVCONF_SAVE_OP), "--retry",
      file};
  argv.insert(argv.end(), path.op.begin(), path.op.end());

  // The fault-free run shows which calls the save makes.
  prepare(dir, "s.conf");
  const TracedRun clean = run_traced(argv, save_calls);
  ASSERT_TRUE(clean.ran && clean.exit_code == 0) << clean.err << clean.out;
  ASSERT_EQ(tagged(clean.out, "result"), std::vector<std::string>{"0"});
  ASSERT_TRUE(tagged(clean.out, "warning").empty()) << clean.out;
  ASSERT_EQ(read_file(file), expected);
  const std::vector<Role> role = roles(clean.window);
  for (Role needed : {Role::DirHold, Role::TargetStat, Role::OldOpen,
                      Role::TempCreate, Role::TempLock, Role::Attribute,
                      Role::TempIo, Role::Rename, Role::OwnDirSync})
    ASSERT_NE(std::find(role.begin(), role.end(), needed), role.end())
        << "the save made no " << role_name(needed) << " call";

  std::ostringstream figures;
  int injected = 0;
  for (size_t i = 0; i < clean.window.size(); ++i) {
    const Syscall &call = clean.window[i];
    figures << "  " << call.name << " #" << call.ordinal << " ("
            << role_name(role[i]) << "):";
    for (int err : {EIO, ENOSPC, EACCES}) {
      const std::string err_name = err == EIO      ? "EIO"
                                   : err == ENOSPC ? "ENOSPC"
                                                   : "EACCES";
      SCOPED_TRACE(call.line + " failing with " + err_name);
      prepare(dir, "s.conf");
      const TracedRun run =
          run_traced(argv, save_calls,
                     call.name + ":error=" + err_name +
                         ":when=" + std::to_string(call.ordinal));
      ASSERT_TRUE(run.ran && run.exit_code == 0) << run.err << run.out;
      ASSERT_EQ(run.injected.size(), 1u) << run.err;
      EXPECT_EQ(run.injected[0].name, call.name);
      EXPECT_EQ(run.injected[0].ordinal, call.ordinal);
      ++injected;

      const std::vector<std::string> warnings = tagged(run.out, "warning");
      std::string after_op;
      const bool present = printed_file(run.out, &after_op);
      const bool fails = fails_the_save(role[i], err);
      switch (role[i]) {
      case Role::DirHold:
        if (fails) {
          ASSERT_EQ(warnings.size(), 1u) << run.out;
          EXPECT_TRUE(ends_with(warnings[0], g_strerror(err))) << warnings[0];
        } else {
          // Held as O_PATH, as a drop-box is: saved, its flush missed.
          EXPECT_EQ(warnings, std::vector<std::string>{"Failed to open dir " +
                                                       dir.path() +
                                                       " for syncing, error " +
                                                       std::to_string(err)});
        }
        break;
      case Role::TargetStat:
      case Role::OldOpen:
      case Role::OldStat:
      case Role::TempCreate:
      case Role::TempStat:
      case Role::TempIo:
      case Role::Rename:
        if (fails) {
          ASSERT_EQ(warnings.size(), 1u) << run.out;
          EXPECT_TRUE(ends_with(warnings[0], g_strerror(err))) << warnings[0];
        } else {
          EXPECT_TRUE(warnings.empty()) << run.out;
        }
        break;
      case Role::OwnDirSync:
        EXPECT_EQ(warnings,
                  std::vector<std::string>{"Failed to sync dir " + dir.path() +
                                           ", error " + std::to_string(err)});
        break;
      case Role::Other:
        ADD_FAILURE() << "a save call this test does not know: " << call.line;
        break;
      default: // best effort: silent, and the save goes on
        EXPECT_TRUE(warnings.empty()) << run.out;
        break;
      }
      EXPECT_EQ(tagged(run.out, "result"),
                std::vector<std::string>{fails ? "-1" : "0"});
      ASSERT_TRUE(present) << "the file is gone after the fault";
      EXPECT_EQ(after_op, fails ? std::string(save_original) : expected);
      EXPECT_TRUE(tagged(run.out, "leftover").empty()) << run.out;

      // Memory holds exactly the operation's change, nothing lost and
      // nothing else changed: a fault-free save now writes what the
      // fault-free run wrote.
      EXPECT_EQ(tagged(run.out, "retry"), std::vector<std::string>{"0"});
      EXPECT_TRUE(tagged(run.out, "retry-warning").empty()) << run.out;
      EXPECT_EQ(read_file(file), expected);
      EXPECT_NE(raw_load(file), nullptr);
      EXPECT_TRUE(leftovers(dir.path(), "s.conf").empty());
      figures << " " << err_name << "->" << (fails ? "-1" : "0");
    }
    figures << "\n";
  }
  zvtest::verbose() << "save path " << path.name << ": " << injected
                    << " faults injected, nothing lost\n"
                    << figures.str();
  RecordProperty("faults_injected", injected);
}

INSTANTIATE_TEST_SUITE_P(AllSavePaths, SaveFaults,
                         ::testing::ValuesIn(save_paths()),
                         [](const ::testing::TestParamInfo<SavePath> &info) {
                           return info.param.name;
                         });

// A real full file system: a tmpfs small enough to fill.
class OutOfSpace : public ZvTest {};

TEST_F(OutOfSpace, FullFileSystemKeepsTheOldFileUntilThereIsRoomAgain) {
  const std::string mnt = dir.file("small");
  ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
  if (mount("zvconf-test", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
    const int error = errno;
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root to mount a small tmpfs to fill";
    GTEST_SKIP() << "needs the right to mount (this root may not, in a "
                    "container, say) to fill a small tmpfs: mount: "
                 << g_strerror(error);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};

  const std::string path = mnt + "/full.conf";
  const std::string old_content = "[a]\nk=old\nj=2\n";
  ZvConf *conf = registered("small/full.conf", old_content);
  ASSERT_NE(conf, nullptr);
  // Fill what is left, then ask for a value bigger than any gap.
  const std::string filler = mnt + "/filler";
  {
    FILE *f = fopen(filler.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const std::string block(1024, 'x');
    while (fwrite(block.data(), 1, block.size(), f) == block.size() &&
           fflush(f) == 0) {
    }
    fclose(f);
  }
  const std::string big(size_t{16} * 1024, 'v');
  ASSERT_EQ(zv_conf_set_grp_str_value(conf, "a", "k", big.c_str()), ZV_CONF_OK);

  EXPECT_EQ(zv_conf_synch(conf), ZV_CONF_ERROR);
  std::vector<std::string> warnings = logs.warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(ends_with(warnings[0], g_strerror(ENOSPC))) << warnings[0];
  EXPECT_EQ(read_file(path), old_content);
  EXPECT_TRUE(leftovers(mnt, "full.conf").empty());

  // A deletion saves too and fails the same way; its removal stays.
  logs.clear();
  EXPECT_EQ(zv_conf_delete_param_name(conf, "a", "j"), ZV_CONF_ERROR);
  warnings = logs.warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(ends_with(warnings[0], g_strerror(ENOSPC))) << warnings[0];
  EXPECT_EQ(read_file(path), old_content);
  EXPECT_TRUE(leftovers(mnt, "full.conf").empty());

  ASSERT_EQ(unlink(filler.c_str()), 0);
  logs.clear();
  EXPECT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  EXPECT_TRUE(logs.warnings().empty());
  EXPECT_EQ(read_file(path), "[a]\nk=" + big + "\n");
}

} // namespace

namespace {

class AclFault : public ZvTest {};

// A named user with rw, the owning group r, the mask rw: an ACL whose loss
// would widen the group (the mode's group bits show the mask) and cost the
// named user its entry.
std::string named_user_rw_acl() {
  return acl({{user_obj, 6, no_id},
              {user, 6, 54321},
              {group_obj, 4, no_id},
              {mask, 6, no_id},
              {other, 0, no_id}});
}

TEST_F(AclFault, AnACLThatCannotBeCopiedNeverWidensTheGroup) {
  // Where the new file cannot take the old one's ACL, its group bits must
  // come from the ACL's group:: entry: the mode's group bits are the mask,
  // which a named entry (here rw for nobody) widened. And the group:: entry
  // counts only as far as the mask lets it: wider than the mask, it gave
  // the group a write bit the old file never granted.
  const std::string why = strace_unusable(ZVCONF_SAVE_OP);
  if (!why.empty())
    GTEST_SKIP() << why;
  const std::string named_wider = acl({{user_obj, 6, no_id},
                                       {user, 6, 65534},
                                       {group_obj, 4, no_id},
                                       {mask, 6, no_id},
                                       {other, 0, no_id}});
  const std::string group_wider = acl({{user_obj, 6, no_id},
                                       {group_obj, 6, no_id},
                                       {mask, 4, no_id},
                                       {other, 0, no_id}});
  const std::string file = dir.file("acl.conf");
  const std::vector<std::string> argv = {ZVCONF_SAVE_OP, file, "synch"};
  const char *const refused = "fsetxattr:error=EOPNOTSUPP";
  const struct {
    const char *what;
    const std::string &file_acl;
    mode_t old_mode; // what the mask makes of the group bits
    const char *inject;
    mode_t mode;
    bool acl_kept;
  } cases[] = {
      {"copied", named_wider, 0660, "", 0660, true},
      {"refused by the file system", named_wider, 0660, refused, 0640, false},
      {"refused, group:: wider than the mask", group_wider, 0640, refused, 0640,
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string &file_acl = c.file_acl;
    dir.write("acl.conf", save_original);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    if (const std::string no_acl = give_acl(file, file_acl); !no_acl.empty())
      GTEST_SKIP() << no_acl;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 07777, c.old_mode) << "the group bits show the mask";

    const TracedRun run = run_traced(argv, save_calls, c.inject);
    ASSERT_TRUE(run.ran && run.exit_code == 0) << run.err << run.out;
    EXPECT_EQ(run.injected.empty(), std::string(c.inject).empty()) << run.err;
    EXPECT_EQ(tagged(run.out, "result"), std::vector<std::string>{"0"});
    EXPECT_TRUE(tagged(run.out, "warning").empty()) << run.out;
    EXPECT_EQ(read_file(file), expected_after(save_paths()[0]));
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    const auto kept_acl = attribute(file, "system.posix_acl_access");
    EXPECT_EQ(kept_acl.has_value(), c.acl_kept);
    if (c.acl_kept) {
      EXPECT_EQ(kept_acl, file_acl);
    }
  }
}

} // namespace

namespace {

TEST_F(AclFault, AnAttributeListThatCannotBeHadStillKeepsTheACL) {
  // listxattr answered 24, then ERANGE once the list had grown: the copy
  // loop was skipped, the ACL lost, and the owning group given the mask's
  // write bit. The same for a list over 64 KiB (E2BIG).
  const std::string why = strace_unusable(ZVCONF_SAVE_OP);
  if (!why.empty())
    GTEST_SKIP() << why;
  const std::string file_acl = named_user_rw_acl();
  const std::string file = dir.file("listed.conf");
  const std::vector<std::string> argv = {ZVCONF_SAVE_OP, file, "synch"};
  const struct {
    const char *what;
    const char *inject;
    bool acl_kept;
    mode_t mode;
    bool label_kept; // the user. attribute, which only the list names
  } cases[] = {
      {"a list that grew once", "listxattr,flistxattr:error=ERANGE:when=2",
       true, 0660, true},
      {"a list that keeps growing", "listxattr,flistxattr:error=ERANGE:when=2+",
       true, 0660, false},
      {"a list too long to have", "listxattr,flistxattr:error=E2BIG", true,
       0660, false},
      {"a list that fails", "listxattr,flistxattr:error=EIO", true, 0660,
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("listed.conf", save_original);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    if (const std::string no_acl = give_acl(file, file_acl); !no_acl.empty())
      GTEST_SKIP() << no_acl;
    if (setxattr(file.c_str(), "user.zvconf-label", "kept", 4, 0) != 0)
      GTEST_SKIP() << "no user. attributes here: " << g_strerror(errno);

    const TracedRun run = run_traced(argv, save_calls, c.inject);
    ASSERT_TRUE(run.ran && run.exit_code == 0) << run.err << run.out;
    EXPECT_FALSE(run.injected.empty()) << run.err;
    EXPECT_EQ(tagged(run.out, "result"), std::vector<std::string>{"0"});
    EXPECT_TRUE(tagged(run.out, "warning").empty()) << run.out;
    EXPECT_EQ(read_file(file), expected_after(save_paths()[0]));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    const auto kept_acl = attribute(file, "system.posix_acl_access");
    EXPECT_EQ(kept_acl.has_value(), c.acl_kept);
    if (c.acl_kept) {
      EXPECT_EQ(kept_acl, file_acl);
    }
    const auto label = attribute(file, "user.zvconf-label");
    EXPECT_EQ(label.has_value(), c.label_kept);
    if (label) {
      EXPECT_EQ(*label, "kept");
    }
  }
}

} // namespace

namespace {

TEST_F(AclFault, AnACLThatCannotBeReadFailsTheSaveAndKeepsTheFile) {
  // Every read of the ACL failed: the save went on without it, exit 0, and
  // the file lost its named entries without a word.
  const std::string why = strace_unusable(ZVCONF_SAVE_OP);
  if (!why.empty())
    GTEST_SKIP() << why;
  const std::string file_acl = named_user_rw_acl();
  const std::string file = dir.write("unread.conf", save_original);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  if (const std::string no_acl = give_acl(file, file_acl); !no_acl.empty())
    GTEST_SKIP() << no_acl;
  const struct stat before = [&] {
    struct stat st {};
    EXPECT_EQ(stat(file.c_str(), &st), 0);
    return st;
  }();
  const TracedRun run = run_traced({ZVCONF_SAVE_OP, file, "synch"}, save_calls,
                                   "getxattr,fgetxattr:error=EIO");
  ASSERT_TRUE(run.ran && run.exit_code == 0) << run.err << run.out;
  EXPECT_FALSE(run.injected.empty()) << run.err;
  EXPECT_EQ(tagged(run.out, "result"), std::vector<std::string>{"-1"});
  EXPECT_EQ(tagged(run.out, "warning"),
            std::vector<std::string>{
                "Failed to read attribute “system.posix_acl_access” of file “" +
                file + "”: " + g_strerror(EIO)});
  EXPECT_EQ(read_file(file), save_original);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(attribute(file, "system.posix_acl_access").value_or(""), file_acl);
  EXPECT_TRUE(leftovers(dir.path(), "unread.conf").empty());
}

} // namespace
