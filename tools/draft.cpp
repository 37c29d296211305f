// Keeping a file's lines and what GLib reads from them in step, and the
// check that they still agree before a save.
// SPDX-License-Identifier: MIT
#include "draft.hpp"

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "content_hash.hpp"
#include "output.hpp"
#include "sys/tool.hpp"

namespace zvtool {

namespace {

using zvconf_impl::GCharPtr;
using zvconf_impl::GErrorOut;
using zvconf_impl::GKeyFilePtr;
using zvconf_impl::GStrvPtr;

// The key names of group that a read finds, each once, where it first
// stands. After GLib's removal of a key written twice, the earlier copy is
// still listed, but no read finds it.
std::vector<std::string> distinct_keys(GKeyFile *kf, const gchar *group) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  GStrvPtr keys(g_key_file_get_keys(kf, group, nullptr, nullptr));
  for (gchar **key = keys.get(); key != nullptr && *key != nullptr; ++key)
    if (g_key_file_has_key(kf, group, *key, nullptr) &&
        seen.insert(*key).second)
      names.emplace_back(*key);
  return names;
}

// What a service reads from a key file: each group in order, each key a
// read finds (once, where it first stands) with its value's hash. Not
// GLib's serialisation, which would also write the earlier line of a key
// written twice after GLib's removal has dropped the later one, though no
// read finds it. Hashes rather than the values: a value of a hundred
// megabytes is then copied once at a time, and the two key files need not
// be held at once.
struct KeyDigest {
  std::string group;
  std::string key;
  std::uint64_t hash = 0;
  bool operator==(const KeyDigest &) const = default;
};

std::vector<KeyDigest> digest(GKeyFile *kf) {
  std::vector<KeyDigest> out;
  GStrvPtr groups(g_key_file_get_groups(kf, nullptr));
  for (gchar **group = groups.get(); *group != nullptr; ++group) {
    // A group without keys still counts.
    out.push_back({*group, "", 0});
    for (const auto &key : distinct_keys(kf, *group)) {
      GCharPtr value(g_key_file_get_value(kf, *group, key.c_str(), nullptr));
      ContentHash hash;
      if (value)
        hash.add(value.get(), std::strlen(value.get()));
      out.push_back({*group, key, hash.value()});
    }
  }
  return out;
}

} // namespace

GKeyFilePtr parse_text(const std::string &text, bool translations,
                       GError **error) {
  return zvconf_impl::sys::parse_key_file(
      text.data(), text.size(),
      translations ? G_KEY_FILE_KEEP_TRANSLATIONS : G_KEY_FILE_NONE, error);
}

bool Draft::load(std::string text, GError **error) {
  model_ = parse_text(text, true, error);
  flat_ = std::move(text); // kept on a failure too, to say which line
  if (!model_)
    return false;
  lines_.reset();
  changed_ = false;
  translations_ = true;
  return true;
}

FileText &Draft::text() {
  if (!lines_) {
    lines_.emplace(flat_);
    std::string().swap(flat_);
  }
  return *lines_;
}

const std::string &Draft::str() {
  if (lines_) {
    changed_ = changed_ || lines_->changed();
    translations_ = lines_->has_translations();
    flat_ = lines_->str();
    lines_.reset();
  }
  return flat_;
}

void Draft::mirror(const std::string &group, const std::string &key) {
  FileText &lines = text();
  GCharPtr raw(
      g_key_file_get_value(model_.get(), group.c_str(), key.c_str(), nullptr));
  const std::string_view stored = raw ? raw.get() : "";
  if (!lines.set_value(group, key, stored))
    lines.add_key(group, key, stored);
}

int Draft::confirm(const Invocation &inv,
                   const std::function<bool(GKeyFile *)> &reads_back) {
  const std::string &edited = str();
  GErrorOut error;
  // First as the library loads it (no flags), which is what a service
  // will do with the file. Without a translation in it, that is the very
  // parse below, and a text of a hundred megabytes is parsed once.
  if (translations_ && !parse_text(edited, false, error.out()))
    return fail(inv, kRefused,
                std::string("refused: the file would no longer load: ") +
                    printable(error.get()->message) + "; nothing changed");
  // The model is let go before the edited text is parsed: what GLib reads
  // from the lines is from now on the model, for the next change of a
  // batch too.
  const std::vector<KeyDigest> meant = digest(model_.get());
  model_.reset();
  model_ = parse_text(edited, true, error.out());
  if (!model_ && !translations_)
    return fail(inv, kRefused,
                std::string("refused: the file would no longer load: ") +
                    printable(error.get()->message) + "; nothing changed");
  if (!model_ || digest(model_.get()) != meant || !reads_back(model_.get()))
    return fail(inv, kRefused,
                "refused: the edited file would not read back as this "
                "change means; nothing changed");
  return kOk;
}

} // namespace zvtool
