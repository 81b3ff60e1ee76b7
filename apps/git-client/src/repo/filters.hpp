#pragma once

// Content filter drivers as git runs them: a path whose `filter` attribute
// names a driver is cleaned on its way into the repository and smudged on
// its way into the work tree by the commands configured as
// `filter.<driver>.clean` and `filter.<driver>.smudge` (one process per file,
// "%f" replaced by the quoted path), or by one long-running
// `filter.<driver>.process` speaking the filter protocol version 2 (what
// `git lfs filter-process` speaks), which takes precedence. Commands run
// through `sh -c` in the top directory of the work tree, bounded in time.
//
// The driver is a libgit2 filter, so it applies wherever libgit2 filters:
// status, diff, index add, checkout, stash. A driver that fails passes the
// content through unchanged, as git does, unless `filter.<driver>.required`
// is set: then the libgit2 call fails with "<path>: clean filter '<driver>'
// failed" (or "smudge"), the reason as further text.
//
// One long-running process per driver serves a repository handle for as long
// as the handle is open: each operation opens its own handle, so that is one
// operation. free_repository (repo/git.hpp) ends them.

#include <git2.h>

#include <string>

#include "util/error.hpp"

namespace repo {

// Registers the driver with libgit2; ensure_libgit2 calls it once. Fails when
// libgit2 refuses the registration.
[[nodiscard]] util::Result<void> register_filter_driver();

// Ends the long-running filters started for `repository` and forgets its
// driver configuration. Called just before the handle is freed.
void end_filter_processes(git_repository* repository) noexcept;

// Runs the smudge filters of `path` over the blob the index holds for it,
// without writing anything, so that an operation that is about to write the
// file can refuse before it has changed anything when a required filter
// fails. Nothing to check (no index entry, no filter) is a success.
[[nodiscard]] util::Result<void> check_smudge(git_repository* repository, git_index* index, const std::string& path);

// The same for every file that a checkout of `target` with `options` would
// write, found by a dry run of that checkout. A checkout that would fail
// for another reason is left to fail when it runs.
[[nodiscard]] util::Result<void> check_checkout_smudge(git_repository* repository, const git_object* target,
                                                       const git_checkout_options& options);

// The quoting git gives "%f": the path in single quotes, with ' and ! escaped
// for the shell.
[[nodiscard]] std::string shell_quote(const std::string& text);

// `command` with "%f" replaced by the quoted path and "%%" by "%".
[[nodiscard]] std::string expand_filter_command(const std::string& command, const std::string& path);

}  // namespace repo
