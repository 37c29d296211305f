// The library's steps that the zvconf tool may call, named in one place: the
// tool includes this header and the common owners (common/glib_ptr.hpp,
// common/unique_fd.hpp), nothing else of src/. Every rule the tool applies
// is one of these steps; a rule it needs that is missing here becomes a step
// of the library, never a copy in the tool.
//
// Each step works on a bare key file or a path, never locks and never logs:
// it answers with a Verdict (verdict_text words it for people) or a GError
// in GLib's words, for the tool to map to its exit statuses and messages.
// SPDX-License-Identifier: MIT
#pragma once

#include "persist/leftovers.hpp"
#include "persist/load.hpp"
#include "persist/replace.hpp"
#include "persist/target.hpp"
#include "profiles/collection.hpp"
#include "profiles/steps.hpp"
#include "values/readers.hpp"
#include "values/steps.hpp"
#include "common/verdict.hpp"

namespace zvconf::sys {

// What a step answers with.
using zvconf::Verdict;
using zvconf::verdict_text;

// Loading: a file's bytes (only a regular file), its text parsed (an empty
// text is an empty key file), or both.
using zvconf::load_key_file;
using zvconf::parse_key_file;
using zvconf::read_settings_file;

// Typed reads: done, no_such_group, no_such_key, or value_unreadable with
// GLib's words.
using zvconf::read_bool;
using zvconf::read_float;
using zvconf::read_int;
using zvconf::read_string;
using zvconf::read_string_list;

// Writes under the existence rules, and a parsed double as a float write
// takes it.
using zvconf::add_step;
using zvconf::ListValue;
using zvconf::narrow_float;
using zvconf::put_step;
using zvconf::set_step;

// Deletions and groups.
using zvconf::clear_group_step;
using zvconf::create_group_step;
using zvconf::Escaping;
using zvconf::is_translation_of;
using zvconf::KeyTwice;
using zvconf::MissingKey;
using zvconf::remove_group_step;
using zvconf::remove_keys_step;
using zvconf::rename_group_step;

// Profile collections.
using zvconf::create_profile_step;
using zvconf::find_profile;
using zvconf::token_exists;

// Saving as a save of the library saves: the file it replaces and its
// directory, the durable replace, and dead savers' temporary files.
using zvconf::BeforeRename;
using zvconf::DirectoryFlush;
using zvconf::LeftoverScan;
using zvconf::remove_dead_temporaries;
using zvconf::replace_file;
using zvconf::ReplaceHooks;
using zvconf::resolve_target;
using zvconf::Target;

} // namespace zvconf::sys
