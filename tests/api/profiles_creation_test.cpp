// Profile creation: given and generated tokens within the limit, and whole
// groups created from a table with an immediate save.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/oracle.hpp"

#include <sys/stat.h>

#include <regex>
#include <set>
#include <thread>

using namespace zvtest;

namespace {

// Tests here run against a handle that registered() makes from literal key file text, then compare
// return codes, in-memory contents, logged messages and the file on disk. The aliases keep the
// same behaviour but give their tests separate suite names, since TEST_F takes the suite name from
// the text it is given. create() adds keys in memory and needs zv_conf_synch to reach the file,
// while zv_conf_create_param_group saves by itself; several tests use that difference to tell
// whether a save took place.
class ProfileCreation : public ZvTest {};
using ProfileCreationUnprivileged = Unprivileged<ProfileCreation>;
using ProfileCreationThreads = ProfileCreation;

using Names = std::vector<std::string>;

// Stands in *new_token before a call, to see that the call clears it.
gchar sentinel[] = "untouched";

// Outcome of one create() call, held as plain values so that it outlives the C string it was
// copied from.
struct Created {
  gint result;
  std::string token; // "(null)" when *new_token was null
};

// Calls zv_conf_create_new_param with the sentinel already in *new_token, so a call that leaves
// the pointer alone yields "untouched" and fails a test that expects "(null)". The key list is
// taken by value, which lets the terminator be added without changing the caller's list.
Created create(ZvConf *conf, const char *prefix, const char *token_base,
               const char *token, const char *name = "n",
               std::vector<const char *> keys = {}) {
  // The callee gets no length, only the array, so a null pointer must mark its end. With no keys
  // given, the array is just that terminator.
  keys.push_back(nullptr);
  gchar *new_token = sentinel;
  const gint result = zv_conf_create_new_param(conf, prefix, token_base, token,
                                               name, keys.data(), &new_token);
  // The sentinel is ours; anything else is a new string for the caller.
  const GCharPtr owned(new_token != sentinel ? new_token : nullptr);
  // The text is copied into the result before owned goes out of scope and frees the original.
  return Created{result, new_token != nullptr ? new_token : "(null)"};
}

// Turns a lookup into a comparable string: an absent key gives "(missing)", whereas a key that is
// present but empty gives "". Tests rely on that difference to see that listed keys were really
// created.
std::string str(ZvConf *conf, const char *group, const char *key) {
  gchar *value = nullptr;
  const gboolean found = zv_conf_get_str_value(conf, group, key, &value);
  const GCharPtr owned(value);
  std::string out = found ? value : "(missing)";
  return out;
}

// Returns the keys in the order the library lists them. A null array gives an empty list, so an
// absent group and a group without keys look the same here.
Names keys_of(ZvConf *conf, const char *group) {
  gchar **keys = nullptr;
  zv_conf_get_param_names(conf, group, &keys, nullptr);
  const GStrvPtr owned(keys);
  Names out;
  for (gchar **k = keys; k != nullptr && *k != nullptr; ++k)
    out.push_back(*k);
  return out;
}

TEST_F(ProfileCreation, GeneratedTokensFillTheCollectionUpToItsLimit) {
  const std::string content = "[p]\nMaxGroups=2\n";
  ZvConf *conf = registered("a.conf", content);

  Created first = create(conf, "p", "t", nullptr, "Kitchen", {"Temp", "Mode"});
  EXPECT_EQ(first.result, ZV_CONF_OK);
  EXPECT_EQ(first.token, "t0");
  // Token and Name come first, then the listed keys in the order given; the saved text below
  // depends on the same order.
  EXPECT_EQ(keys_of(conf, "p.t0"), (Names{"Token", "Name", "Temp", "Mode"}));
  EXPECT_EQ(str(conf, "p.t0", "Token"), "t0");
  EXPECT_EQ(str(conf, "p.t0", "Name"), "Kitchen");
  EXPECT_EQ(str(conf, "p.t0", "Temp"), "");

  EXPECT_EQ(create(conf, "p", "t", nullptr).token, "t1");
  // With t0 and t1 present the count equals MaxGroups=2, so the third call is refused, and it must
  // also clear the sentinel.
  Created full = create(conf, "p", "t", nullptr);
  EXPECT_EQ(full.result, ZV_CONF_ERR_FULL);
  EXPECT_EQ(full.token, "(null)");
  EXPECT_EQ(zv_conf_get_group_size(conf, "p"), 2u);
  EXPECT_TRUE(logs.messages().empty());

  // Nothing reaches the disk until the handle is saved.
  EXPECT_EQ(read_file(dir.file("a.conf")), content);
  // Saving is asserted, not just expected, because the comparison that follows reads the file it
  // writes.
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  GKeyFilePtr saved = raw_load(dir.file("a.conf"));
  EXPECT_EQ(glib_text(saved.get()),
            "[p]\nMaxGroups=2\n\n[p.t0]\nToken=t0\nName=Kitchen\nTemp=\n"
            "Mode=\n\n[p.t1]\nToken=t1\nName=n\n");
}

// The search goes by group name: p.t0 and p.t2 have no Token key and still count as used. It
// yields t1, then t3, after which four groups meet the limit of 4.
TEST_F(ProfileCreation, GeneratedTokenTakesTheFirstGap) {
  ZvConf *conf = registered("a.conf", "[p]\nMaxGroups=4\n[p.t0]\n[p.t2]\n");
  EXPECT_EQ(create(conf, "p", "t", nullptr).token, "t1");
  EXPECT_EQ(create(conf, "p", "t", nullptr).token, "t3");
  EXPECT_EQ(create(conf, "p", "t", nullptr).result, ZV_CONF_ERR_FULL);
}

TEST_F(ProfileCreation, NegativeLimitOtherThanMinusOneSetsNoLimit) {
  // Read unsigned, -2 is a limit of billions; the search for a free token
  // still ends after the existing profiles.
  std::string content = "[p]\nMaxGroups=-2\n";
  // Fills t0 to t199 without a gap, so the first free number is 200 and the new group is the
  // 201st.
  for (int i = 0; i < 200; ++i)
    content += "[p.t" + std::to_string(i) + "]\n";
  ZvConf *conf = registered("a.conf", content);
  EXPECT_EQ(create(conf, "p", "t", nullptr).token, "t200");
  EXPECT_EQ(zv_conf_get_group_size(conf, "p"), 201u);
}

// The limit is checked before the token is looked at, so a full collection answers
// ZV_CONF_ERR_FULL for generated and given tokens alike. In the first case t2 is still free, but
// p.other counts towards the three although its token does not begin with the base.
TEST_F(ProfileCreation, FullCollectionRefusesEveryCreation) {
  struct Case {
    const char *what;
    const char *content;
    const char *token; // null: generated
  } const cases[] = {
      {"count reaches the limit",
       "[p]\nMaxGroups=3\n[p.t0]\n[p.t1]\n[p.other]\n", nullptr},
      {"count ignores case", "[p]\nMaxGroups=2\n[p.a]\n[P.b]\n", nullptr},
      {"limit of zero", "[p]\nMaxGroups=0\n", nullptr},
      {"limit of zero, given token", "[p]\nMaxGroups=0\n", "x"},
      {"given token whose group exists", "[p]\nMaxGroups=1\n[p.x]\nName=old\n",
       "x"},
  };
  // Numbers the files, f0.conf onwards, so that each case has a handle and file of its own.
  int i = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZvConf *conf = registered("f" + std::to_string(i++) + ".conf", c.content);
    // Taken before the call because the cases start with different counts, from 0 to 3.
    const guint before = zv_conf_get_group_size(conf, "p");
    Created made = create(conf, "p", "t", c.token, "new");
    EXPECT_EQ(made.result, ZV_CONF_ERR_FULL);
    EXPECT_EQ(made.token, "(null)");
    EXPECT_EQ(zv_conf_get_group_size(conf, "p"), before);
  }
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(ProfileCreation, UnreadableLimitGivesAnErrorAndChangesNothing) {
  const std::string content = "[p]\nMaxGroups=two\n[q]\nOther=1\n"
                              "[r]\nMaxGroups=-1\n";
  ZvConf *conf = registered("a.conf", content);
  // A second copy of the same file, loaded directly with GLib, supplies the expected warnings, so
  // the test does not spell out GLib's wording.
  GKeyFilePtr oracle = raw_load(dir.file("a.conf"));
  struct Case {
    const char *prefix;
    bool warns;
  } const cases[] = {{"p", true}, {"q", true}, {"missing", true}, {"r", false}};
  // The cases are a value that is not a number, a missing key, a missing group, and -1. The last
  // parses without a GLib error, so it must fail without a warning.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.prefix);
    // All cases share one handle and one log, so earlier warnings have to go before the next
    // comparison.
    logs.clear();
    Created made = create(conf, c.prefix, "t", nullptr);
    EXPECT_EQ(made.result, ZV_CONF_ERROR);
    EXPECT_EQ(made.token, "(null)");
    EXPECT_EQ(zv_conf_get_group_size(conf, c.prefix), 0u);
    std::vector<std::string> expected;
    if (c.warns) {
      GError *error = nullptr;
      g_key_file_get_integer(oracle.get(), c.prefix, "MaxGroups", &error);
      expected.push_back(glib_message(error));
    }
    EXPECT_EQ(logs.warnings(), expected);
  }
}

TEST_F(ProfileCreation, GivenTokenIsUsedAsIsAndOnlyOnce) {
  ZvConf *conf = registered("a.conf", "[p]\nMaxGroups=5\n");
  Created made = create(conf, "p", "t", "Hall", "Hall light", {"Level"});
  EXPECT_EQ(made.result, ZV_CONF_OK);
  EXPECT_EQ(made.token, "(null)"); // a given token is not handed back
  EXPECT_TRUE(zv_conf_exists_token(conf, "p", "Hall"));
  EXPECT_EQ(keys_of(conf, "p.Hall"), (Names{"Token", "Name", "Level"}));

  // Only two of the five places could be in question here, so the refusal comes from the existing
  // token and not from the limit. The name check below shows that the first profile was left as it
  // was.
  Created again = create(conf, "p", "t", "Hall", "other");
  EXPECT_EQ(again.result, ZV_CONF_ERR_EXISTS);
  EXPECT_EQ(again.token, "(null)");
  EXPECT_EQ(str(conf, "p.Hall", "Name"), "Hall light");
  // token_base is not used with a given token.
  EXPECT_EQ(create(conf, "p", nullptr, "Desk").result, ZV_CONF_OK);
}

TEST_F(ProfileCreation, GivenTokenOverwritesAGroupThatDoesNotHoldIt) {
  // Not "taken": the group lacks Token, or holds another one.
  ZvConf *conf = registered("a.conf", "[p]\nMaxGroups=5\n"
                                      "[p.a]\nName=old\nKeep=1\nLevel=7\n"
                                      "[p.b]\nToken=x\nName=old\n");
  EXPECT_EQ(create(conf, "p", "t", "a", "new", {"Extra", "Level"}).result,
            ZV_CONF_OK);
  // Keys already in the group keep their places and missing ones are appended: Name, Keep and
  // Level stay in front, then Token and Extra follow. Level is listed in the call, so its old 7
  // becomes empty, while the unlisted Keep survives.
  EXPECT_EQ(keys_of(conf, "p.a"),
            (Names{"Name", "Keep", "Level", "Token", "Extra"}));
  EXPECT_EQ(str(conf, "p.a", "Token"), "a");
  EXPECT_EQ(str(conf, "p.a", "Name"), "new");
  EXPECT_EQ(str(conf, "p.a", "Keep"), "1");
  EXPECT_EQ(str(conf, "p.a", "Level"), "");

  EXPECT_EQ(create(conf, "p", "t", "b", "newer").result, ZV_CONF_OK);
  EXPECT_EQ(str(conf, "p.b", "Token"), "b");
  EXPECT_EQ(str(conf, "p.b", "Name"), "newer");
}

// Listed keys are written as empty after Token and Name have been set, so listing either one wipes
// its value. The key order stays Token, Name because both already exist by then.
TEST_F(ProfileCreation, ListedTokenOrNameKeyIsEmptied) {
  ZvConf *conf = registered("a.conf", "[p]\nMaxGroups=5\n");
  EXPECT_EQ(create(conf, "p", "t", nullptr, "n", {"Name", "Token"}).result,
            ZV_CONF_OK);
  EXPECT_EQ(keys_of(conf, "p.t0"), (Names{"Token", "Name"}));
  EXPECT_EQ(str(conf, "p.t0", "Token"), "");
  EXPECT_EQ(str(conf, "p.t0", "Name"), "");
}

TEST_F(ProfileCreation, LongNamesAreBuiltWhole) {
  // Regression: names cut to fixed buffers made every long generated token the
  // same, and let a long given token be created twice over the first profile.
  ZvConf *conf = registered("a.conf", "[p]\nMaxGroups=2\n[q]\nMaxGroups=9\n");
  // The two generated tokens are 71 characters long and differ only in the last one, so losing
  // even one character at the end would make them equal.
  const std::string base(70, 'b');
  EXPECT_EQ(create(conf, "p", base.c_str(), nullptr).token, base + "0");
  EXPECT_EQ(create(conf, "p", base.c_str(), nullptr).token, base + "1");
  EXPECT_EQ(create(conf, "p", base.c_str(), nullptr).result, ZV_CONF_ERR_FULL);
  EXPECT_TRUE(zv_conf_exists_token(conf, "p", (base + "1").c_str()));

  // With its "q." prefix the group name has 152 characters. The second creation must find the
  // whole name again to answer ZV_CONF_ERR_EXISTS.
  const std::string token(150, 'k');
  const std::string group = "q." + token;
  EXPECT_EQ(create(conf, "q", "t", token.c_str(), "first").result, ZV_CONF_OK);
  EXPECT_EQ(create(conf, "q", "t", token.c_str(), "second").result,
            ZV_CONF_ERR_EXISTS);
  EXPECT_EQ(str(conf, group.c_str(), "Name"), "first");
  EXPECT_EQ(str(conf, group.c_str(), "Token"), token);
  EXPECT_EQ(zv_conf_get_group_size(conf, "q"), 1u);
  EXPECT_TRUE(logs.messages().empty());
}

// Names that could not be written and read back unchanged are refused before anything is added.
// The group count is checked after each case, and the final save shows that no stray key was left
// in memory either.
TEST_F(ProfileCreation, RefusedNamesChangeNothing) {
  const std::string content = "[p]\nMaxGroups=9\n[p.a]\nToken=a\n";
  ZvConf *conf = registered("a.conf", content);
  struct Case {
    const char *what;
    const char *token_base;
    const char *token;
    // In the '=' case the bad key follows a valid one. Adding keys while still checking them would
    // leave a half-made p.t0 behind and raise the count to 2.
    std::vector<const char *> keys;
  } const cases[] = {
      {"bracket in a given token", "t", "a]b", {}},
      {"line break in a given token", "t", "a\nb", {}},
      {"bracket in the token base", "t[", nullptr, {}},
      {"key with '='", "t", nullptr, {"Level", "a=b"}},
      {"key with a line break", "t", "c", {"a\nb"}},
      {"key read back as a comment", "t", "c", {"#a"}},
      {"key with a leading blank", "t", "c", {" a"}},
      {"empty key", "t", "c", {""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Created made = create(conf, "p", c.token_base, c.token, "n", c.keys);
    EXPECT_EQ(made.result, ZV_CONF_ERROR);
    EXPECT_EQ(made.token, "(null)");
    EXPECT_EQ(zv_conf_get_group_size(conf, "p"), 1u);
  }
  // GLib's key file setters raise a critical for names they reject, so a count of zero means the
  // bad names were stopped earlier.
  EXPECT_EQ(logs.criticals(), 0u);
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  GKeyFilePtr saved = raw_load(dir.file("a.conf"));
  // Differs from the starting content only by the blank line GLib puts between groups when it
  // writes.
  EXPECT_EQ(glib_text(saved.get()), "[p]\nMaxGroups=9\n\n[p.a]\nToken=a\n");
}

// Calls the library directly, because create() always passes a key array and a place for the new
// token. A null token or a null base is fine alone; only both together are an error.
TEST_F(ProfileCreation, NullArgumentsFailWithACriticalAndClearTheToken) {
  ZvConf *conf = registered("a.conf", "[p]\nMaxGroups=9\n");
  const gchar *const keys[] = {nullptr};
  struct Case {
    const char *what;
    ZvConf *conf;
    const char *prefix;
    const char *token_base;
    const char *token;
    const char *name;
    const gchar *const *keys;
  } const cases[] = {
      {"handle", nullptr, "p", "t", nullptr, "n", keys},
      {"prefix", conf, nullptr, "t", nullptr, "n", keys},
      {"token and base", conf, "p", nullptr, nullptr, "n", keys},
      {"name", conf, "p", "t", nullptr, nullptr, keys},
      {"keys", conf, "p", "t", nullptr, "n", nullptr},
  };
  AllowCriticals allow;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    logs.clear();
    // Set again for each case, so that the null check proves this very call cleared it.
    gchar *new_token = sentinel;
    EXPECT_EQ(zv_conf_create_new_param(c.conf, c.prefix, c.token_base, c.token,
                                       c.name, c.keys, &new_token),
              ZV_CONF_ERROR);
    EXPECT_EQ(new_token, nullptr);
    EXPECT_EQ(logs.criticals(), 1u);
  }
  logs.clear();
  // Here the output pointer itself is null, so there is nothing to clear and only the result and
  // the critical can be checked.
  EXPECT_EQ(
      zv_conf_create_new_param(conf, "p", "t", nullptr, "n", keys, nullptr),
      ZV_CONF_ERROR);
  EXPECT_EQ(logs.criticals(), 1u);
  EXPECT_EQ(zv_conf_get_group_size(conf, "p"), 0u);
}

// Six threads create profiles until each is told the collection is full. With p.t3 present from
// the start, exactly 59 creations may succeed in total, whatever the interleaving.
TEST_F(ProfileCreationThreads,
       ConcurrentCreatorsNeverShareATokenOrPassTheLimit) {
  constexpr int limit = 60;
  ZvConf *conf = registered(
      "a.conf", "[p]\nMaxGroups=" + std::to_string(limit) + "\n[p.t3]\n");
  constexpr int threads = 6;
  // Sized before the threads start and never resized, so each worker can append to its own list
  // without a lock. The lists are read only after the joins.
  std::vector<Names> tokens(threads);
  std::vector<std::thread> workers;
  // The index is captured by value because the loop goes on changing i while earlier workers run.
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&, i] {
      for (;;) {
        Created made = create(conf, "p", "t", nullptr);
        if (made.result == ZV_CONF_ERR_FULL)
          break;
        if (made.result != ZV_CONF_OK) {
          // An unexpected result is stored as if it were a token. No such token exists in the
          // collection, so the checks after the joins fail and print the code.
          tokens[i].push_back("failed: " + std::to_string(made.result));
          break;
        }
        tokens[i].push_back(made.token);
      }
    });
  for (auto &w : workers)
    w.join();

  std::set<std::string> all;
  size_t total = 0;
  for (const auto &list : tokens) {
    total += list.size();
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(total, static_cast<size_t>(limit - 1));
  // A token handed to two threads would be counted twice in total but once in the set.
  EXPECT_EQ(all.size(), total);
  EXPECT_EQ(all.count("t3"), 0u);
  EXPECT_EQ(zv_conf_get_group_size(conf, "p"), static_cast<guint>(limit));
  for (const auto &token : all)
    EXPECT_TRUE(zv_conf_exists_token(conf, "p", token.c_str())) << token;
}

// ---- zv_conf_create_param_group ----------------------------------------

struct Table {
  // Made without destroy functions, so the table only borrows its keys and values; the strings
  // must outlive it.
  GHashTablePtr owner{g_hash_table_new(g_str_hash, g_str_equal)};
  // Must stay declared after owner, since members are initialised in declaration order and this
  // one reads owner.
  GHashTable *table = owner.get();
  // Values may be null, which the null argument test uses. Insertion order is lost, so tests must
  // not depend on the order in which keys are visited.
  Table(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    for (const auto &[k, v] : pairs)
      g_hash_table_insert(table, const_cast<char *>(k), const_cast<char *>(v));
  }
};

TEST_F(ProfileCreation, ParamGroupIsCreatedAndSavedAtOnce) {
  ZvConf *conf = registered("a.conf", "[g]\nk=v\n");
  // In memory Path is a, backslash, t, b, two backslashes, c. Read back through the library, the
  // first pair becomes a tab and the second a single backslash.
  Table params{{"Host", "example.org"}, {"Path", "a\\tb\\\\c"}, {"Empty", ""}};
  EXPECT_EQ(zv_conf_create_param_group(conf, "net", params.table), ZV_CONF_OK);

  GKeyFilePtr saved = raw_load(dir.file("a.conf"));
  ASSERT_TRUE(saved);
  // Compares just the first ten characters, up to the bracket that opens the new group, because
  // the order of the three keys from the hash table is not fixed.
  EXPECT_EQ(glib_text(saved.get()).substr(0, 10), "[g]\nk=v\n\n[");
  EXPECT_TRUE(g_key_file_has_group(saved.get(), "net"));
  EXPECT_EQ(raw_value(saved.get(), "net", "Host"), "example.org");
  // Stored raw, unescaped: the backslashes are read as escapes afterwards.
  EXPECT_EQ(raw_value(saved.get(), "net", "Path"), "a\\tb\\\\c");
  EXPECT_EQ(str(conf, "net", "Path"), "a\tb\\c");
  EXPECT_EQ(str(conf, "net", "Empty"), "");
  EXPECT_EQ(keys_of(conf, "net").size(), 3u);
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(ProfileCreation, ParamGroupLineBreaksStayInsideTheValue) {
  // Regression: a raw line break ended the line in the saved file, which then
  // failed to load or gained the groups and keys that followed it.
  ZvConf *conf = registered("a.conf", "[g]\nk=v\n");
  // Written raw, this text would close the Text line and open a group named evil with a key of its
  // own.
  const char *injected = "x\n[evil]\nAdmin=yes\r\nk=w";
  Table params{{"Text", injected}, {"Two", "l1\rl2\n"}};
  ASSERT_EQ(zv_conf_create_param_group(conf, "net", params.table), ZV_CONF_OK);

  GKeyFilePtr saved = raw_load(dir.file("a.conf"));
  ASSERT_TRUE(saved);
  EXPECT_FALSE(g_key_file_has_group(saved.get(), "evil"));
  // Each line feed is stored as backslash and n, each carriage return as backslash and r, so the
  // whole value stays on one line.
  EXPECT_EQ(raw_value(saved.get(), "net", "Text"),
            "x\\n[evil]\\nAdmin=yes\\r\\nk=w");

  EXPECT_EQ(str(conf, "net", "Text"), injected);
  // Reading the values both before and after the reload covers the copy in memory and the text
  // that was saved.
  ASSERT_TRUE(zv_conf_reload(conf));
  EXPECT_EQ(str(conf, "net", "Text"), injected);
  EXPECT_EQ(str(conf, "net", "Two"), "l1\rl2\n");
  EXPECT_EQ(str(conf, "g", "k"), "v");
}

TEST_F(ProfileCreation, ExistingParamGroupIsRefusedWithoutSaving) {
  const std::string content = "[p]\nMaxGroups=3\n[net]\nHost=a\n";
  ZvConf *conf = registered("a.conf", content);
  // Leaves an unsaved p.t0 in memory. If the refused call saved anyway, that group would appear in
  // the file and the comparison with the old content would fail.
  ASSERT_EQ(create(conf, "p", "t", nullptr).result, ZV_CONF_OK);
  Table params{{"Host", "b"}};
  EXPECT_EQ(zv_conf_create_param_group(conf, "net", params.table),
            ZV_CONF_ERR_EXISTS);
  EXPECT_EQ(str(conf, "net", "Host"), "a");
  EXPECT_EQ(read_file(dir.file("a.conf")), content);
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(ProfileCreation, EmptyParamTableAddsNoGroupButSaves) {
  ZvConf *conf = registered("a.conf", "[p]\nMaxGroups=3\n");
  // The unsaved p.t0 serves as a marker: finding it in the file afterwards proves that the call
  // saved even though the table had nothing to add.
  ASSERT_EQ(create(conf, "p", "t", nullptr).result, ZV_CONF_OK);
  Table params{};
  EXPECT_EQ(zv_conf_create_param_group(conf, "net", params.table), ZV_CONF_OK);
  EXPECT_TRUE(keys_of(conf, "net").empty());
  GKeyFilePtr saved = raw_load(dir.file("a.conf"));
  EXPECT_FALSE(g_key_file_has_group(saved.get(), "net"));
  EXPECT_TRUE(g_key_file_has_group(saved.get(), "p.t0"));
}

TEST_F(ProfileCreation, RefusedParamNamesAddAndSaveNothing) {
  const std::string content = "[p]\nMaxGroups=3\n";
  ZvConf *conf = registered("a.conf", content);
  // Again an unsaved profile is pending, so unchanged file content at the end means none of the
  // refused calls saved.
  ASSERT_EQ(create(conf, "p", "t", nullptr).result, ZV_CONF_OK);
  struct Case {
    const char *what;
    const char *group;
    const char *key;
    const char *warning;
  } const cases[] = {
      {"bracket in the group", "a]b", "k",
       "Cannot store a group named \"a]b\""},
      {"line break in the group", "a\nb", "k",
       "Cannot store a group named \"a\\nb\""},
      {"empty group", "", "k", "Cannot store a group named \"\""},
      {"'=' in a key", "net", "a=b",
       "Cannot store a key named \"a=b\" in group \"net\""},
      {"line break in a key", "net", "a\r\n[x]",
       "Cannot store a key named \"a\\r\\n[x]\" in group \"net\""},
      {"key read back as a comment", "net", "#k",
       "Cannot store a key named \"#k\" in group \"net\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    logs.clear();
    // A valid key goes in beside the refused one. The table may yield either first, so an empty
    // group afterwards shows that all names are checked before any is stored.
    Table params{{"Good", "1"}, {c.key, "v"}};
    EXPECT_EQ(zv_conf_create_param_group(conf, c.group, params.table),
              ZV_CONF_ERROR);
    // Exactly one warning is expected, with line breaks in the name shown as escapes so that the
    // message stays on one line.
    EXPECT_EQ(logs.warnings(), Names{c.warning});
    EXPECT_TRUE(keys_of(conf, c.group).empty());
    EXPECT_EQ(logs.criticals(), 0u);
  }
  EXPECT_EQ(read_file(dir.file("a.conf")), content);
}

// Regression: a first group holding Encoding=latin1 was saved, and GLib then
// refused to load the file at all.
TEST_F(ProfileCreation, ParamGroupThatWouldMakeTheFileUnloadableIsRefused) {
  // Starting from an empty file makes "first" the opening group, the place where GLib looks for
  // the Encoding key.
  ZvConf *conf = registered("empty.conf", "");
  Table refused{{"Encoding", "latin1"}};
  EXPECT_EQ(zv_conf_create_param_group(conf, "first", refused.table),
            ZV_CONF_ERROR);
  EXPECT_EQ(logs.warnings(),
            Names{"Cannot store a key named \"Encoding\" in group \"first\""});
  EXPECT_EQ(read_file(dir.file("empty.conf")), "");

  // UTF-8 is the one encoding GLib loads, and a later group may say anything.
  Table accepted{{"Encoding", "UTF-8"}};
  ASSERT_EQ(zv_conf_create_param_group(conf, "first", accepted.table),
            ZV_CONF_OK);
  // The same table that was refused above is accepted here, because its group no longer opens the
  // file.
  ASSERT_EQ(zv_conf_create_param_group(conf, "second", refused.table),
            ZV_CONF_OK);
  EXPECT_NE(raw_load(dir.file("empty.conf")), nullptr);
}

TEST_F(ProfileCreationUnprivileged, FailedParamGroupSaveKeepsTheKeysInMemory) {
  ZvConf *conf = registered("a.conf", "[g]\nk=v\n");
  const std::string path = dir.file("a.conf");
  // Without write permission on the directory no temporary file can be created there, so the save
  // fails before the real file is touched. Root ignores these permission bits, hence the
  // unprivileged run.
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  // The checks inside return a description of the first mismatch, and the verdict is given by the
  // single comparison with "ok" outside.
  const std::string report = run_unprivileged([&]() -> std::string {
    Table params{{"Host", "h"}};
    const gint result = zv_conf_create_param_group(conf, "net", params.table);
    // GLib's own message for the same write, but for its random temporary
    // file name.
    GError *error = nullptr;
    // Provokes the same failure directly to obtain the expected message. It fails for the same
    // reason, so the "x" never replaces the file's content.
    g_file_set_contents(path.c_str(), "x", -1, &error);
    const std::string expected = mask_temp_name(glib_message(error));
    const Names warnings = logs.warnings();
    if (result != ZV_CONF_ERROR)
      return "result " + std::to_string(result);
    if (warnings.size() != 1 || mask_temp_name(warnings[0]) != expected)
      return "warnings: " + (warnings.empty() ? "none" : warnings[0]) +
             " / expected " + expected;
    if (str(conf, "net", "Host") != "h")
      return "the new key is gone from memory";
    return "ok";
  });
  EXPECT_EQ(report, "ok");
  EXPECT_EQ(read_file(path), "[g]\nk=v\n");
}

TEST_F(ProfileCreation, ParamGroupNullArgumentsFailWithACritical) {
  ZvConf *conf = registered("a.conf", "[g]\n");
  Table params{{"k", "v"}};
  // The key is present but its value is null, so this can only be noticed by going through the
  // table, not by checking the arguments.
  Table null_value{{"k", nullptr}};
  AllowCriticals allow;
  EXPECT_EQ(zv_conf_create_param_group(nullptr, "n", params.table),
            ZV_CONF_ERROR);
  EXPECT_EQ(zv_conf_create_param_group(conf, nullptr, params.table),
            ZV_CONF_ERROR);
  EXPECT_EQ(zv_conf_create_param_group(conf, "n", nullptr), ZV_CONF_ERROR);
  EXPECT_EQ(zv_conf_create_param_group(conf, "n", null_value.table),
            ZV_CONF_ERROR);
  // One critical for each of the four calls above; the loop below then checks what each one says.
  EXPECT_EQ(logs.criticals(), 4u);
  // Each names the function called, the null value's included.
  for (const LogMessage &m : logs.messages()) {
    EXPECT_NE(m.text.find(" zv_conf_create_param_group("), std::string::npos)
        << m.text;
  }
  EXPECT_TRUE(keys_of(conf, "n").empty());
  EXPECT_EQ(read_file(dir.file("a.conf")), "[g]\n");
}

} // namespace
