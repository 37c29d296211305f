// Printing the library's messages the way the tool prints its own, or
// holding them for the error line they explain.
// SPDX-License-Identifier: MIT
#include "messages.hpp"

#include <glib.h>

#include <cstdio>

#include "output.hpp"

namespace zvtool {

// Stands outside the unnamed namespace because the friend declaration in HeldMessages names
// zvtool::hold. It uses innermost unchecked, so a HeldMessages must be alive when it is called.
void hold(const char *message);

namespace {

// Top of a stack linked through outer_; null while no HeldMessages lives, and warnings are then
// printed at once.
HeldMessages *innermost = nullptr;

void print_message(const gchar *, GLogLevelFlags level, const gchar *message,
                   gpointer) {
  const char *kind = "message";
  // Tested as bits, since GLib may add flags such as the fatal one to the level.
  if (level & G_LOG_LEVEL_ERROR)
    kind = "error";
  else if (level & G_LOG_LEVEL_CRITICAL)
    kind = "critical";
  else if (level & G_LOG_LEVEL_WARNING)
    kind = "warning";
  else if (level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG))
    return;
  if ((level & G_LOG_LEVEL_WARNING) && innermost != nullptr) {
    hold(message != nullptr ? message : "");
    return;
  }
  std::fprintf(stderr, "zvconf: %s: %s\n", kind,
               printable(message != nullptr ? message : "").c_str());
}

} // namespace

void hold(const char *message) {
  std::string &text = innermost->text_;
  if (!text.empty())
    text += "; ";
  text += printable(message);
}

void route_library_messages() {
  g_log_set_default_handler(&print_message, nullptr);
}

// Objects must end in reverse order of their creation: each destructor puts back the one that was
// innermost before it. Text not released by then is dropped.
HeldMessages::HeldMessages() : outer_(innermost) { innermost = this; }

HeldMessages::~HeldMessages() { innermost = outer_; }

std::string HeldMessages::reason() const {
  return text_.empty() ? std::string() : ": " + text_;
}

void HeldMessages::release() {
  // hold has already escaped the text; another pass through printable would double its
  // backslashes.
  if (!text_.empty())
    std::fprintf(stderr, "zvconf: warning: %s\n", text_.c_str());
  text_.clear();
}

} // namespace zvtool
