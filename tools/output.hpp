// How the zvconf tool writes values, names and JSON: exact bytes for single
// values, escaped text where a line break would break the output's shape.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zvtool {

// A JSON string literal, quotes included. Bytes that are not UTF-8 become
// U+FFFD: JSON cannot carry them.
std::string json_string(std::string_view text);
std::string json_array(const std::vector<std::string> &items);

// The text with backslash, line feed, carriage return and tab written as the
// key file writes them (\\ \n \r \t), so one record stays on one line.
std::string escape_line(std::string_view text);

// Text for a terminal: control characters (C0, DEL, C1), bytes that are
// not UTF-8, and the characters that show nothing or reorder the line
// (byte-order mark, zero-width and bidirectional controls) written as
// escapes (\e, \n, \x07, \x9b, \u009b, \ufeff, \u202e), backslashes
// doubled, so that no byte from a file, a name or a GLib message can move
// the cursor, change colours, hide itself or start a new line in a
// message.
std::string printable(std::string_view text);

// A name for a message on stderr: quoted, written as printable writes it.
std::string quote(std::string_view name);

// The shortest text that reads back as the same float.
std::string format_float(float value);

// The value followed by a line feed, or by NUL when nul is set; exactly its
// bytes otherwise, line breaks included.
void print_value(const std::string &value, bool nul);

} // namespace zvtool
