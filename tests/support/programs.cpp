// Implementation of the program finder.
// SPDX-License-Identifier: MIT
#include "support/programs.hpp"

#include "common/glib_ptr.hpp"

#include <sys/wait.h>

#include <cstdlib>

namespace zvtest {

std::string program_path(const char *variable, const char *built) {
  const char *named = std::getenv(variable);
  // A variable that is set but empty counts as unset, so the built path still applies.
  return named != nullptr && *named != '\0' ? named : built;
}

std::vector<std::string> emulator() {
  const char *command = std::getenv("ZVCONF_TEST_EMULATOR");
  std::vector<std::string> words;
  gchar **parsed = nullptr;
  // Unset, empty and unparsable commands all give an empty list, which callers treat as running
  // natively. Quoting follows shell rules, so a quoted path with spaces stays one word.
  if (command == nullptr || *command == '\0' ||
      !g_shell_parse_argv(command, nullptr, &parsed, nullptr))
    return words;
  const zvconf_impl::GStrvPtr argv(parsed);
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

std::vector<std::string>
preload_command(const std::string &helper,
                const std::vector<std::string> &settings) {
  const char *asan = std::getenv("ASAN_OPTIONS");
  // The words go through env so that the variables reach only the started program. An inherited
  // ASAN_OPTIONS is kept in front: "detect_leaks=0" becomes
  // "detect_leaks=0:verify_asan_link_order=0".
  std::vector<std::string> env = {"env", "LD_PRELOAD=" + helper,
                                  std::string("ASAN_OPTIONS=") +
                                      (asan != nullptr ? asan : "") +
                                      ":verify_asan_link_order=0"};
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

Spawned spawn(const std::vector<std::string> &argv, gchar **env) {
  std::vector<gchar *> args;
  // The pointers borrow from argv, which must outlive the call; the null added below ends the
  // array for GLib.
  for (const auto &word : argv)
    args.push_back(const_cast<gchar *>(word.c_str()));
  args.push_back(nullptr);
  gchar *out = nullptr;
  gchar *err = nullptr;
  gint status = 0;
  zvconf_impl::GErrorOut error;
  Spawned s;
  s.started = g_spawn_sync(nullptr, args.data(), env, G_SPAWN_SEARCH_PATH,
                           nullptr, nullptr, &out, &err, &status, error.out());
  // Both buffers get their owners before the early return, so each path frees them.
  const zvconf_impl::GCharPtr out_text(out);
  const zvconf_impl::GCharPtr err_text(err);
  if (!s.started) {
    s.err = error.get()->message;
    return s;
  }
  s.exited = WIFEXITED(status);
  // WEXITSTATUS means something only after a normal exit; a program ended by a signal keeps -1.
  s.exit_code = s.exited ? WEXITSTATUS(status) : -1;
  s.out = out_text ? out_text.get() : "";
  s.err = err_text ? err_text.get() : "";
  return s;
}

} // namespace zvtest
