// zvconf batch: changing commands read from standard input, one per line in
// the words of the command line, applied in order to one file under one
// lock and saved once, or not at all.
// SPDX-License-Identifier: MIT

#include <cstdio>
#include <memory>

#include "commands.hpp"
#include "common/glib_ptr.hpp"
#include "output.hpp"
#include "standard_input.hpp"

namespace zvtool {

namespace {

struct Step {
  std::unique_ptr<Invocation> inv;
  Change change;
};

bool is_blank_or_comment(const std::string &line) {
  for (const char c : line) {
    if (c == '#')
      return true;
    if (!g_ascii_isspace(c))
      return false;
  }
  return true;
}

std::string line_label(std::size_t number) {
  return "batch: line " + std::to_string(number);
}

int line_error(std::size_t number, const std::string &message) {
  std::fprintf(stderr, "zvconf: %s: %s\n", line_label(number).c_str(),
               message.c_str());
  return kUsage;
}

// The words of one line, split and unquoted as a POSIX shell would (quotes,
// backslashes; no variables, globs or substitutions), then parsed as the
// command line of the command they name, with the batch's file first.
int prepare_line(const std::string &path, const std::string &line,
                 std::size_t number, Step &step, bool &creates) {
  gint argc = 0;
  gchar **raw = nullptr;
  zvconf_impl::GErrorOut error;
  if (!g_shell_parse_argv(line.c_str(), &argc, &raw, error.out()))
    return line_error(number, printable(error.get()->message));
  zvconf_impl::GStrvPtr words(raw);
  const Command *command = find_command(words.get()[0]);
  if (command == nullptr || !command->is_changing())
    return line_error(number, quote(words.get()[0]) +
                                  " is not a changing command (" +
                                  changing_command_names() + ")");
  std::vector<char *> argv = {const_cast<char *>(path.c_str())};
  for (gint i = 1; i < argc; ++i)
    argv.push_back(words.get()[i]);
  step.inv = std::make_unique<Invocation>(*command);
  step.inv->set_label(line_label(number) + ": " + command->name);
  bool help = false;
  std::string message;
  if (!step.inv->parse(static_cast<int>(argv.size()), argv.data(), help,
                       message))
    return line_error(number, std::string(command->name) + ": " + message);
  if (help || step.inv->has("stdin") || step.inv->has("wait") ||
      step.inv->has("dry-run"))
    return line_error(
        number,
        std::string(command->name) +
            ": a line takes no --help, --stdin, --wait or --dry-run (they "
            "belong to the batch's own command line)");
  if (const int status = command->prepare(*step.inv, step.change);
      status != kOk)
    return status;
  creates = creates || step.change.if_missing == IfMissing::create;
  return kOk;
}

} // namespace

int run_batch(const Invocation &inv) {
  const std::string &path = inv.arg(0);
  double wait = 0;
  if (!wait_option(inv, wait))
    return kUsage;
  std::string input;
  if (const int status = read_standard_input(inv, input); status != kOk)
    return status;

  std::vector<Step> steps;
  bool creates = false;
  std::size_t number = 0;
  for (std::size_t at = 0; at < input.size();) {
    std::size_t feed = input.find('\n', at);
    if (feed == std::string::npos)
      feed = input.size();
    std::string line = input.substr(at, feed - at);
    at = feed + 1;
    ++number;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (is_blank_or_comment(line))
      continue;
    Step step;
    if (const int status = prepare_line(path, line, number, step, creates);
        status != kOk)
      return status;
    steps.push_back(std::move(step));
  }

  const int status =
      edit_file(inv, path, creates ? IfMissing::create : IfMissing::fail,
                [&](Draft &draft) {
                  for (const auto &step : steps)
                    if (const int s = step.change.edit(draft); s != kOk)
                      return s;
                  return static_cast<int>(kOk);
                });
  if (status == kOk && !inv.has("dry-run"))
    for (const auto &step : steps)
      if (step.change.done)
        step.change.done();
  return status;
}

} // namespace zvtool
