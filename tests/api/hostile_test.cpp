// Hostile input: damaged, huge and binary files, paths that are not regular
// files, unreadable files, and names and values that the file format cannot
// hold, given to registration, reload and every operation that stores.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/names.hpp"
#include "support/oracle.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>

using namespace zvtest;

namespace {

class Hostile : public ZvTest {};
using HostileUnprivileged = Unprivileged<Hostile>;

using namespace std::string_literals;

// GLib's verdict on a file's bytes, read as registration reads them: the
// parse, or the message of the error.
struct Verdict {
  GKeyFilePtr parsed;
  std::string message;
};

Verdict glib_verdict(const std::string &content) {
  Verdict v{GKeyFilePtr(g_key_file_new()), {}};
  GError *error = nullptr;
  if (!content.empty() &&
      !g_key_file_load_from_data(v.parsed.get(), content.data(), content.size(),
                                 G_KEY_FILE_NONE, &error)) {
    v.parsed.reset();
    v.message = glib_message(error);
  }
  return v;
}

// A deterministic stream of bytes drawn from an alphabet, so the same
// "random" files are tried on every run.
std::string scramble(unsigned seed, size_t size, const std::string &alphabet) {
  std::string out(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (auto &c : out) {
    state = state * 1103515245u + 12345u;
    c = alphabet[(state >> 16) % alphabet.size()];
  }
  return out;
}

struct HostileFile {
  std::string what;
  std::string content;
};

std::vector<HostileFile> hostile_files() {
  const std::string mib16(16u << 20, 'x');
  const std::string mib1(1u << 20, 'n');
  std::string many_groups;
  for (int i = 0; i < 100000; ++i)
    many_groups +=
        "[p.t" + std::to_string(i) + "]\nToken=t" + std::to_string(i) + "\n";
  std::string all_bytes;
  for (int c = 0; c < 256; ++c)
    all_bytes += static_cast<char>(c);

  std::vector<HostileFile> files = {
      {"NUL in a value", "[g]\nk=a\0b\nj=2\n"s},
      {"NUL in a group line", "[g\0h]\nk=1\n"s},
      {"NUL in a key", "[g]\nk\0x=1\n"s},
      {"NUL as the whole file", "\0"s},
      {"invalid UTF-8 in a value", "[g]\nk=\xff\xfe\xc3\n"},
      {"invalid UTF-8 in a group name", "[\xff\xfe]\nk=1\n"},
      {"invalid UTF-8 in a key", "[g]\n\xc3\x28=1\n"},
      {"overlong UTF-8 encoding", "[g]\nk=\xc0\xaf\n"},
      {"16 MiB value line", "[g]\nk=" + mib16 + "\n"},
      {"16 MiB line before any group", mib16 + "\n[g]\nk=1\n"},
      {"16 MiB without a line break", "[g]\nk=" + mib16},
      {"100,000 groups", many_groups},
      {"1 MiB group name", "[" + mib1 + "]\nk=1\n"},
      {"1 MiB key name", "[g]\n" + mib1 + "=1\n"},
      {"key before any group", "k=1\n[g]\nj=2\n"},
      {"line that is neither", "[g]\njust words\n"},
      {"group line without its bracket", "[g\nk=1\n"},
      {"bracket inside a group name", "[a]b]\nk=1\n"},
      {"empty group name", "[]\nk=1\n"},
      {"empty key", "[g]\n=1\n"},
      {"unsupported encoding", "[g]\nEncoding=latin1\n"},
      {"byte order mark", "\xef\xbb\xbf[g]\nk=1\n"},
      {"carriage returns only", "[g]\rk=1\r"},
      {"every byte value once", all_bytes},
      {"binary garbage", scramble(1, 64 << 10, all_bytes)},
      {"only comments and blank lines", "# a\n\n  \n# b\n"},
      {"bad escape in a value", "[g]\nk=a\\qb\\\n"},
      {"duplicate groups and keys", "[g]\nk=1\n[h]\n[g]\nk=2\nk=3\n"},
  };
  // Small files mixed from the characters the syntax gives meaning to: they
  // land on every side of GLib's parser, so some register and some do not.
  const std::string syntax = "[]=#;\\ \t\n\r\nab.\xff"s + '\0';
  for (unsigned seed = 0; seed < 40; ++seed)
    files.push_back({"syntax soup " + std::to_string(seed),
                     "[g]\n" + scramble(seed, 120, syntax)});
  return files;
}

// Registration and reload of every hostile file give GLib's verdict: FALSE
// with GLib's message, or TRUE with exactly what GLib parsed. Neither ever
// writes the file, a failed reload keeps the old content, and a save of what
// was read writes GLib's own text for it. That text proves the whole content;
// small files are also read back key by key and reloaded.
TEST_F(Hostile, FilesGetGLibsVerdictOnRegisterAndReload) {
  int n = 0;
  int registered_count = 0;
  for (const auto &f : hostile_files()) {
    SCOPED_TRACE(f.what);
    const Verdict verdict = glib_verdict(f.content);
    const bool small = f.content.size() < (64u << 10);
    const std::string name = "f" + std::to_string(n++);

    logs.clear();
    const std::string path = dir.write(name + ".conf", f.content);
    const bool ok = zv_conf_register(path.c_str());
    ASSERT_EQ(ok, verdict.parsed != nullptr) << verdict.message.substr(0, 200);
    const auto warnings = logs.warnings();
    if (!ok) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_TRUE(warnings[0] == verdict.message)
          << describe_difference(warnings[0], verdict.message);
      EXPECT_EQ(zv_conf_get(path.c_str()), nullptr);
    } else {
      ++registered_count;
      EXPECT_TRUE(warnings.empty()) << warnings[0].substr(0, 200);
      if (small) {
        EXPECT_EQ(
            content_mismatch(zv_conf_get(path.c_str()), verdict.parsed.get()),
            "");
      }
    }
    const std::string after = read_file(path);
    EXPECT_TRUE(after == f.content) << describe_difference(after, f.content);
    const std::string expected = ok ? glib_text(verdict.parsed.get()) : "";
    if (ok) {
      // Round trip: the save writes what GLib writes for the same parse.
      ASSERT_EQ(zv_conf_synch(zv_conf_get(path.c_str())), ZV_CONF_OK);
      const std::string saved = read_file(path);
      EXPECT_TRUE(saved == expected) << describe_difference(saved, expected);
    }

    // The same bytes arriving in a file that is already registered. Reload
    // reads with the same code as registration, so the huge files, slow
    // under valgrind, are not read a third time.
    if (!small)
      continue;
    const std::string reload_path =
        dir.write(name + ".reload.conf", "[orig]\nk=1\n");
    ASSERT_TRUE(zv_conf_register(reload_path.c_str()));
    ZvConf *conf = zv_conf_get(reload_path.c_str());
    dir.write(name + ".reload.conf", f.content);
    logs.clear();
    EXPECT_EQ(zv_conf_reload(conf), ok);
    if (!ok) {
      EXPECT_EQ(logs.warnings().size(), 1u);
      EXPECT_TRUE(zv_conf_key_exists(conf, "orig", "k"));
    } else {
      EXPECT_EQ(content_mismatch(conf, verdict.parsed.get(), {"orig"}), "");
      ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
      const std::string saved = read_file(reload_path);
      EXPECT_TRUE(saved == expected) << describe_difference(saved, expected);
    }
    EXPECT_EQ(logs.criticals(), 0u);
  }
  zvtest::verbose() << "hostile files: " << n
                    << ", of which GLib and the library "
                    << "accept " << registered_count << "\n";
  RecordProperty("files", n);
  RecordProperty("accepted", registered_count);
  // The table reaches both sides of the parser.
  EXPECT_GT(registered_count, 10);
  EXPECT_LT(registered_count, n - 10);
}

// The library's warning for a path that names no regular file.
std::string not_regular(const std::string &path) {
  const GCharPtr shown(g_filename_display_name(path.c_str()));
  std::string text =
      "Failed to open file “"s + shown.get() + "”: Not a regular file";
  return text;
}

// Runs fn on another thread and gives up after a few seconds. A reader stuck
// on the FIFO is then set free by a writer that opens and closes it, so a
// hang fails the test instead of stalling the whole run.
bool finishes(const std::function<void()> &fn, const std::string &fifo) {
  auto done = std::async(std::launch::async, fn);
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
    return true;
  const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0)
    close(fd);
  done.wait();
  return false;
}

// Regression: a FIFO as the path blocked zv_conf_register for ever (GLib
// waits for a writer), holding the registry lock, and a device such as
// /dev/null registered and would have been replaced by a regular file at the
// first save.
TEST_F(Hostile, PathsThatAreNoRegularFileAreRefusedWithoutBlocking) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link_to_fifo = dir.file("link-to-fifo");
  ASSERT_EQ(symlink(fifo.c_str(), link_to_fifo.c_str()), 0);
  const std::string sock = dir.file("sock");
  const int sfd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sfd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock.c_str());
  ASSERT_EQ(bind(sfd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

  for (const std::string &path :
       {fifo, link_to_fifo, sock, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    logs.clear();
    gboolean ok = TRUE;
    ASSERT_TRUE(finishes([&] { ok = zv_conf_register(path.c_str()); }, fifo));
    EXPECT_FALSE(ok);
    EXPECT_EQ(zv_conf_get(path.c_str()), nullptr);
    EXPECT_EQ(logs.warnings(), std::vector<std::string>{not_regular(path)});
  }
  close(sfd);

  // A directory is left to GLib, in its own words.
  const std::string subdir = dir.file("subdir");
  ASSERT_EQ(mkdir(subdir.c_str(), 0700), 0);
  logs.clear();
  EXPECT_FALSE(zv_conf_register(subdir.c_str()));
  const std::string oracle = glib_load_error(subdir);
  ASSERT_NE(oracle, "");
  EXPECT_EQ(logs.warnings(), std::vector<std::string>{oracle});

  // A registered file that has become a FIFO: the reload fails at once and
  // the handle keeps what it had.
  ZvConf *conf = registered("became-fifo.conf", "[g]\nk=v\n");
  const std::string path = dir.file("became-fifo.conf");
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  logs.clear();
  gboolean reloaded = TRUE;
  ASSERT_TRUE(finishes([&] { reloaded = zv_conf_reload(conf); }, path));
  EXPECT_FALSE(reloaded);
  EXPECT_EQ(logs.warnings(), std::vector<std::string>{not_regular(path)});
  EXPECT_TRUE(zv_conf_key_exists(conf, "g", "k"));
}

// root reads every file, so the unreadable file is tried as uid 65534.
TEST_F(HostileUnprivileged, UnreadableFileIsRefusedAndKeepsTheOldContent) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string fresh = dir.write("fresh.conf", "[g]\nk=v\n");
  ZvConf *conf = registered("known.conf", "[g]\nk=old\n");
  const std::string known = dir.file("known.conf");
  dir.write("known.conf", "[g]\nk=new\n");
  ASSERT_EQ(chmod(fresh.c_str(), 0), 0);
  ASSERT_EQ(chmod(known.c_str(), 0), 0);

  const std::string report = run_unprivileged([&]() -> std::string {
    std::string out;
    // GLib's own words for the same refusal.
    GError *error = nullptr;
    gchar *text = nullptr;
    if (g_file_get_contents(fresh.c_str(), &text, nullptr, &error))
      return "the file is readable";
    const std::string fresh_message = glib_message(error);
    error = nullptr;
    g_file_get_contents(known.c_str(), &text, nullptr, &error);
    const std::string known_message = glib_message(error);

    logs.clear();
    if (zv_conf_register(fresh.c_str()))
      out += "registered; ";
    if (zv_conf_get(fresh.c_str()) != nullptr)
      out += "a handle was left; ";
    if (zv_conf_reload(conf))
      out += "reloaded; ";
    gchar *value = nullptr;
    zv_conf_get_str_value(conf, "g", "k", &value);
    if (g_strcmp0(GCharPtr(value).get(), "old") != 0)
      out += "old content lost; ";
    if (logs.warnings() !=
        std::vector<std::string>{fresh_message, known_message})
      out += "warnings differ from GLib's; ";
    return out.empty() ? "ok" : out;
  });
  EXPECT_EQ(report, "ok");
  chmod(known.c_str(), 0600);
  EXPECT_EQ(read_file(known), "[g]\nk=new\n");
}

// A table of one key and value, as zv_conf_create_param_group takes it; it
// borrows both strings.
GHashTablePtr table_of(const char *key, const char *value) {
  GHashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char *>(key),
                      const_cast<char *>(value));
  return table;
}

std::string escaped(const std::string &text) {
  const GCharPtr e(g_strescape(text.c_str(), nullptr));
  std::string out = e.get();
  return out;
}

// A store operation under test: the result it gave. The one without a result
// reports what the handle holds afterwards: ZV_CONF_OK when the key is there,
// ZV_CONF_ERROR when it is not.
using Store = std::function<gint(ZvConf *)>;

struct Attempt {
  std::string what;
  Store run;
};

// Every operation that stores a name, each given the name in every place it
// takes one. The existing group g holds k; p is a collection with room.
std::vector<Attempt> attempts_with(const std::string &bad, bool as_group) {
  // A token becomes part of a group name, where "" is a legal part ([p.]).
  const bool as_token = as_group && !bad.empty();
  const char *b = bad.c_str();
  const char *g = as_group ? b : "g";
  const char *k = as_group ? "k" : b;
  std::vector<Attempt> a = {
      {"set_str",
       [=](ZvConf *c) { return zv_conf_set_grp_str_value(c, g, k, "v"); }},
      {"set_int",
       [=](ZvConf *c) { return zv_conf_set_grp_int_value(c, g, k, 1); }},
      {"set_uint",
       [=](ZvConf *c) { return zv_conf_set_grp_uint_value(c, g, k, 1u); }},
      {"set_float",
       [=](ZvConf *c) { return zv_conf_set_grp_float_value(c, g, k, 1.5f); }},
      {"add_str",
       [=](ZvConf *c) { return zv_conf_add_grp_str_value(c, g, k, "v"); }},
      {"add_float",
       [=](ZvConf *c) { return zv_conf_add_grp_float_value(c, g, k, 1.5f); }},
      {"add_param_to_grp",
       [=](ZvConf *c) {
         zv_conf_add_param_to_grp(c, g, k);
         return zv_conf_key_exists(c, g, k) ? ZV_CONF_OK : ZV_CONF_ERROR;
       }},
  };
  if (as_token) {
    a.push_back({"create_new_param token", [=](ZvConf *c) {
                   const char *keys[] = {nullptr};
                   gchar *token = nullptr;
                   return zv_conf_create_new_param(c, "p", nullptr, b, "n",
                                                   keys, &token);
                 }});
    a.push_back({"create_new_param token_base", [=](ZvConf *c) {
                   const char *keys[] = {nullptr};
                   gchar *token = nullptr;
                   const gint rc = zv_conf_create_new_param(c, "p", b, nullptr,
                                                            "n", keys, &token);
                   const GCharPtr owned(token);
                   return rc;
                 }});
  }
  if (as_group) {
    a.push_back({"create_param_group", [=](ZvConf *c) {
                   return zv_conf_create_param_group(c, b,
                                                     table_of("k", "v").get());
                 }});
    a.push_back({"delete_group",
                 [=](ZvConf *c) { return zv_conf_delete_group(c, b); }});
    a.push_back({"delete_all_params",
                 [=](ZvConf *c) { return zv_conf_delete_all_params(c, b); }});
    a.push_back({"create_new_param prefix", [=](ZvConf *c) {
                   const char *keys[] = {nullptr};
                   gchar *token = nullptr;
                   return zv_conf_create_new_param(c, b, "t", nullptr, "n",
                                                   keys, &token);
                 }});
  } else {
    a.push_back({"create_param_group key", [=](ZvConf *c) {
                   return zv_conf_create_param_group(c, "new",
                                                     table_of(b, "v").get());
                 }});
    a.push_back({"create_new_param keys", [=](ZvConf *c) {
                   const char *keys[] = {"fine", b, nullptr};
                   gchar *token = nullptr;
                   const gint rc = zv_conf_create_new_param(
                       c, "p", "t", nullptr, "n", keys, &token);
                   const GCharPtr owned(token);
                   return rc;
                 }});
  }
  return a;
}

// Names holding brackets or line breaks, and keys holding '=', cannot be
// written and read back: every store refuses them with ZV_CONF_ERROR and
// changes neither memory nor the file. ('=' is a legal character in group
// names.)
TEST_F(Hostile, NamesTheFormatCannotHoldAreRefusedByEveryStore) {
  const std::string original =
      "[g]\nk=v\n\n[p]\nMaxGroups=10\n\n[p.a]\nToken=a\nName=A\n";
  ASSERT_EQ(glib_text(glib_verdict(original).parsed.get()), original);
  ZvConf *conf = registered("names.conf", original);
  const std::string path = dir.file("names.conf");

  int tried = 0;
  for (const bool as_group : {false, true}) {
    for (const auto &bad : as_group ? kUnstorableGroups : kUnstorableKeys) {
      for (const auto &attempt : attempts_with(bad, as_group)) {
        SCOPED_TRACE(attempt.what + (as_group ? " group " : " key ") +
                     escaped(bad));
        ++tried;
        EXPECT_EQ(attempt.run(conf), ZV_CONF_ERROR);
        EXPECT_EQ(read_file(path), original);
        // Memory unchanged too: a save writes the original text again.
        ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
        EXPECT_EQ(read_file(path), original);
        EXPECT_EQ(logs.criticals(), 0u);
      }
    }
  }
  zvtest::verbose() << "hostile names given to stores: " << tried << "\n";
  RecordProperty("stores_tried", tried);
  EXPECT_GT(tried, 150);
}

// A value can hold anything: line breaks and brackets come back as they were
// given and never turn into groups or keys of their own.
TEST_F(Hostile, ValuesCannotInjectLines) {
  const std::string evil = "x\n[evil]\nInjected=1\r\n=\\";
  ZvConf *conf = registered("values.conf", "[g]\nk=v\n\n[p]\nMaxGroups=10\n");
  const std::string path = dir.file("values.conf");
  EXPECT_EQ(zv_conf_set_grp_str_value(conf, "g", "k", evil.c_str()),
            ZV_CONF_OK);
  EXPECT_EQ(zv_conf_add_grp_str_value(conf, "g", "added", evil.c_str()),
            ZV_CONF_OK);
  const char *keys[] = {nullptr};
  gchar *token = nullptr;
  EXPECT_EQ(zv_conf_create_new_param(conf, "p", nullptr, "a", evil.c_str(),
                                     keys, &token),
            ZV_CONF_OK);
  EXPECT_EQ(zv_conf_create_param_group(
                conf, "table", table_of("raw", "x\n[evil]\nInjected=1").get()),
            ZV_CONF_OK);
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);

  GKeyFilePtr saved = raw_load(path);
  ASSERT_NE(saved, nullptr);
  EXPECT_FALSE(g_key_file_has_group(saved.get(), "evil"));
  EXPECT_EQ(content_mismatch(conf, saved.get(), {"evil"}), "");
  for (const auto &[group, key, want] :
       {std::tuple{"g", "k", evil}, std::tuple{"g", "added", evil},
        std::tuple{"p.a", "Name", evil},
        std::tuple{"table", "raw", "x\n[evil]\nInjected=1"s}}) {
    const GCharPtr value(
        g_key_file_get_string(saved.get(), group, key, nullptr));
    EXPECT_EQ(value ? value.get() : "<none>", want) << group << "/" << key;
  }
}

// A value stored by name, through one of the four stores of a string
// value; all of them work on the group "g" or the collection "p".
struct ValueStore {
  const char *what;
  std::function<gint(ZvConf *, const char *value, std::string *group)> run;
};

const ValueStore value_stores[] = {
    {"set_str",
     [](ZvConf *c, const char *v, std::string *g) {
       *g = "g";
       return zv_conf_set_grp_str_value(c, "g", "k", v);
     }},
    {"add_str",
     [](ZvConf *c, const char *v, std::string *g) {
       *g = "g";
       return zv_conf_add_grp_str_value(c, "g", "added", v);
     }},
    {"create_new_param name",
     [](ZvConf *c, const char *v, std::string *g) {
       *g = "p.a";
       const char *keys[] = {nullptr};
       gchar *token = nullptr;
       return zv_conf_create_new_param(c, "p", nullptr, "a", v, keys, &token);
     }},
    {"create_param_group",
     [](ZvConf *c, const char *v, std::string *g) {
       *g = "table";
       const gint rc =
           zv_conf_create_param_group(c, "table", table_of("k", v).get());
       return rc;
     }},
};

const char *stored_key(const std::string &group) {
  return group == "g" ? nullptr : group == "p.a" ? "Name" : "k";
}

// Regression: GLib's parser drops white space at the start of a value.
// zv_conf_create_param_group wrote a leading space or tab raw, and a leading
// form feed has no escape at all, so such values came back changed from the
// file while every store reported success.
TEST_F(Hostile, ValuesComeBackFromTheFileAsGiven) {
  const std::string values[] = {" lead",         "\tlead",       "  two",
                                " \t mixed",     "trail \t ",    "mid\fdle",
                                "\\\\s literal", "\xc3\xa4 \\\\"};
  int n = 0;
  for (const auto &store : value_stores) {
    for (const auto &value : values) {
      SCOPED_TRACE(std::string(store.what) + " " + escaped(value));
      const std::string name = "value" + std::to_string(n++) + ".conf";
      ZvConf *conf = registered(name, "[g]\nk=v\n\n[p]\nMaxGroups=10\n");
      std::string group;
      ASSERT_EQ(store.run(conf, value.c_str(), &group), ZV_CONF_OK);
      const char *key = stored_key(group);
      if (key == nullptr)
        key = std::strcmp(store.what, "set_str") == 0 ? "k" : "added";
      gchar *read = nullptr;
      const bool found = zv_conf_get_str_value(conf, group.c_str(), key, &read);
      const GCharPtr before(read);
      ASSERT_TRUE(found);
      ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
      ASSERT_TRUE(zv_conf_reload(conf));
      read = nullptr;
      const bool found_again =
          zv_conf_get_str_value(conf, group.c_str(), key, &read);
      const GCharPtr after(read);
      ASSERT_TRUE(found_again);
      // The raw table keeps backslashes as given, so only what memory
      // answered before the save is the reference there.
      if (group != "table") {
        EXPECT_EQ(before.get(), value);
      }
      EXPECT_STREQ(after.get(), before.get());
    }
  }
}

// Regression: values that were not valid UTF-8 were stored, reported as
// success and never read back (GLib reads strings only as UTF-8), and one
// starting with a form feed lost it at the next load.
TEST_F(Hostile, ValuesThatCannotComeBackAreRefused) {
  const std::string original = "[g]\nk=v\n\n[p]\nMaxGroups=10\n";
  int n = 0;
  for (const char *bad : {"\fpage", "\xff\xfe", "ok\xc3", "\xc0\xaf"}) {
    for (const auto &store : value_stores) {
      SCOPED_TRACE(std::string(store.what) + " " + escaped(bad));
      const std::string name = "refused" + std::to_string(n++) + ".conf";
      ZvConf *conf = registered(name, original);
      logs.clear();
      std::string group;
      EXPECT_EQ(store.run(conf, bad, &group), ZV_CONF_ERROR);
      const std::vector<std::string> expected =
          group == "table"
              ? std::vector<std::string>{"Cannot store the value of key \"k\" "
                                         "in group \"table\""}
              : std::vector<std::string>{};
      EXPECT_EQ(logs.warnings(), expected);
      ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
      EXPECT_EQ(read_file(dir.file(name)), original);
    }
  }
}

// Regression: a given token that was not valid UTF-8 made a profile whose
// "Token" never read back, so the token never counted as taken and a second
// creation under it emptied the first profile's settings.
TEST_F(Hostile, TokensThatCannotBeReadBackAreRefused) {
  const std::string original = "[p]\nMaxGroups=10\n";
  ZvConf *conf = registered("tokens.conf", original);
  const char *keys[] = {"Setting", nullptr};
  gchar *token = nullptr;
  EXPECT_EQ(
      zv_conf_create_new_param(conf, "p", nullptr, "x\xff", "n", keys, &token),
      ZV_CONF_ERROR);
  EXPECT_EQ(
      zv_conf_create_new_param(conf, "p", "b\xff", nullptr, "n", keys, &token),
      ZV_CONF_ERROR);
  EXPECT_EQ(token, nullptr);
  EXPECT_EQ(zv_conf_get_group_size(conf, "p"), 0u);
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  EXPECT_EQ(read_file(dir.file("tokens.conf")), original);
}

// Regression: removing the first group made the next one first, and GLib
// refuses to load a file whose first group holds an "Encoding" other than
// UTF-8, so the deletion saved a file that lost every setting at the next
// start. Found by the fuzz target.
TEST_F(Hostile, RemovingTheFirstGroupKeepsTheFileLoadable) {
  const struct {
    const char *content;
    const char *removed;
    bool refused;
  } cases[] = {
      {"[a]\nk=1\n\n[b]\nEncoding=latin1\n", "a", true},
      {"[a]\n\n[b]\nEncoding=latin1\nEncoding=UTF-8\n", "a", true},
      {"[a]\n\n[b]\nEncoding=utf-8\n", "a", false},
      {"[a]\n\n[b]\nk=1\n\n[c]\nEncoding=latin1\n", "a", false},
      {"[a]\n\n[b]\nEncoding=latin1\n\n[c]\n", "b", false},
      {"[a]\nEncoding=UTF-8\n", "a", false},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.content);
    const std::string name = "first" + std::to_string(n++) + ".conf";
    ZvConf *conf = registered(name, c.content);
    logs.clear();
    EXPECT_EQ(zv_conf_delete_group(conf, c.removed),
              c.refused ? ZV_CONF_ERROR : ZV_CONF_OK);
    gchar **keys = nullptr;
    zv_conf_get_param_names(conf, c.removed, &keys, nullptr);
    EXPECT_EQ(GStrvPtr(keys) != nullptr, c.refused);
    if (c.refused) {
      EXPECT_EQ(logs.warnings(),
                std::vector<std::string>{
                    "Cannot remove group \"" + std::string(c.removed) +
                    "\": the group after it holds an Encoding that GLib "
                    "refuses in the first group"});
      EXPECT_EQ(read_file(dir.file(name)), c.content);
    }
    // Whatever happened, the file still loads.
    EXPECT_NE(raw_load(dir.file(name)), nullptr);
  }
}

// Names and values of any size the format can hold are stored whole: no cut,
// no limit, through a save and a reload.
TEST_F(Hostile, HugeNamesAndValuesSurviveASave) {
  const std::string mib(1u << 20, 'n');
  const std::string value16(16u << 20, 'v');
  ZvConf *conf = registered("huge.conf", "[g]\nk=v\n\n[p]\nMaxGroups=10\n");
  const std::string path = dir.file("huge.conf");
  EXPECT_EQ(zv_conf_add_grp_str_value(conf, "g", mib.c_str(), "long key"),
            ZV_CONF_OK);
  zv_conf_add_param_to_grp(conf, mib.c_str(), "k");
  EXPECT_EQ(zv_conf_set_grp_str_value(conf, "g", "k", value16.c_str()),
            ZV_CONF_OK);
  const char *keys[] = {mib.c_str(), nullptr};
  gchar *token = nullptr;
  EXPECT_EQ(zv_conf_create_new_param(conf, "p", mib.c_str(), nullptr, "n", keys,
                                     &token),
            ZV_CONF_OK);
  const GCharPtr owned_token(token);
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(std::string(token), mib + "0");
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);

  GKeyFilePtr saved = raw_load(path);
  ASSERT_NE(saved, nullptr);
  EXPECT_TRUE(g_key_file_has_key(saved.get(), "g", mib.c_str(), nullptr));
  EXPECT_TRUE(g_key_file_has_key(saved.get(), mib.c_str(), "k", nullptr));
  const std::string profile = "p." + mib + "0";
  EXPECT_TRUE(
      g_key_file_has_key(saved.get(), profile.c_str(), mib.c_str(), nullptr));
  EXPECT_EQ(content_mismatch(conf, saved.get()), "");

  ASSERT_TRUE(zv_conf_reload(conf));
  gchar *read = nullptr;
  const bool found = zv_conf_get_str_value(conf, "g", "k", &read);
  const GCharPtr back(read);
  ASSERT_TRUE(found);
  EXPECT_TRUE(back.get() == value16)
      << describe_difference(back.get(), value16);
}

// Reads and lookups with names that no file can hold find nothing and say
// nothing.
TEST_F(Hostile, LookupsWithImpossibleNamesFindNothing) {
  ZvConf *conf = registered("lookups.conf", "[g]\nk=v\n\n[p]\nMaxGroups=10\n\n"
                                            "[p.a]\nToken=a\nName=A\n");
  std::vector<std::string> names = kUnstorableKeys;
  names.insert(names.end(), kUnstorableGroups.begin(), kUnstorableGroups.end());
  names.emplace_back(size_t{1} << 20, 'n');
  for (const std::string &bad : names) {
    SCOPED_TRACE(escaped(bad.substr(0, 20)));
    const char *b = bad.c_str();
    gchar *value = nullptr;
    gint i = 42;
    gfloat f = 4.2f;
    gboolean yes = TRUE;
    EXPECT_FALSE(zv_conf_get_str_value(conf, b, "k", &value));
    EXPECT_FALSE(zv_conf_get_str_value(conf, "g", b, &value));
    EXPECT_FALSE(zv_conf_get_int_value(conf, b, b, &i));
    EXPECT_FALSE(zv_conf_get_float_value(conf, b, b, &f));
    EXPECT_FALSE(zv_conf_get_bool_value(conf, b, b, &yes));
    EXPECT_FALSE(zv_conf_key_exists(conf, "g", b));
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(zv_conf_get_group_size(conf, b), 0u);
    EXPECT_FALSE(zv_conf_exists_token(conf, "p", b));
    EXPECT_EQ(zv_conf_find_grp_by_token(conf, "p", b), nullptr);
    EXPECT_EQ(zv_conf_find_grp_by_name(conf, b, "A"), nullptr);
    EXPECT_EQ(zv_conf_get_str_value_by_token(conf, "p", "Name", b), nullptr);
    EXPECT_FALSE(zv_conf_get_int_value_by_token(conf, "p", b, "a", &i));
    const GArrayPtr tokens(g_array_new(FALSE, FALSE, sizeof(gchar *)));
    zv_conf_get_all_tokens(conf, b, tokens.get());
    EXPECT_EQ(tokens->len, 0u);
  }
  EXPECT_TRUE(logs.warnings().empty());
  EXPECT_EQ(logs.criticals(), 0u);
}

} // namespace
