// Parsing --type and the values given for it.
// SPDX-License-Identifier: MIT
#include "typed_value.hpp"

#include <glib.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "output.hpp"
#include "sys/tool.hpp"

namespace zvtool {

namespace {

// Turns the --type option and the text given with it into a TypedValue. type_option looks the name
// up in kTypeNames and accepts it only if the calling command allows that type. parse_value then
// picks the strict converter for the type, and each converter returns nothing for text it can't
// take whole. Both report failures as usage errors, so callers just pass the failure on.
struct TypeName {
  ValueType type;
  const char *name;
};

constexpr TypeName kTypeNames[] = {
    {ValueType::string, "string"},         {ValueType::integer, "int"},
    {ValueType::unsigned_integer, "uint"}, {ValueType::floating, "float"},
    {ValueType::boolean, "bool"},
};

// Strict conversions of command-line text: the whole text, in range.
std::optional<int> parse_int(const std::string &text) {
  // strtoll skips leading white space and reads empty text as 0 with end at the terminator, so
  // both must be turned away first.
  if (text.empty() || g_ascii_isspace(text[0]))
    return std::nullopt;
  char *end = nullptr;
  // A successful strtoll leaves errno alone, so an earlier error would otherwise reject a good
  // number.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // The wider long long lets 2147483648 arrive intact and fail the range test instead of being cut
  // to an int. For "12x", end stops at the x.
  if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX)
    return std::nullopt;
  return static_cast<int>(value);
}

std::optional<unsigned> parse_uint(const std::string &text) {
  // strtoull accepts "-1" and wraps it; an unsigned value has no sign.
  if (text.empty() || !g_ascii_isdigit(text[0]))
    return std::nullopt;
  char *end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value > UINT_MAX)
    return std::nullopt;
  return static_cast<unsigned>(value);
}

std::optional<float> parse_float(const std::string &text) {
  if (text.empty() || g_ascii_isspace(text[0]))
    return std::nullopt;
  char *end = nullptr;
  errno = 0;
  // The C locale's form, as the key file stores it, whatever LC_NUMERIC is.
  const double value = g_ascii_strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value))
    return std::nullopt;
  // The library's narrowing judges it: a text a little above FLT_MAX, such
  // as the 3.4028235e38 that get prints for it, still rounds to FLT_MAX.
  float narrowed = 0;
  if (zvconf_impl::sys::narrow_float(value, &narrowed) !=
      zvconf_impl::sys::Verdict::done)
    return std::nullopt;
  return narrowed;
}

std::optional<bool> parse_bool(const std::string &text) {
  for (const char *yes : {"yes", "true", "on", "1"})
    if (g_ascii_strcasecmp(text.c_str(), yes) == 0)
      return true;
  for (const char *no : {"no", "false", "off", "0"})
    if (g_ascii_strcasecmp(text.c_str(), no) == 0)
      return false;
  return std::nullopt;
}

} // namespace

const char *type_name(ValueType type) {
  for (const auto &entry : kTypeNames)
    if (entry.type == type)
      return entry.name;
  return "?";
}

std::optional<ValueType> type_option(const Invocation &inv,
                                     std::initializer_list<ValueType> allowed) {
  const std::string *given = inv.value("type");
  if (given == nullptr)
    return ValueType::string;
  for (const auto &entry : kTypeNames)
    if (*given == entry.name)
      for (const ValueType type : allowed)
        if (type == entry.type)
          return type;
  std::string names;
  std::size_t i = 0;
  for (const ValueType type : allowed) {
    if (i > 0)
      names += i + 1 == allowed.size() ? " or " : ", ";
    names += type_name(type);
    ++i;
  }
  bool known = false;
  for (const auto &entry : kTypeNames)
    known = known || *given == entry.name;
  usage_error(inv, std::string(known ? "type " : "unknown type ") +
                       quote(*given) + ": " + inv.command().name +
                       " takes --type " + names);
  return std::nullopt;
}

int parse_value(const Invocation &inv, ValueType type, std::string text,
                TypedValue &value) {
  value.type = type;
  bool valid = true;
  switch (type) {
  case ValueType::string:
    break;
  case ValueType::integer: {
    const auto number = parse_int(text);
    valid = number.has_value();
    value.int_value = number.value_or(0);
    break;
  }
  case ValueType::unsigned_integer: {
    const auto number = parse_uint(text);
    valid = number.has_value();
    value.uint_value = number.value_or(0);
    break;
  }
  case ValueType::floating: {
    const auto number = parse_float(text);
    valid = number.has_value();
    value.float_value = number.value_or(0);
    break;
  }
  case ValueType::boolean: {
    const auto flag = parse_bool(text);
    valid = flag.has_value();
    value.text = flag.value_or(false) ? "yes" : "no";
    break;
  }
  }
  if (!valid)
    return usage_error(inv, std::string("not a valid ") + type_name(type) +
                                ": " + quote(text));
  if (type != ValueType::boolean)
    value.text = std::move(text);
  return kOk;
}

} // namespace zvtool
