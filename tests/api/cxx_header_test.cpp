// The C++17 layer of zvconf.hpp: optional results, owned strings, result
// codes as an enum, the profile walk over the C callback. Built as C++17.
// SPDX-License-Identifier: MIT
#include <zvconf.hpp>

#include "support/fixtures.hpp"
#include "support/oracle.hpp"

#include <stdexcept>
#include <thread>

#if __cplusplus != 201703L
#error "this test checks that zvconf.hpp works as C++17"
#endif

using zvconf::Config;
using zvconf::Result;
using zvtest::raw_load;
using zvtest::ZvTest;

namespace {

class CxxHeader : public ZvTest {
protected:
  Config open(const std::string &name, const std::string &content) {
    return Config(registered(name, content));
  }
};
using CxxHeaderThreads = CxxHeader;

TEST_F(CxxHeader, GetFindsOnlyRegisteredPathsAndOpenRegisters) {
  const std::string path = dir.write("open.conf", "[g]\nk=v\n");
  EXPECT_FALSE(Config::get(path).has_value());
  auto opened = Config::open(path);
  ASSERT_TRUE(opened.has_value());
  // A second open finds the handle instead of registering again, so no
  // "already exists" warning.
  auto again = Config::open(path);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(opened->handle(), again->handle());
  EXPECT_EQ(Config::get(path)->handle(), zv_conf_get(path.c_str()));
  EXPECT_TRUE(logs.warnings().empty());

  EXPECT_FALSE(Config::open(dir.file("missing.conf")).has_value());
  EXPECT_EQ(logs.warnings().size(), 1u); // GLib's "No such file" message
}

TEST_F(CxxHeader, TypedReadsGiveValuesOrNothing) {
  Config conf = open("reads.conf", "[g]\n"
                                   "s=two\\nlines\n"
                                   "i=-42\n"
                                   "f=0.1\n"
                                   "b=yes\n"
                                   "n=no\n"
                                   "bad=12abc\n");
  EXPECT_EQ(conf.get_string("g", "s"),
            std::optional<std::string>("two\nlines"));
  EXPECT_EQ(conf.get_int("g", "i"), std::optional<int>(-42));
  EXPECT_EQ(conf.get_float("g", "f"), std::optional<float>(0.1f));
  EXPECT_EQ(conf.get_bool("g", "b"), std::optional<bool>(true));
  EXPECT_EQ(conf.get_bool("g", "n"), std::optional<bool>(false));
  EXPECT_TRUE(logs.warnings().empty());

  // Missing group or key: empty, no warning.
  EXPECT_FALSE(conf.get_string("g", "missing").has_value());
  EXPECT_FALSE(conf.get_int("nogroup", "i").has_value());
  EXPECT_TRUE(logs.warnings().empty());

  // Values that do not convert: empty, one warning each from the library.
  EXPECT_FALSE(conf.get_int("g", "bad").has_value());
  EXPECT_FALSE(conf.get_float("g", "s").has_value());
  EXPECT_FALSE(conf.get_bool("g", "i").has_value());
  EXPECT_EQ(logs.warnings().size(), 3u);
}

TEST_F(CxxHeader, StringWithBadEscapeIsEmptyAndItsPartialResultFreed) {
  // Regression: the C call leaves GLib's partial result in *value after
  // FALSE; the layer must free it (a leak check sees it otherwise) and
  // still report nothing.
  Config conf = open("escape.conf", "[g]\nk=a\\qb\n");
  EXPECT_FALSE(conf.get_string("g", "k").has_value());
  EXPECT_EQ(logs.warnings().size(), 1u);
}

TEST_F(CxxHeader, KeysTellAMissingGroupFromAnEmptyOne) {
  Config conf = open("keys.conf", "[full]\nb=1\na=2\n[empty]\n");
  EXPECT_EQ(conf.keys("full"), (std::vector<std::string>{"b", "a"}));
  ASSERT_TRUE(conf.keys("empty").has_value());
  EXPECT_TRUE(conf.keys("empty")->empty());
  EXPECT_FALSE(conf.keys("missing").has_value());
  EXPECT_TRUE(conf.has_key("full", "a"));
  EXPECT_FALSE(conf.has_key("full", "c"));
}

TEST_F(CxxHeader, ArgumentsAcceptLiteralsPointersAndStrings) {
  Config conf = open("args.conf", "[group]\nkey=value\n");
  const std::string group = "group";
  const char *key = "key";
  EXPECT_EQ(conf.get_string(group, key), "value");
  EXPECT_EQ(conf.get_string(std::string("gro") + "up", std::string(key)),
            "value");
}

TEST_F(CxxHeader, SynchAndReloadRoundTrip) {
  Config conf = open("synch.conf", "# comment\n[g]\nk=v\n");
  EXPECT_EQ(conf.synch(), Result::ok);
  EXPECT_EQ(zvtest::read_file(dir.file("synch.conf")), "[g]\nk=v\n");
  dir.write("synch.conf", "[g]\nk=changed\n");
  EXPECT_TRUE(conf.reload());
  EXPECT_EQ(conf.get_string("g", "k"), "changed");
}

} // namespace

namespace {

// Results of every write through the layer, with the library's existence
// rules: set needs the key, add needs it absent, both need the group.
TEST_F(CxxHeader, WritesReturnResultCodesAndSaveOnlyOnSynch) {
  const std::string path = dir.write("writes.conf", "[g]\ns=old\ni=1\n");
  Config conf = *Config::open(path);
  struct Case {
    const char *what;
    Result got;
    Result expected;
  } cases[] = {
      {"set existing", conf.set_string("g", "s", "new\nline"), Result::ok},
      {"set missing key", conf.set_string("g", "none", "x"), Result::error},
      {"set missing group", conf.set_int("none", "i", 1), Result::error},
      {"set int", conf.set_int("g", "i", -7), Result::ok},
      {"add existing", conf.add_string("g", "s", "x"), Result::error},
      {"add new", conf.add_string("g", "added", "yes"), Result::ok},
      {"add float", conf.add_float("g", "f", 0.5f), Result::ok},
      {"set uint", conf.set_uint("g", "i", 4294967295u), Result::ok},
      {"set float", conf.set_float("g", "f", 0.25f), Result::ok},
      {"add unstorable", conf.add_string("g", "a=b", "x"), Result::error},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.got, c.expected) << c.what;
  conf.add_empty("fresh", "k");

  // Nothing on disk yet.
  EXPECT_EQ(zvtest::read_file(path), "[g]\ns=old\ni=1\n");
  ASSERT_EQ(conf.synch(), Result::ok);
  auto kf = raw_load(path);
  ASSERT_TRUE(kf);
  EXPECT_EQ(zvtest::raw_value(kf.get(), "g", "s"), "new\\nline");
  EXPECT_EQ(g_key_file_get_integer(kf.get(), "g", "i", nullptr), -1);
  EXPECT_EQ(g_key_file_get_double(kf.get(), "g", "f", nullptr), 0.25);
  EXPECT_TRUE(g_key_file_has_key(kf.get(), "fresh", "k", nullptr));
  EXPECT_EQ(conf.get_bool("g", "added"), std::optional<bool>(true));
}

TEST_F(CxxHeader, DeletionsSaveAtOnce) {
  const std::string path =
      dir.write("deletions.conf", "[a]\nx=1\ny=2\nz=3\n[b]\nk=v\n[c]\nk=v\n");
  Config conf = *Config::open(path);
  EXPECT_EQ(conf.delete_key("a", "x"), Result::ok);
  EXPECT_EQ(conf.delete_keys("a", {"y"}), Result::ok);
  EXPECT_EQ(conf.delete_keys("missing", {}), Result::ok); // empty list
  EXPECT_EQ(conf.delete_all_keys("b"), Result::ok);
  EXPECT_EQ(conf.delete_group("c"), Result::ok);
  EXPECT_EQ(conf.delete_group("c"), Result::error);
  EXPECT_EQ(conf.delete_keys("missing", {"k"}), Result::error);
  EXPECT_EQ(zvtest::read_file(path), "[a]\nz=3\n\n[b]\n");
}

const char *const kCollection = "[p]\nMaxGroups=3\n"
                                "[p.a]\nToken=a\nName=Alpha\nLevel=4\n"
                                "Gain=0.5\n"
                                "[q.x]\nToken=x\nName=Other\n"
                                "[p.b]\nToken=b\nName=Beta\n";

TEST_F(CxxHeader, ProfileLookupsGiveOwnedStringsOrNothing) {
  Config conf = open("lookup.conf", kCollection);
  EXPECT_EQ(conf.profile_count("p"), 2u);
  EXPECT_EQ(conf.max_profiles("p"), std::optional<int>(3));
  EXPECT_FALSE(conf.max_profiles("p.a").has_value());
  EXPECT_TRUE(conf.token_exists("p", "a"));
  EXPECT_FALSE(conf.token_exists("p", "x"));
  EXPECT_EQ(conf.find_by_name("p", "Beta"), "p.b");
  EXPECT_EQ(conf.find_by_token("p", "a"), "p.a");
  EXPECT_FALSE(conf.find_by_name("p", "Other").has_value());
  EXPECT_EQ(conf.get_string_by_token("p", "Name", "b"), "Beta");
  EXPECT_FALSE(conf.get_string_by_token("p", "Level", "b").has_value());
  EXPECT_EQ(conf.get_int_by_token("p", "Level", "a"), std::optional<int>(4));
  EXPECT_EQ(conf.get_float_by_token("p", "Gain", "a"),
            std::optional<float>(0.5f));
  EXPECT_FALSE(conf.get_int_by_token("p", "Level", "zz").has_value());
  EXPECT_EQ(conf.tokens("p"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(conf.tokens("none").empty());
}

// Regression: a stored -1 read as "no limit could be read", because the C
// call answers -1 for both.
TEST_F(CxxHeader, MaxProfilesTellsAStoredMinusOneFromUnreadable) {
  Config conf = open("limits.conf", "[minus]\nMaxGroups=-1\n"
                                    "[bad]\nMaxGroups=many\n[none]\n");
  EXPECT_EQ(conf.max_profiles("minus"), std::optional<int>(-1));
  EXPECT_TRUE(logs.warnings().empty());
  EXPECT_FALSE(conf.max_profiles("none").has_value());
  EXPECT_FALSE(conf.max_profiles("missing").has_value());
  EXPECT_TRUE(logs.warnings().empty());
  EXPECT_FALSE(conf.max_profiles("bad").has_value());
  EXPECT_EQ(logs.warnings().size(), 1u); // GLib's conversion message
}

TEST_F(CxxHeader, ForEachProfileCarriesTheCallableAndMayCallBack) {
  Config conf = open("walk.conf", kCollection);
  std::vector<std::string> seen;
  // The callable captures state and reads the same handle inside the walk:
  // the lock is recursive, so this must not block.
  conf.for_each_profile("p", [&](const char *group) {
    seen.push_back(std::string(group) + "=" +
                   conf.get_string(group, "Name").value_or("?"));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"p.a=Alpha", "p.b=Beta"}));

  // Two walks nested, each with its own callable: nothing is shared between
  // them, as it would be through a global.
  std::vector<std::string> pairs;
  conf.for_each_profile("p", [&](const char *outer) {
    conf.for_each_profile("p", [&](const char *inner) {
      pairs.push_back(std::string(outer) + "/" + inner);
    });
  });
  EXPECT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs.front(), "p.a/p.a");
  EXPECT_EQ(pairs.back(), "p.b/p.b");

  // Returning false skips the remaining groups.
  int calls = 0;
  conf.for_each_profile("p", [&](const char *) {
    ++calls;
    return false;
  });
  EXPECT_EQ(calls, 1);
}

TEST_F(CxxHeaderThreads, ExceptionFromTheCallableIsRethrownAfterTheWalk) {
  Config conf = open("throw.conf", kCollection);
  int calls = 0;
  EXPECT_THROW(conf.for_each_profile("p",
                                     [&](const char *) {
                                       ++calls;
                                       throw std::runtime_error("stop");
                                     }),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
  // The walk released the handle's lock: another thread can take it.
  std::optional<std::string> read;
  std::thread other([&] { read = conf.get_string("p.a", "Name"); });
  other.join();
  EXPECT_EQ(read, "Alpha");
}

TEST_F(CxxHeader, CreateProfilesAndGroups) {
  const std::string path = dir.write("create.conf", "[p]\nMaxGroups=2\n");
  Config conf = *Config::open(path);
  const zvconf::Created first =
      conf.create_generated_profile("p", "t", "First", {"Home", "Shell"});
  EXPECT_EQ(first.result, Result::ok);
  EXPECT_EQ(first.token, "t0");
  EXPECT_EQ(conf.get_string("p.t0", "Home"), "");

  const zvconf::Created given = conf.create_profile("p", "mine", "Mine");
  EXPECT_EQ(given.result, Result::ok);
  EXPECT_EQ(given.token, "mine"); // the given token, for convenience

  const zvconf::Created full = conf.create_profile("p", "more", "More");
  EXPECT_EQ(full.result, Result::full);
  EXPECT_EQ(full.token, "");
  EXPECT_EQ(conf.create_profile("nocoll", "a", "A").result, Result::error);

  ASSERT_EQ(conf.synch(), Result::ok);
  EXPECT_EQ(conf.create_group("extra", {{"A", "1"}, {"B", "two"}}),
            Result::ok); // saves at once
  EXPECT_EQ(conf.create_group("extra", {{"A", "1"}}), Result::exists);
  auto kf = raw_load(path);
  ASSERT_TRUE(kf);
  EXPECT_TRUE(g_key_file_has_group(kf.get(), "p.t0"));
  EXPECT_TRUE(g_key_file_has_group(kf.get(), "p.mine"));
  EXPECT_EQ(zvtest::raw_value(kf.get(), "extra", "B"), "two");
}

} // namespace
