// zvconf, the command-line tool: reads and changes settings files through
// the zvconf library, so it validates and saves exactly as the library does.
// SPDX-License-Identifier: MIT
#include <zvconf.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>

#include "cli.hpp"
#include "commands.hpp"
#include "messages.hpp"
#include "output.hpp"

using namespace zvtool;

int main(int argc, char **argv) {
#ifdef M_MMAP_THRESHOLD
  // A long value passes through a few buffers of its size in turn. Taken
  // from the heap rather than each from a mapping of its own, the pages of
  // one are used again for the next instead of faulted in afresh, which
  // halves the time of a put of a hundred megabytes; a program that ends
  // after one command loses nothing by keeping them. Where the heap cannot
  // grow, malloc still maps.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
#endif
  route_library_messages();
  if (argc < 2) {
    print_overview(stderr);
    return kUsage;
  }
  const char *first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
    print_overview(stdout);
    return kOk;
  }
  if (std::strcmp(first, "--version") == 0) {
    std::printf("zvconf %s\n", ZVCONF_VERSION_STRING);
    return kOk;
  }
  if (std::strcmp(first, "help") == 0) {
    if (argc == 2) {
      print_overview(stdout);
      return kOk;
    }
    if (const Command *command = find_command(argv[2])) {
      print_command_help(*command);
      return kOk;
    }
    std::fprintf(stderr, "zvconf: no command '%s'\n",
                 printable(argv[2]).c_str());
    return kUsage;
  }
  const Command *command = find_command(first);
  if (command == nullptr) {
    std::fprintf(stderr,
                 "zvconf: '%s' is not a command. See 'zvconf --help'.\n",
                 printable(first).c_str());
    return kUsage;
  }
  Invocation inv(*command);
  bool help = false;
  std::string error;
  if (!inv.parse(argc - 2, argv + 2, help, error))
    return usage_error(*command, error);
  if (help) {
    print_command_help(*command);
    return kOk;
  }
  const int status = run_command(inv);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "zvconf: %s: cannot write the output\n",
                 command->name);
    return kIo;
  }
  return status;
}
