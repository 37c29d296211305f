// The changing subcommands. Each is prepared from its words before the file
// is read, then runs as one edit of the file (file_edit): the library's own
// step makes the change on what GLib reads from the file, with its verdict
// as the reason of a refusal; the lines the change means are edited to
// match; and the result must read back as meant before it is saved, once,
// atomically, or not at all.
// SPDX-License-Identifier: MIT

#include <cstdio>
#include <optional>
#include <set>
#include <string_view>

#include "commands.hpp"
#include "common/glib_ptr.hpp"
#include "output.hpp"
#include "settings.hpp"
#include "standard_input.hpp"
#include "sys/tool.hpp"
#include "typed_value.hpp"

namespace zvtool {

namespace {

using zvconf_impl::GCharPtr;
using zvconf_impl::GErrorOut;
using zvconf_impl::GKeyFilePtr;
using zvconf_impl::GStrvPtr;
using zvconf_impl::sys::Verdict;

enum class Mode { set, add, put };

// The value of --stdin. One trailing line feed is dropped, so
// "zvconf get ... | zvconf set --stdin ..." copies a value exactly.
int read_stdin(const Invocation &inv, std::string &value) {
  if (const int status = read_standard_input(inv, value); status != kOk)
    return status;
  if (!value.empty() && value.back() == '\n')
    value.pop_back();
  return kOk;
}

// The value argument, or standard input with --stdin: exactly one of them.
int value_argument(const Invocation &inv, std::string &value) {
  const bool from_stdin = inv.has("stdin");
  if (from_stdin != (inv.args().size() == 3))
    return usage_error(inv, from_stdin ? "--stdin replaces VALUE: give no VALUE"
                                       : "missing arguments");
  if (from_stdin)
    return read_stdin(inv, value);
  value = inv.arg(3);
  return kOk;
}

// GLib's unescaping costs more than the rest of a change of a long value:
// a stored text without a backslash reads as itself, if it is UTF-8, and
// needs none. Whether raw reads as text, or nothing when only GLib's
// reader can tell.
std::optional<bool> reads_as_itself(std::string_view raw,
                                    const std::string &text) {
  if (raw.find('\\') != std::string_view::npos)
    return std::nullopt;
  return raw == text &&
         g_utf8_validate(text.data(), static_cast<gssize>(text.size()),
                         nullptr);
}

TypedValue string_value(const std::string &text) {
  TypedValue value;
  value.text = text;
  return value;
}

// Whether kf gives back value for key as the library's readers read it.
bool reads_as(GKeyFile *kf, const std::string &group, const std::string &key,
              const TypedValue &value) {
  GErrorOut error;
  const gchar *g = group.c_str(), *k = key.c_str();
  switch (value.type) {
  case ValueType::integer:
  case ValueType::unsigned_integer: {
    gint got = 0;
    return zvconf_impl::sys::read_int(kf, g, k, &got, error) == Verdict::done &&
           got == (value.type == ValueType::integer
                       ? value.int_value
                       : static_cast<gint>(value.uint_value));
  }
  case ValueType::floating: {
    gfloat got = 0;
    return zvconf_impl::sys::read_float(kf, g, k, &got, error) ==
               Verdict::done &&
           got == value.float_value;
  }
  case ValueType::string:
  case ValueType::boolean:
    break;
  }
  if (value.list) {
    gchar **raw = nullptr;
    gsize length = 0;
    const Verdict verdict =
        zvconf_impl::sys::read_string_list(kf, g, k, &raw, &length, error);
    GStrvPtr items(raw);
    if (verdict != Verdict::done || length != value.list->size())
      return false;
    for (gsize i = 0; i < length; ++i)
      if ((*value.list)[i] != items.get()[i])
        return false;
    return true;
  }
  GCharPtr stored(g_key_file_get_value(kf, g, k, nullptr));
  if (!stored)
    return false;
  if (const auto same = reads_as_itself(stored.get(), value.text))
    return *same;
  stored.reset();
  gchar *raw = nullptr;
  const Verdict verdict = zvconf_impl::sys::read_string(kf, g, k, &raw, error);
  GCharPtr got(raw);
  return verdict == Verdict::done && got && value.text == got.get();
}

// The exit status and message of a step's verdict on key in group.
int verdict_status(const Invocation &inv, Verdict verdict,
                   const std::string &group, const std::string &key) {
  switch (verdict) {
  case Verdict::done:
    return kOk;
  case Verdict::no_such_group:
    return fail(inv, kNotFound,
                "no group " + quote(group) + " in " + file_label(inv.arg(0)) +
                    " (put creates the group and the key)");
  case Verdict::no_such_key:
    return fail(inv, kNotFound,
                "no key " + quote(key) + " in group " + quote(group) + " of " +
                    file_label(inv.arg(0)) + " (add or put creates a new key)");
  case Verdict::already_there:
    return fail(inv, kRefused,
                "key " + quote(key) + " already exists in group " +
                    quote(group) + " of " + file_label(inv.arg(0)) +
                    " (set changes it)");
  default:
    return fail(inv, kRefused,
                std::string("refused: ") +
                    zvconf_impl::sys::verdict_text(verdict));
  }
}

template <typename Value>
Verdict run_step(Mode mode, GKeyFile *kf, const gchar *group, const gchar *key,
                 Value value) {
  switch (mode) {
  case Mode::set:
    return zvconf_impl::sys::set_step(kf, group, key, value);
  case Mode::add:
    return zvconf_impl::sys::add_step(kf, group, key, value);
  case Mode::put:
    break;
  }
  return zvconf_impl::sys::put_step(kf, group, key, value);
}

// The library's step for the command, with the value in the type the
// library's function for it takes.
Verdict step_for(Mode mode, GKeyFile *kf, const std::string &group,
                 const std::string &key, const TypedValue &value) {
  const gchar *g = group.c_str(), *k = key.c_str();
  switch (value.type) {
  case ValueType::integer:
    return run_step(mode, kf, g, k, value.int_value);
  case ValueType::unsigned_integer:
    // The signed integer of the same bits, as zv_conf_set_grp_uint_value
    // stores it.
    return run_step(mode, kf, g, k, static_cast<gint>(value.uint_value));
  case ValueType::floating:
    return run_step(mode, kf, g, k, static_cast<gdouble>(value.float_value));
  case ValueType::string:
  case ValueType::boolean:
    break;
  }
  if (value.list) {
    std::vector<const gchar *> items;
    for (const auto &item : *value.list)
      items.push_back(item.c_str());
    items.push_back(nullptr);
    return run_step(
        mode, kf, g, k,
        zvconf_impl::sys::ListValue{items.data(), value.list->size()});
  }
  return run_step(mode, kf, g, k, value.text.c_str());
}

int change_value(const Invocation &inv, Mode mode, const std::string &group,
                 const std::string &key, const TypedValue &value,
                 Draft &draft) {
  // A key that holds the text already, whatever escaping its line gives
  // it (\s for a space, \t written as a backslash and a t...): nothing to
  // write, and its line stays as it is. Numbers are left out: the library
  // stores its own form of them, which a read as text tells apart.
  if (mode != Mode::add &&
      (value.type == ValueType::string || value.type == ValueType::boolean))
    if (const auto held = draft.text().value_of(group, key)) {
      const auto same =
          value.list ? std::nullopt : reads_as_itself(*held, value.text);
      if (same ? *same : reads_as(draft.model(), group, key, value))
        return kOk;
    }
  const Verdict verdict = step_for(mode, draft.model(), group, key, value);
  if (verdict != Verdict::done)
    return verdict_status(inv, verdict, group, key);
  draft.mirror(group, key);
  return draft.confirm(
      inv, [&](GKeyFile *read) { return reads_as(read, group, key, value); });
}

int prepare_value(const Invocation &inv, Mode mode, Change &change) {
  const auto type =
      mode == Mode::add
          ? type_option(inv, {ValueType::string, ValueType::floating})
          : type_option(inv, {ValueType::string, ValueType::integer,
                              ValueType::unsigned_integer, ValueType::floating,
                              ValueType::boolean});
  if (!type)
    return kUsage;
  std::string text;
  if (const int status = value_argument(inv, text); status != kOk)
    return status;
  const bool list = inv.has("list");
  if (list && *type != ValueType::string)
    return usage_error(inv, "--list stores strings: it takes no --type " +
                                std::string(type_name(*type)));
  const std::string given = *type == ValueType::boolean ? text : "";
  TypedValue value;
  if (const int status = parse_value(inv, *type, std::move(text), value);
      status != kOk)
    return status;
  if (list) {
    // One element a line; an empty VALUE is the empty list.
    value.list.emplace();
    for (std::size_t at = 0; at < value.text.size();) {
      const std::size_t feed = value.text.find('\n', at);
      const std::size_t end =
          feed == std::string::npos ? value.text.size() : feed;
      value.list->push_back(value.text.substr(at, end - at));
      at = end + 1;
      if (feed != std::string::npos && at == value.text.size())
        value.list->emplace_back();
    }
  }
  // The library reads only yes and no: a run given another word says what
  // it stored.
  if (*type == ValueType::boolean && given != value.text)
    change.done = [&inv, given, stored = value.text] {
      std::fprintf(stderr,
                   "zvconf: %s: stored %s for %s: the library's booleans are "
                   "the words yes and no\n",
                   inv.label().c_str(), quote(stored).c_str(),
                   quote(given).c_str());
    };
  change.if_missing = mode == Mode::put ? IfMissing::create : IfMissing::fail;
  change.edit = [&inv, mode, group = inv.arg(1), key = inv.arg(2),
                 value = std::move(value)](Draft &draft) {
    return change_value(inv, mode, group, key, value, draft);
  };
  return kOk;
}

// The names of keys as the null-terminated list a step takes; the strings
// stay keys'.
std::vector<const gchar *> name_list(const std::vector<std::string> &keys) {
  std::vector<const gchar *> names;
  for (const auto &key : keys)
    names.push_back(key.c_str());
  names.push_back(nullptr);
  return names;
}

} // namespace

int prepare_new_group(const Invocation &inv, Change &change) {
  std::vector<std::string> keys;
  std::vector<std::string> values;
  for (std::size_t i = 2; i < inv.args().size(); ++i) {
    const std::string &pair = inv.arg(i);
    const auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0)
      return usage_error(inv, "not KEY=VALUE: " + quote(pair));
    keys.push_back(pair.substr(0, eq));
    values.push_back(pair.substr(eq + 1));
  }
  change.edit = [&inv, group = inv.arg(1), keys, values](Draft &draft) {
    // Escaped as set escapes, unlike the library's
    // zv_conf_create_param_group, which stores values nearly as given: on
    // the command line a value is text, and must read back as typed.
    const gchar *refused = nullptr;
    const Verdict verdict =
        zvconf_impl::sys::create_group_step<zvconf_impl::sys::Escaping::full>(
            draft.model(), group.c_str(), name_list(keys).data(),
            name_list(values).data(), zvconf_impl::sys::KeyTwice::refused,
            &refused);
    switch (verdict) {
    case Verdict::done:
      break;
    case Verdict::already_there:
      return fail(inv, kRefused,
                  "group " + quote(group) + " already exists in " +
                      file_label(inv.arg(0)));
    case Verdict::key_twice:
      return fail(inv, kRefused, "key " + quote(refused) + " given twice");
    default:
      return verdict_status(inv, verdict, group,
                            refused != nullptr ? refused : "");
    }
    for (const auto &key : keys)
      draft.mirror(group, key);
    return draft.confirm(inv, [&](GKeyFile *read) {
      for (std::size_t i = 0; i < keys.size(); ++i)
        if (!reads_as(read, group, keys[i], string_value(values[i])))
          return false;
      return true;
    });
  };
  return kOk;
}

int prepare_delete(const Invocation &inv, Change &change) {
  change.edit = [&inv, group = inv.arg(1),
                 keys = std::vector<std::string>(
                     inv.args().begin() + 2, inv.args().end())](Draft &draft) {
    // All or nothing, and each key with its translations.
    const gchar *missing = nullptr;
    const Verdict verdict = zvconf_impl::sys::remove_keys_step(
        draft.model(), group.c_str(), name_list(keys).data(),
        zvconf_impl::sys::MissingKey::refuse, true, nullptr, &missing);
    if (verdict == Verdict::no_such_group)
      return no_group(inv, group);
    if (verdict == Verdict::no_such_key)
      return no_key(inv, group, missing);
    for (const auto &key : keys)
      draft.text().remove_key(group, key);
    return draft.confirm(inv, [&](GKeyFile *read) {
      for (const auto &key : keys)
        if (g_key_file_has_key(read, group.c_str(), key.c_str(), nullptr))
          return false;
      return true;
    });
  };
  return kOk;
}

int prepare_clear(const Invocation &inv, Change &change) {
  change.edit = [&inv, group = inv.arg(1)](Draft &draft) {
    if (zvconf_impl::sys::clear_group_step(draft.model(), group.c_str(),
                                           nullptr) == Verdict::no_such_group)
      return no_group(inv, group);
    draft.text().clear_group(group);
    return draft.confirm(inv, [&](GKeyFile *read) {
      gsize length = 0;
      zvconf_impl::GStrvPtr keys(
          g_key_file_get_keys(read, group.c_str(), &length, nullptr));
      return keys && length == 0;
    });
  };
  return kOk;
}

int prepare_delete_group(const Invocation &inv, Change &change) {
  change.edit = [&inv, group = inv.arg(1)](Draft &draft) {
    const Verdict verdict =
        zvconf_impl::sys::remove_group_step(draft.model(), group.c_str());
    if (verdict == Verdict::no_such_group)
      return no_group(inv, group);
    if (verdict != Verdict::done)
      return verdict_status(inv, verdict, group, "");
    draft.text().remove_group(group);
    return draft.confirm(inv, [&](GKeyFile *read) {
      return !g_key_file_has_group(read, group.c_str());
    });
  };
  return kOk;
}

int prepare_rename_group(const Invocation &inv, Change &change) {
  change.edit = [&inv, from = inv.arg(1), to = inv.arg(2)](Draft &draft) {
    const Verdict verdict = zvconf_impl::sys::rename_group_step(
        draft.model(), from.c_str(), to.c_str());
    switch (verdict) {
    case Verdict::done:
      break;
    case Verdict::no_such_group:
      return no_group(inv, from);
    case Verdict::already_there:
      return fail(inv, kRefused,
                  "group " + quote(to) + " already exists in " +
                      file_label(inv.arg(0)) + "; nothing changed");
    default:
      return verdict_status(inv, verdict, to, "");
    }
    draft.text().rename_group(from, to);
    return draft.confirm(inv, [&](GKeyFile *read) {
      return g_key_file_has_group(read, to.c_str()) &&
             !g_key_file_has_group(read, from.c_str());
    });
  };
  return kOk;
}

int prepare_set(const Invocation &inv, Change &change) {
  return prepare_value(inv, Mode::set, change);
}

int prepare_add(const Invocation &inv, Change &change) {
  return prepare_value(inv, Mode::add, change);
}

int prepare_put(const Invocation &inv, Change &change) {
  return prepare_value(inv, Mode::put, change);
}

int run_command(const Invocation &inv) {
  return inv.command().is_changing() ? run_change(inv) : inv.command().run(inv);
}

int run_change(const Invocation &inv) {
  Change change;
  if (const int status = inv.command().prepare(inv, change); status != kOk)
    return status;
  const int status = edit_file(inv, inv.arg(0), change.if_missing, change.edit);
  if (status == kOk && change.done && !inv.has("dry-run"))
    change.done();
  return status;
}

} // namespace zvtool
