// The library's GLib messages on the tool's stderr, or held back to be told
// as the reason of the error they explain.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace zvtool {

// Sends the library's GLib messages to stderr as "zvconf: warning: ...",
// escaped for a terminal.
void route_library_messages();

// While one lives, the library's warnings are kept instead of printed, so
// that the error they explain is told on one line with them. Criticals are
// printed at once all the same: they mean a fault of the tool's.
class HeldMessages {
public:
  HeldMessages();
  HeldMessages(const HeldMessages &) = delete;
  HeldMessages &operator=(const HeldMessages &) = delete;
  ~HeldMessages();

  // The warnings so far, escaped and joined with "; "; empty for none.
  const std::string &text() const { return text_; }
  // ": <text>" when there is one, else nothing: the tail of an error line.
  std::string reason() const;
  // Prints what was held as warnings and forgets it.
  void release();

private:
  friend void hold(const char *message);
  HeldMessages *outer_;
  std::string text_;
};

} // namespace zvtool
