// The command table of the zvconf tool and the parsed form of one command
// line: options, positional arguments, help texts and exit statuses.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace zvtool {

// Exit statuses a script can act on: 1 and 2 as git config and crudini use
// them, and 75, sysexits.h's EX_TEMPFAIL, for "try again later". Several
// reasons share a number; the names say which one a command meant.
enum Exit : int {
  kOk = 0,
  kNotFound = 1, // group, key or profile missing
  kRefused = 1,  // an existence rule or a name or value check said no
  kUsage = 2,    // bad command line
  kIo = 2,       // file unreadable, unparsable or not saved
  kLocked = 75,  // another process held the file's lock past --wait, or
                 // replaced the file again and again
};

struct Option {
  const char *long_name;  // without the leading "--"
  char short_name;        // 0 for none
  const char *value_name; // null for a flag
  const char *help;
};

class Invocation;
struct Change;

// One row of the command table. A reading command has run; a changing one
// has prepare instead, which turns its words into a Change before the file
// is read, so that it runs alone or as a line of batch.
struct Command {
  const char *name;
  const char *arguments; // synopsis after the name, options first
  const char *summary;   // one line for the command list
  const char *details;   // paragraph(s) for "zvconf CMD --help"
  std::vector<Option> options;
  std::size_t min_args;
  std::size_t max_args; // kUnlimited for any number
  int (*run)(const Invocation &);
  int (*prepare)(const Invocation &, Change &) = nullptr;

  bool is_changing() const { return prepare != nullptr; }
};

inline constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);

class Invocation {
public:
  explicit Invocation(const Command &command)
      : command_(command), label_(command.name) {}

  const Command &command() const { return command_; }
  // What messages name: the command, or where a batch line ran it.
  const std::string &label() const { return label_; }
  void set_label(std::string label) { label_ = std::move(label); }
  const std::vector<std::string> &args() const { return args_; }
  const std::string &arg(std::size_t i) const { return args_[i]; }
  bool has(const char *long_name) const;
  // The value of an option that takes one, or null when it was not given.
  const std::string *value(const char *long_name) const;

  // Fills the invocation from the arguments after the command name. On a
  // usage error returns false with the reason in error; help is set when
  // --help was asked for.
  bool parse(int argc, char **argv, bool &help, std::string &error);

private:
  const Command &command_;
  std::string label_;
  std::vector<std::pair<std::string, std::string>> options_;
  std::vector<std::string> args_;
};

const std::vector<Command> &commands();
// The arguments of command's synopsis without its options ("FILE GROUP
// KEY"), for messages.
std::string command_positionals(const Command &command);
const Command *find_command(const std::string &name);

void print_overview(std::FILE *to);
void print_command_help(const Command &command);

// "zvconf: CMD: message" on stderr; returns status. The message holds no
// raw byte from a file or a name: those pass through quote or printable.
int fail(const Invocation &inv, int status, const std::string &message);
// A usage error: the reason and a pointer to --help; returns kUsage.
int usage_error(const Command &command, const std::string &message);
int usage_error(const Invocation &inv, const std::string &message);

} // namespace zvtool
