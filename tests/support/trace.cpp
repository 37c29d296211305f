// Implementation of the strace runner.
// SPDX-License-Identifier: MIT
#include "support/trace.hpp"

#include "support/oracle.hpp"
#include "support/programs.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace zvtest {

namespace {

// An ASan build's leak check stops the world with ptrace at exit, which
// cannot work under strace; leaks are checked by the untraced runs.
gchar **traced_environment() {
  // This is a copy of the environment, so the test process keeps its own ASAN_OPTIONS.
  gchar **env = g_get_environ();
  const gchar *asan = g_environ_getenv(env, "ASAN_OPTIONS");
  // The old value is copied because g_environ_setenv frees the string asan points to. The new
  // option goes last, after the inherited ones: "a=1" becomes "a=1:detect_leaks=0".
  std::string value = asan != nullptr ? std::string(asan) + ":" : "";
  value += "detect_leaks=0";
  return g_environ_setenv(env, "ASAN_OPTIONS", value.c_str(), TRUE);
}

Spawned spawn_traced(const std::vector<std::string> &argv) {
  const zvconf_impl::GStrvPtr env(traced_environment());
  return spawn(argv, env.get());
}

// One line of strace output: "[PID ]name(args) = result[ ...]".
bool parse_line(const std::string &line, Syscall *call) {
  // Accepts a line with "[pid 12] ", with a bare "12 " or with no prefix. Signal notes and the
  // resumed half of a split call do not match and are skipped.
  static const std::regex head(
      R"(^(?:\[pid\s+\d+\]\s+|\d+\s+)?([a-z0-9_]+)\()");
  std::smatch m;
  if (!std::regex_search(line, m, head))
    return false;
  // The result follows the last " = " (strace pads before it); nothing in
  // the result text holds one.
  const size_t eq = line.rfind(" = ");
  // The match is anchored at the line's start, so its length is the index just past the opening
  // parenthesis. In "12 close(3)   = 0" start is 9 and eq is 13; close moves back to 11, just
  // after the ")", and args becomes "3".
  const size_t start = static_cast<size_t>(m.length(0));
  if (eq == std::string::npos || eq < start)
    return false;
  size_t close = eq;
  while (close > start && line[close - 1] == ' ')
    --close;
  if (close == start || line[close - 1] != ')')
    return false;
  call->name = m[1];
  call->args = line.substr(start, close - 1 - start);
  // strtol stops at the first character that is no digit, so "-1 ENOSPC (...)" gives -1.
  call->result = std::strtol(line.c_str() + eq + 3, nullptr, 10);
  call->injected = line.find("(INJECTED)") != std::string::npos;
  call->line = line;
  return true;
}

} // namespace

std::string strace_unusable(const std::string &save_op) {
  // The lambda runs on the first call only, so that call's save_op decides the answer for the
  // whole process; a different path passed later is not tried.
  static const std::string why = [&save_op]() -> std::string {
    // strace would see the emulator's own calls (loading the target's
    // libraries, its memory maps) and inject faults into them, not the
    // library's.
    if (!emulator().empty())
      return "the tests run under an emulator, which strace would trace "
             "instead of the program";
    const zvconf_impl::GCharPtr strace(g_find_program_in_path("strace"));
    if (!strace)
      return "needs strace, which is not installed (apt-get install strace)";
    const Spawned s =
        spawn_traced({"strace", "-qq", "-o", "/dev/null", "true"});
    // A strace that could not be started also lands here, since exited is then false and err holds
    // GLib's message.
    if (!s.exited || s.exit_code != 0)
      return "strace cannot trace here (" + s.err + ")";
    // Tracing works, but perhaps not for the helper (a sanitizer runtime in
    // the way, an emulator not noticed above): it must show its markers.
    const TracedRun run = run_traced({save_op, "--markers"}, "write");
    if (!run.ran || run.exit_code != 0)
      return "strace cannot run the save_op helper (" + run.err + ")";
    if (!run.marked)
      return "strace does not see the save_op helper's own system calls";
    return "";
  }();
  return why;
}

TracedRun run_traced(const std::vector<std::string> &argv,
                     const std::string &calls, const std::string &inject) {
  gchar *made = nullptr;
  // The descriptor only serves to create a uniquely named file; it is closed below and strace
  // reopens the log by name.
  const gint fd = g_file_open_tmp("zvconf-strace-XXXXXX", &made, nullptr);
  const zvconf_impl::GCharPtr owned_name(made);
  const gchar *log_name = made;
  TracedRun run;
  if (fd < 0)
    return run;
  close(fd);
  // The log goes to its own file, so strace's lines do not mix with the program's standard error.
  // Strings past 256 bytes are cut in the log. The access calls are added to every trace because
  // the markers are made of them.
  std::vector<std::string> command = {
      "strace", "-f",  "-qq",
      "-s",     "256", "-o",
      log_name, "-e",  "trace=" + calls + ",access,faccessat,faccessat2"};
  if (!inject.empty()) {
    command.emplace_back("-e");
    command.push_back("inject=" + inject);
  }
  command.insert(command.end(), argv.begin(), argv.end());
  const Spawned s = spawn_traced(command);
  // strace passes on the exit status of the program it ran, so this tells about the program as
  // well as about strace.
  run.ran = s.exited;
  run.exit_code = s.exit_code;
  run.out = s.out;
  run.err = s.err;

  std::ifstream log(log_name);
  std::map<std::string, int> counts;
  bool inside = false;
  for (std::string line; std::getline(log, line);) {
    Syscall call;
    if (!parse_line(line, &call))
      continue;
    // Calls of the access family only open or close the window; they are never counted or
    // recorded, even when they are not markers.
    if (call.name == "access" || call.name == "faccessat" ||
        call.name == "faccessat2") {
      if (call.args.find("\"zvconf-op-begin\"") != std::string::npos) {
        inside = true;
      } else if (call.args.find("\"zvconf-op-end\"") != std::string::npos) {
        // An end marker counts only after a begin marker, so a lone end leaves marked false.
        run.marked = inside;
        inside = false;
      }
      continue;
    }
    // Calls outside the window count too: after two writes during startup, the first write inside
    // the window has ordinal 3.
    call.ordinal = ++counts[call.name];
    if (call.injected)
      run.injected.push_back(call);
    if (inside)
      run.window.push_back(call);
  }
  g_unlink(log_name);
  return run;
}

bool is_open(const Syscall &call) {
  return call.name == "openat" || call.name == "open";
}

bool is_rename(const Syscall &call) {
  return call.name == "rename" || call.name == "renameat" ||
         call.name == "renameat2";
}

bool is_flush(const Syscall &call) {
  return call.name == "fsync" || call.name == "fdatasync";
}

const char *const save_calls =
    "?open,openat,write,fsync,fdatasync,?rename,?renameat,?renameat2,close,"
    "flock,?fstat,?newfstatat,fchown,fchmod,listxattr,getxattr,flistxattr,"
    "fgetxattr,fsetxattr,fremovexattr,?unlink,unlinkat,?fallocate";

// An escaped character is copied together with its backslash, so an escaped quote does not end the
// string; g_strcompress then decodes the whole. For "a\"b", raw is a\"b and the result a"b.
std::vector<std::string> quoted(const std::string &args) {
  std::vector<std::string> found;
  for (size_t at = args.find('"'); at != std::string::npos;
       at = args.find('"', at)) {
    std::string raw;
    size_t end = at + 1;
    for (; end < args.size() && args[end] != '"'; ++end) {
      if (args[end] == '\\' && end + 1 < args.size())
        raw += args[end++];
      raw += args[end];
    }
    found.emplace_back(zvconf_impl::GCharPtr(g_strcompress(raw.c_str())).get());
    at = end + 1;
  }
  return found;
}

int leading_fd(const std::string &args) {
  // Arguments that start with a name, such as AT_FDCWD, or that are empty give -1; "3, ..." gives
  // 3.
  return g_ascii_isdigit(args.c_str()[0]) ? std::atoi(args.c_str()) : -1;
}

// The space is part of the comparison, so the tag "file" does not match a line starting with
// "files". A line holding only the tag is left out as well.
std::vector<std::string> tagged(const std::string &text,
                                const std::string &tag) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, tag.size() + 1, tag + " ") == 0)
      found.push_back(line.substr(tag.size() + 1));
  return found;
}

bool printed_file(const std::string &out, std::string *content) {
  const std::vector<std::string> lines = tagged(out, "file");
  // Two "file" lines are refused just like none, and content is left untouched.
  if (lines.size() != 1)
    return false;
  *content = zvconf_impl::GCharPtr(g_strcompress(lines[0].c_str())).get();
  return true;
}

// save_paths() names groups a and b and keys k, j and m of this text; rename them in both places,
// or the removals there find nothing.
const char *const save_original =
    "# written by hand\n[a]\nk=1\nj=2\nm=three\n\n\n[b]\nx=y\n[c]\nq=0.5\n";

const std::vector<SavePath> &save_paths() {
  // In each entry op and apply must describe the same change, because expected_after() builds the
  // expected text from apply alone. The lambdas capture nothing, which lets them convert to plain
  // function pointers.
  static const std::vector<SavePath> paths = {
      {"synch", {"synch"}, [](GKeyFile *) {}},
      {"delete_group",
       {"delete_group", "b"},
       [](GKeyFile *kf) { g_key_file_remove_group(kf, "b", nullptr); }},
      {"delete_param_name",
       {"delete_param", "a", "k"},
       [](GKeyFile *kf) { g_key_file_remove_key(kf, "a", "k", nullptr); }},
      {"delete_params_in_group",
       {"delete_params", "a", "k", "m"},
       [](GKeyFile *kf) {
         g_key_file_remove_key(kf, "a", "k", nullptr);
         g_key_file_remove_key(kf, "a", "m", nullptr);
       }},
      {"delete_all_params",
       {"delete_all", "a"},
       [](GKeyFile *kf) {
         // These are all the keys of [a] in save_original; a key added there must be added here
         // too. The emptied group itself stays.
         for (const char *key : {"k", "j", "m"})
           g_key_file_remove_key(kf, "a", key, nullptr);
       }},
      {"create_param_group",
       {"create_group", "d", "v=new value"},
       [](GKeyFile *kf) { g_key_file_set_value(kf, "d", "v", "new value"); }},
  };
  return paths;
}

std::string expected_after(const SavePath &path) {
  zvconf_impl::GKeyFilePtr kf(g_key_file_new());
  // The length -1 tells GLib that the text ends at its NUL. Without G_KEY_FILE_KEEP_COMMENTS the
  // comment line is dropped on loading, so the expected text lacks it.
  g_key_file_load_from_data(kf.get(), save_original, static_cast<gsize>(-1),
                            G_KEY_FILE_NONE, nullptr);
  path.apply(kf.get());
  return glib_text(kf.get());
}

} // namespace zvtest
