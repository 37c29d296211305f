// Running a helper program under strace: the system calls it makes between
// its two marker calls (the operation under test), and one call made to
// fail on purpose.
// SPDX-License-Identifier: MIT
#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace zvtest {

struct Syscall {
  std::string name; // openat, write, fsync, ...
  int ordinal = 0;  // 1 for the first call of this name in the process
  std::string args; // the text between the parentheses, as strace shows it
  long result = 0;  // the return value (-1 on failure)
  bool injected = false;
  std::string line; // the whole line, for messages
};

struct TracedRun {
  bool ran = false; // strace started and the program exited normally
  int exit_code = -1;
  std::string out;               // the program's standard output
  std::string err;               // standard error of strace and the program
  bool marked = false;           // both marker calls were seen
  std::vector<Syscall> window;   // calls between the markers, in order
  std::vector<Syscall> injected; // every call strace made fail, anywhere
};

// Why strace cannot trace the save_op helper (its path given) here, or
// empty: strace is not
// installed, ptrace is refused, or strace runs but does not see the
// helper's own calls (an emulator such as qemu-user, a sanitizer runtime in
// the way). Asked once per process.
std::string strace_unusable(const std::string &save_op);

// Runs argv under strace -f, tracing calls (a comma-separated list) and the
// marker calls; inject, when not empty, is an -e inject= expression.
TracedRun run_traced(const std::vector<std::string> &argv,
                     const std::string &calls, const std::string &inject = "");

// Call families under every name an architecture gives them: arm64 has no
// open or rename, glibc calls openat and renameat there (renameat2 may
// appear anywhere); flushes are fsync or fdatasync.
bool is_open(const Syscall &call);
bool is_rename(const Syscall &call);
bool is_flush(const Syscall &call);

// strace's trace= list for the families above and the save's other calls,
// each marked so that a name this architecture lacks is no error.
extern const char *const save_calls;

// The quoted strings among a call's arguments, unescaped, in order: the
// path of an open, the two paths of a rename.
std::vector<std::string> quoted(const std::string &args);

// The descriptor a call takes first, or -1.
int leading_fd(const std::string &args);

// The lines of text that start with tag and a space, without the tag.
std::vector<std::string> tagged(const std::string &text,
                                const std::string &tag);

// The content a save_op helper printed on its "file" line, unescaped; false
// when it printed none (the file was missing).
bool printed_file(const std::string &out, std::string *content);

// One library operation that saves, as the save_op helper runs it, and the
// same change made with raw GLib, the oracle for what the save must write.
struct SavePath {
  std::string name;            // usable in a test name
  std::vector<std::string> op; // save_op's arguments after the path
  void (*apply)(GKeyFile *kf);
};

// Every operation that saves: zv_conf_synch, each deletion and
// zv_conf_create_param_group.
const std::vector<SavePath> &save_paths();

// The file every save path starts from. It holds a comment, so that even a
// plain zv_conf_synch writes bytes that differ from it.
extern const char *const save_original;

// GLib's serialisation of save_original with the path's change applied.
std::string expected_after(const SavePath &path);

} // namespace zvtest
