// The line model of a settings file, and the edits made on it.
// SPDX-License-Identifier: MIT
#include "file_text.hpp"

#include <glib.h>

#include <algorithm>

#include "sys/tool.hpp"

namespace zvtool {

namespace {

bool is_space(char c) { return g_ascii_isspace(c) != 0; }

bool is_translation_of(const std::string &name, const std::string &key) {
  return zvconf_impl::sys::is_translation_of(name.c_str(), key.c_str());
}

} // namespace

FileText::FileText(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos) {
      lines_.push_back(parse(std::string(text.substr(at)), ""));
      break;
    }
    // GLib drops a carriage return before a line feed, and only there.
    std::size_t stop = feed;
    if (stop > at && text[stop - 1] == '\r')
      --stop;
    lines_.push_back(parse(std::string(text.substr(at, stop - at)),
                           std::string(text.substr(stop, feed + 1 - stop))));
    at = feed + 1;
  }
  end_ = "\n";
  for (const auto &line : lines_)
    if (!line.end.empty()) {
      end_ = line.end;
      break;
    }
  index();
}

// As GLib's parser reads a line: leading white space skipped; then a
// comment, a "[group]" header (blanks allowed after it), or "key=value",
// the key's trailing and the value's leading white space dropped.
FileText::Line FileText::parse(std::string text, std::string end) {
  Line line;
  line.text = std::move(text);
  line.end = std::move(end);
  const std::string &t = line.text;
  std::size_t p = 0;
  while (p < t.size() && is_space(t[p]))
    ++p;
  if (p == t.size()) {
    line.kind = Kind::blank;
    return line;
  }
  if (t[p] == '#') {
    line.kind = Kind::comment;
    return line;
  }
  if (t[p] == '[') {
    const std::size_t close = t.find(']', p + 1);
    if (close != std::string::npos) {
      std::size_t q = close + 1;
      while (q < t.size() && (t[q] == ' ' || t[q] == '\t'))
        ++q;
      if (q == t.size()) {
        line.kind = Kind::group;
        line.name = t.substr(p + 1, close - p - 1);
        return line;
      }
    }
  }
  const std::size_t eq = t.find('=', p);
  if (eq == std::string::npos) {
    // GLib refuses such a line: a file that holds one never gets here.
    line.kind = Kind::comment;
    return line;
  }
  std::size_t key_end = eq;
  while (key_end > p && is_space(t[key_end - 1]))
    --key_end;
  line.kind = Kind::key;
  line.name = t.substr(p, key_end - p);
  std::size_t value = eq + 1;
  while (value < t.size() && is_space(t[value]))
    ++value;
  line.value_at = value;
  return line;
}

void FileText::index() {
  std::ptrdiff_t header = -1;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::group)
      header = static_cast<std::ptrdiff_t>(i);
    lines_[i].header = header;
  }
}

FileText::Line FileText::make(std::string text) const {
  return parse(std::move(text), end_);
}

std::string FileText::key_line(const std::string &key, std::string_view raw) {
  std::string line;
  line.reserve(key.size() + 1 + raw.size());
  line.append(key).append("=").append(raw);
  return line;
}

bool FileText::in_group(const Line &line, const std::string &group) const {
  return line.header >= 0 &&
         lines_[static_cast<std::size_t>(line.header)].name == group;
}

bool FileText::has_translations() const {
  return std::any_of(lines_.begin(), lines_.end(), [](const Line &line) {
    return line.kind == Kind::key && line.name.find('[') != std::string::npos;
  });
}

std::string FileText::str() const {
  std::size_t size = 0;
  for (const auto &line : lines_)
    size += line.text.size() + line.end.size();
  std::string out;
  out.reserve(size);
  for (const auto &line : lines_) {
    out += line.text;
    out += line.end;
  }
  return out;
}

std::optional<std::string_view>
FileText::value_of(const std::string &group, const std::string &key) const {
  for (std::size_t i = lines_.size(); i-- > 0;) {
    const Line &line = lines_[i];
    if (line.kind == Kind::key && line.name == key && in_group(line, group))
      return std::string_view(line.text).substr(line.value_at);
  }
  return std::nullopt;
}

bool FileText::set_value(const std::string &group, const std::string &key,
                         std::string_view raw) {
  for (std::size_t i = lines_.size(); i-- > 0;) {
    Line &line = lines_[i];
    if (line.kind == Kind::key && line.name == key && in_group(line, group)) {
      if (std::string_view(line.text).substr(line.value_at) != raw) {
        line.text.replace(line.value_at, std::string::npos, raw);
        changed_ = true;
      }
      return true;
    }
  }
  return false;
}

void FileText::add_key(const std::string &group, const std::string &key,
                       std::string_view raw) {
  std::size_t header = lines_.size();
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::group && lines_[i].name == group)
      header = i;
  if (header == lines_.size()) {
    std::vector<Line> keys;
    keys.push_back(make(key_line(key, raw)));
    append_group(group, std::move(keys));
    return;
  }
  std::size_t at = header + 1;
  for (std::size_t i = header + 1;
       i < lines_.size() && lines_[i].kind != Kind::group; ++i)
    if (lines_[i].kind == Kind::key)
      at = i + 1;
  insert(at, {make(key_line(key, raw))});
}

void FileText::add_group(
    const std::string &group,
    const std::vector<std::pair<std::string, std::string>> &keys) {
  std::vector<Line> lines;
  for (const auto &[key, raw] : keys)
    lines.push_back(make(key_line(key, raw)));
  append_group(group, std::move(lines));
}

void FileText::append_group(const std::string &group, std::vector<Line> keys) {
  std::size_t at = lines_.size();
  while (at > 0 && lines_[at - 1].kind == Kind::blank)
    --at;
  std::vector<Line> lines;
  if (at > 0)
    lines.push_back(make(""));
  lines.push_back(make("[" + group + "]"));
  for (auto &line : keys)
    lines.push_back(std::move(line));
  insert(at, std::move(lines));
}

void FileText::rename_group(const std::string &group, const std::string &to) {
  for (auto &line : lines_) {
    if (line.kind != Kind::group || line.name != group)
      continue;
    // "[" opens the name after the line's leading blanks.
    const std::size_t open = line.text.find('[');
    std::string text = line.text;
    text.replace(open + 1, group.size(), to);
    line = parse(std::move(text), std::move(line.end));
    changed_ = true;
  }
  index();
}

std::vector<std::string_view>
FileText::values_of(const std::string &group, const std::string &key) const {
  std::vector<std::string_view> values;
  for (const auto &line : lines_)
    if (line.kind == Kind::key && line.name == key && in_group(line, group))
      values.push_back(std::string_view(line.text).substr(line.value_at));
  return values;
}

void FileText::mark_with_comments(std::vector<bool> &gone,
                                  std::size_t i) const {
  gone[i] = true;
  while (i > 0 && lines_[i - 1].kind == Kind::comment)
    gone[--i] = true;
}

void FileText::remove_key(const std::string &group, const std::string &key) {
  std::vector<bool> gone(lines_.size(), false);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line &line = lines_[i];
    if (line.kind == Kind::key && in_group(line, group) &&
        (line.name == key || is_translation_of(line.name, key)))
      mark_with_comments(gone, i);
  }
  erase(gone);
}

void FileText::clear_group(const std::string &group) {
  std::vector<bool> gone(lines_.size(), false);
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::key && in_group(lines_[i], group))
      mark_with_comments(gone, i);
  erase(gone);
}

void FileText::remove_group(const std::string &group) {
  std::vector<bool> gone(lines_.size(), false);
  for (std::size_t h = 0; h < lines_.size(); ++h) {
    if (lines_[h].kind != Kind::group || lines_[h].name != group)
      continue;
    std::size_t start = h;
    while (start > 0 && lines_[start - 1].kind == Kind::comment)
      --start;
    // Comment lines that open the file are the file's own, whatever header
    // follows them.
    if (start == 0)
      start = h;
    std::size_t stop = h + 1;
    while (stop < lines_.size() && lines_[stop].kind != Kind::group)
      ++stop;
    // What leads to the next header stays: the comment lines directly
    // above it, and the blank lines that part it from this group. At the
    // end of the file, the blank lines that end it are the file's.
    if (stop < lines_.size())
      while (stop > h + 1 && lines_[stop - 1].kind == Kind::comment)
        --stop;
    while (stop > h + 1 && lines_[stop - 1].kind == Kind::blank)
      --stop;
    // The blank lines that part this group from what is above go with it;
    // at the top of the file, those below instead, unless they end it.
    while (start > 0 && lines_[start - 1].kind == Kind::blank)
      --start;
    if (start == 0) {
      std::size_t next = stop;
      while (next < lines_.size() && lines_[next].kind == Kind::blank)
        ++next;
      if (next < lines_.size())
        stop = next;
    }
    for (std::size_t i = start; i < stop; ++i)
      gone[i] = true;
  }
  erase(gone);
}

void FileText::erase(const std::vector<bool> &gone) {
  if (std::find(gone.begin(), gone.end(), true) == gone.end())
    return;
  // A file whose last line has no line end keeps it so when its last line
  // goes: the line end that an earlier insert gave the line before goes
  // again with it.
  const bool open_ended = !lines_.empty() && lines_.back().end.empty();
  std::vector<Line> kept;
  kept.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (!gone[i])
      kept.push_back(std::move(lines_[i]));
  lines_ = std::move(kept);
  if (open_ended && !lines_.empty())
    lines_.back().end.clear();
  changed_ = true;
  index();
}

void FileText::insert(std::size_t at, std::vector<Line> lines) {
  if (lines.empty())
    return;
  // After a last line without a line end, that line gets one and the new
  // last line goes without: the file still ends as it did.
  if (at > 0 && lines_[at - 1].end.empty()) {
    lines_[at - 1].end = end_;
    lines.back().end.clear();
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                std::make_move_iterator(lines.begin()),
                std::make_move_iterator(lines.end()));
  changed_ = true;
  index();
}

} // namespace zvtool
