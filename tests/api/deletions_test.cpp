// Deletions: what each one removes, when it saves, and what a failed save
// leaves behind.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"

#include <functional>
#include <regex>
#include <sstream>

using namespace zvtest;

namespace {

// Each test registers a small key file, runs deletions on it through the C API, and checks the
// return code, the text on disk and the log. A save writes the whole key file, so an unrelated
// change left unsaved beforehand shows whether a deletion saved. Expected warnings are not spelled
// out: the same removal is run on GLib directly and its message compared.
class Deletions : public ZvTest {};
using DeletionsUnprivileged = Unprivileged<Deletions>;

// GLib's message for removing key from group of a key file with content,
// after the key has already been removed earlier times.
std::string remove_message(const std::string &content, const char *group,
                           const char *key, int earlier = 0) {
  // A private key file, so producing the message leaves the registered one untouched.
  GKeyFilePtr kf(g_key_file_new());
  g_key_file_load_from_data(kf.get(), content.c_str(), content.size(),
                            G_KEY_FILE_NONE, nullptr);
  // With earlier = 1 and a key that stands once, this loop removes it and the call below fails,
  // just as the second "k" of a key list does.
  for (int i = 0; i < earlier; ++i)
    g_key_file_remove_key(kf.get(), group, key, nullptr);
  GError *error = nullptr;
  g_key_file_remove_key(kf.get(), group, key, &error);
  // When the removal succeeds there is no error and the message is empty, so callers compare it
  // with "" to be sure GLib really refused.
  return glib_message(error);
}

// A change in memory that any save would write: proves whether one ran.
void mark_unsaved(ZvConf *conf) {
  // Setting needs an existing key, so the content must already hold "mark" under [keep]. A failed
  // assertion leaves only this helper, not the calling test.
  ASSERT_EQ(zv_conf_set_grp_str_value(conf, "keep", "mark", "changed"),
            ZV_CONF_OK);
}

bool saved_mark(const std::string &path) {
  return read_file(path).find("mark=changed") != std::string::npos;
}

const gchar *const k_only[] = {"k", nullptr};

using DeleteFn = std::function<gint(ZvConf *, const char *group)>;
// Order matters: a later test picks entries 0, 1 and 3 by index, and the failed-save test
// recognises "delete_group" by its name.
const struct {
  const char *name;
  DeleteFn run; // removes at least "k" from the group
} deletions[] = {
    {"delete_group",
     [](ZvConf *c, const char *g) { return zv_conf_delete_group(c, g); }},
    {"delete_param_name",
     [](ZvConf *c, const char *g) {
       return zv_conf_delete_param_name(c, g, "k");
     }},
    {"delete_params_in_group",
     [](ZvConf *c, const char *g) {
       return zv_conf_delete_params_in_group(c, g, k_only);
     }},
    {"delete_all_params",
     [](ZvConf *c, const char *g) { return zv_conf_delete_all_params(c, g); }},
};

// No blank line stands between the groups, but a save puts one there, so comparing the file with
// this text detects any rewrite. The second key in [g] keeps the group from being emptied when "k"
// goes.
const char *base = "[keep]\nmark=old\n[g]\nk=1\nother=2\n";

TEST_F(Deletions, MissingGroupFailsAndSavesNothing) {
  int n = 0;
  for (const auto &d : deletions) {
    SCOPED_TRACE(d.name);
    // A new file name per case gives each deletion its own handle and untouched content;
    // registering one path again would log a warning.
    const std::string name = "missing" + std::to_string(n++) + ".conf";
    ZvConf *conf = registered(name, base);
    mark_unsaved(conf);
    EXPECT_EQ(d.run(conf, "nogroup"), ZV_CONF_ERROR);
    EXPECT_EQ(read_file(dir.file(name)), base);
    EXPECT_TRUE(logs.messages().empty());
  }
}

TEST_F(Deletions, EachRemovalIsSavedAtOnce) {
  int n = 0;
  for (const auto &d : deletions) {
    SCOPED_TRACE(d.name);
    const std::string name = "saved" + std::to_string(n++) + ".conf";
    ZvConf *conf = registered(name, base);
    mark_unsaved(conf);
    EXPECT_EQ(d.run(conf, "g"), ZV_CONF_OK);
    EXPECT_FALSE(zv_conf_key_exists(conf, "g", "k"));

    const std::string path = dir.file(name);
    EXPECT_TRUE(saved_mark(path));
    // Loaded from disk apart from the handle, since the check above on the handle sees only
    // memory.
    GKeyFilePtr saved = raw_load(path);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(g_key_file_has_key(saved.get(), "g", "k", nullptr));
    EXPECT_TRUE(g_key_file_has_group(saved.get(), "keep"));
    EXPECT_TRUE(logs.messages().empty());
  }
}

TEST_F(Deletions, WhatStaysAfterEachKindOfRemoval) {
  // [g] stands between two other groups, so damage to a neighbour on either side would show.
  const std::string content = "[a]\nx=1\n[g]\nk=1\nother=2\n[z]\ny=3\n";
  const struct {
    const char *what;
    DeleteFn run;
    const char *saved;
  } cases[] = {
      {"one key", deletions[1].run, "[a]\nx=1\n\n[g]\nother=2\n\n[z]\ny=3\n"},
      {"listed keys",
       [](ZvConf *c, const char *g) {
         // Listed in the reverse of file order; the group line outlives its last key here too.
         const gchar *const keys[] = {"other", "k", nullptr};
         return zv_conf_delete_params_in_group(c, g, keys);
       },
       "[a]\nx=1\n\n[g]\n\n[z]\ny=3\n"},
      // The group line stays, with no keys under it.
      {"all keys", deletions[3].run, "[a]\nx=1\n\n[g]\n\n[z]\ny=3\n"},
      {"the group", deletions[0].run, "[a]\nx=1\n\n[z]\ny=3\n"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "stays" + std::to_string(n++) + ".conf";
    ZvConf *conf = registered(name, content);
    EXPECT_EQ(c.run(conf, "g"), ZV_CONF_OK);
    EXPECT_EQ(read_file(dir.file(name)), c.saved);
  }
}

TEST_F(Deletions, MissingKeyIsWarnedAboutAndStillSaved) {
  ZvConf *conf = registered("nokey.conf", base);
  mark_unsaved(conf);
  // A missing key still returns success, unlike a missing group, because the group itself was
  // found.
  EXPECT_EQ(zv_conf_delete_param_name(conf, "g", "absent"), ZV_CONF_OK);
  EXPECT_EQ(logs.warnings(),
            std::vector<std::string>{remove_message(base, "g", "absent")});
  EXPECT_TRUE(saved_mark(dir.file("nokey.conf")));
}

TEST_F(Deletions, KeyListedTwiceIsRemovedOnceAndWarnedAboutOnce) {
  ZvConf *conf = registered("twice.conf", base);
  mark_unsaved(conf);
  // The first "k" goes silently, "absent" warns, and the second "k" warns because it is already
  // gone.
  const gchar *const keys[] = {"k", "absent", "k", nullptr};
  EXPECT_EQ(zv_conf_delete_params_in_group(conf, "g", keys), ZV_CONF_OK);

  // In list order: the absent key, then the second "k".
  const std::vector<std::string> expected = {
      remove_message(base, "g", "absent"), remove_message(base, "g", "k", 1)};
  EXPECT_NE(expected[1], ""); // the oracle saw the failure too
  EXPECT_EQ(logs.warnings(), expected);

  const std::string path = dir.file("twice.conf");
  EXPECT_TRUE(saved_mark(path));
  GKeyFilePtr saved = raw_load(path);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(g_key_file_has_key(saved.get(), "g", "k", nullptr));
  EXPECT_TRUE(g_key_file_has_key(saved.get(), "g", "other", nullptr));
}

TEST_F(Deletions, EmptyKeyListDoesNothingEvenForAMissingGroup) {
  ZvConf *conf = registered("emptylist.conf", base);
  mark_unsaved(conf);
  const gchar *const none[] = {nullptr};
  EXPECT_EQ(zv_conf_delete_params_in_group(conf, "g", none), ZV_CONF_OK);
  // The empty list is answered before the group is looked up, otherwise this would be an error;
  // the unchanged file below shows that no save ran either.
  EXPECT_EQ(zv_conf_delete_params_in_group(conf, "nogroup", none), ZV_CONF_OK);
  EXPECT_EQ(read_file(dir.file("emptylist.conf")), base);
  EXPECT_TRUE(zv_conf_key_exists(conf, "g", "k"));
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(Deletions, AllParamsOfAnEmptyGroupJustSaves) {
  const std::string content = "[keep]\nmark=old\n[g]\n";
  ZvConf *conf = registered("emptygroup.conf", content);
  mark_unsaved(conf);
  EXPECT_EQ(zv_conf_delete_all_params(conf, "g"), ZV_CONF_OK);
  EXPECT_EQ(read_file(dir.file("emptygroup.conf")),
            "[keep]\nmark=changed\n\n[g]\n");
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(Deletions, KeyStandingTwiceKeepsItsEarlierLine) {
  // GLib lists such a key twice but can reach only its later line; the
  // earlier one is written back by the save.
  const std::string content = "[g]\nk=first\nother=x\nk=second\n";
  ZvConf *conf = registered("dup.conf", content);
  EXPECT_EQ(zv_conf_delete_all_params(conf, "g"), ZV_CONF_OK);

  // The keys are listed as k, other, k. The first removal takes k=second, and the last one fails
  // as a repeated removal, hence one earlier removal here.
  const std::string message = remove_message(content, "g", "k", 1);
  EXPECT_NE(message, "");
  EXPECT_EQ(logs.warnings(), std::vector<std::string>{message});

  EXPECT_EQ(read_file(dir.file("dup.conf")), "[g]\nk=first\n");
  // The line k=first is on disk, yet the handle no longer finds the key by name.
  EXPECT_FALSE(zv_conf_key_exists(conf, "g", "k"));
}

TEST_F(DeletionsUnprivileged, FailedSaveIsReportedAndTheRemovalStaysInMemory) {
  int n = 0;
  for (const auto &d : deletions) {
    SCOPED_TRACE(d.name);
    const std::string name = "fail" + std::to_string(n++) + ".conf";
    ZvConf *conf = registered(name, base);
    const std::string path = dir.file(name);
    // Only messages from the deletion may be counted below.
    logs.clear();

    // A read-only directory: the save cannot make its temporary file.
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    // Directory permissions do not stop root, so the save has to be tried without privileges;
    // results come back as text and are checked afterwards.
    const std::string report = run_unprivileged([&] {
      std::ostringstream out;
      out << d.run(conf, "g") << '\n';
      out << zv_conf_key_exists(conf, "g", "k") << '\n';
      gchar **keys = nullptr;
      zv_conf_get_param_names(conf, "g", &keys, nullptr);
      // Prints 1 while the group still exists, even with no keys left, and 0 once it is gone.
      out << (GStrvPtr(keys) != nullptr) << '\n';
      for (const auto &w : logs.warnings())
        out << mask_temp_name(w) << '\n';
      // GLib's own words for a write into that directory.
      GError *error = nullptr;
      g_file_set_contents_full(path.c_str(), "x", 1,
                               G_FILE_SET_CONTENTS_CONSISTENT, 0666, &error);
      out << "oracle " << mask_temp_name(glib_message(error)) << '\n';
      return out.str();
    });

    std::vector<std::string> lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    // Return code, key, group, one warning and the oracle line. A second warning would make six
    // lines and stop the test before the indexes below are used.
    ASSERT_EQ(lines.size(), 5u) << report;
    EXPECT_EQ(lines[0], "-1");
    EXPECT_EQ(lines[1], "0"); // removed in memory
    // The std::string makes this compare text rather than pointers.
    EXPECT_EQ(lines[2], d.name == std::string("delete_group") ? "0" : "1");
    EXPECT_EQ("oracle " + lines[3], lines[4]);
    EXPECT_NE(lines[3], "");
    EXPECT_EQ(read_file(path), base);
    // The next case has to create its own file in this directory.
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
  }
}

TEST_F(Deletions, NullArgumentsFailWithACritical) {
  AllowCriticals allow;
  ZvConf *conf = registered("null.conf", base);
  // Each call passes exactly one null, so every argument check is reached by itself.
  const gint results[] = {
      zv_conf_delete_group(nullptr, "g"),
      zv_conf_delete_group(conf, nullptr),
      zv_conf_delete_param_name(nullptr, "g", "k"),
      zv_conf_delete_param_name(conf, nullptr, "k"),
      zv_conf_delete_param_name(conf, "g", nullptr),
      zv_conf_delete_params_in_group(nullptr, "g", k_only),
      zv_conf_delete_params_in_group(conf, nullptr, k_only),
      zv_conf_delete_params_in_group(conf, "g", nullptr),
      zv_conf_delete_all_params(nullptr, "g"),
      zv_conf_delete_all_params(conf, nullptr),
  };
  for (gint rc : results)
    EXPECT_EQ(rc, ZV_CONF_ERROR);
  // One critical per call, ten in all; a check that failed silently or reported twice would change
  // the count.
  EXPECT_EQ(logs.criticals(), std::size(results));
  EXPECT_EQ(read_file(dir.file("null.conf")), base);
  EXPECT_TRUE(zv_conf_key_exists(conf, "g", "k"));
}

} // namespace
