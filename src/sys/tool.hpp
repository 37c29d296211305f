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

#include "common/verdict.hpp"
#include "persist/leftovers.hpp"
#include "persist/load.hpp"
#include "persist/replace.hpp"
#include "persist/target.hpp"
#include "profiles/collection.hpp"
#include "profiles/steps.hpp"
#include "values/readers.hpp"
#include "values/steps.hpp"

namespace zvconf_impl::sys {

// What a step answers with.
using zvconf_impl::Verdict;
using zvconf_impl::verdict_text;

// Loading: a file's bytes (only a regular file), its text parsed (an empty
// text is an empty key file), or both.
using zvconf_impl::load_key_file;
using zvconf_impl::parse_key_file;
using zvconf_impl::read_settings_file;

// Typed reads: done, no_such_group, no_such_key, or value_unreadable with
// GLib's words.
using zvconf_impl::read_bool;
using zvconf_impl::read_float;
using zvconf_impl::read_int;
using zvconf_impl::read_string;
using zvconf_impl::read_string_list;

// Writes under the existence rules, and a parsed double as a float write
// takes it.
using zvconf_impl::add_step;
using zvconf_impl::ListValue;
using zvconf_impl::narrow_float;
using zvconf_impl::put_step;
using zvconf_impl::set_step;

// Deletions and groups.
using zvconf_impl::clear_group_step;
using zvconf_impl::create_group_step;
using zvconf_impl::Escaping;
using zvconf_impl::is_translation_of;
using zvconf_impl::KeyTwice;
using zvconf_impl::MissingKey;
using zvconf_impl::remove_group_step;
using zvconf_impl::remove_keys_step;
using zvconf_impl::rename_group_step;

// Profile collections.
using zvconf_impl::create_profile_step;
using zvconf_impl::find_profile;
using zvconf_impl::token_exists;

// Saving as a save of the library saves: the file it replaces and its
// directory, the durable replace, and dead savers' temporary files.
using zvconf_impl::BeforeRename;
using zvconf_impl::DirectoryFlush;
using zvconf_impl::LeftoverScan;
using zvconf_impl::remove_dead_temporaries;
using zvconf_impl::replace_file;
using zvconf_impl::ReplaceHooks;
using zvconf_impl::resolve_target;
using zvconf_impl::Target;

} // namespace zvconf_impl::sys
