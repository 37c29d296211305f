// The reading subcommands: one typed value, the group and key names, and the
// whole file as the library would save it. Each loads the file with the
// library's loader and reads it with the library's readers, on a key file of
// its own: nothing is registered, nothing on disk changes.
// SPDX-License-Identifier: MIT
#include <glib.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "commands.hpp"
#include "common/glib_ptr.hpp"
#include "file_text.hpp"
#include "output.hpp"
#include "settings.hpp"
#include "sys/tool.hpp"
#include "typed_value.hpp"

namespace zvtool {

using zvconf_impl::GCharPtr;
using zvconf_impl::GErrorOut;
using zvconf_impl::GKeyFilePtr;
using zvconf_impl::GStrvPtr;
using zvconf_impl::sys::Verdict;

namespace {

int print_names(const Invocation &inv, const std::vector<std::string> &names) {
  if (inv.has("json")) {
    std::printf("%s\n", json_array(names).c_str());
    return kOk;
  }
  for (const auto &name : names)
    std::printf("%s\n", name.c_str());
  return kOk;
}

} // namespace

int run_get(const Invocation &inv) {
  const std::string &path = inv.arg(0), &group = inv.arg(1), &key = inv.arg(2);
  const auto type = type_option(inv, {ValueType::string, ValueType::integer,
                                      ValueType::floating, ValueType::boolean});
  if (!type)
    return kUsage;
  const bool list = inv.has("list");
  if (list && *type != ValueType::string)
    return usage_error(inv, "--list reads strings: it takes no --type " +
                                std::string(type_name(*type)));
  // A default is checked against the type before the file is read, so
  // that it never prints what the type could not have read.
  const std::string *fallback = inv.value("default");
  TypedValue checked;
  if (fallback != nullptr)
    if (const int status = parse_value(inv, *type, *fallback, checked);
        status != kOk)
      return status;
  GKeyFilePtr kf = load_settings(inv, path);
  if (!kf)
    return kIo;

  // The text printed, and the same value as JSON: a number or true/false
  // for the typed reads.
  GErrorOut error;
  Verdict verdict = Verdict::done;
  std::string text;
  std::string json;
  const gchar *g = group.c_str(), *k = key.c_str();
  switch (list ? ValueType::unsigned_integer : *type) {
  case ValueType::unsigned_integer: { // a list: get offers no uint
    gchar **raw = nullptr;
    gsize length = 0;
    verdict = zvconf_impl::sys::read_string_list(kf.get(), g, k, &raw, &length,
                                                 error);
    GStrvPtr items(raw);
    if (verdict == Verdict::done) {
      // One element a line (or ended with NUL with -z); the JSON an array.
      std::vector<std::string> elements(items.get(), items.get() + length);
      json = json_array(elements);
      if (!inv.has("json")) {
        for (const auto &element : elements)
          print_value(element, inv.has("null"));
        return kOk;
      }
    }
    break;
  }
  case ValueType::string: {
    gchar *raw = nullptr;
    verdict = zvconf_impl::sys::read_string(kf.get(), g, k, &raw, error);
    GCharPtr value(raw);
    if (verdict == Verdict::done) {
      text = value.get();
      json = json_string(text);
    }
    break;
  }
  case ValueType::integer:
    if (gint value = 0; (verdict = zvconf_impl::sys::read_int(
                             kf.get(), g, k, &value, error)) == Verdict::done) {
      text = std::to_string(value);
      json = text;
    }
    break;
  case ValueType::floating:
    if (gfloat value = 0;
        (verdict = zvconf_impl::sys::read_float(kf.get(), g, k, &value,
                                                error)) == Verdict::done) {
      text = format_float(value);
      json = std::isfinite(value) ? text : json_string(text);
    }
    break;
  case ValueType::boolean:
    if (gboolean value = FALSE;
        (verdict = zvconf_impl::sys::read_bool(kf.get(), g, k, &value,
                                               error)) == Verdict::done) {
      text = value ? "yes" : "no";
      json = value ? "true" : "false";
    }
    break;
  }
  if (fallback != nullptr &&
      (verdict == Verdict::no_such_group || verdict == Verdict::no_such_key)) {
    // Printed as a read of the type prints what it reads.
    switch (*type) {
    case ValueType::integer:
      text = json = std::to_string(checked.int_value);
      break;
    case ValueType::floating:
      text = json = format_float(checked.float_value);
      break;
    case ValueType::boolean:
      text = checked.text;
      json = text == "yes" ? "true" : "false";
      break;
    default:
      text = *fallback;
      json = json_string(text);
      break;
    }
    if (list) {
      // The lines of VALUE are the elements, as set --list takes them.
      std::vector<std::string> elements;
      for (std::size_t at = 0; at <= text.size();) {
        const std::size_t feed = text.find('\n', at);
        const std::size_t end = feed == std::string::npos ? text.size() : feed;
        elements.push_back(text.substr(at, end - at));
        at = end + 1;
      }
      json = json_array(elements);
      if (!inv.has("json")) {
        for (const auto &element : elements)
          print_value(element, inv.has("null"));
        return kOk;
      }
    }
    verdict = Verdict::done;
  }
  if (verdict != Verdict::done)
    return read_failure(inv, verdict, group, key,
                        list ? "list" : type_name(*type), error.get());
  if (inv.has("json"))
    print_value("{\"group\":" + json_string(group) +
                    ",\"key\":" + json_string(key) + ",\"value\":" + json + "}",
                inv.has("null"));
  else
    print_value(text, inv.has("null"));
  return kOk;
}

int run_groups(const Invocation &inv) {
  GKeyFilePtr kf = load_settings(inv, inv.arg(0));
  if (!kf)
    return kIo;
  GStrvPtr groups(g_key_file_get_groups(kf.get(), nullptr));
  std::vector<std::string> names;
  for (gchar **group = groups.get(); *group != nullptr; ++group)
    names.emplace_back(*group);
  return print_names(inv, names);
}

int run_keys(const Invocation &inv) {
  GKeyFilePtr kf = load_settings(inv, inv.arg(0));
  if (!kf)
    return kIo;
  GStrvPtr keys(
      g_key_file_get_keys(kf.get(), inv.arg(1).c_str(), nullptr, nullptr));
  if (!keys)
    return no_group(inv, inv.arg(1));
  std::vector<std::string> names;
  for (gchar **key = keys.get(); *key != nullptr; ++key)
    names.emplace_back(*key);
  return print_names(inv, names);
}

int run_show(const Invocation &inv) {
  std::string text;
  GKeyFilePtr kf = load_settings(inv, inv.arg(0), &text);
  if (!kf)
    return kIo;
  if (!inv.has("json")) {
    // What a save of the library writes: its serialisation of the key file.
    gsize length = 0;
    GCharPtr data(g_key_file_to_data(kf.get(), &length, nullptr));
    std::fwrite(data.get(), 1, length, stdout);
    return kOk;
  }
  // The listings' form: an array of groups in file order, each with its
  // keys in order, so nothing depends on a JSON reader keeping the order of
  // an object's members.
  // A key written twice is listed twice by GLib, whose reads find only the
  // last copy: each copy's value comes from its own line, read by the
  // library's reader on a key file that holds that line alone.
  const FileText lines(text);
  GStrvPtr groups(g_key_file_get_groups(kf.get(), nullptr));
  std::string out = "[";
  for (gchar **group = groups.get(); *group != nullptr; ++group) {
    if (group != groups.get())
      out += ',';
    out += "{\"group\":" + json_string(*group) + ",\"keys\":[";
    GStrvPtr keys(g_key_file_get_keys(kf.get(), *group, nullptr, nullptr));
    std::map<std::string, std::size_t> seen;
    for (gchar **key = keys.get(); *key != nullptr; ++key) {
      if (key != keys.get())
        out += ',';
      out += "{\"key\":" + json_string(*key) + ",\"value\":";
      const std::size_t copy = seen[*key]++;
      const auto copies = lines.values_of(*group, *key);
      GKeyFilePtr one(g_key_file_new());
      GKeyFile *from = kf.get();
      if (copies.size() > 1 && copy < copies.size()) {
        g_key_file_set_value(one.get(), *group, *key,
                             std::string(copies[copy]).c_str());
        from = one.get();
      }
      // The value as get reads it; one whose escapes GLib cannot undo has
      // null there, and its text as stored under "raw".
      gchar *raw_value = nullptr;
      GErrorOut bad_escape;
      const Verdict verdict = zvconf_impl::sys::read_string(
          from, *group, *key, &raw_value, bad_escape);
      GCharPtr value(raw_value);
      if (verdict == Verdict::done && value) {
        out += json_string(value.get());
      } else {
        GCharPtr raw(g_key_file_get_value(from, *group, *key, nullptr));
        out += "null,\"raw\":" + json_string(raw ? raw.get() : "");
      }
      out += '}';
    }
    out += "]}";
  }
  std::printf("%s]\n", out.c_str());
  return kOk;
}

} // namespace zvtool
