// Running the zvconf tool from a test: the built program (or the installed
// one the environment names), its exit status and everything it printed,
// with text on its standard input when a test gives one.
// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "support/programs.hpp"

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

// Runs the tool (or the copy of it named) with exactly these arguments (no
// shell in between), under the wrapper command if one is given, with input
// on its standard input (/dev/null without).
inline ToolRun run_tool(const std::vector<std::string> &args,
                        const std::vector<std::string> &wrapper = {},
                        const std::string &program = tool(),
                        const std::optional<std::string> &input = {}) {
  std::vector<std::string> command = wrapper;
  for (auto &word : program_command(program, args))
    command.push_back(std::move(word));
  ToolRun run;
  // Files rather than pipes: nothing can block on a full pipe, and the
  // output keeps its NUL bytes.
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
  std::vector<char *> argv;
  for (const auto &word : command)
    argv.push_back(const_cast<char *>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(
      &actions, 0, input ? in.c_str() : "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int started =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    ADD_FAILURE() << "cannot run the tool: " << g_strerror(started);
  } else {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      run.status = WEXITSTATUS(status);
    run.out = read_file(out);
    run.err = read_file(err);
  }
  for (const std::string &file : {in, out, err})
    unlink(file.c_str());
  rmdir(scratch.get());
  return run;
}

} // namespace zvtest
