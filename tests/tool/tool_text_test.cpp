// The zvconf tool edits a file's own lines: each command compared byte for
// byte with the file it must leave, and what reads, links, directories,
// messages, refusals and batches do around those edits.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/oracle.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "support/temp_names.hpp"
#include "support/tool_run.hpp"

using zvtest::read_file;
using zvtest::run_tool;
using zvtest::ToolRun;
using zvtest::ZvTest;

namespace {

using ToolText = ZvTest;
using ToolTextUnprivileged = zvtest::Unprivileged<ZvTest>;

// CR LF line ends, a comment opening the file, comments above keys and
// groups, a key written twice, white space around '=' and after a value, a
// group written twice.
const char *const kCrlf = "# Front end.\r\n"
                          "[a]\r\n"
                          "# about x\r\n"
                          "x=1\r\n"
                          "y = two  \r\n"
                          "x=3\r\n"
                          "\r\n"
                          "# about b\r\n"
                          "[b]\r\n"
                          "k=v\r\n"
                          "[a]\r\n"
                          "z=9\r\n";

// Translations, a comment below a key, blank lines and a comment that does
// not touch the next header.
const char *const kTranslated = "[a]\n"
                                "x=Front\n"
                                "x[de]=Vorne\n"
                                "# below x\n"
                                "z=10\n"
                                "\n"
                                "# not next to h\n"
                                "\n"
                                "[h]\n"
                                "q=1\n";

// Blank lines between the parts, a comment after the last key of a group,
// no line end after the last line (which stays so: a line added behind it
// goes without one).
const char *const kOpenEnded = "# top\n"
                               "\n"
                               "[a]\n"
                               "x = 1\n"
                               "# trailing comment of a\n"
                               "\n"
                               "[c]\n"
                               "m=2";

// Blank lines that end the file, which stay the file's whatever is added
// or removed before them, and a value stored in another escaping than
// GLib's own (\s for the first space only), which a set to the same text
// leaves alone.
const char *const kTrailingBlanks = "[a]\n"
                                    "x=\\s x\n"
                                    "\n"
                                    "\n";

struct Edit {
  const char *name;
  std::vector<std::string> args; // after FILE
};

// The same commands on every file: the group a is in each.
const Edit kEdits[] = {
    {"set", {"set", "a", "x", "5"}},
    {"set to the same value", {"set", "a", "x", "<same>"}},
    {"add", {"add", "a", "w", "new value"}},
    {"put new key", {"put", "a", "p", " lead"}},
    {"put new group", {"put", "n", "k", "v"}},
    {"delete", {"delete", "a", "x"}},
    {"delete-group", {"delete-group", "a"}},
    {"clear", {"clear", "a"}},
};

struct FileCase {
  const char *name;
  const char *text;
  const char *same;                  // the value of x GLib reads
  std::vector<std::string> expected; // one per edit, in kEdits' order
};

const FileCase kFiles[] = {
    {"crlf",
     kCrlf,
     "3",
     {
         std::string("# Front end.\r\n[a]\r\n# about x\r\nx=1\r\ny = two  "
                     "\r\nx=5\r\n\r\n"
                     "# about b\r\n[b]\r\nk=v\r\n[a]\r\nz=9\r\n"),
         kCrlf,
         std::string(kCrlf) + "w=new value\r\n",
         std::string(kCrlf) + "p=\\slead\r\n",
         std::string(kCrlf) + "\r\n[n]\r\nk=v\r\n",
         std::string("# Front end.\r\n[a]\r\ny = two  \r\n\r\n# about "
                     "b\r\n[b]\r\nk=v\r\n"
                     "[a]\r\nz=9\r\n"),
         "# Front end.\r\n\r\n# about b\r\n[b]\r\nk=v\r\n",
         "# Front end.\r\n[a]\r\n\r\n# about b\r\n[b]\r\nk=v\r\n[a]\r\n",
     }},
    {"translations",
     kTranslated,
     "Front",
     {
         std::string("[a]\nx=5\nx[de]=Vorne\n# below x\nz=10\n\n# not next to "
                     "h\n\n[h]\n"
                     "q=1\n"),
         kTranslated,
         std::string(
             "[a]\nx=Front\nx[de]=Vorne\n# below x\nz=10\nw=new value\n\n"
             "# not next to h\n\n[h]\nq=1\n"),
         std::string("[a]\nx=Front\nx[de]=Vorne\n# below x\nz=10\np=\\slead\n\n"
                     "# not next to h\n\n[h]\nq=1\n"),
         std::string(kTranslated) + "\n[n]\nk=v\n",
         "[a]\n# below x\nz=10\n\n# not next to h\n\n[h]\nq=1\n",
         "[h]\nq=1\n",
         "[a]\n\n# not next to h\n\n[h]\nq=1\n",
     }},
    {"open-ended",
     kOpenEnded,
     "1",
     {
         "# top\n\n[a]\nx = 5\n# trailing comment of a\n\n[c]\nm=2",
         kOpenEnded,
         std::string("# top\n\n[a]\nx = 1\nw=new value\n# trailing comment of "
                     "a\n\n[c]\n"
                     "m=2"),
         std::string(
             "# top\n\n[a]\nx = 1\np=\\slead\n# trailing comment of a\n\n[c]\n"
             "m=2"),
         std::string(kOpenEnded) + "\n\n[n]\nk=v",
         "# top\n\n[a]\n# trailing comment of a\n\n[c]\nm=2",
         "# top\n\n[c]\nm=2",
         "# top\n\n[a]\n# trailing comment of a\n\n[c]\nm=2",
     }},
    {"trailing blank lines",
     kTrailingBlanks,
     "  x",
     {
         "[a]\nx=5\n\n\n",
         kTrailingBlanks,
         "[a]\nx=\\s x\nw=new value\n\n\n",
         "[a]\nx=\\s x\np=\\slead\n\n\n",
         "[a]\nx=\\s x\n\n[n]\nk=v\n\n\n",
         "[a]\n\n\n",
         "\n\n",
         "[a]\n\n\n",
     }},
};

ino_t inode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> with_file(const std::string &path,
                                   const std::vector<std::string> &args) {
  std::vector<std::string> out = {args[0], path};
  out.insert(out.end(), args.begin() + 1, args.end());
  return out;
}

} // namespace

TEST_F(ToolText, EveryCommandChangesOnlyItsOwnLines) {
  for (const auto &file : kFiles) {
    ASSERT_EQ(file.expected.size(), std::size(kEdits));
    for (std::size_t i = 0; i < std::size(kEdits); ++i) {
      SCOPED_TRACE(std::string(file.name) + ": " + kEdits[i].name);
      const std::string path = dir.write("lines.conf", file.text);
      const ino_t before = inode_of(path);
      std::vector<std::string> args = kEdits[i].args;
      for (auto &word : args)
        if (word == "<same>")
          word = file.same;
      const ToolRun run = run_tool(with_file(path, args));
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(read_file(path), file.expected[i]);
      if (file.expected[i] == file.text) {
        EXPECT_EQ(inode_of(path), before) << "rewritten all the same";
      }
    }
  }
}

TEST_F(ToolText, AddThenDeleteGivesBackTheFile) {
  for (const auto &file : kFiles) {
    SCOPED_TRACE(file.name);
    const std::string path = dir.write("back.conf", file.text);
    ASSERT_EQ(run_tool({"add", path, "a", "w", "v"}).status, 0);
    EXPECT_NE(read_file(path), file.text);
    ASSERT_EQ(run_tool({"delete", path, "a", "w"}).status, 0);
    EXPECT_EQ(read_file(path), file.text);
  }
  // A new group at the end of a file that ends its last line goes as
  // cleanly.
  for (const char *text : {kCrlf, kTranslated}) {
    const std::string path = dir.write("back.conf", text);
    ASSERT_EQ(run_tool({"put", path, "n", "k", "v"}).status, 0);
    ASSERT_EQ(run_tool({"delete-group", path, "n"}).status, 0);
    EXPECT_EQ(read_file(path), text);
  }
}

TEST_F(ToolText, ReadsLeaveTheDirectoryAloneAWriteClearsLeftovers) {
  // Regression: get registered the file, and registering removes dead
  // savers' temporary files; set, which wrote, left them. A write removes
  // them under every naming, the random one too, which a registration
  // leaves.
  const std::string path =
      dir.write("app.conf", "[g]\nk=v\n[p]\nMaxGroups=2\n[p.a]\nToken=a\n"
                            "Name=A\n");
  const std::string leftover =
      dir.write(zvtest::random_temp_name("app.conf", "AbC123"), "[old]\n");
  dir.write(zvtest::fixed_temp_name("app.conf"), "[old]\n");
  dir.write(zvtest::series_temp_name("app.conf", 3), "[old]\n");
  const std::string other = dir.write("other.txt", "not ours\n");
  const std::vector<std::string> before = zvtest::entries(dir.path());
  const std::vector<std::vector<std::string>> reads = {
      {"get", path, "g", "k"},
      {"show", path},
      {"show", "--json", path},
      {"keys", path, "g"},
      {"groups", path},
      {"profiles", path, "p"},
      {"find", path, "p", "--token", "a"},
      {"profile-get", path, "p", "a", "Name"},
  };
  for (const auto &args : reads) {
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
    EXPECT_EQ(zvtest::entries(dir.path()), before) << args[0];
  }
  // Even a change that changes nothing is a writing command.
  ASSERT_EQ(run_tool({"set", path, "g", "k", "v"}).status, 0);
  EXPECT_FALSE(zvtest::file_exists(leftover));
  EXPECT_EQ(zvtest::leftovers(dir.path(), "app.conf"),
            std::vector<std::string>{});
  EXPECT_TRUE(zvtest::file_exists(other));
  dir.write(zvtest::random_temp_name("app.conf", "XyZ789"), "[old]\n");
  ASSERT_EQ(run_tool({"set", path, "g", "k", "w"}).status, 0);
  EXPECT_EQ(zvtest::entries(dir.path()),
            (std::vector<std::string>{"app.conf", "other.txt"}));
}

TEST_F(ToolText, PutThroughADanglingLinkCreatesItsTarget) {
  // Regression: the retry test looked at the link with lstat, found it, and
  // started over until it gave up: "replaced again and again".
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  const std::string link = dir.file("link.conf");
  ASSERT_EQ(symlink("real/target.conf", link.c_str()), 0);
  const ToolRun run = run_tool({"put", link, "g", "k", "v"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir.file("real/target.conf")), "[g]\nk=v\n");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link became a file";
  // And the next change goes through the link as well.
  EXPECT_EQ(run_tool({"set", link, "g", "k", "w"}).status, 0);
  EXPECT_EQ(read_file(dir.file("real/target.conf")), "[g]\nk=w\n");
}

// A drop-box: others may write into it and pass through it, not list it.
// Whoever cannot read it cannot open it to lock it; the save needs no read.
void expect_drop_box_put(const std::string &box, const ToolRun &run,
                         bool can_read) {
  EXPECT_EQ(run.status, 0) << run.err;
  const bool said =
      run.err.find("cannot lock the directory") != std::string::npos &&
      run.err.find("going on without the lock") != std::string::npos;
  EXPECT_EQ(said, !can_read) << run.err;
  EXPECT_EQ(read_file(box + "/new.conf"), "[g]\nk=v\n");
}

TEST_F(ToolText, PutIntoADropBoxAsTheCurrentUser) {
  const std::string box = dir.file("box");
  ASSERT_EQ(mkdir(box.c_str(), 0733), 0);
  ASSERT_EQ(chmod(box.c_str(), 0733), 0);
  // Root reads any directory and so locks it; any other user cannot.
  const bool can_read = access(box.c_str(), R_OK) == 0;
  const ToolRun run = run_tool({"put", box + "/new.conf", "g", "k", "v"});
  expect_drop_box_put(box, run, can_read);
}

TEST_F(ToolTextUnprivileged, PutIntoADropBoxThatCannotBeRead) {
  std::string why;
  const std::string reachable =
      zvtest::reachable_copy(dir, zvtest::tool(), why);
  if (reachable.empty())
    GTEST_SKIP() << why;
  // The test's directory is private; nobody must reach the box in it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  // Root hands the put to nobody, for whom a 0733 box is a drop-box; an
  // ordinary user runs it in a box of its own that it may not read.
  const mode_t box_mode = geteuid() == 0 ? 0733 : 0333;
  const std::string box = dir.file("box");
  ASSERT_EQ(mkdir(box.c_str(), box_mode), 0);
  ASSERT_EQ(chmod(box.c_str(), box_mode), 0);
  ToolRun run;
  const std::string report = zvtest::run_unprivileged([&] {
    if (access(box.c_str(), R_OK) == 0)
      return std::string("the box is readable here");
    run = run_tool({"put", box + "/new.conf", "g", "k", "v"}, {}, reachable);
    return std::to_string(run.status) + "\n" + run.err;
  });
  if (report == "the box is readable here")
    GTEST_SKIP() << "the box is readable all the same: permission bits do "
                    "not bind in this setting";
  EXPECT_EQ(report.rfind("0\n", 0), 0u) << report;
  EXPECT_NE(report.find("going on without the lock"), std::string::npos)
      << report;
  EXPECT_EQ(read_file(box + "/new.conf"), "[g]\nk=v\n");
}

TEST_F(ToolText, MessagesShowNoRawControlBytes) {
  // Regression: a file's bytes reached the terminal raw in GLib's message.
  const std::string path = dir.write("esc.conf", "\033[31mX\n");
  ToolRun run = run_tool({"get", path, "g", "k"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("\\e[31mX"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\033'), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

  // Names from the command line: C0, C1 (as a character and as a stray
  // byte), and bytes that are not UTF-8.
  const std::string ok = dir.write("ok.conf", "[g]\nk=a\033b\n");
  run = run_tool({"get", ok, "g\a\xc2\x9b\x9b\xff", "k"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\"g\\x07\\u009b\\x9b\\xff\""), std::string::npos)
      << run.err;
  // The value itself is printed as it is.
  run = run_tool({"get", ok, "g", "k"});
  EXPECT_EQ(run.out, "a\033b\n");
}

TEST_F(ToolText, EachRefusalNamesItsRule) {
  const std::string text = "[first]\nx=1\n[second]\nEncoding=latin1\n";
  struct Case {
    std::vector<std::string> args; // after FILE
    const char *reason;
  } cases[] = {
      {{"put", "first", "a=b", "v"}, "key names cannot contain ‘=’"},
      {{"put", "first", "#k", "v"}, "key names cannot start with ‘#’"},
      {{"put", "first", " k", "v"}, "key names cannot start or end with"},
      {{"add", "first", "k[x", "v"}, "key names cannot contain ‘[’ or ‘]’"},
      {{"put", "first", "k\tl", "v"}, "key names cannot contain control"},
      {{"put", "g]", "k", "v"}, "group names cannot contain ‘[’ or ‘]’"},
      {{"new-group", "g\n", "k=v"}, "group names cannot contain control"},
      {{"put", "first", "k", "\fv"}, "values cannot start with a form feed"},
      {{"set", "first", "x", "\xff"}, "values must be valid UTF-8"},
      {{"add", "first", "Encoding", "latin1"},
       "an Encoding in the first group must be UTF-8"},
      {{"delete-group", "first"},
       "the next group would become the first, and its Encoding is not"},
      {{"create", "first", "--token", "t", "--name", "n"},
       "no MaxGroups that reads as a number"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const std::string path = dir.write("rules.conf", text);
    const ToolRun run = run_tool(with_file(path, c.args));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(read_file(path), text);
  }
}

TEST_F(ToolText, ABatchIsSavedWholeOrNotAtAll) {
  const std::string text = "# kept\n[g]\nk=1\n";
  const std::string path = dir.write("batch.conf", text);
  // The last command fails: nothing of the first two is written.
  ToolRun run = run_tool({"batch", path}, {}, zvtest::tool(),
                         "set g k 2\nput g 'new key' \"two words\"\n"
                         "\n# a comment line\nset g missing 3\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("batch: line 5: set: no key \"missing\""),
            std::string::npos)
      << run.err;
  EXPECT_EQ(read_file(path), text);
  // A line that does not parse stops the batch before the file is read.
  run = run_tool({"batch", path}, {}, zvtest::tool(),
                 "set g k 2\nset --type int g k twelve\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("batch: line 2: set: not a valid int"),
            std::string::npos)
      << run.err;
  run = run_tool({"batch", path}, {}, zvtest::tool(), "set g k 'open\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("batch: line 1: "), std::string::npos) << run.err;
  run = run_tool({"batch", path}, {}, zvtest::tool(), "get g k\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(read_file(path), text);
  // The refusal names the changing commands, every one and only those.
  const std::string prefix =
      "zvconf: batch: line 1: \"get\" is not a changing command (";
  ASSERT_EQ(run.err.compare(0, prefix.size(), prefix), 0) << run.err;
  std::vector<std::string> named;
  for (std::size_t at = prefix.size(), end; at < run.err.size(); at = end + 2) {
    end = run.err.find_first_of(",)", at);
    ASSERT_NE(end, std::string::npos) << run.err;
    named.push_back(run.err.substr(at, end - at));
    if (run.err[end] == ')')
      break;
  }
  for (const char *changing : {"set", "add", "put", "new-group", "delete",
                               "clear", "delete-group", "create"})
    EXPECT_NE(std::find(named.begin(), named.end(), changing), named.end())
        << changing << " missing from: " << run.err;
  for (const char *reading : {"get", "groups", "keys", "show", "profiles",
                              "find", "profile-get", "batch"})
    EXPECT_EQ(std::find(named.begin(), named.end(), reading), named.end())
        << reading << " named in: " << run.err;

  // All good: applied in order, shell quoting as a user expects.
  run = run_tool({"batch", path}, {}, zvtest::tool(),
                 "set g k 2\r\nput g q 'it'\\''s \"here\"'\n"
                 "put h a \"tab\\\\there\"\nset g k 3\ndelete g q\n"
                 "put g q again\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(path),
            "# kept\n[g]\nk=3\nq=again\n\n[h]\na=tab\\\\there\n");
  // A profile made in a batch prints its token once the batch is saved.
  run = run_tool({"batch", path}, {}, zvtest::tool(),
                 "put p MaxGroups 2\ncreate p --base u --name 'User one'\n"
                 "set p.u0 Name 'User zero'\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "u0\n");
  EXPECT_EQ(read_file(path), "# kept\n[g]\nk=3\nq=again\n\n[h]\n"
                             "a=tab\\\\there\n\n[p]\nMaxGroups=2\n\n"
                             "[p.u0]\nToken=u0\nName=User zero\n");
}

TEST_F(ToolText, TwentyBatchesAtOnceKeepEveryChange) {
  const std::string path = dir.write("busy.conf", "# Many hands.\n[g]\n");
  std::vector<std::unique_ptr<zvtest::Background>> runs;
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    runs.push_back(std::make_unique<zvtest::Background>(
        std::vector<std::string>{"batch", "--wait", "60", path}, dir.path(),
        "batch" + n,
        "put g a" + n + " " + n + "\nput g b" + n + " " + n + "\nput h" + n +
            " k " + n + "\n"));
  }
  for (auto &run : runs)
    EXPECT_EQ(run->wait(), 0) << run->err();
  auto kf = zvtest::raw_load(path);
  ASSERT_TRUE(kf);
  int kept = 0;
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    kept += zvtest::raw_value(kf.get(), "g", ("a" + n).c_str()) == n &&
            zvtest::raw_value(kf.get(), "g", ("b" + n).c_str()) == n &&
            zvtest::raw_value(kf.get(), ("h" + n).c_str(), "k") == n;
  }
  RecordProperty("batches_kept", kept);
  EXPECT_EQ(kept, 20);
  EXPECT_EQ(read_file(path).rfind("# Many hands.\n[g]\n", 0), 0u);
}
