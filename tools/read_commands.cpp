// The reading subcommands: one typed value, the group and key names, and the
// whole file as the library would save it.
// SPDX-License-Identifier: MIT
#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>

#include "commands.hpp"
#include "common/glib_ptr.hpp"
#include "output.hpp"
#include "settings.hpp"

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
  const std::string type = inv.has("type") ? *inv.value("type") : "string";
  if (type != "string" && type != "int" && type != "float" && type != "bool")
    return usage_error(inv.command(), "unknown type " + quote(type));
  auto conf = open_settings(inv, path);
  if (!conf)
    return kIo;
  if (!group_exists(*conf, group))
    return no_group(inv, group);
  if (!conf->has_key(group, key))
    return no_key(inv, group, key);

  std::optional<std::string> text;
  if (type == "string") {
    text = conf->get_string(group, key);
  } else if (type == "int") {
    if (const auto value = conf->get_int(group, key))
      text = std::to_string(*value);
  } else if (type == "float") {
    if (const auto value = conf->get_float(group, key))
      text = format_float(*value);
  } else if (const auto value = conf->get_bool(group, key)) {
    text = *value ? "yes" : "no";
  }
  if (!text)
    return fail(inv, kNotFound,
                "the value of " + quote(key) + " in group " + quote(group) +
                    " is not a valid " + type);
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
  std::fwrite(snapshot.text().data(), 1, snapshot.text().size(), stdout);
  return kOk;
}

} // namespace zvtool
