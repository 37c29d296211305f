// A settings file as its own lines, each known for what GLib reads in it,
// so that a command changes exactly the lines it means and every other byte
// of the file stays as it was: line ends, blank lines, comments, order,
// repeated groups, whitespace.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zvtool {

class FileText {
public:
  explicit FileText(std::string_view text);

  std::string str() const;
  // Whether an edit changed a byte.
  bool changed() const { return changed_; }
  // Whether a key line names a translation (key[de]=...).
  bool has_translations() const;

  // The stored text of key in group as GLib reads it (of a key written more
  // than once, the last line's), or nothing when no line holds the key.
  std::optional<std::string_view> value_of(const std::string &group,
                                           const std::string &key) const;
  // Gives the line GLib reads key's value from (of a key written more than
  // once, the last; the instances of a repeated group are one group to
  // GLib) the stored text raw. False when no line holds the key.
  bool set_value(const std::string &group, const std::string &key,
                 std::string_view raw);
  // A new key line in the last instance of group, after its last key line
  // (or its header), before the comment and blank lines that lead to the
  // next header, which GLib files with this group but are the next one's.
  void add_key(const std::string &group, const std::string &key,
               std::string_view raw);
  // A new group at the end, after a blank line, before the blank lines that
  // end the file: those are the file's, and stay where they are.
  void add_group(const std::string &group,
                 const std::vector<std::pair<std::string, std::string>> &keys);
  // Every header of group names it to instead; nothing else changes.
  void rename_group(const std::string &group, const std::string &to);
  // The stored text of every line of key in group, in file order (a group
  // written more than once counts as one, as GLib reads it).
  std::vector<std::string_view> values_of(const std::string &group,
                                          const std::string &key) const;
  // Every line of key, and of its translations (key[de] ...), in every
  // instance of group, each with the comment lines directly above it.
  void remove_key(const std::string &group, const std::string &key);
  // Every key line of every instance of group, with their comment lines.
  void clear_group(const std::string &group);
  // Every instance of group: its header with the comment lines directly
  // above it (but for the file's own comment at its top) and its lines up
  // to the comment lines directly above the next header.
  void remove_group(const std::string &group);

private:
  enum class Kind { blank, comment, group, key };
  struct Line {
    std::string text; // without its line end
    std::string end;  // "\n", "\r\n", or "" for a last line without one
    Kind kind = Kind::blank;
    std::string name;           // a group's or a key's, as GLib reads it
    std::size_t value_at = 0;   // where a key line's value begins
    std::ptrdiff_t header = -1; // the header of the group it stands in
  };

  static Line parse(std::string text, std::string end);
  void index();
  Line make(std::string text) const;
  static std::string key_line(const std::string &key, std::string_view raw);
  void append_group(const std::string &group, std::vector<Line> keys);
  bool in_group(const Line &line, const std::string &group) const;
  // Marks for removal the line at i and the comment lines directly above.
  void mark_with_comments(std::vector<bool> &gone, std::size_t i) const;
  void erase(const std::vector<bool> &gone);
  void insert(std::size_t at, std::vector<Line> lines);

  std::vector<Line> lines_;
  std::string end_; // the line end of new lines: the file's own
  bool changed_ = false;
};

} // namespace zvtool
