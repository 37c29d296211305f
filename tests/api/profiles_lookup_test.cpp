// Profile lookup: counting, the limit, token tests, finding a profile by
// "Token" or "Name", and reading a profile's setting by token.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"

#include <optional>

using namespace zvtest;

namespace {

// Each test writes a small key file, registers it and checks how the lookups treat it: which group
// they pick, what they return when nothing fits, and what they log. Strings handed back by the
// library go through one helper that frees them and turns null into an empty optional. Where a
// warning is expected, the same file is loaded a second time with plain GLib, and GLib's own error
// for the same read supplies the expected text. The log is part of the result, since a quiet miss
// and a failed read can return the same value.
class ProfileLookup : public ZvTest {};

// Takes ownership of the string, so each lookup result can be compared inline without leaking.
// Null becomes nullopt, which keeps "nothing found" distinct from an empty string.
std::optional<std::string> take(gchar *text) {
  const GCharPtr owned(text);
  if (!owned)
    return std::nullopt;
  // The copy is made before the owner goes out of scope and frees the text.
  return std::string(owned.get());
}

// The three membership tests differ on purpose: counting ignores case, finding
// needs the exact prefix followed by '.', the token test needs the exact
// group name and "Token" value.
TEST_F(ProfileLookup, CountIgnoresCaseButFindDoesNot) {
  ZvConf *conf = registered("a.conf", "[p]\nMaxGroups=9\n"
                                      "[p.a]\nToken=a\n"
                                      "[P.b]\nToken=b\n"
                                      "[pa.c]\nToken=c\n"
                                      "[q.d]\nToken=d\n");
  // Counts [p.a] and [P.b]. The bare [p] has no '.' after the prefix, and [pa.c] has another
  // character there.
  EXPECT_EQ(zv_conf_get_group_size(conf, "p"), 2u);
  EXPECT_EQ(zv_conf_get_group_size(conf, "P"), 2u);
  EXPECT_EQ(zv_conf_get_group_size(conf, "pa"), 1u);
  EXPECT_EQ(zv_conf_get_group_size(conf, "x"), 0u);

  EXPECT_EQ(take(zv_conf_find_grp_by_token(conf, "p", "a")), "p.a");
  // [P.b] was counted for "p" above, yet its Token cannot be found through "p", only through "P"
  // as the next line shows.
  EXPECT_EQ(take(zv_conf_find_grp_by_token(conf, "p", "b")), std::nullopt);
  EXPECT_EQ(take(zv_conf_find_grp_by_token(conf, "P", "b")), "P.b");
  // [pa.c] begins with "p" but the next character is not '.'.
  EXPECT_EQ(take(zv_conf_find_grp_by_token(conf, "p", "c")), std::nullopt);
  EXPECT_EQ(take(zv_conf_find_grp_by_token(conf, "pa", "c")), "pa.c");

  EXPECT_TRUE(zv_conf_exists_token(conf, "p", "a"));
  // Token b does exist, but in [P.b]; the test wants a group spelled exactly [p.b].
  EXPECT_FALSE(zv_conf_exists_token(conf, "p", "b"));
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(ProfileLookup, CountMatchesTheLongerPrefixByteForByte) {
  // The count compares in place; it must give what comparing against the
  // built "<prefix>." string gives, also for names shorter than that.
  ZvConf *conf = registered("a.conf", "[p]\n[p.]\n[p.x.y]\n[P.Z]\n[pp.q]\n"
                                      "[p-x]\n[\xc3\xa9.x]\n[\xc3\x89.x]\n");
  // For "p" the matches are [p.], [p.x.y] and [P.Z], so an empty profile name counts too. For
  // "p.x" the longer prefix is "p.x.", which only [p.x.y] starts with. For "pp.q" the group of
  // that very name is one byte shorter than "pp.q." and must not count.
  struct Case {
    const char *prefix;
    guint count;
  } const cases[] = {
      {"p", 3},   {"p.x", 1},  {"pp", 1},
      {"p.", 0},  {"", 0},     {"\xc3\xa9", 1}, // no case folding beyond ASCII
      {"P.x", 1}, {"pp.q", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(zv_conf_get_group_size(conf, c.prefix), c.count);
  }
}

TEST_F(ProfileLookup, TokenTestNeedsExactGroupAndTokenValue) {
  ZvConf *conf = registered("a.conf", "[p.a]\nToken=b\n"
                                      "[p.c]\nName=c\n"
                                      "[p.d]\nToken=D\n"
                                      "[p.e]\nToken=e\n"
                                      "[p.x.y]\nToken=x.y\n"
                                      "[p.s p]\nToken=\\ss p\n");
  // Token d fails because [p.d] holds D, and D fails because there is no group [p.D]: both halves
  // are compared with case. Token x.y shows that a token may itself contain a '.'.
  struct Case {
    const char *token;
    bool exists;
  } const cases[] = {
      {"a", false}, // group exists, its Token is b
      {"b", false}, // the Token value exists, its group is p.a
      {"c", false}, // no Token key
      {"d", false},  {"D", false}, {"e", true},    {"E", false},
      {"x.y", true}, {"x", false}, {"s p", false}, // group [p.s p] holds the
                                                   // unescaped token " s p"
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(zv_conf_exists_token(conf, "p", c.token), c.exists);
  }
  // The same token b that the token test rejects is found here, because the find looks at the
  // Token value and ignores the rest of the group name.
  EXPECT_EQ(take(zv_conf_find_grp_by_token(conf, "p", "b")), "p.a");
  EXPECT_EQ(take(zv_conf_find_grp_by_token(conf, "p", "x.y")), "p.x.y");
  // The find compares the unescaped value.
  EXPECT_EQ(take(zv_conf_find_grp_by_token(conf, "p", " s p")), "p.s p");
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(ProfileLookup, FindReturnsTheFirstMatchInFileOrder) {
  ZvConf *conf = registered("a.conf", "[p.z]\nToken=z\nName=Kitchen\n"
                                      "[p.a]\nToken=a\nName=Kitchen\n"
                                      "[p.b]\nToken=b\nName=kitchen\n");
  // Both [p.z] and [p.a] carry this name. The file lists p.z first, so it wins, where a sorted
  // search would give p.a.
  EXPECT_EQ(take(zv_conf_find_grp_by_name(conf, "p", "Kitchen")), "p.z");
  // Passes over the two earlier "Kitchen" profiles, so the value comparison is case-sensitive.
  EXPECT_EQ(take(zv_conf_find_grp_by_name(conf, "p", "kitchen")), "p.b");
  EXPECT_EQ(take(zv_conf_find_grp_by_name(conf, "p", "Hall")), std::nullopt);
  // "Name" and "Token" are separate keys.
  EXPECT_EQ(take(zv_conf_find_grp_by_name(conf, "p", "a")), std::nullopt);
}

TEST_F(ProfileLookup, MaxGroupsReadsTheIntegerOrLogsGLibsMessage) {
  const std::string content = "[p]\nMaxGroups=5\n[q]\nMaxGroups=-1\n"
                              "[r]\nMaxGroups=5x\n[s]\nOther=1\n"
                              "[t]\nMaxGroups=-7\n";
  ZvConf *conf = registered("a.conf", content);
  // A separate copy of the same file, read by GLib directly, so the expected messages follow the
  // installed GLib instead of being spelled out here.
  GKeyFilePtr oracle = raw_load(dir.file("a.conf"));
  // A result of -1 is ambiguous: [q] really stores -1, while [r], [s] and the missing group fail
  // with it. Only the warning tells them apart, hence the third field.
  struct Case {
    const char *group;
    gint result;
    bool warns;
  } const cases[] = {
      {"p", 5, false}, {"q", -1, false}, {"t", -7, false},
      {"r", -1, true}, {"s", -1, true},  {"missing", -1, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.group);
    // Drops the previous case's warning, so the comparison below sees this case alone.
    logs.clear();
    EXPECT_EQ(zv_conf_get_max_group_size(conf, c.group), c.result);
    std::vector<std::string> expected;
    if (c.warns) {
      // GLib requires the error pointer to be null before the call, so each case starts with a
      // fresh one.
      GError *error = nullptr;
      g_key_file_get_integer(oracle.get(), c.group, "MaxGroups", &error);
      expected.push_back(glib_message(error));
    }
    EXPECT_EQ(logs.warnings(), expected);
  }
}

TEST_F(ProfileLookup, StringByTokenReadsTheFoundProfile) {
  ZvConf *conf = registered("a.conf", "[p.a]\nToken=b\nPort=1\n"
                                      "[p.b]\nToken=a\nPort=2\n"
                                      "[p.c]\nToken=c\nText=l1\\nl2\n"
                                      "[p.d]\nToken=d\nBad=x\\qy\n");
  // Found by the Token value, not by the group name.
  EXPECT_EQ(take(zv_conf_get_str_value_by_token(conf, "p", "Port", "a")), "2");
  EXPECT_EQ(take(zv_conf_get_str_value_by_token(conf, "p", "Text", "c")),
            "l1\nl2");
  // [p.c] is found but has no Port, and this is as quiet as an unknown token: the log is still
  // empty below.
  EXPECT_EQ(take(zv_conf_get_str_value_by_token(conf, "p", "Port", "c")),
            std::nullopt);
  EXPECT_EQ(take(zv_conf_get_str_value_by_token(conf, "p", "Port", "zz")),
            std::nullopt);
  EXPECT_EQ(take(zv_conf_get_str_value_by_token(conf, "P", "Port", "a")),
            std::nullopt);
  EXPECT_TRUE(logs.messages().empty());

  // A bad escape sequence: GLib's message, and GLib's partial text handed on.
  GKeyFilePtr oracle = raw_load(dir.file("a.conf"));
  GError *error = nullptr;
  gchar *partial = g_key_file_get_string(oracle.get(), "p.d", "Bad", &error);
  ASSERT_NE(error, nullptr);
  // Both sides go through the helper, so the check compares the text by content and would also
  // hold if both were null.
  EXPECT_EQ(take(zv_conf_get_str_value_by_token(conf, "p", "Bad", "d")),
            take(partial));
  EXPECT_EQ(logs.warnings(), std::vector<std::string>{glib_message(error)});
}

TEST_F(ProfileLookup, NumbersByTokenConvertLikeThePlainReaders) {
  ZvConf *conf = registered("a.conf", "[p.a]\nToken=a\nN=42\nF=0.1\nX=7up\n");
  gint n = -5;
  gfloat f = -5;
  EXPECT_TRUE(zv_conf_get_int_value_by_token(conf, "p", "N", "a", &n));
  EXPECT_EQ(n, 42);
  EXPECT_TRUE(zv_conf_get_float_value_by_token(conf, "p", "F", "a", &f));
  // The stored value must be the float nearest to 0.1, which is why it is compared with 0.1f and
  // not the double 0.1.
  EXPECT_EQ(f, 0.1f);

  // Not found: FALSE, the value untouched, no message.
  struct Missing {
    const char *prefix;
    const char *key;
    // Covers an unknown token, a found profile without the key, null prefix and token singly and
    // together, and a prefix with no profiles.
    const char *token;
  } const missing[] = {{"p", "N", "b"},         {"p", "Nope", "a"},
                       {nullptr, "N", "a"},     {"p", "N", nullptr},
                       {nullptr, "N", nullptr}, {"q", "N", "a"}};
  for (const auto &m : missing) {
    // A std::string cannot be built from a null pointer, so null prefixes and tokens are replaced
    // by text; the key is non-null in every row.
    SCOPED_TRACE(std::string(m.prefix ? m.prefix : "(null)") + "/" + m.key +
                 "/" + (m.token ? m.token : "(null)"));
    n = -5;
    f = -5;
    EXPECT_FALSE(
        zv_conf_get_int_value_by_token(conf, m.prefix, m.key, m.token, &n));
    EXPECT_FALSE(
        zv_conf_get_float_value_by_token(conf, m.prefix, m.key, m.token, &f));
    EXPECT_EQ(n, -5);
    EXPECT_EQ(f, -5);
  }
  EXPECT_TRUE(logs.messages().empty());

  // Not a number: GLib's message, 0 stored, FALSE.
  GKeyFilePtr oracle = raw_load(dir.file("a.conf"));
  GError *int_error = nullptr;
  GError *float_error = nullptr;
  g_key_file_get_integer(oracle.get(), "p.a", "X", &int_error);
  g_key_file_get_double(oracle.get(), "p.a", "X", &float_error);
  // Both variables still hold -5 from the last loop pass, so the zeros checked below prove that a
  // failed conversion writes to the output, unlike a miss.
  EXPECT_FALSE(zv_conf_get_int_value_by_token(conf, "p", "X", "a", &n));
  EXPECT_FALSE(zv_conf_get_float_value_by_token(conf, "p", "X", "a", &f));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(f, 0);
  // The order matters: the integer read ran first, so its message comes first.
  EXPECT_EQ(logs.warnings(),
            (std::vector<std::string>{glib_message(int_error),
                                      glib_message(float_error)}));
}

TEST_F(ProfileLookup, NullPrefixTokenOrNameIsAPlainNotFound) {
  // Token, Name and K all have values that would match, so only the null argument can cause each
  // miss.
  ZvConf *conf = registered("a.conf", "[p.a]\nToken=a\nName=n\nK=v\n");
  EXPECT_FALSE(zv_conf_exists_token(conf, nullptr, "a"));
  EXPECT_FALSE(zv_conf_exists_token(conf, "p", nullptr));
  EXPECT_FALSE(zv_conf_exists_token(conf, nullptr, nullptr));
  EXPECT_EQ(zv_conf_find_grp_by_name(conf, nullptr, "n"), nullptr);
  EXPECT_EQ(zv_conf_find_grp_by_name(conf, "p", nullptr), nullptr);
  EXPECT_EQ(zv_conf_find_grp_by_token(conf, nullptr, "a"), nullptr);
  EXPECT_EQ(zv_conf_find_grp_by_token(conf, "p", nullptr), nullptr);
  EXPECT_EQ(zv_conf_get_str_value_by_token(conf, nullptr, "K", "a"), nullptr);
  EXPECT_EQ(zv_conf_get_str_value_by_token(conf, "p", "K", nullptr), nullptr);
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(ProfileLookup, OtherNullArgumentsFailWithACritical) {
  ZvConf *conf = registered("a.conf", "[p]\nMaxGroups=3\n[p.a]\nToken=a\n");
  AllowCriticals allow;
  gint n = 7;
  gfloat f = 7;
  EXPECT_EQ(zv_conf_get_group_size(nullptr, "p"), 0u);
  EXPECT_EQ(zv_conf_get_group_size(conf, nullptr), 0u);
  EXPECT_EQ(zv_conf_get_max_group_size(nullptr, "p"), -1);
  // [p] holds MaxGroups=3, but a null group still gives -1, the same value as a failed read.
  EXPECT_EQ(zv_conf_get_max_group_size(conf, nullptr), -1);
  EXPECT_FALSE(zv_conf_exists_token(nullptr, "p", "a"));
  EXPECT_EQ(zv_conf_find_grp_by_name(nullptr, "p", "a"), nullptr);
  EXPECT_EQ(zv_conf_find_grp_by_token(nullptr, "p", "a"), nullptr);
  EXPECT_EQ(zv_conf_get_str_value_by_token(conf, "p", nullptr, "a"), nullptr);
  EXPECT_FALSE(zv_conf_get_int_value_by_token(conf, "p", nullptr, "a", &n));
  // No profile here has a key K, so FALSE alone would also fit a plain miss. The count of 12
  // criticals, one per call, shows that the null output pointer itself was refused.
  EXPECT_FALSE(zv_conf_get_int_value_by_token(conf, "p", "K", "a", nullptr));
  EXPECT_FALSE(zv_conf_get_float_value_by_token(conf, "p", nullptr, "a", &f));
  EXPECT_FALSE(zv_conf_get_float_value_by_token(conf, "p", "K", "a", nullptr));
  EXPECT_EQ(logs.criticals(), 12u);
  // The calls with a null key were given these variables and must leave them as they were, not
  // store 0.
  EXPECT_EQ(n, 7);
  EXPECT_EQ(f, 7);
}

} // namespace
