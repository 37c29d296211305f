// The zvconf command-line tool, run as a separate program on real files:
// outputs, exit statuses, what reaches the disk and what must not.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/oracle.hpp"
#include "support/programs.hpp"

#include <optional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/tool_run.hpp"

using zvtest::GCharPtr;
using zvtest::GStrvPtr;
using zvtest::raw_load;
using zvtest::raw_value;
using zvtest::read_file;
using zvtest::ZvTest;

namespace {

using zvtest::Background;
using zvtest::HeldLock;
using zvtest::run_tool;
using zvtest::tool;
using zvtest::ToolRun;

// The preload helpers, likewise (installed tests name the installed ones).
std::string no_flock() {
  return zvtest::program_path("ZVCONF_TEST_NO_FLOCK", ZVCONF_NO_FLOCK);
}
std::string swap_on_save() {
  return zvtest::program_path("ZVCONF_TEST_SWAP_ON_SAVE", ZVCONF_SWAP_ON_SAVE);
}

// g_spawn_sync cuts the output at the first NUL; -z output needs the bytes.
std::string raw_output(const std::vector<std::string> &args,
                       const std::string &dir) {
  // The command goes through a shell so that the output lands in a file with its NUL bytes intact.
  // Each word is quoted on its own, which keeps spaces, quotes and backslashes in an argument from
  // being read by the shell.
  std::string command;
  for (const auto &word : zvtest::program_command(tool(), args)) {
    const zvconf_impl::GCharPtr quoted(g_shell_quote(word.c_str()));
    command += std::string(command.empty() ? "" : " ") + quoted.get();
  }
  const std::string file = dir + "/raw-output";
  // The path is set between plain single quotes, without g_shell_quote, so dir must not contain a
  // single quote.
  command += " > '" + file + "'";
  // A failed run is recorded here but does not stop the helper: whatever the file holds is still
  // returned, and the caller's own comparison runs on it.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return read_file(file);
}

// Each text parsed by python3's json module and written back in its
// canonical form (sorted keys, ASCII), all in one run of python3; nothing
// when python3 is missing.
std::optional<std::vector<std::string>>
canonical_json(const std::vector<std::string> &texts, const std::string &dir) {
  // An empty program does nothing, so a status other than 0 means python3 could not be run. That
  // case gives nullopt, which the caller turns into a skip; a python3 that starts but then fails
  // gives an empty vector instead.
  if (std::system("python3 -c '' 2>/dev/null") != 0)
    return std::nullopt;
  const std::string in = dir + "/json.in";
  const std::string out = dir + "/json.out";
  {
    // One text per line: the tool prints JSON on one line.
    std::ofstream file(in, std::ios::binary);
    // The texts already end in their own line feed, so none is added. The enclosing block closes
    // the stream before python3 starts; without it, text still in the buffer could be missing from
    // the input.
    for (const auto &text : texts)
      file << text;
  }
  // A line that does not parse prints a "not JSON:" line in its place instead of ending the run,
  // so result i still belongs to text i. The Python code sits inside the shell's single quotes and
  // must therefore use double quotes only.
  const std::string command =
      "python3 -c 'import json,sys\n"
      "for line in sys.stdin:\n"
      "    try: print(json.dumps(json.loads(line), sort_keys=True))\n"
      "    except ValueError as e: print(\"not JSON:\", e)' < '" +
      in + "' > '" + out + "' 2>&1";
  std::vector<std::string> lines;
  // An empty vector, unlike nullopt, fails the caller's check on the number of results, so a
  // broken run of python3 is not taken for a missing one.
  if (std::system(command.c_str()) != 0)
    return lines;
  std::istringstream parsed(read_file(out));
  std::string line;
  while (std::getline(parsed, line))
    lines.push_back(line);
  return lines;
}

// Many tests compare a file with this text byte for byte, and others rely on its details. Motd
// holds a backslash and an n, not a line feed; Bad starts with digits but is no int; [service] has
// no MaxGroups and so is no collection; [accounts] has one profile. A change here has to be
// followed through the cases that use it.
const char *const kSample = "# Settings of a small service.\n"
                            "[service]\n"
                            "Listen=0.0.0.0\n"
                            "Port=8080\n"
                            "Ratio=0.1\n"
                            "Verbose=no\n"
                            "Motd=first\\nsecond\n"
                            "Bad=12abc\n"
                            "\n"
                            "[accounts]\n"
                            "MaxGroups=3\n"
                            "\n"
                            "[accounts.admin]\n"
                            "Token=admin\n"
                            "Name=Administrator\n"
                            "Home=/root\n"
                            "Uid=0\n";

class Tool : public ZvTest {
protected:
  // Writes the sample anew into the test's own directory and returns its path, so a test can
  // change the file without touching another test's copy.
  std::string sample(const std::string &name = "svc.conf") {
    return dir.write(name, kSample);
  }
};
using ToolUnprivileged = zvtest::Unprivileged<Tool>;

} // namespace

// The cases spell the type option in its three accepted ways: "--type int", "--type=float" and "-t
// bool". Each successful run must also leave stderr empty, so a stray warning fails the test even
// when the value is right.
TEST_F(Tool, GetPrintsEachTypeAndTheValueAsStored) {
  const std::string path = sample();
  struct Case {
    std::vector<std::string> options;
    const char *key;
    const char *out;
  } cases[] = {
      {{}, "Listen", "0.0.0.0\n"},
      {{}, "Motd", "first\nsecond\n"}, // unescaped, line break and all
      {{"--type", "int"}, "Port", "8080\n"},
      {{"--type=float"}, "Ratio", "0.1\n"}, // shortest text of the float
      {{"-t", "bool"}, "Verbose", "no\n"},
      {{}, "Port", "8080\n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"get"};
    // The options go between the command and the file name; an empty list gives the plain form of
    // get.
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {path, "service", c.key});
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 0) << c.key << run.err;
    EXPECT_EQ(run.out, c.out) << c.key;
    EXPECT_EQ(run.err, "") << c.key;
  }
  // With -z the output ends in a NUL in place of the line feed. The length is given because a
  // std::string built from a bare literal would stop at that NUL: 5 letters, a line feed, 6
  // letters and the NUL make 13.
  EXPECT_EQ(raw_output({"get", "-z", path, "service", "Motd"}, dir.path()),
            std::string("first\nsecond\0", 13));
  // Reading never writes: the comment is still there.
  EXPECT_EQ(read_file(path), kSample);
}

// The cases share one sample file, which works only because no failing command may change it.
// Several sit just past a limit: 4294967296 is 2 to the 32nd, one more than 32 bits hold, and 1e39
// is beyond the largest float, about 3.4e38. Deleting "Port" and "Nokey" together must fail
// without removing Port, although Port exists.
TEST_F(Tool, FailuresExitWithTheirStatusAndLeaveTheFileAlone) {
  const std::string path = sample();
  const std::string broken = dir.write("broken.conf", "[g]\nno pair here\n");
  const std::string missing = dir.file("missing.conf");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *err; // a part of what stderr must say
  } cases[] = {
      // Not found, or refused by a rule: 1.
      {{"get", path, "nogroup", "Port"}, 1, "no group \"nogroup\""},
      {{"get", path, "service", "Nokey"}, 1, "no key \"Nokey\""},
      {{"get", "--type", "int", path, "service", "Bad"}, 1, "not a valid int"},
      {{"get", "--type", "bool", path, "service", "Port"}, 1, "Not a yes/no"},
      {{"set", path, "service", "Nokey", "x"}, 1, "put creates a new key"},
      {{"set", path, "nogroup", "Port", "x"}, 1, "no group"},
      {{"add", path, "service", "Port", "x"}, 1, "already exists"},
      {{"add", path, "nogroup", "New", "x"}, 1, "no group"},
      {{"add", path, "service", "Bad=Key", "x"}, 1, "refused"},
      {{"add", path, "service", "#Comment", "x"}, 1, "refused"},
      {{"new-group", path, "service", "A=1"}, 1, "already exists"},
      {{"new-group", path, "bad]group", "A=1"}, 1, "refused"},
      {{"new-group", path, "more", "A=1", "A=2"}, 1, "key \"A\" given twice"},
      {{"delete", path, "service", "Port", "Nokey"}, 1, "no key \"Nokey\""},
      {{"clear", path, "nogroup"}, 1, "no group"},
      {{"delete-group", path, "nogroup"}, 1, "no group"},
      {{"keys", path, "nogroup"}, 1, "no group"},
      {{"profiles", path, "nothing"}, 1, "no collection"},
      {{"find", path, "accounts", "--name", "Nobody"}, 1, "no profile"},
      {{"profile-get", path, "accounts", "nobody", "Home"}, 1, "no profile"},
      {{"profile-get", path, "accounts", "admin", "Nokey"}, 1, "no key"},
      {{"create", path, "accounts", "--token", "admin", "--name", "X"},
       1,
       "already exists"},
      {{"create", path, "service", "--base", "u", "--name", "X"},
       1,
       "MaxGroups"},
      // Usage: 2, before the file is even read.
      {{"frobnicate", path}, 2, "not a command"},
      {{"get", path, "service"}, 2, "missing arguments"},
      {{"get", path, "service", "Port", "extra"}, 2, "too many arguments"},
      {{"get", "--bogus", path, "service", "Port"}, 2, "unknown option"},
      {{"get", "--type", "date", path, "service", "Port"}, 2, "unknown type"},
      {{"set", "--type", "int", path, "service", "Port", "12x"}, 2, "12x"},
      {{"set", "--type", "int", path, "service", "Port", "4294967296"},
       2,
       "not a valid int"},
      {{"set", "--type", "uint", path, "service", "Port", "-1"}, 2, "uint"},
      {{"set", "--type", "float", path, "service", "Ratio", "1e39"},
       2,
       "float"},
      {{"add", "--type", "int", path, "service", "New", "1"}, 2, "type"},
      {{"add", "--type", "bool", path, "service", "New", "yes"}, 2, "type"},
      {{"put", "--type", "bool", path, "service", "On", "maybe"}, 2, "bool"},
      {{"set", path, "service", "Port"}, 2, "missing arguments"},
      {{"set", "--stdin", path, "service", "Port", "1"}, 2, "--stdin"},
      {{"set", "--wait", "-1", path, "service", "Port", "1"}, 2, "--wait"},
      {{"put", "--wait=soon", path, "service", "Port", "1"}, 2, "--wait"},
      {{"new-group", path, "fresh", "novalue"}, 2, "KEY=VALUE"},
      {{"find", path, "accounts"}, 2, "exactly one of"},
      {{"create", path, "accounts", "--name", "X"}, 2, "exactly one of"},
      {{"create", path, "accounts", "--token", "x"}, 2, "--name"},
      // Files that cannot be read or parsed: 2.
      {{"get", missing, "g", "k"}, 2, "No such file"},
      {{"show", missing}, 2, "No such file"},
      {{"get", broken, "g", "k"}, 2, "cannot load"},
      {{"groups", broken}, 2, "cannot load"},
  };
  for (const auto &c : cases) {
    const ToolRun run = run_tool(c.args);
    std::string line;
    // The joined arguments serve only as a label in failure messages, since many cases share the
    // same command and status.
    for (const auto &arg : c.args)
      line += arg + " ";
    EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos)
        << line << "\nstderr: " << run.err;
    // A failing command prints nothing on stdout, so a script that captures the output cannot
    // mistake an error text or half a result for a value.
    EXPECT_EQ(run.out, "") << line;
  }
  // One comparison after the loop covers the whole table: a change made by an earlier case would
  // still be in the file here. The missing file must not have been created by the attempts to read
  // it.
  EXPECT_EQ(read_file(path), kSample);
  EXPECT_FALSE(zvtest::file_exists(missing));
}

TEST_F(Tool, ShowAndGroupsRefuseAFifoInsteadOfBlocking) {
  // Regression: show read the file itself before the library checked it,
  // and a FIFO without a writer blocked that read for ever.
  const std::string fifo = dir.file("fifo.conf");
  // Opening a FIFO for reading normally blocks until some process opens it for writing, and
  // nothing here ever does.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char *command : {"show", "groups"}) {
    // The timeout program ends a run that blocks after ten seconds and then exits with 124, so a
    // hang shows up as a wrong status instead of stopping the whole test program.
    const ToolRun run = run_tool({command, fifo}, {"timeout", "10"});
    EXPECT_EQ(run.status, 2) << command << ": " << run.err;
    EXPECT_NE(run.err.find("Not a regular file"), std::string::npos) << run.err;
  }
}

TEST_F(Tool, LibraryWarningsReachStderrReadably) {
  const std::string broken = dir.write("broken.conf", "[g]\nno pair here\n");
  // GLib's own message for this file, as the oracle.
  const std::string glib = zvtest::glib_load_error(broken);
  // An empty text would mean that GLib had no complaint about the file, and the comparison below
  // would then have no reason to look for.
  EXPECT_NE(glib, "");

  // One line per error, GLib's reason on it, after the line it refused.
  const ToolRun run = run_tool({"keys", broken, "g"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "zvconf: keys: cannot load \"" + broken +
                         "\": line 2: " + glib + "\n");
}

// The cases run in order on one file, each a separate process that loads what the one before
// saved.
TEST_F(Tool, SetAndAddSaveWhatGetReadsBack) {
  const std::string path = sample();
  // The stored text and the text read back differ where escaping applies: a real line feed is
  // saved as backslash n, and a leading space as \s because a key file drops plain spaces after
  // the equals sign. As a uint, 4294967295 has the same 32 bits as -1 and is stored so. The float
  // nearest 0.1 is stored with 17 digits as 0.10000000149011612. The "--" ends the options, so
  // "--yes" can be a value.
  struct Case {
    std::vector<std::string> args;
    const char *key;
    const char *stored; // the raw text in the saved file
    const char *read;   // what get prints back (before its line feed)
  } cases[] = {
      {{"set", path, "service", "Listen", "two\nlines\\"},
       "Listen",
       "two\\nlines\\\\",
       "two\nlines\\"},
      {{"set", "--type", "int", path, "service", "Port", "-5"},
       "Port",
       "-5",
       "-5"},
      {{"set", "--type", "uint", path, "service", "Uid", "4294967295"},
       "Uid",
       "-1",
       "-1"},
      {{"set", "--type", "float", path, "service", "Ratio", "0.1"},
       "Ratio",
       "0.10000000149011612",
       "0.10000000149011612"},
      {{"set", path, "service", "Verbose", "--", "--yes"},
       "Verbose",
       "--yes",
       "--yes"},
      {{"add", path, "service", "Motto", " padded "},
       "Motto",
       "\\spadded ",
       " padded "},
      {{"add", "--type", "float", path, "service", "Scale", "0.5"},
       "Scale",
       "0.5",
       "0.5"},
  };
  // Uid lives in [accounts.admin] in the sample; give [service] one too.
  ASSERT_EQ(run_tool({"add", path, "service", "Uid", "0"}).status, 0);
  for (const auto &c : cases) {
    const ToolRun run = run_tool(c.args);
    // A failed command ends the test here, since the checks below would only read the value left
    // by an earlier step.
    ASSERT_EQ(run.status, 0) << c.key << ": " << run.err;
    EXPECT_EQ(run.out, "");
    // The file is loaded again for every case, because the change was made by another process and
    // an earlier key file object would still hold the old values.
    auto kf = raw_load(path);
    ASSERT_TRUE(kf);
    EXPECT_EQ(raw_value(kf.get(), "service", c.key), c.stored) << c.key;
    EXPECT_EQ(run_tool({"get", path, "service", c.key}).out,
              std::string(c.read) + "\n")
        << c.key;
  }
  // Only what was asked changed: the comment and the other groups stay.
  const std::string saved = read_file(path);
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // that the text begins with the comment line.
  EXPECT_EQ(saved.rfind("# Settings of a small service.\n", 0), 0u) << saved;
  auto kf = raw_load(path);
  EXPECT_EQ(raw_value(kf.get(), "accounts.admin", "Home"), "/root");
}

TEST_F(Tool, NewGroupCreatesEveryKeyWithOneSave) {
  const std::string path = sample();
  // The tool receives C:\temp with a single backslash. Saved without escaping, the "\t" in it
  // would read back as a tab, so the file must hold two backslashes. "Empty=" has nothing after
  // the equals sign and makes a key with an empty value.
  const ToolRun run = run_tool(
      {"new-group", path, "paths", "Temp=C:\\temp", "Note=a\nb", "Empty="});
  ASSERT_EQ(run.status, 0) << run.err;
  auto kf = raw_load(path);
  ASSERT_TRUE(kf);
  // Escaped as set escapes, so each value reads back as given.
  EXPECT_EQ(raw_value(kf.get(), "paths", "Temp"), "C:\\\\temp");
  EXPECT_EQ(raw_value(kf.get(), "paths", "Note"), "a\\nb");
  EXPECT_EQ(raw_value(kf.get(), "paths", "Empty"), "");
  EXPECT_EQ(run_tool({"get", path, "paths", "Temp"}).out, "C:\\temp\n");

  // A refused name among good ones: nothing of the group reaches the disk.
  const std::string before = read_file(path);
  // The valid Good=1 comes before the refused name on purpose: a tool that saved key by key would
  // already have written [more] with Good in it by the time it met the bad one.
  EXPECT_EQ(run_tool({"new-group", path, "more", "Good=1", "Bad[x=2"}).status,
            1);
  EXPECT_EQ(run_tool({"new-group", path, "more", "A=1", "A=2"}).status, 1);
  EXPECT_EQ(read_file(path), before);
}

TEST_F(Tool, DeletionsSaveAtOnceAndAreAllOrNothing) {
  const std::string path = sample();
  // Port exists and is named first, so deleting the keys one at a time would lose it before Nokey
  // is found missing. The unchanged file shows that the names are all settled before anything is
  // saved.
  ASSERT_EQ(run_tool({"delete", path, "service", "Port", "Nokey"}).status, 1);
  EXPECT_EQ(read_file(path), kSample);

  ASSERT_EQ(run_tool({"delete", path, "service", "Port", "Bad"}).status, 0);
  auto kf = raw_load(path);
  EXPECT_FALSE(g_key_file_has_key(kf.get(), "service", "Port", nullptr));
  EXPECT_FALSE(g_key_file_has_key(kf.get(), "service", "Bad", nullptr));
  EXPECT_TRUE(g_key_file_has_key(kf.get(), "service", "Listen", nullptr));

  ASSERT_EQ(run_tool({"clear", path, "service"}).status, 0);
  // The file has to be loaded again after each command, as the key file object is only a picture
  // of the file at the time of loading.
  kf = raw_load(path);
  // The count starts at a number that cannot be the answer. For a missing group GLib returns null
  // without a count, so reading 0 afterwards shows that the group was found and held no keys.
  gsize length = 99;
  const zvconf_impl::GStrvPtr keys(
      g_key_file_get_keys(kf.get(), "service", &length, nullptr));
  EXPECT_EQ(length, 0u); // the group stays, empty

  // Only the named group goes: the dot in the name makes it a profile for the tool, but its
  // collection group [accounts] is a separate group and must stay.
  ASSERT_EQ(run_tool({"delete-group", path, "accounts.admin"}).status, 0);
  kf = raw_load(path);
  EXPECT_FALSE(g_key_file_has_group(kf.get(), "accounts.admin"));
  EXPECT_TRUE(g_key_file_has_group(kf.get(), "accounts"));
}

TEST_F(Tool, ShowPrintsExactlyWhatALibrarySaveWritesAndChangesNothing) {
  const std::string path = sample();
  const ToolRun run = run_tool({"show", path});
  ASSERT_EQ(run.status, 0) << run.err;

  // The oracle: the library itself saving a copy.
  const std::string copy = dir.write("copy.conf", kSample);
  // The copy is saved by this test process through the library. The tool's output is compared with
  // that saved copy and not with the sample, so the test keeps its meaning even if a save lays the
  // text out differently from its source.
  ASSERT_TRUE(zv_conf_register(copy.c_str()));
  ASSERT_EQ(zv_conf_synch(zv_conf_get(copy.c_str())), ZV_CONF_OK);
  EXPECT_EQ(run.out, read_file(copy));
  EXPECT_EQ(read_file(path), kSample);

  const std::string empty = dir.write("empty.conf", "");
  EXPECT_EQ(run_tool({"show", empty}).out, "");
}

TEST_F(Tool, ListingsInLinesAndInJson) {
  // The names are chosen to be awkward: a key made of a, a double quote, q and a backslash, a
  // group name with the byte 0xff, which is never valid in UTF-8, and a group without keys.
  const std::string path = dir.write(
      "names.conf", "[plain]\nb=1\na\"q\\=2\n[odd\xff]\nk=v\n[empty]\n");
  // The plain listing passes the bytes of a name through as they are, so the 0xff byte comes out
  // unchanged.
  EXPECT_EQ(run_tool({"groups", path}).out, "plain\nodd\xff\nempty\n");
  // Bytes that are not UTF-8 cannot travel in JSON: U+FFFD stands for them.
  EXPECT_EQ(run_tool({"groups", "--json", path}).out,
            "[\"plain\",\"odd\xef\xbf\xbd\",\"empty\"]\n");
  EXPECT_EQ(run_tool({"keys", path, "plain"}).out, "b\na\"q\\\n");
  // The quote and the backslash of the key each get a backslash in front, as JSON requires. The
  // option stands after the file and group here, which shows that options need not come first.
  EXPECT_EQ(run_tool({"keys", path, "plain", "--json"}).out,
            "[\"b\",\"a\\\"q\\\\\"]\n");
  const ToolRun empty = run_tool({"keys", "--json", path, "empty"});
  // A group without keys is a valid answer, unlike a group that does not exist, which exits with
  // 1.
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "[]\n");
}

TEST_F(Tool, ProfilesAreListedFoundAndRead) {
  // [q.x] belongs to another prefix and must not be listed, [P.b] differs from the prefix in case
  // only, and [p.c] has no Token. The names hold an escaped line feed and an escaped tab, the two
  // characters that would break a listing of lines split by tabs.
  const std::string path =
      dir.write("profiles.conf", "[p]\nMaxGroups=5\n"
                                 "[p.a]\nToken=a\nName=First\\nline\n"
                                 "Level=7\nGain=0.25\n"
                                 "[q.x]\nToken=x\nName=Other\n"
                                 "[P.b]\nToken=b\nName=Tab\\there\n"
                                 "[p.c]\nName=No token\n");
  // One line per profile whatever the values hold; case ignored in the
  // prefix as the library's walk ignores it.
  ToolRun run = run_tool({"profiles", path, "p"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Each line is the token, a tab and the name with its escapes kept. The missing token of [p.c]
  // leaves the first column empty, so the tab still splits its line in two.
  EXPECT_EQ(run.out, "a\tFirst\\nline\nb\tTab\\there\n\tNo token\n");
  run = run_tool({"profiles", "--json", path, "p"});
  EXPECT_EQ(run.out,
            "[{\"group\":\"p.a\",\"token\":\"a\",\"name\":\"First\\nline\"},"
            "{\"group\":\"P.b\",\"token\":\"b\",\"name\":\"Tab\\there\"},"
            "{\"group\":\"p.c\",\"token\":null,\"name\":\"No token\"}]\n");
  // A collection group without profiles lists nothing and succeeds.
  const std::string bare = dir.write("bare.conf", "[p]\nMaxGroups=1\n");
  run = run_tool({"profiles", "--json", bare, "p"});
  // An existing collection with no profiles exits with 0, while a collection that does not exist
  // is refused with 1.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "[]\n");

  // The name is given with a real line feed although the file holds backslash n: the search
  // compares unescaped values, so a name can be typed as get would print it.
  EXPECT_EQ(run_tool({"find", path, "p", "--name", "First\nline"}).out,
            "p.a\n");
  EXPECT_EQ(run_tool({"find", path, "p", "--token", "a"}).out, "p.a\n");
  // Finding is exact in case, as the library's find is.
  EXPECT_EQ(run_tool({"find", path, "p", "--token", "b"}).status, 1);
  EXPECT_EQ(run_tool({"find", "--json", path, "p", "--token", "a"}).out,
            "{\"group\":\"p.a\",\"token\":\"a\",\"name\":\"First\\nline\"}\n");

  // Unlike the listing, profile-get prints the unescaped value, so this one name takes two lines.
  EXPECT_EQ(run_tool({"profile-get", path, "p", "a", "Name"}).out,
            "First\nline\n");
  EXPECT_EQ(
      run_tool({"profile-get", "--type", "int", path, "p", "a", "Level"}).out,
      "7\n");
  EXPECT_EQ(
      run_tool({"profile-get", "--type", "float", path, "p", "a", "Gain"}).out,
      "0.25\n");
  run = run_tool({"profile-get", "--type", "int", path, "p", "a", "Name"});
  // The command line is valid and only the stored value does not fit the type, so the status is 1
  // and not the 2 of a usage error.
  EXPECT_EQ(run.status, 1);
  // GLib's reason on the error's own line.
  EXPECT_EQ(run.err.find("zvconf: profile-get: the value of \"Name\" in group "
                         "\"p.a\" of \"" +
                         path + "\" is not a valid int: "),
            0u)
      << run.err;
  EXPECT_NE(run.err.find("cannot be interpreted"), std::string::npos)
      << run.err;
  // GLib's reason is folded into the tool's message: one line feed means that no second warning
  // line was printed.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// The collection allows three profiles and starts with t1. The first create adds t0 and the second
// adds mine, which makes three, so the third create must be refused as full.
TEST_F(Tool, CreateMakesProfilesUntilTheCollectionIsFull) {
  const std::string path =
      dir.write("create.conf", "[p]\nMaxGroups=3\n[p.t1]\nToken=t1\nName=x\n");
  // Generated tokens fill the first gap.
  ToolRun run = run_tool({"create", path, "p", "--base", "t", "--name",
                          "Jo\nDoe", "Home=/home/jo", "Shell"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The base is t and t1 is taken, so the numbering from 0 finds t0 free. The token is the only
  // output, because a caller that let the tool choose it needs to learn it.
  EXPECT_EQ(run.out, "t0\n");
  auto kf = raw_load(path);
  ASSERT_TRUE(kf);
  EXPECT_EQ(raw_value(kf.get(), "p.t0", "Token"), "t0");
  EXPECT_EQ(raw_value(kf.get(), "p.t0", "Name"), "Jo\\nDoe");
  EXPECT_EQ(raw_value(kf.get(), "p.t0", "Home"), "/home/jo");
  // Here a key without an equals sign is accepted and stored empty, while new-group treats such a
  // word as a usage error.
  EXPECT_EQ(raw_value(kf.get(), "p.t0", "Shell"), "");

  run = run_tool({"create", path, "p", "--token", "mine", "--name", "Mine"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "mine\n");
  EXPECT_EQ(run_tool({"profile-get", path, "p", "mine", "Name"}).out, "Mine\n");

  // The full file is kept as text, so the refused create can be shown to have left every byte as
  // it was.
  const std::string full = read_file(path);
  run = run_tool({"create", path, "p", "--base", "t", "--name", "Four"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("full"), std::string::npos) << run.err;
  // A value the file cannot take back refuses the whole profile.
  EXPECT_EQ(read_file(path), full);
}

TEST_F(ToolUnprivileged, FailedSaveExitsTwoAndKeepsTheOldFile) {
  const std::string path = sample();
  std::string why;
  // The run as an unprivileged user needs a copy of the tool that this user can reach. If none can
  // be made, the string is empty and why holds the reason for the skip.
  const std::string reachable = zvtest::reachable_copy(dir, tool(), why);
  if (reachable.empty())
    GTEST_SKIP() << why;
  // Root writes anywhere; nobody cannot write into a read-only directory.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // This must come after the sample and the copy of the tool are in place, as new files can no
  // longer be made here by an ordinary user. The file itself stays readable, so the commands get
  // past loading and fail only at the save.
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  // The results come back as one string and are checked after the privileged part resumes, rather
  // than with expectations inside the callable.
  const std::string report = zvtest::run_unprivileged([&] {
    const ToolRun set =
        run_tool({"set", path, "service", "Port", "1"}, {}, reachable);
    const ToolRun del =
        run_tool({"delete", path, "service", "Port"}, {}, reachable);
    return std::to_string(set.status) + " " + std::to_string(del.status) +
           (set.err.find("cannot save") != std::string::npos ? " said" : "");
  });
  // The string holds the status of set, the status of delete, and " said" when the message of set
  // contains "cannot save".
  EXPECT_EQ(report, "2 2 said");
  EXPECT_EQ(read_file(path), kSample);
}

TEST_F(Tool, HelpForTheToolAndEveryCommandMatchesTheManPage) {
  const ToolRun overview = run_tool({"--help"});
  ASSERT_EQ(overview.status, 0);
  EXPECT_EQ(run_tool({}).status, 2); // no command is a usage error
  EXPECT_EQ(run_tool({"--version"}).out.rfind("zvconf ", 0), 0u);

  const std::string man =
      read_file(zvtest::program_path("ZVCONF_TEST_MAN_PAGE", ZVCONF_MAN_PAGE));
  // The command names, as listed under "Commands:".
  std::istringstream lines(overview.out);
  std::string line;
  std::vector<std::string> names;
  // The flag is set by the "Commands:" heading, so indented lines before it are not taken for
  // command names.
  bool in_list = false;
  while (std::getline(lines, line)) {
    if (line == "Commands:") {
      in_list = true;
    } else if (in_list && line.rfind("  ", 0) == 0) {
      // The name runs from column 2 to the next space. For a line starting "  get ", that space is
      // at 5, and 5 - 2 gives the three letters of get.
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else if (in_list) {
      // The first line that is not indented by two spaces ends the list, which keeps later
      // indented text, such as options, out of the names.
      break;
    }
  }
  // Without a lower limit, a change in the layout of the help could leave the list empty, and the
  // loop below would pass without checking anything.
  EXPECT_GE(names.size(), 14u);
  for (const auto &name : names) {
    const ToolRun help = run_tool({name, "--help"});
    EXPECT_EQ(help.status, 0) << name;
    // The space after the name makes the match exact: the usage of delete-group would not pass for
    // that of delete.
    EXPECT_EQ(help.out.rfind("usage: zvconf " + name + " ", 0), 0u) << name;
    EXPECT_EQ(run_tool({"help", name}).out, help.out) << name;
    // Each command has its entry in the man page.
    EXPECT_TRUE(man.find("\n.BR " + name + " ") != std::string::npos ||
                man.find("\n.BI " + name + " ") != std::string::npos)
        << name;
  }
}

TEST_F(Tool, ParallelRunsOnOneFileKeepEveryChange) {
  // Regression: twenty runs started together kept 2 of 20 changes and all
  // exited 0, each saving what it had read before the others saved.
  std::string content = "# Many hands.\n[g]\n";
  for (int i = 0; i < 5; ++i)
    content += "s" + std::to_string(i) + "=old\nd" + std::to_string(i) + "=x\n";
  const std::string path = dir.write("busy.conf", content);
  const std::string fresh = dir.file("fresh.conf"); // does not exist yet
  std::vector<std::unique_ptr<Background>> runs;
  // Every run gets a name of its own, run0, run1 and so on from the number already started, so
  // that the runs do not share their files in the directory.
  auto start = [&](const std::vector<std::string> &args) {
    runs.push_back(std::make_unique<Background>(
        args, dir.path(), "run" + std::to_string(runs.size())));
  };
  // Five rounds of six make thirty runs: twenty change the busy file and ten put keys into a file
  // that none of them finds at first. The five puts into [q] also compete to create that group.
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i);
    start({"set", path, "g", "s" + n, "new" + n});
    start({"add", path, "g", "a" + n, "added"});
    start({"put", path, "q", "p" + n, "put"});
    start({"delete", path, "g", "d" + n});
    start({"put", fresh, "g", "k" + n, n});
    start({"put", fresh, "h", "k" + n, n});
  }
  // Waiting begins only after all the runs have been started; waiting inside the loop above would
  // run them one after another and leave nothing to compete.
  for (auto &run : runs)
    EXPECT_EQ(run->wait(), 0) << run->err();

  auto kf = raw_load(path);
  ASSERT_TRUE(kf);
  auto created = raw_load(fresh);
  ASSERT_TRUE(created);
  // A run that saved an outdated copy would show up here as an old value, a missing added key or a
  // deleted key that came back, even though its exit status was 0.
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(raw_value(kf.get(), "g", ("s" + n).c_str()), "new" + n);
    EXPECT_EQ(raw_value(kf.get(), "g", ("a" + n).c_str()), "added");
    EXPECT_EQ(raw_value(kf.get(), "q", ("p" + n).c_str()), "put");
    EXPECT_FALSE(g_key_file_has_key(kf.get(), "g", ("d" + n).c_str(), nullptr));
    EXPECT_EQ(raw_value(created.get(), "g", ("k" + n).c_str()), n);
    EXPECT_EQ(raw_value(created.get(), "h", ("k" + n).c_str()), n);
  }
  EXPECT_EQ(read_file(path).rfind("# Many hands.\n", 0), 0u);
}

TEST_F(Tool, ALockHeldElsewhereIsWaitedForThenGivenUpOn) {
  const std::string path = sample();
  HeldLock lock(path);
  const ToolRun given_up =
      run_tool({"set", "--wait", "0.2", path, "service", "Port", "1"});
  // Giving up on the lock has a status of its own, apart from 1 for refusals and 2 for usage and
  // file errors, so a script can tell that the same command may succeed later.
  EXPECT_EQ(given_up.status, 75);
  // The holder is named: this test's own process.
  EXPECT_NE(
      given_up.err.find("locked by process " + std::to_string(getpid()) + " ("),
      std::string::npos)
      << given_up.err;
  EXPECT_EQ(read_file(path), kSample);

  Background waiting({"set", path, "service", "Port", "2"}, dir.path(), "w");
  // The lock may be released only once the tool is known to be waiting. Released earlier, the tool
  // might find it free, and the test would pass without any waiting.
  ASSERT_TRUE(lock.someone_waits()) << waiting.err();
  EXPECT_EQ(read_file(path), kSample); // nothing saved while it waits
  lock.release();
  EXPECT_EQ(waiting.wait(), 0) << waiting.err();
  EXPECT_EQ(run_tool({"get", path, "service", "Port"}).out, "2\n");
}

TEST_F(Tool, ALockOnAFileThatWasReplacedIsTakenAgainOnTheNewFile) {
  // A lock on a file that a save then renamed away guards nothing: whoever
  // locks the new file would edit it at the same time. The tool must notice
  // and wait for the lock of the file the path now names.
  const std::string path = sample();
  // The lock is on the file the path names now. It stays with that file when another one is
  // renamed over the path.
  HeldLock old_lock(path);
  Background late({"set", path, "service", "Port", "9"}, dir.path(), "late");
  ASSERT_TRUE(old_lock.someone_waits()) << late.err();
  // What a save does: a new file renamed over the locked one; and another
  // editor holds the new file's lock.
  const std::string next =
      dir.write("next.tmp", std::string(kSample) + "[extra]\nKept=yes\n");
  ASSERT_EQ(rename(next.c_str(), path.c_str()), 0);
  // The new lock must be taken before the old one is released. In the other order the tool could
  // lock the new file first, and its save would go through before the check below.
  HeldLock new_lock(path);
  old_lock.release();
  // The tool has by now been given the old file's lock. That it waits again shows that it compared
  // the locked file with the one at the path and found them different.
  ASSERT_TRUE(new_lock.someone_waits()) << late.err();
  // Reading takes no turn at the lock, so this get returns at once, and 8080 shows that the
  // waiting run has saved nothing yet.
  EXPECT_EQ(run_tool({"get", path, "service", "Port"}).out, "8080\n");
  new_lock.release();
  EXPECT_EQ(late.wait(), 0) << late.err();
  auto kf = raw_load(path);
  ASSERT_TRUE(kf);
  // Both values are needed: Port=9 shows that the edit was made, and Kept=yes that it was made on
  // the new file's content and not on the text of the replaced one.
  EXPECT_EQ(raw_value(kf.get(), "service", "Port"), "9");
  EXPECT_EQ(raw_value(kf.get(), "extra", "Kept"), "yes");
}

TEST_F(Tool, AFileReplacedWhileTheToolSavesIsReadAgain) {
  // The library takes no lock, so a service may save between the tool's
  // read and its rename; the tool's check just before the rename must see
  // it and start over, or its save would undo the service's.
  if (!zvtest::emulator().empty())
    GTEST_SKIP() << "under an emulator a preload reaches the emulator, not "
                    "the tool";
  if (!zvtest::file_exists(swap_on_save()))
    GTEST_SKIP() << "the swap_on_save helper is not built";
  const std::string path = sample();
  const std::string next =
      dir.write("next.tmp", std::string(kSample) + "[extra]\nKept=yes\n");
  // The preloaded helper is told which file to move over which path, and does so during the tool's
  // save. The tool runs as usual otherwise, so the swap falls between its reading and its rename.
  const ToolRun run = run_tool(
      {"set", path, "service", "Port", "9"},
      zvtest::preload_command(swap_on_save(), {"ZVCONF_SWAP_FROM=" + next,
                                               "ZVCONF_SWAP_TO=" + path}));
  EXPECT_EQ(run.status, 0) << run.err;
  // The prepared file disappears when it is renamed over the sample. If it were still there, no
  // swap took place, and the checks below would say nothing about a file replaced in between.
  EXPECT_FALSE(zvtest::file_exists(next)) << "the helper never swapped";
  auto kf = raw_load(path);
  ASSERT_TRUE(kf);
  EXPECT_EQ(raw_value(kf.get(), "service", "Port"), "9");
  EXPECT_EQ(raw_value(kf.get(), "extra", "Kept"), "yes");
}

TEST_F(Tool, ALibrarySaveDoesNotWaitForAnotherProcesssLock) {
  // A service's save must never wait on another user's process: the
  // library takes no flock, whatever others hold on its file.
  ZvConf *conf = registered("service.conf", kSample);
  const std::string path = dir.file("service.conf");
  HeldLock lock(path);
  // The change is only in memory at this point, which gives the save below something to write.
  ASSERT_EQ(zv_conf_set_grp_str_value(conf, "service", "Port", "7"),
            ZV_CONF_OK);
  // The save runs in a child so that one that hangs can be killed without taking the test down.
  // The child leaves through _exit, which skips the exit handlers and destructors that belong to
  // the parent, and reports the result as its status.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    _exit(zv_conf_synch(conf) == ZV_CONF_OK ? 0 : 1);
  // A save that waited for the lock would wait for good; a minute is far
  // beyond any save.
  int status = -1;
  bool ended = false;
  for (int i = 0; i < 6000 && !ended; ++i) {
    // With WNOHANG the call returns 0 while the child still runs and its pid once it has ended. At
    // 10 milliseconds a round, 6000 rounds make the limit of one minute.
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child that is still saving is killed and then collected before the assertion below ends the
  // test, so that no stuck process outlives it.
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the save waited for the lock";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto kf = raw_load(path);
  ASSERT_TRUE(kf);
  EXPECT_EQ(raw_value(kf.get(), "service", "Port"), "7");
}

TEST_F(Tool, CommentsAndTranslationsSurviveEveryChangeButTheirOwn) {
  const std::string original = "# Settings of the front end.\n"
                               "[general]\n"
                               "# The port to listen on.\n"
                               "Port=80\n"
                               "Name=Front\n"
                               "Name[de]=Vorne\n"
                               "Name[fr]=Devant\n"
                               "\n"
                               "# About the cache.\n"
                               "[cache]\n"
                               "# About the size.\n"
                               "Size=10\n"
                               "\n"
                               "# About the users.\n"
                               "[users]\n"
                               "MaxGroups=4\n";
  // The lines that some case could lose by mistake. "Port=80" and "Size=10" are left out because
  // cases change or remove them as their purpose.
  const std::vector<std::string> all = {
      "# Settings of the front end.",
      "# The port to listen on.",
      "Name[de]=Vorne",
      "Name[fr]=Devant",
      "# About the cache.",
      "# About the size.",
      "# About the users.",
  };
  // A comment goes with the thing it stands above. Deleting Port takes the comment on the port,
  // deleting Name takes its translations, clear takes the comment inside [cache], and delete-group
  // also takes the one above its header. Setting "Name[de]" replaces that one translation and
  // leaves the French one.
  struct Case {
    std::vector<std::string> args; // after the command name: file first
    std::vector<std::string> gone;
  } cases[] = {
      {{"set", "general", "Port", "81"}, {}},
      {{"add", "general", "New", "x"}, {}},
      {{"put", "cache", "Size", "11"}, {}},
      {{"put", "fresh", "Key", "v"}, {}},
      {{"new-group", "extra", "A=1"}, {}},
      {{"create", "users", "--base", "u", "--name", "U"}, {}},
      {{"set", "general", "Name[de]", "Hinten"}, {"Name[de]=Vorne"}},
      {{"delete", "general", "Port"}, {"# The port to listen on."}},
      {{"delete", "general", "Name"}, {"Name[de]=Vorne", "Name[fr]=Devant"}},
      {{"clear", "cache"}, {"# About the size."}},
      {{"delete-group", "cache"}, {"# About the cache.", "# About the size."}},
  };
  // Each case starts from the original text again, so the lines lost in one case are not missed in
  // the next.
  for (const auto &c : cases) {
    const std::string path = dir.write("front.conf", original);
    // The cases leave out the file, so it is put in after the command name: "set general Port 81"
    // becomes set, the path, then the rest.
    std::vector<std::string> args = {c.args[0], path};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const ToolRun run = run_tool(args);
    ASSERT_EQ(run.status, 0) << c.args[0] << " " << c.args[1] << run.err;
    const std::string saved = read_file(path);
    for (const auto &line : all) {
      const bool gone =
          std::find(c.gone.begin(), c.gone.end(), line) != c.gone.end();
      // The check works both ways: a line that should stay fails when it is missing, and a line
      // listed as gone fails when it is still there. The line feed is part of the search, so a
      // line with something added at its end does not count as kept.
      EXPECT_EQ(saved.find(line + "\n") == std::string::npos, gone)
          << c.args[0] << " " << c.args[1] << ": " << line << "\n"
          << saved;
    }
    EXPECT_TRUE(raw_load(path)) << saved;
  }
}

TEST_F(Tool, PutCreatesWhatIsMissingAndRefusesBadNames) {
  // The mask can be read only by setting it, so it is set to a dummy value and put back at once.
  // The tool inherits the same mask, which the check on the new file's mode relies on.
  const mode_t mask = umask(022);
  umask(mask);
  const std::string path = sample();
  const std::string fresh = dir.file("fresh.conf");
  // The cases build on each other, since several write to the same file: Port becomes 9 and later
  // -3. The bool TRUE is stored as yes, the form the file uses, and the uint 4294967295 as -1.
  struct Case {
    std::vector<std::string> args; // after "put"
    const char *group;
    const char *key;
    const char *stored; // raw text in the file, or null when refused
  } cases[] = {
      {{fresh, "g", "Key", "a value"}, "g", "Key", "a value"},
      {{path, "fresh", "Key", "v"}, "fresh", "Key", "v"},
      {{path, "service", "Port", "9"}, "service", "Port", "9"},
      {{path, "service", "On", "--type", "bool", "TRUE"},
       "service",
       "On",
       "yes"},
      {{path, "service", "Port", "-t", "int", "-3"}, "service", "Port", "-3"},
      {{path, "service", "Uid", "--type=uint", "4294967295"},
       "service",
       "Uid",
       "-1"},
      {{path, "bad]group", "Key", "v"}, "bad]group", "Key", nullptr},
      {{path, "service", "Bad=Key", "v"}, "service", "Bad=Key", nullptr},
      {{path, "other", "#Key", "v"}, "other", "#Key", nullptr},
      {{dir.file("never.conf"), "g", "Key\n", "v"}, "g", "Key\n", nullptr},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"put"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string before =
        zvtest::file_exists(c.args[0]) ? read_file(c.args[0]) : "<none>";
    const ToolRun run = run_tool(args);
    if (c.stored == nullptr) {
      EXPECT_EQ(run.status, 1) << c.key << run.err;
      EXPECT_NE(run.err.find("refused"), std::string::npos) << run.err;
      const std::string after =
          zvtest::file_exists(c.args[0]) ? read_file(c.args[0]) : "<none>";
      EXPECT_EQ(after, before) << c.key;
      continue;
    }
    ASSERT_EQ(run.status, 0) << c.key << run.err;
    auto kf = raw_load(c.args[0]);
    ASSERT_TRUE(kf);
    EXPECT_EQ(raw_value(kf.get(), c.group, c.key), c.stored) << c.key;
  }
  // A new file: just the one group, with the mode a library save gives.
  EXPECT_EQ(read_file(fresh), "[g]\nKey=a value\n");
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  // The mode is 0666 less the bits of the mask: with a mask of 022 this gives 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // An existing key keeps its place; the comment and the rest stay.
  auto kf = raw_load(path);
  GStrvPtr keys(g_key_file_get_keys(kf.get(), "service", nullptr, nullptr));
  // Port was put twice above and still stands second, after Listen. A put that removed the key and
  // added it again would have moved it to the end.
  EXPECT_STREQ(keys.get()[1], "Port");
  EXPECT_EQ(read_file(path).rfind("# Settings of a small service.\n", 0), 0u);
}

TEST_F(Tool, JsonOutputIsJson) {
  const std::string path = sample();
  // Text holds quotes and escapes that must come out as JSON escapes. The "\q" in Bad is no escape
  // a key file knows, so show gives its value as null and adds the text as stored under "raw". [b]
  // gives an empty list of keys.
  const std::string small =
      dir.write("small.conf", "[a]\nText=say \"hi\"\\n\\tbye\nNum=3\n"
                              "Bad=a\\qb\n[b]\n");
  // The expected texts have their members in sorted order, since canonical_json sorts them. The
  // order in which the tool prints them therefore does not matter: profiles prints the token
  // before the name, and the text here has them the other way round. Typed values must be bare
  // JSON numbers or booleans, not strings.
  struct Case {
    std::vector<std::string> args;
    const char *canonical; // as json.dumps(..., sort_keys=True) writes it
  } cases[] = {
      {{"get", "--json", small, "a", "Text"},
       R"({"group": "a", "key": "Text", "value": "say \"hi\"\n\tbye"})"},
      {{"get", "--json", "--type", "int", path, "service", "Port"},
       R"({"group": "service", "key": "Port", "value": 8080})"},
      {{"get", "--json", "--type", "float", path, "service", "Ratio"},
       R"({"group": "service", "key": "Ratio", "value": 0.1})"},
      {{"get", "--json", "--type", "bool", path, "service", "Verbose"},
       R"({"group": "service", "key": "Verbose", "value": false})"},
      {{"show", "--json", small},
       R"([{"group": "a", "keys": [{"key": "Text", "value": "say \"hi\"\n\tbye"}, )"
       R"({"key": "Num", "value": "3"}, {"key": "Bad", "raw": "a\\qb", "value": null}]}, )"
       R"({"group": "b", "keys": []}])"},
      {{"groups", "--json", path},
       R"(["service", "accounts", "accounts.admin"])"},
      {{"keys", "--json", path, "accounts.admin"},
       R"(["Token", "Name", "Home", "Uid"])"},
      {{"profiles", "--json", path, "accounts"},
       R"([{"group": "accounts.admin", "name": "Administrator", "token": "admin"}])"},
  };
  std::vector<std::string> outputs;
  for (const auto &c : cases) {
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    // canonical_json reads one text per line, so a line break inside an output would split it in
    // two and shift all the results after it.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    outputs.push_back(run.out);
  }
  const auto parsed = canonical_json(outputs, dir.path());
  if (!parsed)
    GTEST_SKIP() << "python3 is not installed: no JSON parser to check with";
  // The sizes must agree before the loop uses one index for both lists. A python3 that failed
  // returned no lines and stops the test here.
  ASSERT_EQ(parsed->size(), std::size(cases));
  for (std::size_t i = 0; i < parsed->size(); ++i)
    EXPECT_EQ((*parsed)[i], cases[i].canonical) << cases[i].args[0];
}

TEST_F(Tool, ValuesFromStandardInput) {
  const std::string path = sample();
  // Pipes need a shell, so the command is built as text, with each word quoted separately, and can
  // then be placed anywhere in a pipeline.
  std::string zv; // the tool's command, quoted for the shell
  for (const auto &word : zvtest::program_command(tool(), {})) {
    GCharPtr quoted(g_shell_quote(word.c_str()));
    zv += std::string(zv.empty() ? "" : " ") + quoted.get();
  }
  // Exit status of a shell command line: the pipes are the point here.
  auto sh = [&](const std::string &command) {
    gint status = 0;
    const gchar *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr,
                 static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL |
                                          G_SPAWN_STDERR_TO_DEV_NULL),
                 nullptr, nullptr, nullptr, nullptr, &status, nullptr);
    // A shell ended by a signal gives -1, which is no exit status and so matches none of the
    // expected values.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string file = "'" + path + "'";
  // One final line feed is dropped; the others are the value's.
  EXPECT_EQ(sh("printf 'one\\ntwo\\n\\n' | " + zv + " set --stdin " + file +
               " service Listen"),
            0);
  // printf sends two line feeds after "two"; one is dropped and one belongs to the value. The -z
  // option ends the output with a NUL, which keeps the remaining line feed apart from a
  // terminator: 3 + 1 + 3 + 1 + 1 makes 9 bytes.
  EXPECT_EQ(run_tool({"get", "-z", path, "service", "Listen"}).out,
            std::string("one\ntwo\n\0", 9));
  // What get prints, put --stdin stores again exactly.
  EXPECT_EQ(sh(zv + " get " + file + " service Motd | " + zv + " put --stdin " +
               file + " copies Motd"),
            0);
  auto kf = raw_load(path);
  // get adds one line feed after the value and --stdin takes one away, so the copy has the same
  // escaped text as the sample's Motd, with nothing gained or lost on the way.
  EXPECT_EQ(raw_value(kf.get(), "copies", "Motd"), "first\\nsecond");
  const std::string before = read_file(path);
  // The input holds a NUL between a and b. Such a value is refused as a usage error and not cut to
  // "a", and the file stays as it was.
  EXPECT_EQ(sh("printf 'a\\000b' | " + zv + " set --stdin " + file +
               " service Listen"),
            2);
  EXPECT_EQ(read_file(path), before);
}

TEST_F(Tool, WhereFlockIsRefusedTheToolSaysSoAndGoesOn) {
  if (!zvtest::emulator().empty())
    GTEST_SKIP() << "under an emulator a preload reaches the emulator, not "
                    "the tool";
  if (!zvtest::file_exists(no_flock()))
    GTEST_SKIP() << "the no_flock helper is not built";
  const std::string path = sample();
  const std::string fresh = dir.file("fresh.conf");
  // The helper makes the lock call fail with the error number passed in its environment. In each
  // of these three cases the tool has to warn and carry on rather than fail the save.
  for (const int err : {EBADF, ENOLCK, EOPNOTSUPP}) {
    const std::vector<std::string> env = zvtest::preload_command(
        no_flock(), {"ZVCONF_NO_FLOCK_ERRNO=" + std::to_string(err)});
    // The error number doubles as the value to store, so every round writes a different one, and
    // reading it back proves that this round's save reached the file.
    const std::string value = std::to_string(err);
    for (const auto &args :
         {std::vector<std::string>{"set", path, "service", "Port", value},
          {"put", fresh, "g", "k", value}}) {
      // set works on a file that exists, while put creates its file in the first round, so both
      // ways of saving are run without a lock.
      const ToolRun run = run_tool(args, env);
      EXPECT_EQ(run.status, 0) << err << ": " << run.err;
      EXPECT_NE(run.err.find("going on without the lock"), std::string::npos)
          << err << ": " << run.err;
      // The words after the command are the file, the group and the key in both cases. This read
      // runs without the preload, as a plain check on what was saved.
      EXPECT_EQ(run_tool({"get", args[1], args[2], args[3]}).out, value + "\n");
    }
  }
}
