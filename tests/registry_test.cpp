// Registration, lookup and the registry's life with the library.
#include "support/fixtures.hpp"

#include <unistd.h>

#include <atomic>
#include <thread>

using namespace zvtest;

namespace {

// Exercises registration and lookup through the C interface: a test writes a small key file,
// registers its path, then checks the handle that zv_conf_get returns together with the log
// messages captured in logs. Several tests register a.conf and expect success, so each has to
// start with that path unregistered. Whole lists of warnings are compared, so an extra message
// fails a test just as a missing one does.
class Registry : public ZvTest {};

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
  // The file on disk no longer has this key, so finding it shows that the refused call left the
  // first parse in place.
  EXPECT_TRUE(zv_conf_key_exists(first, "g", "k"));
}

TEST_F(Registry, ConcurrentRegistrationOfOnePathMakesOneHandle) {
  const std::string path = dir.write("a.conf", "[g]\nk=v\n");
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  // Adding the gboolean counts successes, since TRUE is 1. The threads hold path and created by
  // reference, so both must outlive the joins.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { created += zv_conf_register(path.c_str()); });
  for (auto &t : threads)
    t.join();

  EXPECT_EQ(created.load(), 1);
  // Eight threads with one winner leave seven refusals, each with its own warning.
  EXPECT_EQ(logs.warnings(),
            std::vector<std::string>(7, path + " already exists"));
  EXPECT_NE(zv_conf_get(path.c_str()), nullptr);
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
    // Without this, the second case would also see the first one's warning and the list comparison
    // would fail.
    logs.clear();
    const std::string path = c.content != nullptr
                                 ? dir.write(c.what, c.content)
                                 : dir.file(c.what);
    EXPECT_FALSE(zv_conf_register(path.c_str()));
    EXPECT_EQ(zv_conf_get(path.c_str()), nullptr);

    // GLib's own words for the same failure are the oracle.
    GError *error = nullptr;
    gchar *text = nullptr;
    gsize length = 0;
    // A missing file sets error here; for the other two cases the read succeeds and the parse sets
    // it, so error is filled only once.
    if (g_file_get_contents(path.c_str(), &text, &length, &error)) {
      GKeyFile *kf = g_key_file_new();
      g_key_file_load_from_data(kf, text, length, G_KEY_FILE_NONE, &error);
      g_key_file_free(kf);
    }
    g_free(text);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(logs.warnings(), std::vector<std::string>{glib_message(error)});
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
  // The relative names below resolve against the working directory, which the whole process
  // shares.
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
  // One critical for each of the two null calls.
  EXPECT_EQ(logs.criticals(), 2u);
}

} // namespace
