// The reading subcommands: one typed value, the group and key names, and the
// whole file as the library would save it. Each loads the file with the
// library's loader and reads it with the library's readers, on a key file of
// its own: nothing is registered, nothing on disk changes.
// SPDX-License-Identifier: MIT
#include <glib.h>

#include <cmath>
#include <cstdio>

#include "commands.hpp"
#include "common/glib_ptr.hpp"
#include "output.hpp"
#include "settings.hpp"
#include "sys/tool.hpp"
#include "typed_value.hpp"

namespace zvtool {

using zvconf::GCharPtr;
using zvconf::GErrorOut;
using zvconf::GKeyFilePtr;
using zvconf::GStrvPtr;
using zvconf::sys::Verdict;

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
  switch (*type) {
  case ValueType::string: {
    gchar *raw = nullptr;
    verdict = zvconf::sys::read_string(kf.get(), g, k, &raw, error);
    GCharPtr value(raw);
    if (verdict == Verdict::done) {
      text = value.get();
      json = json_string(text);
    }
    break;
  }
  case ValueType::integer:
    if (gint value = 0; (verdict = zvconf::sys::read_int(
                             kf.get(), g, k, &value, error)) == Verdict::done) {
      text = std::to_string(value);
      json = text;
    }
    break;
  case ValueType::floating:
    if (gfloat value = 0;
        (verdict = zvconf::sys::read_float(kf.get(), g, k, &value, error)) ==
        Verdict::done) {
      text = format_float(value);
      json = std::isfinite(value) ? text : json_string(text);
    }
    break;
  case ValueType::boolean:
    if (gboolean value = FALSE;
        (verdict = zvconf::sys::read_bool(kf.get(), g, k, &value, error)) ==
        Verdict::done) {
      text = value ? "yes" : "no";
      json = value ? "true" : "false";
    }
    break;
  case ValueType::unsigned_integer: // not a type get offers
    verdict = Verdict::value_unreadable;
    break;
  }
  if (verdict != Verdict::done)
    return read_failure(inv, verdict, group, key, type_name(*type),
                        error.get());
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
  GKeyFilePtr kf = load_settings(inv, inv.arg(0));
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
  GStrvPtr groups(g_key_file_get_groups(kf.get(), nullptr));
  std::string out = "[";
  for (gchar **group = groups.get(); *group != nullptr; ++group) {
    if (group != groups.get())
      out += ',';
    out += "{\"group\":" + json_string(*group) + ",\"keys\":[";
    GStrvPtr keys(g_key_file_get_keys(kf.get(), *group, nullptr, nullptr));
    for (gchar **key = keys.get(); *key != nullptr; ++key) {
      if (key != keys.get())
        out += ',';
      out += "{\"key\":" + json_string(*key) + ",\"value\":";
      // The value as get reads it; one whose escapes GLib cannot undo has
      // null there, and its text as stored under "raw".
      // GLib hands back a partial text with its error: the error decides.
      GErrorOut bad_escape;
      GCharPtr value(
          g_key_file_get_string(kf.get(), *group, *key, bad_escape.out()));
      if (value && !bad_escape) {
        out += json_string(value.get());
      } else {
        GCharPtr raw(g_key_file_get_value(kf.get(), *group, *key, nullptr));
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
