// A file being changed: its own lines, and the key file GLib reads from
// them, which every change keeps in step, so that the edited text can be
// checked to read as the change meant before anything is saved.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <functional>
#include <string>

#include "cli.hpp"
#include "common/glib_ptr.hpp"
#include "file_text.hpp"

namespace zvtool {

// text parsed as the library parses a file (an empty text is an empty key
// file, as an empty file is to the library), with the translations into
// every language when translations is set.
zvconf::GKeyFilePtr parse_text(const std::string &text, bool translations,
                               GError **error);

class Draft {
public:
  // False with *error set when GLib does not load text.
  bool load(const std::string &text, GError **error);

  // What GLib reads from the file, translations into every language
  // included: the rules are asked on it.
  GKeyFile *model() const { return model_.get(); }
  FileText &text() { return text_; }

  std::string str() const { return text_.str(); }
  bool changed() const { return text_.str() != original_; }

  // Stores raw as the value of key in group, in the lines and in the model:
  // on the line GLib reads when the key exists, else on a new line.
  void write(const std::string &group, const std::string &key,
             const std::string &raw);
  // Removes key and its translations from group, every copy of them.
  void remove_key(const std::string &group, const std::string &key);
  void clear_group(const std::string &group);
  void remove_group(const std::string &group);

  // kOk when the edited text loads as the library loads it, holds exactly
  // what the model holds and passes reads_back; otherwise says why nothing
  // is saved and returns kRefused.
  int confirm(const Invocation &inv,
              const std::function<bool(GKeyFile *)> &reads_back) const;

private:
  std::string original_;
  FileText text_{""};
  zvconf::GKeyFilePtr model_;
};

} // namespace zvtool
