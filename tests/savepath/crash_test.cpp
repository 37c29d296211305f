// Crash consistency: a child process saves one file again and again,
// alternating between two contents, and is killed with SIGKILL at random
// moments. After every kill the file must hold exactly one of the two
// contents, parse with raw GLib, and never be empty or a mixture. The
// temporary files the kills leave behind are gone after one registration.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/oracle.hpp"
#include "support/temp_names.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

using namespace zvtest;

namespace {

constexpr int kKeys = 40;

// Progress of the saving child, in memory shared with the parent.
struct Progress {
  std::atomic<int> in_save{0}; // 1 from just before zv_conf_synch to its return
  std::atomic<long> saves{0};
  std::atomic<long> last_save_us{0}; // how long the latest save took
};

std::string value_for(char fill, int key) {
  // Different lengths as well as different bytes, so that any mixture of the
  // two files shows in size or content.
  return std::string(static_cast<size_t>(fill == 'a' ? 30 : 55 + key % 7),
                     fill);
}

// GLib's serialisation of the file with every key set from one fill.
std::string content_for(char fill) {
  GKeyFilePtr kf(g_key_file_new());
  for (int k = 0; k < kKeys; ++k)
    g_key_file_set_string(kf.get(), "settings",
                          ("key" + std::to_string(k)).c_str(),
                          value_for(fill, k).c_str());
  g_key_file_set_string(kf.get(), "other", "stays", "yes");
  return glib_text(kf.get());
}

[[noreturn]] void save_forever(ZvConf *conf, Progress *progress) {
  using clock = std::chrono::steady_clock;
  for (long round = 1;; ++round) {
    const char fill = round % 2 != 0 ? 'b' : 'a';
    for (int k = 0; k < kKeys; ++k)
      if (zv_conf_set_grp_str_value(conf, "settings",
                                    ("key" + std::to_string(k)).c_str(),
                                    value_for(fill, k).c_str()) != ZV_CONF_OK)
        _exit(3);
    progress->in_save = 1;
    const auto start = clock::now();
    const gint result = zv_conf_synch(conf);
    progress->in_save = 0;
    if (result != ZV_CONF_OK)
      _exit(4);
    progress->last_save_us =
        std::chrono::duration_cast<std::chrono::microseconds>(clock::now() -
                                                              start)
            .count();
    ++progress->saves;
  }
}

// Everything in dir but the file itself that bears its name: the saves'
// temporary files, and anything else a save might wrongly leave.
size_t temp_files(const std::string &dir, const std::string &name) {
  size_t n = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    const std::string entry = e.path().filename();
    n += entry != name && entry.find(name) != std::string::npos;
  }
  return n;
}

class Crash : public ZvTest {};

TEST_F(Crash, KilledMidSaveLeavesTheOldOrTheNewFileWhole) {
  const std::string a = content_for('a');
  const std::string b = content_for('b');
  ZvConf *conf = registered("crash.conf", a);
  const std::string path = dir.file("crash.conf");
  ASSERT_EQ(read_file(path), a); // the oracle matches what a save writes

  auto *progress = static_cast<Progress *>(
      mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE,
           MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(progress, MAP_FAILED);

  std::mt19937 random(std::random_device{}());
  // ZVCONF_CRASH_KILLS=N makes a longer soak of at least N kills.
  const char *soak = g_getenv("ZVCONF_CRASH_KILLS");
  const int kMinKills = std::max(1000, soak != nullptr ? std::atoi(soak) : 0);
  const int kMinMidSave = kMinKills / 2;
  const int kMaxKills = kMinKills * 10;
  int kills = 0;
  int mid_save = 0;
  int as_a = 0;
  int as_b = 0;
  long saves = 0;
  while (kills < kMinKills || (mid_save < kMinMidSave && kills < kMaxKills)) {
    new (progress) Progress();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
      save_forever(conf, progress);
    // After the child's first save, wait up to three saves long, measured
    // in the child, so kills land anywhere in the loop however fast the
    // machine and the disk are.
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (progress->saves == 0 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::yield();
    ASSERT_GT(progress->saves, 0) << "the child never finished a save";
    std::uniform_int_distribution<long> delay_us(0, 3 * progress->last_save_us);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    const int was_in_save = progress->in_save;
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the saving child stopped by itself, status " << status;
    ++kills;
    // Sampled before the kill, so in_save may have ended a moment before
    // it landed; counted only when the child was still in the call after.
    mid_save += was_in_save != 0 && progress->in_save != 0;
    saves += progress->saves;

    const std::string now = read_file(path);
    ASSERT_TRUE(now == a || now == b)
        << "after kill " << kills << " the file holds " << now.size()
        << " bytes that are neither content";
    ASSERT_NE(raw_load(path), nullptr);
    as_a += now == a;
    as_b += now == b;
  }
  munmap(progress, sizeof(Progress));

  // A kill between creating the temporary file and renaming it leaves that
  // file behind. They must not disturb a save, and the next registration of
  // the file, as a restarted service makes, removes them all.
  const size_t left = temp_files(dir.path(), "crash.conf");
  EXPECT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  const std::string again = dir.path() + "/./crash.conf";
  ASSERT_TRUE(zv_conf_register(again.c_str()));
  const size_t after_registration = temp_files(dir.path(), "crash.conf");
  EXPECT_EQ(after_registration, 0u);
  EXPECT_EQ(leftovers(dir.path(), "crash.conf"), std::vector<std::string>{});
  EXPECT_EQ(read_file(path), a);
  EXPECT_TRUE(logs.warnings().empty());

  zvtest::verbose() << kills << " kills, " << mid_save
                    << " inside zv_conf_synch, " << saves
                    << " saves completed; file afterwards: " << as_a
                    << " times the one content, " << as_b
                    << " times the other, never anything else; " << left
                    << " temporary files left behind by the kills, "
                    << after_registration << " after one registration\n";
  RecordProperty("kills", kills);
  RecordProperty("kills_mid_save", mid_save);
  RecordProperty("temp_files_left", static_cast<int>(left));
  EXPECT_GE(mid_save, kMinMidSave) << "too few kills landed inside a save";
  EXPECT_GT(as_a, 0);
  EXPECT_GT(as_b, 0);
}

} // namespace
