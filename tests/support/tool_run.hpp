// Running the zvconf tool from a test: the built program (or the installed
// one the environment names), its exit status and everything it printed,
// with text on its standard input when a test gives one.
// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.hpp"
#include "support/programs.hpp"

// tests/CMakeLists.txt gives every test program of tests/tool/ the tool's
// path; one without it would test nothing.
#ifndef ZVCONF_TOOL_PATH
#error "a tool test is built without ZVCONF_TOOL_PATH (tests/CMakeLists.txt)"
#endif

namespace zvtest {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The tool under test: the one built here, or the one ZVCONF_TEST_TOOL
// names (installed tests).
inline std::string tool() {
  return program_path("ZVCONF_TEST_TOOL", ZVCONF_TOOL_PATH);
}

// Starts command (no shell in between) with its standard input read from
// in and its output and error written to out and err, created or emptied:
// files rather than pipes, so that nothing can block on a full pipe and
// the output keeps its NUL bytes. The pid, or -1 after a test failure.
inline pid_t spawn_with_files(const std::vector<std::string> &command,
                              const std::string &in, const std::string &out,
                              const std::string &err) {
  std::vector<char *> argv;
  for (const auto &word : command)
    argv.push_back(const_cast<char *>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int started =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    ADD_FAILURE() << "cannot run " << command[0] << ": " << g_strerror(started);
    return -1;
  }
  return pid;
}

// The exit status of pid once it has ended; -1 when a signal ended it.
inline int wait_status(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// Runs the tool (or the copy of it named) with exactly these arguments,
// under the wrapper command if one is given, with input on its standard
// input (/dev/null without).
inline ToolRun run_tool(const std::vector<std::string> &args,
                        const std::vector<std::string> &wrapper = {},
                        const std::string &program = tool(),
                        const std::optional<std::string> &input = {}) {
  std::vector<std::string> command = wrapper;
  for (auto &word : program_command(program, args))
    command.push_back(std::move(word));
  ToolRun run;
  GCharPtr scratch(g_dir_make_tmp("zvconf-run-XXXXXX", nullptr));
  if (!scratch) {
    ADD_FAILURE() << "cannot make a directory for the tool's output";
    return run;
  }
  const std::string in = std::string(scratch.get()) + "/in";
  const std::string out = std::string(scratch.get()) + "/out";
  const std::string err = std::string(scratch.get()) + "/err";
  if (input &&
      !g_file_set_contents(in.c_str(), input->data(),
                           static_cast<gssize>(input->size()), nullptr))
    ADD_FAILURE() << "cannot write the tool's input";
  const pid_t pid =
      spawn_with_files(command, input ? in : "/dev/null", out, err);
  if (pid > 0) {
    run.status = wait_status(pid);
    run.out = read_file(out);
    run.err = read_file(err);
  }
  for (const std::string &file : {in, out, err})
    unlink(file.c_str());
  rmdir(scratch.get());
  return run;
}

// A tool run in the background, its output going to files in dir named
// after name, for the tests where runs overlap each other or a lock; input,
// when given, is its standard input.
class Background {
public:
  Background(const std::vector<std::string> &args, const std::string &dir,
             const std::string &name,
             const std::optional<std::string> &input = {})
      : in_(input ? dir + "/" + name + ".in" : "/dev/null"),
        out_(dir + "/" + name + ".out"), err_(dir + "/" + name + ".err") {
    if (input &&
        !g_file_set_contents(in_.c_str(), input->data(),
                             static_cast<gssize>(input->size()), nullptr))
      ADD_FAILURE() << "cannot write the tool's input";
    pid_ = spawn_with_files(program_command(tool(), args), in_, out_, err_);
  }
  Background(const Background &) = delete;
  Background &operator=(const Background &) = delete;
  ~Background() { wait(); }

  // The exit status, once the run has ended.
  int wait() {
    if (pid_ > 0)
      status_ = wait_status(pid_);
    pid_ = -1;
    return status_;
  }
  std::string err() const { return read_file(err_); }

private:
  std::string in_, out_, err_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// An exclusive flock held by this process, as another program would hold it.
class HeldLock {
public:
  explicit HeldLock(const std::string &path)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
    struct stat st;
    fstat(fd_, &st);
    inode_ = st.st_ino;
  }
  HeldLock(const HeldLock &) = delete;
  HeldLock &operator=(const HeldLock &) = delete;
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }

  // Waits until another process is blocked waiting for this lock, as
  // /proc/locks shows it ("1: -> FLOCK ... 08:01:INODE ..."), so a test
  // knows the tool has reached its wait.
  bool someone_waits() const {
    const std::string tail = ":" + std::to_string(inode_) + " ";
    for (int i = 0; i < 3000; ++i) {
      std::ifstream locks("/proc/locks");
      std::string line;
      while (std::getline(locks, line))
        if (line.find("-> FLOCK") != std::string::npos &&
            line.find(tail) != std::string::npos)
          return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

private:
  int fd_;
  ino_t inode_ = 0;
};

} // namespace zvtest
