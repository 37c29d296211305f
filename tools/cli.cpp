// Parsing of one command line against the command table, and the help
// texts built from the table.
// SPDX-License-Identifier: MIT
#include "cli.hpp"

#include <cstdio>
#include <cstring>

#include "output.hpp"

namespace zvtool {

namespace {

// "-5", "-0.25" and "-.5" are values, not options: set --type int FILE G K
// -5 must work without "--".
bool looks_negative_number(const char *arg) {
  // The tests stop at the first mismatch, so no byte past the terminating null is read, even for
  // "-" or "-.". Only the start is checked: "-5x" counts as a value too.
  return arg[0] == '-' && ((arg[1] >= '0' && arg[1] <= '9') ||
                           (arg[1] == '.' && arg[2] >= '0' && arg[2] <= '9'));
}

// Names must match in full; a shortened "--dry" does not find "dry-run". The pointer refers into
// command.options and is good only as long as that vector is left alone.
const Option *find_long(const Command &command, const std::string &name) {
  for (const auto &option : command.options)
    if (name == option.long_name)
      return &option;
  return nullptr;
}

const Option *find_short(const Command &command, char name) {
  for (const auto &option : command.options)
    if (option.short_name != 0 && option.short_name == name)
      return &option;
  return nullptr;
}

// With both forms and a value this gives "  -t, --type TYPE"; a flag without a short form gives
// just "  --stdin".
std::string option_label(const Option &option) {
  std::string label = "  ";
  if (option.short_name != 0) {
    label += '-';
    label += option.short_name;
    label += ", ";
  }
  label += "--";
  label += option.long_name;
  if (option.value_name != nullptr) {
    label += ' ';
    label += option.value_name;
  }
  return label;
}

// What an unknown option may have been meant as: a value or name that
// starts with "-" (it goes after "--"), or a short option that stands for a
// long one this command does not take.
std::string unknown_option(const Command &command, const std::string &given) {
  // parse comes here only after find_short failed on this command, so a short name matched below
  // belongs to another one. The first match in table order is the one named.
  std::string message = "unknown option " + quote(given);
  if (given.size() == 2 && given[1] != '-')
    for (const auto &other : commands())
      for (const auto &option : other.options)
        if (option.short_name == given[1])
          return message + " (" + given + " stands for --" + option.long_name +
                 ", which " + command.name +
                 " does not take; a name or value that starts with \"-\" "
                 "goes after \"--\": zvconf " +
                 command.name + " [OPTIONS] -- " +
                 command_positionals(command) + ")";
  return message +
         " (a name or value that starts with \"-\" goes after "
         "\"--\": zvconf " +
         command.name + " [OPTIONS] -- " + command_positionals(command) + ")";
}

} // namespace

std::string command_positionals(const Command &command) {
  // The synopsis less its options: what follows the last "] " or the
  // start.
  const std::string synopsis = command.arguments;
  const auto last = synopsis.rfind("] ");
  // "[--type TYPE] FILE GROUP KEY (VALUE | --stdin)" leaves "FILE GROUP KEY (VALUE | --stdin)".
  // The last "] " counts, so options have to come first in the synopsis.
  std::string rest =
      last == std::string::npos ? synopsis : synopsis.substr(last + 2);
  // "(VALUE | --stdin)" is VALUE here; "(--name NAME | ...)" an option.
  if (const auto open = rest.find(" ("); open != std::string::npos) {
    // In "FILE GROUP KEY (VALUE | --stdin)" open is 14 and bar is 21, so the 5 characters from 16
    // on, "VALUE", are kept. Whatever follows the bar is dropped.
    const auto bar = rest.find(" | ", open);
    if (rest.compare(open + 2, 2, "--") == 0 || bar == std::string::npos)
      rest.resize(open);
    else
      rest = rest.substr(0, open + 1) + rest.substr(open + 2, bar - open - 2);
  }
  return rest;
}

// Works for flags as well: parse stores them with an empty value, which is still a non-null
// pointer here.
bool Invocation::has(const char *long_name) const {
  return value(long_name) != nullptr;
}

const std::string *Invocation::value(const char *long_name) const {
  // The last one given wins, as in most tools.
  for (auto it = options_.rbegin(); it != options_.rend(); ++it)
    if (it->first == long_name)
      return &it->second;
  return nullptr;
}

// Appends to options_ and args_ without clearing them, so an Invocation is meant to be parsed
// once. After a false return it may hold the words read before the error.
bool Invocation::parse(int argc, char **argv, bool &help, std::string &error) {
  help = false;
  bool options_done = false;
  for (int i = 0; i < argc; ++i) {
    const char *arg = argv[i];
    // A lone "-" is a positional argument, and so is an empty word. Options may stand between or
    // after the positionals until "--" is met.
    if (options_done || arg[0] != '-' || arg[1] == '\0' ||
        looks_negative_number(arg)) {
      args_.emplace_back(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      options_done = true;
      continue;
    }
    // Returns before the argument count is checked, so a caller must look at help before it uses
    // arg(). An error in an earlier word is still reported first.
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      help = true;
      return true;
    }
    const Option *option = nullptr;
    std::string given = arg;
    std::string value;
    bool has_inline_value = false;
    if (arg[1] == '-') {
      std::string name = given.substr(2);
      // Splits at the first "=": "--name=a=b" gives the value "a=b". "--name=" gives an empty
      // value, which has_inline_value tells apart from no value at all.
      if (const auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        has_inline_value = true;
      }
      option = find_long(command_, name);
    } else if (arg[2] == '\0') {
      // Longer words such as "-abc" leave option null and are refused: short options are neither
      // bundled nor joined to their value.
      option = find_short(command_, arg[1]);
    }
    if (option == nullptr) {
      error = unknown_option(command_, given);
      return false;
    }
    if (option->value_name == nullptr) {
      if (has_inline_value) {
        error = std::string("--") + option->long_name + " takes no value";
        return false;
      }
    } else if (!has_inline_value) {
      if (i + 1 >= argc) {
        error = printable(given) + " needs a value";
        return false;
      }
      // The next word is taken whatever it looks like, "--" and "--help" included, and the
      // increment keeps the loop from reading it again.
      value = argv[++i];
    }
    // Stored under the long name even when the short one was typed, so value() finds both
    // spellings and the later one wins.
    options_.emplace_back(option->long_name, value);
  }
  // Once this passes, arg(i) is in range for each i below min_args; arg() itself does no check.
  if (args_.size() < command_.min_args ||
      (command_.max_args != kUnlimited && args_.size() > command_.max_args)) {
    error = args_.size() < command_.min_args ? "missing arguments"
                                             : "too many arguments";
    return false;
  }
  return true;
}

const Command *find_command(const std::string &name) {
  for (const auto &command : commands())
    if (name == command.name)
      return &command;
  return nullptr;
}

void print_overview(std::FILE *to) {
  std::fprintf(to,
               "usage: zvconf COMMAND [OPTIONS] FILE [ARGUMENTS]\n"
               "       zvconf --help | --version | help COMMAND\n\n"
               "Reads and changes a settings file in GLib key-file syntax the "
               "way the\nzvconf library does, saving every change atomically. "
               "A change edits only\nthe lines it means: every other byte "
               "of the file stays. Runs that change\none file take turns "
               "(--wait). Reading changes nothing on disk. A service\n"
               "holding the file undoes a change at its next save unless it "
               "reloads\nfirst (zvconf set ... && systemctl reload ...).\n"
               "\nCommands:\n");
  for (const auto &command : commands())
    std::fprintf(to, "  %-13s %s\n", command.name, command.summary);
  std::fprintf(to,
               "\nExit status:\n"
               "   0  done (a preview with --dry-run included)\n"
               "   1  refused, or not found: a group, key or profile missing, "
               "a key or\n"
               "      group that must not exist exists, a name or value the "
               "file cannot\n"
               "      hold, a value not of the type asked for\n"
               "   2  usage error, or the file cannot be read, parsed or "
               "saved\n"
               "  75  try again: another process held the file's lock for "
               "longer than\n"
               "      --wait, or replaced the file again and again "
               "(sysexits.h's\n"
               "      EX_TEMPFAIL)\n"
               "Run 'zvconf COMMAND --help' for the options of a command.\n");
}

void print_command_help(const Command &command) {
  std::printf("usage: zvconf %s %s\n\n%s\n", command.name, command.arguments,
              command.details);
  if (!command.options.empty()) {
    std::printf("\nOptions:\n");
    for (const auto &option : command.options)
      std::printf("%-24s %s\n", option_label(option).c_str(), option.help);
  }
  // parse handles these two itself before it searches the table, so their row is printed here and
  // not from command.options.
  std::printf("%-24s %s\n", "  -h, --help", "show this help");
}

int fail(const Invocation &inv, int status, const std::string &message) {
  std::fprintf(stderr, "zvconf: %s: %s\n", inv.label().c_str(),
               message.c_str());
  return status;
}

int usage_error(const Command &command, const std::string &message) {
  std::fprintf(stderr,
               "zvconf: %s: %s\nusage: zvconf %s %s\n"
               "Try 'zvconf %s --help' for more information.\n",
               command.name, message.c_str(), command.name, command.arguments,
               command.name);
  return kUsage;
}

int usage_error(const Invocation &inv, const std::string &message) {
  if (inv.label() == inv.command().name)
    return usage_error(inv.command(), message);
  std::fprintf(stderr, "zvconf: %s: %s\n", inv.label().c_str(),
               message.c_str());
  return kUsage;
}

} // namespace zvtool
