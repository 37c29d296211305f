// Implementation of the shared test support.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/temp_names.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

namespace zvtest {

namespace fs = std::filesystem;

TempDir::TempDir() { make(g_get_tmp_dir()); }

TempDir::~TempDir() { remove(); }

// The old directory goes first, with everything in it, so paths obtained from file() or write()
// before this call no longer lead anywhere.
void TempDir::recreate_in(const std::string &base) {
  remove();
  make(base);
}

void TempDir::make(const std::string &base) {
  // g_mkdtemp_full replaces the six X in place, so templ must be a writable buffer of its own.
  // With base "/tmp" it ends up as "/tmp/zvconf-test-" plus six generated characters.
  std::string templ = base + "/zvconf-test-XXXXXX";
  if (g_mkdtemp_full(templ.data(), 0700) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory in " << base << ": "
                  << g_strerror(errno);
    return;
  }
  // Set only on success. After a failure path_ stays empty, which remove() takes as nothing to
  // delete.
  path_ = templ;
}

void TempDir::remove() {
  if (path_.empty())
    return;
  std::error_code ec;
  // Give back what a test took away, so everything can be removed.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The mode changes before increment() descends into the directory, so a subdirectory left at
    // 0000 can still be listed. Links are passed over because is_directory and chmod both follow
    // them, and the chmod would land on a target that may lie outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      chmod(it->path().c_str(), 0700);
  }
  // The loop visits only what lies below path_, so the top directory needs its own chmod before
  // remove_all can unlink its entries.
  chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ec);
  path_.clear();
}

std::string TempDir::file(const std::string &name) const {
  return path_ + "/" + name;
}

std::string TempDir::write(const std::string &name,
                           const std::string &content) const {
  std::string target = file(name);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out)
    ADD_FAILURE() << "cannot write " << target;
  return target;
}

LogCapture::LogCapture() {
  // The default handler receives messages of domains that have no handler set through
  // g_log_set_handler. This one stores them without passing them on, so captured messages are not
  // printed.
  previous_ = g_log_set_default_handler(&LogCapture::handler, this);
  previous_data_ = nullptr;
}

LogCapture::~LogCapture() {
  g_log_set_default_handler(
      previous_ != nullptr ? previous_ : g_log_default_handler, previous_data_);
}

// GLib calls this in the thread that logs, hence the lock. The mask strips flag bits such as
// G_LOG_FLAG_FATAL, so a critical made fatal (8 | 2 = 10) is stored as 8 and still equals
// G_LOG_LEVEL_CRITICAL in criticals(). A null domain becomes empty text, which is what warnings()
// selects on.
void LogCapture::handler(const gchar *domain, GLogLevelFlags level,
                         const gchar *message, gpointer self) {
  auto *capture = static_cast<LogCapture *>(self);
  std::lock_guard lock(capture->mutex_);
  capture->messages_.push_back(
      {static_cast<GLogLevelFlags>(level & G_LOG_LEVEL_MASK),
       domain != nullptr ? domain : "", message != nullptr ? message : ""});
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<LogMessage> LogCapture::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> LogCapture::warnings() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const auto &m : messages_)
    if (m.level == G_LOG_LEVEL_WARNING && m.domain.empty())
      texts.push_back(m.text);
  return texts;
}

size_t LogCapture::criticals() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto &m : messages_)
    n += m.level == G_LOG_LEVEL_CRITICAL;
  return n;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::ostream &verbose() {
  static std::ostream dropped(nullptr); // no buffer: every write is dropped
  // Read once, at the first call; changing the variable later in the process has no effect.
  // g_strcmp0 accepts the null that an unset variable gives.
  static const bool wanted =
      g_strcmp0(g_getenv("ZVCONF_TEST_VERBOSE"), "1") == 0;
  return wanted ? std::cout : dropped;
}

std::vector<std::string> entries(const std::string &directory) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives no particular order, so sorting lets tests compare with a fixed list.
  // It leaves out "." and "..".
  std::sort(names.begin(), names.end());
  return names;
}

bool file_exists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

GKeyFilePtr raw_load(const std::string &path) {
  GKeyFilePtr kf(g_key_file_new());
  GErrorOut error;
  if (!g_key_file_load_from_file(kf.get(), path.c_str(), G_KEY_FILE_NONE,
                                 error.out())) {
    ADD_FAILURE() << "raw GLib cannot load " << path << ": "
                  << error.get()->message;
    // ADD_FAILURE does not end the test, so callers get null here and must check before using the
    // result.
    return nullptr;
  }
  return kf;
}

std::string mask_temp_name(const std::string &message) {
  // Every naming of support/temp_names.hpp: fixed, series, random.
  // A name follows a slash, or the opening quote when the path was a bare
  // file name.
  static const std::regex ours(std::string(R"((/|\xE2\x80\x9C)\.([^/\xE2]+))") +
                               temp_suffix_pattern + "\xE2\x80\x9D");
  static const std::regex glibs(
      R"(((?:/|\xE2\x80\x9C)[^/\xE2]+)\.[A-Za-z0-9]{6}\xE2\x80\x9D)");
  // The inner pass drops the leading dot, which stands outside both groups, and swaps the suffix:
  // "/.app.conf" plus a suffix becomes "/app.conf.XXXXXX". The outer pass turns GLib's
  // "/app.conf.A1b2C3" into the same text and leaves the inner pass's result as it is, since
  // XXXXXX also fits its six characters. Both need the closing quote right after the name, so
  // other dotted words in the message stay.
  return std::regex_replace(
      std::regex_replace(message, ours, "$1$2.XXXXXX\xE2\x80\x9D"), glibs,
      "$1.XXXXXX\xE2\x80\x9D");
}

std::string glib_message(GError *error) {
  const GErrorPtr owned(error);
  return owned ? owned->message : "";
}

std::string glib_load_error(const std::string &path) {
  GErrorOut error;
  gchar *raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &raw, &length, error.out()))
    return error.get()->message;
  const GCharPtr text(raw);
  const GKeyFilePtr kf(g_key_file_new());
  // An empty file skips the parser and counts as accepted.
  if (length > 0 && !g_key_file_load_from_data(kf.get(), text.get(), length,
                                               G_KEY_FILE_NONE, error.out()))
    return error.get()->message;
  return "";
}

std::string text_from_child(const std::function<std::string()> &fn,
                            int *exit_status) {
  *exit_status = -1;
  int fds[2];
  if (pipe(fds) != 0)
    return "pipe failed";
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return "fork failed";
  }
  if (pid == 0) {
    close(fds[0]);
    const std::string report = fn();
    ssize_t left = static_cast<ssize_t>(report.size());
    const char *p = report.data();
    // write may take only part of a long report, so the loop goes on from where it stopped.
    while (left > 0) {
      const ssize_t n = write(fds[1], p, static_cast<size_t>(left));
      if (n <= 0)
        break;
      p += n;
      left -= n;
    }
    // _exit runs no exit handlers or static destructors, and locals up the stack are not unwound,
    // so the child does not remove the parent's temporary directory or flush output the parent had
    // buffered.
    _exit(0);
  }
  // The parent's copy of the write end must be closed before reading, or read would never see the
  // end of the pipe.
  close(fds[1]);
  std::string report;
  char buffer[4096];
  ssize_t n;
  // Reading comes before waitpid: a report larger than the pipe's buffer would otherwise block the
  // child in write while the parent waits for it to exit.
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    report.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  // A child that calls exit(3) gives 3; one ended by SIGABRT (6) gives 134.
  int status = 0;
  waitpid(pid, &status, 0);
  *exit_status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return report;
}

std::string run_unprivileged(const std::function<std::string()> &fn) {
  const bool drop = geteuid() == 0;
  int status = 0;
  const std::string report = text_from_child(
      [&] {
        // setuid comes last because giving up root also gives up the right to change groups.
        if (drop && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                     setuid(65534) != 0))
          return std::string("cannot drop privileges to nobody (uid 65534): ") +
                 g_strerror(errno);
        return fn();
      },
      &status);
  // Only a child that ended badly gets the prefix. A failed pipe or fork (-1) and a failed drop of
  // privileges (exit 0) return their own text, which prepare_unprivileged passes on as its reason.
  return status > 0 ? "child failed: " + report : report;
}

int run_as(uid_t uid, gid_t gid, std::vector<gid_t> groups,
           const std::function<int()> &fn) {
  const pid_t child = fork();
  if (child < 0)
    return -1;
  if (child == 0) {
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 ||
        setuid(uid) != 0)
      _exit(254);
    // An exit status keeps only eight bits and 254 marks a failed change of user, so fn must stay
    // within 0 to 253.
    _exit(fn());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) == 254)
    return -1;
  return WEXITSTATUS(status);
}

std::string access_as(uid_t uid, gid_t gid, std::vector<gid_t> groups,
                      const std::string &path) {
  // The two opens are tried separately and packed into the exit status: reading counts 2, writing
  // 1, so 3 gives "rw" and 2 gives "r-". Nothing is truncated, and the descriptors close when the
  // child exits.
  const int bits = run_as(uid, gid, std::move(groups), [&] {
    const int r = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int w = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    return (r >= 0 ? 2 : 0) | (w >= 0 ? 1 : 0);
  });
  if (bits < 0)
    return "cannot be " + std::to_string(uid);
  return std::string(bits & 2 ? "r" : "-") + (bits & 1 ? "w" : "-");
}

std::string give_file(const std::string &path, uid_t uid, gid_t gid) {
  if (chown(path.c_str(), uid, gid) == 0)
    return {};
  return "cannot give a file to " + std::to_string(uid) + ":" +
         std::to_string(gid) + ": " + g_strerror(errno);
}

struct stat status_of(const std::string &path) {
  // Zeroed first, because EXPECT_EQ lets the function go on and a failed lstat then returns all
  // zeros.
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::string prepare_unprivileged(TempDir &dir) {
  if (geteuid() != 0) {
    // An ordinary user is refused by the bits of its own files, unless it
    // holds a capability that overrides them.
    const std::string probe = dir.file("permission-probe");
    // Mode 0 does not hinder the descriptor that creates the file, only later opens, so the second
    // open shows whether permission bits bind this process.
    const int made = open(probe.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0);
    if (made < 0)
      return "cannot make a probe file in " + dir.path() + ": " +
             g_strerror(errno);
    close(made);
    const int opened = open(probe.c_str(), O_RDONLY);
    unlink(probe.c_str());
    if (opened >= 0) {
      close(opened);
      return "permission bits do not bind this process (it holds a "
             "capability such as CAP_DAC_OVERRIDE), so no refusal can be "
             "provoked";
    }
    return {};
  }
  // Root: the directory must lie where the user nobody can reach it. TMPDIR
  // first, then the usual world-searchable places.
  std::vector<std::string> tried;
  for (const std::string base : {g_get_tmp_dir(), "/tmp", "/var/tmp"}) {
    // TMPDIR is often /tmp itself; each place is tried once.
    if (std::find(tried.begin(), tried.end(), base) != tried.end())
      continue;
    tried.push_back(base);
    // access checks the real user id, which setuid has changed too when root calls it. The answer
    // also covers the directories above base, since nobody must search them to get there.
    std::string report = run_unprivileged(
        [&] { return access(base.c_str(), X_OK) == 0 ? "yes" : "no"; });
    if (report == "yes") {
      // A directory already directly inside base is kept. With TMPDIR in a closed home, the first
      // try says "no" and the directory is made anew in /tmp, so this must run before a test
      // writes files.
      if (fs::path(dir.path()).parent_path() != fs::path(base))
        dir.recreate_in(base);
      return {};
    }
    if (report != "no")
      return report; // the privileges cannot be dropped at all
  }
  std::string names;
  for (const auto &base : tried)
    names += (names.empty() ? "" : ", ") + base;
  return "nobody (uid 65534) can reach none of " + names +
         ", so no code can run there without root's privileges";
}

std::string reachable_copy(const TempDir &dir, const std::string &program,
                           std::string &why) {
  if (geteuid() != 0)
    return program;
  struct statvfs fs_info {};
  // If statvfs itself fails, the copy is still attempted.
  if (statvfs(dir.path().c_str(), &fs_info) == 0 &&
      (fs_info.f_flag & ST_NOEXEC) != 0) {
    why = dir.path() + " is on a file system mounted noexec: the user " +
          "nobody cannot run a copy of " + program + " from there";
    return {};
  }
  std::string copy = dir.file(fs::path(program).filename().string() + "-copy");
  std::error_code ec;
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing, ec);
  // 0755 lets nobody read and execute a copy that root owns, whatever mode the program had.
  if (ec || chmod(copy.c_str(), 0755) != 0) {
    ADD_FAILURE() << "cannot copy " << program << " to " << copy << ": "
                  << ec.message();
    return program;
  }
  return copy;
}

ZvConf *ZvTest::registered(const std::string &name,
                           const std::string &content) {
  const std::string path = dir.write(name, content);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; after a
  // failure the test goes on and may receive a null handle.
  EXPECT_TRUE(zv_conf_register(path.c_str())) << path;
  ZvConf *conf = zv_conf_get(path.c_str());
  EXPECT_NE(conf, nullptr) << path;
  return conf;
}

} // namespace zvtest
