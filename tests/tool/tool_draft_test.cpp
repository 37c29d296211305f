// The draft's last check before a save: the edited lines must read as the
// key file the library's step left, or nothing is saved. Run in process on
// the tool's own parts, with the lines and the key file pulled apart by
// hand, as no command line can.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cli.hpp"
#include "draft.hpp"
#include "support/tool_run.hpp"

namespace {

using zvtool::Draft;
using zvtool::Invocation;

constexpr const char *kFile = "# kept\n[g]\nk=v\nother=1\n[h]\nx=y\n";

TEST(ToolDraft, ConfirmRefusesLinesThatNoLongerReadAsTheKeyFile) {
  const struct {
    const char *what;
    std::function<void(Draft &)> edit;
    bool saved;
  } cases[] = {
      {"the step's change mirrored on the lines",
       [](Draft &d) {
         g_key_file_set_value(d.model(), "g", "k", "w");
         d.mirror("g", "k");
       },
       true},
      {"a value changed in the key file only",
       [](Draft &d) { g_key_file_set_value(d.model(), "g", "k", "w"); }, false},
      {"a value changed on the lines only",
       [](Draft &d) { d.text().set_value("g", "k", "w"); }, false},
      {"a key added to the key file only",
       [](Draft &d) { g_key_file_set_value(d.model(), "h", "new", "1"); },
       false},
      {"a key removed from the lines only",
       [](Draft &d) { d.text().remove_key("g", "other"); }, false},
      {"a group removed from the key file only",
       [](Draft &d) { g_key_file_remove_group(d.model(), "h", nullptr); },
       false},
  };
  const Invocation inv(*zvtool::find_command("set"));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Draft draft;
    zvconf_impl::GErrorOut error;
    ASSERT_TRUE(draft.load(kFile, error.out()));
    c.edit(draft);
    testing::internal::CaptureStderr();
    // What the command meant reads back in every case: only the agreement
    // of the lines with the key file can refuse.
    const int status = draft.confirm(inv, [](GKeyFile *) { return true; });
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.saved) {
      EXPECT_EQ(status, zvtool::kOk);
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(status, zvtool::kRefused);
      EXPECT_EQ(err, "zvconf: set: refused: the edited file would not read "
                     "back as this change means; nothing changed\n");
    }
  }
}

} // namespace
