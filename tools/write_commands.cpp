// The changing subcommands. Each runs as one edit of the file (file_edit):
// locked, read with its comments, changed through the core's own write
// steps, which check names and existence rules as for a service, and saved
// once, atomically, or not at all. Each checks first what those rules will
// check, so that a refusal comes with its reason.
// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cstdio>

#include "commands.hpp"
#include "common/glib_ptr.hpp"
#include "file_edit.hpp"
#include "output.hpp"
#include "settings.hpp"
#include "typed_value.hpp"
#include "values/storable.hpp"

namespace zvtool {

namespace {

using zvconf::Config;
using zvconf::Result;

const char *const kRefusal =
    "refused: the file could not store this name or value and read it back";

enum class Mode { set, add, put };

// Reads the value of --stdin, before any lock is taken: a writer that is
// slow to deliver must not hold up other runs. One trailing line feed is
// dropped, so "zvconf get ... | zvconf set --stdin ..." copies a value
// exactly.
int read_stdin(const Invocation &inv, std::string &value) {
  value.clear();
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
    value.append(buffer, static_cast<std::size_t>(n));
  }
  if (value.find('\0') != std::string::npos)
    return usage_error(inv.command(),
                       "the value on standard input holds a NUL byte");
  if (!value.empty() && value.back() == '\n')
    value.pop_back();
  return kOk;
}

// The value argument, or standard input with --stdin: exactly one of them.
int value_argument(const Invocation &inv, std::string &value) {
  const bool from_stdin = inv.has("stdin");
  if (from_stdin != (inv.args().size() == 3))
    return usage_error(inv.command(),
                       from_stdin ? "--stdin replaces VALUE: give no VALUE"
                                  : "missing arguments");
  if (from_stdin)
    return read_stdin(inv, value);
  value = inv.arg(3);
  return kOk;
}

Result write_typed(const Config &conf, Mode mode, const std::string &group,
                   const std::string &key, const TypedValue &value) {
  const bool add = mode == Mode::add;
  switch (value.type) {
  case ValueType::floating:
    return add ? conf.add_float(group, key, value.float_value)
               : conf.set_float(group, key, value.float_value);
  case ValueType::integer:
    return conf.set_int(group, key, value.int_value);
  case ValueType::unsigned_integer:
    return conf.set_uint(group, key, value.uint_value);
  case ValueType::string:
  case ValueType::boolean:
    break;
  }
  return add ? conf.add_string(group, key, value.text)
             : conf.set_string(group, key, value.text);
}

int change_value(const Invocation &inv, Mode mode) {
  const std::string &path = inv.arg(0), &group = inv.arg(1), &key = inv.arg(2);
  const auto type =
      mode == Mode::add
          ? type_option(inv, {ValueType::string, ValueType::floating})
          : type_option(inv, {ValueType::string, ValueType::integer,
                              ValueType::unsigned_integer, ValueType::floating,
                              ValueType::boolean});
  if (!type)
    return kUsage;
  std::string text;
  if (const int status = value_argument(inv, text); status != kOk)
    return status;
  TypedValue value;
  if (const int status = parse_value(inv, *type, text, value); status != kOk)
    return status;

  const IfMissing if_missing =
      mode == Mode::put ? IfMissing::create : IfMissing::fail;
  return edit_file(inv, path, if_missing, [&](const Config &conf, GKeyFile *) {
    const bool has_group = conf.keys(group).has_value();
    const bool has_key = has_group && conf.has_key(group, key);
    switch (mode) {
    case Mode::set:
      if (!has_group)
        return fail(inv, kNotFound,
                    "no group " + quote(group) +
                        " (put creates the group and the key)");
      if (!has_key)
        return fail(inv, kNotFound,
                    "no key " + quote(key) + " in group " + quote(group) +
                        " (add or put creates a new key)");
      break;
    case Mode::add:
      if (!has_group)
        return fail(inv, kNotFound,
                    "no group " + quote(group) +
                        " (put creates the group and the key)");
      if (has_key)
        return fail(inv, kRefused,
                    "key " + quote(key) + " already exists in group " +
                        quote(group) + " (set changes it)");
      break;
    case Mode::put:
      // A new key (and group) starts empty under the library's rule for
      // unconditional writes, then takes its value like any set; nothing
      // reaches the disk when either step refuses.
      if (!has_key) {
        conf.add_empty(group, key);
        if (!conf.has_key(group, key))
          return fail(inv, kRefused, kRefusal);
      }
      break;
    }
    const Mode write = mode == Mode::put ? Mode::set : mode;
    if (write_typed(conf, write, group, key, value) != Result::ok)
      return fail(inv, kRefused, kRefusal);
    return static_cast<int>(kOk);
  });
}

// The keys to delete with key: itself and its translations (key[de] ...),
// each with the comment lines above it.
void remove_key_with_comments(GKeyFile *kf, const std::string &group,
                              const std::string &key) {
  zvconf::GStrvPtr keys(
      g_key_file_get_keys(kf, group.c_str(), nullptr, nullptr));
  const std::string translation = key + "[";
  for (gchar **name = keys.get(); name != nullptr && *name != nullptr; ++name) {
    const std::string candidate = *name;
    if (candidate != key &&
        !(candidate.rfind(translation, 0) == 0 && candidate.back() == ']'))
      continue;
    g_key_file_remove_comment(kf, group.c_str(), *name, nullptr);
    g_key_file_remove_key(kf, group.c_str(), *name, nullptr);
  }
}

constexpr GKeyFileFlags kKeepAll = static_cast<GKeyFileFlags>(
    G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);

// The key file's text without comments: what its groups, keys and values
// are, whatever the comments around them.
std::string content_of(const std::string &text) {
  zvconf::GKeyFilePtr kf(g_key_file_new());
  if (!text.empty() &&
      !g_key_file_load_from_data(kf.get(), text.data(), text.size(),
                                 G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
    return "<unloadable>";
  zvconf::GCharPtr data(g_key_file_to_data(kf.get(), nullptr, nullptr));
  return data.get();
}

bool is_comment_or_blank(const std::string &line) {
  return line.empty() || line[0] == '#';
}

// Removes group with the comment lines above its header. GLib files those
// lines under the group before, so removing the group alone would keep them
// (then standing above the next group) and take the next group's comment
// instead. The cut is made in the text GLib writes, where a group is exactly
// one "[name]" line, and must give the same groups, keys and values as
// GLib's own removal, which stays the answer if it does not.
void remove_group_with_comments(GKeyFile *kf, const std::string &group) {
  zvconf::GCharPtr data(g_key_file_to_data(kf, nullptr, nullptr));
  std::vector<std::string> lines;
  {
    zvconf::GStrvPtr split(g_strsplit(data.get(), "\n", -1));
    for (gchar **line = split.get(); *line != nullptr; ++line)
      lines.emplace_back(*line);
  }
  const std::string header = "[" + group + "]";
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != header)
    ++at;
  g_key_file_remove_group(kf, group.c_str(), nullptr);
  if (at == lines.size())
    return;
  // Above: the comment block up to the line of a key or another group. The
  // lines at the top of the file are its own header comment and stay.
  std::size_t begin = at;
  while (begin > 0 && is_comment_or_blank(lines[begin - 1]))
    --begin;
  if (begin == 0)
    begin = at;
  // Below: up to the comment block above the next group, which is that
  // group's own; at the end of the file, everything.
  std::size_t next = at + 1;
  while (next < lines.size() &&
         !(lines[next].size() > 1 && lines[next][0] == '['))
    ++next;
  std::size_t end = next;
  if (next < lines.size())
    while (end > at + 1 && is_comment_or_blank(lines[end - 1]))
      --end;
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i >= begin && i < end)
      continue;
    text += lines[i];
    if (i + 1 < lines.size())
      text += '\n';
  }
  zvconf::GCharPtr removed(g_key_file_to_data(kf, nullptr, nullptr));
  // Nothing left at all (GLib will not parse zero bytes): its removal is
  // the answer too.
  if (text.empty() || content_of(text) != content_of(removed.get()))
    return;
  // Loading into the same key file clears it first: the handle keeps its
  // pointer.
  g_key_file_load_from_data(kf, text.data(), text.size(), kKeepAll, nullptr);
}

} // namespace

int run_set(const Invocation &inv) { return change_value(inv, Mode::set); }

int run_add(const Invocation &inv) { return change_value(inv, Mode::add); }

int run_put(const Invocation &inv) { return change_value(inv, Mode::put); }

int run_new_group(const Invocation &inv) {
  const std::string &path = inv.arg(0), &group = inv.arg(1);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 2; i < inv.args().size(); ++i) {
    const std::string &pair = inv.arg(i);
    const auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0)
      return usage_error(inv.command(), "not KEY=VALUE: " + quote(pair));
    pairs.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
  }
  return edit_file(
      inv, path, IfMissing::fail, [&](const Config &conf, GKeyFile *) {
        if (conf.keys(group).has_value())
          return fail(inv, kRefused,
                      "group " + quote(group) + " already exists");
        // Created key by key with the escaping set uses, so a
        // value reads back exactly as given.
        for (const auto &[key, value] : pairs) {
          if (conf.has_key(group, key))
            return fail(inv, kRefused, "key " + quote(key) + " given twice");
          conf.add_empty(group, key);
          if (!conf.has_key(group, key) ||
              conf.set_string(group, key, value) != Result::ok)
            return fail(inv, kRefused, kRefusal);
        }
        return static_cast<int>(kOk);
      });
}

int run_delete(const Invocation &inv) {
  const std::string &path = inv.arg(0), &group = inv.arg(1);
  const std::vector<std::string> keys(inv.args().begin() + 2, inv.args().end());
  return edit_file(inv, path, IfMissing::fail,
                   [&](const Config &conf, GKeyFile *kf) {
                     if (!conf.keys(group).has_value())
                       return no_group(inv, group);
                     // All or nothing: a missing key stops the command
                     // before anything changes.
                     for (const auto &key : keys)
                       if (!conf.has_key(group, key))
                         return no_key(inv, group, key);
                     for (const auto &key : keys)
                       remove_key_with_comments(kf, group, key);
                     return static_cast<int>(kOk);
                   });
}

int run_clear(const Invocation &inv) {
  const std::string &path = inv.arg(0), &group = inv.arg(1);
  return edit_file(
      inv, path, IfMissing::fail, [&](const Config &conf, GKeyFile *kf) {
        const auto keys = conf.keys(group);
        if (!keys)
          return no_group(inv, group);
        // The group stays, with the comment above it.
        for (const auto &key : *keys) {
          g_key_file_remove_comment(kf, group.c_str(), key.c_str(), nullptr);
          g_key_file_remove_key(kf, group.c_str(), key.c_str(), nullptr);
        }
        return static_cast<int>(kOk);
      });
}

int run_delete_group(const Invocation &inv) {
  const std::string &path = inv.arg(0), &group = inv.arg(1);
  return edit_file(
      inv, path, IfMissing::fail, [&](const Config &conf, GKeyFile *kf) {
        if (!conf.keys(group).has_value())
          return no_group(inv, group);
        if (!zvconf::may_remove_group(kf, group.c_str()))
          return fail(inv, kRefused,
                      "refused: the group after " + quote(group) +
                          " holds an Encoding that would make the file "
                          "unloadable");
        remove_group_with_comments(kf, group);
        return static_cast<int>(kOk);
      });
}

} // namespace zvtool
