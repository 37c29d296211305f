// Implementation of the shared test support.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zvtest {

namespace fs = std::filesystem;

TempDir::TempDir() {
  GError *error = nullptr;
  gchar *made = g_dir_make_tmp("zvconf-test-XXXXXX", &error);
  if (made == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory: " << error->message;
    g_error_free(error);
    return;
  }
  path_ = made;
  g_free(made);
}

TempDir::~TempDir() {
  if (path_.empty())
    return;
  std::error_code ec;
  // Give back what a test took away, so everything can be removed.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string &name) const {
  return path_ + "/" + name;
}

std::string TempDir::write(const std::string &name,
                           const std::string &content) const {
  const std::string target = file(name);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out)
    ADD_FAILURE() << "cannot write " << target;
  return target;
}

namespace {
std::mutex capture_mutex;
LogCapture *active_capture = nullptr;
} // namespace

LogCapture::LogCapture() {
  std::lock_guard lock(capture_mutex);
  active_capture = this;
  previous_ = g_log_set_default_handler(&LogCapture::handler, this);
  previous_data_ = nullptr;
}

LogCapture::~LogCapture() {
  std::lock_guard lock(capture_mutex);
  g_log_set_default_handler(
      previous_ != nullptr ? previous_ : g_log_default_handler, previous_data_);
  active_capture = nullptr;
}

void LogCapture::handler(const gchar *domain, GLogLevelFlags level,
                         const gchar *message, gpointer self) {
  auto *capture = static_cast<LogCapture *>(self);
  std::lock_guard lock(capture->mutex_);
  capture->messages_.push_back(
      {static_cast<GLogLevelFlags>(level & G_LOG_LEVEL_MASK),
       domain != nullptr ? domain : "", message != nullptr ? message : ""});
}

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

bool file_exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

KeyFile raw_load(const std::string &path) {
  KeyFile kf(g_key_file_new());
  GError *error = nullptr;
  if (!g_key_file_load_from_file(kf.get(), path.c_str(), G_KEY_FILE_NONE,
                                 &error)) {
    ADD_FAILURE() << "raw GLib cannot load " << path << ": " << error->message;
    g_error_free(error);
    return nullptr;
  }
  return kf;
}

std::string glib_message(GError *error) {
  std::string text = error != nullptr ? error->message : "";
  if (error != nullptr)
    g_error_free(error);
  return text;
}

std::string run_as_nobody(const std::function<std::string()> &fn) {
  int fds[2];
  if (pipe(fds) != 0)
    return "pipe failed";
  const pid_t pid = fork();
  if (pid < 0)
    return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    std::string report;
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
      report = "cannot drop privileges";
    else
      report = fn();
    ssize_t left = static_cast<ssize_t>(report.size());
    const char *p = report.data();
    while (left > 0) {
      const ssize_t n = write(fds[1], p, static_cast<size_t>(left));
      if (n <= 0)
        break;
      p += n;
      left -= n;
    }
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    report.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed: " + report;
  return report;
}

ZvConf *ZvTest::registered(const std::string &name,
                           const std::string &content) {
  const std::string path = dir.write(name, content);
  EXPECT_TRUE(zv_conf_register(path.c_str())) << path;
  ZvConf *conf = zv_conf_get(path.c_str());
  EXPECT_NE(conf, nullptr) << path;
  return conf;
}

} // namespace zvtest
