/* zvconf: thread-safe, named access to settings files in GLib's key-file
 * syntax, shared by every thread of a process.
 *
 * This comment is the library's contract: threads, durability, messages and
 * ownership, told once. The comments of the functions below say only what is
 * each function's own and point here for the rest. docs/guide.md gives the
 * reasons behind the rules.
 *
 * Threading
 * - Every zv_conf_* function that takes a handle holds that handle's
 *   recursive lock for its whole run, file save included, so each call is
 *   one step for other threads: a check and the write it guards (the
 *   existence rule of a set, the limit and the free token of a profile
 *   creation) are never split by another thread. A sequence of calls is not
 *   one step.
 * - One process-wide registry lock guards the table of handles.
 *   zv_conf_register holds it while it reads the file, so registrations and
 *   lookups wait for each other. Calls on different handles meet only there:
 *   registration, lookup, and the membership check of zv_conf_reload.
 * - Lock order: the handle's lock first, then the registry lock (in
 *   zv_conf_reload, and when a listing callback registers or looks up a
 *   path). Nothing takes them the other way round.
 * - The callback of zv_conf_param_list_all runs on the calling thread with
 *   the handle's lock held throughout the walk. The lock being recursive,
 *   the callback may call any function on the same handle, zv_conf_register
 *   and zv_conf_get included; other threads wait until the walk ends. It
 *   must not wait for another thread that needs the same handle.
 * - get_boolean_param_value and getall_in_group take a bare GKeyFile and no
 *   lock: the caller keeps other threads away from that key file.
 * - A handle from zv_conf_get stays valid, shared by every thread, until the
 *   library is unloaded; there is no unregistration. Unloading (dlclose,
 *   process exit) frees every handle; no call may run then.
 * - The locks are in-process: another process (a second service, the zvconf
 *   tool) holds a copy of its own of the file. See "Services and admins".
 *
 * Paths
 * - A handle is registered under exactly the path string given, compared
 *   byte for byte: "./a.conf" and "a.conf" are two handles.
 * - A relative path is resolved at each read and save against the current
 *   directory of that moment: after a chdir, a save of a handle registered
 *   as "a.conf" writes the "a.conf" of the new directory. Register absolute
 *   paths in a process that changes directory.
 *
 * Durability: what every save (zv_conf_synch, a deletion that finds its
 * group, zv_conf_create_param_group) does to the disk
 * - A symbolic link is followed (a dangling last link too): the file it
 *   points to is replaced, its directory is the one flushed, and the link
 *   stays a link. A link in a sticky world-writable directory (such as /tmp)
 *   is followed only when it belongs to the saving process's effective uid
 *   or to the directory's owner, as the kernel's protected-symlinks rule has
 *   it whatever the system setting; any other is refused ("Failed to
 *   replace file “<link>”: Permission denied"). Links among the directories
 *   are followed as open() follows them. After 40 links (a loop) the save
 *   fails with "Failed to replace file “…”: Too many levels of symbolic
 *   links". Where what is there is not a regular file (a device, a FIFO, a
 *   directory, e.g. after the path was masked with "ln -sf /dev/null"), the
 *   save fails with "Failed to replace file “…”: Not a regular file".
 *   Either way nothing is written.
 * - Every step works in the file's directory, held open from the start: a
 *   path as long as GLib saves can be saved, and a directory renamed during
 *   the save cannot redirect it.
 * - The new content goes to a temporary file of the library's own beside the
 *   file, created with O_EXCL, owner-only (0600), and locked with flock at
 *   once: no other user can open it, and so lock it first, before the saver
 *   holds its lock; its mode comes once the lock is held. Its name is
 *   ".<file>.zvsave"; when a live save holds that name (or it cannot be
 *   removed) the series ".<file>.zvsave-1" to "-8" follows, and only then
 *   ".<file>.zvsave-XXXXXX" with six random letters or digits. A very long
 *   name is cut so that these stay within NAME_MAX, between whole
 *   characters where the name is valid UTF-8.
 * - Before any data the temporary file gets what the old file had: its owner
 *   and group (where the process may give them, e.g. as root), its ACL,
 *   security labels and other extended attributes, then its permission bits.
 *   Attributes that vouch for the old content (security.ima, security.evm,
 *   security.capability, trusted.overlay.*) are not copied. An ACL or a
 *   security label that is there, or may be, and cannot be read fails the
 *   save ("Failed to read attribute “…” of file “…”: …"), as does a label
 *   that cannot be set on the new file unless the new file already holds
 *   that same label (as a policy's labelling of new files may give it);
 *   nothing is written. Any other attribute that the process cannot read is
 *   left out, never written empty. None of this needs /proc. A file that did
 *   not exist is created as GLib creates one: 0666 minus the umask (read
 *   from /proc/self/status; where /proc is missing, as in a bare chroot, the
 *   file is made 0600), or as the directory's default ACL says.
 * - Copying never leaves the file more open than it was, for anybody: where
 *   an ACL cannot be set, the group bits come from its group:: entry limited
 *   by its mask; where the group cannot be kept, the group bits are cut to
 *   what everybody had. A save changes nobody's access: when the owner
 *   cannot be kept (a member of the file's group saves), the file becomes
 *   the saver's with exactly the access the saver had (a member who could
 *   only read owns a file it may only read; as its owner it may chmod it),
 *   the old owner keeps its owner bits through an ACL entry of its own, and
 *   every other entry keeps what it had under the old mask; the mode's group
 *   bits show the new mask. Where the group cannot be kept either, the old
 *   group keeps its access through an entry of its own and the new group
 *   gets what others had. On a file system without ACLs no entry can be
 *   made: the saver's access becomes the owner bits, the group bits stay
 *   (others' bits for a group not kept), and the old owner keeps only what
 *   those give it: narrower for it, never wider for anybody.
 * - The file is written, flushed with fsync, renamed over the old one, and
 *   the directory is flushed once, so that the rename itself survives a
 *   power cut. If the directory cannot be opened or flushed the save still
 *   counts as done (the file is replaced) and a warning names the directory
 *   and errno. Where it cannot be opened because it may be written but not
 *   read (a drop-box), the whole file system is flushed (syncfs) instead,
 *   so the rename is durable all the same.
 * - Readers see the old file or the new one, whole, with its mode, never a
 *   mixture; another user is never refused the file while it is saved. A
 *   failed save (ZV_CONF_ERROR, a warning worded as GLib words the same
 *   failure) removes its temporary file (or, where nothing can be removed,
 *   as in an append-only directory, empties it) and leaves the old file
 *   intact; the change stays in memory, for a later save. Its messages name
 *   the temporary file from the path as given (".a.conf.zvsave" for
 *   "a.conf"), as GLib names its own.
 * - After a crash or a power cut the file is the old version or the new one,
 *   whole; changes not saved yet are lost. A saver killed mid-save leaves
 *   its temporary file, nearly always under the fixed name: the next save
 *   that wants the name takes it over, and the next zv_conf_register of the
 *   file, the first thing a restarted service does, removes it (see there
 *   for the few it leaves). A live save's file is never removed. That
 *   cleanup trusts the directory's writers: one who swaps a file in under
 *   a temporary name at the right moment can have it removed, which only
 *   someone who could remove it anyway can do.
 * - Written is what the handle holds, in GLib's layout. Not kept: comments
 *   and blank lines; translations ("Name[de]=") other than those of the
 *   locale the process runs under (under LANG=C only "Name=" stays); hard
 *   links (the path gets a new file; other links keep the old one); the
 *   inode number. Files left by versions before 0.2.0 ("<file>.XXXXXX") are
 *   not removed: they cannot be told from a user's own files.
 * - The new file is created beside the old one, so a save needs write
 *   permission on the file's directory: a service that drops its privileges
 *   and keeps its file in a directory owned by root fails every save.
 *
 * Services and admins
 * - A save replaces the whole file with what the handle holds: a change made
 *   on disk since the file was registered or last reloaded (by the zvconf
 *   tool, an editor, another process) is lost unless the handle is reloaded
 *   first. A service reloads on SIGHUP (from its main loop or a thread, never
 *   in the signal handler), and again right before it applies and saves a
 *   change of its own; admins run "zvconf set ... && systemctl reload
 *   <service>". The source tree's examples/daemon.c, with its systemd unit,
 *   does this.
 * - The library takes no lock that another process can see: a save never
 *   waits for another process. The zvconf tool holds an exclusive flock on
 *   the file for the whole of a changing run; a service that takes the same
 *   lock around its reload and save, as the example does, takes turns with
 *   the tool.
 *
 * Messages: warnings go through GLib's logging with no log domain at
 * G_LOG_LEVEL_WARNING; the library installs no handler. Passing NULL where
 * this header does not permit it makes the call return its failure value
 * after a GLib critical message.
 *
 * Ownership: strings and vectors returned are allocated with GLib and belong
 * to the caller (g_free for a string, g_strfreev for a vector). Strings passed
 * in are copied, never kept. Handles belong to the library and stay valid
 * until it is unloaded. */
/* SPDX-License-Identifier: MIT */
#ifndef ZVCONF_H
#define ZVCONF_H

#include <glib.h>

G_BEGIN_DECLS

/* Version of this header and of the library built from the same sources.
 * These macros are the one place the version is written down: the build,
 * the pkg-config file, the CMake package and `zvconf --version` take theirs
 * from here. The C interface stays compatible within a major version. */
#define ZVCONF_VERSION_MAJOR 0
#define ZVCONF_VERSION_MINOR 3
#define ZVCONF_VERSION_PATCH 0
#define ZVCONF_VERSION_STRING "0.3.0"

/* True when this header is version major.minor.patch or later, for code
 * that must build against several releases:
 *   #if ZVCONF_CHECK_VERSION(0, 2, 0) ... #endif */
#define ZVCONF_CHECK_VERSION(major, minor, patch)                              \
  (ZVCONF_VERSION_MAJOR > (major) ||                                           \
   (ZVCONF_VERSION_MAJOR == (major) && ZVCONF_VERSION_MINOR > (minor)) ||      \
   (ZVCONF_VERSION_MAJOR == (major) && ZVCONF_VERSION_MINOR == (minor) &&      \
    ZVCONF_VERSION_PATCH >= (patch)))

#if defined(ZVCONF_COMPILATION)
#define ZVCONF_API __attribute__((visibility("default")))
#else
#define ZVCONF_API
#endif

/* Result codes of the operations that change a key file. */
enum {
  ZV_CONF_OK = 0,          /* done (and saved, where the operation saves) */
  ZV_CONF_ERROR = -1,      /* rule not met, name refused, save failed, ... */
  ZV_CONF_ERR_FULL = -8,   /* the collection holds MaxGroups profiles */
  ZV_CONF_ERR_EXISTS = -9, /* the token or group already exists */
};

/* The handle of one registered file. Opaque; owned by the library. */
typedef struct _ZvConf ZvConf;

typedef struct _ZvConfListContext ZvConfListContext;

/* Called once per profile group by the listing functions. group_name is
 * valid only during the call; context is the address of the record the
 * callback was found in. */
typedef void (*ZvConfListFunc)(const gchar *group_name,
                               ZvConfListContext *context);

/* The record handed to a ZvConfListFunc. The field order is part of the
 * ABI. The caller values stand in the reverse order of the arguments of
 * zv_conf_param_list_all. */
struct _ZvConfListContext {
  ZvConfListFunc callback; /* read anew before every call */
  gint scratch;            /* 0 when set up by zv_conf_param_list_all */
  gpointer data_c;
  gpointer data_b;
  gpointer data_a;
};

/* ---- Registration and lookup ------------------------------------------ */

/* Reads and parses the file at path (no parsing flags: comments and blank
 * lines are not kept) and registers a new handle under exactly this path
 * string (see "Paths" above). An empty file gives an empty handle.
 * Returns TRUE when a handle was created; FALSE when the path is already
 * registered (warning "<path> already exists") or the file cannot be read or
 * parsed (warning with GLib's message). A path that names a FIFO, socket or
 * device is refused without opening it (warning "Failed to open file
 * “<path>”: Not a regular file"): reading a FIFO would block, and a save
 * would replace the device with a regular file. Holds the registry lock while
 * the file is read. Does not save.
 * After a successful registration, and with the registry lock released, the
 * temporary files that killed saves of this file left beside it are removed
 * where the directory is writable: the one under the fixed name and, when
 * that name is there, those of the series (see "Durability" above), each
 * only when no live save holds it (an flock) and only when it is a regular
 * file. The directory is never listed, so a registration costs the same in
 * a directory of any size. Left behind, and for good as far as
 * registrations go: a random-named file, which a save makes only when the
 * fixed name and the whole series were taken or on a file system without
 * flock; a series file whose fixed name is gone; and another user's file in
 * a sticky directory. The zvconf tool's writing commands remove them all. */
ZVCONF_API gboolean zv_conf_register(const gchar *path);

/* Returns the handle registered under exactly path, or NULL (no warning).
 * The handle stays valid until the library is unloaded; never free it. */
ZVCONF_API ZvConf *zv_conf_get(const gchar *path);

/* ---- Saving and reloading ---------------------------------------------- */

/* Saves the handle's key file to its path, as "Durability" above says, and
 * never waits for a lock that another process holds on the file. Returns
 * ZV_CONF_OK when the file was written (a failure to open or flush the
 * directory afterwards is only warned about), ZV_CONF_ERROR with GLib's
 * message as warning when it was not (the old file stays intact, the
 * content stays in memory). A change made on disk since the last
 * registration or reload is overwritten: see "Services and admins" above. */
ZVCONF_API gint zv_conf_synch(ZvConf *conf);

/* Replaces the handle's key file with a fresh parse of its file, discarding
 * unsaved changes. Returns TRUE on success; FALSE when the handle is not
 * registered (warning "<path> does not exists") or the file cannot be read or
 * parsed (GLib's message) or is no longer a regular file (as for
 * zv_conf_register), and the previous content is then kept. Does not save. */
ZVCONF_API gboolean zv_conf_reload(ZvConf *conf);

/* ---- Typed reads --------------------------------------------------------
 * Each returns TRUE when the group holds the key and its value converts.
 * A missing group or key gives FALSE without a warning and leaves *value
 * untouched. A value that does not convert gives FALSE and one warning with
 * GLib's message; *value then holds what GLib returned (0 for numbers).
 * None saves. */

/* *value receives a newly allocated, unescaped string. Free a non-NULL
 * *value with g_free also after FALSE: a value with a bad escape sequence
 * leaves GLib's partial result there. */
ZVCONF_API gboolean zv_conf_get_str_value(ZvConf *conf, const gchar *group,
                                          const gchar *key, gchar **value);

ZVCONF_API gboolean zv_conf_get_int_value(ZvConf *conf, const gchar *group,
                                          const gchar *key, gint *value);

/* Read as a double and narrowed to float. */
ZVCONF_API gboolean zv_conf_get_float_value(ZvConf *conf, const gchar *group,
                                            const gchar *key, gfloat *value);

/* Accepts exactly "yes" (TRUE) and "no" (FALSE), case sensitive. Any other
 * value gives FALSE, the warning "Not a yes/no value", and *value
 * untouched. */
ZVCONF_API gboolean zv_conf_get_bool_value(ZvConf *conf, const gchar *group,
                                           const gchar *key, gboolean *value);

/* zv_conf_get_bool_value on a bare key file; takes no lock, so the caller
 * keeps other threads away from kf. */
ZVCONF_API gboolean get_boolean_param_value(GKeyFile *kf, const gchar *group,
                                            const gchar *key, gboolean *value);

/* TRUE when the group exists and holds the key. */
ZVCONF_API gboolean zv_conf_key_exists(ZvConf *conf, const gchar *group,
                                       const gchar *key);

/* Stores the group's key names in file order as a NULL-terminated vector in
 * *keys (free with g_strfreev) and their number in *length. length may be
 * NULL. For a missing group *keys is set to NULL and *length is left as it
 * was. */
ZVCONF_API void zv_conf_get_param_names(ZvConf *conf, const gchar *group,
                                        gchar ***keys, gsize *length);

/* ---- Writes -------------------------------------------------------------
 * Change memory only; save with zv_conf_synch. "set" changes an existing
 * key of an existing group; "add" creates a key that does not exist yet in
 * an existing group. Each returns ZV_CONF_OK, or ZV_CONF_ERROR with nothing
 * changed when its rule is not met or when the group or key name is one the
 * file format cannot store and read back (for example a key holding '=',
 * '[', ']', a line break, leading or trailing blanks, or starting with '#').
 * Also refused, because GLib could not load the saved file again: an
 * "Encoding" key in the file's first group with a value other than "UTF-8"
 * (ASCII case ignored; numbers never qualify). Also refused: a string value
 * that is not valid UTF-8, which GLib cannot read back as a string, or that
 * starts with a form feed, which GLib's parser would drop at the next load
 * and cannot escape. Names already in the key file are not judged
 * again. No warning. */

/* Stored with GLib's escaping (line breaks become \n). */
ZVCONF_API gint zv_conf_set_grp_str_value(ZvConf *conf, const gchar *group,
                                          const gchar *key, const gchar *value);

ZVCONF_API gint zv_conf_set_grp_int_value(ZvConf *conf, const gchar *group,
                                          const gchar *key, gint value);

/* Stored as the signed integer of the same 32 bits: 4294967295 becomes -1. */
ZVCONF_API gint zv_conf_set_grp_uint_value(ZvConf *conf, const gchar *group,
                                           const gchar *key, guint value);

/* Widened to double and written as GLib writes doubles: 0.1f is stored as
 * 0.10000000149011612. */
ZVCONF_API gint zv_conf_set_grp_float_value(ZvConf *conf, const gchar *group,
                                            const gchar *key, gfloat value);

ZVCONF_API gint zv_conf_add_grp_str_value(ZvConf *conf, const gchar *group,
                                          const gchar *key, const gchar *value);

ZVCONF_API gint zv_conf_add_grp_float_value(ZvConf *conf, const gchar *group,
                                            const gchar *key, gfloat value);

/* Sets the key to the empty value, creating the group and the key when they
 * are missing and emptying an existing value. A name the format cannot store,
 * or "Encoding" in the first group, changes nothing. */
ZVCONF_API void zv_conf_add_param_to_grp(ZvConf *conf, const gchar *group,
                                         const gchar *key);

/* ---- Deletions ----------------------------------------------------------
 * Each saves the file at once when it finds its group. Returns ZV_CONF_OK when
 * the removal was saved; ZV_CONF_ERROR when the group does not exist (nothing
 * saved, no warning) or the save failed (GLib's message; the removal stays in
 * memory). A listed key that is not in the group gives a warning with GLib's
 * message and counts as removed. A key that the file holds more than once
 * is seen with its last copy's value, and deleting it removes only that
 * copy: it is gone from the handle, but the saved file keeps the earlier
 * copies, so after a reload or a restart the key is back with an earlier
 * value (GLib tracks only the last copy). The zvconf tool's delete removes
 * every copy. */

/* Removes the group and all its keys. Refused with ZV_CONF_ERROR and a
 * warning, nothing changed, when the group is the file's first and the next
 * group holds an "Encoding" other than "UTF-8": GLib could not load the file
 * with that group first. */
ZVCONF_API gint zv_conf_delete_group(ZvConf *conf, const gchar *group);

ZVCONF_API gint zv_conf_delete_param_name(ZvConf *conf, const gchar *group,
                                          const gchar *key);

/* keys: a NULL-terminated list. An empty list returns ZV_CONF_OK at once,
 * without locking and without saving, even for a missing group. */
ZVCONF_API gint zv_conf_delete_params_in_group(ZvConf *conf, const gchar *group,
                                               const gchar *const *keys);

/* Removes every key; the group itself stays, empty. */
ZVCONF_API gint zv_conf_delete_all_params(ZvConf *conf, const gchar *group);

/* ---- Profile collections ------------------------------------------------
 * A collection [<prefix>] holds "MaxGroups"; its profiles are the groups
 * [<prefix>.<token>] with the keys "Token" and "Name". None of the lookups
 * saves. */

/* Number of groups whose name begins with "<prefix>.", ASCII case ignored. */
ZVCONF_API guint zv_conf_get_group_size(ZvConf *conf, const gchar *prefix);

/* "MaxGroups" of the group, or -1 when it is missing or not an integer
 * (warning with GLib's message). A stored -1 also reads as -1. */
ZVCONF_API gint zv_conf_get_max_group_size(ZvConf *conf, const gchar *group);

/* TRUE when the group "<prefix>.<token>" exists and its "Token" is exactly
 * token. FALSE when prefix or token is NULL (both may be NULL). */
ZVCONF_API gboolean zv_conf_exists_token(ZvConf *conf, const gchar *prefix,
                                         const gchar *token);

/* Name of the first group, in file order, that begins exactly with
 * "<prefix>." and whose "Name" (or "Token") value is exactly name (token).
 * NULL when none does or when prefix or the value is NULL (both may be NULL).
 * Free the result with g_free. */
ZVCONF_API gchar *zv_conf_find_grp_by_name(ZvConf *conf, const gchar *prefix,
                                           const gchar *name);
ZVCONF_API gchar *zv_conf_find_grp_by_token(ZvConf *conf, const gchar *prefix,
                                            const gchar *token);

/* The value of key in the profile found by token, newly allocated (free with
 * g_free), or NULL when there is no such profile or key. prefix and token may
 * be NULL (the result is then NULL). A value with a bad escape sequence gives
 * a warning and GLib's partial result. */
ZVCONF_API gchar *zv_conf_get_str_value_by_token(ZvConf *conf,
                                                 const gchar *prefix,
                                                 const gchar *key,
                                                 const gchar *token);

/* As zv_conf_get_int_value / zv_conf_get_float_value on the profile found by
 * token. FALSE with *value untouched when prefix or token is NULL (both may
 * be) or no profile holds the token. */
ZVCONF_API gboolean zv_conf_get_int_value_by_token(ZvConf *conf,
                                                   const gchar *prefix,
                                                   const gchar *key,
                                                   const gchar *token,
                                                   gint *value);
ZVCONF_API gboolean zv_conf_get_float_value_by_token(ZvConf *conf,
                                                     const gchar *prefix,
                                                     const gchar *key,
                                                     const gchar *token,
                                                     gfloat *value);

/* Calls context->callback with the name of every group of kf that begins
 * with "<prefix>.", ASCII case ignored, in file order, and with context
 * itself. Walks a copy of the names: the callback may add or remove groups
 * (removed ones later in the copy are still visited, added ones are not).
 * context->callback is read before every call; a callback that sets it to
 * NULL ends the walk. Takes no lock. */
ZVCONF_API void getall_in_group(GKeyFile *kf, const gchar *prefix,
                                ZvConfListContext *context);

/* getall_in_group on the handle's key file, under its lock, with a context
 * holding callback, scratch 0, data_c, data_b and data_a. The callback runs
 * on this thread with the lock held and may call any zv_conf_* function,
 * zv_conf_register and zv_conf_get included; other threads wait. A
 * callback that calls into another handle takes that handle's lock while
 * holding this one: if another thread does the same the other way round
 * (two listings whose callbacks read each other's handle), both block for
 * ever. Collect what the callback needs from other handles before the
 * walk, or after it. */
ZVCONF_API void zv_conf_param_list_all(ZvConf *conf, const gchar *prefix,
                                       gpointer data_a, gpointer data_b,
                                       gpointer data_c,
                                       ZvConfListFunc callback);

/* Appends to tokens (a GArray of gchar *) the token of every group that
 * begins with "<prefix>.", ASCII case ignored: the rest of the name up to
 * the next "<prefix>.". Elements already in the array stay. Free each
 * appended string with g_free. */
ZVCONF_API void zv_conf_get_all_tokens(ZvConf *conf, const gchar *prefix,
                                       GArray *tokens);

/* Creates the profile [<prefix>.<token>] with "Token", "Name" = name and
 * every key of the NULL-terminated keys set to "". With token NULL the first
 * free "<token_base><n>" is taken and a copy stored in *new_token (free with
 * g_free); otherwise, and on failure, *new_token is set to NULL. Does not
 * save. Returns ZV_CONF_OK; ZV_CONF_ERROR when "MaxGroups" cannot be read,
 * a name cannot be stored, name or the token is a value that cannot be
 * stored (see Writes) or no free token was found; ZV_CONF_ERR_FULL when
 * the collection holds "MaxGroups" profiles; ZV_CONF_ERR_EXISTS when the
 * token is taken. A failed call changes nothing. */
ZVCONF_API gint zv_conf_create_new_param(ZvConf *conf, const gchar *prefix,
                                         const gchar *token_base,
                                         const gchar *token, const gchar *name,
                                         const gchar *const *keys,
                                         gchar **new_token);

/* Creates the group from params (gchar * keys to gchar * values, only read)
 * and saves the file at once. Values are stored as given, unescaped, except
 * that line feeds and carriage returns become \n and \r, and a leading space
 * or tab becomes \s or \t (GLib's parser would drop it). Returns
 * ZV_CONF_ERR_EXISTS when the group exists (nothing saved), ZV_CONF_ERROR when
 * a name or a value cannot be stored (see Writes; warning; nothing added or
 * saved), otherwise the result of the save. An empty table adds no group but
 * still saves. */
ZVCONF_API gint zv_conf_create_param_group(ZvConf *conf, const gchar *group,
                                           GHashTable *params);

G_END_DECLS

#endif /* ZVCONF_H */
