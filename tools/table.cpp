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

} // namespace

const std::vector<Command> &commands() {
  static const std::vector<Command> table = {
      {"get",
       "[--type TYPE] [-z] FILE GROUP KEY",
       "print one value",
       "Prints the value of KEY in GROUP, unescaped, exactly as the library\n"
       "reads it: a value holding a line break is printed with it (use -z\n"
       "to have it end with NUL). TYPE is string (the default), int, float\n"
       "or bool; bool accepts exactly yes and no and prints yes or no.",
       {{"type", 't', "TYPE", "string, int, float or bool"}, kNull},
       3,
       3,
       &run_get},
      {"set",
       "[--type TYPE] FILE GROUP KEY VALUE",
       "change an existing key",
       "Changes the value of an existing KEY in an existing GROUP and saves\n"
       "the file. A missing group or key is refused (status 1): add creates\n"
       "keys. TYPE is string (the default; line breaks are stored as \\n),\n"
       "int, uint (stored as the signed integer of the same 32 bits) or\n"
       "float (stored as the library stores a float: 0.1 becomes\n"
       "0.10000000149011612; use string to keep a decimal text as given).",
       {{"type", 't', "TYPE", "string, int, uint or float"}},
       4,
       4,
       &run_set},
      {"add",
       "[--type TYPE] FILE GROUP KEY VALUE",
       "add a new key",
       "Adds KEY, which must not exist yet, to an existing GROUP and saves\n"
       "the file. An existing key or a missing group is refused (status 1).\n"
       "TYPE is string (the default) or float.",
       {{"type", 't', "TYPE", "string or float"}},
       4,
       4,
       &run_add},
      {"new-group",
       "FILE GROUP KEY=VALUE...",
       "create a group with its keys",
       "Creates GROUP, which must not exist yet, holding the given string\n"
       "values, and saves the file once.",
       {},
       3,
       kUnlimited,
       &run_new_group},
      {"delete",
       "FILE GROUP KEY...",
       "delete keys",
       "Deletes the keys from GROUP and saves the file. If the group or any\n"
       "of the keys is missing, nothing is changed (status 1).",
       {},
       3,
       kUnlimited,
       &run_delete},
      {"clear",
       "FILE GROUP",
       "delete all keys of a group",
       "Deletes every key of GROUP and saves the file; the group stays,\n"
       "empty.",
       {},
       2,
       2,
       &run_clear},
      {"delete-group",
       "FILE GROUP",
       "delete a group",
       "Deletes GROUP with all its keys and saves the file.",
       {},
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
       "FILE",
       "print the file as it would be saved",
       "Prints the whole file as the library would write it on its next\n"
       "save: comments and blank lines dropped, one blank line between\n"
       "groups. The file itself is not changed.",
       {},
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
       "collection or a token in use is refused (status 1).",
       {{"token", 't', "TOKEN", "the token of the new profile"},
        {"base", 'b', "BASE", "generate the token from BASE"},
        {"name", 'n', "NAME", "the value of the Name key"}},
       2,
       kUnlimited,
       &run_create},
  };
  return table;
}

} // namespace zvtool
