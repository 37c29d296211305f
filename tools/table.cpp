// The command table: names, synopses, help texts and the function of every
// subcommand, one row each. A changing command's row names its preparer,
// and that makes it one: batch takes it, and the help lists it. The man page
// zvconf.1 says the same at length.
// SPDX-License-Identifier: MIT
#include "cli.hpp"
#include "commands.hpp"

namespace zvtool {

namespace {

// Everything a subcommand has to declare is held here as constant data, and no command runs from
// this code. Options that several rows share are defined once, help paragraphs that several rows
// share are macros, and commands() joins them into one vector built on its first call.
// changing_command_names() derives its text from that vector, so a new row reaches it with no
// second list to keep. An option's help text enforces nothing: the functions named in the rows
// look options up by long name, as run_get does with inv.has("json"), so a name changed here must
// change there too.
const Option kJson = {"json", 0, nullptr, "print JSON instead of lines"};
// Shared by the two rows that print a single value, get and profile-get. In run_get it ends each
// printed item, not the whole output: with --list, a value of two elements gives two NULs, while
// --json gives one NUL after the whole object. The letter is the short form, so -z and --null are
// the same option, and run_get asks only for "null".
const Option kNull = {"null", 'z', nullptr,
                      "end the value with NUL instead of a line feed"};
// Goes with kDryRun in each row that names a preparer and in batch, since these are the commands
// that take the lock. The third field names the option's value in the help; a null there, as in
// kJson, marks an option that is given without one. The 10 is only text: editing it changes what
// the help says, not how long a run waits.
const Option kWait = {"wait", 'w', "SECONDS",
                      "wait at most SECONDS for another run's lock (10)"};
// Used by the rows whose last argument is VALUE: set, add and put. Those rows accept 3 to 4
// arguments because of it: FILE GROUP KEY with --stdin, or the same three and VALUE without it.
// The two counts do not tie the option to the missing argument, so that pairing is not something
// the table can check.
const Option kStdin = {"stdin", 0, nullptr,
                       "read VALUE from standard input instead"};
// For set and put, which share one list of types. The other rows with a --type spell out their own
// option because they take fewer: get has no uint, add takes string or float, profile-get string,
// int or float. The words are help only; run_get, for one, hands type_option its own list of
// accepted types, so a type added to a command has to be added in both places.
const Option kWriteTypes = {"type", 't', "TYPE",
                            "string, int, uint, float or bool"};
// A row that carries this option should also end its help with ZV_SAVE_NOTE, which explains what a
// preview checks and what its exit status means. Within a batch the option belongs to the batch
// command itself, not to its lines, because the preview covers all the lines as one change.
const Option kDryRun = {"dry-run", 0, nullptr,
                        "print the change as a unified diff; change nothing"};
// Separate from get's option of the same name because the direction differs: here lines become
// list elements, there elements become lines. A line feed parts elements, so one at the very end
// adds an empty element. run_get splits its --default this way: "a\nb\n" gives three elements, a,
// b and an empty one, while "a\nb" gives two.
const Option kWriteList = {"list", 0, nullptr,
                           "store the lines of VALUE as a GLib list"};

// What every changing command's help ends with.
#define ZV_SAVE_NOTE                                                           \
  "\n\nOnly the lines the command means change: every other byte of the\n"     \
  "file stays as it was (comments, blank lines, line ends, order, groups\n"    \
  "written twice, translations). A change to what the file holds already\n"    \
  "writes nothing. The file is locked against other runs of zvconf from\n"     \
  "the read to the save (--wait), and replaced atomically: the new file is\n"  \
  "written beside it, so its directory must be writable. A service holding\n"  \
  "the file overwrites the change at its next save unless it reloads\n"        \
  "first. --dry-run prints the change as a unified diff of the file and\n"     \
  "changes nothing; the lock is taken and every check made as for the\n"       \
  "change itself, so a preview that exits 0 is a change that would be\n"       \
  "made."
// A macro, like ZV_SAVE_NOTE, because adjacent string literals are joined only when both are
// literals; a constant could not be appended this way. Keep the space between a closing quote and
// the macro name, or C++ reads the name as a literal suffix. It opens with one line feed to
// continue the paragraph before it, where ZV_SAVE_NOTE opens with two to start a new one, so the
// text before either must not end in a line feed. Only one final line feed is dropped: input
// "a\n\n" stores a and one line feed. read_standard_input keeps the text whole, so the dropping is
// left to its callers.
#define ZV_STDIN_NOTE                                                          \
  "\nWith --stdin the value is read from standard input, less one final\n"     \
  "line feed, so any text fits."

} // namespace

// Each row gives name, synopsis, summary, help, options, the fewest and most arguments, then the
// function to run and, for a changing command, a null there followed by its preparer. The counts
// cover positional arguments including FILE, not options: get has 3 and 3, and run_get takes
// arg(0) to arg(2) without counting them, so lowering the minimum would break it. kUnlimited
// stands where the synopsis ends in a repeated argument. batch has a function and no preparer
// although it writes, which keeps it out of the commands that a batch line may name.
const std::vector<Command> &commands() {
  static const std::vector<Command> table = {
      {"get",
       "[--type TYPE] [--list] [--default VALUE] [-z] [--json] FILE GROUP KEY",
       "print one value",
       "Prints the value of KEY in GROUP, unescaped, exactly as the library\n"
       "reads it: a value holding a line break is printed with it (use -z\n"
       "to have it end with NUL). TYPE is string (the default), int, float\n"
       "or bool; bool accepts exactly yes and no and prints yes or no.\n"
       "--json prints {\"group\":...,\"key\":...,\"value\":...}, the value a\n"
       "string, a number or true/false.\n"
       "With --list the value is read as a GLib list (elements parted by\n"
       "\";\", \"\\;\" for a \";\" in one) and printed one element a line (an\n"
       "array with --json). With --default, a missing group or key prints\n"
       "VALUE and exits 0; a missing or unreadable file still fails. FILE\n"
       "\"-\" reads the file from standard input.",
       {{"type", 't', "TYPE", "string, int, float or bool"},
        {"list", 0, nullptr, "print a GLib list, one element a line"},
        {"default", 0, "VALUE", "print VALUE when the group or key is missing"},
        kNull,
        kJson},
       3,
       3,
       &run_get},
      {"set",
       "[--type TYPE] [--list] [--wait SECONDS] [--dry-run] FILE GROUP KEY "
       "(VALUE | --stdin)",
       "change an existing key",
       "Changes the value of an existing KEY in an existing GROUP and saves\n"
       "the file. A missing group or key is refused (status 1): add and put\n"
       "create keys. TYPE is string (the default; line breaks are stored as\n"
       "\\n), int, uint (stored as the signed integer of the same 32 bits),\n"
       "float (stored as the library stores a float: 0.1 becomes\n"
       "0.10000000149011612; use string to keep a decimal text as given) or\n"
       "bool (yes, no, true, false, on, off, 1 or 0, stored as yes or no,\n"
       "the only words the library reads; a run that stores another word\n"
       "than the one given says so). With --list, each line of VALUE is an\n"
       "element of a GLib list of strings, stored with GLib's separator \";\"\n"
       "and escaping (get --list reads it back)." ZV_STDIN_NOTE ZV_SAVE_NOTE,
       {kWriteTypes, kWriteList, kStdin, kWait, kDryRun},
       3,
       4,
       nullptr,
       &prepare_set},
      {"add",
       "[--type TYPE] [--wait SECONDS] [--dry-run] FILE GROUP KEY "
       "(VALUE | --stdin)",
       "add a new key",
       "Adds KEY, which must not exist yet, to an existing GROUP and saves\n"
       "the file: the new line goes after the last key of the group's last\n"
       "part, above the comments that lead to the next group. An existing\n"
       "key or a missing group is refused (status 1).\n"
       "TYPE is string (the default) or float." ZV_STDIN_NOTE ZV_SAVE_NOTE,
       {{"type", 't', "TYPE", "string or float"}, kStdin, kWait, kDryRun},
       3,
       4,
       nullptr,
       &prepare_add},
      {"put",
       "[--type TYPE] [--list] [--wait SECONDS] [--dry-run] FILE GROUP KEY "
       "(VALUE | --stdin)",
       "set a key, creating it as needed",
       "Sets KEY in GROUP to VALUE and saves the file, creating the key, the\n"
       "group and the file as needed (a new file gets mode 0666 less the\n"
       "umask; through a dangling symbolic link, the file it names). A new\n"
       "key goes where add puts it, a new group at the end of the file. A\n"
       "name the file cannot store is refused (status 1), with the rule it\n"
       "breaks, and creates nothing. TYPE and --list are as for\n"
       "set." ZV_STDIN_NOTE ZV_SAVE_NOTE,
       {kWriteTypes, kWriteList, kStdin, kWait, kDryRun},
       3,
       4,
       nullptr,
       &prepare_put},
      {"new-group",
       "[--wait SECONDS] [--dry-run] FILE GROUP KEY=VALUE...",
       "create a group with its keys",
       "Creates GROUP, which must not exist yet, at the end of the file,\n"
       "holding the given string values, and saves the file once (put\n"
       "creates a missing file). Values are escaped as set escapes them, so\n"
       "each reads back exactly as given; the library's\n"
       "zv_conf_create_param_group stores its values as they are, which\n"
       "differs for a value holding a backslash." ZV_SAVE_NOTE,
       {kWait, kDryRun},
       3,
       kUnlimited,
       nullptr,
       &prepare_new_group},
      {"delete",
       "[--wait SECONDS] [--dry-run] FILE GROUP KEY...",
       "delete keys",
       "Deletes the keys, their translations and the comment lines directly\n"
       "above them from GROUP and saves the file. A key written more than\n"
       "once, or in a group written more than once, goes everywhere (the\n"
       "library's deletions remove one copy, and an earlier one would come\n"
       "back). If the group or any of the keys is missing, nothing is\n"
       "changed (status 1)." ZV_SAVE_NOTE,
       {kWait, kDryRun},
       3,
       kUnlimited,
       nullptr,
       &prepare_delete},
      {"clear",
       "[--wait SECONDS] [--dry-run] FILE GROUP",
       "delete all keys of a group",
       "Deletes every key of GROUP, every copy of it, with the comment lines\n"
       "directly above each, and saves the file; the group stays, "
       "empty." ZV_SAVE_NOTE,
       {kWait, kDryRun},
       2,
       2,
       nullptr,
       &prepare_clear},
      {"delete-group",
       "[--wait SECONDS] [--dry-run] FILE GROUP",
       "delete a group",
       "Deletes GROUP, every part of it where it is written more than once,\n"
       "with all its keys and the comment lines directly above its header,\n"
       "and saves the file. The comment lines directly above the next\n"
       "group's header are that group's, and stay." ZV_SAVE_NOTE,
       {kWait, kDryRun},
       2,
       2,
       nullptr,
       &prepare_delete_group},
      {"rename-group",
       "[--wait SECONDS] [--dry-run] FILE OLD NEW",
       "rename a group",
       "Renames the group OLD to NEW and saves the file: only its header\n"
       "line changes (every header, where OLD is written more than once);\n"
       "its keys, comments and place stay. A missing OLD, or a NEW that\n"
       "exists already or that the file cannot hold as a group name, is\n"
       "refused (status 1)." ZV_SAVE_NOTE,
       {kWait, kDryRun},
       3,
       3,
       nullptr,
       &prepare_rename_group},
      {"batch",
       "[--wait SECONDS] [--dry-run] FILE < COMMANDS",
       "apply several changes with one save",
       "Reads changing commands from standard input, one per line, in the\n"
       "words of the command line but without FILE (set G K V, put ...,\n"
       "delete ...), quoted as in a POSIX shell ('...', \"...\", \\);\n"
       "blank lines and lines starting with # are skipped. They apply in\n"
       "order to FILE under one lock, and the file is saved once: all of\n"
       "them or none. The first command that fails names its line, and\n"
       "nothing is written. A line takes no --stdin (standard input holds\n"
       "the commands), no --wait (the batch waits once) and no --dry-run\n"
       "(the batch previews whole). The file is created when a line is a\n"
       "put; create prints its token once the batch is saved." ZV_SAVE_NOTE,
       {kWait, kDryRun},
       1,
       1,
       &run_batch},
      {"groups",
       "[--json] FILE",
       "list the groups",
       "Prints the name of every group, in file order, one per line. FILE\n"
       "\"-\" reads the file from standard input, as for every reading\n"
       "command.",
       {kJson},
       1,
       1,
       &run_groups},
      {"keys",
       "[--json] FILE GROUP",
       "list the keys of a group",
       "Prints the name of every key of GROUP, in file order, one per line.",
       {kJson},
       2,
       2,
       &run_keys},
      {"show",
       "[--json] FILE",
       "print the file as the library sees it",
       "Prints the whole file as a service using the library would write it\n"
       "on its next save: comments, blank lines and translations into other\n"
       "languages dropped, one blank line between groups. Nothing on disk\n"
       "changes, as for every reading command. --json prints an array of "
       "{\"group\":...,\"keys\":\n"
       "[{\"key\":...,\"value\":...}, ...]}, values unescaped as get prints\n"
       "them. A key written more than once in a group is there once per\n"
       "line that holds it, in file order, each with its own value, as the\n"
       "text output lists it (a read finds the last).",
       {kJson},
       1,
       1,
       &run_show},
      {"profiles",
       "[--json] FILE PREFIX",
       "list the profiles of a collection",
       "Prints the Token and Name of every profile [PREFIX.*] of the\n"
       "collection, in file order, one per line, separated by a tab.\n"
       "Backslashes, line breaks and tabs in them are written as \\\\, \\n,\n"
       "\\r and \\t; --json prints them unchanged, with the group names.",
       {kJson},
       2,
       2,
       &run_profiles},
      {"find",
       "[--json] FILE PREFIX (--name NAME | --token TOKEN)",
       "find a profile by name or token",
       "Prints the group name of the first profile of PREFIX, in file\n"
       "order, whose Name (or Token) is exactly the value given.",
       {{"name", 'n', "NAME", "match the Name key"},
        {"token", 0, "TOKEN", "match the Token key"},
        kJson},
       2,
       2,
       &run_find},
      {"profile-get",
       "[--type TYPE] [-z] FILE PREFIX TOKEN KEY",
       "print a setting of a profile",
       "Prints the value of KEY in the profile of PREFIX whose Token is\n"
       "TOKEN. TYPE is string (the default), int or float.",
       {{"type", 't', "TYPE", "string, int or float"}, kNull},
       4,
       4,
       &run_profile_get},
      {"create",
       "[--wait SECONDS] [--dry-run] FILE PREFIX (--token TOKEN | --base "
       "BASE) --name NAME [KEY[=VALUE]...]",
       "create a profile",
       "Creates a profile in the collection PREFIX, whose [PREFIX] group\n"
       "must hold MaxGroups, under the given TOKEN or under the first free\n"
       "BASE0, BASE1, ..., with Name set to NAME and each KEY set to VALUE\n"
       "or left empty. Saves the file and prints the token. A full\n"
       "collection or a token in use is refused (status 1)." ZV_SAVE_NOTE,
       {{"token", 0, "TOKEN", "the token of the new profile"},
        {"base", 'b', "BASE", "generate the token from BASE"},
        {"name", 'n', "NAME", "the value of the Name key"},
        kWait,
        kDryRun},
       2,
       kUnlimited,
       nullptr,
       &prepare_create},
  };
  // The same vector is returned on every call, and nothing can alter it through the const
  // reference, so a caller may keep a pointer to a row for as long as the program runs instead of
  // copying it.
  return table;
}

// The names come in row order, so moving a row also moves its name in the text: set, add, put,
// new-group and so on to create, parted by a comma and a space. batch is absent, having no
// preparer. The text is built afresh on each call and belongs to the caller.
std::string changing_command_names() {
  std::string names;
  // The separator goes before a name, and only once names holds something, so the text has no
  // comma at either end; with no changing command at all it would stay empty.
  for (const auto &command : commands())
    if (command.is_changing())
      names += (names.empty() ? "" : ", ") + std::string(command.name);
  return names;
}

} // namespace zvtool
