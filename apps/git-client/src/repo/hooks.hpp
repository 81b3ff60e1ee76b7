#pragma once

// The commit hooks, run as git runs them: pre-commit, prepare-commit-msg,
// commit-msg and post-commit from the hooks directory (core.hooksPath or the
// repository's hooks/), only when executable, in the work tree root, with the
// environment git gives them (GIT_INDEX_FILE, GIT_EDITOR=:, GIT_PREFIX and the
// author) and the message in COMMIT_EDITMSG for the two message hooks.

#include <git2.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace repo {

// How long one hook may run before it is stopped and the commit refused.
inline constexpr std::chrono::milliseconds hook_time_limit{std::chrono::minutes(5)};

// What the hooks of one commit share.
struct CommitHooks {
  std::string hooks_dir;         // absolute
  std::string run_dir;           // the work tree root, or the Git directory when bare
  std::string message_file;      // COMMIT_EDITMSG, absolute
  std::string message_file_arg;  // the same as the hooks are given it: relative to run_dir when inside
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  std::chrono::milliseconds time_limit = hook_time_limit;
};

// Works out the hooks directory, the environment and the message file of a
// commit in `repository`, opened from `repo_path`, by `author`. Fails only
// when the configuration cannot be read.
[[nodiscard]] util::Result<CommitHooks> commit_hooks(git_repository* repository, const std::string& repo_path,
                                                     const git_signature& author);

// The path of the hook `name` when it exists and is executable; git ignores
// the others, and so does this.
[[nodiscard]] std::optional<std::string> find_hook(const CommitHooks& hooks, std::string_view name);

// Runs hook `name` with `args` when there is one. A hook that exits with a
// non-zero status fails with its output (cleaned of control characters) as the
// message, or "<name> hook failed with exit status N" when it printed nothing;
// a hook that runs out of time, prints more than 4 MiB or cannot be started
// fails with a message that says so.
[[nodiscard]] util::Result<void> run_hook(const CommitHooks& hooks, std::string_view name,
                                          const std::vector<std::string>& args);

// Runs pre-commit and then reads `index` again from disk, as git does, so
// what the hook staged is committed. An index with conflicts is left to the
// tree write that refuses it, without running the hook, as git refuses such
// a commit before its hooks.
[[nodiscard]] util::Result<void> run_pre_commit(const CommitHooks& hooks, git_index* index);

// Passes `message` through prepare-commit-msg (with "message" as its source)
// and commit-msg by way of COMMIT_EDITMSG and returns what the file holds
// afterwards. Without either hook the message comes back untouched and no file
// is written. Fails as run_hook does, when the file cannot be written or read,
// and with "empty commit message" when the hooks left only white space.
[[nodiscard]] util::Result<std::string> run_message_hooks(const CommitHooks& hooks, const std::string& message);

// Runs post-commit; like git, its outcome changes nothing.
void run_post_commit(const CommitHooks& hooks);

}  // namespace repo
