// Keeping a file's lines and what GLib reads from them in step, and the
// check that they still agree before a save.
// SPDX-License-Identifier: MIT
#include "draft.hpp"

#include <set>

#include "output.hpp"
#include "sys/tool.hpp"

namespace zvtool {

namespace {

using zvconf::GCharPtr;
using zvconf::GErrorOut;
using zvconf::GKeyFilePtr;
using zvconf::GStrvPtr;

// What a service reads from kf: each group in order, each key it finds
// (once, where it first stands) with the value it reads. Not GLib's
// serialisation, which would also write the earlier line of a key written
// twice after GLib's removal has dropped the later one, though no read
// finds it.
std::string content_of(GKeyFile *kf) {
  std::string out;
  GStrvPtr groups(g_key_file_get_groups(kf, nullptr));
  for (gchar **group = groups.get(); *group != nullptr; ++group) {
    out += "[";
    out += *group;
    out += "]\n";
    std::set<std::string> seen;
    GStrvPtr keys(g_key_file_get_keys(kf, *group, nullptr, nullptr));
    for (gchar **key = keys.get(); key != nullptr && *key != nullptr; ++key) {
      if (!seen.insert(*key).second)
        continue;
      GCharPtr value(g_key_file_get_value(kf, *group, *key, nullptr));
      if (!value)
        continue;
      out += *key;
      out += "=";
      out += value.get();
      out += "\n";
    }
  }
  return out;
}

} // namespace

GKeyFilePtr parse_text(const std::string &text, bool translations,
                       GError **error) {
  return zvconf::sys::parse_key_file(
      text.data(), text.size(),
      translations ? G_KEY_FILE_KEEP_TRANSLATIONS : G_KEY_FILE_NONE, error);
}

bool Draft::load(const std::string &text, GError **error) {
  model_ = parse_text(text, true, error);
  if (!model_)
    return false;
  original_ = text;
  text_ = FileText(text);
  return true;
}

void Draft::mirror(const std::string &group, const std::string &key) {
  GCharPtr raw(
      g_key_file_get_value(model_.get(), group.c_str(), key.c_str(), nullptr));
  const std::string stored = raw ? raw.get() : "";
  if (!text_.set_value(group, key, stored))
    text_.add_key(group, key, stored);
}

int Draft::confirm(const Invocation &inv,
                   const std::function<bool(GKeyFile *)> &reads_back) const {
  const std::string edited = text_.str();
  GErrorOut error;
  // First as the library loads it (no flags), which is what a service
  // will do with the file.
  if (!parse_text(edited, false, error.out()))
    return fail(inv, kRefused,
                std::string("refused: the file would no longer load: ") +
                    printable(error.get()->message) + "; nothing changed");
  GKeyFilePtr read = parse_text(edited, true, error.out());
  if (!read || content_of(read.get()) != content_of(model_.get()) ||
      !reads_back(read.get()))
    return fail(inv, kRefused,
                "refused: the edited file would not read back as this "
                "change means; nothing changed");
  return kOk;
}

} // namespace zvtool
