// Reading standard input whole.
// SPDX-License-Identifier: MIT
#include "standard_input.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <glib.h>

namespace zvtool {

int read_standard_input(const Invocation &inv, std::string &text) {
  text.clear();
  // A file given as standard input is read into one allocation of its
  // size, not grown by doubling into several.
  struct stat st;
  if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  ssize_t n;
  while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return fail(inv, kIo,
                  std::string("cannot read standard input: ") +
                      g_strerror(errno));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.find('\0') != std::string::npos)
    return usage_error(inv, "standard input holds a NUL byte");
  return kOk;
}

} // namespace zvtool
