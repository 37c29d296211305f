// Registration, lookup and the registry's life with the library.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/programs.hpp"
#include "support/temp_names.hpp"
#include "support/trace.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>
#include <thread>

using namespace zvtest;

namespace {

class Registry : public ZvTest {};
using RegistryUnprivileged = Unprivileged<Registry>;
using RegistryThreads = Registry;

TEST_F(Registry, RegistersParsesAndHandsOutOneHandle) {
  const std::string path = dir.write("a.conf", "[g]\nk=v\n");
  ASSERT_TRUE(zv_conf_register(path.c_str()));
  ZvConf *conf = zv_conf_get(path.c_str());
  ASSERT_NE(conf, nullptr);
  EXPECT_EQ(zv_conf_get(path.c_str()), conf);
  EXPECT_TRUE(zv_conf_key_exists(conf, "g", "k"));
  EXPECT_TRUE(logs.warnings().empty());
}

TEST_F(Registry, SecondRegistrationIsRefusedWithoutReadingTheFile) {
  const std::string path = dir.write("a.conf", "[g]\nk=v\n");
  ASSERT_TRUE(zv_conf_register(path.c_str()));
  ZvConf *first = zv_conf_get(path.c_str());
  // Unparseable now: a second read would fail differently.
  dir.write("a.conf", "not a key file\n");

  EXPECT_FALSE(zv_conf_register(path.c_str()));
  EXPECT_EQ(logs.warnings(),
            std::vector<std::string>{path + " already exists"});
  EXPECT_EQ(zv_conf_get(path.c_str()), first);
  EXPECT_TRUE(zv_conf_key_exists(first, "g", "k"));
}

TEST_F(RegistryThreads, ConcurrentRegistrationOfOnePathMakesOneHandle) {
  const std::string path = dir.write("a.conf", "[g]\nk=v\n");
  std::atomic<int> created{0};
  std::vector<ZvConf *> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      created += zv_conf_register(path.c_str());
      seen[i] = zv_conf_get(path.c_str());
    });
  for (auto &t : threads)
    t.join();

  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(logs.warnings(),
            std::vector<std::string>(7, path + " already exists"));
  ZvConf *conf = zv_conf_get(path.c_str());
  ASSERT_NE(conf, nullptr);
  EXPECT_EQ(seen, std::vector<ZvConf *>(8, conf));
}

TEST_F(RegistryThreads, ConcurrentRegistrationOfManyPathsKeepsEveryHandle) {
  constexpr int threads_n = 8, per_thread = 50;
  std::vector<std::string> paths;
  for (int i = 0; i < threads_n * per_thread; ++i)
    paths.push_back(dir.write("m" + std::to_string(i) + ".conf",
                              "[g]\nn=" + std::to_string(i) + "\n"));
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < threads_n; ++t)
    threads.emplace_back([&, t] {
      for (int i = t; i < threads_n * per_thread; i += threads_n) {
        created += zv_conf_register(paths[i].c_str());
        // Lookups of other paths run while the table grows.
        zv_conf_get(paths[(i + 1) % paths.size()].c_str());
      }
    });
  for (auto &t : threads)
    t.join();

  EXPECT_EQ(created.load(), threads_n * per_thread);
  for (int i = 0; i < threads_n * per_thread; ++i) {
    gint n = -1;
    ASSERT_TRUE(
        zv_conf_get_int_value(zv_conf_get(paths[i].c_str()), "g", "n", &n));
    EXPECT_EQ(n, i);
  }
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(RegistryUnprivileged, UnreadableFileIsRefusedWithGLibsMessage) {
  // Root reads any file; the registration runs as an unprivileged user.
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  const std::string secret = dir.write("secret.conf", "[g]\nk=v\n");
  ASSERT_EQ(chmod(secret.c_str(), 0), 0);
  const std::string report = run_unprivileged([&] {
    const gboolean registered = zv_conf_register(secret.c_str());
    const bool found = zv_conf_get(secret.c_str()) != nullptr;
    std::string out = std::to_string(registered) + std::to_string(found);
    for (const auto &w : logs.warnings())
      out += "\n" + w;
    return out + "\noracle " + glib_load_error(secret);
  });
  const size_t at = report.find("\noracle ");
  ASSERT_NE(at, std::string::npos) << report;
  const std::string oracle = report.substr(at + 8);
  EXPECT_NE(oracle.find("Permission denied"), std::string::npos) << oracle;
  EXPECT_EQ(report.substr(0, at), "00\n" + oracle);
}

TEST_F(Registry, DirectoryInPlaceOfTheFileIsRefusedWithGLibsMessage) {
  ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
  const std::string adir = dir.file("adir");
  EXPECT_FALSE(zv_conf_register(adir.c_str()));
  EXPECT_EQ(zv_conf_get(adir.c_str()), nullptr);
  const std::string oracle = glib_load_error(adir);
  ASSERT_NE(oracle, "");
  EXPECT_EQ(logs.warnings(), std::vector<std::string>{oracle});
}

TEST_F(Registry, FailedRegistrationLogsGLibsMessageAndLeavesNothing) {
  struct Case {
    const char *what;
    const char *content; // null: the file does not exist
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"unparseable", "key before any group=1\n"},
      {"not a key file", "just text\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    logs.clear();
    const std::string path =
        c.content != nullptr ? dir.write(c.what, c.content) : dir.file(c.what);
    EXPECT_FALSE(zv_conf_register(path.c_str()));
    EXPECT_EQ(zv_conf_get(path.c_str()), nullptr);

    // GLib's own words for the same failure are the oracle.
    const std::string oracle = glib_load_error(path);
    ASSERT_NE(oracle, "");
    EXPECT_EQ(logs.warnings(), std::vector<std::string>{oracle});
  }
}

TEST_F(Registry, EmptyFileGivesEmptyHandle) {
  ZvConf *conf = registered("empty.conf", "");
  gchar **keys = nullptr;
  zv_conf_get_param_names(conf, "g", &keys, nullptr);
  EXPECT_EQ(keys, nullptr);
  EXPECT_TRUE(logs.warnings().empty());
}

TEST_F(Registry, PathsAreComparedAsStrings) {
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  dir.write("rel.conf", "[g]\n");
  ASSERT_TRUE(zv_conf_register("rel.conf"));
  EXPECT_NE(zv_conf_get("rel.conf"), nullptr);
  EXPECT_EQ(zv_conf_get("./rel.conf"), nullptr);
  // The same file under another string is another handle.
  EXPECT_TRUE(zv_conf_register("./rel.conf"));
  EXPECT_NE(zv_conf_get("./rel.conf"), zv_conf_get("rel.conf"));
}

TEST_F(Registry, UnregisteredPathIsNullWithoutWarning) {
  EXPECT_EQ(zv_conf_get(dir.file("never.conf").c_str()), nullptr);
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(Registry, NullArgumentsFailWithACritical) {
  AllowCriticals allow;
  EXPECT_FALSE(zv_conf_register(nullptr));
  EXPECT_EQ(zv_conf_get(nullptr), nullptr);
  EXPECT_EQ(logs.criticals(), 2u);
}

} // namespace

namespace {

class RegistryTrace : public Registry {
protected:
  void SetUp() override {
    const std::string why = strace_unusable(ZVCONF_SAVE_OP);
    if (!why.empty())
      GTEST_SKIP() << why;
  }

  // The calls of one registration of path, made by the save_op helper.
  TracedRun traced_registration(const std::string &path) {
    return run_traced(
        {zvtest::program_path("ZVCONF_TEST_SAVE_OP", ZVCONF_SAVE_OP),
         "--register", path},
        "%file,%desc");
  }
};

bool is_stat(const Syscall &c) {
  return c.name == "newfstatat" || c.name == "fstat" || c.name == "stat" ||
         c.name == "lstat" || c.name == "statx" || c.name == "fstatat64";
}

TEST_F(RegistryTrace,
       APlainFileCostsTheTwinsCallsAndTwoMoreWhateverTheDirectory) {
  // Every registration read the whole directory to find dead savers'
  // temporary files, and looked at the file twice before reading it: 3 ms
  // in a directory of 10,000 files. One look at the fixed temporary name
  // now does it.
  for (int i = 0; i < 300; ++i)
    dir.write("unrelated" + std::to_string(i), "");
  const struct {
    const char *what;
    bool leftover; // a dead saver's file under the fixed name
  } cases[] = {{"nothing left behind", false}, {"a dead saver's file", true}};
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "p" + std::to_string(n++) + ".conf";
    const std::string path = dir.write(name, "[g]\nk=v\n");
    if (c.leftover)
      dir.write(fixed_temp_name(name), "partial");
    const TracedRun run = traced_registration(path);
    ASSERT_TRUE(run.ran && run.exit_code == 0) << run.err << run.out;
    ASSERT_EQ(tagged(run.out, "result"), std::vector<std::string>{"1"});
    EXPECT_TRUE(tagged(run.out, "warning").empty()) << run.out;
    EXPECT_TRUE(leftovers(dir.path(), name).empty());

    std::ostringstream trace;
    std::map<std::string, int> calls;
    int file_calls = 0;
    for (const Syscall &s : run.window) {
      trace << "  " << s.line << "\n";
      // Memory maps are an allocator's (a sanitizer's), not file work.
      if (s.name == "mmap" || s.name == "munmap" || s.name == "mprotect")
        continue;
      ++calls[is_open(s) ? "open" : is_stat(s) ? "stat" : s.name];
      ++file_calls;
    }
    SCOPED_TRACE("calls of the registration:\n" + trace.str());
    EXPECT_EQ(calls.count("getdents64") + calls.count("getdents"), 0u)
        << "the directory was read";
    // The twin: open, fstat, read (twice at most: GLib reads until the
    // end), close.
    for (const char *needed : {"open", "stat", "read", "close"})
      EXPECT_GE(calls[needed], 1) << needed;
    const int twin = 3 + std::min(calls["read"], 2);
    if (!c.leftover) {
      EXPECT_LE(file_calls, twin + 2);
    }
    zvtest::verbose() << c.what << ": " << file_calls << " calls, the twin's "
                      << twin << "\n"
                      << trace.str();
    RecordProperty(c.leftover ? "calls_with_leftover" : "calls", file_calls);
  }
}

TEST_F(RegistryTrace, AFIFOOrADeviceNodeIsRefusedWithoutBeingOpened) {
  // Reading a FIFO without a writer blocks for ever, and opening a device
  // can have effects of its own.
  const struct {
    const char *what;
    mode_t type;
  } cases[] = {{"fifo", S_IFIFO}, {"character device", S_IFCHR}};
  std::string not_tested;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file(std::string(c.what) + ".conf");
    // Numbers from the range set aside for local use: no real device.
    if (mknod(path.c_str(), c.type | 0600, makedev(240, 77)) != 0) {
      // Devices need CAP_MKNOD, which only root (of the first namespace)
      // holds.
      ASSERT_NE(c.type, S_IFIFO) << g_strerror(errno);
      not_tested += std::string(" ") + c.what + " (" + g_strerror(errno) + ")";
      continue;
    }
    const TracedRun run = traced_registration(path);
    ASSERT_TRUE(run.ran && run.exit_code == 0) << run.err << run.out;
    EXPECT_EQ(tagged(run.out, "result"), std::vector<std::string>{"0"});
    EXPECT_EQ(tagged(run.out, "warning"),
              std::vector<std::string>{"Failed to open file “" + path +
                                       "”: Not a regular file"});
    // One look at the path, and no open of it. (GLib's message reads its
    // character set's aliases once per process.)
    int looks = 0;
    for (const Syscall &s : run.window) {
      const std::vector<std::string> names = quoted(s.args);
      const bool at_path = !names.empty() && names.back() == path;
      EXPECT_FALSE(is_open(s) && at_path) << s.line;
      looks += at_path;
    }
    EXPECT_EQ(looks, 1);
  }
  if (!not_tested.empty()) {
    RecordProperty("not_tested", not_tested);
    zvtest::verbose() << "not made here, so not tested:" << not_tested << "\n";
  }
}

} // namespace
