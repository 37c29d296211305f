// A file being changed: its own lines, and the key file GLib reads from
// them. A change runs the library's own step on the key file, then edits
// the lines to match; before anything is saved, the edited lines must read
// as the key file the step left.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <functional>
#include <optional>
#include <string>

#include "cli.hpp"
#include "common/glib_ptr.hpp"
#include "file_text.hpp"

namespace zvtool {

// text parsed by the library's loader, with the translations into every
// language when translations is set.
zvconf_impl::GKeyFilePtr parse_text(const std::string &text, bool translations,
                                    GError **error);

// The file is held once: as one text while it is read, checked and saved,
// as lines while a command edits it. A value of a hundred megabytes is then
// in memory as the text (or its line), the key file's copy and the
// command's own, not twice more.
class Draft {
public:
  // False with *error set when GLib does not load text.
  bool load(std::string text, GError **error);

  // What GLib reads from the file, translations into every language
  // included: the rules are asked on it.
  GKeyFile *model() const { return model_.get(); }
  FileText &text();

  // The file's text as it stands, edits included.
  const std::string &str();
  // Whether an edit changed a byte of the file.
  bool changed() const { return changed_ || (lines_ && lines_->changed()); }

  // Brings the lines along after a step of the library stored key in the
  // model: the line GLib reads the key from takes the text the step stored,
  // or a new line holds it.
  void mirror(const std::string &group, const std::string &key);

  // kOk when the edited text loads as the library loads it, holds exactly
  // what the model holds and passes reads_back; otherwise says why nothing
  // is saved and returns kRefused.
  int confirm(const Invocation &inv,
              const std::function<bool(GKeyFile *)> &reads_back);

private:
  std::string flat_; // the text, while lines_ is empty
  std::optional<FileText> lines_;
  bool changed_ = false;
  bool translations_ = true; // whether the text may hold a translation
  zvconf_impl::GKeyFilePtr model_;
};

} // namespace zvtool
