// Races: many threads for a bounded time on shared handles, mixing every kind
// of operation, then the invariants that the locks must keep. A watchdog
// aborts the run if the workers deadlock.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/oracle.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace zvtest;

namespace {

constexpr int kThreads = 16;
constexpr int kProfileLimit = 8;  // "MaxGroups" of every collection in P
constexpr int kReloadedLimit = 6; // "MaxGroups" of the collection in R
constexpr int kPoolPaths = 32;    // paths registered from callbacks
constexpr int kCollections = 32;  // then every creation in P finds it full
constexpr int kGivenTokens = 10;  // given tokens t0..t9 collide on purpose

// Seconds of work; ZVCONF_STRESS_SECONDS runs longer by hand.
double stress_seconds() {
  const char *env = std::getenv("ZVCONF_STRESS_SECONDS");
  const double s = env != nullptr ? std::atof(env) : 0;
  return s > 0 ? s : 2.0;
}

enum Op {
  CreateGenerated,
  CreateGiven,
  NewCollection,
  SetCounter,
  ReadCounter,
  Synch,
  ListAll,
  AllTokens,
  PutAndDelete,
  Register,
  ReloadedRead,
  ReloadedWrite,
  ReloadedSynch,
  Reload,
  ReloadedCreate,
  ReloadedDelete,
  ReloadedList,
  kOps
};

const char *const op_names[kOps] = {"create (generated token)",
                                    "create (given token)",
                                    "found the collection full",
                                    "set counter",
                                    "read counter",
                                    "synch",
                                    "listing callback",
                                    "all tokens",
                                    "put and delete key",
                                    "register/get",
                                    "read (reloaded)",
                                    "write (reloaded)",
                                    "synch (reloaded)",
                                    "reload",
                                    "create (reloaded)",
                                    "delete group (reloaded)",
                                    "listing (reloaded)"};

// What every worker shares. P is never reloaded and loses no profile, so
// everything created in it must still be there at the end; R is reloaded
// all the time, so only its limits and its consistency are checked.
struct Shared {
  ZvConf *p = nullptr;
  ZvConf *r = nullptr;
  std::string r_path;
  std::string pool_dir;
  std::atomic<bool> stop{false};
  std::atomic<int> collection{0}; // collections c0..c<collection> exist
  std::atomic<int> pool_created[kPoolPaths] = {};

  std::mutex mutex;
  std::vector<std::string> violations;
  // Every profile a creation reported, as its group name.
  std::vector<std::string> created;

  void violation(const std::string &what) {
    std::lock_guard lock(mutex);
    if (violations.size() < 20)
      violations.push_back(what);
  }
};

struct Worker {
  Shared *shared;
  int id;
  std::mt19937 random;
  long counts[kOps] = {};
  gint counter = 0;
  std::vector<std::string> created;

  std::string collection_name(int n) { return "c" + std::to_string(n); }

  void check_collection(ZvConf *conf, const std::string &prefix, int limit) {
    const guint size = zv_conf_get_group_size(conf, prefix.c_str());
    if (size > static_cast<guint>(limit))
      shared->violation(prefix + " holds " + std::to_string(size) +
                        " profiles");
  }

  // Tokens are group names, so a duplicate means GLib holds one group twice.
  void check_tokens(ZvConf *conf, const std::string &prefix, int limit) {
    const GArrayPtr tokens(g_array_new(FALSE, FALSE, sizeof(gchar *)));
    zv_conf_get_all_tokens(conf, prefix.c_str(), tokens.get());
    std::set<std::string> seen;
    for (guint i = 0; i < tokens->len; ++i) {
      const GCharPtr t(g_array_index(tokens.get(), gchar *, i));
      if (!seen.insert(t.get()).second)
        shared->violation("token listed twice: " + std::string(t.get()));
    }
    if (tokens->len > static_cast<guint>(limit))
      shared->violation(prefix + " lists " + std::to_string(tokens->len) +
                        " tokens");
  }

  static void on_profile(const gchar *group, ZvConfListContext *context) {
    auto *self = static_cast<Worker *>(context->data_a);
    auto *conf = static_cast<ZvConf *>(context->data_b);
    const auto *prefix = static_cast<const std::string *>(context->data_c);
    Shared *s = self->shared;
    // The handle's lock is held: the same handle answers from this thread,
    // and the registry lock is taken inside the handle's lock.
    gchar *token = nullptr;
    const bool found = zv_conf_get_str_value(conf, group, "Token", &token);
    const GCharPtr owned(token);
    if (!found)
      s->violation("listed profile without a readable Token: " +
                   std::string(group));
    self->check_collection(conf, *prefix,
                           conf == s->p ? kProfileLimit : kReloadedLimit);
    if (zv_conf_get(s->r_path.c_str()) != s->r)
      s->violation("zv_conf_get gave another handle inside a callback");
    self->register_pool_path();
  }

  void register_pool_path() {
    const int j = static_cast<int>(random() % kPoolPaths);
    const std::string path =
        shared->pool_dir + "/pool" + std::to_string(j) + ".conf";
    if (zv_conf_get(path.c_str()) != nullptr)
      return;
    if (zv_conf_register(path.c_str()))
      ++shared->pool_created[j];
    if (zv_conf_get(path.c_str()) == nullptr)
      shared->violation("registered path without a handle: " + path);
  }

  void create_in_p(const char *token) {
    const int n = shared->collection.load();
    const std::string prefix = collection_name(n);
    const char *keys[] = {"Setting", nullptr};
    gchar *new_token = nullptr;
    const gint rc = zv_conf_create_new_param(
        shared->p, prefix.c_str(), "t", token, "profile", keys, &new_token);
    const GCharPtr owned(new_token);
    if (rc == ZV_CONF_OK) {
      const char *t = token != nullptr ? token : new_token;
      if (t == nullptr)
        shared->violation("generated creation without a token");
      else
        created.push_back(prefix + "." + t);
    } else if (rc == ZV_CONF_ERR_FULL) {
      ++counts[NewCollection];
      open_next_collection(n);
    } else if (rc != ZV_CONF_ERR_EXISTS || token == nullptr) {
      shared->violation("create_new_param in " + prefix + " gave " +
                        std::to_string(rc));
    }
  }

  // A full collection: one racing thread creates the next, with a save; the
  // others find it there.
  void open_next_collection(int n) {
    // Bounded, so P stays small and operations on it quick.
    if (n + 1 >= kCollections)
      return;
    const std::string next = collection_name(n + 1);
    const std::string limit = std::to_string(kProfileLimit);
    const GHashTablePtr params(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(params.get(), (gpointer) "MaxGroups",
                        (gpointer)limit.c_str());
    const gint rc =
        zv_conf_create_param_group(shared->p, next.c_str(), params.get());
    if (rc != ZV_CONF_OK && rc != ZV_CONF_ERR_EXISTS)
      shared->violation("create_param_group gave " + std::to_string(rc));
    else
      shared->collection.compare_exchange_strong(n, n + 1);
  }

  void step(Op op) {
    ++counts[op];
    ZvConf *p = shared->p;
    ZvConf *r = shared->r;
    const std::string mine = "t" + std::to_string(id);
    switch (op) {
    case CreateGenerated:
      create_in_p(nullptr);
      break;
    case CreateGiven: {
      const std::string token = "t" + std::to_string(random() % kGivenTokens);
      create_in_p(token.c_str());
      break;
    }
    case SetCounter:
      if (zv_conf_set_grp_int_value(p, "counters", mine.c_str(), ++counter) !=
          ZV_CONF_OK)
        shared->violation("set of an existing counter failed");
      break;
    case ReadCounter: {
      gint value = -1;
      if (!zv_conf_get_int_value(p, "counters", mine.c_str(), &value) ||
          value != counter)
        shared->violation("counter " + mine + " reads " +
                          std::to_string(value) + ", last written " +
                          std::to_string(counter));
      break;
    }
    case Synch:
      if (zv_conf_synch(p) != ZV_CONF_OK)
        shared->violation("synch of P failed");
      break;
    case ListAll: {
      const std::string prefix = collection_name(shared->collection.load());
      zv_conf_param_list_all(p, prefix.c_str(), this, p,
                             const_cast<std::string *>(&prefix), on_profile);
      break;
    }
    case AllTokens:
      check_tokens(p, collection_name(shared->collection.load()),
                   kProfileLimit);
      check_collection(p,
                       collection_name(static_cast<int>(
                           random() % (shared->collection.load() + 1))),
                       kProfileLimit);
      break;
    case PutAndDelete:
      zv_conf_add_param_to_grp(p, "misc", mine.c_str());
      if (zv_conf_delete_param_name(p, "misc", mine.c_str()) != ZV_CONF_OK)
        shared->violation("delete_param_name in misc failed");
      break;
    case Register:
      register_pool_path();
      break;
    case ReloadedRead: {
      gchar *value = nullptr;
      const bool found = zv_conf_get_str_value(r, "g", "k", &value);
      const GCharPtr owned(value);
      if (!found)
        shared->violation("g/k of R is unreadable");
      check_collection(r, "p", kReloadedLimit);
      break;
    }
    case ReloadedWrite:
      if (zv_conf_set_grp_int_value(
              r, "g", "n", static_cast<gint>(random() % 1000)) != ZV_CONF_OK)
        shared->violation("set in R failed");
      break;
    case ReloadedSynch:
      if (zv_conf_synch(r) != ZV_CONF_OK)
        shared->violation("synch of R failed");
      break;
    case Reload:
      // Every save replaces the file whole, so a reload never sees half a
      // file.
      if (!zv_conf_reload(r))
        shared->violation("reload of R failed");
      break;
    case ReloadedCreate: {
      const char *keys[] = {nullptr};
      gchar *token = nullptr;
      const gint rc =
          zv_conf_create_new_param(r, "p", "t", nullptr, "n", keys, &token);
      const GCharPtr owned(token);
      if (rc != ZV_CONF_OK && rc != ZV_CONF_ERR_FULL)
        shared->violation("create in R gave " + std::to_string(rc));
      break;
    }
    case ReloadedDelete: {
      const std::string group =
          "p.t" + std::to_string(random() % kReloadedLimit);
      const gint rc = zv_conf_delete_group(r, group.c_str());
      if (rc != ZV_CONF_OK && rc != ZV_CONF_ERROR)
        shared->violation("delete_group in R gave " + std::to_string(rc));
      break;
    }
    case ReloadedList: {
      static const std::string prefix = "p";
      zv_conf_param_list_all(r, "p", this, r,
                             const_cast<std::string *>(&prefix), on_profile);
      check_tokens(r, "p", kReloadedLimit);
      break;
    }
    case NewCollection:
    case kOps:
      break;
    }
  }

  void run() {
    // Weights: reads and writes are common, saves and reloads rarer, as in
    // a service.
    static const std::pair<Op, int> mix[] = {
        {CreateGenerated, 6}, {CreateGiven, 4},    {SetCounter, 8},
        {ReadCounter, 8},     {Synch, 1},          {ListAll, 4},
        {AllTokens, 3},       {PutAndDelete, 1},   {Register, 3},
        {ReloadedRead, 8},    {ReloadedWrite, 4},  {ReloadedSynch, 1},
        {Reload, 2},          {ReloadedCreate, 3}, {ReloadedDelete, 1},
        {ReloadedList, 3}};
    int total = 0;
    for (const auto &m : mix)
      total += m.second;
    while (!shared->stop.load(std::memory_order_relaxed)) {
      int pick = static_cast<int>(random() % total);
      for (const auto &m : mix) {
        if (pick < m.second) {
          step(m.first);
          break;
        }
        pick -= m.second;
      }
    }
  }
};

// The files live in memory where the system has a tmpfs there: a flush
// costs nothing, so the threads race each other instead of queueing behind
// the disk. Durability is another test's business.
class Stress : public ZvTest {
protected:
  void SetUp() override {
    // The template is freed whether or not the directory could be made.
    const GCharPtr made(g_strdup("/dev/shm/zvconf-stress-XXXXXX"));
    base = g_mkdtemp(made.get()) != nullptr ? made.get() : dir.path();
  }
  void TearDown() override {
    if (base != dir.path()) {
      std::error_code ec;
      std::filesystem::remove_all(base, ec);
    }
  }
  std::string write(const std::string &name, const std::string &content) {
    std::string path = base + "/" + name;
    EXPECT_TRUE(g_file_set_contents(path.c_str(), content.data(),
                                    static_cast<gssize>(content.size()),
                                    nullptr));
    return path;
  }
  ZvConf *register_new(const std::string &name, const std::string &content) {
    const std::string path = write(name, content);
    EXPECT_TRUE(zv_conf_register(path.c_str()));
    return zv_conf_get(path.c_str());
  }

  std::string base;
};
using StressThreads = Stress;

// The lock order (handle, then registry) under load: listing callbacks
// register and look up paths while reloads take the registry lock inside the
// handle's lock. Nothing may deadlock, exceed a limit, hand out a token twice
// or lose a profile or a write.
TEST_F(StressThreads, ConcurrentMixOnSharedHandlesKeepsEveryInvariant) {
  std::string p_content =
      "[c0]\nMaxGroups=" + std::to_string(kProfileLimit) + "\n\n[counters]\n";
  for (int i = 0; i < kThreads; ++i)
    p_content += "t" + std::to_string(i) + "=0\n";
  p_content += "\n[misc]\nk=v\n";
  Shared shared;
  shared.p = register_new("shared.conf", p_content);
  shared.r =
      register_new("reloaded.conf", "[g]\nk=v\nn=0\n\n[p]\nMaxGroups=" +
                                        std::to_string(kReloadedLimit) + "\n");
  shared.r_path = base + "/reloaded.conf";
  shared.pool_dir = base;
  for (int j = 0; j < kPoolPaths; ++j)
    write("pool" + std::to_string(j) + ".conf", "[g]\nk=v\n");
  ASSERT_NE(shared.p, nullptr);
  ASSERT_NE(shared.r, nullptr);

  const double seconds = stress_seconds();
  std::vector<Worker> workers;
  workers.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i)
    workers.push_back(Worker{&shared, i, std::mt19937(1000 + i), {}, 0, {}});

  std::mutex done_mutex;
  std::condition_variable done_cv;
  int done = 0;
  // Generous: a sanitizer build is many times slower, but a deadlock never
  // ends.
  const auto limit = std::chrono::duration<double>(seconds + 120);
  std::thread watchdog([&] {
    std::unique_lock lock(done_mutex);
    if (!done_cv.wait_for(lock, limit, [&] { return done == kThreads; })) {
      std::fprintf(stderr,
                   "stress: workers still busy %.0f s after the stop: "
                   "deadlock\n",
                   limit.count() - seconds);
      std::fflush(stderr);
      std::abort();
    }
  });

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (auto &w : workers)
    threads.emplace_back([&w, &done_mutex, &done_cv, &done] {
      w.run();
      std::lock_guard lock(done_mutex);
      ++done;
      done_cv.notify_all();
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  shared.stop = true;
  for (auto &t : threads)
    t.join();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  watchdog.join();

  EXPECT_EQ(shared.violations, std::vector<std::string>{});

  // Figures for the record.
  long total = 0;
  long per_op[kOps] = {};
  std::vector<std::string> created;
  for (const auto &w : workers) {
    for (int o = 0; o < kOps; ++o) {
      per_op[o] += w.counts[o];
      total += w.counts[o];
    }
    created.insert(created.end(), w.created.begin(), w.created.end());
  }
  zvtest::verbose() << "stress: " << kThreads << " threads, " << elapsed
                    << " s, " << total << " operations, " << created.size()
                    << " profiles created in " << shared.collection.load() + 1
                    << " collections\n";
  for (int o = 0; o < kOps; ++o)
    zvtest::verbose() << "  " << op_names[o] << ": " << per_op[o] << "\n";
  RecordProperty("operations", std::to_string(total));
  RecordProperty("profiles", std::to_string(created.size()));

  // No profile was handed out twice.
  std::set<std::string> unique(created.begin(), created.end());
  EXPECT_EQ(unique.size(), created.size()) << "a token was handed out twice";

  // A last save; the file parses and holds exactly what the handle holds.
  ASSERT_EQ(zv_conf_synch(shared.p), ZV_CONF_OK);
  GKeyFilePtr saved = raw_load(base + "/shared.conf");
  ASSERT_NE(saved, nullptr);
  std::vector<std::string> candidates(created.begin(), created.end());
  for (int n = 0; n <= shared.collection.load() + 1; ++n)
    candidates.push_back("c" + std::to_string(n));
  EXPECT_EQ(content_mismatch(shared.p, saved.get(), candidates), "");

  // Nothing lost: every profile created is in the file, every collection
  // within its limit, every counter at the last value its thread wrote.
  long lost = 0;
  for (const auto &group : created) {
    const std::string token = group.substr(group.find('.') + 1);
    const GCharPtr value(
        g_key_file_get_string(saved.get(), group.c_str(), "Token", nullptr));
    lost += g_strcmp0(value.get(), token.c_str()) != 0;
  }
  EXPECT_EQ(lost, 0) << "profiles missing from the saved file";
  for (int n = 0; n <= shared.collection.load(); ++n) {
    const std::string prefix = "c" + std::to_string(n);
    EXPECT_LE(zv_conf_get_group_size(shared.p, prefix.c_str()),
              static_cast<guint>(kProfileLimit))
        << prefix;
  }
  for (const auto &w : workers) {
    const std::string key = "t" + std::to_string(w.id);
    EXPECT_EQ(
        g_key_file_get_integer(saved.get(), "counters", key.c_str(), nullptr),
        w.counter)
        << key;
  }

  // R likewise, with whatever the reloads left in it.
  ASSERT_EQ(zv_conf_synch(shared.r), ZV_CONF_OK);
  GKeyFilePtr saved_r = raw_load(shared.r_path);
  ASSERT_NE(saved_r, nullptr);
  std::vector<std::string> r_candidates;
  for (int k = 0; k <= kReloadedLimit; ++k)
    r_candidates.push_back("p.t" + std::to_string(k));
  EXPECT_EQ(content_mismatch(shared.r, saved_r.get(), r_candidates), "");
  EXPECT_LE(zv_conf_get_group_size(shared.r, "p"),
            static_cast<guint>(kReloadedLimit));

  // Racing registrations made one handle per path.
  for (int j = 0; j < kPoolPaths; ++j)
    EXPECT_LE(shared.pool_created[j].load(), 1) << "pool" << j;

  // The only warnings are those of racing registrations: no save, reload
  // or read failed on the way.
  for (const auto &w : logs.warnings()) {
    const bool expected =
        w.size() > 15 && w.compare(w.size() - 15, 15, " already exists") == 0;
    EXPECT_TRUE(expected) << w;
    if (!expected)
      break;
  }
}

} // namespace
