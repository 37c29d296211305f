// Loading a settings file for reading, and the answers every command
// shares: not found, and why a file does not load.
// SPDX-License-Identifier: MIT
#include "settings.hpp"

#include <vector>

#include "output.hpp"
#include "standard_input.hpp"
#include "sys/tool.hpp"

namespace zvtool {

namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// The number of the first line GLib refuses in text, or 0 when no line
// alone is to blame. GLib's parse errors name the line's text but not its
// number; the first line at which a prefix of the file stops loading is the
// one, as each line is judged after those above it.
std::size_t refused_line(std::string_view text) {
  std::vector<std::size_t> ends; // one past each line's line feed
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t feed = text.find('\n', at);
    at = feed == std::string_view::npos ? text.size() : feed + 1;
    ends.push_back(at);
  }
  const auto loads = [&](std::size_t lines) {
    zvconf_impl::GErrorOut error;
    return zvconf_impl::sys::parse_key_file(text.data(), ends[lines - 1],
                                            G_KEY_FILE_NONE,
                                            error.out()) != nullptr;
  };
  if (ends.empty() || loads(ends.size()))
    return 0;
  std::size_t good = 0, bad = ends.size(); // loads(good), !loads(bad)
  while (bad - good > 1) {
    const std::size_t middle = good + (bad - good) / 2;
    if (loads(middle))
      good = middle;
    else
      bad = middle;
  }
  return bad;
}

} // namespace

std::string file_label(const std::string &path) {
  return path == "-" ? "standard input" : quote(path);
}

std::string load_problem(const std::string &path, std::string_view text,
                         const GError *error) {
  std::string out = "cannot load " + file_label(path) + ": ";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    return out +
           "it starts with a byte-order mark (the invisible bytes EF BB BF, "
           "\\ufeff), which GLib's key-file reader refuses, and so does the "
           "library; save the file without it";
  if (error != nullptr && error->domain == G_KEY_FILE_ERROR)
    if (const std::size_t line = refused_line(text); line > 0)
      out += "line " + std::to_string(line) + ": ";
  return out + (error != nullptr ? printable(error->message) : "");
}

zvconf_impl::GKeyFilePtr load_settings(const Invocation &inv,
                                       const std::string &path,
                                       std::string *text_out) {
  // The library's loader in its two steps, so that a parse error can name
  // its line from the bytes read.
  zvconf_impl::GErrorOut error;
  std::string text;
  if (path == "-") {
    if (read_standard_input(inv, text) != kOk)
      return nullptr;
  } else {
    zvconf_impl::GCharPtr contents;
    gsize length = 0;
    if (!zvconf_impl::sys::read_settings_file(path.c_str(), contents, &length,
                                              nullptr, error.out())) {
      fail(inv, kIo, load_problem(path, "", error.get()));
      return nullptr;
    }
    text.assign(contents.get(), length);
  }
  zvconf_impl::GKeyFilePtr kf = zvconf_impl::sys::parse_key_file(
      text.data(), text.size(), G_KEY_FILE_NONE, error.out());
  if (!kf)
    fail(inv, kIo, load_problem(path, text, error.get()));
  else if (text_out != nullptr)
    *text_out = std::move(text);
  return kf;
}

int no_group(const Invocation &inv, const std::string &group) {
  return fail(inv, kNotFound,
              "no group " + quote(group) + " in " + file_label(inv.arg(0)));
}

int no_key(const Invocation &inv, const std::string &group,
           const std::string &key) {
  return fail(inv, kNotFound,
              "no key " + quote(key) + " in group " + quote(group) + " of " +
                  file_label(inv.arg(0)));
}

int read_failure(const Invocation &inv, zvconf_impl::sys::Verdict verdict,
                 const std::string &group, const std::string &key,
                 const char *type, const GError *error) {
  switch (verdict) {
  case zvconf_impl::sys::Verdict::no_such_group:
    return no_group(inv, group);
  case zvconf_impl::sys::Verdict::no_such_key:
    return no_key(inv, group, key);
  default:
    break;
  }
  std::string message = "the value of " + quote(key) + " in group " +
                        quote(group) + " of " + file_label(inv.arg(0)) +
                        " is not a valid " + type;
  if (error != nullptr)
    message += ": " + printable(error->message);
  // GLib's own reader takes true, false, 1 and 0 as well; the library's
  // booleans are its two words.
  if (std::string_view(type) == "bool")
    message += " (the library's booleans are the words yes and no; "
               "set --type bool stores one of them)";
  return fail(inv, kNotFound, message);
}

} // namespace zvtool
