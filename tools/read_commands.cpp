// The reading subcommands: one typed value, the group and key names, and the
// whole file as the library would save it.
// SPDX-License-Identifier: MIT
#include <glib.h>
#include <glib/gstdio.h>

#include <cmath>
#include <cstdio>

#include "commands.hpp"
#include "common/glib_ptr.hpp"
#include "output.hpp"
#include "settings.hpp"
#include "typed_value.hpp"

namespace zvtool {

using zvconf::GCharPtr;
using zvconf::GErrorOut;
using zvconf::GKeyFilePtr;
using zvconf::GStrvPtr;

namespace {

// The text a save of path would write: the file is copied into a private
// directory and the copy registered and saved by the library, so the answer
// is the library's own load and save, and the file itself is not touched.
class Snapshot {
public:
  Snapshot() = default;
  Snapshot(const Snapshot &) = delete;
  Snapshot &operator=(const Snapshot &) = delete;
  ~Snapshot() {
    if (!copy_.empty())
      g_unlink(copy_.c_str());
    if (!dir_.empty())
      g_rmdir(dir_.c_str());
  }

  // kOk with text() filled, or an exit status after a message.
  int take(const Invocation &inv, const std::string &path) {
    // The library reads the file first: it refuses what is no settings file
    // (a FIFO would block a plain read for ever) and reports as for every
    // other command.
    if (!open_settings(inv, path))
      return kIo;
    gchar *raw = nullptr;
    gsize length = 0;
    GErrorOut error;
    if (!g_file_get_contents(path.c_str(), &raw, &length, error.out()))
      return fail(inv, kIo, error.get()->message);
    GCharPtr content(raw);
    GCharPtr dir(g_dir_make_tmp("zvconf-XXXXXX", error.out()));
    if (!dir)
      return fail(inv, kIo, error.get()->message);
    dir_ = dir.get();
    copy_ = dir_ + "/settings";
    if (!g_file_set_contents(copy_.c_str(), content.get(),
                             static_cast<gssize>(length), error.out()))
      return fail(inv, kIo, error.get()->message);
    if (!zvconf::register_file(copy_))
      return fail(inv, kIo, "cannot load " + quote(path));
    if (zvconf::Config::get(copy_)->synch() != zvconf::Result::ok)
      return fail(inv, kIo, "cannot serialise " + quote(path));
    if (!g_file_get_contents(copy_.c_str(), &raw, &length, error.out()))
      return fail(inv, kIo, error.get()->message);
    GCharPtr saved(raw);
    text_.assign(saved.get(), length);
    return kOk;
  }

  const std::string &text() const { return text_; }

private:
  std::string dir_;
  std::string copy_;
  std::string text_;
};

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
  auto conf = open_settings(inv, path);
  if (!conf)
    return kIo;
  if (!group_exists(*conf, group))
    return no_group(inv, group);
  if (!conf->has_key(group, key))
    return no_key(inv, group, key);

  // The text printed, and the same value as JSON: a number or true/false
  // for the typed reads.
  std::optional<std::string> text;
  std::string json;
  switch (*type) {
  case ValueType::string:
    text = conf->get_string(group, key);
    if (text)
      json = json_string(*text);
    break;
  case ValueType::integer:
    if (const auto value = conf->get_int(group, key)) {
      text = std::to_string(*value);
      json = *text;
    }
    break;
  case ValueType::floating:
    if (const auto value = conf->get_float(group, key)) {
      text = format_float(*value);
      json = std::isfinite(*value) ? *text : json_string(*text);
    }
    break;
  case ValueType::boolean:
    if (const auto value = conf->get_bool(group, key)) {
      text = *value ? "yes" : "no";
      json = *value ? "true" : "false";
    }
    break;
  case ValueType::unsigned_integer:
    break;
  }
  if (!text)
    return fail(inv, kNotFound,
                "the value of " + quote(key) + " in group " + quote(group) +
                    " is not a valid " + type_name(*type));
  if (inv.has("json"))
    print_value("{\"group\":" + json_string(group) +
                    ",\"key\":" + json_string(key) + ",\"value\":" + json + "}",
                inv.has("null"));
  else
    print_value(*text, inv.has("null"));
  return kOk;
}

int run_groups(const Invocation &inv) {
  Snapshot snapshot;
  if (const int status = snapshot.take(inv, inv.arg(0)); status != kOk)
    return status;
  // Parsed again only to list the groups of the library's own output.
  GKeyFilePtr kf(g_key_file_new());
  g_key_file_load_from_data(kf.get(), snapshot.text().data(),
                            snapshot.text().size(), G_KEY_FILE_NONE, nullptr);
  GStrvPtr groups(g_key_file_get_groups(kf.get(), nullptr));
  std::vector<std::string> names;
  for (gchar **group = groups.get(); *group != nullptr; ++group)
    names.emplace_back(*group);
  return print_names(inv, names);
}

int run_keys(const Invocation &inv) {
  auto conf = open_settings(inv, inv.arg(0));
  if (!conf)
    return kIo;
  const auto keys = conf->keys(inv.arg(1));
  if (!keys)
    return no_group(inv, inv.arg(1));
  return print_names(inv, *keys);
}

int run_show(const Invocation &inv) {
  Snapshot snapshot;
  if (const int status = snapshot.take(inv, inv.arg(0)); status != kOk)
    return status;
  if (!inv.has("json")) {
    std::fwrite(snapshot.text().data(), 1, snapshot.text().size(), stdout);
    return kOk;
  }
  // The listings' form: an array of groups in file order, each with its
  // keys in order, so nothing depends on a JSON reader keeping the order of
  // an object's members.
  GKeyFilePtr kf(g_key_file_new());
  g_key_file_load_from_data(kf.get(), snapshot.text().data(),
                            snapshot.text().size(), G_KEY_FILE_NONE, nullptr);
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
