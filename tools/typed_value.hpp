// The --type option, parsed once into the type a command reads or writes,
// and values given on the command line checked against it.
// SPDX-License-Identifier: MIT
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"

namespace zvtool {

enum class ValueType { string, integer, unsigned_integer, floating, boolean };

// "string", "int", "uint", "float", "bool".
const char *type_name(ValueType type);

// The --type of the invocation (string when not given), if allowed lists it;
// otherwise reports the usage error and returns nothing.
std::optional<ValueType> type_option(const Invocation &inv,
                                     std::initializer_list<ValueType> allowed);

// A value from the command line, converted before the file is read, so a
// usage error never depends on the file's content.
struct TypedValue {
  ValueType type = ValueType::string;
  std::string text; // as given; for bool, "yes" or "no" as the file stores it
  int int_value = 0;
  unsigned uint_value = 0;
  float float_value = 0;
  // With --list: the elements of a GLib list of strings.
  std::optional<std::vector<std::string>> list;
};

// kOk with value filled, or a usage error. A bool is given as yes, no,
// true, false, on, off, 1 or 0 (any case) and stored as yes or no, the only
// texts the library's reader accepts.
int parse_value(const Invocation &inv, ValueType type, std::string text,
                TypedValue &value);

} // namespace zvtool
