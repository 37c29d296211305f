// The save protocol, call by call, as strace sees it: the library's own
// temporary file is created and locked, given the old file's attributes
// before any data, written and flushed, renamed over the file, the directory
// is flushed, and only then does the call return. For every operation that
// saves and every kind of target: missing, empty, with content, and a symbolic
// link. SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/programs.hpp"
#include "support/temp_names.hpp"
#include "support/trace.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

using namespace zvtest;

namespace zvtest {
void PrintTo(const SavePath &path, std::ostream *out) { *out << path.name; }
} // namespace zvtest

namespace {

enum class Target { Missing, Empty, WithContent, Link };

const char *target_name(Target t) {
  switch (t) {
  case Target::Missing:
    return "missing";
  case Target::Empty:
    return "empty";
  case Target::WithContent:
    return "with_content";
  case Target::Link:
    return "link";
  }
  return "?";
}

void PrintTo(Target t, std::ostream *out) { *out << target_name(t); }

bool ends_with(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class SaveProtocol
    : public ZvTest,
      public ::testing::WithParamInterface<std::tuple<SavePath, Target>> {};

TEST_P(SaveProtocol, FlushesTheNewFileRenamesThenFlushesTheDirectory) {
  const std::string why = strace_unusable(ZVCONF_SAVE_OP);
  if (!why.empty())
    GTEST_SKIP() << why;
  const auto &[path, target] = GetParam();
  const std::string expected = expected_after(path);

  // The file the save must replace, and the name it is registered under.
  std::string real = dir.file("p.conf");
  std::string registered_as = real;
  if (target == Target::Link) {
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    real = dir.file("real/p.conf");
    registered_as = dir.file("link.conf");
    ASSERT_EQ(symlink("real/p.conf", registered_as.c_str()), 0);
  }
  ASSERT_TRUE(g_file_set_contents(real.c_str(), save_original, -1, nullptr));
  std::vector<std::string> argv = {
      zvtest::program_path("ZVCONF_TEST_SAVE_OP", ZVCONF_SAVE_OP)};
  if (target == Target::Missing)
    argv.emplace_back("--missing");
  if (target == Target::Empty)
    argv.emplace_back("--empty");
  argv.push_back(registered_as);
  argv.insert(argv.end(), path.op.begin(), path.op.end());

  const TracedRun run = run_traced(argv, save_calls);
  ASSERT_TRUE(run.ran && run.exit_code == 0) << run.err << run.out;
  ASSERT_EQ(tagged(run.out, "result"), std::vector<std::string>{"0"});
  EXPECT_TRUE(tagged(run.out, "warning").empty()) << run.out;
  EXPECT_EQ(read_file(real), expected);
  if (target == Target::Link) {
    const GCharPtr link(g_file_read_link(registered_as.c_str(), nullptr));
    EXPECT_STREQ(link.get(), "real/p.conf") << "the link was replaced";
  }

  std::ostringstream trace;
  for (const Syscall &c : run.window)
    trace << "  " << c.line << "\n";
  SCOPED_TRACE("calls of the save:\n" + trace.str());
  const std::vector<Syscall> &w = run.window;
  const std::string real_dir = real.substr(0, real.rfind('/'));
  const std::string real_base = real.substr(real.rfind('/') + 1);

  // The directory that holds the file, opened as open() reaches it and held
  // for the whole save: every step is made relative to it, and it is the
  // one flushed.
  size_t d = 0;
  while (d < w.size() &&
         !(is_open(w[d]) && w[d].args.find("O_PATH") == std::string::npos &&
           w[d].args.find("O_DIRECTORY") != std::string::npos &&
           quoted(w[d].args) == std::vector<std::string>{real_dir + "/."}))
    ++d;
  ASSERT_LT(d, w.size()) << "the directory was not opened first";
  const long held_dir = w[d].result;
  ASSERT_GE(held_dir, 0);

  // The temporary file, beside the real one, under a name of its own.
  size_t i = d + 1;
  while (i < w.size() &&
         !(is_open(w[i]) && w[i].args.find("O_CREAT") != std::string::npos))
    ++i;
  ASSERT_LT(i, w.size()) << "no temporary file created";
  EXPECT_NE(w[i].args.find("O_EXCL"), std::string::npos) << w[i].line;
  EXPECT_NE(w[i].args.find("O_NOFOLLOW"), std::string::npos) << w[i].line;
  EXPECT_EQ(leading_fd(w[i].args), held_dir) << w[i].line;
  const std::vector<std::string> created = quoted(w[i].args);
  ASSERT_FALSE(created.empty()) << w[i].line;
  const std::string &temp = created.back();
  EXPECT_NE(temp_kind(temp, real_base), TempKind::none) << temp;
  const long temp_fd = w[i].result;
  ASSERT_GE(temp_fd, 0);
  // Owner-only: nobody else can open it, and lock it first, before the
  // saver holds its lock; it gets its mode once that is held.
  EXPECT_TRUE(ends_with(w[i].args, "0600")) << w[i].line;
  ASSERT_LT(i + 1, w.size());
  EXPECT_EQ(w[i + 1].name, "flock") << "not locked at once";
  EXPECT_EQ(w[i + 1].args, std::to_string(temp_fd) + ", LOCK_EX|LOCK_NB");

  // Everything written goes to it after its attributes are set, and is
  // flushed before the rename.
  size_t written = 0;
  size_t first_write = w.size();
  size_t last_write = i;
  size_t flush = w.size();
  size_t rename_at = w.size();
  size_t temp_close = w.size();
  int renames = 0;
  for (size_t j = i + 1; j < w.size(); ++j) {
    const bool on_temp = leading_fd(w[j].args) == temp_fd;
    if (on_temp && (w[j].name == "fchmod" || w[j].name == "fchown" ||
                    w[j].name == "fsetxattr")) {
      EXPECT_EQ(first_write, w.size()) << "set after data: " << w[j].line;
    } else if (on_temp && w[j].name == "close" && temp_close == w.size()) {
      temp_close = j;
    } else if (w[j].name == "write") {
      first_write = std::min(first_write, j);
      EXPECT_EQ(leading_fd(w[j].args), temp_fd) << w[j].line;
      EXPECT_LT(j, rename_at) << "written after the rename: " << w[j].line;
      written += static_cast<size_t>(std::max(0L, w[j].result));
      last_write = j;
    } else if (is_flush(w[j]) && leading_fd(w[j].args) == temp_fd &&
               flush == w.size() && rename_at == w.size()) {
      EXPECT_EQ(w[j].result, 0) << w[j].line;
      flush = j;
    } else if (is_rename(w[j])) {
      ++renames;
      rename_at = j;
      EXPECT_EQ(quoted(w[j].args), (std::vector<std::string>{temp, real_base}))
          << w[j].line;
      EXPECT_EQ(leading_fd(w[j].args), held_dir) << w[j].line;
      EXPECT_EQ(w[j].result, 0) << w[j].line;
    }
  }
  EXPECT_EQ(written, expected.size());
  ASSERT_LT(flush, w.size()) << "the new content was never flushed";
  EXPECT_GT(flush, last_write) << "flushed before the last write";
  ASSERT_EQ(renames, 1);
  EXPECT_GT(rename_at, flush);
  // Its lock holds until the file is in place.
  EXPECT_GT(temp_close, rename_at) << "closed, and unlocked, before the rename";
  EXPECT_LT(temp_close, w.size()) << "never closed";

  // Then the library's own flush of the directory that holds the file,
  // through the descriptor it held.
  size_t dir_flush = rename_at + 1;
  while (dir_flush < w.size() &&
         !(is_flush(w[dir_flush]) && leading_fd(w[dir_flush].args) == held_dir))
    ++dir_flush;
  ASSERT_LT(dir_flush, w.size()) << "the directory was not flushed";
  EXPECT_EQ(w[dir_flush].result, 0);
  // Nothing but closing is left before the call returns.
  for (size_t j = dir_flush + 1; j < w.size(); ++j)
    EXPECT_EQ(w[j].name, "close") << "after the directory flush: " << w[j].line;

  zvtest::verbose() << path.name << ", target " << target_name(target)
                    << ": create and lock temp, " << written
                    << " bytes written, " << w[flush].name
                    << ", rename, directory " << w[dir_flush].name
                    << ", return (" << w.size() << " calls traced)\n";
  RecordProperty("calls", static_cast<int>(w.size()));
}

INSTANTIATE_TEST_SUITE_P(
    AllSavePaths, SaveProtocol,
    ::testing::Combine(::testing::ValuesIn(save_paths()),
                       ::testing::Values(Target::Missing, Target::Empty,
                                         Target::WithContent, Target::Link)),
    [](const ::testing::TestParamInfo<std::tuple<SavePath, Target>> &info) {
      return std::get<0>(info.param).name + "_" +
             target_name(std::get<1>(info.param));
    });

} // namespace

namespace {

class SaveCost : public ZvTest {};

TEST_F(SaveCost, AnOwnPlainFileTakesSixteenCallsEachForAGuarantee) {
  // A save of the saver's own 0644 file without attributes made 23 calls
  // (the floor writer makes 8): the directory opened twice, the old file
  // reopened through /proc, labels and ACL read by name after an empty
  // listing. What is left, call by call, with what each one buys.
  const std::string why = strace_unusable(ZVCONF_SAVE_OP);
  if (!why.empty())
    GTEST_SKIP() << why;
  const std::string file = dir.write("own.conf", save_original);
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  const TracedRun run =
      run_traced({ZVCONF_SAVE_OP, "--warm", file, "synch"}, "%file,%desc");
  ASSERT_TRUE(run.ran && run.exit_code == 0) << run.err << run.out;
  ASSERT_EQ(tagged(run.out, "result"), std::vector<std::string>{"0"});
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // Each call as family and the descriptor it works on: the directory, the
  // old file or the temporary file, known from the opens that made them.
  const struct {
    const char *call;
    char on; // 'd'irectory, 'o'ld file, 't'emporary file, '-' by path
    const char *buys;
  } expected[] = {
      {"open", '-', "the directory, as open() reaches it, held readable"},
      {"stat", 'd', "what is at the name: a link, a device, the old file"},
      {"open", 'd', "the old file, for its attributes"},
      {"stat", 'o', "proof that it is the file looked at"},
      {"flistxattr", 'o', "its attributes: none, so none read by name"},
      {"close", 'o', ""},
      {"open", 'd', "the temporary file, owner-only until locked"},
      {"flock", 't', "marks it a live saver's"},
      {"stat", 't', "still linked once locked; its owner"},
      {"fsetxattr", 't', "the old mode, and no ACL a default gave, at once"},
      {"write", 't', "the data"},
      {"fsync", 't', "the data on disk before the rename"},
      {"rename", 'd', "the atomic replace"},
      {"close", 't', "the lock held until the file is in place"},
      {"fsync", 'd', "the rename on disk"},
      {"close", 'd', ""},
  };
  std::map<long, char> role;
  std::vector<std::string> seen;
  std::ostringstream trace;
  for (const Syscall &c : run.window) {
    const std::string name =
        is_open(c)     ? "open"
        : is_rename(c) ? "rename"
        : c.name == "newfstatat" || c.name == "fstat" || c.name == "statx"
            ? "stat"
        : is_flush(c) ? "fsync"
                      : c.name;
    const int fd = leading_fd(c.args);
    const char on = role.count(fd) != 0 ? role[fd] : '-';
    if (name == "open" && c.result >= 0)
      role[c.result] = on == '-'                                     ? 'd'
                       : c.args.find("O_CREAT") != std::string::npos ? 't'
                                                                     : 'o';
    if (name == "close")
      role.erase(fd);
    seen.push_back(name + " " + on);
    trace << "  " << c.line << "\n";
  }
  std::vector<std::string> wanted;
  std::ostringstream buys;
  for (const auto &e : expected) {
    wanted.push_back(std::string(e.call) + " " + e.on);
    buys << "  " << e.call << " " << e.on << ": " << e.buys << "\n";
  }
  EXPECT_EQ(seen, wanted) << "traced:\n"
                          << trace.str() << "wanted:\n"
                          << buys.str();
  EXPECT_LE(run.window.size(), 16u) << trace.str();
  zvtest::verbose() << run.window.size()
                    << " calls per save of an own plain file:\n"
                    << trace.str();
  RecordProperty("calls", static_cast<int>(run.window.size()));
}

} // namespace
