// libFuzzer target. Each input is a settings file followed by a program of
// operations: the file reaches the library by registration under a fresh
// path or by a reload of the one long-lived handle, then the operations run
// on that handle. Raw GLib is the oracle: registration and reload must give
// its verdict on the bytes, every save must leave a file that GLib loads and
// that holds exactly what the handle holds, and values written must read
// back; the two helpers that take a bare key file run on GLib's parse of
// the input. Any difference aborts, and so does any GLib critical, which would
// mean the library handed GLib something it refuses.
//
// Input layout: byte 0 flags (low four bits 1: register a fresh path), bytes
// 1-2 the file's length (little endian), the file, then operations (see
// run_op).
// SPDX-License-Identifier: MIT
#include <glib.h>
#include <zvconf.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/glib_ptr.hpp"
#include "support/oracle.hpp"

namespace {

using zvconf_impl::GArrayPtr;
using zvconf_impl::GCharPtr;
using zvconf_impl::GHashTablePtr;
using zvconf_impl::GKeyFilePtr;
using zvconf_impl::GStrvPtr;
using zvtest::content_mismatch;
using zvtest::glib_text;

// Handles are never freed, so fresh registrations are bounded, and rare: an
// input that keeps memory makes libFuzzer run a full leak scan after it.
constexpr int kMaxFreshPaths = 500;
constexpr int kMaxOps = 64;
constexpr size_t kMaxNames = 96;

std::string work_dir;
std::string main_path;
ZvConf *main_conf = nullptr;
int fresh_paths = 0;
// ZVCONF_FUZZ_TRACE=1 prints each operation and name, to follow a replay.
bool trace = false;

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "zvconf_fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Warnings are expected by the thousand and only slow the run down.
// Criticals mean an argument the library should have refused itself.
void on_log(const gchar *, GLogLevelFlags level, const gchar *message,
            gpointer) {
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR))
    fail(std::string("GLib critical: ") + message);
}

void remove_work_dir() {
  std::error_code ec;
  std::filesystem::remove_all(work_dir, ec);
}

void write_file(const std::string &path, const std::string &bytes) {
  if (!g_file_set_contents(path.c_str(), bytes.data(),
                           static_cast<gssize>(bytes.size()), nullptr))
    fail("cannot write " + path);
}

// GLib's verdict on bytes read the way the library reads a file.
// Null: GLib refuses the bytes.
GKeyFilePtr judge(const std::string &bytes,
                  GKeyFileFlags flags = G_KEY_FILE_NONE) {
  GKeyFilePtr kf(g_key_file_new());
  if (!bytes.empty() &&
      !g_key_file_load_from_data(kf.get(), bytes.data(), bytes.size(), flags,
                                 nullptr))
    return nullptr;
  return kf;
}

std::string escaped(const std::string &bytes) {
  return GCharPtr(g_strescape(bytes.c_str(), nullptr)).get();
}

// GLib strips one carriage return before a line feed but keeps one before
// another, before a NUL (where it ends the value) or at the end of the data,
// and writes a value back raw: a value read as "v\r" is saved as "k=v\r\n"
// and comes back as "v". That quirk of damaged line ends is left as it is;
// such returns are removed from the files the target writes, so the checks
// look at everything else.
std::string without_stray_returns(const std::string &bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const bool stray =
        bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] == '\r' ||
                             bytes[i + 1] == '\n' || bytes[i + 1] == '\0');
    if (!stray)
      out += bytes[i];
  }
  return out;
}

std::string read_all(const std::string &path) {
  gchar *text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr))
    fail("cannot read " + path);
  return std::string(GCharPtr(text).get(), length);
}

class Reader {
public:
  Reader(const uint8_t *data, size_t size) : p_(data), n_(size) {}
  bool empty() const { return n_ == 0; }
  uint8_t byte() {
    if (n_ == 0)
      return 0;
    --n_;
    return *p_++;
  }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
  std::string bytes(size_t len) {
    len = len < n_ ? len : n_;
    std::string s(reinterpret_cast<const char *>(p_), len);
    p_ += len;
    n_ -= len;
    return s;
  }

private:
  const uint8_t *p_;
  size_t n_;
};

// One run: the handle, the names the program may pick from, and every group
// name it has handed to the library (the handle cannot list its groups, so
// these are the candidates for groups it holds beyond the file's).
struct Run {
  ZvConf *conf;
  std::string path;
  Reader in;
  std::vector<std::string> names;
  std::set<std::string> groups;
  GKeyFile *input = nullptr; // raw GLib's parse of the input, for the helpers
  // A key that stood twice in a file read: removing it leaves GLib with an
  // earlier line it lists and saves but no longer finds, as documented for
  // the deletions. Only then is that state tolerated.
  bool duplicates = false;

  void learn(const std::string &name) {
    if (names.size() < kMaxNames)
      names.push_back(name);
  }

  void learn_file(GKeyFile *kf) {
    GStrvPtr gs(g_key_file_get_groups(kf, nullptr));
    for (gchar **g = gs.get(); *g != nullptr; ++g) {
      learn(*g);
      groups.insert(*g);
      GStrvPtr ks(g_key_file_get_keys(kf, *g, nullptr, nullptr));
      std::set<std::string> seen;
      for (gchar **k = ks.get(); k != nullptr && *k != nullptr; ++k) {
        learn(*k);
        duplicates |= !seen.insert(*k).second;
      }
    }
  }

  // A name from the dictionary, mostly, or a literal of up to 63 bytes.
  std::string name() {
    const uint8_t b = in.byte();
    std::string n = b < 0xc0 ? names[b % names.size()] : in.bytes(b & 0x3f);
    n.resize(std::strlen(n.c_str())); // what the C interface sees
    if (trace)
      std::fprintf(stderr, " \"%s\"", escaped(n).c_str());
    return n;
  }
  std::string group() {
    std::string g = name();
    groups.insert(g);
    return g;
  }
  // count names, taken in order.
  std::vector<std::string> fresh_names(size_t count) {
    std::vector<std::string> taken(count);
    for (auto &n : taken)
      n = name();
    return taken;
  }

  // The NULL-terminated list the C interface takes; it points into items.
  static std::vector<const gchar *>
  c_list(const std::vector<std::string> &items) {
    std::vector<const gchar *> list;
    for (const auto &item : items)
      list.push_back(item.c_str());
    list.push_back(nullptr);
    return list;
  }

  void expect_same(GKeyFile *kf, const char *when) {
    std::vector<std::string> candidates(groups.begin(), groups.end());
    const std::string problem =
        content_mismatch(conf, kf, candidates, duplicates);
    if (!problem.empty())
      fail(std::string(when) + ": " + problem);
  }

  // After a save: the file loads as the library loads it, and a load that
  // keeps every line (translations of other languages are dropped by the
  // library's own load, not by its save) gives GLib's own text for the
  // file and exactly what the handle holds.
  void check_saved(const char *op) {
    const std::string bytes = read_all(path);
    if (!judge(bytes))
      fail(std::string("file saved by ") + op + " does not load:\n  " +
           escaped(bytes));
    GKeyFilePtr all = judge(bytes, G_KEY_FILE_KEEP_TRANSLATIONS);
    if (!all || glib_text(all.get()) != bytes)
      fail(std::string("file saved by ") + op + " is not GLib's text:\n  " +
           escaped(bytes) + "\n  " + escaped(all ? glib_text(all.get()) : ""));
    expect_same(all.get(), op);
  }

  // A reload gives GLib's verdict on the file as it stands.
  void check_reload() {
    GKeyFilePtr verdict = judge(read_all(path));
    const bool ok = zv_conf_reload(conf);
    if (ok != (verdict != nullptr))
      fail("reload verdict differs from GLib's");
    if (ok) {
      learn_file(verdict.get());
      expect_same(verdict.get(), "reload");
    }
  }

  void expect_string(const std::string &g, const std::string &k,
                     const std::string &want, const char *op) {
    // Invalid UTF-8 is stored but GLib refuses to read it back as a string.
    if (!g_utf8_validate(want.c_str(), -1, nullptr))
      return;
    gchar *read = nullptr;
    const bool ok = zv_conf_get_str_value(conf, g.c_str(), k.c_str(), &read);
    GCharPtr value(read);
    if (!ok || g_strcmp0(value.get(), want.c_str()) != 0)
      fail(std::string(op) + " did not read back");
  }

  static void count_profile(const gchar *, ZvConfListContext *context) {
    ++*static_cast<guint *>(context->data_b);
  }

  static void on_profile(const gchar *group, ZvConfListContext *context) {
    auto *run = static_cast<Run *>(context->data_a);
    ++*static_cast<guint *>(context->data_b);
    // The handle's lock is held; the same thread may use the handle.
    gchar *token = nullptr;
    zv_conf_get_str_value(run->conf, group, "Token", &token);
    GCharPtr owned(token);
  }

  void run_op() {
    const uint8_t op = in.byte() % 19;
    if (trace)
      std::fprintf(stderr, "\nop %d:", op);
    switch (op) {
    case 0: { // set a string
      const std::string g = group(), k = name(), v = name();
      if (zv_conf_set_grp_str_value(conf, g.c_str(), k.c_str(), v.c_str()) ==
          ZV_CONF_OK)
        expect_string(g, k, v.c_str(), "set_str");
      break;
    }
    case 1:   // set an integer
    case 2: { // set an unsigned integer
      const std::string g = group(), k = name();
      const uint32_t v = in.u32();
      const gint rc =
          op == 1 ? zv_conf_set_grp_int_value(conf, g.c_str(), k.c_str(),
                                              static_cast<gint>(v))
                  : zv_conf_set_grp_uint_value(conf, g.c_str(), k.c_str(), v);
      gint back = 0;
      if (rc == ZV_CONF_OK &&
          (!zv_conf_get_int_value(conf, g.c_str(), k.c_str(), &back) ||
           back != static_cast<gint>(v)))
        fail("set_int did not read back");
      break;
    }
    case 3:   // set a float
    case 5: { // add a float
      const std::string g = group(), k = name();
      const uint32_t bits = in.u32();
      gfloat v;
      std::memcpy(&v, &bits, sizeof v);
      const gint rc =
          op == 3 ? zv_conf_set_grp_float_value(conf, g.c_str(), k.c_str(), v)
                  : zv_conf_add_grp_float_value(conf, g.c_str(), k.c_str(), v);
      gfloat back = 0;
      if (rc == ZV_CONF_OK &&
          (!zv_conf_get_float_value(conf, g.c_str(), k.c_str(), &back) ||
           !(back == v || (std::isnan(back) && std::isnan(v)))))
        fail("float did not read back");
      break;
    }
    case 4: { // add a string
      const std::string g = group(), k = name(), v = name();
      if (zv_conf_add_grp_str_value(conf, g.c_str(), k.c_str(), v.c_str()) ==
          ZV_CONF_OK)
        expect_string(g, k, v, "add_str");
      break;
    }
    case 6: { // add an empty key
      const std::string g = group(), k = name();
      gchar *read = nullptr;
      const bool had = zv_conf_get_str_value(conf, g.c_str(), k.c_str(), &read);
      GCharPtr old(read);
      zv_conf_add_param_to_grp(conf, g.c_str(), k.c_str());
      // It reports nothing: either the key is now empty, or the write was
      // refused and the key is as it was.
      read = nullptr;
      const bool has = zv_conf_get_str_value(conf, g.c_str(), k.c_str(), &read);
      GCharPtr now(read);
      if (has && g_strcmp0(now.get(), "") != 0 &&
          !(had && g_strcmp0(now.get(), old.get()) == 0))
        fail("add_param_to_grp left another value");
      break;
    }
    case 7: { // delete a group
      const std::string g = group();
      if (zv_conf_delete_group(conf, g.c_str()) == ZV_CONF_OK)
        check_saved("delete_group");
      break;
    }
    case 8: { // delete a key
      const std::string g = group(), k = name();
      if (zv_conf_delete_param_name(conf, g.c_str(), k.c_str()) == ZV_CONF_OK)
        check_saved("delete_param_name");
      break;
    }
    case 9: { // delete a list of keys
      const std::string g = group();
      const std::vector<std::string> keys = fresh_names(1 + in.byte() % 3);
      const std::vector<const gchar *> list = c_list(keys);
      if (zv_conf_delete_params_in_group(conf, g.c_str(), list.data()) ==
          ZV_CONF_OK)
        check_saved("delete_params_in_group");
      break;
    }
    case 10: { // delete every key of a group
      const std::string g = group();
      if (zv_conf_delete_all_params(conf, g.c_str()) == ZV_CONF_OK)
        check_saved("delete_all_params");
      break;
    }
    case 11: { // create a profile
      const uint8_t how = in.byte();
      const std::string prefix = name(), base = name(), given = name(),
                        display = name();
      const std::vector<std::string> keys = fresh_names(how % 3);
      const std::vector<const gchar *> list = c_list(keys);
      const bool generate = (how & 0x80) != 0;
      gchar *made_token = nullptr;
      const gint rc =
          zv_conf_create_new_param(conf, prefix.c_str(), base.c_str(),
                                   generate ? nullptr : given.c_str(),
                                   display.c_str(), list.data(), &made_token);
      GCharPtr token(made_token);
      if (rc == ZV_CONF_OK) {
        if (generate == (token == nullptr))
          fail("create_new_param and its new token disagree");
        const std::string t = generate ? token.get() : given;
        const std::string made = prefix + "." + t;
        groups.insert(made);
        learn(t);
        learn(made);
        bool token_listed = false;
        for (const auto &k : keys)
          token_listed |= k == "Token";
        if (!token_listed &&
            !zv_conf_exists_token(conf, prefix.c_str(), t.c_str()))
          fail("a new profile's token does not exist: " + made);
        const gint max = zv_conf_get_max_group_size(conf, prefix.c_str());
        if (max > 0 && zv_conf_get_group_size(conf, prefix.c_str()) >
                           static_cast<guint>(max))
          fail("MaxGroups exceeded");
      } else if (token != nullptr) {
        fail("a failed create_new_param handed out a token");
      }
      break;
    }
    case 12: { // create a group from a table, with a save
      const std::string g = group();
      std::vector<std::string> pairs(2 * (in.byte() % 4));
      for (auto &s : pairs)
        s = name();
      GHashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
      for (size_t i = 0; i < pairs.size(); i += 2)
        g_hash_table_insert(table.get(), (gpointer)pairs[i].c_str(),
                            (gpointer)pairs[i + 1].c_str());
      const gint rc = zv_conf_create_param_group(conf, g.c_str(), table.get());
      table.reset();
      if (rc == ZV_CONF_OK)
        check_saved("create_param_group");
      break;
    }
    case 13:
      if (zv_conf_synch(conf) != ZV_CONF_OK)
        fail("synch failed");
      check_saved("synch");
      break;
    case 14:
      check_reload();
      break;
    case 15: { // reads
      const std::string g = group(), k = name();
      gchar *s = nullptr;
      gint i = 0;
      gfloat f = 0;
      gboolean b = FALSE;
      const bool has = zv_conf_key_exists(conf, g.c_str(), k.c_str());
      const bool read = zv_conf_get_str_value(conf, g.c_str(), k.c_str(), &s);
      GCharPtr owned(s);
      if (read && !has)
        fail("a key reads that does not exist");
      zv_conf_get_int_value(conf, g.c_str(), k.c_str(), &i);
      zv_conf_get_float_value(conf, g.c_str(), k.c_str(), &f);
      zv_conf_get_bool_value(conf, g.c_str(), k.c_str(), &b);
      gchar **names_out = nullptr;
      zv_conf_get_param_names(conf, g.c_str(), &names_out, nullptr);
      GStrvPtr keys(names_out);
      bool listed = false;
      for (gchar **p = keys.get(); p != nullptr && *p != nullptr; ++p)
        listed |= k == *p;
      if (listed != has && !(listed && duplicates))
        fail("key_exists and get_param_names disagree");
      break;
    }
    case 16: { // profile lookups and walks
      const std::string prefix = name(), value = name(), key = name();
      const guint size = zv_conf_get_group_size(conf, prefix.c_str());
      zv_conf_get_max_group_size(conf, prefix.c_str());
      zv_conf_exists_token(conf, prefix.c_str(), value.c_str());
      const GCharPtr by_name(
          zv_conf_find_grp_by_name(conf, prefix.c_str(), value.c_str()));
      const GCharPtr by_token(
          zv_conf_find_grp_by_token(conf, prefix.c_str(), value.c_str()));
      const GCharPtr setting(zv_conf_get_str_value_by_token(
          conf, prefix.c_str(), key.c_str(), value.c_str()));
      gint i = 0;
      gfloat f = 0;
      zv_conf_get_int_value_by_token(conf, prefix.c_str(), key.c_str(),
                                     value.c_str(), &i);
      zv_conf_get_float_value_by_token(conf, prefix.c_str(), key.c_str(),
                                       value.c_str(), &f);
      guint visited = 0;
      zv_conf_param_list_all(conf, prefix.c_str(), this, &visited, nullptr,
                             on_profile);
      GArrayPtr tokens(g_array_new(FALSE, FALSE, sizeof(gchar *)));
      g_array_set_clear_func(tokens.get(), [](gpointer element) {
        g_free(*static_cast<gchar **>(element));
      });
      zv_conf_get_all_tokens(conf, prefix.c_str(), tokens.get());
      const guint listed = tokens->len;
      // All three count the groups that begin with "<prefix>.".
      if (visited != size || listed != size)
        fail("walk, tokens and group size disagree");
      break;
    }
    case 17: { // the file changes behind the handle's back
      write_file(path, without_stray_returns(in.bytes(in.byte())));
      check_reload();
      break;
    }
    case 18: { // the two helpers on a bare key file, GLib's parse of the input
      const std::string g = name(), k = name(), prefix = name();
      if (input == nullptr)
        break;
      gboolean value = 2;
      const bool ok =
          get_boolean_param_value(input, g.c_str(), k.c_str(), &value);
      // GLib hands back the text before a bad escape ("yes" for "yes\\")
      // and reports the error too: only a string read without an error is
      // a yes or a no.
      zvconf_impl::GErrorOut read_error;
      GCharPtr raw(
          g_key_file_get_string(input, g.c_str(), k.c_str(), read_error.out()));
      const bool clean = !read_error;
      const bool yes = clean && g_strcmp0(raw.get(), "yes") == 0,
                 no = clean && g_strcmp0(raw.get(), "no") == 0;
      if (ok != (yes || no) || (ok && value != (yes ? TRUE : FALSE)) ||
          (!ok && value != 2))
        fail("get_boolean_param_value differs from the raw string");
      guint visited = 0;
      ZvConfListContext context = {count_profile, 0, nullptr, &visited,
                                   nullptr};
      getall_in_group(input, prefix.c_str(), &context);
      const std::string dotted = prefix + ".";
      guint expected = 0;
      GStrvPtr gs(g_key_file_get_groups(input, nullptr));
      for (gchar **p = gs.get(); *p != nullptr; ++p)
        expected += g_ascii_strncasecmp(*p, dotted.c_str(), dotted.size()) == 0;
      if (visited != expected)
        fail("getall_in_group visited another number of profiles");
      break;
    }
    }
  }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_log_set_default_handler(on_log, nullptr);
  trace = g_getenv("ZVCONF_FUZZ_TRACE") != nullptr;
  // In memory where possible: every save flushes, and the disk would set the
  // pace.
  const char *base = g_getenv("ZVCONF_FUZZ_DIR");
  if (base == nullptr)
    base = g_file_test("/dev/shm", G_FILE_TEST_IS_DIR) ? "/dev/shm"
                                                       : g_get_tmp_dir();
  GCharPtr made(g_build_filename(base, "zvconf-fuzz-XXXXXX", nullptr));
  if (g_mkdtemp(made.get()) == nullptr)
    fail("cannot make a work directory");
  work_dir = made.get();
  std::atexit(remove_work_dir);
  main_path = work_dir + "/main.conf";
  write_file(main_path, "");
  if (!zv_conf_register(main_path.c_str()))
    fail("cannot register the main file");
  main_conf = zv_conf_get(main_path.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in(data, size);
  const uint8_t flags = in.byte();
  const size_t length = in.byte() | (static_cast<size_t>(in.byte()) << 8);
  const std::string file = without_stray_returns(in.bytes(length));

  GKeyFilePtr verdict = judge(file);
  Run run{nullptr, {}, in, {}, {}};
  for (const char *n :
       {"g",   "k",  "Token", "Name", "MaxGroups", "p",     "p.t0",
        "t",   "a",  "P.a",   "p.",   "Encoding",  "UTF-8", "Name[de]",
        " s ", "#c", "a=b",   "a[b",  "a]b",       "x\ny",  "",
        "yes", "no", "12",    "-1",   "0.5",       "\\q",   "\xff"})
    run.learn(n);

  if ((flags & 0x0f) == 1 && fresh_paths < kMaxFreshPaths) {
    run.path = work_dir + "/fresh" + std::to_string(fresh_paths++) + ".conf";
    write_file(run.path, file);
    const bool ok = zv_conf_register(run.path.c_str());
    if (ok != (verdict != nullptr))
      fail("registration verdict differs from GLib's");
    if (!ok)
      return 0;
    run.conf = zv_conf_get(run.path.c_str());
  } else {
    run.path = main_path;
    run.conf = main_conf;
    write_file(main_path, file);
    const bool ok = zv_conf_reload(main_conf);
    if (ok != (verdict != nullptr))
      fail("reload verdict differs from GLib's");
    if (!ok) {
      // Start from nothing, so the run does not depend on earlier inputs.
      write_file(main_path, "");
      if (!zv_conf_reload(main_conf))
        fail("reload of an empty file failed");
    }
  }
  run.input = verdict.get();
  if (verdict) {
    run.learn_file(verdict.get());
    run.expect_same(verdict.get(), "registration");
  }

  for (int i = 0; i < kMaxOps && !run.in.empty(); ++i)
    run.run_op();
  return 0;
}
