// The names the tool's refusals repeat: a group, key, token, collection or
// file name given with control bytes must not reach the terminal raw, nor
// start a line of its own that reads as another message.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#ifdef ZVCONF_TOOL_PATH

#include "support/tool_run.hpp"

using zvtest::run_tool;
using zvtest::ToolRun;
using zvtest::ZvTest;

namespace {

using ToolNames = ZvTest;

// An escape sequence that would colour the terminal, and a line feed
// followed by what would read as the tool's next message.
const std::string hostile = "a\033[31mb\nzvconf: fake";
const std::string hostile_shown = "\"a\\e[31mb\\nzvconf: fake\"";
// Within a quoted path.
const std::string path_part_shown = "/a\\e[31mb\\nzvconf: fake";
// A batch line cannot hold a line feed: the escape sequence alone.
const std::string escape_only = "a\033[31mb";
const std::string escape_shown = "\"a\\e[31mb\"";

const char *const settings = "[g]\nk=v\n"
                             "[coll]\nMaxGroups=1\n[coll.t1]\nToken=t1\n"
                             "Name=one\n"
                             "[nomax]\nz=1\n";

// The first byte of text that is a control character other than the line
// feeds that end lines, or npos.
size_t raw_control(const std::string &text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f)
      return i;
  }
  return std::string::npos;
}

TEST_F(ToolNames, EveryRefusalThatNamesSomethingShowsItOnOneLineEscaped) {
  // new-group's "given twice" refusal repeated the key as given: a key with
  // a line feed printed a second "zvconf: ..." line of the caller's making.
  const std::string file = dir.write("names.conf", settings);
  const std::string missing_file = dir.file(hostile + ".conf");
  const std::string missing_dir = dir.file(hostile) + "/x.conf";
  const int refused = 1, usage = 2, io = 2;
  struct Case {
    std::vector<std::string> args;
    int status;
    size_t lines; // a usage error adds the usage and a pointer to --help
    const std::string &shown;
    std::optional<std::string> input = std::nullopt;
  } cases[] = {
      // Groups.
      {{"get", file, hostile, "k"}, refused, 1, hostile_shown},
      {{"set", file, hostile, "k", "v"}, refused, 1, hostile_shown},
      {{"add", file, hostile, "k", "v"}, refused, 1, hostile_shown},
      {{"delete", file, hostile, "k"}, refused, 1, hostile_shown},
      {{"clear", file, hostile}, refused, 1, hostile_shown},
      {{"delete-group", file, hostile}, refused, 1, hostile_shown},
      {{"keys", file, hostile}, refused, 1, hostile_shown},
      {{"rename-group", file, hostile, "new"}, refused, 1, hostile_shown},
      // Keys.
      {{"get", file, "g", hostile}, refused, 1, hostile_shown},
      {{"set", file, "g", hostile, "v"}, refused, 1, hostile_shown},
      {{"delete", file, "g", hostile}, refused, 1, hostile_shown},
      {{"profile-get", file, "coll", "t1", hostile}, refused, 1, hostile_shown},
      {{"new-group", file, "new", hostile + "=1", hostile + "=2"},
       refused,
       1,
       hostile_shown},
      {{"new-group", file, "new", hostile}, usage, 3, hostile_shown},
      // Collections, tokens and names of profiles.
      {{"profiles", file, hostile}, refused, 1, hostile_shown},
      {{"find", file, hostile, "--name", "x"}, refused, 1, hostile_shown},
      {{"find", file, "coll", "--name", hostile}, refused, 1, hostile_shown},
      {{"find", file, "coll", "--token", hostile}, refused, 1, hostile_shown},
      {{"profile-get", file, hostile, "t1", "Name"}, refused, 1, hostile_shown},
      {{"profile-get", file, "coll", hostile, "Name"},
       refused,
       1,
       hostile_shown},
      {{"create", file, hostile, "--token", "x", "--name", "y"},
       refused,
       1,
       hostile_shown},
      // Files, read and changed.
      {{"get", missing_file, "g", "k"}, io, 1, path_part_shown},
      {{"set", missing_file, "g", "k", "v"}, io, 1, path_part_shown},
      {{"set", missing_dir, "g", "k", "v"}, io, 1, path_part_shown},
      {{"groups", missing_file}, io, 1, path_part_shown},
      // Words of the command line.
      {{"get", "--type", hostile, file, "g", "k"}, usage, 3, hostile_shown},
      {{"set", "--type", "int", file, "g", "k", hostile},
       usage,
       3,
       hostile_shown},
      {{"set", "--wait", hostile, file, "g", "k", "v"},
       usage,
       3,
       hostile_shown},
      // A batch's lines.
      {{"batch", file},
       usage,
       1,
       escape_shown,
       "'" + escape_only + "' g k v\n"},
      {{"batch", file},
       refused,
       1,
       escape_shown,
       "set g '" + escape_only + "' v\n"},
  };
  for (const Case &c : cases) {
    std::string label;
    for (const std::string &word : c.args)
      label +=
          " " + std::string(
                    zvconf_impl::GCharPtr(g_strescape(word.c_str(), "")).get());
    SCOPED_TRACE(label);
    dir.write("names.conf", settings);
    const ToolRun run = run_tool(c.args, {}, zvtest::tool(), c.input);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(raw_control(run.err), std::string::npos) << run.err;
    EXPECT_EQ(
        static_cast<size_t>(std::count(run.err.begin(), run.err.end(), '\n')),
        c.lines)
        << run.err;
    const std::string first = run.err.substr(0, run.err.find('\n'));
    EXPECT_EQ(first.rfind("zvconf: ", 0), 0u) << run.err;
    EXPECT_NE(first.find(c.shown), std::string::npos) << run.err;
    EXPECT_EQ(zvtest::read_file(file), settings) << "nothing changed";
  }
}

} // namespace

#else

TEST(ToolNames, NotBuilt) { GTEST_SKIP() << "configured without the tool"; }

#endif
