// Saving and reloading: round trips with raw GLib as the oracle, what a save
// does to the disk (traced by wrapping fsync and rename), permission bits,
// symbolic links, and the failures that must leave the old file in place.
// SPDX-License-Identifier: MIT
#include "support/fixtures.hpp"
#include "support/oracle.hpp"
#include "support/temp_names.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

using namespace zvtest;

// ---- A trace of the calls that decide durability ---------------------------
// This executable defines fsync and rename itself, so every call from GLib
// and from the library binds here first; each is recorded and then passed on,
// or made to fail on request.

namespace {

struct DiskEvent {
  enum Kind { Fsync, Rename } kind;
  std::string path; // fsync: the file or directory; rename: the source
  std::string to;   // rename: the destination
  bool directory = false;
  long long size = -1; // fsync of a file: its size at that moment
};

std::mutex trace_mutex;
bool tracing = false;
std::vector<DiskEvent> trace_events;
int fail_dir_fsync = 0;  // errno to fail a directory fsync with, or 0
int fail_file_fsync = 0; // errno to fail a file fsync with, or 0
// Run once at the next file fsync, as another process acting mid-save.
std::function<void()> at_file_fsync;

std::string fd_path(int fd) {
  char link[64];
  char target[PATH_MAX];
  g_snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// The absolute name of path with its directory resolved, whether or not the
// file itself exists.
std::string canonical(const std::string &path) {
  const GCharPtr dir(g_path_get_dirname(path.c_str()));
  const GCharPtr base(g_path_get_basename(path.c_str()));
  char resolved[PATH_MAX];
  std::string result = realpath(dir.get(), resolved) != nullptr
                           ? std::string(resolved) + "/" + base.get()
                           : path;
  return result;
}

// The path that name relative to the directory descriptor dir_fd names.
std::string at_path(int dir_fd, const char *name) {
  if (name[0] == '/' || dir_fd == AT_FDCWD)
    return name;
  return fd_path(dir_fd) + "/" + name;
}

std::string directory_of(const std::string &path) {
  return path.substr(0, path.rfind('/'));
}

} // namespace

extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  std::function<void()> hook;
  {
    std::lock_guard lock(trace_mutex);
    if (tracing) {
      struct stat st {};
      fstat(fd, &st);
      const bool directory = S_ISDIR(st.st_mode);
      trace_events.push_back({DiskEvent::Fsync, fd_path(fd), "", directory,
                              directory ? -1 : st.st_size});
      const int inject = directory ? fail_dir_fsync : fail_file_fsync;
      if (inject != 0) {
        errno = inject;
        return -1;
      }
      if (!directory)
        hook.swap(at_file_fsync);
    }
  }
  // Outside the lock: the hook may save files of its own.
  if (hook)
    hook();
  return real(fd);
}

// Set, flock fails as on a file system without locks (some network ones).
std::atomic<bool> no_locks{false};

extern "C" int flock(int fd, int operation) noexcept {
  static auto real =
      reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
  if (no_locks) {
    errno = ENOLCK;
    return -1;
  }
  return real(fd, operation);
}

extern "C" int rename(const char *from, const char *to) noexcept {
  static auto real = reinterpret_cast<int (*)(const char *, const char *)>(
      dlsym(RTLD_NEXT, "rename"));
  {
    std::lock_guard lock(trace_mutex);
    if (tracing)
      trace_events.push_back(
          {DiskEvent::Rename, canonical(from), canonical(to), false, -1});
  }
  return real(from, to);
}

// The library renames relative to the directory it holds open.
extern "C" int renameat(int from_dir, const char *from, int to_dir,
                        const char *to) noexcept {
  static auto real =
      reinterpret_cast<int (*)(int, const char *, int, const char *)>(
          dlsym(RTLD_NEXT, "renameat"));
  {
    std::lock_guard lock(trace_mutex);
    if (tracing)
      trace_events.push_back({DiskEvent::Rename,
                              canonical(at_path(from_dir, from)),
                              canonical(at_path(to_dir, to)), false, -1});
  }
  return real(from_dir, from, to_dir, to);
}

namespace {

// Records fsync and rename calls while it lives.
class DiskTrace {
public:
  DiskTrace() {
    std::lock_guard lock(trace_mutex);
    trace_events.clear();
    tracing = true;
  }
  ~DiskTrace() {
    std::lock_guard lock(trace_mutex);
    tracing = false;
    fail_dir_fsync = 0;
    fail_file_fsync = 0;
    at_file_fsync = nullptr;
  }
  DiskTrace(const DiskTrace &) = delete;
  DiskTrace &operator=(const DiskTrace &) = delete;

  std::vector<DiskEvent> events() const {
    std::lock_guard lock(trace_mutex);
    return trace_events;
  }
  void fail_directory_fsync(int err) {
    std::lock_guard lock(trace_mutex);
    fail_dir_fsync = err;
  }
  void fail_file_fsync_with(int err) {
    std::lock_guard lock(trace_mutex);
    fail_file_fsync = err;
  }
  void run_at_file_fsync(std::function<void()> fn) {
    std::lock_guard lock(trace_mutex);
    at_file_fsync = std::move(fn);
  }
};

// A temporary file of the library's, beside the file.
bool is_temp_of(const std::string &candidate, const std::string &target) {
  const size_t slash = target.rfind('/');
  return candidate.compare(0, slash + 1, target, 0, slash + 1) == 0 &&
         candidate.find('/', slash + 1) == std::string::npos &&
         temp_kind(candidate.substr(slash + 1), target.substr(slash + 1)) !=
             TempKind::none;
}

// target (canonical) was replaced by one rename of a temporary file beside
// it, that file was flushed with all size bytes before the rename, and only
// target's directory was flushed, after the rename.
void expect_durable_replace(const std::vector<DiskEvent> &events,
                            const std::string &target, long long size) {
  const std::string directory = directory_of(canonical(target));
  size_t rename_at = events.size();
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind != DiskEvent::Rename)
      continue;
    EXPECT_EQ(rename_at, events.size()) << "more than one rename";
    rename_at = i;
  }
  ASSERT_LT(rename_at, events.size()) << "no rename";
  const DiskEvent &rename_event = events[rename_at];
  EXPECT_EQ(rename_event.to, target);
  EXPECT_TRUE(is_temp_of(rename_event.path, target)) << rename_event.path;

  bool flushed_before = false;
  for (size_t i = 0; i < rename_at; ++i) {
    const DiskEvent &e = events[i];
    if (e.kind == DiskEvent::Fsync && !e.directory &&
        e.path == rename_event.path) {
      flushed_before = true;
      EXPECT_EQ(e.size, size) << "flushed before it was complete";
    }
  }
  EXPECT_TRUE(flushed_before) << "the new content was not flushed first";

  bool directory_after = false;
  for (size_t i = 0; i < events.size(); ++i) {
    const DiskEvent &e = events[i];
    if (e.kind != DiskEvent::Fsync || !e.directory)
      continue;
    EXPECT_EQ(e.path, directory) << "flushed another directory";
    EXPECT_GT(i, rename_at) << "directory flushed before the rename";
    directory_after = directory_after || i > rename_at;
  }
  EXPECT_TRUE(directory_after) << "the directory was not flushed";
}

// What raw GLib makes of content when it parses and serialises it.
std::string serialised(const std::string &content) {
  GKeyFilePtr kf(g_key_file_new());
  EXPECT_TRUE(g_key_file_load_from_data(
      kf.get(), content.data(), content.size(), G_KEY_FILE_NONE, nullptr));
  return glib_text(kf.get());
}

mode_t mode_of(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The mode a new file gets: 0666 less the umask, which a hardened system
// sets to 077.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool is_symlink(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string link_text(const std::string &path) {
  const GCharPtr text(g_file_read_link(path.c_str(), nullptr));
  std::string result = text ? text.get() : "";
  return result;
}

// GLib's own message when it writes the same bytes to target in the same way.
std::string glib_write_message(const std::string &target,
                               const std::string &data) {
  GError *error = nullptr;
  g_file_set_contents_full(
      target.c_str(), data.data(), static_cast<gssize>(data.size()),
      static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                         G_FILE_SET_CONTENTS_DURABLE),
      0644, &error);
  EXPECT_NE(error, nullptr) << "raw GLib could write " << target;
  return mask_temp_name(glib_message(error));
}

std::string join(const std::vector<std::string> &lines) {
  std::string text;
  for (const auto &line : lines)
    text += line + "\n";
  return text;
}

class Save : public ZvTest {};
using SaveUnprivileged = Unprivileged<Save>;
class Reload : public ZvTest {};

const char *const stored = "[net]\nhost=example.org\nport=8080\n\n"
                           "[ui]\ntitle=a\\nb\n";

TEST_F(Save, WritesGLibsSerialisationWithoutComments) {
  const std::string original = "# leading comment\n[net]\n# inside\n"
                               "host=example.org\n\n\nport=8080\n"
                               "[ui]\ntitle=a\\nb\n# trailing\n";
  ZvConf *conf = registered("comments.conf", original);
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);

  const std::string saved = read_file(dir.file("comments.conf"));
  EXPECT_EQ(saved, serialised(original));
  EXPECT_EQ(saved, stored);
  EXPECT_EQ(saved.find('#'), std::string::npos);
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(Save, NewContentIsFlushedBeforeTheRename) {
  // A plain GLib replace skips the flush when the old file is empty or
  // missing, so a power loss could leave an empty file behind.
  struct Case {
    const char *what;
    const char *registered_content;
    std::function<void(const std::string &)> before_save;
  };
  const Case cases[] = {
      {"old file with content", stored, [](const std::string &) {}},
      {"old file emptied", stored,
       [](const std::string &p) { ASSERT_EQ(truncate(p.c_str(), 0), 0); }},
      {"old file deleted", stored,
       [](const std::string &p) { ASSERT_EQ(unlink(p.c_str()), 0); }},
      {"no groups over a full file", "",
       [](const std::string &p) {
         ASSERT_TRUE(g_file_set_contents(p.c_str(), stored, -1, nullptr));
       }},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "durable" + std::to_string(n++) + ".conf";
    ZvConf *conf = registered(name, c.registered_content);
    const std::string path = dir.file(name);
    c.before_save(path);

    DiskTrace trace;
    ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
    const std::string expected = c.registered_content;
    EXPECT_EQ(read_file(path), expected);
    expect_durable_replace(trace.events(), canonical(path),
                           static_cast<long long>(expected.size()));
  }
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(Save, KeepsThePermissionBits) {
  // A plain GLib replace creates the file anew with 0666 minus the umask:
  // a 0600 file holding credentials came back world-readable.
  const struct {
    mode_t mode; // 0: the file is missing when it is saved
    mode_t umask;
    mode_t expected;
  } cases[] = {
      {0600, 022, 0600}, {0640, 022, 0640}, {0664, 022, 0664},
      {0644, 077, 0644}, {0400, 022, 0400}, {02640, 022, 02640},
      {0, 022, 0644},    {0, 077, 0600},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::oct << "mode " << c.mode << " umask " << c.umask);
    const std::string name = "mode" + std::to_string(n++) + ".conf";
    ZvConf *conf = registered(name, stored);
    const std::string path = dir.file(name);
    if (c.mode == 0)
      ASSERT_EQ(unlink(path.c_str()), 0);
    else
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);

    const mode_t previous = umask(c.umask);
    const gint result = zv_conf_synch(conf);
    umask(previous);
    ASSERT_EQ(result, ZV_CONF_OK);
    EXPECT_EQ(mode_of(path), c.expected);
    EXPECT_EQ(read_file(path), stored);
  }
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(Save, ThroughASymbolicLinkReplacesTheFileItNames) {
  // A plain GLib replace turns the link into a regular file and leaves the
  // file it named stale.
  ASSERT_EQ(mkdir(dir.file("links").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  const std::string real = directory_of(canonical(dir.file("real/x")));
  const struct {
    const char *link;
    std::vector<std::pair<std::string, std::string>> chain; // link, text
    const char *target;                                     // under real/
    bool missing; // the target is gone when it is saved
  } cases[] = {
      {"links/abs.conf",
       {{"links/abs.conf", real + "/abs.conf"}},
       "abs.conf",
       false},
      {"links/rel.conf",
       {{"links/rel.conf", "../real/rel.conf"}},
       "rel.conf",
       false},
      {"links/chain.conf",
       {{"links/chain.conf", "hop.conf"}, {"links/hop.conf", "../real/c.conf"}},
       "c.conf",
       false},
      {"links/dangling.conf",
       {{"links/dangling.conf", "../real/d.conf"}},
       "d.conf",
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.link);
    const std::string target = real + "/" + c.target;
    dir.write(std::string("real/") + c.target, stored);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    for (const auto &[link, text] : c.chain)
      ASSERT_EQ(symlink(text.c_str(), dir.file(link).c_str()), 0);
    const std::string link = dir.file(c.link);
    ASSERT_TRUE(zv_conf_register(link.c_str()));
    ZvConf *conf = zv_conf_get(link.c_str());
    // Stale content on disk, or none, that the save must replace.
    if (c.missing)
      ASSERT_EQ(unlink(target.c_str()), 0);
    else
      dir.write(std::string("real/") + c.target, "[stale]\n");

    DiskTrace trace;
    ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
    for (const auto &[name, text] : c.chain) {
      EXPECT_TRUE(is_symlink(dir.file(name))) << name;
      EXPECT_EQ(link_text(dir.file(name)), text);
    }
    EXPECT_EQ(read_file(target), stored);
    EXPECT_EQ(read_file(link), stored);
    EXPECT_EQ(mode_of(target), c.missing ? new_file_mode() : 0600u);
    expect_durable_replace(trace.events(), target,
                           static_cast<long long>(strlen(stored)));
  }
  EXPECT_EQ(
      entries(dir.file("real")),
      (std::vector<std::string>{"abs.conf", "c.conf", "d.conf", "rel.conf"}));
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(Save, BareFileNameIsSavedInTheCurrentDirectory) {
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  dir.write("bare.conf", stored);
  ASSERT_TRUE(zv_conf_register("bare.conf"));
  ZvConf *conf = zv_conf_get("bare.conf");
  dir.write("bare.conf", "[stale]\n");

  DiskTrace trace;
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  EXPECT_EQ(read_file(dir.file("bare.conf")), stored);
  // "." is the directory flushed, which is the current one.
  expect_durable_replace(trace.events(), canonical(dir.file("bare.conf")),
                         static_cast<long long>(strlen(stored)));
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(Save, ARelativePathIsSavedAgainstTheCurrentDirectoryOfTheSave) {
  // The handle keeps only the path it was given, as the header says: after
  // a chdir its save writes the file of that name in the new directory.
  ASSERT_EQ(mkdir(dir.file("first").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("second").c_str(), 0755), 0);
  ASSERT_EQ(chdir(dir.file("first").c_str()), 0);
  dir.write("first/moved.conf", stored);
  ASSERT_TRUE(zv_conf_register("moved.conf"));
  ZvConf *conf = zv_conf_get("moved.conf");
  ASSERT_EQ(zv_conf_set_grp_str_value(conf, "net", "host", "after.example"),
            ZV_CONF_OK);
  ASSERT_EQ(chdir(dir.file("second").c_str()), 0);
  ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  EXPECT_EQ(read_file(dir.file("first/moved.conf")), stored);
  EXPECT_NE(read_file(dir.file("second/moved.conf")).find("after.example"),
            std::string::npos);
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(Save, FailedDirectoryFlushIsOnlyAWarning) {
  ZvConf *conf = registered("dirsync.conf", stored);
  dir.write("dirsync.conf", "[stale]\n");
  DiskTrace trace;
  trace.fail_directory_fsync(EIO);
  EXPECT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  EXPECT_EQ(read_file(dir.file("dirsync.conf")), stored);
  EXPECT_EQ(logs.warnings(),
            std::vector<std::string>{"Failed to sync dir " + dir.path() +
                                     ", error 5"});
}

TEST_F(Save, FailedFileFlushKeepsTheOldFile) {
  ZvConf *conf = registered("fileflush.conf", stored);
  const std::string path = dir.file("fileflush.conf");
  dir.write("fileflush.conf", "[old]\nkept=1\n");
  DiskTrace trace;
  trace.fail_file_fsync_with(EIO);
  EXPECT_EQ(zv_conf_synch(conf), ZV_CONF_ERROR);
  const std::string expected = glib_write_message(path, stored);

  std::vector<std::string> warnings = logs.warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(mask_temp_name(warnings[0]), expected);
  EXPECT_EQ(read_file(path), "[old]\nkept=1\n");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"fileflush.conf"});
  for (const auto &e : trace.events())
    EXPECT_NE(e.kind, DiskEvent::Rename) << "renamed unflushed content";
}

TEST_F(SaveUnprivileged, UnwritableDirectoryKeepsTheOldFile) {
  // Root ignores permission bits; the save runs as an unprivileged user.
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  ASSERT_EQ(mkdir(dir.file("ro").c_str(), 0755), 0);
  ZvConf *conf = registered("ro/a.conf", stored);
  const std::string path = dir.file("ro/a.conf");
  dir.write("ro/a.conf", "[old]\nkept=1\n");
  ASSERT_EQ(chmod(dir.file("ro").c_str(), 0555), 0);

  const std::string report = run_unprivileged([&] {
    const gint result = zv_conf_synch(conf);
    std::vector<std::string> warnings = logs.warnings();
    for (auto &w : warnings)
      w = mask_temp_name(w);
    return "result " + std::to_string(result) + "\n" + join(warnings) +
           "oracle\n" + glib_write_message(path, stored) + "\n";
  });
  const size_t oracle_at = report.find("oracle\n");
  ASSERT_NE(oracle_at, std::string::npos) << report;
  const std::string oracle = report.substr(oracle_at + 7);
  EXPECT_NE(oracle.find("Permission denied"), std::string::npos) << oracle;
  EXPECT_EQ(report.substr(0, oracle_at), "result -1\n" + oracle);
  EXPECT_EQ(read_file(path), "[old]\nkept=1\n");
  EXPECT_EQ(entries(dir.file("ro")), std::vector<std::string>{"a.conf"});
}

TEST_F(Save, MissingDirectoryFailsWithGLibsMessageAndNoFlush) {
  ASSERT_EQ(mkdir(dir.file("gone").c_str(), 0755), 0);
  ZvConf *orphan = registered("gone/b.conf", stored);
  std::filesystem::remove_all(dir.file("gone"));
  logs.clear();
  EXPECT_EQ(zv_conf_synch(orphan), ZV_CONF_ERROR);
  std::vector<std::string> warnings = logs.warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(mask_temp_name(warnings[0]),
            glib_write_message(dir.file("gone/b.conf"), stored));
  EXPECT_FALSE(file_exists(dir.file("gone")));
}

TEST_F(SaveUnprivileged, UnreadableDirectoryIsSavedAndOnlyItsFlushFails) {
  // Writable but not readable: the file is replaced, the directory cannot be
  // opened for the flush. Through a link, the directory named is the one
  // holding the file, not the link.
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  // Write and search only, for its owner and everyone else alike.
  ASSERT_EQ(mkdir(dir.file("wx").c_str(), 0333), 0);
  ASSERT_EQ(mkdir(dir.file("links").c_str(), 0755), 0);
  // Explicitly, whatever the umask took away.
  ASSERT_EQ(chmod(dir.file("wx").c_str(), 0333), 0);
  ASSERT_EQ(chmod(dir.file("links").c_str(), 0755), 0);
  const std::string wx = dir.file("wx");
  dir.write("wx/direct.conf", stored);
  dir.write("wx/linked.conf", stored);
  ASSERT_EQ(symlink(dir.file("wx/linked.conf").c_str(),
                    dir.file("links/linked.conf").c_str()),
            0);

  for (const char *name : {"wx/direct.conf", "links/linked.conf"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    ASSERT_TRUE(zv_conf_register(path.c_str()));
    ZvConf *conf = zv_conf_get(path.c_str());
    dir.write(name, "[stale]\n");
    logs.clear();

    const std::string report = run_unprivileged([&] {
      const gint result = zv_conf_synch(conf); // before the warnings are read
      return "result " + std::to_string(result) + "\n" + join(logs.warnings());
    });
    EXPECT_EQ(report, "result 0\nFailed to open dir " + wx +
                          " for syncing, error 13\n");
    EXPECT_EQ(read_file(path), stored);
  }
  EXPECT_TRUE(is_symlink(dir.file("links/linked.conf")));
}

TEST_F(Reload, ShowsTheFileAsItIsNowOrChangesNothing) {
  const struct {
    const char *what;
    const char *now; // the new content, or null: the file is deleted
    gboolean reloaded;
    const char *host; // expected afterwards, or null: no such key
  } cases[] = {
      {"changed", "[net]\nhost=new.example\nextra=1\n", TRUE, "new.example"},
      {"emptied", "", TRUE, nullptr},
      // A failed reload keeps what the handle held, unsaved changes too.
      {"no longer parses", "host=outside any group\n", FALSE, "unsaved"},
      {"not a key file", "just text\n", FALSE, "unsaved"},
      {"deleted", nullptr, FALSE, "unsaved"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "reload" + std::to_string(n++) + ".conf";
    ZvConf *conf = registered(name, stored);
    const std::string path = dir.file(name);
    ASSERT_EQ(zv_conf_set_grp_str_value(conf, "net", "host", "unsaved"),
              ZV_CONF_OK);
    if (c.now != nullptr)
      dir.write(name, c.now);
    else
      ASSERT_EQ(unlink(path.c_str()), 0);
    logs.clear();

    EXPECT_EQ(zv_conf_reload(conf), c.reloaded);
    // GLib's words for the same failure are the oracle.
    std::vector<std::string> expected;
    if (!c.reloaded)
      expected.push_back(glib_load_error(path));
    EXPECT_EQ(logs.warnings(), expected);

    gchar *host = nullptr;
    EXPECT_EQ(zv_conf_get_str_value(conf, "net", "host", &host),
              c.host != nullptr);
    EXPECT_STREQ(GCharPtr(host).get(), c.host);
    // The whole key file was replaced, or not at all.
    EXPECT_EQ(zv_conf_key_exists(conf, "net", "extra"),
              std::string(c.what) == "changed");
    EXPECT_EQ(zv_conf_key_exists(conf, "ui", "title"), !c.reloaded);
    if (c.now != nullptr) {
      EXPECT_EQ(read_file(path), c.now); // reload never writes
    }
  }
}

TEST_F(Save, NullHandleFailsWithACritical) {
  AllowCriticals allow;
  EXPECT_EQ(zv_conf_synch(nullptr), ZV_CONF_ERROR);
  EXPECT_FALSE(zv_conf_reload(nullptr));
  EXPECT_EQ(logs.criticals(), 2u);
  EXPECT_TRUE(logs.warnings().empty());
}

} // namespace

namespace {

// The temporary name each save renamed from, by its rename.
std::string renamed_from(const std::vector<DiskEvent> &events) {
  for (const DiskEvent &e : events)
    if (e.kind == DiskEvent::Rename)
      return e.path.substr(e.path.rfind('/') + 1);
  return "";
}

TEST_F(Save, TriesTheFixedNameThenTheSeriesThenARandomName) {
  // A registration finds dead savers' files with one look only if saves use
  // a name it can guess: the fixed one first, the series only when that is
  // taken by a live saver or cannot be removed, a random name last.
  ZvConf *conf = registered("named.conf", stored);
  const std::string base = "named.conf";
  enum Occupant { Dead, Live, Directory };
  const struct {
    const char *what;
    std::vector<std::pair<std::string, Occupant>> there;
    TempKind used;
    std::string name; // when a fixed or series name is expected
  } cases[] = {
      {"nothing there", {}, TempKind::fixed, fixed_temp_name(base)},
      {"a dead saver's file",
       {{fixed_temp_name(base), Dead}},
       TempKind::fixed,
       fixed_temp_name(base)},
      {"a live saver's file",
       {{fixed_temp_name(base), Live}},
       TempKind::series,
       series_temp_name(base, 1)},
      {"a directory under the name",
       {{fixed_temp_name(base), Directory}},
       TempKind::series,
       series_temp_name(base, 1)},
      {"live savers, and a dead one in the series",
       {{fixed_temp_name(base), Live},
        {series_temp_name(base, 1), Live},
        {series_temp_name(base, 2), Dead}},
       TempKind::series,
       series_temp_name(base, 2)},
      {"every name of the series held", {}, TempKind::random, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto there = c.there;
    if (c.used == TempKind::random) {
      there.emplace_back(fixed_temp_name(base), Live);
      for (int i = 1; i <= temp_series_length; ++i)
        there.emplace_back(series_temp_name(base, i), Live);
    }
    std::vector<int> held;
    for (const auto &[name, occupant] : there) {
      if (occupant == Directory) {
        ASSERT_EQ(mkdir(dir.file(name).c_str(), 0700), 0);
        continue;
      }
      dir.write(name, "partial");
      if (occupant == Live) {
        held.push_back(open(dir.file(name).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(held.back(), 0);
        ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
      }
    }

    std::vector<DiskEvent> events;
    {
      DiskTrace trace;
      ASSERT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
      events = trace.events();
    }
    const std::string used = renamed_from(events);
    EXPECT_EQ(temp_kind(used, base), c.used) << used;
    if (!c.name.empty()) {
      EXPECT_EQ(used, c.name);
    }
    // What live savers hold is theirs: untouched.
    std::vector<std::string> expected_left;
    for (const auto &[name, occupant] : there) {
      if (occupant == Live) {
        EXPECT_EQ(read_file(dir.file(name)), "partial") << name;
        expected_left.push_back(name);
      } else if (occupant == Directory) {
        expected_left.push_back(name);
      }
    }
    std::sort(expected_left.begin(), expected_left.end());
    EXPECT_EQ(leftovers(dir.path(), base), expected_left);
    EXPECT_EQ(read_file(dir.file(base)), stored);
    for (int fd : held)
      close(fd);
    for (const auto &[name, occupant] : there)
      (occupant == Directory ? rmdir : unlink)(dir.file(name).c_str());
  }
  EXPECT_TRUE(logs.messages().empty());
}

} // namespace

namespace {

TEST_F(Save, ADirectorySwappedMidSaveCannotRedirectIt) {
  // The save worked through the target's path: with its directory renamed
  // away and another put in its place between the write and the rename, it
  // failed, or wrote into the other directory. It works in the directory it
  // opened first.
  ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
  ZvConf *conf = registered("d/p.conf", stored);
  ASSERT_EQ(zv_conf_set_grp_str_value(conf, "net", "host", "moved.example"),
            ZV_CONF_OK);
  const std::string planted = "[other]\nk=v\n";
  {
    DiskTrace trace;
    trace.run_at_file_fsync([&] {
      ASSERT_EQ(rename(dir.file("d").c_str(), dir.file("moved").c_str()), 0);
      ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
      dir.write("d/p.conf", planted);
    });
    EXPECT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
  }
  EXPECT_EQ(read_file(dir.file("d/p.conf")), planted) << "redirected";
  EXPECT_EQ(entries(dir.file("d")), std::vector<std::string>{"p.conf"});
  EXPECT_NE(read_file(dir.file("moved/p.conf")).find("moved.example"),
            std::string::npos);
  EXPECT_EQ(entries(dir.file("moved")), std::vector<std::string>{"p.conf"});
  EXPECT_TRUE(logs.warnings().empty());
}

} // namespace

namespace {

TEST_F(Save, WithoutLocksNoTemporaryFileIsTakenForADeadSaversAndSavesGoOn) {
  // Where flock fails, nothing proves a saver dead: a file under the fixed
  // name may be a live save's. Saves then take the next name, and a
  // registration removes nothing; such files stay, as the header says.
  ZvConf *conf = registered("unlocked.conf", stored);
  const std::string base = "unlocked.conf";
  dir.write(fixed_temp_name(base), "partial");
  no_locks = true;
  std::vector<DiskEvent> events;
  {
    DiskTrace trace;
    EXPECT_EQ(zv_conf_synch(conf), ZV_CONF_OK);
    events = trace.events();
  }
  EXPECT_TRUE(zv_conf_register(dir.file("./unlocked.conf").c_str()));
  no_locks = false;
  EXPECT_EQ(renamed_from(events), series_temp_name(base, 1));
  EXPECT_EQ(leftovers(dir.path(), base),
            std::vector<std::string>{fixed_temp_name(base)});
  EXPECT_EQ(read_file(dir.file(base)), stored);
  EXPECT_TRUE(logs.messages().empty());
}

} // namespace

// ---- A label the saver may not set -------------------------------------
// Set, fsetxattr of security.selinux fails with EACCES, as for a confined
// service that may not relabel; policy_labels says whether the policy had
// already given the new file that label (as a type transition does).
std::atomic<bool> refuse_label{false};
std::atomic<bool> policy_labels{false};

extern "C" int fsetxattr(int fd, const char *name, const void *value,
                         size_t size, int flags) noexcept {
  static auto real =
      reinterpret_cast<int (*)(int, const char *, const void *, size_t, int)>(
          dlsym(RTLD_NEXT, "fsetxattr"));
  if (refuse_label && strcmp(name, "security.selinux") == 0) {
    if (policy_labels)
      (void)real(fd, name, value, size, flags);
    errno = EACCES;
    return -1;
  }
  return real(fd, name, value, size, flags);
}

namespace {

TEST_F(Save, ALabelThatCannotBeSetFailsTheSaveUnlessTheNewFileHoldsItAlready) {
  // A label lost without a word is a file the policy now treats as another's;
  // but a confined service whose new file the policy labelled as the old one
  // must not have every save fail for a label that nothing would change.
  static const char label[] = "system_u:object_r:etc_t:s0";
  struct Case {
    const char *what;
    bool labelled_by_policy;
    gint result;
  } cases[] = {
      {"the new file already holds the label", true, ZV_CONF_OK},
      {"the label would be lost", false, ZV_CONF_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("label-") +
                             (c.labelled_by_policy ? "same" : "lost") + ".conf";
    dir.write(name, stored);
    if (setxattr(dir.file(name).c_str(), "security.selinux", label,
                 sizeof label, 0) != 0)
      GTEST_SKIP() << "security.selinux cannot be set here (needs root and a "
                      "file system with security attributes): "
                   << g_strerror(errno);
    ZvConf *conf = registered(name, stored);
    ASSERT_EQ(zv_conf_set_grp_str_value(conf, "net", "host", "new.example"),
              ZV_CONF_OK);
    refuse_label = true;
    policy_labels = c.labelled_by_policy;
    const gint result = zv_conf_synch(conf);
    refuse_label = false;
    EXPECT_EQ(result, c.result);
    char now[sizeof label] = {};
    EXPECT_EQ(
        getxattr(dir.file(name).c_str(), "security.selinux", now, sizeof now),
        static_cast<ssize_t>(sizeof label));
    EXPECT_STREQ(now, label);
    const bool saved =
        read_file(dir.file(name)).find("new.example") != std::string::npos;
    EXPECT_EQ(saved, c.result == ZV_CONF_OK);
    EXPECT_EQ(leftovers(dir.path(), name), std::vector<std::string>{});
    const std::vector<std::string> warnings = logs.warnings();
    if (c.result == ZV_CONF_OK) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].rfind("Failed to copy attribute “security.selinux” "
                                  "of file ",
                                  0),
                0u)
          << warnings[0];
    }
    logs.clear();
  }
}

} // namespace
