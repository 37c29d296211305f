// Profile enumeration: the callback walk with its context record, and the
// tokens cut from the group names.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"

#include <chrono>
#include <future>
#include <thread>

using namespace zvtest;

namespace {

class ProfileEnumeration : public ZvTest {};
using ProfileEnumerationThreads = ProfileEnumeration;

// What one walk saw: the names handed over and the record each came with.
struct Seen {
  std::vector<std::string> names;
  std::vector<ZvConfListContext *> contexts;
  std::vector<ZvConfListContext> copies;
};

void record(const gchar *name, ZvConfListContext *context) {
  auto *seen = static_cast<Seen *>(context->data_a);
  seen->names.emplace_back(name);
  seen->contexts.push_back(context);
  seen->copies.push_back(*context);
}

std::vector<std::string> walk(ZvConf *conf, const char *prefix) {
  Seen seen;
  zv_conf_param_list_all(conf, prefix, &seen, nullptr, nullptr, record);
  return seen.names;
}

// Takes the strings out of an array of gchar * and frees them.
std::vector<std::string> drain(GArray *tokens) {
  const GArrayPtr owned(tokens);
  std::vector<std::string> out;
  for (guint i = 0; i < tokens->len; ++i) {
    const GCharPtr token(g_array_index(tokens, gchar *, i));
    out.emplace_back(token ? token.get() : "(null element)");
  }
  return out;
}

std::vector<std::string> tokens_of(ZvConf *conf, const char *prefix) {
  GArray *tokens = g_array_new(FALSE, FALSE, sizeof(gchar *));
  zv_conf_get_all_tokens(conf, prefix, tokens);
  return drain(tokens);
}

using Names = std::vector<std::string>;

TEST_F(ProfileEnumeration, VisitsProfilesInFileOrderIgnoringCase) {
  ZvConf *conf = registered("a.conf", "[p]\nMaxGroups=5\n[p.a]\n[q.x]\n[pa.y]\n"
                                      "[P.c]\n[p.b]\n[p.]\n");
  EXPECT_EQ(walk(conf, "p"), (Names{"p.a", "P.c", "p.b", "p."}));
  EXPECT_EQ(tokens_of(conf, "p"), (Names{"a", "c", "b", ""}));
  EXPECT_EQ(walk(conf, "q"), Names{"q.x"});
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(ProfileEnumeration, CollectionWithoutProfilesListsNothing) {
  ZvConf *conf = registered("a.conf", "[p]\nMaxGroups=5\n[pp.a]\n[q.p.b]\n");
  EXPECT_EQ(walk(conf, "p"), Names{});
  // Elements already in the array stay, and nothing is added to them.
  GArray *tokens = g_array_new(FALSE, FALSE, sizeof(gchar *));
  gchar *kept = g_strdup("kept");
  g_array_append_val(tokens, kept);
  zv_conf_get_all_tokens(conf, "p", tokens);
  EXPECT_EQ(drain(tokens), Names{"kept"});
}

TEST_F(ProfileEnumeration, TokensAreCutAtTheNextExactPrefix) {
  ZvConf *conf = registered("a.conf", "[p.a]\n[p.ap.b]\n[p.a.b]\n[p.]\n"
                                      "[P.a]\n[P.ap.b]\n[P.x]\n[p.Ap.b]\n");
  GArray *tokens = g_array_new(FALSE, FALSE, sizeof(gchar *));
  gchar *kept = g_strdup("kept");
  g_array_append_val(tokens, kept);
  zv_conf_get_all_tokens(conf, "p", tokens);
  // Names that match only with case ignored give their real token too, never
  // a null element.
  EXPECT_EQ(drain(tokens),
            (Names{"kept", "a", "a", "a.b", "", "a", "a", "x", "A"}));
  // Longer prefixes, whose "<prefix>." can overlap itself.
  ZvConf *other = registered("b.conf", "[aa.aa.x]\n[AA.xaa.y]\n[a.a.a.a.z]\n");
  EXPECT_EQ(tokens_of(other, "aa"), (Names{"", "x"}));
  EXPECT_EQ(tokens_of(other, "a.a"), Names{""});
  EXPECT_EQ(tokens_of(other, "a"), Names{""});
}

TEST_F(ProfileEnumeration, CallbackGetsItsOwnRecordWithDataReversed) {
  ZvConf *conf = registered("a.conf", "[p.a]\n[p.b]\n");
  Seen seen;
  int b = 0;
  int c = 0;
  zv_conf_param_list_all(conf, "p", &seen, &b, &c, record);
  ASSERT_EQ(seen.names, (Names{"p.a", "p.b"}));
  ASSERT_EQ(seen.contexts.size(), 2u);
  EXPECT_EQ(seen.contexts[0], seen.contexts[1]);
  for (const ZvConfListContext &copy : seen.copies) {
    EXPECT_EQ(copy.callback, &record);
    EXPECT_EQ(copy.scratch, 0);
    EXPECT_EQ(copy.data_a, &seen);
    EXPECT_EQ(copy.data_b, &b);
    EXPECT_EQ(copy.data_c, &c);
  }

  // getall_in_group hands over the very record it was given, untouched.
  GKeyFilePtr kf = raw_load(dir.file("a.conf"));
  Seen direct;
  ZvConfListContext context = {record, 77, &c, &b, &direct};
  getall_in_group(kf.get(), "P", &context);
  EXPECT_EQ(direct.names, (Names{"p.a", "p.b"}));
  EXPECT_EQ(direct.contexts,
            (std::vector<ZvConfListContext *>{&context, &context}));
  EXPECT_EQ(direct.copies[1].scratch, 77);
}

void second(const gchar *name, ZvConfListContext *context) {
  static_cast<Names *>(context->data_b)->push_back(std::string("2:") + name);
}

void first(const gchar *name, ZvConfListContext *context) {
  static_cast<Names *>(context->data_b)->push_back(std::string("1:") + name);
  context->callback = second;
}

void stop(const gchar *name, ZvConfListContext *context) {
  static_cast<Names *>(context->data_b)->push_back(name);
  context->callback = nullptr;
}

TEST_F(ProfileEnumeration, CallbackIsReadAnewBeforeEveryCall) {
  ZvConf *conf = registered("a.conf", "[p.a]\n[p.b]\n[p.c]\n");
  Names calls;
  zv_conf_param_list_all(conf, "p", nullptr, &calls, nullptr, first);
  EXPECT_EQ(calls, (Names{"1:p.a", "2:p.b", "2:p.c"}));

  // A callback that clears the field ends the walk rather than having a null
  // function called.
  calls.clear();
  zv_conf_param_list_all(conf, "p", nullptr, &calls, nullptr, stop);
  EXPECT_EQ(calls, Names{"p.a"});
}

void change_groups(const gchar *name, ZvConfListContext *context) {
  auto *kf = static_cast<GKeyFile *>(context->data_a);
  static_cast<Names *>(context->data_b)->push_back(name);
  if (g_str_equal(name, "p.a")) {
    g_key_file_remove_group(kf, "p.c", nullptr);
    g_key_file_remove_group(kf, "p.b", nullptr);
    g_key_file_set_string(kf, "p.new", "Token", "new");
  }
}

TEST_F(ProfileEnumeration, WalkRunsOverTheNamesAsTheyWereAtTheStart) {
  GKeyFilePtr kf(g_key_file_new());
  ASSERT_TRUE(g_key_file_load_from_data(kf.get(), "[p.a]\n[p.b]\n[p.c]\n", -1,
                                        G_KEY_FILE_NONE, nullptr));
  Names calls;
  ZvConfListContext context = {change_groups, 0, nullptr, &calls, kf.get()};
  getall_in_group(kf.get(), "p", &context);
  // Removed groups are still visited; the added one is not.
  EXPECT_EQ(calls, (Names{"p.a", "p.b", "p.c"}));
  EXPECT_TRUE(g_key_file_has_group(kf.get(), "p.new"));
}

void change_handle(const gchar *name, ZvConfListContext *context) {
  auto *conf = static_cast<ZvConf *>(context->data_a);
  static_cast<Names *>(context->data_b)->push_back(name);
  if (g_str_equal(name, "p.a")) {
    zv_conf_delete_group(conf, "p.b");
    zv_conf_add_param_to_grp(conf, "p.new", "Token");
  }
}

TEST_F(ProfileEnumeration, ChangesThroughTheHandleDoNotDisturbTheWalk) {
  ZvConf *conf = registered("a.conf", "[p.a]\n[p.b]\n[p.c]\n");
  Names calls;
  zv_conf_param_list_all(conf, "p", conf, &calls, nullptr, change_handle);
  EXPECT_EQ(calls, (Names{"p.a", "p.b", "p.c"}));
  EXPECT_EQ(walk(conf, "p"), (Names{"p.a", "p.c", "p.new"}));
}

// Everything a callback may do on the handle it walks, and on the registry.
struct Reentry {
  ZvConf *conf;
  std::string other_path;
  Names values;
  guint sizes = 0;
  bool registered = false;
  ZvConf *fetched = nullptr;
  gint created = -100;
  gboolean reloaded = FALSE;
};

void reenter(const gchar *name, ZvConfListContext *context) {
  auto *r = static_cast<Reentry *>(context->data_a);
  gchar *value = nullptr;
  const bool found = zv_conf_get_str_value(r->conf, name, "Token", &value);
  const GCharPtr owned(value);
  if (found)
    r->values.emplace_back(value);
  r->sizes += zv_conf_get_group_size(r->conf, "p");
  if (g_str_equal(name, "p.a")) {
    r->registered = zv_conf_register(r->other_path.c_str());
    r->fetched = zv_conf_get(r->other_path.c_str());
    const gchar *const keys[] = {nullptr};
    gchar *token = nullptr;
    r->created =
        zv_conf_create_new_param(r->conf, "p", "t", nullptr, "n", keys, &token);
    const GCharPtr owned(token);
  }
  // Reloading frees the key file being walked; the walk must not care.
  if (g_str_equal(name, "p.b"))
    r->reloaded = zv_conf_reload(r->conf);
}

TEST_F(ProfileEnumerationThreads,
       CallbackMayCallIntoTheLibraryWithoutDeadlock) {
  ZvConf *conf =
      registered("a.conf", "[p]\nMaxGroups=9\n[p.a]\nToken=a\n[p.b]\nToken=b\n"
                           "[p.c]\nToken=c\n");
  Reentry r;
  r.conf = conf;
  r.other_path = dir.write("other.conf", "[x]\n");

  // Another thread uses the registry and the handle all the while: with the
  // wrong lock order one of the two would hang.
  std::atomic<bool> done{false};
  std::thread busy([&] {
    while (!done) {
      zv_conf_get(r.other_path.c_str());
      zv_conf_reload(conf);
      zv_conf_get_group_size(conf, "p");
    }
  });
  auto walked = std::async(std::launch::async, [&] {
    for (int i = 0; i < 50; ++i) {
      Reentry fresh;
      fresh.conf = conf;
      fresh.other_path = dir.file("other" + std::to_string(i) + ".conf");
      dir.write("other" + std::to_string(i) + ".conf", "[x]\n");
      zv_conf_param_list_all(conf, "p", &fresh, nullptr, nullptr, reenter);
    }
    zv_conf_param_list_all(conf, "p", &r, nullptr, nullptr, reenter);
  });
  const bool finished =
      walked.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  done = true;
  if (!finished) {
    ADD_FAILURE() << "the walk did not finish: deadlock";
    std::_Exit(1); // the hung threads cannot be joined
  }
  busy.join();

  EXPECT_EQ(r.values, (Names{"a", "b", "c"}));
  EXPECT_TRUE(r.registered);
  EXPECT_NE(r.fetched, nullptr);
  EXPECT_EQ(r.created, ZV_CONF_OK);
  EXPECT_TRUE(r.reloaded);
  // 3 profiles; one more after p.a's call made [p.t0]; the reload at p.b
  // dropped it again, since it was never saved.
  EXPECT_EQ(r.sizes, 3u + 4u + 3u);
}

TEST_F(ProfileEnumeration, NullArgumentsFailWithACritical) {
  ZvConf *conf = registered("a.conf", "[p.a]\n");
  GKeyFilePtr kf = raw_load(dir.file("a.conf"));
  Seen seen;
  ZvConfListContext context = {record, 0, nullptr, nullptr, &seen};
  ZvConfListContext no_callback = {nullptr, 0, nullptr, nullptr, &seen};
  GArray *tokens = g_array_new(FALSE, FALSE, sizeof(gchar *));
  {
    AllowCriticals allow;
    zv_conf_param_list_all(nullptr, "p", &seen, nullptr, nullptr, record);
    zv_conf_param_list_all(conf, nullptr, &seen, nullptr, nullptr, record);
    zv_conf_param_list_all(conf, "p", &seen, nullptr, nullptr, nullptr);
    getall_in_group(nullptr, "p", &context);
    getall_in_group(kf.get(), nullptr, &context);
    getall_in_group(kf.get(), "p", nullptr);
    getall_in_group(kf.get(), "p", &no_callback);
    zv_conf_get_all_tokens(nullptr, "p", tokens);
    zv_conf_get_all_tokens(conf, nullptr, tokens);
    zv_conf_get_all_tokens(conf, "p", nullptr);
  }
  EXPECT_EQ(logs.criticals(), 10u);
  EXPECT_TRUE(seen.names.empty());
  EXPECT_EQ(drain(tokens), Names{});
}

} // namespace
