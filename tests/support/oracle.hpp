// Raw GLib as the oracle for a handle's content: compares, through the public
// interface only, what a handle holds with a key file that GLib parsed.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>
#include <zvconf.h>

#include <string>
#include <vector>

#include "common/glib_ptr.hpp"

namespace zvtest {

// Long strings are described by size and first difference, so a failure
// does not print megabytes.
inline std::string describe_difference(const std::string &a,
                                       const std::string &b) {
  if (a.size() < 200 && b.size() < 200)
    return "\"" + a + "\" vs \"" + b + "\"";
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at])
    ++at;
  return std::to_string(a.size()) + " vs " + std::to_string(b.size()) +
         " bytes, first difference at " + std::to_string(at);
}

// Empty when the handle holds exactly expected's groups, keys (in order) and
// string values, else what differs. The handle has no way to list its
// groups, so groups it might hold beyond expected's are named in
// candidates; each must be missing from the handle as well. The string reads
// warn about values GLib cannot read, just as raw GLib fails on them.
//
// With stale_ok, a key the handle lists but no longer finds is not compared
// by value: GLib leaves an earlier line of a key that stood twice in the file
// behind when the key is removed, unreachable in memory but written by the
// next save.
inline std::string
content_mismatch(ZvConf *conf, GKeyFile *expected,
                 const std::vector<std::string> &candidates = {},
                 bool stale_ok = false) {
  using zvconf_impl::GCharPtr;
  using zvconf_impl::GStrvPtr;
  gsize n_groups = 0;
  GStrvPtr groups(g_key_file_get_groups(expected, &n_groups));
  std::string problem;
  for (gsize g = 0; g < n_groups && problem.empty(); ++g) {
    const gchar *group = groups.get()[g];
    gsize n_want = 0;
    GStrvPtr want_list(g_key_file_get_keys(expected, group, &n_want, nullptr));
    gchar **want = want_list.get();
    gchar **have = nullptr;
    gsize n_have = 0;
    zv_conf_get_param_names(conf, group, &have, &n_have);
    GStrvPtr have_list(have);
    if (have == nullptr) {
      problem = "group missing from the handle: " + std::string(group);
    } else if (n_have != n_want) {
      problem = "group " + std::string(group) + " holds " +
                std::to_string(n_have) + " keys, expected " +
                std::to_string(n_want);
    }
    for (gsize k = 0; k < n_want && problem.empty(); ++k) {
      if (g_strcmp0(want[k], have[k]) != 0) {
        problem = "key " + std::to_string(k) + " of group " + group + ": " +
                  describe_difference(have[k], want[k]);
        break;
      }
      if (stale_ok && !zv_conf_key_exists(conf, group, want[k]))
        continue;
      zvconf_impl::GErrorOut error;
      GCharPtr raw(
          g_key_file_get_string(expected, group, want[k], error.out()));
      const bool raw_ok = !error;
      gchar *read = nullptr;
      const bool ok = zv_conf_get_str_value(conf, group, want[k], &read);
      GCharPtr value(read);
      if (ok != raw_ok || (ok && g_strcmp0(value.get(), raw.get()) != 0))
        problem = "value of " + std::string(group) + "/" + want[k] + ": " +
                  (ok ? describe_difference(value.get(), raw ? raw.get() : "")
                      : std::string("unreadable in the handle only"));
    }
  }
  for (const auto &name : candidates) {
    if (!problem.empty())
      break;
    if (g_key_file_has_group(expected, name.c_str()))
      continue;
    gchar **have = nullptr;
    zv_conf_get_param_names(conf, name.c_str(), &have, nullptr);
    if (GStrvPtr(have))
      problem = "the handle holds a group the file lacks: " + name;
  }
  return problem;
}

// The text GLib writes for a key file: what a save of the same content must
// put on disk.
inline std::string glib_text(GKeyFile *kf) {
  gsize length = 0;
  zvconf_impl::GCharPtr data(g_key_file_to_data(kf, &length, nullptr));
  return std::string(data.get(), length);
}

// The raw text a key holds, as it stands in the file (escapes not read), or
// "<none>" when the group or key is missing.
inline std::string raw_value(GKeyFile *kf, const char *group, const char *key) {
  zvconf_impl::GCharPtr value(g_key_file_get_value(kf, group, key, nullptr));
  return value ? value.get() : "<none>";
}

} // namespace zvtest
