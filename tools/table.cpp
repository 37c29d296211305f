// The command table: names, synopses and help texts of every subcommand.
// The man page zvconf.1 says the same at length.
// SPDX-License-Identifier: MIT
#include "cli.hpp"
#include "commands.hpp"

namespace zvtool {

namespace {

const Option kJson = {"json", 0, nullptr, "print JSON instead of lines"};
const Option kNull = {"null", 'z', nullptr,
                      "end the value with NUL instead of a line feed"};
const Option kWait = {"wait", 'w', "SECONDS",
                      "wait at most SECONDS for another run's lock (10)"};
const Option kStdin = {"stdin", 0, nullptr,
                       "read VALUE from standard input instead"};
const Option kWriteTypes = {"type", 't', "TYPE",
                            "string, int, uint, float or bool"};

// What every changing command's help ends with.
#define ZV_SAVE_NOTE                                                           \
  "\n\nComments, blank lines and translations (Name[de]=...) are kept, but\n"  \
  "for those of what is deleted. The file is locked against other runs of\n"   \
  "zvconf from the read to the save (--wait), and replaced atomically: the\n"  \
  "new file is written beside it, so its directory must be writable. A\n"      \
  "service holding the file overwrites the change at its next save unless\n"   \
  "it reloads first."
#define ZV_STDIN_NOTE                                                          \
  "\nWith --stdin the value is read from standard input, less one final\n"     \
  "line feed, so any text fits."

} // namespace

const std::vector<Command> &commands() {
  static const std::vector<Command> table = {
      {"get",
       "[--type TYPE] [-z] [--json] FILE GROUP KEY",
       "print one value",
       "Prints the value of KEY in GROUP, unescaped, exactly as the library\n"
       "reads it: a value holding a line break is printed with it (use -z\n"
       "to have it end with NUL). TYPE is string (the default), int, float\n"
       "or bool; bool accepts exactly yes and no and prints yes or no.\n"
       "--json prints {\"group\":...,\"key\":...,\"value\":...}, the value a\n"
       "string, a number or true/false.",
       {{"type", 't', "TYPE", "string, int, float or bool"}, kNull, kJson},
       3,
       3,
       &run_get},
      {"set",
       "[--type TYPE] [--wait SECONDS] FILE GROUP KEY (VALUE | --stdin)",
       "change an existing key",
       "Changes the value of an existing KEY in an existing GROUP and saves\n"
       "the file. A missing group or key is refused (status 1): add and put\n"
       "create keys. TYPE is string (the default; line breaks are stored as\n"
       "\\n), int, uint (stored as the signed integer of the same 32 bits),\n"
       "float (stored as the library stores a float: 0.1 becomes\n"
       "0.10000000149011612; use string to keep a decimal text as given) or\n"
       "bool (yes, no, true, false, on, off, 1 or 0, stored as yes or "
       "no)." ZV_STDIN_NOTE ZV_SAVE_NOTE,
       {kWriteTypes, kStdin, kWait},
       3,
       4,
       &run_set},
      {"add",
       "[--type TYPE] [--wait SECONDS] FILE GROUP KEY (VALUE | --stdin)",
       "add a new key",
       "Adds KEY, which must not exist yet, to an existing GROUP and saves\n"
       "the file. An existing key or a missing group is refused (status 1).\n"
       "TYPE is string (the default) or float." ZV_STDIN_NOTE ZV_SAVE_NOTE,
       {{"type", 't', "TYPE", "string or float"}, kStdin, kWait},
       3,
       4,
       &run_add},
      {"put",
       "[--type TYPE] [--wait SECONDS] FILE GROUP KEY (VALUE | --stdin)",
       "set a key, creating it as needed",
       "Sets KEY in GROUP to VALUE and saves the file, creating the key, the\n"
       "group and the file as needed (a new file gets mode 0666 less the\n"
       "umask). A name the file cannot store is refused (status 1) and\n"
       "creates nothing. TYPE is as for set." ZV_STDIN_NOTE ZV_SAVE_NOTE,
       {kWriteTypes, kStdin, kWait},
       3,
       4,
       &run_put},
      {"new-group",
       "FILE GROUP KEY=VALUE...",
       "create a group with its keys",
       "Creates GROUP, which must not exist yet, holding the given string\n"
       "values, and saves the file once (put creates a missing "
       "file)." ZV_SAVE_NOTE,
       {kWait},
       3,
       kUnlimited,
       &run_new_group},
      {"delete",
       "FILE GROUP KEY...",
       "delete keys",
       "Deletes the keys, their translations and the comment lines above\n"
       "them from GROUP and saves the file. If the group or any of the keys\n"
       "is missing, nothing is changed (status 1)." ZV_SAVE_NOTE,
       {kWait},
       3,
       kUnlimited,
       &run_delete},
      {"clear",
       "FILE GROUP",
       "delete all keys of a group",
       "Deletes every key of GROUP and saves the file; the group stays,\n"
       "empty." ZV_SAVE_NOTE,
       {kWait},
       2,
       2,
       &run_clear},
      {"delete-group",
       "FILE GROUP",
       "delete a group",
       "Deletes GROUP with all its keys and the comment lines above it, and\n"
       "saves the file." ZV_SAVE_NOTE,
       {kWait},
       2,
       2,
       &run_delete_group},
      {"groups",
       "[--json] FILE",
       "list the groups",
       "Prints the name of every group, in file order, one per line.",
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
       "languages dropped, one blank line between groups. The file itself\n"
       "is not changed. --json prints an array of {\"group\":...,\"keys\":\n"
       "[{\"key\":...,\"value\":...}, ...]}, values unescaped as get prints\n"
       "them.",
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
        {"token", 't', "TOKEN", "match the Token key"},
        kJson},
       2,
       2,
       &run_find},
      {"profile-get",
       "[--type TYPE] [-z] FILE PREFIX TOKEN KEY",
       "print a setting of a profile",
       "Prints the value of KEY in the profile of PREFIX whose Token is\n"
       "TOKEN. TYPE is string (the default), int or float.",
       {{"type", 0, "TYPE", "string, int or float"}, kNull},
       4,
       4,
       &run_profile_get},
      {"create",
       "FILE PREFIX (--token TOKEN | --base BASE) --name NAME "
       "[KEY[=VALUE]...]",
       "create a profile",
       "Creates a profile in the collection PREFIX, whose [PREFIX] group\n"
       "must hold MaxGroups, under the given TOKEN or under the first free\n"
       "BASE0, BASE1, ..., with Name set to NAME and each KEY set to VALUE\n"
       "or left empty. Saves the file and prints the token. A full\n"
       "collection or a token in use is refused (status 1)." ZV_SAVE_NOTE,
       {{"token", 't', "TOKEN", "the token of the new profile"},
        {"base", 'b', "BASE", "generate the token from BASE"},
        {"name", 'n', "NAME", "the value of the Name key"},
        kWait},
       2,
       kUnlimited,
       &run_create},
  };
  return table;
}

} // namespace zvtool
