// Shared test support: a private temporary directory, a capture of GLib log
// messages, raw-GLib oracles and a way to run code where permission bits
// bind.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zvconf.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "common/glib_ptr.hpp"

namespace zvtest {

// The library's own GLib owners, so that no test frees by hand.
using zvconf_impl::GArrayPtr;
using zvconf_impl::GCharPtr;
using zvconf_impl::GErrorOut;
using zvconf_impl::GErrorPtr;
using zvconf_impl::GHashTablePtr;
using zvconf_impl::GKeyFilePtr;
using zvconf_impl::GStringPtr;
using zvconf_impl::GStrvPtr;

// A directory of its own for every test, removed afterwards (also when a test
// took permissions away from it).
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  // Replaces the (still empty) directory with a new one inside base.
  void recreate_in(const std::string &base);

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const;
  // Writes content to name (created or truncated) and returns its path.
  std::string write(const std::string &name, const std::string &content) const;

private:
  void make(const std::string &base);
  void remove();
  std::string path_;
};

struct LogMessage {
  GLogLevelFlags level;
  std::string domain; // empty for no domain
  std::string text;
};

// Collects every message logged through g_log while it lives. Messages keep
// reaching the capture from any thread.
class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  std::vector<LogMessage> messages() const;
  // The texts of the warnings without a domain, in order.
  std::vector<std::string> warnings() const;
  // The number of critical messages.
  size_t criticals() const;
  void clear();

private:
  static void handler(const gchar *domain, GLogLevelFlags level,
                      const gchar *message, gpointer self);
  mutable std::mutex mutex_;
  std::vector<LogMessage> messages_;
  GLogFunc previous_ = nullptr;
  gpointer previous_data_ = nullptr;
};

// While it lives, critical messages do not abort the process even under
// G_DEBUG=fatal-criticals: for tests that provoke one on purpose.
class AllowCriticals {
public:
  AllowCriticals()
      : previous_(g_log_set_always_fatal(
            static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK))) {}
  ~AllowCriticals() { g_log_set_always_fatal(previous_); }
  AllowCriticals(const AllowCriticals &) = delete;
  AllowCriticals &operator=(const AllowCriticals &) = delete;

private:
  GLogLevelFlags previous_;
};

// Where a test tells the figures behind its verdict (kills made, states
// checked, calls traced): std::cout when ZVCONF_TEST_VERBOSE=1 is set, else
// nowhere, so a plain run prints only gtest's own lines. The figures that
// matter are recorded with RecordProperty too, in gtest's XML output.
std::ostream &verbose();

// Whole content of a file; fails the test when it cannot be read.
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
// The names in a directory, sorted: to show that nothing was left behind.
std::vector<std::string> entries(const std::string &directory);

// The file parsed by raw GLib without flags, or null with the failure noted.
GKeyFilePtr raw_load(const std::string &path);

// GLib's own message for an error, to compare a logged warning against. Takes
// the error and frees it.
std::string glib_message(GError *error);

// GLib's own message when it reads and parses path as registration does (no
// flags; an empty file parses as empty), or "" when it accepts the file.
std::string glib_load_error(const std::string &path);

// A message with a temporary file's name masked, so that a message about
// the library's temporary file (any naming of support/temp_names.hpp) and
// GLib's about its own ("<name>.XXXXXX") compare equal when they say the
// same: both become "<name>.XXXXXX".
std::string mask_temp_name(const std::string &message);

// Runs fn in a forked child where permission bits bind, and returns what it
// returned, or a text saying why the child failed: as root the child drops
// to nobody (uid/gid 65534), since root is not held back by permission bits;
// as any other user it stays that user, who is. Handles registered before
// the fork are usable in the child. Tests that use it derive their fixture
// from Unprivileged, which makes sure this can work or skips.
std::string run_unprivileged(const std::function<std::string()> &fn);

// Runs fn in a forked child and returns the text it returned. *exit_status
// is the child's exit status (128 + the signal that ended it), or -1 where
// no child could be had, the text then saying why.
std::string text_from_child(const std::function<std::string()> &fn,
                            int *exit_status);

// Runs fn in a forked child as uid, with primary group gid and the
// supplementary groups given, and returns its exit status (0 to 253), or -1
// when the child could not become that user or did not exit.
int run_as(uid_t uid, gid_t gid, std::vector<gid_t> groups,
           const std::function<int()> &fn);

// "rw", "r-", "-w" or "--": what uid, with these groups, may do with path,
// by opening it as that user.
std::string access_as(uid_t uid, gid_t gid, std::vector<gid_t> groups,
                      const std::string &path);

// Gives path to uid:gid, or says why that cannot be done here (root of a
// user namespace that maps no such uid).
std::string give_file(const std::string &path, uid_t uid, gid_t gid);

// path's own status (links not followed); the test fails where it has none.
struct stat status_of(const std::string &path);

// Readies dir for run_unprivileged and returns why that cannot work here, or
// an empty text. As root the directory moves to where nobody can reach it
// (TMPDIR itself may sit in a 0700 home).
std::string prepare_unprivileged(TempDir &dir);

// A path to the program file that the unprivileged child can run: the
// program itself, or as root a copy in dir (the build tree may be in a 0700
// checkout). Empty, with the reason in why, when dir's file system runs no
// programs (mounted noexec, as /tmp often is on hardened systems).
std::string reachable_copy(const TempDir &dir, const std::string &program,
                           std::string &why);

// A test with a private directory and a log capture. Paths are unique per
// test, because the registry lives as long as the process.
class ZvTest : public ::testing::Test {
protected:
  // Writes content to name in the test's directory, registers it and returns
  // its handle (the test fails if registration fails).
  ZvConf *registered(const std::string &name, const std::string &content);

  TempDir dir;
  LogCapture logs;
};

// The fixture of tests that need permission bits to bite, over the module's
// own fixture: skips, with the reason, where they cannot be made to.
template <class Base> class Unprivileged : public Base {
protected:
  void SetUp() override {
    const std::string why = prepare_unprivileged(this->dir);
    if (!why.empty())
      GTEST_SKIP() << why;
    Base::SetUp();
  }
};

// The fixture of tests that act as several other users (run_as), which
// only root may: their directory is open to all of them.
template <class Base> class AsOtherUsers : public Unprivileged<Base> {
protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root, to save and read as other users";
    Unprivileged<Base>::SetUp();
    if (this->IsSkipped())
      return;
    ASSERT_EQ(chmod(this->dir.path().c_str(), 0777), 0);
  }
};

} // namespace zvtest
