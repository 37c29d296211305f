// The library's warning texts and the one helper that emits them.
// SPDX-License-Identifier: MIT
#include "common/log.hpp"

#include "common/glib_ptr.hpp"

namespace zvconf_impl::log {

namespace {

// Formats are string literals at every call so that -Wformat checks them.
#define ZV_WARN(format, ...)                                                   \
  g_log(nullptr, G_LOG_LEVEL_WARNING, format, "" __VA_OPT__(, ) __VA_ARGS__)

// Returns an owned copy in both cases, so the caller can free it without knowing which branch ran;
// the "(null)" text is duplicated for that reason, since g_free must not be given a literal.
// g_strescape with no exceptions turns a line break into the two characters \n, a double quote
// into \" and each non-ASCII byte into octal, so "é" in UTF-8 shows as \303\251.
GCharPtr escaped(const gchar *name) {
  return GCharPtr(name != nullptr ? g_strescape(name, nullptr)
                                  : g_strdup("(null)"));
}

} // namespace

// The message is passed as an argument, never as the format, so a % in it prints as it stands.
// error is dereferenced and must not be null.
void gerror(const GError *error) { ZV_WARN("%s%s", error->message); }

void already_exists(const gchar *path) { ZV_WARN("%s%s already exists", path); }

void does_not_exist(const gchar *path) {
  ZV_WARN("%s%s does not exists", path);
}

// err is an errno value and is logged as the bare number, not as its text.
void dir_open_failed(const gchar *directory, int err) {
  ZV_WARN("%sFailed to open dir %s for syncing, error %d", directory, err);
}

void dir_sync_failed(const gchar *directory, int err) {
  ZV_WARN("%sFailed to sync dir %s, error %d", directory, err);
}

// With no further arguments, __VA_OPT__ drops the comma and the empty string alone fills the "%s"
// slot.
void no_free_token() { ZV_WARN("%sCould not find a free profile token"); }

void unstorable_group(const gchar *group) {
  // The temporary owner lives until the end of the full expression, so the escaped text is still
  // allocated while g_log formats it.
  ZV_WARN("%sCannot store a group named \"%s\"", escaped(group).get());
}

void unstorable_key(const gchar *group, const gchar *key) {
  // The text names the key first, so the arguments run in the reverse order of the parameters.
  ZV_WARN("%sCannot store a key named \"%s\" in group \"%s\"",
          escaped(key).get(), escaped(group).get());
}

void unstorable_value(const gchar *group, const gchar *key) {
  ZV_WARN("%sCannot store the value of key \"%s\" in group \"%s\"",
          escaped(key).get(), escaped(group).get());
}

// Names only the group that stays; the one after it, which causes the refusal, is not passed in.
void unloadable_removal(const gchar *group) {
  ZV_WARN("%sCannot remove group \"%s\": the group after it holds an "
          "Encoding that GLib refuses in the first group",
          escaped(group).get());
}

#undef ZV_WARN

} // namespace zvconf_impl::log

namespace zvconf_impl::reason {

void not_regular_file(GError **error, const gchar *path) {
  // A path may not be valid UTF-8, while a GError message should be; the display name replaces
  // what cannot be converted. It is for showing only, and g_set_error copies it into the message
  // before shown frees it.
  GCharPtr shown(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
              "Failed to open file “%s”: Not a regular file", shown.get());
}

void not_yes_no(GError **error) {
  g_set_error_literal(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_INVALID_VALUE,
                      "Not a yes/no value");
}

// err is passed in rather than read from errno here, because the calls that build the message may
// change errno. ELOOP, for example, gives the code G_FILE_ERROR_LOOP.
void not_replaced(GError **error, int err, const gchar *path) {
  GCharPtr shown(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(err),
              "Failed to replace file “%s”: %s", shown.get(), g_strerror(err));
}

void not_regular_target(GError **error, const gchar *path) {
  GCharPtr shown(g_filename_display_name(path));
  // No errno lies behind this refusal, so the code is fixed; INVAL also tells it apart from the
  // FAILED of not_regular_file.
  g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL,
              "Failed to replace file “%s”: Not a regular file", shown.get());
}

void attribute_unreadable(GError **error, int err, const char *name,
                          const gchar *path) {
  GCharPtr shown(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(err),
              "Failed to read attribute “%s” of file “%s”: %s", name,
              shown.get(), g_strerror(err));
}

void directory_unreachable(GError **error, int err, const gchar *path) {
  GCharPtr shown(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(err),
              "Failed to open the directory of file “%s”: %s", shown.get(),
              g_strerror(err));
}

// An errno that GLib has no code for, such as ENOTSUP, becomes G_FILE_ERROR_FAILED; the g_strerror
// text then still tells the cause.
void attribute_not_copied(GError **error, int err, const char *name,
                          const gchar *path) {
  GCharPtr shown(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(err),
              "Failed to copy attribute “%s” of file “%s”: %s", name,
              shown.get(), g_strerror(err));
}

void not_created(GError **error, int err, const gchar *path) {
  GCharPtr shown(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(err),
              "Failed to create file “%s”: %s", shown.get(), g_strerror(err));
}

void not_opened(GError **error, int err, const gchar *path) {
  GCharPtr shown(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(err),
              "Failed to open file “%s”: %s", shown.get(), g_strerror(err));
}

void no_status(GError **error, int err, const gchar *path) {
  GCharPtr shown(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(err),
              "Failed to get attributes of file “%s”: %s", shown.get(),
              g_strerror(err));
}

// step is the bare function name, as the format adds the parentheses: "fsync" with EIO reads
// "fsync() failed: Input/output error".
void not_written(GError **error, int err, const gchar *path, const char *step) {
  GCharPtr shown(g_filename_display_name(path));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(err),
              "Failed to write file “%s”: %s() failed: %s", shown.get(), step,
              g_strerror(err));
}

void not_renamed(GError **error, int err, const gchar *from, const gchar *to) {
  // Both names appear in one message, so each conversion needs its own owner until g_set_error
  // returns.
  GCharPtr shown_from(g_filename_display_name(from));
  GCharPtr shown_to(g_filename_display_name(to));
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(err),
              "Failed to rename file “%s” to “%s”: g_rename() failed: %s",
              shown_from.get(), shown_to.get(), g_strerror(err));
}

} // namespace zvconf_impl::reason
