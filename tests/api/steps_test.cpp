// The steps that the library's write, deletion and profile functions and the
// zvconf tool share: the verdict of each rule with its reason, and the forms
// a write stores, against raw GLib. Below the C interface on purpose: the
// reasons reach people only through the tool, and thousands of values are
// compared with GLib's setters without a save for each.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/names.hpp"

#include <cfloat>
#include <climits>
#include <cmath>
#include <random>
#include <set>
#include <string>

#include "profiles/steps.hpp"
#include "values/steps.hpp"

using namespace zvtest;
using zvconf_impl::Verdict;

namespace {

// A parse error is recorded as a failure but does not stop the test, so the caller still gets a
// key file, holding whatever was loaded before the error. The length -1 means that content ends at
// its NUL.
GKeyFilePtr key_file(const char *content) {
  GKeyFilePtr kf(g_key_file_new());
  EXPECT_TRUE(g_key_file_load_from_data(kf.get(), content, -1, G_KEY_FILE_NONE,
                                        nullptr));
  return kf;
}

std::string raw(GKeyFile *kf, const char *group, const char *key) {
  GCharPtr value(g_key_file_get_value(kf, group, key, nullptr));
  return value ? value.get() : "<none>";
}

// GLib writes the groups in their order and puts a blank line between them, so the result can
// differ from the text that was loaded even when nothing was changed.
std::string text(GKeyFile *kf) {
  GCharPtr data(g_key_file_to_data(kf, nullptr, nullptr));
  return data.get();
}

// Some names break more than one rule, and their rows fix which reason wins: "Name[d=e]" answers
// key_equals and "Name[d\x01]" key_control, not key_locale. "trail [de]" is key_blank because the
// blank before the bracket ends the untranslated name.
TEST(Steps, EveryRefusedNameHasTheReasonOfItsRule) {
  const struct {
    const char *key;
    Verdict verdict;
  } keys[] = {
      {"", Verdict::key_empty},
      {"a=b", Verdict::key_equals},
      {"=", Verdict::key_equals},
      {"a[b", Verdict::key_bracket},
      {"a]b", Verdict::key_bracket},
      {"[a]", Verdict::key_bracket},
      {"Name[de", Verdict::key_bracket},
      {"Name[de]x", Verdict::key_bracket},
      {"Name[de][fr]", Verdict::key_bracket},
      {"a\nb", Verdict::key_control},
      {"\tlead", Verdict::key_control},
      {"a\x7f", Verdict::key_control},
      {"Name[d\x01]", Verdict::key_control},
      {"Name[d=e]", Verdict::key_equals},
      {" lead", Verdict::key_blank},
      {"trail ", Verdict::key_blank},
      {"trail [de]", Verdict::key_blank},
      {"#comment", Verdict::key_comment},
      {"Name[d e]", Verdict::key_locale},
      {"Name[\xff]", Verdict::key_locale},
  };
  for (const auto &k : keys) {
    // Printed with escapes, so that a control character or the invalid byte \xff stays readable in
    // a failure message.
    SCOPED_TRACE(testing::PrintToString(std::string(k.key)));
    EXPECT_EQ(zvconf_impl::key_verdict(k.key), k.verdict);
  }
  // The shared table of names no file can hold: each gets a reason.
  for (const std::string &name : kUnstorableKeys) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_TRUE(
        zvconf_impl::is_refused_key(zvconf_impl::key_verdict(name.c_str())));
  }
  // Only the kind of verdict is checked for the shared names; the exact reasons for groups follow
  // in the three lines after the loop.
  for (const std::string &name : kUnstorableGroups) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_TRUE(zvconf_impl::is_refused_group(
        zvconf_impl::group_verdict(name.c_str())));
  }
  EXPECT_EQ(zvconf_impl::group_verdict(""), Verdict::group_empty);
  EXPECT_EQ(zvconf_impl::group_verdict("a]b"), Verdict::group_bracket);
  EXPECT_EQ(zvconf_impl::group_verdict("a\tb"), Verdict::group_control);
  // The near misses of the refusals above: a blank inside a name, an empty locale in "Name[]", a
  // modifier after @ and letters beyond ASCII must all be accepted.
  for (const char *name : {"plain", "Name[de]", "Name[sr@latin]", "Name[]",
                           "in ner", "\xc3\x84rger"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(zvconf_impl::key_verdict(name), Verdict::done);
  }
}

TEST(Steps, EveryVerdictHasItsOwnText) {
  EXPECT_STREQ(zvconf_impl::verdict_text(Verdict::key_equals),
               "key names cannot contain ‘=’");
  EXPECT_STREQ(zvconf_impl::verdict_text(Verdict::value_form_feed),
               "values cannot start with a form feed");
  // insert() reports false for a text already in the set, so two verdicts that share a wording
  // fail here. The loop relies on the verdicts being numbered from 0 without gaps up to
  // verdict_count.
  std::set<std::string> texts;
  for (int v = 0; v < zvconf_impl::verdict_count; ++v) {
    const std::string t = zvconf_impl::verdict_text(static_cast<Verdict>(v));
    EXPECT_NE(t, "unknown verdict") << v;
    EXPECT_TRUE(texts.insert(t).second) << t;
  }
}

TEST(Steps, WriteRulesAnswerWithTheirReasonAndChangeNothingOnRefusal) {
  // The order of the groups matters: the Encoding rule concerns the first group, so the other
  // cases work in [g] and only the Encoding cases touch [first].
  const char *content = "[first]\nk=v\n[g]\nk=v\n";
  const struct {
    const char *what;
    // The lambdas capture nothing and so convert to plain function pointers; each gets its key
    // file from the loop, which parses a new one for every case.
    Verdict (*step)(GKeyFile *);
    Verdict verdict;
  } cases[] = {
      {"set in a missing group",
       [](GKeyFile *kf) { return zvconf_impl::set_step(kf, "none", "k", "x"); },
       Verdict::no_such_group},
      {"set a missing key",
       [](GKeyFile *kf) { return zvconf_impl::set_step(kf, "g", "new", 1); },
       Verdict::no_such_key},
      {"add an existing key",
       [](GKeyFile *kf) { return zvconf_impl::add_step(kf, "g", "k", "x"); },
       Verdict::already_there},
      {"add to a missing group",
       [](GKeyFile *kf) { return zvconf_impl::add_step(kf, "none", "n", 0.5); },
       Verdict::no_such_group},
      {"add a name with '='",
       [](GKeyFile *kf) { return zvconf_impl::add_step(kf, "g", "a=b", "x"); },
       Verdict::key_equals},
      {"set a form feed",
       [](GKeyFile *kf) { return zvconf_impl::set_step(kf, "g", "k", "\fx"); },
       Verdict::value_form_feed},
      {"put invalid UTF-8",
       [](GKeyFile *kf) {
         // The key n does not exist yet, so this also shows that a refused put leaves no empty key
         // behind. The z ends the hex escape, which would otherwise take in a following hex digit.
         return zvconf_impl::put_step(kf, "g", "n", "a\xffz");
       },
       Verdict::value_not_utf8},
      {"put a new group with a bracket",
       [](GKeyFile *kf) { return zvconf_impl::put_step(kf, "a]b", "k", "x"); },
       Verdict::group_bracket},
      {"put latin1 as the first group's Encoding",
       [](GKeyFile *kf) {
         return zvconf_impl::put_step(kf, "first", "Encoding", "latin1");
       },
       Verdict::encoding_first_group},
      {"put the empty Encoding that put_step never writes first",
       [](GKeyFile *kf) {
         return zvconf_impl::put_step(kf, "first", "Encoding", "");
       },
       Verdict::encoding_first_group},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    GKeyFilePtr kf = key_file(content);
    EXPECT_EQ(c.step(kf.get()), c.verdict);
    // Differs from content only by GLib's blank line between the groups. A group or key left over
    // from a refused write would show here.
    EXPECT_EQ(text(kf.get()), "[first]\nk=v\n\n[g]\nk=v\n");
  }
}

// Regression: a new key was created empty before it took its value, so the
// Encoding rule judged "" and refused an "Encoding" of UTF-8 in the first
// group.
TEST(Steps, APutCreatesTheKeyWithTheValueItWillHold) {
  GKeyFilePtr kf = key_file("[first]\nk=v\n");
  EXPECT_EQ(zvconf_impl::put_step(kf.get(), "first", "Encoding", "UTF-8"),
            Verdict::done);
  EXPECT_EQ(raw(kf.get(), "first", "Encoding"), "UTF-8");
  // With no group yet, the put creates [G], which thereby becomes the first group and falls under
  // the Encoding rule. The lower-case "utf-8" is accepted and stored as given, not normalised.
  GKeyFilePtr empty(g_key_file_new());
  EXPECT_EQ(zvconf_impl::put_step(empty.get(), "G", "Encoding", "utf-8"),
            Verdict::done);
  EXPECT_EQ(text(empty.get()), "[G]\nEncoding=utf-8\n");
}

TEST(Steps, OnlyTheKeyNamedEncodingIsHeldToUTF8) {
  // Beginnings of the name, a longer name, other letter cases and a translated form: a comparison
  // that stops early or ignores case would refuse one of these.
  for (const char *key : {"E", "En", "Enc", "Encodin", "Encodings", "EncodinG",
                          "encoding", "Encoding[de]"}) {
    SCOPED_TRACE(key);
    GKeyFilePtr kf = key_file("[first]\nk=v\n");
    EXPECT_EQ(zvconf_impl::put_step(kf.get(), "first", key, "latin1"),
              Verdict::done);
    EXPECT_EQ(raw(kf.get(), "first", key), "latin1");
  }
}

// Regression: a float was range-checked before it was narrowed, so the text
// FLT_MAX prints as (3.4028235e38, a little above it) was refused.
TEST(Steps, ADoubleThatRoundsToAFiniteFloatIsTaken) {
  // What counts is the value after rounding to float. The limit lies halfway between FLT_MAX and
  // 2^128, at about 3.40282357e38: 3.4028235e38 is below it and rounds down to FLT_MAX, while
  // 3.4028236e38 is above it and would become infinite.
  const struct {
    double number;
    Verdict verdict;
    float narrowed;
  } cases[] = {
      {3.4028235e38, Verdict::done, FLT_MAX},
      {-3.4028235e38, Verdict::done, -FLT_MAX},
      {static_cast<double>(FLT_MAX), Verdict::done, FLT_MAX},
      {0.1, Verdict::done, 0.1f},
      {3.4028236e38, Verdict::value_out_of_range, 0},
      {1e39, Verdict::value_out_of_range, 0},
      {HUGE_VAL, Verdict::value_out_of_range, 0},
      {NAN, Verdict::value_out_of_range, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.number);
    // 7 is no case's result, so finding it afterwards proves that a refusal left the output alone.
    float out = 7;
    EXPECT_EQ(zvconf_impl::narrow_float(c.number, &out), c.verdict);
    EXPECT_EQ(out, c.verdict == Verdict::done ? c.narrowed : 7);
  }
}

// The steps write a string's escaped form themselves, in the pass that
// checks it: it must be GLib's, byte for byte.
TEST(Steps, StringsAreStoredInTheFormGLibsSetterStores) {
  // Blanks are escaped only at the start: "  lead" is stored as \s\slead, while "trail " keeps its
  // blank. Backslashes and line ends are escaped everywhere, so the 300 backslashes double in
  // length and test the growth of the result.
  std::vector<std::string> values = {"",
                                     " ",
                                     "  lead",
                                     "\tlead",
                                     " \t mixed",
                                     "trail ",
                                     "a\\b",
                                     "\\",
                                     "\n",
                                     "\n lead",
                                     "a\n b",
                                     "\r\n",
                                     " \\ x",
                                     "x\ty",
                                     "\x01",
                                     "\xc3\xa4",
                                     " \xc3\xa4",
                                     "a;b,c=d",
                                     "#not a comment",
                                     std::string(127, ' '),
                                     std::string(300, '\\'),
                                     std::string(64, '\n') + "x"};
  // And random ones over the bytes that matter, long ones included.
  std::mt19937 random(18);
  // \xc3 and \xa4 are drawn separately, and only the pair in this order is valid UTF-8, so the
  // random values include many that must be refused. The generator's fixed seed gives the same
  // values on each run.
  const std::string bytes = " \t\n\r\\a;=#\x01\f\xc3\xa4";
  for (int n = 0; n < 3000; ++n) {
    std::string value;
    // Every 50th value may have up to 299 bytes, the others at most 11; a length of 0 gives the
    // empty string again.
    const int length = static_cast<int>(random() % (n % 50 == 0 ? 300 : 12));
    for (int i = 0; i < length; ++i)
      value += bytes[random() % bytes.size()];
    values.push_back(value);
  }
  int compared = 0;
  for (const std::string &value : values) {
    SCOPED_TRACE(testing::PrintToString(value));
    // The expected answer is worked out here without the library. A form feed is refused only as
    // the first byte, so "a\fb" counts as storable.
    const bool storable =
        g_utf8_validate(value.c_str(), -1, nullptr) && value.c_str()[0] != '\f';
    GKeyFilePtr glib = key_file("[g]\nk=old\n");
    g_key_file_set_string(glib.get(), "g", "k", value.c_str());
    GKeyFilePtr ours = key_file("[g]\nk=old\n");
    const Verdict verdict =
        zvconf_impl::set_step(ours.get(), "g", "k", value.c_str());
    if (!storable) {
      EXPECT_TRUE(zvconf_impl::is_refused_value(verdict));
      EXPECT_EQ(raw(ours.get(), "g", "k"), "old");
      continue;
    }
    ++compared;
    ASSERT_EQ(verdict, Verdict::done);
    EXPECT_EQ(raw(ours.get(), "g", "k"), raw(glib.get(), "g", "k"));
  }
  // Guards against an empty success: if nearly all values were skipped as not storable, the loop
  // would pass without having compared much.
  EXPECT_GT(compared, 1000);
}

TEST(Steps, IntegersAreStoredInTheFormGLibsSetterStores) {
  // INT_MIN has no positive counterpart in a gint, so code that negates first and then writes
  // digits would overflow on it. The round numbers check that zeros at the end are kept.
  for (gint number : {0, 1, -1, 7, 10, -10, 12345, 2147483647, INT_MIN,
                      INT_MIN + 1, 1000000000, -999999999}) {
    SCOPED_TRACE(number);
    GKeyFilePtr glib = key_file("[g]\nk=0\n");
    g_key_file_set_integer(glib.get(), "g", "k", number);
    GKeyFilePtr ours = key_file("[g]\nk=0\n");
    ASSERT_EQ(zvconf_impl::set_step(ours.get(), "g", "k", number),
              Verdict::done);
    EXPECT_EQ(raw(ours.get(), "g", "k"), raw(glib.get(), "g", "k"));
  }
}

// How many lines of group are named key, as GLib lists them.
guint key_copies(GKeyFile *kf, const gchar *group, const gchar *key) {
  zvconf_impl::GStrvPtr keys(g_key_file_get_keys(kf, group, nullptr, nullptr));
  guint copies = 0;
  // GLib returns a null list for a missing group, which counts as 0 copies.
  for (gchar **name = keys.get(); name != nullptr && *name != nullptr; ++name)
    copies += std::strcmp(*name, key) == 0;
  return copies;
}

TEST(Steps, RemovingAKeyWrittenTwiceLeavesItsEarlierLine) {
  GKeyFilePtr kf = key_file("[g]\nk=1\nk=2\nother=3\n");
  EXPECT_EQ(key_copies(kf.get(), "g", "k"), 2u);
  GErrorOut error;
  EXPECT_EQ(zvconf_impl::remove_key_step(kf.get(), "g", "k", error),
            Verdict::done);
  EXPECT_FALSE(error);
  EXPECT_EQ(key_copies(kf.get(), "g", "k"), 1u);
  // One line named k is still listed, yet the key is not found: GLib looks keys up in a table with
  // one entry per name, apart from its list of lines, and the first removal took that entry.
  EXPECT_EQ(zvconf_impl::remove_key_step(kf.get(), "g", "k", error),
            Verdict::no_such_key);
  ASSERT_TRUE(error);
  EXPECT_EQ(error.get()->code, G_KEY_FILE_ERROR_KEY_NOT_FOUND);
  EXPECT_EQ(zvconf_impl::remove_key_step(kf.get(), "none", "k", error),
            Verdict::no_such_group);
  // The same object held the reason of the previous call, so this also checks that an old error
  // does not survive into a call that reports a missing group by its verdict alone.
  EXPECT_FALSE(error);
  EXPECT_EQ(zvconf_impl::remove_group_step(kf.get(), "none"),
            Verdict::no_such_group);
  // Without [a], [b] would become the first group, and GLib refuses to load a file whose first
  // group names an encoding other than UTF-8. The removal is refused so that the file can still be
  // read.
  GKeyFilePtr encodings = key_file("[a]\nk=1\n[b]\nEncoding=latin1\n");
  EXPECT_EQ(zvconf_impl::remove_group_step(encodings.get(), "a"),
            Verdict::encoding_next_group);
  EXPECT_TRUE(g_key_file_has_group(encodings.get(), "a"));
}

TEST(Steps, ProfileCreationAnswersWhyNoProfileWasMade) {
  const gchar *no_keys[] = {nullptr};
  // The refused name comes second, so the unchanged text checked below shows that nothing stays
  // behind for the good name before it.
  const gchar *bad_keys[] = {"ok", "a=b", nullptr};
  // The error is set only where GLib itself could not read MaxGroups, as the key is missing or no
  // number. With -1 the reading succeeds and the step refuses the value, so the verdict is the
  // same but the error stays empty.
  const struct {
    const char *what;
    const char *content;
    const char *token;
    const gchar *const *keys;
    Verdict verdict;
    bool error; // GLib's reason in the error
  } cases[] = {
      {"no collection", "[x]\n", nullptr, no_keys, Verdict::no_limit, true},
      {"MaxGroups not a number", "[p]\nMaxGroups=many\n", nullptr, no_keys,
       Verdict::no_limit, true},
      {"MaxGroups -1", "[p]\nMaxGroups=-1\n", nullptr, no_keys,
       Verdict::no_limit, false},
      {"full", "[p]\nMaxGroups=1\n[p.t0]\nToken=t0\n", nullptr, no_keys,
       Verdict::full, false},
      {"token taken", "[p]\nMaxGroups=5\n[p.a]\nToken=a\n", "a", no_keys,
       Verdict::already_there, false},
      {"refused key", "[p]\nMaxGroups=5\n", "b", bad_keys, Verdict::key_equals,
       false},
      {"made", "[p]\nMaxGroups=5\n", nullptr, no_keys, Verdict::done, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    GKeyFilePtr kf = key_file(c.content);
    // Taken from GLib's own output rather than from c.content, so that its formatting cannot pass
    // for a change.
    const std::string before = text(kf.get());
    GErrorOut why;
    gchar *token = nullptr;
    EXPECT_EQ(zvconf_impl::create_profile_step(kf.get(), "p", "t", c.token,
                                               "Name", c.keys, &token, why),
              c.verdict);
    // Takes ownership at once, so the token is freed whichever checks fail below; token itself
    // stays usable until the end of this round.
    GCharPtr owned(token);
    EXPECT_EQ(static_cast<bool>(why), c.error);
    if (c.verdict == Verdict::done) {
      // No token was given, so one is made from the prefix "t" and a number; with no profile there
      // yet, the number is 0.
      EXPECT_STREQ(token, "t0");
      EXPECT_EQ(raw(kf.get(), "p.t0", "Token"), "t0");
    } else {
      EXPECT_EQ(token, nullptr);
      EXPECT_EQ(text(kf.get()), before);
    }
  }
}

} // namespace
