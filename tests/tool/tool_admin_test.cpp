// The zvconf tool as an admin meets it: a change made by someone else while
// the tool works is never lost, round trips give back the file byte for
// byte, exit statuses a script can act on, messages that say what to do,
// and the shell completion.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/oracle.hpp"
#include "support/programs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#ifdef ZVCONF_TOOL_PATH

#include "support/tool_run.hpp"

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

// The environment that preloads a helper into the tool; a sanitizer
// runtime wants to come first, and the helper is not one.
std::vector<std::string> preload(const std::string &helper,
                                 const std::vector<std::string> &settings) {
  const char *asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> env = {"env", "LD_PRELOAD=" + helper,
                                  std::string("ASAN_OPTIONS=") +
                                      (asan != nullptr ? asan : "") +
                                      ":verify_asan_link_order=0"};
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

std::vector<std::string> with_file(const std::string &path,
                                   const std::vector<std::string> &args) {
  std::vector<std::string> out = {args[0], path};
  out.insert(out.end(), args.begin() + 1, args.end());
  return out;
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
        preload(change_on_save(), {"ZVCONF_CHANGE_FILE=" + path, c.change}),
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

#else

TEST(ToolAdmin, NotBuilt) { GTEST_SKIP() << "configured without the tool"; }

#endif
