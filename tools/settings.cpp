// Opening a settings file for reading, the library's messages on stderr,
// and strict parsing of typed values given on the command line.
// SPDX-License-Identifier: MIT
#include "settings.hpp"

#include <glib.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "output.hpp"

namespace zvtool {

namespace {

unsigned warning_count = 0;

void print_message(const gchar *, GLogLevelFlags level, const gchar *message,
                   gpointer) {
  const char *kind = "message";
  if (level & G_LOG_LEVEL_ERROR)
    kind = "error";
  else if (level & G_LOG_LEVEL_CRITICAL)
    kind = "critical";
  else if (level & G_LOG_LEVEL_WARNING)
    kind = "warning";
  else if (level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG))
    return;
  if (level & G_LOG_LEVEL_WARNING)
    ++warning_count;
  std::fprintf(stderr, "zvconf: %s: %s\n", kind,
               message != nullptr ? message : "");
}

} // namespace

void route_library_messages() {
  g_log_set_default_handler(&print_message, nullptr);
}

unsigned warnings_logged() { return warning_count; }

std::optional<zvconf::Config> open_settings(const Invocation &inv,
                                            const std::string &path) {
  if (!zvconf::register_file(path)) {
    fail(inv, kIo, "cannot load " + quote(path));
    return std::nullopt;
  }
  return zvconf::Config::get(path);
}

bool group_exists(const zvconf::Config &conf, const std::string &group) {
  return conf.keys(group).has_value();
}

int no_group(const Invocation &inv, const std::string &group) {
  return fail(inv, kNotFound, "no group " + quote(group));
}

int no_key(const Invocation &inv, const std::string &group,
           const std::string &key) {
  return fail(inv, kNotFound,
              "no key " + quote(key) + " in group " + quote(group));
}

std::optional<int> parse_int(const std::string &text) {
  if (text.empty() || g_ascii_isspace(text[0]))
    return std::nullopt;
  char *end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX)
    return std::nullopt;
  return static_cast<int>(value);
}

std::optional<unsigned> parse_uint(const std::string &text) {
  // strtoull accepts "-1" and wraps it; an unsigned value has no sign.
  if (text.empty() || !g_ascii_isdigit(text[0]))
    return std::nullopt;
  char *end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value > UINT_MAX)
    return std::nullopt;
  return static_cast<unsigned>(value);
}

std::optional<float> parse_float(const std::string &text) {
  if (text.empty() || g_ascii_isspace(text[0]))
    return std::nullopt;
  char *end = nullptr;
  errno = 0;
  // The C locale's form, as the key file stores it, whatever LC_NUMERIC is.
  const double value = g_ascii_strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value) ||
      std::fabs(value) > static_cast<double>(FLT_MAX))
    return std::nullopt;
  return static_cast<float>(value);
}

} // namespace zvtool
