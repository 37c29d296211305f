// The tool and the library agree on what an edit means: the disagreements
// once found, each through the C interface and through the tool, and a
// differential of the two over random files and edits.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/oracle.hpp"

#include <cfloat>
#include <cstdlib>
#include <map>
#include <random>

#include "support/tool_run.hpp"

using zvtest::GCharPtr;
using zvtest::GHashTablePtr;
using zvtest::GKeyFilePtr;
using zvtest::raw_load;
using zvtest::raw_value;
using zvtest::read_file;
using zvtest::run_tool;
using zvtest::ToolRun;
using zvtest::ZvTest;

namespace {

using ToolAgreement = ZvTest;

std::string library_value(ZvConf *conf, const char *group, const char *key) {
  gchar *raw = nullptr;
  const gboolean read = zv_conf_get_str_value(conf, group, key, &raw);
  GCharPtr value(raw);
  return read ? value.get() : "<none>";
}

GHashTablePtr table(const std::vector<std::pair<std::string, std::string>> &p) {
  GHashTablePtr params(g_hash_table_new(g_str_hash, g_str_equal));
  for (const auto &[key, value] : p)
    g_hash_table_insert(params.get(), const_cast<gchar *>(key.c_str()),
                        const_cast<gchar *>(value.c_str()));
  return params;
}

} // namespace

TEST_F(ToolAgreement, AFloatThatRoundsToFltMaxIsTaken) {
  // Regression: the tool checked the range before narrowing and refused the
  // 3.4028235e38 that its own get prints for a stored FLT_MAX.
  ZvConf *conf = registered("lib.conf", "[g]\nk=0\n");
  ASSERT_EQ(zv_conf_set_grp_float_value(conf, "g", "k", FLT_MAX), ZV_CONF_OK);
  ASSERT_EQ(zv_conf_add_grp_float_value(conf, "g", "n", FLT_MAX), ZV_CONF_OK);
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  gfloat read = 0;
  ASSERT_TRUE(zv_conf_get_float_value(conf, "g", "k", &read));
  EXPECT_EQ(read, FLT_MAX);
  auto stored = raw_load(dir.file("lib.conf"));
  const std::string library_text = raw_value(stored.get(), "g", "k");

  const ToolRun printed =
      run_tool({"get", "--type", "float", dir.file("lib.conf"), "g", "k"});
  ASSERT_EQ(printed.out, "3.4028235e+38\n");
  const std::string as_printed = "3.4028235e+38";
  const std::string path = dir.write("tool.conf", "[g]\nk=0\n");
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"set", "--type", "float", path, "g", "k",
                                 as_printed},
        {"add", "--type", "float", path, "g", "n", "3.4028235e38"},
        {"put", "--type", "float", path, "h", "p", "-" + as_printed}}) {
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
  }
  auto kf = raw_load(path);
  EXPECT_EQ(raw_value(kf.get(), "g", "k"), library_text);
  EXPECT_EQ(raw_value(kf.get(), "g", "n"), library_text);
  EXPECT_EQ(raw_value(kf.get(), "h", "p"), "-" + library_text);
  // A text that rounds to infinity stays a usage error.
  EXPECT_EQ(
      run_tool({"set", "--type", "float", path, "g", "k", "3.41e38"}).status,
      2);
}

TEST_F(ToolAgreement, AnEncodingKeyIsJudgedWithTheValueItWillHold) {
  // Regression: put and new-group created the key empty first, and the
  // empty "Encoding" of the first group was refused.
  ZvConf *conf = registered("lib.conf", "[G]\nx=1\n");
  EXPECT_EQ(zv_conf_add_grp_str_value(conf, "G", "Encoding", "UTF-8"),
            ZV_CONF_OK);
  ZvConf *empty = registered("lib-empty.conf", "");
  EXPECT_EQ(zv_conf_create_param_group(empty, "G",
                                       table({{"Encoding", "UTF-8"}}).get()),
            ZV_CONF_OK);
  EXPECT_EQ(zv_conf_add_grp_str_value(conf, "G", "Other", "x"), ZV_CONF_OK);
  // And the library refuses what would make the file unloadable.
  ZvConf *refusing = registered("lib-refusing.conf", "[G]\nx=1\n");
  EXPECT_EQ(zv_conf_add_grp_str_value(refusing, "G", "Encoding", "latin1"),
            ZV_CONF_ERROR);

  const std::string path = dir.write("tool.conf", "[G]\nx=1\n");
  ToolRun run = run_tool({"put", path, "G", "Encoding", "UTF-8"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(path), "[G]\nx=1\nEncoding=UTF-8\n");
  const std::string fresh = dir.write("tool-empty.conf", "");
  run = run_tool({"new-group", fresh, "G", "Encoding=UTF-8"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(fresh), "[G]\nEncoding=UTF-8\n");
  const std::string refused = dir.write("tool-refusing.conf", "[G]\nx=1\n");
  run = run_tool({"put", refused, "G", "Encoding", "latin1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file(refused), "[G]\nx=1\n");
}

TEST_F(ToolAgreement, DeleteAndClearRemoveEveryCopyOfAKey) {
  // The library removes the copy GLib reads; the earlier line of a key
  // written twice is the value at the next load. The tool's delete and
  // clear mean the key to be gone.
  const char *const text = "[g]\nk=1\nk=2\nm=3\n";
  ZvConf *conf = registered("lib.conf", text);
  ASSERT_EQ(zv_conf_delete_param_name(conf, "g", "k"), ZV_CONF_OK);
  ASSERT_TRUE(zv_conf_reload(conf));
  EXPECT_EQ(library_value(conf, "g", "k"), "1");
  ZvConf *cleared = registered("lib-clear.conf", text);
  ASSERT_EQ(zv_conf_delete_all_params(cleared, "g"), ZV_CONF_OK);
  ASSERT_TRUE(zv_conf_reload(cleared));
  EXPECT_EQ(library_value(cleared, "g", "k"), "1");

  const std::string path = dir.write("tool.conf", text);
  ASSERT_EQ(run_tool({"delete", path, "g", "k"}).status, 0);
  EXPECT_EQ(read_file(path), "[g]\nm=3\n");
  const std::string other = dir.write("tool-clear.conf", text);
  ASSERT_EQ(run_tool({"clear", other, "g"}).status, 0);
  EXPECT_EQ(read_file(other), "[g]\n");
}

TEST_F(ToolAgreement, NewGroupEscapesWhereTheLibraryStoresRaw) {
  // A deliberate difference: on the command line a value is text and reads
  // back as given; zv_conf_create_param_group keeps its callers' raw form.
  ZvConf *conf = registered("lib.conf", "[a]\n");
  ASSERT_EQ(
      zv_conf_create_param_group(conf, "n", table({{"p", "C:\\temp"}}).get()),
      ZV_CONF_OK);
  EXPECT_EQ(library_value(conf, "n", "p"), "C:\temp");
  const std::string path = dir.write("tool.conf", "[a]\n");
  ASSERT_EQ(run_tool({"new-group", path, "n", "p=C:\\temp"}).status, 0);
  EXPECT_EQ(run_tool({"get", path, "n", "p"}).out, "C:\\temp\n");
  EXPECT_EQ(read_file(path), "[a]\n\n[n]\np=C:\\\\temp\n");
}

namespace {

// What a service reads from a file: every group, and every key it finds in
// it with the value it reads, in name order (a table's keys come in hash
// order). Keys with a locale are left out: whether GLib keeps them depends
// on the language of the process.
std::string as_read(const std::string &path) {
  GKeyFilePtr kf(g_key_file_new());
  gchar *raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &raw, &length, nullptr))
    return "<unreadable>";
  GCharPtr text(raw);
  if (length > 0 && !g_key_file_load_from_data(kf.get(), text.get(), length,
                                               G_KEY_FILE_NONE, nullptr))
    return "<unloadable>";
  std::map<std::string, std::map<std::string, std::string>> groups;
  zvtest::GStrvPtr names(g_key_file_get_groups(kf.get(), nullptr));
  for (gchar **group = names.get(); *group != nullptr; ++group) {
    auto &keys = groups[*group];
    zvtest::GStrvPtr list(
        g_key_file_get_keys(kf.get(), *group, nullptr, nullptr));
    for (gchar **key = list.get(); *key != nullptr; ++key) {
      if (std::string(*key).find('[') != std::string::npos)
        continue;
      GCharPtr value(g_key_file_get_value(kf.get(), *group, *key, nullptr));
      if (value)
        keys[*key] = value.get();
    }
  }
  std::string out;
  for (const auto &[group, keys] : groups) {
    out += "[" + group + "]\n";
    for (const auto &[key, value] : keys)
      out += key + "=" + value + "\n";
  }
  return out;
}

struct Op {
  std::string command; // set, set-float, add, put, new-group, delete, clear,
                       // delete-group
  std::string group, key, value;
};

std::string describe(const Op &op) {
  return op.command + " [" + op.group + "] " + op.key + " " +
         zvtest::GCharPtr(g_strescape(op.value.c_str(), nullptr)).get();
}

const char *const kGroups[] = {"a", "b", "c", "Enc", "p", "p.u0"};
const char *const kFileKeys[] = {"x", "y", "z", "Encoding", "Name", "Name[de]"};
const char *const kEditKeys[] = {"x", "y", "z", "Encoding", "Name", "w"};
const char *const kFileValues[] = {
    "1",     "two words", "\\slead", "tab\\there", "a\\\\b",  "a\\nb",
    "UTF-8", "é",         "trail  ", "",           "\\;semi", "0.5"};
const char *const kEditValues[] = {"v",           " lead", "a\nb",   "tab\tmid",
                                   "back\\slash", "UTF-8", "latin1", "\fx",
                                   "é",           "",      "trail ", "#hash"};
const char *const kFloats[] = {"0.1", "3.4028235e38", "-2", "1e-7"};

template <typename T, std::size_t N>
const T &pick(std::mt19937 &rng, const T (&items)[N]) {
  return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

bool chance(std::mt19937 &rng, int percent) {
  return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
}

// A file GLib loads: repeated groups and keys, comments, blank lines,
// escapes, an "Encoding" now and then, CR LF line ends in some.
std::string random_file(std::mt19937 &rng) {
  for (;;) {
    const std::string end = chance(rng, 30) ? "\r\n" : "\n";
    std::string text;
    if (chance(rng, 40))
      text += "# file" + end;
    const int groups = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int g = 0; g < groups; ++g) {
      if (chance(rng, 40))
        text += end;
      if (chance(rng, 40))
        text += "# about the group" + end;
      const std::string group = pick(rng, kGroups);
      text += "[" + group + "]" + end;
      // A collection's limit, and a profile, for create.
      if (group == "p" && chance(rng, 80))
        text += "MaxGroups=" +
                std::to_string(std::uniform_int_distribution<int>(0, 3)(rng)) +
                end;
      if (group == "p.u0" && chance(rng, 70))
        text += "Token=u0" + end;
      const int keys = std::uniform_int_distribution<int>(0, 4)(rng);
      for (int k = 0; k < keys; ++k) {
        if (chance(rng, 25))
          text += "# about the key" + end;
        const std::string key = pick(rng, kFileKeys);
        const std::string value = key == "Encoding"
                                      ? (chance(rng, 70) ? "UTF-8" : "latin1")
                                      : pick(rng, kFileValues);
        text += key + (chance(rng, 20) ? " = " : "=") + value + end;
      }
    }
    GKeyFilePtr kf(g_key_file_new());
    if (g_key_file_load_from_data(kf.get(), text.data(), text.size(),
                                  G_KEY_FILE_NONE, nullptr))
      return text;
  }
}

// Mostly a group and a key the file holds, so that changes are made, not
// only refused.
void pick_existing(std::mt19937 &rng, const std::string &path, Op &op) {
  GKeyFilePtr kf(g_key_file_new());
  const std::string text = read_file(path);
  if (text.empty() ||
      !g_key_file_load_from_data(kf.get(), text.data(), text.size(),
                                 G_KEY_FILE_NONE, nullptr))
    return;
  zvtest::GStrvPtr groups(g_key_file_get_groups(kf.get(), nullptr));
  const guint count = g_strv_length(groups.get());
  if (count == 0)
    return;
  op.group =
      groups.get()[std::uniform_int_distribution<guint>(0, count - 1)(rng)];
  zvtest::GStrvPtr keys(
      g_key_file_get_keys(kf.get(), op.group.c_str(), nullptr, nullptr));
  const guint keys_count = g_strv_length(keys.get());
  if (keys_count > 0)
    op.key = keys.get()[std::uniform_int_distribution<guint>(0, keys_count -
                                                                    1)(rng)];
}

Op random_op(std::mt19937 &rng, const std::string &path) {
  static const char *const commands[] = {
      "set",    "set-float", "add",          "put",    "new-group",
      "delete", "clear",     "delete-group", "create", "create-token"};
  Op op{pick(rng, commands), pick(rng, kGroups), pick(rng, kEditKeys),
        pick(rng, kEditValues)};
  if (op.command == "set-float")
    op.value = pick(rng, kFloats);
  if (op.command != "new-group" && chance(rng, 70))
    pick_existing(rng, path, op);
  // Whether a translation stays depends on the language of the process.
  if (op.key.find('[') != std::string::npos)
    op.key = "x";
  if (op.command == "new-group" && chance(rng, 30))
    op.group = "fresh";
  if (op.command == "put" && chance(rng, 20))
    op.group = "fresh";
  if (op.command == "create" || op.command == "create-token") {
    op.group = "p";
    op.key = chance(rng, 50) ? "u0" : "t";
  }
  return op;
}

std::vector<std::string> tool_args(const std::string &path, const Op &op) {
  if (op.command == "set-float")
    return {"set", "--type", "float", path, op.group, op.key, op.value};
  if (op.command == "new-group")
    return {"new-group", path, op.group, op.key + "=" + op.value};
  if (op.command == "delete")
    return {"delete", path, op.group, op.key};
  if (op.command == "clear" || op.command == "delete-group")
    return {op.command, path, op.group};
  if (op.command == "create")
    return {"create", path, op.group, "--base", "u", "--name", op.value, "w"};
  if (op.command == "create-token")
    return {"create", path, op.group, "--token", op.key, "--name", op.value};
  return {op.command, path, op.group, op.key, "--", op.value};
}

// GLib's escaping of a string, as set stores it.
std::string set_escaped(const std::string &value) {
  GKeyFilePtr kf(g_key_file_new());
  g_key_file_set_string(kf.get(), "g", "k", value.c_str());
  GCharPtr raw(g_key_file_get_value(kf.get(), "g", "k", nullptr));
  return raw.get();
}

bool has_group(ZvConf *conf, const std::string &group) {
  gchar **keys = nullptr;
  zv_conf_get_param_names(conf, group.c_str(), &keys, nullptr);
  zvtest::GStrvPtr owned(keys);
  return keys != nullptr;
}

// The edit through the library's C interface. As the library means it
// (tool_meaning false), or as the tool means it: every copy of a key
// deleted, a new group's values escaped as set escapes them. True when the
// library took it.
bool library_edit(ZvConf *conf, const Op &op, bool tool_meaning, int *passes) {
  *passes = 1;
  const char *g = op.group.c_str(), *k = op.key.c_str(), *v = op.value.c_str();
  auto create = [&] {
    const std::string value = tool_meaning ? set_escaped(op.value) : op.value;
    return zv_conf_create_param_group(
               conf, g, table({{op.key, value}}).get()) == ZV_CONF_OK;
  };
  if (op.command == "set")
    return zv_conf_set_grp_str_value(conf, g, k, v) == ZV_CONF_OK;
  if (op.command == "set-float")
    return zv_conf_set_grp_float_value(conf, g, k, std::strtof(v, nullptr)) ==
           ZV_CONF_OK;
  if (op.command == "add")
    return zv_conf_add_grp_str_value(conf, g, k, v) == ZV_CONF_OK;
  if (op.command == "put") {
    if (zv_conf_key_exists(conf, g, k))
      return zv_conf_set_grp_str_value(conf, g, k, v) == ZV_CONF_OK;
    if (has_group(conf, op.group))
      return zv_conf_add_grp_str_value(conf, g, k, v) == ZV_CONF_OK;
    return create();
  }
  if (op.command == "new-group")
    return !has_group(conf, op.group) && create();
  if (op.command == "delete") {
    // The tool's delete needs the key, as it needs every key it names.
    if (!zv_conf_key_exists(conf, g, k))
      return false;
    for (*passes = 0;; ++*passes) {
      if (*passes > 0 && (!tool_meaning || !zv_conf_key_exists(conf, g, k)))
        return true;
      if (zv_conf_delete_param_name(conf, g, k) != ZV_CONF_OK ||
          !zv_conf_reload(conf))
        return false;
    }
  }
  if (op.command == "clear") {
    if (!has_group(conf, op.group))
      return false;
    for (*passes = 1;; ++*passes) {
      if (zv_conf_delete_all_params(conf, g) != ZV_CONF_OK ||
          !zv_conf_reload(conf))
        return false;
      gsize left = 0;
      gchar **keys = nullptr;
      zv_conf_get_param_names(conf, g, &keys, &left);
      zvtest::GStrvPtr owned(keys);
      if (!tool_meaning || left == 0)
        return true;
    }
  }
  if (op.command == "create" || op.command == "create-token") {
    const bool given = op.command == "create-token";
    const gchar *const with_w[] = {"w", nullptr};
    const gchar *const none[] = {nullptr};
    gchar *token = nullptr;
    const gint result = zv_conf_create_new_param(conf, g, given ? nullptr : "u",
                                                 given ? k : nullptr, v,
                                                 given ? none : with_w, &token);
    GCharPtr made(token);
    return result == ZV_CONF_OK;
  }
  return zv_conf_delete_group(conf, g) == ZV_CONF_OK;
}

} // namespace

TEST_F(ToolAgreement, RandomFilesAndEditsMeanTheSameToBoth) {
  // The seeds are fixed: a failure names its seed, and the run is the same
  // every time.
  constexpr unsigned kFirstSeed = 1, kSeeds = 120, kEdits = 6;
  unsigned compared = 0, repeated_keys = 0, escaping = 0, unexplained = 0;
  std::map<std::string, unsigned> taken; // edits the tool made, by command
  for (unsigned seed = kFirstSeed; seed < kFirstSeed + kSeeds; ++seed) {
    std::mt19937 rng(seed);
    const std::string text = random_file(rng);
    const std::string n = std::to_string(seed);
    const std::string tool_file = dir.write("tool" + n + ".conf", text);
    ZvConf *plain = registered("plain" + n + ".conf", text);
    ZvConf *meant = registered("meant" + n + ".conf", text);
    bool plain_agrees = true; // until the first explained difference
    for (unsigned e = 0; e < kEdits; ++e) {
      const Op op = random_op(rng, tool_file);
      SCOPED_TRACE("seed " + n + ", edit " + std::to_string(e) + ": " +
                   describe(op) + "\nfile:\n" + read_file(tool_file));
      const ToolRun run = run_tool(tool_args(tool_file, op));
      ASSERT_NE(run.status, 2) << run.err;
      const bool tool_took = run.status == 0;
      int plain_passes = 0, meant_passes = 0;
      const bool plain_took = library_edit(plain, op, false, &plain_passes);
      const bool meant_took = library_edit(meant, op, true, &meant_passes);
      zv_conf_synch(plain);
      zv_conf_synch(meant);
      ++compared;
      taken[op.command] += tool_took;
      const std::string got = as_read(tool_file);
      const std::string want_plain = as_read(dir.file("plain" + n + ".conf"));
      const std::string want_meant = as_read(dir.file("meant" + n + ".conf"));
      if (plain_agrees && (tool_took != plain_took || got != want_plain)) {
        plain_agrees = false;
        const bool repeated = op.command == "delete" || op.command == "clear";
        const bool escaped =
            (op.command == "new-group" || op.command == "put") &&
            op.value.find('\\') != std::string::npos;
        repeated_keys += repeated;
        escaping += escaped;
        if (!repeated && !escaped) {
          ++unexplained;
          ADD_FAILURE() << "the library means otherwise: tool "
                        << (tool_took ? "took" : "refused") << ", library "
                        << (plain_took ? "took" : "refused") << "\ntool:\n"
                        << got << "library:\n"
                        << want_plain;
        }
      }
      if (tool_took != meant_took || got != want_meant) {
        ++unexplained;
        ADD_FAILURE() << "tool " << (tool_took ? "took" : "refused") << ": "
                      << run.err << "library (as the tool means it) "
                      << (meant_took ? "took" : "refused") << "\ntool:\n"
                      << got << "library:\n"
                      << want_meant;
        break;
      }
    }
  }
  RecordProperty("edits_compared", static_cast<int>(compared));
  RecordProperty("differences_repeated_keys", static_cast<int>(repeated_keys));
  RecordProperty("differences_new_group_escaping", static_cast<int>(escaping));
  zvtest::verbose() << compared
                    << " edits compared; differences: " << repeated_keys
                    << " repeated keys, " << escaping << " new-group escaping, "
                    << unexplained << " unexplained\n";
  for (const auto &[command, count] : taken) {
    zvtest::verbose() << "  " << command << ": " << count << " made\n";
    // Every command must have been made, not only refused.
    EXPECT_GT(count, 0u) << command;
  }
  EXPECT_EQ(taken.size(), 10u);
  EXPECT_EQ(unexplained, 0u);
  EXPECT_GE(compared, kSeeds * kEdits / 2);
}
