// Saves racing other processes in the directory: a registration that takes
// a live save's temporary file for a dead saver's and removes it.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/oracle.hpp"
#include "support/programs.hpp"
#include "support/trace.hpp"

#include <glib.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace zvtest;

namespace {

class SaveRaces : public ZvTest {};

std::string unlink_at_flock() {
  return program_path("ZVCONF_TEST_UNLINK_AT_FLOCK", ZVCONF_UNLINK_AT_FLOCK);
}

TEST_F(SaveRaces, ATemporaryFileRemovedBeforeItsLockIsGivenUpForAnother) {
  // Removed between the saver's open and its lock, the temporary file was
  // written and renamed all the same: the rename failed and so did the
  // save. It must see the file gone once it holds the lock, and make
  // another.
  if (!emulator().empty())
    GTEST_SKIP() << "under an emulator a preload reaches the emulator, not "
                    "the saving program";
  if (!file_exists(unlink_at_flock()))
    GTEST_SKIP() << "the unlink_at_flock helper is not built";
  const std::string save_op =
      program_path("ZVCONF_TEST_SAVE_OP", ZVCONF_SAVE_OP);
  for (const SavePath &path : save_paths()) {
    SCOPED_TRACE(path.name);
    const std::string file = dir.write(path.name + ".conf", save_original);
    std::vector<std::string> argv = preload_command(
        unlink_at_flock(), {"ZVCONF_UNLINK_AT_FLOCK=" + path.name + ".conf"});
    argv.push_back(save_op);
    argv.push_back(file);
    argv.insert(argv.end(), path.op.begin(), path.op.end());
    const Spawned run = spawn(argv);
    ASSERT_TRUE(run.exited) << run.err;
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
    ASSERT_NE(run.err.find("unlink_at_flock: removed"), std::string::npos)
        << "the helper removed nothing: " << run.err;
    EXPECT_EQ(tagged(run.out, "result"), std::vector<std::string>{"0"});
    EXPECT_TRUE(tagged(run.out, "warning").empty()) << run.out;
    EXPECT_EQ(read_file(file), expected_after(path));
    EXPECT_TRUE(tagged(run.out, "leftover").empty()) << run.out;
  }
}

} // namespace
