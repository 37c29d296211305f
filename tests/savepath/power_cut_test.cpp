// Power cuts during a save, explored exhaustively: the file-system calls of
// one save are recorded with strace and replayed into a model of what has
// reached the disk, and at every point between two calls every on-disk
// state a power cut could leave is enumerated. The model is conservative:
// data not yet flushed may be lost or half written; a directory entry
// (creation, rename, removal) persists only once its directory is flushed,
// each pending one independently of the others; a change of mode or owner
// persists only once the file is flushed. Every state must hold the old or
// the new file, whole, with its mode and owner, and once the save has
// returned only the new one. GLib's plain g_file_set_contents, run through
// the same explorer, shows that it finds bad states where there are some.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/trace.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace zvtest;

namespace zvtest {
void PrintTo(const SavePath &path, std::ostream *out) { *out << path.name; }
} // namespace zvtest

namespace {

const char *const recorded_calls =
    "?open,openat,?creat,write,?pwrite64,?writev,fsync,fdatasync,"
    "?sync_file_range,?rename,?renameat,?renameat2,?unlink,unlinkat,"
    "fchmod,?chmod,fchmodat,fchown,?chown,fchownat,?lchown,close,ftruncate,"
    "?truncate,?fallocate,fsetxattr,fremovexattr,syncfs,sync";

struct Meta {
  mode_t mode = 0;
  long uid = 0;
  long gid = 0;
  bool operator==(const Meta &) const = default;
};

struct Inode {
  bool original = false;     // the old file, whole and on disk before the save
  size_t written = 0;        // bytes the save wrote to it
  size_t flushed = 0;        // of those, how many a flush made durable
  Meta durable;              // mode and owner as of its last flush
  std::vector<Meta> pending; // each change since then, in order
};

// One change of a directory: name now refers to inode, or to nothing (-1);
// a rename is two that persist together.
struct Change {
  std::vector<std::pair<std::string, int>> entries;
};

struct Directory {
  std::map<std::string, int> durable;
  std::map<std::string, int> current;
  std::vector<Change> pending;
};

// The bytes of an argument as strace shows a string: octal and the usual
// letter escapes. quoted() cannot give them: an ACL holds NULs.
std::string binary_argument(const std::string &args, int index) {
  size_t at = 0;
  for (int i = 0; i <= index; ++i) {
    at = args.find('"', i == 0 ? 0 : at + 1);
    if (at == std::string::npos)
      return "";
    if (i < index) {
      for (++at; at < args.size() && args[at] != '"'; ++at)
        if (args[at] == '\\')
          ++at;
    }
  }
  std::string out;
  for (size_t i = at + 1; i < args.size() && args[i] != '"'; ++i) {
    if (args[i] != '\\') {
      out += args[i];
      continue;
    }
    const char e = args[++i];
    if (e >= '0' && e <= '7') {
      int value = 0;
      for (int n = 0;
           n < 3 && i < args.size() && args[i] >= '0' && args[i] <= '7';
           ++n, ++i)
        value = value * 8 + (args[i] - '0');
      --i;
      out += static_cast<char>(value);
    } else if (e == 'x') {
      out += static_cast<char>(std::stoi(args.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    }
  }
  return out;
}

// The permission bits that an access ACL gives a file: the owner's entry,
// the mask (or, without one, the group's) and the others'.
mode_t mode_of_acl(const std::string &acl) {
  mode_t user = 0, group = 0, mask = 0, other = 0;
  bool masked = false;
  for (size_t at = 4; at + 8 <= acl.size(); at += 8) {
    const auto tag = static_cast<unsigned char>(acl[at]);
    const mode_t perm = static_cast<unsigned char>(acl[at + 2]) & 07;
    if (tag == 0x01)
      user = perm;
    else if (tag == 0x04)
      group = perm;
    else if (tag == 0x10)
      mask = perm, masked = true;
    else if (tag == 0x20)
      other = perm;
  }
  return user << 6 | (masked ? mask : group) << 3 | other;
}

std::string dirname_of(const std::string &path) {
  return path.substr(0, path.rfind('/'));
}
std::string basename_of(const std::string &path) {
  return path.substr(path.rfind('/') + 1);
}

// The replay of one traced save into the model, and the states a power cut
// could leave at each point.
class Explorer {
public:
  Explorer(const std::string &target, std::optional<Meta> old, Meta created_by,
           mode_t umask_bits, size_t new_size, Meta expected)
      : target_(target), old_(old), creator_(created_by), umask_(umask_bits),
        new_size_(new_size), expected_(expected) {
    if (old) {
      inodes_.push_back({true, 0, 0, *old, {}});
      Directory &d = dirs_[dirname_of(target)];
      d.durable[basename_of(target)] = 0;
      d.current[basename_of(target)] = 0;
    }
  }

  // Applies one call; false with *why for a call the model cannot follow.
  bool apply(const Syscall &c, std::string *why) {
    const int fd = leading_fd(c.args);
    if (c.result < 0)
      return true; // failed calls change nothing
    if (is_open(c) || c.name == "creat") {
      const std::vector<std::string> paths = quoted(c.args);
      const std::string path =
          paths.empty() ? std::string() : absolute(c, paths.back());
      if (path.empty())
        return fail(why, "a relative or unnamed path", c);
      if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        // "<dir>/.", as the library opens a directory, is the directory.
        std::string dir = path;
        while (dir.size() > 2 && dir.compare(dir.size() - 2, 2, "/.") == 0)
          dir.resize(dir.size() - 2);
        dir_fds_[static_cast<int>(c.result)] = dir;
        return true;
      }
      Directory &d = dirs_[dirname_of(path)];
      const auto found = d.current.find(basename_of(path));
      if (c.name == "creat" || c.args.find("O_CREAT") != std::string::npos) {
        if (found != d.current.end())
          return fail(why, "a create that may reuse a file", c);
        const mode_t mode = static_cast<mode_t>(std::strtol(
            c.args.substr(c.args.rfind(", ") + 2).c_str(), nullptr, 8));
        Meta meta = creator_;
        meta.mode = mode & ~umask_ & 07777;
        inodes_.push_back({false, 0, 0, meta, {}});
        const int inode = static_cast<int>(inodes_.size()) - 1;
        d.current[basename_of(path)] = inode;
        d.pending.push_back({{{basename_of(path), inode}}});
        file_fds_[static_cast<int>(c.result)] = inode;
      } else if (found != d.current.end()) {
        if (c.args.find("O_TRUNC") != std::string::npos)
          return fail(why, "a file truncated in place", c);
        file_fds_[static_cast<int>(c.result)] = found->second;
      }
      return true;
    }
    if (c.name == "close") {
      file_fds_.erase(fd);
      dir_fds_.erase(fd);
      return true;
    }
    if (is_flush(c)) {
      if (const auto d = dir_fds_.find(fd); d != dir_fds_.end()) {
        Directory &dir = dirs_[d->second];
        dir.durable = dir.current;
        dir.pending.clear();
      } else if (Inode *inode = file(fd)) {
        inode->flushed = inode->written;
        if (c.name == "fsync" && !inode->pending.empty()) {
          inode->durable = inode->pending.back();
          inode->pending.clear();
        }
      }
      return true;
    }
    if (c.name == "syncfs" || c.name == "sync") {
      // Everything of the file system: every directory and every file.
      for (auto &[name, dir] : dirs_) {
        dir.durable = dir.current;
        dir.pending.clear();
      }
      for (Inode &inode : inodes_) {
        inode.flushed = inode.written;
        if (!inode.pending.empty())
          inode.durable = inode.pending.back();
        inode.pending.clear();
      }
      return true;
    }
    if (c.name == "fsetxattr" || c.name == "fremovexattr") {
      // An access ACL sets the permission bits; any other attribute, or
      // removing one, leaves the mode alone.
      const std::vector<std::string> names = quoted(c.args);
      Inode *inode = file(fd);
      if (inode == nullptr || c.name == "fremovexattr" || names.empty() ||
          names[0] != "system.posix_acl_access")
        return true;
      Meta meta =
          inode->pending.empty() ? inode->durable : inode->pending.back();
      meta.mode = (meta.mode & 07000) | mode_of_acl(binary_argument(c.args, 1));
      inode->pending.push_back(meta);
      return true;
    }
    if (c.name == "write") {
      if (Inode *inode = file(fd)) {
        if (inode->original)
          return fail(why, "the old file written in place", c);
        inode->written += static_cast<size_t>(c.result);
      }
      return true;
    }
    if (c.name == "fchmod" || c.name == "fchown" || c.name == "chmod" ||
        c.name == "fchmodat") {
      // By descriptor, or by the name as the directory has it now.
      Inode *inode = file(fd);
      std::string rest = c.args.substr(c.args.find(", ") + 2);
      if (c.name == "chmod" || c.name == "fchmodat") {
        const std::vector<std::string> paths = quoted(c.args);
        if (paths.size() != 1 || paths[0].empty() || paths[0][0] != '/')
          return fail(why, "a relative change of mode", c);
        const Directory &d = dirs_[dirname_of(paths[0])];
        const auto found = d.current.find(basename_of(paths[0]));
        inode = found == d.current.end()
                    ? nullptr
                    : &inodes_[static_cast<size_t>(found->second)];
        rest = c.args.substr(c.args.rfind(", ") + 2);
      }
      if (inode == nullptr)
        return true;
      Meta meta =
          inode->pending.empty() ? inode->durable : inode->pending.back();
      std::istringstream args(rest);
      if (c.name != "fchown") {
        args >> std::oct >> meta.mode;
      } else {
        long uid = -1, gid = -1;
        char comma;
        args >> uid >> comma >> gid;
        if (uid != -1)
          meta.uid = uid;
        if (gid != -1)
          meta.gid = gid;
        if (uid != -1 || gid != -1) // a change of owner clears set-id bits
          meta.mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
      }
      inode->pending.push_back(meta);
      return true;
    }
    if (is_rename(c)) {
      std::vector<std::string> paths = quoted(c.args);
      for (std::string &path : paths)
        path = absolute(c, path);
      if (paths.size() != 2 || paths[0].empty() ||
          dirname_of(paths[0]) != dirname_of(paths[1]))
        return fail(why, "a rename between directories", c);
      Directory &d = dirs_[dirname_of(paths[0])];
      const auto from = d.current.find(basename_of(paths[0]));
      if (from == d.current.end())
        return fail(why, "a rename of a file made before the save", c);
      const int inode = from->second;
      d.current.erase(from);
      d.current[basename_of(paths[1])] = inode;
      d.pending.push_back(
          {{{basename_of(paths[0]), -1}, {basename_of(paths[1]), inode}}});
      return true;
    }
    if (c.name == "unlink" || c.name == "unlinkat") {
      std::vector<std::string> paths = quoted(c.args);
      if (paths.size() == 1)
        paths[0] = absolute(c, paths[0]);
      if (paths.size() != 1 || paths[0].empty())
        return fail(why, "a relative removal", c);
      Directory &d = dirs_[dirname_of(paths[0])];
      d.current.erase(basename_of(paths[0]));
      d.pending.push_back({{{basename_of(paths[0]), -1}}});
      return true;
    }
    if (c.name == "fallocate")
      return true; // reserves room; the size it sets is data, never flushed
    return fail(why, "a call the model does not know", c);
  }

  struct Count {
    long states = 0;
    long bad = 0;
    std::string first_bad;
    std::set<std::string> bad_kinds; // what the bad states held
  };

  // Every state a power cut now could leave; after_return: the save has
  // returned, so only the new file is good.
  void explore(bool after_return, const std::string &point,
               Count *count) const {
    const auto d = dirs_.find(dirname_of(target_));
    std::map<std::string, int> durable;
    std::vector<Change> pending;
    if (d != dirs_.end()) {
      durable = d->second.durable;
      pending = d->second.pending;
    }
    if (pending.size() > 16) {
      ++count->bad;
      count->first_bad = point + ": too many pending changes to explore";
      return;
    }
    const std::string name = basename_of(target_);
    for (unsigned subset = 0; subset < (1u << pending.size()); ++subset) {
      std::map<std::string, int> on_disk = durable;
      for (size_t i = 0; i < pending.size(); ++i)
        if (subset & (1u << i))
          for (const auto &[entry, inode] : pending[i].entries) {
            if (inode < 0)
              on_disk.erase(entry);
            else
              on_disk[entry] = inode;
          }
      const auto at = on_disk.find(name);
      const int inode = at == on_disk.end() ? -1 : at->second;
      judge(inode, after_return, point, count);
    }
  }

private:
  void judge(int inode, bool after_return, const std::string &point,
             Count *count) const {
    auto verdict = [&](bool good, const std::string &what) {
      ++count->states;
      if (!good) {
        if (count->bad++ == 0)
          count->first_bad = point + ": " + what;
        count->bad_kinds.insert(what);
      }
    };
    if (inode < 0) {
      verdict(!old_ && !after_return, "no file at all");
      return;
    }
    const Inode &i = inodes_[static_cast<size_t>(inode)];
    if (i.original) {
      verdict(!after_return, "the old file after the save returned");
      return;
    }
    // What the data may be: what was flushed, what was written, or (when
    // some is not flushed) anything torn in between.
    std::vector<std::pair<std::optional<size_t>, std::string>> contents = {
        {i.flushed, std::to_string(i.flushed) + " bytes of the new content"}};
    if (i.written != i.flushed) {
      contents.emplace_back(std::nullopt, "the new content torn");
      contents.emplace_back(i.written, std::to_string(i.written) +
                                           " bytes of the new content");
    }
    std::vector<Meta> metas = {i.durable};
    metas.insert(metas.end(), i.pending.begin(), i.pending.end());
    for (const auto &[length, what] : contents)
      for (const Meta &m : metas) {
        std::ostringstream meta;
        meta << ", mode " << std::oct << m.mode << std::dec << ", owner "
             << m.uid << ":" << m.gid;
        const bool is_new = length && *length == new_size_ && m == expected_;
        // An empty old file is also what a new one holds before any data.
        const bool is_old = !after_return && old_ && length && *length == 0 &&
                            old_size_zero_ && m == *old_;
        verdict(is_new || is_old, what + meta.str());
      }
  }

  // The absolute path a call names: as given, or relative to the directory
  // descriptor it starts with (a call at AT_FDCWD with a relative path has
  // none the model can know). Empty when there is none.
  std::string absolute(const Syscall &c, const std::string &path) const {
    if (!path.empty() && path[0] == '/')
      return path;
    const auto d = dir_fds_.find(leading_fd(c.args));
    if (path.empty() || d == dir_fds_.end())
      return "";
    return path == "." ? d->second : d->second + "/" + path;
  }

  Inode *file(int fd) {
    const auto it = file_fds_.find(fd);
    return it == file_fds_.end() ? nullptr
                                 : &inodes_[static_cast<size_t>(it->second)];
  }

  static bool fail(std::string *why, const std::string &what,
                   const Syscall &c) {
    *why = what + ": " + c.line;
    return false;
  }

public:
  bool old_size_zero_ = false;

private:
  std::string target_;
  std::optional<Meta> old_;
  Meta creator_;
  mode_t umask_;
  size_t new_size_;
  Meta expected_;
  std::vector<Inode> inodes_;
  std::map<std::string, Directory> dirs_;
  std::map<int, int> file_fds_;
  std::map<int, std::string> dir_fds_;
};

enum class Old {
  WithContent,
  Empty,
  Missing,
  LinkElsewhere,
  Umask077,
  DropBox
};

const char *old_name(Old o) {
  switch (o) {
  case Old::WithContent:
    return "with_content";
  case Old::Empty:
    return "empty";
  case Old::Missing:
    return "missing";
  case Old::LinkElsewhere:
    return "link_into_another_directory";
  case Old::Umask077:
    return "umask_077";
  case Old::DropBox:
    return "in_a_drop_box";
  }
  return "?";
}

void PrintTo(Old o, std::ostream *out) { *out << old_name(o); }

struct Outcome {
  size_t calls = 0;
  Explorer::Count count;
};

// Runs save_op with args on a file prepared as old says, records its calls
// and explores them.
Outcome explore_save(const TempDir &dir, Old old,
                     const std::vector<std::string> &op,
                     const std::string &expected) {
  Outcome outcome;
  std::string real = dir.file("p.conf");
  std::string registered_as = real;
  if (old == Old::LinkElsewhere) {
    EXPECT_EQ(mkdir(dir.file("elsewhere").c_str(), 0755), 0);
    real = dir.file("elsewhere/p.conf");
    registered_as = dir.file("link.conf");
    EXPECT_EQ(symlink(real.c_str(), registered_as.c_str()), 0);
  }
  if (old == Old::DropBox) {
    EXPECT_EQ(mkdir(dir.file("box").c_str(), 0755), 0);
    real = registered_as = dir.file("box/p.conf");
  }
  dir.write(real.substr(dir.path().size() + 1), save_original);
  EXPECT_EQ(chmod(real.c_str(), 0644), 0);
  std::vector<std::string> argv;
  if (old == Old::DropBox) {
    // A directory the saver may write and search but not read: it cannot
    // be opened for its flush. Root reads it all the same, so root saves
    // there without the capabilities that let it.
    EXPECT_EQ(chmod(dir.file("box").c_str(), 0333), 0);
    if (geteuid() == 0)
      argv = {"setpriv", "--inh-caps=-dac_override,-dac_read_search",
              "--bounding-set=-dac_override,-dac_read_search"};
  }
  const mode_t umask_bits = old == Old::Umask077 ? 077 : 022;
  argv.insert(argv.end(), {ZVCONF_SAVE_OP, "--umask",
                           old == Old::Umask077 ? "077" : "022"});
  if (old == Old::Missing)
    argv.emplace_back("--missing");
  if (old == Old::Empty)
    argv.emplace_back("--empty");
  argv.push_back(registered_as);
  argv.insert(argv.end(), op.begin(), op.end());

  const Meta me{0, static_cast<long>(geteuid()), static_cast<long>(getegid())};
  std::optional<Meta> before;
  if (old != Old::Missing)
    before = Meta{0644, me.uid, me.gid};
  const Meta expected_meta =
      before ? *before : Meta{0666 & ~umask_bits, me.uid, me.gid};
  Explorer explorer(real, before, me, umask_bits, expected.size(),
                    expected_meta);
  explorer.old_size_zero_ = old == Old::Empty;

  const TracedRun run = run_traced(argv, recorded_calls);
  EXPECT_TRUE(run.ran && run.exit_code == 0) << run.err << run.out;
  EXPECT_EQ(tagged(run.out, "result"), std::vector<std::string>{"0"});
  if (old == Old::DropBox) {
    // Said as the save's contract says it, and made durable all the same.
    EXPECT_EQ(tagged(run.out, "warning"),
              std::vector<std::string>{"Failed to open dir " + dir.file("box") +
                                       " for syncing, error 13"});
  }
  EXPECT_EQ(read_file(real), expected);
  std::ostringstream calls;
  for (const Syscall &c : run.window)
    calls << "  " << c.line << "\n";
  SCOPED_TRACE("calls of the save:\n" + calls.str());

  outcome.calls = run.window.size();
  explorer.explore(false, "before the first call", &outcome.count);
  for (size_t k = 0; k < run.window.size(); ++k) {
    std::string why;
    if (!explorer.apply(run.window[k], &why)) {
      ADD_FAILURE() << why;
      return outcome;
    }
    const bool last = k + 1 == run.window.size();
    explorer.explore(last,
                     (last ? "after the save returned, after " : "after ") +
                         run.window[k].line,
                     &outcome.count);
  }
  return outcome;
}

class PowerCut
    : public ZvTest,
      public ::testing::WithParamInterface<std::tuple<SavePath, Old>> {
protected:
  void SetUp() override {
    const std::string why = strace_unusable(ZVCONF_SAVE_OP);
    if (!why.empty())
      GTEST_SKIP() << why;
  }
};

TEST_P(PowerCut, EveryStateHoldsTheOldOrTheNewFileAndAfterReturnOnlyTheNew) {
  const auto &[path, old] = GetParam();
  const Outcome o = explore_save(dir, old, path.op, expected_after(path));
  EXPECT_GT(o.calls, 0u);
  EXPECT_GT(o.count.states, static_cast<long>(o.calls));
  EXPECT_EQ(o.count.bad, 0) << "first bad state " << o.count.first_bad;
  zvtest::verbose() << path.name << ", old file " << old_name(old) << ": "
                    << o.calls << " calls, " << o.calls + 1
                    << " points of power cut, " << o.count.states
                    << " on-disk states, " << o.count.bad << " bad\n";
  RecordProperty("states", static_cast<int>(o.count.states));
}

INSTANTIATE_TEST_SUITE_P(
    AllSavePaths, PowerCut,
    ::testing::Combine(::testing::ValuesIn(save_paths()),
                       ::testing::Values(Old::WithContent, Old::Empty,
                                         Old::Missing, Old::LinkElsewhere,
                                         Old::Umask077, Old::DropBox)),
    [](const ::testing::TestParamInfo<std::tuple<SavePath, Old>> &info) {
      return std::get<0>(info.param).name + "_" +
             old_name(std::get<1>(info.param));
    });

class PowerCutOracle : public ZvTest {
protected:
  void SetUp() override {
    const std::string why = strace_unusable(ZVCONF_SAVE_OP);
    if (!why.empty())
      GTEST_SKIP() << why;
  }
};

TEST_F(PowerCutOracle, PlainGLibReplaceOverAnEmptyFileHasBadStates) {
  // Over an empty file g_file_set_contents does not flush the new data
  // before its rename: the explorer must find the torn file that leaves.
  const std::string text = "[a]\nk=v\n";
  const Outcome o =
      explore_save(dir, Old::Empty, {"glib_set_contents", text}, text);
  EXPECT_GT(o.count.bad, 0) << "the explorer found nothing wrong";
  std::string kinds;
  bool torn = false;
  for (const std::string &k : o.count.bad_kinds) {
    kinds += "\n  " + k;
    torn = torn || k.find("torn") != std::string::npos;
  }
  EXPECT_TRUE(torn) << "no torn file among the bad states:" << kinds;
  zvtest::verbose() << "g_file_set_contents over an empty file: " << o.calls
                    << " calls, " << o.count.states << " on-disk states, "
                    << o.count.bad << " bad, holding:" << kinds << "\n";
  RecordProperty("states", static_cast<int>(o.count.states));
  RecordProperty("bad_states", static_cast<int>(o.count.bad));
}

} // namespace
