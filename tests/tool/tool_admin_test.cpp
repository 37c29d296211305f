// The zvconf tool as an admin meets it: a change made by someone else while
// the tool works is never lost, round trips give back the file byte for
// byte, exit statuses a script can act on, messages that say what to do,
// and the shell completion.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/oracle.hpp"
#include "support/programs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#ifdef ZVCONF_TOOL_PATH

#include "support/tool_run.hpp"

using zvtest::HeldLock;
using zvtest::read_file;
using zvtest::run_tool;
using zvtest::ToolRun;
using zvtest::ZvTest;

namespace {

using ToolAdmin = ZvTest;

std::string change_on_save() {
  return zvtest::program_path("ZVCONF_TEST_CHANGE_ON_SAVE",
                              ZVCONF_CHANGE_ON_SAVE);
}
std::string completion_script() {
  return zvtest::program_path("ZVCONF_TEST_COMPLETION", ZVCONF_COMPLETION);
}

std::vector<std::string> with_file(const std::string &path,
                                   const std::vector<std::string> &args) {
  std::vector<std::string> out = {args[0], path};
  out.insert(out.end(), args.begin() + 1, args.end());
  return out;
}

std::optional<std::string> input_of(const std::string &text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

} // namespace

TEST_F(ToolAdmin, AChangeMadeInPlaceWhileTheToolWorksIsKept) {
  // A writer that changes the file in place (>>, an editor that writes in
  // place, a program without the lock) between the tool's read and its
  // rename: the tool must start over from the new content, not rename its
  // copy of the old one over it and exit 0.
  if (!zvtest::emulator().empty())
    GTEST_SKIP() << "under an emulator a preload reaches the emulator, not "
                    "the tool";
  if (!zvtest::file_exists(change_on_save()))
    GTEST_SKIP() << "the change_on_save helper is not built";
  const std::string text = "[a]\nx=1\ny=2\n";
  struct Case {
    const char *name;
    std::vector<std::string> args; // after FILE
    std::string input;             // batch's standard input
    std::string change;            // ZVCONF_CHANGE_APPEND=... or _OVERWRITE
    std::string expected;
  };
  const Case cases[] = {
      {"set, appended",
       {"set", "a", "y", "5"},
       "",
       "ZVCONF_CHANGE_APPEND=[b]\nz=3\n",
       "[a]\nx=1\ny=5\n[b]\nz=3\n"},
      {"batch, appended",
       {"batch"},
       "set a y 5\nput a w 6\n",
       "ZVCONF_CHANGE_APPEND=[b]\nz=3\n",
       "[a]\nx=1\ny=5\nw=6\n[b]\nz=3\n"},
      {"delete, appended",
       {"delete", "a", "x"},
       "",
       "ZVCONF_CHANGE_APPEND=[b]\nz=3\n",
       "[a]\ny=2\n[b]\nz=3\n"},
      {"set, written over in place, same size",
       {"set", "a", "y", "5"},
       "",
       "ZVCONF_CHANGE_OVERWRITE=[a]\nx=7",
       "[a]\nx=7\ny=5\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("inplace.conf", text);
    const ToolRun run = run_tool(
        with_file(path, c.args),
        zvtest::preload_command(change_on_save(),
                                {"ZVCONF_CHANGE_FILE=" + path, c.change}),
        zvtest::tool(),
        c.input.empty() ? std::nullopt : std::optional<std::string>(c.input));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(path), c.expected);
  }
}

TEST_F(ToolAdmin, RoundTripsGiveBackTheFileByteForByte) {
  // Three ways the tool used to leave bytes of its own: a final line end
  // that stayed after the line added behind an open-ended last line went
  // again, the file's trailing blank lines taken with a group added and
  // deleted, and a key set to the value it holds rewritten in GLib's
  // escaping.
  struct Case {
    const char *name;
    std::string text;
    std::vector<std::vector<std::string>> runs; // each after FILE
  };
  const Case cases[] = {
      {"add then delete after a last line without a line end",
       "[a]\nx=1",
       {{"add", "a", "y", "2"}, {"delete", "a", "y"}}},
      {"put then delete after a last line without a line end",
       "[a]\nx=1",
       {{"put", "a", "y", "2"}, {"delete", "a", "y"}}},
      {"new-group then delete-group after a last line without a line end",
       "[a]\nx=1",
       {{"new-group", "n", "k=v"}, {"delete-group", "n"}}},
      {"new-group then delete-group before trailing blank lines",
       "[a]\nx=1\n\n",
       {{"new-group", "n", "k=v"}, {"delete-group", "n"}}},
      {"put of a new group then delete-group before trailing blank lines",
       "[a]\nx=1\n\n\n",
       {{"put", "n", "k", "v"}, {"delete-group", "n"}}},
      {"set to the value held in another escaping",
       "[a]\nx=\\s x\n",
       {{"set", "a", "x", "  x"}}},
      {"put of the value held in another escaping",
       "[a]\nx=c:\\testout\n",
       {{"put", "a", "x", "c:\testout"}}},
      {"set --type bool of the word held",
       "[a]\nx = yes\n",
       {{"set", "--type", "bool", "a", "x", "yes"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("round.conf", c.text);
    for (const auto &args : c.runs) {
      const ToolRun run = run_tool(with_file(path, args));
      EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(read_file(path), c.text);
  }
  // A line added behind an open-ended last line gives that line its line
  // end and goes without one itself: the file still ends as it did.
  const std::string path = dir.write("open.conf", "[a]\nx=1");
  ASSERT_EQ(run_tool({"add", path, "a", "y", "2"}).status, 0);
  EXPECT_EQ(read_file(path), "[a]\nx=1\ny=2");
}

TEST_F(ToolAdmin, CompletionOffersCommandsOptionsGroupsAndKeys) {
  if (!zvtest::emulator().empty())
    GTEST_SKIP() << "the completion runs the tool, which needs the emulator";
  if (!zvtest::GCharPtr(g_find_program_in_path("bash")))
    GTEST_SKIP() << "bash is not installed";
  const std::string path =
      dir.write("complete.conf", "[alpha]\na=1\nab=2\n[beta gamma]\nz=1\n");
  struct Case {
    std::vector<std::string> words; // after "zvconf"; the last is completed
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"g"}, {"get", "groups"}},
      {{"help", "profile"}, {"profiles", "profile-get"}},
      {{"get", "--"},
       {"--type", "--list", "--default", "--null", "--json", "--help"}},
      {{"get", "--type", ""}, {"string", "int", "float", "bool"}},
      {{"add", "-t", ""}, {"string", "float"}},
      {{"get", path, "b"}, {"beta gamma"}},
      {{"get", "-t", "int", path, "alpha", "a"}, {"a", "ab"}},
      {{"delete", path, "alpha", "a", "a"}, {"a", "ab"}},
      {{"keys", path, ""}, {"alpha", "beta gamma"}},
      {{"get", path, "alpha", "a", ""}, {}},
  };
  for (const auto &c : cases) {
    std::string words = "zvconf";
    for (const auto &word : c.words)
      words += " " + word;
    SCOPED_TRACE(words);
    // COMP_WORDS as bash fills it, the tool under test as the program.
    std::string script = "source \"$1\"; COMP_WORDS=(\"$2\"";
    for (std::size_t i = 0; i < c.words.size(); ++i)
      script += " \"${" + std::to_string(i + 3) + "}\"";
    script += "); COMP_CWORD=" + std::to_string(c.words.size()) +
              "; _zvconf; printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::vector<std::string> command = {
        "bash", "-c", script, "bash", completion_script(), zvtest::tool()};
    command.insert(command.end(), c.words.begin(), c.words.end());
    std::vector<char *> argv;
    for (auto &word : command)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    gchar *out = nullptr;
    gint status = -1;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH,
                             nullptr, nullptr, &out, nullptr, &status,
                             nullptr));
    zvtest::GCharPtr owned(out);
    std::string expected;
    for (const auto &item : c.expected)
      expected += item + "\n";
    if (c.expected.empty())
      expected = "\n"; // printf prints one empty line for no words
    EXPECT_EQ(std::string(out), expected);
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr));
  }
}

TEST_F(ToolAdmin, ADryRunPrintsTheDiffAndChangesNothing) {
  // Every changing command and batch: the diff on stdout, exit 0, the file
  // and its directory as they were; the checks and the lock as for the
  // change itself.
  const std::string text = "# top\n[a]\nx=1\ny=2\n[p]\nMaxGroups=5\n";
  struct Case {
    std::vector<std::string> args; // after FILE
    std::string input;
    std::string diff; // the hunks, after the two header lines, as diff -u
  };
  const Case cases[] = {
      {{"set", "a", "y", "5"},
       "",
       "@@ -1,6 +1,6 @@\n # top\n [a]\n x=1\n-y=2\n+y=5\n [p]\n MaxGroups=5\n"},
      {{"add", "a", "w", "6"},
       "",
       "@@ -2,5 +2,6 @@\n [a]\n x=1\n y=2\n+w=6\n [p]\n MaxGroups=5\n"},
      {{"put", "n", "k", "v"},
       "",
       "@@ -4,3 +4,6 @@\n y=2\n [p]\n MaxGroups=5\n+\n+[n]\n+k=v\n"},
      {{"new-group", "n", "k=v"},
       "",
       "@@ -4,3 +4,6 @@\n y=2\n [p]\n MaxGroups=5\n+\n+[n]\n+k=v\n"},
      {{"delete", "a", "x"},
       "",
       "@@ -1,6 +1,5 @@\n # top\n [a]\n-x=1\n y=2\n [p]\n MaxGroups=5\n"},
      {{"clear", "a"},
       "",
       "@@ -1,6 +1,4 @@\n # top\n [a]\n-x=1\n-y=2\n [p]\n MaxGroups=5\n"},
      {{"delete-group", "a"},
       "",
       "@@ -1,6 +1,3 @@\n # top\n-[a]\n-x=1\n-y=2\n [p]\n MaxGroups=5\n"},
      {{"rename-group", "a", "b"},
       "",
       "@@ -1,5 +1,5 @@\n # top\n-[a]\n+[b]\n x=1\n y=2\n [p]\n"},
      {{"create", "p", "--token", "t", "--name", "T"},
       "",
       "@@ -4,3 +4,7 @@\n y=2\n [p]\n "
       "MaxGroups=5\n+\n+[p.t]\n+Token=t\n+Name=T\n"},
      {{"batch"},
       "set a y 5\ndelete a x\n",
       "@@ -1,6 +1,5 @@\n # top\n [a]\n-x=1\n-y=2\n+y=5\n [p]\n MaxGroups=5\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::string path = dir.write("preview.conf", text);
    std::vector<std::string> args = with_file(path, c.args);
    args.insert(args.begin() + 1, "--dry-run");
    const ToolRun run = run_tool(args, {}, zvtest::tool(), input_of(c.input));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "--- " + path + "\n+++ " + path + "\n" + c.diff);
    EXPECT_EQ(read_file(path), text);
    EXPECT_EQ(zvtest::entries(dir.path()),
              (std::vector<std::string>{"preview.conf"}));
    // The change made for real is what the preview showed: diff -u of the
    // file before and after says the same.
    args.erase(args.begin() + 1);
    ASSERT_EQ(run_tool(args, {}, zvtest::tool(), input_of(c.input)).status, 0);
    const std::string after = dir.write("after.conf", read_file(path));
    const std::string before = dir.write("preview.conf", text);
    gchar *out = nullptr;
    gint status = -1;
    const std::string command = "diff -u '" + before + "' '" + after + "'";
    if (g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status,
                                  nullptr)) {
      const zvtest::GCharPtr owned(out);
      std::string hunks = out;
      for (int header = 0; header < 2; ++header)
        hunks.erase(0, hunks.find('\n') + 1);
      EXPECT_EQ(hunks, c.diff);
    }
    unlink(after.c_str());
  }
  // A change to what the file holds already previews as nothing.
  const std::string path = dir.write("preview.conf", text);
  ToolRun run = run_tool({"set", "--dry-run", path, "a", "y", "2"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // A new file previews against nothing, and is not created.
  const std::string fresh = dir.file("fresh.conf");
  run = run_tool({"put", "--dry-run", fresh, "g", "k", "v"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "--- /dev/null\n+++ " + fresh + "\n@@ -0,0 +1,2 @@\n+[g]\n+k=v\n");
  EXPECT_FALSE(zvtest::file_exists(fresh));
  // The checks run: a refusal is a refusal, nothing printed on stdout.
  run = run_tool({"set", "--dry-run", path, "a", "nokey", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // And the lock is taken: a preview waits for a change in progress.
  HeldLock lock(path);
  run = run_tool({"set", "--dry-run", "--wait", "0.1", path, "a", "y", "5"});
  EXPECT_EQ(run.status, 75) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(ToolAdmin, RenameGroupChangesOnlyTheHeaderLines) {
  const std::string text = "# about a\n[a]\n# x\nx=1\n\n[b]\nk=v\n[a]\ny=2\n";
  const std::string path = dir.write("rename.conf", text);
  ToolRun run = run_tool({"rename-group", path, "a", "c d"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(path),
            "# about a\n[c d]\n# x\nx=1\n\n[b]\nk=v\n[c d]\ny=2\n");
  EXPECT_EQ(run_tool({"get", path, "c d", "y"}).out, "2\n");
  EXPECT_EQ(run_tool({"groups", path}).out, "c d\nb\n");
  // Refused, nothing changed: onto an existing group, from a missing one,
  // to a name no file can hold.
  const std::string renamed = read_file(path);
  struct Refusal {
    std::string from, to;
    const char *why;
  };
  for (const Refusal &r : {Refusal{"c d", "b", "already exists"},
                           Refusal{"c d", "c d", "already exists"},
                           Refusal{"nope", "z", "no group \"nope\""},
                           Refusal{"b", "x]y", "refused"}}) {
    SCOPED_TRACE(r.from + " -> " + r.to);
    run = run_tool({"rename-group", path, r.from, r.to});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(r.why), std::string::npos) << run.err;
    EXPECT_EQ(read_file(path), renamed);
  }
}

TEST_F(ToolAdmin, GetWithADefaultListsAndStandardInput) {
  const std::string path = dir.write("read.conf", "[a]\nx=1\nl=a\\;b;\\sc;;\n");
  struct Case {
    std::vector<std::string> args;
    std::string input; // for FILE "-"
    int status;
    std::string out;
  };
  const std::string missing = dir.file("missing.conf");
  const Case cases[] = {
      {{"get", "--default", "9", path, "a", "nokey"}, "", 0, "9\n"},
      {{"get", "--default", "9", path, "nogroup", "x"}, "", 0, "9\n"},
      {{"get", "--default", "9", path, "a", "x"}, "", 0, "1\n"},
      {{"get", "--default", "9", "--type", "int", path, "a", "no"},
       "",
       0,
       "9\n"},
      {{"get", "--default", "true", "--type", "bool", "--json", path, "a",
        "no"},
       "",
       0,
       "{\"group\":\"a\",\"key\":\"no\",\"value\":true}\n"},
      {{"get", "--default", "nine", "--type", "int", path, "a", "no"},
       "",
       2,
       ""},
      {{"get", "--default", "9", missing, "a", "x"}, "", 2, ""},
      {{"get", "--list", path, "a", "l"}, "", 0, "a;b\n c\n\n"},
      {{"get", "--list", "--json", path, "a", "l"},
       "",
       0,
       "{\"group\":\"a\",\"key\":\"l\",\"value\":[\"a;b\",\" c\",\"\"]}\n"},
      {{"get", "--list", "--type", "int", path, "a", "l"}, "", 2, ""},
      {{"get", "-", "a", "x"}, "[a]\nx=stdin\n", 0, "stdin\n"},
      {{"keys", "-", "a"}, "[a]\nx=1\ny=2\n", 0, "x\ny\n"},
      {{"get", "-", "a", "x"}, "[a]\nbroken\n", 2, ""},
      {{"set", "-", "a", "x", "1"}, "[a]\nx=1\n", 2, ""},
  };
  for (const auto &c : cases) {
    std::string words;
    for (const auto &word : c.args)
      words += " " + word;
    SCOPED_TRACE(words);
    const ToolRun run = run_tool(c.args, {}, zvtest::tool(), input_of(c.input));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
  // A list stored by set and put reads back element for element, in GLib's
  // form.
  ToolRun run = run_tool({"put", "--list", path, "a", "m", "x;y\n z\nw\\v"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(zvtest::raw_value(zvtest::raw_load(path).get(), "a", "m"),
            "x\\;y;\\sz;w\\\\v;");
  EXPECT_EQ(run_tool({"get", "--list", path, "a", "m"}).out, "x;y\n z\nw\\v\n");
  run = run_tool({"set", "--list", path, "a", "m", "one"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run_tool({"get", "--list", path, "a", "m"}).out, "one\n");
  EXPECT_EQ(run_tool({"get", path, "a", "m"}).out, "one;\n");
}

TEST_F(ToolAdmin, ExitStatusesTellWhatToDoNext) {
  const std::string path = dir.write("status.conf", "[a]\nx=1\n");
  struct Case {
    const char *what;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"done", {"set", path, "a", "x", "2"}, 0},
      {"not found", {"get", path, "a", "nokey"}, 1},
      {"refused", {"add", path, "a", "x", "3"}, 1},
      {"not of the type", {"get", "--type", "bool", path, "a", "x"}, 1},
      {"usage", {"set", "--type", "date", path, "a", "x", "1"}, 2},
      {"unreadable", {"get", dir.file("none.conf"), "a", "x"}, 2},
      {"locked", {"set", "--wait", "0.1", path, "a", "x", "4"}, 75},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<HeldLock> lock;
    if (c.status == 75)
      lock.emplace(path);
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
  }
  EXPECT_EQ(read_file(path), "[a]\nx=2\n");
  // The table is in the help and in the man page.
  const std::string help = run_tool({"--help"}).out;
  const std::string man =
      read_file(zvtest::program_path("ZVCONF_TEST_MAN_PAGE", ZVCONF_MAN_PAGE));
  for (const char *status : {"   0  ", "   1  ", "   2  ", "  75  "})
    EXPECT_NE(help.find(std::string("\n") + status), std::string::npos)
        << status;
  ASSERT_NE(man.find(".SH EXIT STATUS"), std::string::npos);
  const std::string exit_section = man.substr(man.find(".SH EXIT STATUS"));
  for (const char *status : {".B 0\n", ".B 1\n", ".B 2\n", ".B 75\n"})
    EXPECT_NE(exit_section.find(status), std::string::npos) << status;
}

TEST_F(ToolAdmin, MessagesNameTheFileAndSayWhatToDo) {
  const std::string path = dir.write("msg.conf", "[a]\nx=true\n");
  const std::string broken =
      dir.write("broken.conf", "[a]\nx=1\n\nno pair \xe2\x80\xae here\n");
  const std::string bom = dir.write("bom.conf", "\xef\xbb\xbf[a]\nx=1\n");
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::vector<std::string> said;   // each in the message
    std::vector<std::string> unsaid; // none of these
  };
  const std::string file = "\"" + path + "\"";
  const Case cases[] = {
      {"no group", {"get", path, "g", "x"}, {"no group \"g\" in " + file}, {}},
      {"no key",
       {"set", path, "a", "k", "1"},
       {"no key \"k\" in group \"a\" of " + file},
       {}},
      {"not of the type",
       {"get", "--type", "int", path, "a", "x"},
       {"the value of \"x\" in group \"a\" of " + file},
       {}},
      {"a boolean of GLib's but not the library's",
       {"get", "--type", "bool", path, "a", "x"},
       {"yes and no"},
       {}},
      {"the line GLib refused, its bidirectional control escaped",
       {"get", broken, "a", "x"},
       {"\"" + broken + "\": line 4: ", "\\u202e"},
       {"\xe2\x80\xae"}},
      {"a byte-order mark",
       {"keys", bom, "a"},
       {"byte-order mark", "\\ufeff"},
       {"\xef\xbb\xbf"}},
      {"a value that starts with -",
       {"set", path, "a", "x", "-v"},
       {"unknown option \"-v\"", "\"--\""},
       {}},
      {"a type the command does not take",
       {"add", "--type", "int", path, "a", "n", "1"},
       {"add takes --type string or float"},
       {}},
      {"a short option of another command",
       {"find", "-t", "x", path, "p"},
       {"-t stands for --type"},
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = run_tool(c.args);
    EXPECT_NE(run.status, 0);
    for (const auto &text : c.said)
      EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    for (const auto &text : c.unsaid)
      EXPECT_EQ(run.err.find(text), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("error 1"), std::string::npos) << run.err;
  }
  // set --type bool says what it stores when it is not the word given.
  ToolRun run = run_tool({"set", "--type", "bool", path, "a", "x", "on"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("stored \"yes\" for \"on\""), std::string::npos)
      << run.err;
  EXPECT_EQ(run_tool({"get", "--type", "bool", path, "a", "x"}).out, "yes\n");
  run = run_tool({"set", "--type", "bool", path, "a", "x", "no"});
  EXPECT_EQ(run.err, "");
}

TEST_F(ToolAdmin, ASaveIntoADirectoryItCannotWriteSaysSo) {
  // GLib's words name the temporary file; the admin must hear that the
  // directory is the one to fix.
  if (geteuid() == 0 && !zvtest::emulator().empty())
    GTEST_SKIP() << "runs the tool as another user, which the emulator's "
                    "setting may not allow";
  std::string why = zvtest::prepare_unprivileged(dir);
  if (!why.empty())
    GTEST_SKIP() << why;
  const std::string reachable =
      zvtest::reachable_copy(dir, zvtest::tool(), why);
  if (reachable.empty())
    GTEST_SKIP() << why;
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  const std::string locked_in = dir.file("ro");
  ASSERT_EQ(mkdir(locked_in.c_str(), 0755), 0);
  const std::string path = locked_in + "/f.conf";
  ASSERT_TRUE(g_file_set_contents(path.c_str(), "[a]\nx=1\n", -1, nullptr));
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod(locked_in.c_str(), 0555), 0);
  // A drop-box its saver may write but not read: others' bits where root
  // saves as nobody, the owner's own where an ordinary user saves.
  const mode_t box_mode = geteuid() == 0 ? 0733 : 0333;
  const std::string box = dir.file("box");
  ASSERT_EQ(mkdir(box.c_str(), box_mode), 0);
  ASSERT_EQ(chmod(box.c_str(), box_mode), 0);
  // The runs happen in another process, which reports in words.
  const std::string report = zvtest::run_unprivileged([&] {
    if (access(locked_in.c_str(), W_OK) == 0 || access(box.c_str(), R_OK) == 0)
      return std::string("permission bits do not bind this process (it "
                         "holds a capability such as CAP_DAC_OVERRIDE)");
    const ToolRun saved = run_tool({"set", path, "a", "x", "2"}, {}, reachable);
    const ToolRun dropped =
        run_tool({"put", box + "/new.conf", "g", "k", "v"}, {}, reachable);
    return std::to_string(saved.status) + "\n" + saved.err + "--\n" +
           std::to_string(dropped.status) + "\n" + dropped.err;
  });
  if (report.rfind("permission bits do not bind", 0) == 0)
    GTEST_SKIP() << report;
  const std::string saved = report.substr(0, report.find("--\n"));
  const std::string dropped = report.substr(report.find("--\n") + 3);
  EXPECT_EQ(saved.rfind("2\n", 0), 0u) << saved;
  EXPECT_NE(saved.find("the directory \"" + locked_in + "\" is not writable"),
            std::string::npos)
      << saved;
  EXPECT_EQ(saved.find(".zvsave"), std::string::npos) << saved;
  EXPECT_EQ(dropped.rfind("0\n", 0), 0u) << dropped;
  EXPECT_EQ(dropped.find("error 13"), std::string::npos) << dropped;
  EXPECT_NE(dropped.find("drop-box"), std::string::npos) << dropped;
  EXPECT_EQ(read_file(box + "/new.conf"), "[g]\nk=v\n");
}

TEST_F(ToolAdmin, EachShortOptionMeansOneLongOption) {
  // Regression: -t was --type for get, --token for find and create, and
  // refused by profile-get.
  const std::string overview = run_tool({"--help"}).out;
  std::istringstream lines(overview.substr(overview.find("Commands:")));
  std::string line;
  std::getline(lines, line);
  std::map<char, std::set<std::string>> meanings;
  std::map<std::string, std::set<std::string>> takers; // --type: commands
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    std::istringstream help(run_tool({name, "--help"}).out);
    std::string option;
    while (std::getline(help, option)) {
      if (option.rfind("  -", 0) != 0)
        continue;
      const auto dashes = option.find("--");
      const std::string long_name =
          option.substr(dashes, option.find(' ', dashes) - dashes);
      takers[long_name].insert(name);
      if (option[3] != '-')
        meanings[option[3]].insert(long_name);
    }
  }
  EXPECT_FALSE(meanings.empty());
  for (const auto &[letter, longs] : meanings) {
    SCOPED_TRACE(std::string("-") + letter);
    EXPECT_EQ(longs.size(), 1u);
  }
  // And every command that takes --type takes it as -t.
  for (const auto &command : takers["--type"]) {
    SCOPED_TRACE(command);
    const ToolRun run = run_tool({command, "-t", "string", "--help"});
    EXPECT_EQ(run.status, 0) << run.err;
  }
  EXPECT_GE(takers["--type"].size(), 5u);
}

TEST_F(ToolAdmin, ShowJsonGivesEachCopyOfAKeyItsOwnValue) {
  // Regression: show printed k=1 and k=2, show --json "2" for both.
  const std::string path =
      dir.write("twice.conf", "[g]\nk=1\nj=\\sx\nk=2\n[h]\nk=9\n[g]\nk=3\n");
  const ToolRun run = run_tool({"show", "--json", path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "[{\"group\":\"g\",\"keys\":[{\"key\":\"k\",\"value\":\"1\"},"
            "{\"key\":\"j\",\"value\":\" x\"},{\"key\":\"k\",\"value\":\"2\"},"
            "{\"key\":\"k\",\"value\":\"3\"}]},"
            "{\"group\":\"h\",\"keys\":[{\"key\":\"k\",\"value\":\"9\"}]}]\n");
  // A read finds the last, as GLib and the library read it.
  EXPECT_EQ(run_tool({"get", path, "g", "k"}).out, "3\n");
}

#else

TEST(ToolAdmin, NotBuilt) { GTEST_SKIP() << "configured without the tool"; }

#endif
