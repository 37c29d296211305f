// The C++17 layer of zvconf.hpp: optional results, owned strings, result
// codes as an enum, the profile walk over the C callback. Built as C++17.
#include <zvconf.hpp>

#include "support/fixtures.hpp"

#include <stdexcept>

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
