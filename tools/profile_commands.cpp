// The subcommands on profile collections: listing, finding, reading a
// profile's setting by token, and creating a profile. They read with the
// library's own profile steps on the file's key file, unregistered.
// SPDX-License-Identifier: MIT
#include <zvconf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands.hpp"
#include "common/glib_ptr.hpp"
#include "output.hpp"
#include "settings.hpp"
#include "sys/tool.hpp"
#include "typed_value.hpp"

namespace zvtool {

namespace {

using zvconf_impl::GCharPtr;
using zvconf_impl::GErrorOut;
using zvconf_impl::GKeyFilePtr;
using zvconf_impl::sys::Verdict;

// An absent key and an empty value are kept apart: JSON shows null for the one and "" for the
// other, while the plain listing prints an empty column for both.
struct Profile {
  std::string group;
  std::optional<std::string> token; // the "Token" value; absent if missing
  std::optional<std::string> name;  // the "Name" value; absent if missing
};

std::string json_optional(const std::optional<std::string> &text) {
  return text ? json_string(*text) : "null";
}

std::string json_profile(const Profile &profile) {
  return "{\"group\":" + json_string(profile.group) +
         ",\"token\":" + json_optional(profile.token) +
         ",\"name\":" + json_optional(profile.name) + "}";
}

// The error is not asked for, so whatever makes GLib return NULL, a missing key or a value it
// cannot read as a string, comes back as nothing.
std::optional<std::string> string_of(GKeyFile *kf, const std::string &group,
                                     const char *key) {
  GCharPtr value(g_key_file_get_string(kf, group.c_str(), key, nullptr));
  if (!value)
    return std::nullopt;
  return std::string(value.get());
}

Profile read_profile(GKeyFile *kf, const std::string &group) {
  return {group, string_of(kf, group, "Token"), string_of(kf, group, "Name")};
}

// The first profile of prefix, in file order and with its case, whose key
// holds exactly value: the library's find by token or name.
std::optional<std::string> find_profile(GKeyFile *kf, const std::string &prefix,
                                        const char *key,
                                        const std::string &value) {
  // The returned name is owned here and copied into the result, so it is freed on both ways out.
  GCharPtr group(
      zvconf_impl::sys::find_profile(kf, prefix.c_str(), key, value.c_str()));
  if (!group)
    return std::nullopt;
  return std::string(group.get());
}

// Reports the miss and gives back the exit status, so a caller can return it directly; what is the
// word for the key searched by, "name" or "token".
int no_profile(const Invocation &inv, const std::string &prefix,
               const char *what, const std::string &value) {
  return fail(inv, kNotFound,
              std::string("no profile of ") + quote(prefix) + " with " + what +
                  " " + quote(value));
}

// The context carries the vector as an untyped pointer, so this cast must name the very type
// run_profiles puts there.
void collect(const gchar *group, ZvConfListContext *context) {
  static_cast<std::vector<std::string> *>(context->data_a)->emplace_back(group);
}

} // namespace

int run_profiles(const Invocation &inv) {
  const std::string &prefix = inv.arg(1);
  GKeyFilePtr kf = load_settings(inv, inv.arg(0));
  if (!kf)
    return kIo;
  std::vector<std::string> groups;
  ZvConfListContext context = {&collect, 0, nullptr, nullptr, &groups};
  getall_in_group(kf.get(), prefix.c_str(), &context);
  // An empty collection is not an error as long as its own group exists: the listing is then
  // empty, or [] as JSON, with status kOk. Only when neither a profile nor the group is found does
  // the command fail.
  if (groups.empty() && !g_key_file_has_group(kf.get(), prefix.c_str()))
    return fail(inv, kNotFound, "no collection " + quote(prefix));
  std::vector<Profile> profiles;
  for (const auto &group : groups)
    profiles.push_back(read_profile(kf.get(), group));
  if (inv.has("json")) {
    std::string out = "[";
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      if (i > 0)
        out += ',';
      out += json_profile(profiles[i]);
    }
    // json_string leaves no NUL byte in its output, so %s prints the whole array.
    std::printf("%s]\n", out.c_str());
    return kOk;
  }
  // One line per profile, whatever the values hold.
  for (const auto &profile : profiles)
    std::printf("%s\t%s\n", escape_line(profile.token.value_or("")).c_str(),
                escape_line(profile.name.value_or("")).c_str());
  return kOk;
}

int run_find(const Invocation &inv) {
  const std::string &prefix = inv.arg(1);
  const std::string *name = inv.value("name");
  const std::string *token = inv.value("token");
  // True both when neither option is given and when both are; checked before the file is read.
  // Past this point exactly one of the two pointers may be dereferenced, which is why the code
  // below picks its branch by name alone.
  if ((name == nullptr) == (token == nullptr))
    return usage_error(inv, "give exactly one of --name, --token");
  GKeyFilePtr kf = load_settings(inv, inv.arg(0));
  if (!kf)
    return kIo;
  const auto group = name != nullptr
                         ? find_profile(kf.get(), prefix, "Name", *name)
                         : find_profile(kf.get(), prefix, "Token", *token);
  if (!group)
    return name != nullptr ? no_profile(inv, prefix, "name", *name)
                           : no_profile(inv, prefix, "token", *token);
  if (inv.has("json"))
    std::printf("%s\n", json_profile(read_profile(kf.get(), *group)).c_str());
  else
    std::printf("%s\n", group->c_str());
  return kOk;
}

int run_profile_get(const Invocation &inv) {
  const std::string &prefix = inv.arg(1), &token = inv.arg(2),
                    &key = inv.arg(3);
  // The type is settled first, so a wrong one ends the command with kUsage before the file is
  // loaded.
  const auto type = type_option(
      inv, {ValueType::string, ValueType::integer, ValueType::floating});
  if (!type)
    return kUsage;
  GKeyFilePtr kf = load_settings(inv, inv.arg(0));
  if (!kf)
    return kIo;
  // Found the way the by-token reads find it, to tell a missing profile from
  // a missing key.
  const auto group = find_profile(kf.get(), prefix, "Token", token);
  if (!group)
    return no_profile(inv, prefix, "token", token);
  // Borrowed from group and from the invocation's argument, both of which outlive the reads below.
  const gchar *g = group->c_str(), *k = key.c_str();
  GErrorOut error;
  Verdict verdict = Verdict::done;
  std::string text;
  if (*type == ValueType::string) {
    gchar *raw = nullptr;
    verdict = zvconf_impl::sys::read_string(kf.get(), g, k, &raw, error);
    // Takes over the string at once, so it is freed whatever the verdict. The text is copied only
    // on done, since otherwise there may be no string to copy.
    GCharPtr value(raw);
    if (verdict == Verdict::done)
      text = value.get();
  } else if (*type == ValueType::integer) {
    gint value = 0;
    verdict = zvconf_impl::sys::read_int(kf.get(), g, k, &value, error);
    // Formatted before the verdict is looked at; after a failed read the text is dropped by the
    // check below and never printed.
    text = std::to_string(value);
  } else {
    gfloat value = 0;
    verdict = zvconf_impl::sys::read_float(kf.get(), g, k, &value, error);
    text = format_float(value);
  }
  if (verdict != Verdict::done)
    return read_failure(inv, verdict, *group, key, type_name(*type),
                        error.get());
  print_value(text, inv.has("null"));
  return kOk;
}

namespace {

// What prepare_create gathers from the command line for create. Either token is set or base is
// used, never both. The key of each entry in values also stands in keys, so the creation step
// knows it before its value is set.
struct Creation {
  std::string prefix;
  std::optional<std::string> token; // given; else generated from base
  std::string base;
  std::string name;
  std::vector<std::string> keys;
  std::vector<std::pair<std::string, std::string>> values;
};

// The library's creation step, its verdict the reason of a refusal; then
// the profile's keys written on the file's lines, in the step's order.
int create(const Invocation &inv, const Creation &c, Draft &draft,
           std::string &token_made) {
  // The steps below change this key file; each draft.mirror call then carries one key of it over
  // to the file's lines, so a key has to be set in the model before it is mirrored.
  GKeyFile *kf = draft.model();
  // A list of borrowed pointers into c.keys, ended by a null pointer as the step receives no
  // count. c is const here, so the pointers stay good for the call.
  std::vector<const gchar *> keys;
  for (const auto &key : c.keys)
    keys.push_back(key.c_str());
  keys.push_back(nullptr);
  gchar *generated = nullptr;
  zvconf_impl::GErrorOut limit_error;
  // Exactly one of base and token goes in as non-null, which tells the step whether to generate a
  // token or to use the given one.
  const Verdict verdict = zvconf_impl::sys::create_profile_step(
      kf, c.prefix.c_str(), c.token ? nullptr : c.base.c_str(),
      c.token ? c.token->c_str() : nullptr, c.name.c_str(), keys.data(),
      &generated, limit_error);
  // Owned before the switch, so that the refusals that return from it free the generated token
  // too.
  GCharPtr new_token(generated);
  switch (verdict) {
  case Verdict::done:
    break;
  // Two cases share this verdict: with limit_error set, its message gives the reason; without it,
  // the text says that the limit is -1.
  case Verdict::no_limit:
    return fail(inv, kRefused,
                "cannot create a profile in " + quote(c.prefix) + ": " +
                    zvconf_impl::sys::verdict_text(verdict) +
                    (limit_error
                         ? " (" + printable(limit_error.get()->message) + ")"
                         : std::string(" (it is -1)")));
  case Verdict::full:
    return fail(inv, kRefused,
                "collection " + quote(c.prefix) +
                    " is full: it holds MaxGroups profiles");
  case Verdict::already_there:
    return fail(inv, kRefused,
                "token " + quote(*c.token) + " already exists in " +
                    quote(c.prefix));
  default:
    return fail(inv, kRefused,
                std::string("refused: ") +
                    zvconf_impl::sys::verdict_text(verdict));
  }
  // A given token is used as it stands, otherwise the generated one. With prefix "Menu" and token
  // "7" the new group is "Menu.7".
  const std::string token = c.token ? *c.token : new_token.get();
  const std::string group = c.prefix + "." + token;
  draft.mirror(group, "Token");
  draft.mirror(group, "Name");
  for (const auto &key : c.keys)
    draft.mirror(group, key);
  // Values come after the creation, which has made the group and its keys. Each is set in the
  // model and its key mirrored a second time, now with the value. A refused value returns before
  // draft.confirm is reached.
  for (const auto &[key, value] : c.values) {
    const Verdict set = zvconf_impl::sys::set_step(kf, group.c_str(),
                                                   key.c_str(), value.c_str());
    if (set != Verdict::done)
      return fail(inv, kRefused,
                  "refused: the value of " + quote(key) + ": " +
                      zvconf_impl::sys::verdict_text(set));
    draft.mirror(group, key);
  }
  // The check handed to confirm looks the new profile up by its token in the key file it is given.
  // If "Token" is itself among the requested keys, as in Token=5, the stored token may differ from
  // the one the group is named for, so the lookup is not insisted on.
  const int status = draft.confirm(inv, [&](GKeyFile *read) {
    return zvconf_impl::sys::token_exists(read, c.prefix.c_str(),
                                          token.c_str()) ||
           std::find(c.keys.begin(), c.keys.end(), "Token") != c.keys.end();
  });
  // Set only on success, so after a failure the caller's string is left as it was.
  if (status == kOk)
    token_made = token;
  return status;
}

} // namespace

// Checks the arguments and fills in change, without touching the file itself: edit does the
// creation on a draft, and done prints the token that edit left behind, so edit has to run first.
int prepare_create(const Invocation &inv, Change &change) {
  const std::string *token = inv.value("token");
  const std::string *base = inv.value("base");
  const std::string *name = inv.value("name");
  if ((token == nullptr) == (base == nullptr))
    return usage_error(inv, "give exactly one of --token, --base");
  if (name == nullptr)
    return usage_error(inv, "--name is required");
  Creation c;
  c.prefix = inv.arg(1);
  if (token != nullptr)
    c.token = *token;
  else
    c.base = *base;
  c.name = *name;
  // Arguments 0 and 1 are the file and the collection; the rest are keys.
  for (std::size_t i = 2; i < inv.args().size(); ++i) {
    const std::string &arg = inv.arg(i);
    const auto eq = arg.find('=');
    if (eq == 0)
      return usage_error(inv, "not KEY or KEY=VALUE: " + quote(arg));
    // Split at the first '=' only: A=b=c gives key A and value b=c, and A= gives an empty value.
    // Without '=' eq is npos, substr takes the whole argument, and no value is recorded.
    c.keys.push_back(arg.substr(0, eq));
    if (eq != std::string::npos)
      c.values.emplace_back(c.keys.back(), arg.substr(eq + 1));
  }
  // Shared by the two callables, which outlive this function, so the token written by one can be
  // read by the other.
  auto made = std::make_shared<std::string>();
  // c is copied because it is a local; inv is held by reference and must outlive change.
  change.edit = [&inv, c, made](Draft &draft) {
    return create(inv, c, draft, *made);
  };
  change.done = [made] { print_value(*made, false); };
  return kOk;
}

} // namespace zvtool
