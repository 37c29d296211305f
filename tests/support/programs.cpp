// Implementation of the program finder.
// SPDX-License-Identifier: MIT
#include "support/programs.hpp"

#include "common/glib_ptr.hpp"

#include <cstdlib>

namespace zvtest {

std::string program_path(const char *variable, const char *built) {
  const char *named = std::getenv(variable);
  return named != nullptr && *named != '\0' ? named : built;
}

std::vector<std::string> emulator() {
  const char *command = std::getenv("ZVCONF_TEST_EMULATOR");
  std::vector<std::string> words;
  gchar **parsed = nullptr;
  if (command == nullptr || *command == '\0' ||
      !g_shell_parse_argv(command, nullptr, &parsed, nullptr))
    return words;
  const zvconf::GStrvPtr argv(parsed);
  for (gchar **word = argv.get(); *word != nullptr; ++word)
    words.emplace_back(*word);
  return words;
}

std::vector<std::string> program_command(const std::string &program,
                                         const std::vector<std::string> &args) {
  std::vector<std::string> command = emulator();
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

} // namespace zvtest
