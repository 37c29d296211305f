// The handle's lock and the lock order: every function that takes a handle
// waits for the thread that holds its lock, and a registration never waits
// for a handle's lock while it holds the registry's.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"

#include "common/glib_ptr.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace zvtest;
using zvconf_impl::GArrayPtr;
using zvconf_impl::GCharPtr;
using zvconf_impl::GHashTablePtr;
using zvconf_impl::GStrvPtr;

namespace {

using Clock = std::chrono::steady_clock;

// Runs fn in a forked child and returns what it returned, or why it did
// not: a child still running after limit is taken for deadlocked and
// killed, so that a deadlock fails the test instead of hanging the suite.
std::string with_watchdog(std::chrono::seconds limit,
                          const std::function<std::string()> &fn) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0)
    return "no pipe";
  const pid_t child = fork();
  if (child < 0)
    return "no fork";
  if (child == 0) {
    close(pipe_fds[0]);
    const std::string report = fn();
    const ssize_t written = write(pipe_fds[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(pipe_fds[1]);
  std::string report;
  const Clock::time_point deadline = Clock::now() + limit;
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() <= 0)
      break;
    pollfd p = {pipe_fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
      continue;
    char buffer[512];
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0)
      report.append(buffer, static_cast<size_t>(n));
    else
      ended = true;
  }
  close(pipe_fds[0]);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return "deadlocked: still running after " + std::to_string(limit.count()) +
           " s (so far: " + report + ")";
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child failed (status " + std::to_string(status) +
           "): " + report;
  return report;
}

// Far beyond anything these runs take, valgrind's runs included.
constexpr std::chrono::seconds kWatchdog{60};

class Locking : public ZvTest {};
using LockingThreads = Locking;

TEST_F(LockingThreads,
       AListingThatRegistersWhileAnotherThreadRegistersItsFile) {
  // A second registration of a registered path took the handle's lock
  // inside the registry lock, the reverse of the one order allowed: with a
  // listing (which holds the handle's lock) whose callback registers
  // another file, the two threads waited for each other for ever.
  const std::string first = dir.write("first.conf", "[app.one]\nName=one\n");
  const std::string second = dir.write("second.conf", "[g]\nk=v\n");
  ASSERT_TRUE(zv_conf_register(first.c_str()));
  ZvConf *conf = zv_conf_get(first.c_str());
  const std::string report = with_watchdog(kWatchdog, [&] {
    struct Shared {
      std::mutex mutex;
      std::condition_variable changed;
      bool started = false;
      bool again_done = false;
      gboolean again = TRUE;
      gboolean other = FALSE;
      const std::string *second = nullptr;
    } shared;
    shared.second = &second;
    std::thread registrant([&] {
      {
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.changed.wait(lock, [&] { return shared.started; });
      }
      const gboolean again = zv_conf_register(first.c_str());
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.again = again;
      shared.again_done = true;
      shared.changed.notify_all();
    });
    zv_conf_param_list_all(
        conf, "app", &shared, nullptr, nullptr,
        [](const gchar *, ZvConfListContext *context) {
          auto *s = static_cast<Shared *>(context->data_a);
          {
            std::unique_lock<std::mutex> lock(s->mutex);
            s->started = true;
            s->changed.notify_all();
            // Time for the other registration to be under way: it ends at
            // once when it waits for nothing, and where it waits for this
            // handle it holds the registry lock by now.
            s->changed.wait_for(lock, std::chrono::seconds(2),
                                [&] { return s->again_done; });
          }
          const gboolean other = zv_conf_register(s->second->c_str());
          std::lock_guard<std::mutex> lock(s->mutex);
          s->other = other;
        });
    registrant.join();
    return "again " + std::to_string(shared.again) + ", other " +
           std::to_string(shared.other);
  });
  EXPECT_EQ(report, "again 0, other 1");
}

// One call of every exported function that takes a handle, by name.
struct Call {
  const char *name;
  std::function<void(ZvConf *)> run;
};

const std::vector<Call> &handle_calls() {
  static const std::vector<Call> calls = {
      {"zv_conf_synch", [](ZvConf *c) { zv_conf_synch(c); }},
      {"zv_conf_reload", [](ZvConf *c) { zv_conf_reload(c); }},
      {"zv_conf_get_str_value",
       [](ZvConf *c) {
         gchar *value = nullptr;
         zv_conf_get_str_value(c, "app", "MaxGroups", &value);
         g_free(value);
       }},
      {"zv_conf_get_int_value",
       [](ZvConf *c) {
         gint value = 0;
         zv_conf_get_int_value(c, "app", "MaxGroups", &value);
       }},
      {"zv_conf_get_float_value",
       [](ZvConf *c) {
         gfloat value = 0;
         zv_conf_get_float_value(c, "app", "MaxGroups", &value);
       }},
      {"zv_conf_get_bool_value",
       [](ZvConf *c) {
         gboolean value = FALSE;
         zv_conf_get_bool_value(c, "flags", "on", &value);
       }},
      {"zv_conf_key_exists",
       [](ZvConf *c) { zv_conf_key_exists(c, "app", "MaxGroups"); }},
      {"zv_conf_get_param_names",
       [](ZvConf *c) {
         gchar **keys = nullptr;
         gsize length = 0;
         zv_conf_get_param_names(c, "app", &keys, &length);
         g_strfreev(keys);
       }},
      {"zv_conf_set_grp_str_value",
       [](ZvConf *c) { zv_conf_set_grp_str_value(c, "set", "s", "v"); }},
      {"zv_conf_set_grp_int_value",
       [](ZvConf *c) { zv_conf_set_grp_int_value(c, "set", "i", 1); }},
      {"zv_conf_set_grp_uint_value",
       [](ZvConf *c) { zv_conf_set_grp_uint_value(c, "set", "u", 1); }},
      {"zv_conf_set_grp_float_value",
       [](ZvConf *c) { zv_conf_set_grp_float_value(c, "set", "f", 1.5F); }},
      {"zv_conf_add_grp_str_value",
       [](ZvConf *c) { zv_conf_add_grp_str_value(c, "add", "s", "v"); }},
      {"zv_conf_add_grp_float_value",
       [](ZvConf *c) { zv_conf_add_grp_float_value(c, "add", "f", 2.5F); }},
      {"zv_conf_add_param_to_grp",
       [](ZvConf *c) { zv_conf_add_param_to_grp(c, "add", "empty"); }},
      {"zv_conf_delete_group",
       [](ZvConf *c) { zv_conf_delete_group(c, "gone"); }},
      {"zv_conf_delete_param_name",
       [](ZvConf *c) { zv_conf_delete_param_name(c, "keys", "a"); }},
      {"zv_conf_delete_params_in_group",
       [](ZvConf *c) {
         const gchar *const keys[] = {"b", nullptr};
         zv_conf_delete_params_in_group(c, "keys", keys);
       }},
      {"zv_conf_delete_all_params",
       [](ZvConf *c) { zv_conf_delete_all_params(c, "cleared"); }},
      {"zv_conf_get_group_size",
       [](ZvConf *c) { zv_conf_get_group_size(c, "app"); }},
      {"zv_conf_get_max_group_size",
       [](ZvConf *c) { zv_conf_get_max_group_size(c, "app"); }},
      {"zv_conf_exists_token",
       [](ZvConf *c) { zv_conf_exists_token(c, "app", "one"); }},
      {"zv_conf_find_grp_by_name",
       [](ZvConf *c) { g_free(zv_conf_find_grp_by_name(c, "app", "One")); }},
      {"zv_conf_find_grp_by_token",
       [](ZvConf *c) { g_free(zv_conf_find_grp_by_token(c, "app", "one")); }},
      {"zv_conf_get_str_value_by_token",
       [](ZvConf *c) {
         g_free(zv_conf_get_str_value_by_token(c, "app", "Name", "one"));
       }},
      {"zv_conf_get_int_value_by_token",
       [](ZvConf *c) {
         gint value = 0;
         zv_conf_get_int_value_by_token(c, "app", "Count", "one", &value);
       }},
      {"zv_conf_get_float_value_by_token",
       [](ZvConf *c) {
         gfloat value = 0;
         zv_conf_get_float_value_by_token(c, "app", "Count", "one", &value);
       }},
      {"zv_conf_param_list_all",
       [](ZvConf *c) {
         zv_conf_param_list_all(c, "app", nullptr, nullptr, nullptr,
                                [](const gchar *, ZvConfListContext *) {});
       }},
      {"zv_conf_get_all_tokens",
       [](ZvConf *c) {
         GArrayPtr tokens(g_array_new(FALSE, FALSE, sizeof(gchar *)));
         zv_conf_get_all_tokens(c, "app", tokens.get());
         for (guint i = 0; i < tokens->len; ++i)
           g_free(g_array_index(tokens.get(), gchar *, i));
       }},
      {"zv_conf_create_new_param",
       [](ZvConf *c) {
         const gchar *const keys[] = {"Count", nullptr};
         gchar *token = nullptr;
         zv_conf_create_new_param(c, "app", "t", nullptr, "New", keys, &token);
         g_free(token);
       }},
      {"zv_conf_create_param_group",
       [](ZvConf *c) {
         GHashTablePtr params(g_hash_table_new(g_str_hash, g_str_equal));
         g_hash_table_insert(params.get(), const_cast<gchar *>("k"),
                             const_cast<gchar *>("v"));
         zv_conf_create_param_group(c, "created", params.get());
       }},
  };
  return calls;
}

TEST_F(LockingThreads, EveryCallOnAHandleWaitsForTheThreadHoldingItsLock) {
  // zv_conf_get_group_size counted the groups without the handle's lock,
  // while another thread could be changing them; a stress test caught it
  // only some of the time. Here a listing's callback holds the lock while
  // one thread per function calls it: none may return before the callback
  // has.
  ZvConf *conf = registered(
      "locked.conf", "[app]\nMaxGroups=4\n[app.one]\nToken=one\nName=One\n"
                     "Count=3\n[flags]\non=true\n[keys]\na=1\nb=2\n"
                     "[gone]\nx=1\n[cleared]\ny=1\n");
  const std::string report = with_watchdog(kWatchdog, [&] {
    const std::vector<Call> &calls = handle_calls();
    struct Shared {
      std::mutex mutex;
      std::condition_variable changed;
      bool listing = false;
      size_t started = 0;
      size_t returned = 0;
      std::atomic<bool> callback_done{false};
      std::vector<std::string> early; // returned while the lock was held
    } shared;
    std::vector<std::thread> callers;
    std::thread holder([&] {
      zv_conf_param_list_all(
          conf, "app", &shared, nullptr, nullptr,
          [](const gchar *, ZvConfListContext *context) {
            auto *s = static_cast<Shared *>(context->data_a);
            std::unique_lock<std::mutex> lock(s->mutex);
            s->listing = true;
            s->changed.notify_all();
            // Every caller under way, then time for any that does not wait
            // to return.
            s->changed.wait(
                lock, [&] { return s->started == handle_calls().size(); });
            s->changed.wait_for(lock, std::chrono::milliseconds(500), [&] {
              return s->returned == handle_calls().size();
            });
            s->callback_done = true;
          });
    });
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.changed.wait(lock, [&] { return shared.listing; });
    }
    for (const Call &call : calls) {
      callers.emplace_back([&shared, &call, conf] {
        {
          std::lock_guard<std::mutex> lock(shared.mutex);
          ++shared.started;
          shared.changed.notify_all();
        }
        call.run(conf);
        const bool in_time = shared.callback_done;
        std::lock_guard<std::mutex> lock(shared.mutex);
        ++shared.returned;
        if (!in_time)
          shared.early.emplace_back(call.name);
        shared.changed.notify_all();
      });
    }
    holder.join();
    for (std::thread &t : callers)
      t.join();
    std::string early;
    for (const std::string &name : shared.early)
      early += " " + name;
    return std::to_string(shared.returned) + " returned; early:" + early;
  });
  EXPECT_EQ(report,
            std::to_string(handle_calls().size()) + " returned; early:");
}

TEST_F(Locking, TheLockTableNamesEveryFunctionThatTakesAHandle) {
  // A function added to the interface is in the table above, or its lock
  // goes untested.
  std::ifstream header(ZVCONF_PUBLIC_HEADER);
  if (!header)
    GTEST_SKIP() << "needs the source tree's " << ZVCONF_PUBLIC_HEADER
                 << " (not installed with the tests)";
  std::stringstream text;
  text << header.rdbuf();
  const std::string all = text.str();
  static const std::regex declaration(
      R"(ZVCONF_API[^;(]*?\b(\w+)\s*\(\s*ZvConf\s*\*)");
  std::set<std::string> declared;
  for (std::sregex_iterator it(all.begin(), all.end(), declaration), end;
       it != end; ++it)
    declared.insert((*it)[1]);
  std::set<std::string> tabled;
  for (const Call &call : handle_calls())
    tabled.insert(call.name);
  EXPECT_EQ(tabled, declared);
  EXPECT_GT(declared.size(), 20u) << "the header was not read as expected";
}

} // namespace
