// Writes: existence rules, value forms, memory-only changes and the names a
// write refuses because the saved file could not give them back.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/names.hpp"
#include "support/oracle.hpp"

#include <climits>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

using namespace zvtest;

namespace {

// Drives the C write calls on small registered files and judges each write by what a save leaves
// on disk. A typical test registers a file with known content, writes through the handle, saves
// with zv_conf_synch and loads the result as a plain GKeyFile, so the check does not lean on the
// library's own reads. The save has to come before that load because writes change memory only.
// Tables of lambdas run many writes through one loop, and each round registers its own file so
// that no state carries over. The fixture supplies dir for the files and logs for the messages the
// writes cause.
class Writes : public ZvTest {};

// What raw GLib writes for a value, the oracle for the library's forms.
std::string glib_form(const std::function<void(GKeyFile *)> &set) {
  GKeyFilePtr kf(g_key_file_new());
  set(kf.get());
  return raw_value(kf.get(), "g", "k");
}

using WriteFn = std::function<gint(ZvConf *, const char *, const char *)>;

// One row of the ops table: a write with its value already bound, so that the test only has to
// choose the group and key.
struct Op {
  const char *name;
  WriteFn run;
  const char *written; // the raw text the write stores
  // Set succeeds only where the key exists, Add only where the group exists and the key does not,
  // and Put stores in every case, creating a missing group.
  enum { Set, Add, Put } rule;
};

// Gives the void call the shape of a WriteFn. The returned ZV_CONF_OK is fixed, so it stays the
// same when the library refuses the name, and a caller has to check the file instead.
gint put(ZvConf *conf, const char *group, const char *key) {
  zv_conf_add_param_to_grp(conf, group, key);
  return ZV_CONF_OK; // no result of its own; the file shows what happened
}

// The written texts all differ from "old", the value the test file starts with, so an overwrite of
// k cannot be mistaken for an untouched key.
const Op ops[] = {
    {"set_str",
     [](ZvConf *c, const char *g, const char *k) {
       return zv_conf_set_grp_str_value(c, g, k, "s");
     },
     "s", Op::Set},
    {"set_int",
     [](ZvConf *c, const char *g, const char *k) {
       return zv_conf_set_grp_int_value(c, g, k, 7);
     },
     "7", Op::Set},
    {"set_uint",
     [](ZvConf *c, const char *g, const char *k) {
       return zv_conf_set_grp_uint_value(c, g, k, 8u);
     },
     "8", Op::Set},
    {"set_float",
     [](ZvConf *c, const char *g, const char *k) {
       return zv_conf_set_grp_float_value(c, g, k, 0.5f);
     },
     "0.5", Op::Set},
    {"add_str",
     [](ZvConf *c, const char *g, const char *k) {
       return zv_conf_add_grp_str_value(c, g, k, "s");
     },
     "s", Op::Add},
    {"add_float",
     [](ZvConf *c, const char *g, const char *k) {
       return zv_conf_add_grp_float_value(c, g, k, 0.5f);
     },
     "0.5", Op::Add},
    {"add_param_to_grp", put, "", Op::Put},
};

TEST_F(Writes, ExistenceRuleOfEveryWrite) {
  // These labels have to agree with the content registered in the loop: it holds group g with keys
  // k and other, but neither newkey nor nogroup.
  enum Where { GroupMissing, KeyMissing, KeyPresent };
  const struct {
    Where where;
    const char *group;
    const char *key;
  } places[] = {
      {GroupMissing, "nogroup", "k"},
      {KeyMissing, "g", "newkey"},
      {KeyPresent, "g", "k"},
  };
  int n = 0;
  for (const auto &op : ops) {
    for (const auto &place : places) {
      SCOPED_TRACE(std::string(op.name) + " on " + place.group + "/" +
                   place.key);
      // A path can be registered only once, and a write from one round would change the starting
      // point of the next, so the counter gives each combination a new file.
      const std::string name = "exist" + std::to_string(n++) + ".conf";
      ZvConf *conf = registered(name, "[g]\nk=old\nother=1\n");
      const bool allowed = op.rule == Op::Put ||
                           (op.rule == Op::Set && place.where == KeyPresent) ||
                           (op.rule == Op::Add && place.where == KeyMissing);

      const gint rc = op.run(conf, place.group, place.key);
      // The result of put() is a constant, so comparing it would prove nothing; for Put the saved
      // file below is the evidence.
      if (op.rule != Op::Put) {
        EXPECT_EQ(rc, allowed ? ZV_CONF_OK : ZV_CONF_ERROR);
      }
      // Saved after refused writes as well, because a change wrongly left in memory would only
      // then show up in the file.
      ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);

      GKeyFilePtr saved = raw_load(dir.file(name));
      ASSERT_TRUE(saved);
      EXPECT_EQ(raw_value(saved.get(), place.group, place.key),
                allowed                     ? op.written
                : place.where == KeyPresent ? "old"
                                            : "<none>");
      // A refused write creates no group, and no write touches other keys.
      EXPECT_EQ(g_key_file_has_group(saved.get(), "nogroup"),
                allowed && place.where == GroupMissing);
      // The neighbouring key in g guards against a write that replaces or drops the whole group.
      EXPECT_EQ(raw_value(saved.get(), "g", "other"), "1");
      // Breaking an existence rule is an ordinary result, reported by the return code without a
      // log message.
      EXPECT_TRUE(logs.messages().empty());
    }
  }
}

// Past the library's buffer for an escaped value, with escapes throughout.
const std::string &long_value() {
  // Built on first use and kept until the program ends, so the c_str() pointers handed to the
  // writes stay valid. The two leading blanks plus 60 pieces of 6 characters make 362 characters
  // before escaping.
  static const std::string value = [] {
    std::string v = "  ";
    for (int n = 0; n < 60; ++n)
      v += "a\\b\n\t ";
    return v;
  }();
  return value;
}

TEST_F(Writes, ValueFormsAreGLibs) {
  const struct {
    // More than a label: the loop reads the prefix "added" to decide whether the file starts
    // without the key. A new row that uses an add call has to begin with that word, or its write
    // is refused because k exists.
    const char *what;
    std::function<gint(ZvConf *)> write; // writes g/k of the handle
    // Has to set the same value as write, in the type GLib would store, or the comparison means
    // nothing.
    std::function<void(GKeyFile *)> oracle;
    const char *expected; // null where only GLib's form is known
  } cases[] = {
      {"float 0.1",
       [](ZvConf *c) { return zv_conf_set_grp_float_value(c, "g", "k", 0.1f); },
       [](GKeyFile *kf) { g_key_file_set_double(kf, "g", "k", 0.1f); },
       "0.10000000149011612"},
      {"float 0.5",
       [](ZvConf *c) { return zv_conf_set_grp_float_value(c, "g", "k", 0.5f); },
       [](GKeyFile *kf) { g_key_file_set_double(kf, "g", "k", 0.5); }, "0.5"},
      {"float 1.0",
       [](ZvConf *c) { return zv_conf_set_grp_float_value(c, "g", "k", 1.0f); },
       [](GKeyFile *kf) { g_key_file_set_double(kf, "g", "k", 1.0); }, "1"},
      {"float tiny",
       [](ZvConf *c) {
         // The oracle is given 1e-5f too, not the double 1e-5, because the widened float has other
         // digits than the double literal.
         return zv_conf_set_grp_float_value(c, "g", "k", 1e-5f);
       },
       [](GKeyFile *kf) { g_key_file_set_double(kf, "g", "k", 1e-5f); },
       nullptr},
      {"float huge",
       [](ZvConf *c) {
         return zv_conf_set_grp_float_value(c, "g", "k", 1e17f);
       },
       [](GKeyFile *kf) { g_key_file_set_double(kf, "g", "k", 1e17f); },
       nullptr},
      {"added float 0.1",
       [](ZvConf *c) { return zv_conf_add_grp_float_value(c, "g", "k", 0.1f); },
       [](GKeyFile *kf) { g_key_file_set_double(kf, "g", "k", 0.1f); },
       "0.10000000149011612"},
      {"uint max",
       [](ZvConf *c) {
         // The unsigned value is stored as the signed integer with the same 32 bits, so UINT_MAX
         // becomes -1, and 2147483648 in the next row becomes -2147483648. Values above INT_MAX
         // therefore appear negative in the file.
         return zv_conf_set_grp_uint_value(c, "g", "k", UINT_MAX);
       },
       [](GKeyFile *kf) { g_key_file_set_integer(kf, "g", "k", -1); }, "-1"},
      {"uint 2^31",
       [](ZvConf *c) {
         return zv_conf_set_grp_uint_value(c, "g", "k", 2147483648u);
       },
       [](GKeyFile *kf) { g_key_file_set_integer(kf, "g", "k", INT_MIN); },
       "-2147483648"},
      {"int min",
       [](ZvConf *c) {
         return zv_conf_set_grp_int_value(c, "g", "k", INT_MIN);
       },
       [](GKeyFile *kf) { g_key_file_set_integer(kf, "g", "k", INT_MIN); },
       "-2147483648"},
      {"string escapes",
       [](ZvConf *c) {
         // A leading blank becomes \s, a line break \n and a backslash is doubled, while the tab
         // in the middle of the text stays a raw tab.
         return zv_conf_set_grp_str_value(c, "g", "k", " two\nlines\tand \\");
       },
       [](GKeyFile *kf) {
         g_key_file_set_string(kf, "g", "k", " two\nlines\tand \\");
       },
       "\\stwo\\nlines\tand \\\\"},
      {"added string",
       [](ZvConf *c) { return zv_conf_add_grp_str_value(c, "g", "k", "a\rb"); },
       [](GKeyFile *kf) { g_key_file_set_string(kf, "g", "k", "a\rb"); },
       "a\\rb"},
      {"string: blanks after a leading line break",
       [](ZvConf *c) {
         // The blanks here are not the first characters, but only a line break precedes them.
         // Whether they still count as leading is GLib's decision, so the row compares with GLib
         // alone. The two hex bytes are one UTF-8 letter.
         return zv_conf_set_grp_str_value(c, "g", "k", "\n \t x\xc3\xa4 ");
       },
       [](GKeyFile *kf) {
         g_key_file_set_string(kf, "g", "k", "\n \t x\xc3\xa4 ");
       },
       nullptr},
      {"string longer than any inline buffer",
       [](ZvConf *c) {
         // Long enough to show whether the escaped text is cut off or damaged once it outgrows a
         // fixed buffer.
         return zv_conf_set_grp_str_value(c, "g", "k", long_value().c_str());
       },
       [](GKeyFile *kf) {
         g_key_file_set_string(kf, "g", "k", long_value().c_str());
       },
       nullptr},
      {"int 0",
       [](ZvConf *c) { return zv_conf_set_grp_int_value(c, "g", "k", 0); },
       [](GKeyFile *kf) { g_key_file_set_integer(kf, "g", "k", 0); }, "0"},
      {"int max",
       [](ZvConf *c) {
         return zv_conf_set_grp_int_value(c, "g", "k", INT_MAX);
       },
       [](GKeyFile *kf) { g_key_file_set_integer(kf, "g", "k", INT_MAX); },
       "2147483647"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "form" + std::to_string(n++) + ".conf";
    // The add cases need the key absent, the set cases present.
    const bool adds = std::strncmp(c.what, "added", 5) == 0;
    ZvConf *conf = registered(name, adds ? "[g]\n" : "[g]\nk=0\n");
    ASSERT_EQ(c.write(conf), ZV_CONF_OK);
    ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);

    GKeyFilePtr saved = raw_load(dir.file(name));
    ASSERT_TRUE(saved);
    const std::string stored = raw_value(saved.get(), "g", "k");
    // Compares raw text, before unescaping, so two different spellings of the same value count as
    // a difference.
    EXPECT_EQ(stored, glib_form(c.oracle));
    if (c.expected != nullptr) {
      EXPECT_EQ(stored, c.expected);
    }
  }
}

// An exact comparison is right here: a float converts to double without loss, and the stored
// digits bring back that double, which narrows to the same float.
TEST_F(Writes, FloatComesBackAsTheSameFloat) {
  ZvConf *conf = registered("float.conf", "[g]\nk=0\n");
  ASSERT_EQ(zv_conf_set_grp_float_value(conf, "g", "k", 0.1f), ZV_CONF_OK);
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  // Without the reload the read could be answered from the value still in memory, and the trip
  // through text would go untested.
  ASSERT_TRUE(zv_conf_reload(conf));
  gfloat value = 0;
  ASSERT_TRUE(zv_conf_get_float_value(conf, "g", "k", &value));
  EXPECT_EQ(value, 0.1f);
}

TEST_F(Writes, NothingReachesTheFileUntilASave) {
  const std::string original = "[g]\nk=old\nf=1\nn=1\nu=1\n";
  // The content fits the rules of the writes below: k, n, u and f exist for the set calls, while
  // s, af and the group fresh are absent for the adds.
  ZvConf *conf = registered("memory.conf", original);
  const std::string path = dir.file("memory.conf");

  EXPECT_EQ(zv_conf_set_grp_str_value(conf, "g", "k", "new"), ZV_CONF_OK);
  EXPECT_EQ(zv_conf_set_grp_int_value(conf, "g", "n", 2), ZV_CONF_OK);
  EXPECT_EQ(zv_conf_set_grp_uint_value(conf, "g", "u", 3u), ZV_CONF_OK);
  EXPECT_EQ(zv_conf_set_grp_float_value(conf, "g", "f", 2.5f), ZV_CONF_OK);
  EXPECT_EQ(zv_conf_add_grp_str_value(conf, "g", "s", "x"), ZV_CONF_OK);
  EXPECT_EQ(zv_conf_add_grp_float_value(conf, "g", "af", 1.5f), ZV_CONF_OK);
  zv_conf_add_param_to_grp(conf, "fresh", "e");

  // Visible in memory at once, on disk not at all.
  gchar *value = nullptr;
  ASSERT_TRUE(zv_conf_get_str_value(conf, "g", "k", &value));
  // The caller owns the returned string. The temporary owner lives to the end of the statement, so
  // the comparison still reads valid memory before the string is freed.
  EXPECT_STREQ(GCharPtr(value).get(), "new");
  EXPECT_TRUE(zv_conf_key_exists(conf, "fresh", "e"));
  // Has to run before the save. Comparing the whole text shows that none of the seven writes above
  // touched the file.
  EXPECT_EQ(read_file(path), original);

  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  GKeyFilePtr saved = raw_load(path);
  ASSERT_TRUE(saved);
  EXPECT_EQ(raw_value(saved.get(), "g", "k"), "new");
  EXPECT_EQ(raw_value(saved.get(), "g", "n"), "2");
  EXPECT_EQ(raw_value(saved.get(), "g", "u"), "3");
  EXPECT_EQ(raw_value(saved.get(), "g", "f"), "2.5");
  EXPECT_EQ(raw_value(saved.get(), "g", "s"), "x");
  EXPECT_EQ(raw_value(saved.get(), "g", "af"), "1.5");
  EXPECT_EQ(raw_value(saved.get(), "fresh", "e"), "");
}

// Compares the complete file because order matters: k has to stay between a and z, which a removal
// followed by a new insert would not give.
TEST_F(Writes, AddParamToGroupEmptiesAnExistingValueInPlace) {
  ZvConf *conf = registered("empty.conf", "[g]\na=1\nk=full\nz=2\n");
  zv_conf_add_param_to_grp(conf, "g", "k");
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  EXPECT_EQ(read_file(dir.file("empty.conf")), "[g]\na=1\nk=\nz=2\n");
}

// Regression: GLib drops a write with a name it cannot store (a critical and
// nothing stored) or stores a name the saved file cannot give back, and the
// write used to report success either way.
TEST_F(Writes, NamesTheFileCannotGiveBackAreRefused) {
  ZvConf *conf = registered("refused.conf", "[g]\nk=v\n");
  const std::string path = dir.file("refused.conf");
  // A save may reformat a file by itself, so the baseline is taken after one. A difference at the
  // end can then come only from the writes under test.
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  const std::string before = read_file(path);

  // A set needs the key to exist, and none of these names can exist unless
  // a write before it stored one: the puts, which report nothing, run
  // first, so each set also proves that they stored nothing.
  for (const std::string &name : kUnstorableKeys) {
    const char *key = name.c_str();
    // PrintToString quotes the name and escapes unprintable characters, so a failing name can be
    // recognised in the output.
    SCOPED_TRACE(testing::PrintToString(name));
    zv_conf_add_param_to_grp(conf, "g", key);
    // A refusal has to happen before the group is created; otherwise an empty newgroup would
    // remain and change the saved file.
    zv_conf_add_param_to_grp(conf, "newgroup", key);
    EXPECT_EQ(zv_conf_add_grp_str_value(conf, "g", key, "v"), ZV_CONF_ERROR);
    EXPECT_EQ(zv_conf_add_grp_float_value(conf, "g", key, 1.0f), ZV_CONF_ERROR);
    EXPECT_EQ(zv_conf_set_grp_str_value(conf, "g", key, "v"), ZV_CONF_ERROR);
    // Aimed at newgroup to test the put into that group: had it stored the key, this set would
    // find it and succeed.
    EXPECT_EQ(zv_conf_set_grp_int_value(conf, "newgroup", key, 1),
              ZV_CONF_ERROR);
  }
  for (const std::string &name : kUnstorableGroups) {
    const char *group = name.c_str();
    SCOPED_TRACE(testing::PrintToString(name));
    // The put goes first here too. Had it stored the name, the add would still fail, as for a key
    // that exists, and only the set would expose it by succeeding.
    zv_conf_add_param_to_grp(conf, group, "k");
    EXPECT_EQ(zv_conf_add_grp_str_value(conf, group, "k", "v"), ZV_CONF_ERROR);
    EXPECT_EQ(zv_conf_set_grp_str_value(conf, group, "k", "v"), ZV_CONF_ERROR);
  }

  // No critical from GLib, no warning of our own, nothing changed.
  EXPECT_TRUE(logs.messages().empty());
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  EXPECT_EQ(read_file(path), before);
}

// Tells whether a load without G_KEY_FILE_KEEP_TRANSLATIONS keeps a key with this locale suffix,
// which depends on the language settings of the process. It walks GLib's null-terminated list,
// which GLib owns, and ignores ASCII case. Under de_DE.UTF-8, for example, the list also holds
// "de", so Name[de] is kept.
bool names_process_locale(const char *locale) {
  for (const gchar *const *l = g_get_language_names(); *l != nullptr; ++l)
    if (g_ascii_strcasecmp(*l, locale) == 0)
      return true;
  return false;
}

// The counterpart of the refusal test: unusual names that the file format can carry have to be
// accepted and found again by three loads, namely GLib with translations, GLib without them, and
// the library's reload.
TEST_F(Writes, AcceptedNamesSurviveASaveAndAReload) {
  // Keys that come close to the syntax but stay valid: GLib takes only lines starting with # as
  // comments, so ;semi and a#b are ordinary keys. Name[] has an empty suffix and is expected to
  // survive like a key without one.
  const struct {
    const char *key;
    const char *locale; // the suffix of a locale-suffixed key, else null
  } keys[] = {
      {"plain", nullptr},
      {"in ner", nullptr},
      {"a#b", nullptr},
      {";semi", nullptr},
      {"dotted.key-name_1", nullptr},
      {"\xc3\x84rger", nullptr},
      {"Name[]", nullptr},
      {"Name[de]", "de"},
      {"Name[sr@latin]", "sr@latin"},
      {"Name[de_DE.UTF-8]", "de_DE.UTF-8"},
  };
  // Blanks, # and = are allowed in these names because the brackets of the group line enclose
  // them.
  const char *groups[] = {" spaced ",    "#hash",    "a=b",
                          "dotted.name", "\xc3\x84", ";semi"};

  ZvConf *conf = registered("accepted.conf", "[g]\n");
  const std::string path = dir.file("accepted.conf");
  for (const auto &k : keys) {
    SCOPED_TRACE(k.key);
    // The add creates the key and the set then needs it to exist, so finding "set" in the file
    // later shows that both calls took the same name.
    EXPECT_EQ(zv_conf_add_grp_str_value(conf, "g", k.key, "added"), ZV_CONF_OK);
    EXPECT_EQ(zv_conf_set_grp_str_value(conf, "g", k.key, "set"), ZV_CONF_OK);
    zv_conf_add_param_to_grp(conf, "put", k.key);
  }
  for (const char *group : groups) {
    SCOPED_TRACE(group);
    // The put has to come first: it creates the group, and the add that follows is refused in a
    // group that does not exist.
    zv_conf_add_param_to_grp(conf, group, "k");
    EXPECT_EQ(zv_conf_add_grp_float_value(conf, group, "f", 0.5f), ZV_CONF_OK);
  }
  EXPECT_TRUE(logs.messages().empty());
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);

  // Every name is in the saved file; translations are only kept by a load
  // that asks for them.
  GKeyFilePtr all(g_key_file_new());
  ASSERT_TRUE(g_key_file_load_from_file(all.get(), path.c_str(),
                                        G_KEY_FILE_KEEP_TRANSLATIONS, nullptr));
  GKeyFilePtr plain = raw_load(path);
  ASSERT_TRUE(plain);
  for (const auto &k : keys) {
    SCOPED_TRACE(k.key);
    EXPECT_EQ(raw_value(all.get(), "g", k.key), "set");
    EXPECT_EQ(raw_value(all.get(), "put", k.key), "");
    const bool kept = k.locale == nullptr || names_process_locale(k.locale);
    EXPECT_EQ(raw_value(plain.get(), "g", k.key), kept ? "set" : "<none>");
  }
  for (const char *group : groups) {
    SCOPED_TRACE(group);
    EXPECT_EQ(raw_value(plain.get(), group, "k"), "");
    EXPECT_EQ(raw_value(plain.get(), group, "f"), "0.5");
  }

  // The library's own reload is such a load without flags.
  ASSERT_TRUE(zv_conf_reload(conf));
  for (const auto &k : keys) {
    SCOPED_TRACE(k.key);
    const bool kept = k.locale == nullptr || names_process_locale(k.locale);
    // Computed as for the plain load, so a suffixed key that was saved correctly may still be gone
    // from the handle after a reload.
    EXPECT_EQ(zv_conf_key_exists(conf, "g", k.key), kept);
  }
}

// The name rules apply when a write would create a key, not when it changes one that was loaded
// from the file.
TEST_F(Writes, NamesAlreadyInTheFileAreNotJudgedAgain) {
  // A tab inside a key name is new-name material we refuse, but GLib loads
  // it and gives it back unchanged, so a file that has one stays writable.
  ZvConf *conf = registered("tab.conf", "[g]\na\tb=1\n");
  EXPECT_EQ(zv_conf_set_grp_int_value(conf, "g", "a\tb", 2), ZV_CONF_OK);
  zv_conf_add_param_to_grp(conf, "g", "a\tb");
  // The same kind of name as the loaded key, but c\td does not exist yet, so the add would have to
  // create it and is refused.
  EXPECT_EQ(zv_conf_add_grp_str_value(conf, "g", "c\td", "x"), ZV_CONF_ERROR);
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  // The empty value comes from the put, which ran after the set to 2; the absence of c\td confirms
  // the refusal.
  EXPECT_EQ(read_file(dir.file("tab.conf")), "[g]\na\tb=\n");
}

// Regression: GLib refuses to load a file whose first group holds "Encoding"
// with any value but UTF-8, so such a write lost every setting at the next
// start while reporting success.
TEST_F(Writes, EncodingKeyThatWouldMakeTheFileUnloadableIsRefused) {
  const char *two_groups = "[first]\nk=v\n[second]\nk=v\n";
  const struct {
    const char *what;
    const char *content;
    std::function<gint(ZvConf *)> write;
    // For rows that go through put() this is ZV_CONF_OK even when the name is refused, so there
    // the refusal shows only in expected.
    gint rc;
    const char *group;
    const char *expected; // Encoding of group in the saved file
  } cases[] = {
      {"add string to first group", two_groups,
       [](ZvConf *c) {
         return zv_conf_add_grp_str_value(c, "first", "Encoding", "latin1");
       },
       ZV_CONF_ERROR, "first", "<none>"},
      {"add float to first group", two_groups,
       [](ZvConf *c) {
         // The rule looks at the text that would be stored, whatever the type of the call, and a
         // number is not UTF-8.
         return zv_conf_add_grp_float_value(c, "first", "Encoding", 8.0f);
       },
       ZV_CONF_ERROR, "first", "<none>"},
      {"add empty to first group", two_groups,
       [](ZvConf *c) { return put(c, "first", "Encoding"); }, ZV_CONF_OK,
       "first", "<none>"},
      {"add empty to a new first group", "",
       [](ZvConf *c) { return put(c, "only", "Encoding"); }, ZV_CONF_OK, "only",
       "<none>"},
      {"set string in first group", "[first]\nEncoding=UTF-8\n",
       [](ZvConf *c) {
         // The leading blank makes the value differ from UTF-8. The key exists, so the set passes
         // the existence rule and is refused for its value alone, leaving the old one in place.
         return zv_conf_set_grp_str_value(c, "first", "Encoding", " UTF-8");
       },
       ZV_CONF_ERROR, "first", "UTF-8"},
      {"set int in first group", "[first]\nEncoding=UTF-8\n",
       [](ZvConf *c) {
         return zv_conf_set_grp_int_value(c, "first", "Encoding", 8);
       },
       ZV_CONF_ERROR, "first", "UTF-8"},
      {"add UTF-8 to first group", two_groups,
       [](ZvConf *c) {
         // Letter case does not matter in the value, and the file keeps the spelling that was
         // passed in.
         return zv_conf_add_grp_str_value(c, "first", "Encoding", "utf-8");
       },
       ZV_CONF_OK, "first", "utf-8"},
      {"add to second group", two_groups,
       [](ZvConf *c) {
         // Only the first group of the file is restricted, so the same key and value are accepted
         // in the second.
         return zv_conf_add_grp_str_value(c, "second", "Encoding", "latin1");
       },
       ZV_CONF_OK, "second", "latin1"},
      {"add empty to a new later group", two_groups,
       [](ZvConf *c) { return put(c, "third", "Encoding"); }, ZV_CONF_OK,
       "third", ""},
      {"other case of the name", two_groups,
       [](ZvConf *c) {
         return zv_conf_add_grp_str_value(c, "first", "encoding", "latin1");
       },
       ZV_CONF_OK, "first", "<none>"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "enc" + std::to_string(n++) + ".conf";
    ZvConf *conf = registered(name, c.content);
    EXPECT_EQ(c.write(conf), c.rc);
    ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
    GKeyFilePtr saved =
        raw_load(dir.file(name)); // fails the test if unloadable
    ASSERT_TRUE(saved);
    EXPECT_EQ(raw_value(saved.get(), c.group, "Encoding"), c.expected);
    // GLib has loaded the saved file above; this confirms that the library can load it again
    // through the same handle.
    EXPECT_TRUE(zv_conf_reload(conf));
  }
}

TEST_F(Writes, NullArgumentsFailWithACritical) {
  AllowCriticals allow;
  ZvConf *conf = registered("null.conf", "[g]\nk=v\n");
  // Each call has exactly one null argument and is otherwise valid: the sets name the existing k
  // and the adds the absent n. The null is therefore the only reason for a refusal.
  const gint results[] = {
      zv_conf_set_grp_str_value(nullptr, "g", "k", "v"),
      zv_conf_set_grp_str_value(conf, nullptr, "k", "v"),
      zv_conf_set_grp_str_value(conf, "g", nullptr, "v"),
      zv_conf_set_grp_str_value(conf, "g", "k", nullptr),
      zv_conf_set_grp_int_value(nullptr, "g", "k", 1),
      zv_conf_set_grp_int_value(conf, nullptr, "k", 1),
      zv_conf_set_grp_int_value(conf, "g", nullptr, 1),
      zv_conf_set_grp_uint_value(nullptr, "g", "k", 1u),
      zv_conf_set_grp_uint_value(conf, nullptr, "k", 1u),
      zv_conf_set_grp_uint_value(conf, "g", nullptr, 1u),
      zv_conf_set_grp_float_value(nullptr, "g", "k", 1.0f),
      zv_conf_set_grp_float_value(conf, nullptr, "k", 1.0f),
      zv_conf_set_grp_float_value(conf, "g", nullptr, 1.0f),
      zv_conf_add_grp_str_value(nullptr, "g", "n", "v"),
      zv_conf_add_grp_str_value(conf, nullptr, "n", "v"),
      zv_conf_add_grp_str_value(conf, "g", nullptr, "v"),
      zv_conf_add_grp_str_value(conf, "g", "n", nullptr),
      zv_conf_add_grp_float_value(nullptr, "g", "n", 1.0f),
      zv_conf_add_grp_float_value(conf, nullptr, "n", 1.0f),
      zv_conf_add_grp_float_value(conf, "g", nullptr, 1.0f),
  };
  for (gint rc : results)
    EXPECT_EQ(rc, ZV_CONF_ERROR);
  zv_conf_add_param_to_grp(nullptr, "g", "n");
  zv_conf_add_param_to_grp(conf, nullptr, "n");
  zv_conf_add_param_to_grp(conf, "g", nullptr);
  // One critical for each call: the 20 results plus the three void puts make 23. For the puts,
  // which return nothing, this count and the unchanged file are the only evidence.
  EXPECT_EQ(logs.criticals(), std::size(results) + 3);

  // The save also shows that the handle still works after all the rejected calls.
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  EXPECT_EQ(read_file(dir.file("null.conf")), "[g]\nk=v\n");
}

} // namespace
