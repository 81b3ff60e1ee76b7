#pragma once

// The repository a window shows, as the application object sees it: where
// its snapshot comes from and how each change is made. One implementation
// runs the repo:: operations on a work tree; the other is the demonstration
// repository, which lives in memory and makes some changes there and declines
// the rest. The application calls either the same way and reloads after every
// change; what the two do differently is each one's own answer.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/remote_worker.hpp"
#include "model/snapshot.hpp"
#include "repo/live_snapshot.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/commit.hpp"
#include "repo/staging.hpp"
#include "util/error.hpp"

namespace app {

// Kinds of change a repository may not offer at all. Asked before the change,
// so that a refusal comes first, whatever else is wrong with the request.
enum class Capability : std::uint8_t {
  DiscardChanges,
  StageHunks,
  CreateBranch,
  SwitchBranches,
  Stash,
  RewriteCommits,  // undo the last commit, amend it
};

// How a remote operation begins: a worker now running, whose result comes
// through the receiver, or an outcome at once, which the caller finishes like
// any other change.
struct RemoteFinished {
  util::Result<void> result;
};
using RemoteStart = std::variant<RemoteResultReceiver, RemoteFinished>;

// Who starts a remote operation: a press of the window's fetch, pull or push
// button, or a request by name (automation, or any caller that then follows
// the worker's result).
enum class RemoteOrigin : std::uint8_t { Button, Request };

class Workspace {
public:
  virtual ~Workspace() = default;

  // The work tree the operations act on; nothing for a repository that has
  // none on disk.
  [[nodiscard]] virtual std::optional<std::string> root() const = 0;

  // The picture as it stands now, or nothing when there is none to show
  // anew: it cannot be read (the old one stays, silently), or nothing changed
  // since the last one handed out.
  // A repository on disk lists the history `history` asks for.
  [[nodiscard]] virtual std::optional<repo::RepoSnapshot> load(const repo::HistoryOptions& history) = 0;
  // The same after a change of the window's own, given `shown`, the picture
  // it was made on, read when the index was `index`, and what changed since,
  // when a watcher could tell it all; only those paths are then looked at
  // again where that is enough. `index` is brought up to date with what was
  // read.
  [[nodiscard]] virtual std::optional<repo::Reloaded> load_after(const repo::HistoryOptions& history,
                                                                 const repo::RepoSnapshot& shown,
                                                                 const std::optional<repo::OutsideChanges>& changes,
                                                                 repo::IndexStamp& index) {
    (void)shown;
    (void)changes;
    index = {};
    auto loaded = load(history);
    if (!loaded) return std::nullopt;
    return repo::Reloaded{std::move(*loaded), repo::ReloadKind::Full, {}};
  }

  // Why changes of this kind cannot be made here, or nothing.
  [[nodiscard]] virtual std::optional<std::string> unavailable(Capability capability) const = 0;

  // File operations on an entry of the snapshot last loaded; `area` is its
  // list. A staged entry is unstaged, any other staged.
  [[nodiscard]] virtual util::Result<void> toggle_stage(repo::ChangeArea area, const repo::FileEntry& entry) = 0;
  [[nodiscard]] virtual util::Result<void> discard_file(const repo::FileEntry& entry, const repo::ShownDiff& shown) = 0;
  [[nodiscard]] virtual util::Result<void> stage_hunk(const repo::FileEntry& entry, std::size_t hunk,
                                                      repo::Unstage unstage, const repo::ShownDiff& shown) = 0;
  [[nodiscard]] virtual util::Result<void> discard_hunk(const repo::FileEntry& entry, std::size_t hunk,
                                                        const repo::ShownDiff& shown) = 0;
  // Some lines of one hunk; see repo::stage_lines.
  [[nodiscard]] virtual util::Result<void> stage_lines(const repo::FileEntry& entry, const repo::HunkLines& lines,
                                                       repo::Unstage unstage, const repo::ShownDiff& shown) = 0;
  [[nodiscard]] virtual util::Result<void> discard_lines(const repo::FileEntry& entry, const repo::HunkLines& lines,
                                                         const repo::ShownDiff& shown) = 0;
  // Stages every change; the warnings git would print come back.
  [[nodiscard]] virtual util::Result<std::vector<std::string>> stage_all() = 0;
  [[nodiscard]] virtual util::Result<void> unstage_all() = 0;
  [[nodiscard]] virtual util::Result<void> commit(const std::string& message, repo::Amend amend) = 0;
  // HEAD's message and whether its upstream has the commit, before an amend.
  [[nodiscard]] virtual util::Result<repo::AmendStart> start_amend() = 0;
  [[nodiscard]] virtual util::Result<repo::UndoneCommit> undo_commit() = 0;
  // The discards that can be put back, newest first.
  [[nodiscard]] virtual std::vector<repo::DiscardedFile> discarded() const = 0;
  // Puts back what discard `id` threw away; the path it restored.
  [[nodiscard]] virtual util::Result<std::string> restore_discarded(std::uint64_t id) = 0;
  // Creates the branch at HEAD and checks it out.
  [[nodiscard]] virtual util::Result<void> create_branch(const std::string& name) = 0;
  [[nodiscard]] virtual util::Result<void> checkout_branch(const std::string& name) = 0;
  [[nodiscard]] virtual util::Result<void> delete_branch(const std::string& name) = 0;
  // With `include_untracked` the untracked files go into the stash too.
  [[nodiscard]] virtual util::Result<void> save_stash(const std::string& message, bool include_untracked) = 0;
  [[nodiscard]] virtual util::Result<void> apply_stash(std::size_t index) = 0;
  // Both check that stash `index` is still `id`; they return what git says.
  [[nodiscard]] virtual util::Result<std::string> pop_stash(std::size_t index, const std::string& id) = 0;
  [[nodiscard]] virtual util::Result<std::string> drop_stash(std::size_t index, const std::string& id) = 0;

  // A failure to start is its text.
  [[nodiscard]] virtual std::expected<RemoteStart, std::string> start_remote(RemoteKind kind,
                                                                             std::optional<std::string> remote,
                                                                             RemoteOrigin origin) = 0;

  // What the commit, branch and tag menus run (repo/ref_operations.hpp,
  // repo/merge_pick.hpp). A revert, cherry-pick or merge returns the status
  // line's text: what it made, or that it stopped on conflicts.
  [[nodiscard]] virtual util::Result<void> checkout_commit(const std::string& id) = 0;
  [[nodiscard]] virtual util::Result<void> create_branch_at(const std::string& name, const std::string& id) = 0;
  [[nodiscard]] virtual util::Result<void> create_tag(const std::string& name, const std::string& id,
                                                      const std::string& message) = 0;
  [[nodiscard]] virtual util::Result<void> delete_tag(const std::string& name) = 0;
  [[nodiscard]] virtual util::Result<std::string> revert_commit(const std::string& id) = 0;
  [[nodiscard]] virtual util::Result<std::string> cherry_pick_commit(const std::string& id) = 0;
  [[nodiscard]] virtual util::Result<std::string> merge_branch(const std::string& name) = 0;
  [[nodiscard]] virtual util::Result<void> rename_branch(const std::string& name, const std::string& new_name) = 0;
  [[nodiscard]] virtual util::Result<void> set_upstream(const std::string& name, const std::string& upstream) = 0;
  // Pushes a tag, or a branch that then tracks what it was pushed to, on
  // the remote worker as start_remote does.
  [[nodiscard]] virtual std::expected<RemoteStart, std::string> start_push(PushOf what,
                                                                           std::optional<std::string> remote) = 0;
};

// The repository whose work tree is `root`, through the repo:: operations.
[[nodiscard]] std::unique_ptr<Workspace> open_workspace(std::string root);

// The demonstration repository, starting from `snapshot` (repo::demo_snapshot()
// for the real demonstration); its changes stay in memory.
[[nodiscard]] std::unique_ptr<Workspace> demonstration_workspace(repo::RepoSnapshot snapshot);

}  // namespace app
