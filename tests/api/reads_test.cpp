// Typed reads, key existence and key lists, with raw GLib as the oracle for
// what a failed conversion returns and says.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/oracle.hpp"

#include <cmath>
#include <cstring>
#include <random>

using namespace zvtest;

// What GLib's own check writes for a function of the library's signature;
// outside any namespace, as the critical names the function with its scope.
// With G_DISABLE_CHECKS, g_return_val_if_fail is compiled out, so the probe
// makes the call GLib's macro expands to itself: the comparison runs in
// that build too.
#ifdef G_DISABLE_CHECKS
#define PROBE_RETURN_VAL_IF_FAIL(expr, val)                                    \
  do {                                                                         \
    if (!(expr)) {                                                             \
      g_return_if_fail_warning(G_LOG_DOMAIN, G_STRFUNC, #expr);                \
      return (val);                                                            \
    }                                                                          \
  } while (0)
#else
// GLib's macro quotes the condition after this macro has expanded it, while the branch above
// quotes it as written. Both give the same text as long as the condition holds no macro: nullptr
// is a keyword and stays as it is, whereas NULL would be expanded here.
#define PROBE_RETURN_VAL_IF_FAIL(expr, val) g_return_val_if_fail(expr, val)
#endif
// In C++, G_STRFUNC can spell out the whole signature, so the parameter types here end up in the
// critical's text. They have to stay those of zv_conf_get_str_value, or the word for word
// comparison in RefusedArgumentGetsTheCriticalGLibsCheckWrites fails.
static gboolean get_str_probe(ZvConf *conf, const gchar *group,
                              const gchar *key, gchar **value) {
  // The condition is quoted in the message, so operand names and their order count as expected
  // output. The line breaks do not: turning the argument into a string reduces each run of white
  // space to one blank.
  PROBE_RETURN_VAL_IF_FAIL(conf != nullptr && group != nullptr &&
                               key != nullptr && value != nullptr,
                           FALSE);
  return TRUE;
}

namespace {

// Every kind of value the readers meet; one group without keys.
const char *const sample = "[types]\n"
                           "text=hello world\n"
                           "escaped=l1\\nl2\\s\\t\\\\\n"
                           "badescape=a\\qb\n"
                           "trailing=ab\\\n"
                           "int=42\n"
                           "intmin=-2147483648\n"
                           "intletters=12abc\n"
                           "intbig=2147483648\n"
                           "intsmall=-2147483649\n"
                           "float=0.1\n"
                           "floatint=3\n"
                           "floatbad=1.5x\n"
                           "yes=yes\n"
                           "no=no\n"
                           "Yes=Yes\n"
                           "true=true\n"
                           "one=1\n"
                           "yesblank=yes \n"
                           "empty=\n"
                           "[nokeys]\n";

// Selects the reader under test, the raw GLib getter used as its oracle, and the ReadCase field
// that holds the expected result: str for Str, number for the other three.
enum class Kind { Str, Int, Float, Bool };

// One row of the table: which value to read, what the reader returns, what it leaves in the
// out-parameter and what it logs.
struct ReadCase {
  Kind kind;
  const char *group;
  const char *key;
  // Compared for equality, so a reader has to return exactly TRUE or FALSE, not just some nonzero
  // value.
  gboolean found;
  // The value expected in *value afterwards. For Str null means "left as
  // it was"; for the numbers and Bool, leaving the sentinel is spelled out.
  const char *str;
  // A double holds every gint and every gfloat exactly, so one column serves three kinds. For
  // example, -2147483648.0 casts back to the smallest gint, and 0.1f widened here narrows to the
  // same float again.
  double number;
  // The warning: none, GLib's message for the same read, or our own.
  enum { None, GLibs, NotYesNo } warning;
};

// Exact as gint, gfloat and gboolean, and different from each result the table expects. A reader
// that stores 0 on failure can thus be told from one that stores nothing.
constexpr double untouched = 7777; // sentinel written before every read

// What raw GLib says when it reads the same value as the reader's kind (the
// yes/no reader reads a string first).
std::string glib_warning(GKeyFile *kf, const ReadCase &c) {
  // A fresh error for each call, as GLib requires the error location to be empty when a getter is
  // called.
  GErrorOut error;
  switch (c.kind) {
  case Kind::Str:
  case Kind::Bool: {
    // The text itself is not needed, but GLib can return a partly unescaped string together with
    // the error, and that string has to be freed.
    const GCharPtr text(g_key_file_get_string(kf, c.group, c.key, error.out()));
    break;
  }
  case Kind::Int:
    g_key_file_get_integer(kf, c.group, c.key, error.out());
    break;
  case Kind::Float:
    g_key_file_get_double(kf, c.group, c.key, error.out());
    break;
  }
  // A row marked GLibs whose value GLib converts without complaint is a mistake in the table. This
  // reports it, and the empty string returned below avoids reading a message from a null error.
  EXPECT_TRUE(error) << "raw GLib accepts " << c.key;
  return error ? error.get()->message : "";
}

class Reads : public ZvTest {};

TEST_F(Reads, TypedReadsConvertOrFailLikeGLib) {
  ZvConf *conf = registered("reads.conf", sample);
  // A second, independent parse of the same file, so the oracle works on the same bytes as the
  // handle without going through the library.
  GKeyFilePtr raw = raw_load(dir.file("reads.conf"));
  ASSERT_NE(raw, nullptr);

  // The rows tell two failures apart. A missing group or key leaves the out-parameter alone and
  // logs nothing. A failed number conversion stores 0 and logs GLib's message: 2147483648 is one
  // above the largest gint, so "intbig" expects 0, while "missing" expects 7777. The yes/no reader
  // keeps the sentinel in both situations. Names and values are case-sensitive, and the trailing
  // blank of "yesblank" counts as part of the value.
  const ReadCase cases[] = {
      {Kind::Str, "types", "text", TRUE, "hello world", 0, ReadCase::None},
      {Kind::Str, "types", "escaped", TRUE, "l1\nl2 \t\\", 0, ReadCase::None},
      {Kind::Str, "types", "empty", TRUE, "", 0, ReadCase::None},
      // GLib's partly unescaped text comes back with the error.
      {Kind::Str, "types", "badescape", FALSE, "a\\qb", 0, ReadCase::GLibs},
      {Kind::Str, "types", "trailing", FALSE, "ab", 0, ReadCase::GLibs},
      {Kind::Str, "types", "missing", FALSE, nullptr, 0, ReadCase::None},
      {Kind::Str, "absent", "text", FALSE, nullptr, 0, ReadCase::None},
      {Kind::Str, "Types", "text", FALSE, nullptr, 0, ReadCase::None},
      {Kind::Str, "types", "Text", FALSE, nullptr, 0, ReadCase::None},

      {Kind::Int, "types", "int", TRUE, nullptr, 42, ReadCase::None},
      {Kind::Int, "types", "intmin", TRUE, nullptr, -2147483648.0,
       ReadCase::None},
      {Kind::Int, "types", "intletters", FALSE, nullptr, 0, ReadCase::GLibs},
      {Kind::Int, "types", "intbig", FALSE, nullptr, 0, ReadCase::GLibs},
      {Kind::Int, "types", "intsmall", FALSE, nullptr, 0, ReadCase::GLibs},
      {Kind::Int, "types", "float", FALSE, nullptr, 0, ReadCase::GLibs},
      {Kind::Int, "types", "empty", FALSE, nullptr, 0, ReadCase::GLibs},
      {Kind::Int, "types", "missing", FALSE, nullptr, untouched,
       ReadCase::None},
      {Kind::Int, "absent", "int", FALSE, nullptr, untouched, ReadCase::None},

      {Kind::Float, "types", "float", TRUE, nullptr, 0.1f, ReadCase::None},
      {Kind::Float, "types", "floatint", TRUE, nullptr, 3, ReadCase::None},
      {Kind::Float, "types", "floatbad", FALSE, nullptr, 0, ReadCase::GLibs},
      {Kind::Float, "types", "text", FALSE, nullptr, 0, ReadCase::GLibs},
      {Kind::Float, "types", "missing", FALSE, nullptr, untouched,
       ReadCase::None},
      {Kind::Float, "absent", "float", FALSE, nullptr, untouched,
       ReadCase::None},

      {Kind::Bool, "types", "yes", TRUE, nullptr, TRUE, ReadCase::None},
      {Kind::Bool, "types", "no", TRUE, nullptr, FALSE, ReadCase::None},
      {Kind::Bool, "types", "Yes", FALSE, nullptr, untouched,
       ReadCase::NotYesNo},
      {Kind::Bool, "types", "true", FALSE, nullptr, untouched,
       ReadCase::NotYesNo},
      {Kind::Bool, "types", "one", FALSE, nullptr, untouched,
       ReadCase::NotYesNo},
      {Kind::Bool, "types", "yesblank", FALSE, nullptr, untouched,
       ReadCase::NotYesNo},
      {Kind::Bool, "types", "empty", FALSE, nullptr, untouched,
       ReadCase::NotYesNo},
      // The string read fails first: GLib's message, no yes/no warning.
      {Kind::Bool, "types", "badescape", FALSE, nullptr, untouched,
       ReadCase::GLibs},
      {Kind::Bool, "types", "missing", FALSE, nullptr, untouched,
       ReadCase::None},
      {Kind::Bool, "absent", "yes", FALSE, nullptr, untouched, ReadCase::None},
  };

  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.group) + "/" + c.key);
    // Each row is judged on its own messages; without this, the warnings of earlier rows would be
    // counted again.
    logs.clear();
    gboolean found = FALSE;
    switch (c.kind) {
    case Kind::Str: {
      // The array's address is the marker: comparing pointers shows whether *value was assigned at
      // all, even if the text stored happened to be equal. It lies on the stack and must not reach
      // g_free.
      gchar sentinel[] = "untouched";
      gchar *value = sentinel;
      found = zv_conf_get_str_value(conf, c.group, c.key, &value);
      if (c.str == nullptr) {
        EXPECT_EQ(value, sentinel);
      } else if (value == sentinel) {
        // Handled apart from the comparison below, because that branch takes ownership and would
        // free the stack array.
        ADD_FAILURE() << "*value left untouched";
      } else {
        // The reader's string belongs to the caller, also after a failed conversion: "badescape"
        // returns FALSE and still hands back text to free.
        const GCharPtr owned(value);
        EXPECT_STREQ(owned.get(), c.str);
      }
      break;
    }
    case Kind::Int: {
      gint value = static_cast<gint>(untouched);
      found = zv_conf_get_int_value(conf, c.group, c.key, &value);
      // For a missing key this expects 7777, for a failed conversion 0, so a reader that mixes up
      // the two cases fails here.
      EXPECT_EQ(value, static_cast<gint>(c.number));
      break;
    }
    case Kind::Float: {
      gfloat value = static_cast<gfloat>(untouched);
      found = zv_conf_get_float_value(conf, c.group, c.key, &value);
      // The nearest float to the stored double, not the double itself.
      EXPECT_EQ(value, static_cast<gfloat>(c.number));
      break;
    }
    case Kind::Bool: {
      gboolean value = static_cast<gboolean>(untouched);
      found = zv_conf_get_bool_value(conf, c.group, c.key, &value);
      // TRUE and FALSE were widened to 1.0 and 0.0 in the table and come back unchanged; rejected
      // values expect 7777.
      EXPECT_EQ(value, static_cast<gboolean>(c.number));
      break;
    }
    }
    EXPECT_EQ(found, c.found);

    // Stays empty for rows without a warning, so the comparison below also catches an unexpected
    // one.
    std::vector<std::string> expected;
    if (c.warning == ReadCase::GLibs)
      expected.push_back(glib_warning(raw.get(), c));
    else if (c.warning == ReadCase::NotYesNo)
      expected.emplace_back("Not a yes/no value");
    EXPECT_EQ(logs.warnings(), expected);
    // Counts messages of all levels, so something logged as a critical or as debug output fails
    // the row even when the warnings match.
    EXPECT_EQ(logs.messages().size(), expected.size());
  }
}

// Regression guard for the readers' own conversion of a stored value: on
// any text a file can hold, each typed read gives what GLib's getter gives,
// with GLib's words when it fails.
TEST_F(Reads, EveryStoredTextReadsAsGLibReadsIt) {
  // Fragments that mean little alone but form edge cases when joined: "2147483647" followed by "0"
  // overflows a gint, "1e-7" followed by "x" has trailing letters, and a lone backslash can end
  // the value or swallow the start of the next piece. No piece contains a newline, so a value
  // cannot run into the next key.
  const char *const pieces[] = {
      "0",       "7",        "9",    "-",         "+",          ".",   "e",
      "E",       "x",        " ",    "\t",        "\\",         "\\s", "\\n",
      "\\t",     "\\r",      "\\q",  "\\",        "inf",        "nan", "0x",
      "1e999",   "\xc3\xa4", "\xff", "123456789", "2147483647", "a",   "0.1",
      "3.14159", "1e-7",     "-0",   "99999999"};
  // The seed is fixed and the standard defines this generator's output, so each run builds the
  // same file and a failing key can be looked up again. The remainders below keep that property;
  // the standard distributions may differ between libraries.
  std::mt19937 rng(20270103);
  std::string content = "[g]\n";
  const int keys = 3000;
  for (int i = 0; i < keys; ++i) {
    std::string value;
    // Zero to four pieces. Zero gives a line such as "k5=", so empty values are covered as well.
    const int length = static_cast<int>(rng() % 5);
    for (int n = 0; n < length; ++n)
      value += pieces[rng() % std::size(pieces)];
    // The index makes each key unique; with duplicates, several indices would read one and the
    // same value.
    content += "k" + std::to_string(i) + "=" + value + "\n";
  }
  ZvConf *conf = registered("random.conf", content);
  GKeyFilePtr raw = raw_load(dir.file("random.conf"));
  ASSERT_NE(raw, nullptr);
  // Summed over the three reads of each key, so it can reach 9000 for 3000 keys.
  int failed_reads = 0;
  for (int i = 0; i < keys; ++i) {
    const std::string key = "k" + std::to_string(i);
    SCOPED_TRACE(key + " = " + raw_value(raw.get(), "g", key.c_str()));
    const char *k = key.c_str();
    {
      logs.clear();
      gchar *ours = nullptr;
      const gboolean found = zv_conf_get_str_value(conf, "g", k, &ours);
      // Takes over whatever the reader left: the full text, GLib's partial text after an error, or
      // null.
      const GCharPtr owned(ours);
      GErrorOut error;
      const GCharPtr glib(
          g_key_file_get_string(raw.get(), "g", k, error.out()));
      EXPECT_EQ(found, !error);
      // EXPECT_STREQ treats two null pointers as equal and null as different from "", so a read
      // for which GLib returns no string at all has to give null here too.
      EXPECT_STREQ(owned.get(), glib.get());
      EXPECT_EQ(logs.warnings(),
                error ? std::vector<std::string>{error.get()->message}
                      : std::vector<std::string>{});
      failed_reads += !found;
    }
    {
      logs.clear();
      // Each key exists in the file, so no read may leave this value standing: on a failed
      // conversion GLib returns 0, and the reader has to store that 0.
      gint ours = 7777;
      const gboolean found = zv_conf_get_int_value(conf, "g", k, &ours);
      GErrorOut error;
      const gint glib = g_key_file_get_integer(raw.get(), "g", k, error.out());
      EXPECT_EQ(found, !error);
      EXPECT_EQ(ours, glib);
      EXPECT_EQ(logs.warnings(),
                error ? std::vector<std::string>{error.get()->message}
                      : std::vector<std::string>{});
      failed_reads += !found;
    }
    {
      logs.clear();
      gfloat ours = 7777;
      const gboolean found = zv_conf_get_float_value(conf, "g", k, &ours);
      GErrorOut error;
      // GLib parses to double, so its result is narrowed in the same way before comparing.
      // Otherwise 0.1 as a float would differ from 0.1 as a double.
      const auto glib = static_cast<gfloat>(
          g_key_file_get_double(raw.get(), "g", k, error.out()));
      EXPECT_EQ(found, !error);
      // NaN never compares equal to itself, so two NaN results need a test of their own.
      // Infinities are covered by the plain comparison.
      EXPECT_TRUE(ours == glib || (std::isnan(ours) && std::isnan(glib)))
          << ours << " against " << glib;
      EXPECT_EQ(logs.warnings(),
                error ? std::vector<std::string>{error.get()->message}
                      : std::vector<std::string>{});
      failed_reads += !found;
    }
  }
  // Both kinds of answer were met often.
  EXPECT_GT(failed_reads, keys / 2);
  // Of the 9000 reads, more than 1500 and fewer than 7500 must fail. A change to the pieces that
  // makes nearly all values valid, or nearly all invalid, shows up here instead of quietly
  // weakening the comparison.
  EXPECT_LT(failed_reads, 3 * keys - keys / 2);
}

// Mixes reads that fail in different ways, then saves. A reader that wrote a default, a corrected
// value or a new group into the key file would change the saved text.
TEST_F(Reads, ReadsChangeNothing) {
  ZvConf *conf = registered("unchanged.conf", sample);
  gchar *text = nullptr;
  gint number = 0;
  gboolean flag = FALSE;
  zv_conf_get_str_value(conf, "types", "badescape", &text);
  // Ownership is taken before text is passed to another read. The later read of the absent group
  // leaves text as it was, so it still points to this same string, which must be freed once.
  const GCharPtr partial(text); // GLib's partial result of a failed read
  zv_conf_get_int_value(conf, "types", "intletters", &number);
  zv_conf_get_bool_value(conf, "types", "Yes", &flag);
  zv_conf_get_str_value(conf, "absent", "text", &text);
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);

  // The saved file is exactly what raw GLib makes of the original.
  GKeyFilePtr raw = raw_load(dir.write("oracle.conf", sample));
  // The comparison is with GLib's output for the sample, not with the sample itself, since saving
  // may lay out the text differently. The oracle is loaded from a file of its own because
  // unchanged.conf has been saved over by now.
  EXPECT_EQ(read_file(dir.file("unchanged.conf")), glib_text(raw.get()));
}

// Calls the yes/no reader directly on a GKeyFile, with no registration and no ZvConf involved.
TEST_F(Reads, BooleanReaderWorksOnABareKeyFile) {
  GKeyFilePtr kf(g_key_file_new());
  // A length of -1 tells GLib that the data ends at its null byte.
  ASSERT_TRUE(g_key_file_load_from_data(kf.get(), "[g]\na=yes\nb=no\nc=on\n",
                                        static_cast<gsize>(-1), G_KEY_FILE_NONE,
                                        nullptr));
  // Neither TRUE nor FALSE, so the first successful read visibly has to store something.
  gboolean value = 5;
  EXPECT_TRUE(get_boolean_param_value(kf.get(), "g", "a", &value));
  EXPECT_EQ(value, TRUE);
  EXPECT_TRUE(get_boolean_param_value(kf.get(), "g", "b", &value));
  EXPECT_EQ(value, FALSE);
  // The read of "b" left FALSE here. Without the reset, a failing read that stored FALSE would
  // look like one that stored nothing.
  value = 5;
  EXPECT_FALSE(get_boolean_param_value(kf.get(), "g", "c", &value));
  EXPECT_FALSE(get_boolean_param_value(kf.get(), "h", "a", &value));
  EXPECT_EQ(value, 5);
  // One warning for two failures: "on" is present but is not yes or no, while the missing group
  // "h" is reported by the return value alone.
  EXPECT_EQ(logs.warnings(), std::vector<std::string>{"Not a yes/no value"});
}

// Existence does not depend on the value: the empty one and the one with a bad escape both count
// as present. A group without keys answers the same as an absent group.
TEST_F(Reads, KeyExistsNeedsTheGroupAndTheKey) {
  ZvConf *conf = registered("exists.conf", sample);
  struct {
    const char *group, *key;
    gboolean exists;
  } const cases[] = {
      {"types", "text", TRUE},      {"types", "empty", TRUE},
      {"types", "badescape", TRUE}, {"types", "Text", FALSE},
      {"types", "missing", FALSE},  {"nokeys", "text", FALSE},
      {"absent", "text", FALSE},    {"Types", "text", FALSE},
  };
  for (const auto &c : cases)
    EXPECT_EQ(zv_conf_key_exists(conf, c.group, c.key), c.exists)
        << c.group << "/" << c.key;
  EXPECT_TRUE(logs.messages().empty());
}

// The keys z, a, m are in no alphabetical order, so a sorted list would fail.
TEST_F(Reads, ParamNamesComeInFileOrder) {
  ZvConf *conf = registered("names.conf", "[g]\nz=1\na=2\nm=3\n[empty]\n");
  const struct {
    const char *group;
    std::vector<std::string> names; // ignored when missing
    bool missing;
  } cases[] = {
      {"g", {"z", "a", "m"}, false},
      {"empty", {}, false},
      {"absent", {}, true},
      {"G", {}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.group);
    // The length is optional, and passing null for it must not change the list that comes back.
    for (bool with_length : {true, false}) {
      // A valid, empty, null-terminated list on the stack. Starting from it shows that keys is
      // really assigned: to null for a missing group, to a new list otherwise.
      gchar *sentinel[] = {nullptr};
      gchar **keys = sentinel;
      gsize length = 99;
      zv_conf_get_param_names(conf, c.group, &keys,
                              with_length ? &length : nullptr);
      if (c.missing) {
        EXPECT_EQ(keys, nullptr);
        // For a missing group the list pointer is cleared but the length is not touched, so
        // callers have to test the pointer before they use the length.
        EXPECT_EQ(length, 99u);
        continue;
      }
      // A group that exists without keys gives an empty list, not null; that is how "empty"
      // differs from "absent".
      ASSERT_NE(keys, nullptr);
      // Has to stop the test before the pointer gets an owner, which would free a stack array.
      ASSERT_NE(keys, sentinel);
      const GStrvPtr owned(keys);
      std::vector<std::string> got(keys, keys + g_strv_length(keys));
      EXPECT_EQ(got, c.names);
      // Without a length argument the local variable keeps 99; with one it holds the number of
      // names, which is 0 for "empty".
      EXPECT_EQ(length, with_length ? c.names.size() : 99u);
    }
  }
  EXPECT_TRUE(logs.messages().empty());
}

// Regression: the checks were GLib's g_return_val_if_fail, which a build
// with G_DISABLE_CHECKS compiles out, and a null handle then crashed the
// library. The checks that replace it must write GLib's critical word for
// word.
TEST_F(Reads, RefusedArgumentGetsTheCriticalGLibsCheckWrites) {
  AllowCriticals allow;
  gchar *text = nullptr;
  EXPECT_FALSE(zv_conf_get_str_value(nullptr, "g", "k", &text));
  ASSERT_EQ(logs.criticals(), 1u);
  // Copied, because clearing the log before the probe runs would leave a reference dangling.
  const LogMessage ours = logs.messages().front();
  logs.clear();
  EXPECT_FALSE(get_str_probe(nullptr, "g", "k", &text));
  ASSERT_EQ(logs.criticals(), 1u);
  const LogMessage glibs = logs.messages().front();
  std::string expected = glibs.text;
  // The opening parenthesis ties the match to the function's name in front of its parameter list.
  const std::string probe = "get_str_probe(";
  const size_t at = expected.find(probe);
  ASSERT_NE(at, std::string::npos) << expected;
  // Just the name is exchanged, so the return type, parameter types and quoted condition still
  // have to agree between the two messages.
  expected.replace(at, probe.size(), "zv_conf_get_str_value(");
  EXPECT_EQ(ours.text, expected);
  // The probe logs under the G_LOG_DOMAIN this test is compiled with, so the domains match only if
  // that equals the library's.
  EXPECT_EQ(ours.domain, glibs.domain);
  EXPECT_EQ(ours.level, glibs.level);
}

TEST_F(Reads, NullArgumentsFailWithACritical) {
  ZvConf *conf = registered("null.conf", sample);
  // Holds no groups, so get_boolean_param_value would return FALSE even if it let a null argument
  // through to a lookup. The count of criticals is what proves the refusal.
  GKeyFilePtr kf(g_key_file_new());
  AllowCriticals allow;
  gchar *text = nullptr;
  gint number = 3;
  gfloat real = 3;
  // Not a value the yes/no reader stores, so any write shows in the checks after the loop.
  gboolean flag = 3;
  gchar **keys = nullptr;
  gsize length = 0;
  const struct {
    // Function name, one blank, then the argument that is null. The loop cuts the name off at the
    // blank and looks for it in the critical, so this format has to be kept.
    const char *call;
    std::function<bool()> fails; // true when the failure value came back
  } cases[] = {
      {"zv_conf_get_str_value conf",
       [&] { return !zv_conf_get_str_value(nullptr, "types", "text", &text); }},
      {"zv_conf_get_str_value group",
       [&] { return !zv_conf_get_str_value(conf, nullptr, "text", &text); }},
      {"zv_conf_get_str_value key",
       [&] { return !zv_conf_get_str_value(conf, "types", nullptr, &text); }},
      {"zv_conf_get_str_value value",
       [&] { return !zv_conf_get_str_value(conf, "types", "text", nullptr); }},
      {"zv_conf_get_int_value conf",
       [&] {
         return !zv_conf_get_int_value(nullptr, "types", "int", &number);
       }},
      {"zv_conf_get_int_value group",
       [&] { return !zv_conf_get_int_value(conf, nullptr, "int", &number); }},
      {"zv_conf_get_int_value key",
       [&] { return !zv_conf_get_int_value(conf, "types", nullptr, &number); }},
      {"zv_conf_get_int_value value",
       [&] { return !zv_conf_get_int_value(conf, "types", "int", nullptr); }},
      {"zv_conf_get_float_value conf",
       [&] {
         return !zv_conf_get_float_value(nullptr, "types", "float", &real);
       }},
      {"zv_conf_get_float_value group",
       [&] { return !zv_conf_get_float_value(conf, nullptr, "float", &real); }},
      {"zv_conf_get_float_value key",
       [&] { return !zv_conf_get_float_value(conf, "types", nullptr, &real); }},
      {"zv_conf_get_float_value value",
       [&] {
         return !zv_conf_get_float_value(conf, "types", "float", nullptr);
       }},
      {"zv_conf_get_bool_value conf",
       [&] { return !zv_conf_get_bool_value(nullptr, "types", "yes", &flag); }},
      {"zv_conf_get_bool_value group",
       [&] { return !zv_conf_get_bool_value(conf, nullptr, "yes", &flag); }},
      {"zv_conf_get_bool_value key",
       [&] { return !zv_conf_get_bool_value(conf, "types", nullptr, &flag); }},
      {"zv_conf_get_bool_value value",
       [&] { return !zv_conf_get_bool_value(conf, "types", "yes", nullptr); }},
      {"get_boolean_param_value kf",
       [&] {
         return !get_boolean_param_value(nullptr, "types", "yes", &flag);
       }},
      {"get_boolean_param_value group",
       [&] {
         return !get_boolean_param_value(kf.get(), nullptr, "yes", &flag);
       }},
      {"get_boolean_param_value key",
       [&] {
         return !get_boolean_param_value(kf.get(), "types", nullptr, &flag);
       }},
      {"get_boolean_param_value value",
       [&] {
         return !get_boolean_param_value(kf.get(), "types", "yes", nullptr);
       }},
      {"zv_conf_key_exists conf",
       [&] { return !zv_conf_key_exists(nullptr, "types", "text"); }},
      {"zv_conf_key_exists group",
       [&] { return !zv_conf_key_exists(conf, nullptr, "text"); }},
      {"zv_conf_key_exists key",
       [&] { return !zv_conf_key_exists(conf, "types", nullptr); }},
      {"zv_conf_get_param_names conf",
       [&] {
         zv_conf_get_param_names(nullptr, "types", &keys, &length);
         // The function returns nothing, so its failure is read from keys, which starts as null
         // and has to be null afterwards.
         return keys == nullptr;
       }},
      {"zv_conf_get_param_names group",
       [&] {
         zv_conf_get_param_names(conf, nullptr, &keys, &length);
         return keys == nullptr;
       }},
      {"zv_conf_get_param_names keys",
       [&] {
         zv_conf_get_param_names(conf, "types", nullptr, &length);
         // With a null keys argument there is no result to look at, so this row rests on the log
         // checks in the loop.
         return true;
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.call);
    logs.clear();
    EXPECT_TRUE(c.fails());
    // Exactly one: a null passed on to an inner function with its own check would add a second
    // critical or replace this one.
    EXPECT_EQ(logs.criticals(), 1u);
    EXPECT_TRUE(logs.warnings().empty());
    // The critical names the function called, not one it calls: the
    // caller's mistake must point at the caller's line.
    const std::string called(c.call, std::strchr(c.call, ' '));
    for (const LogMessage &m : logs.messages()) {
      // The level is a set of flags and can carry others, such as the fatal one, so the bit is
      // tested instead of comparing the whole value.
      if (m.level & G_LOG_LEVEL_CRITICAL) {
        // The blank and the parenthesis delimit the name, so a longer function name that merely
        // contains it does not match.
        EXPECT_NE(m.text.find(" " + called + "("), std::string::npos) << m.text;
      }
    }
  }
  // Nothing was stored through the out-pointers.
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(real, 3.0f);
  EXPECT_EQ(flag, 3);
  // The row with null keys names a group that has 19 of them, so a count stored before the
  // arguments were checked would show here.
  EXPECT_EQ(length, 0u);
}

} // namespace
