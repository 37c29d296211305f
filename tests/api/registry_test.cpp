// Registration, lookup and the registry's life with the library.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
