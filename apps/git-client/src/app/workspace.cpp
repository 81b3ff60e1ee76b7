// The repository on disk: every change is one repo:: operation on the work
// tree, through one handle kept open for the window (repo::KeptRepository),
// and every load reads the repository again, except for the history when no
// reference moved since the last load.

#include "app/workspace.hpp"

#include <cstdint>
#include <utility>

#include "repo/branches.hpp"
#include "repo/commit.hpp"
#include "repo/discard_log.hpp"
#include "repo/kept_repository.hpp"
#include "repo/live_snapshot.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/merge_pick.hpp"
#include "repo/ref_operations.hpp"

namespace app {

namespace {

// Each change to the index or work tree goes through the kept handle's run with a git_repository*.
// The menu operations further down take root_ and open their own handle, and remote work runs on a
// worker thread. history_ keeps the history side of the last load so the next load can reuse it.
class RepositoryWorkspace final : public Workspace {
public:
  // kept_ is built from the member root_, not from the parameter that was moved out of. This
  // relies on root_ being declared before kept_: swapped, kept_ would read root_ before it is
  // constructed.
  explicit RepositoryWorkspace(std::string root) : root_(std::move(root)), kept_(root_) {}

  // Always a value here, since this workspace always has a work tree path.
  [[nodiscard]] std::optional<std::string> root() const override { return root_; }

  [[nodiscard]] std::optional<repo::RepoSnapshot> load(const repo::HistoryOptions& options) override {
    auto repository = kept_.acquire();
    if (!repository) {
      // With the cache cleared, the next load that does get a handle reads the history again.
      history_.reset();
      // The load itself tells a repository that is gone from one it refuses.
      return repo::load_snapshot(root_, nullptr, nullptr, options);
    }
    // Stamped before the load: a reference that moves during it differs
    // from the stamp next time.
    History now{kept_.generation(), repo::history_stamp(*repository), options.length, options.current_branch, {}};
    // A stamp that is not valid never matches, so the history is read again. Every other field
    // must match as well: with equal stamps, a length of 200 against the 100 loaded before still
    // means a fresh read.
    const bool same = history_ && now.stamp.valid && history_->stamp == now.stamp &&
                      history_->generation == now.generation && history_->length == now.length &&
                      history_->current_branch == now.current_branch;
    // A non-null pointer lets load_snapshot take the history side from the cached part instead of
    // reading it. The pointer aims into history_, which is why history_ is replaced only after
    // this call.
    repo::RepoSnapshot loaded = repo::load_snapshot(*repository, options, same ? &history_->part : nullptr);
    // Copied rather than moved, since `loaded` is still returned whole. Only these history-side
    // fields are kept, and the rest of `part` stays default.
    now.part.commits = loaded.commits;
    now.part.graph_width = loaded.graph_width;
    now.part.history_continues = loaded.history_continues;
    now.part.history_current_branch = loaded.history_current_branch;
    now.part.branches = loaded.branches;
    now.part.tags = loaded.tags;
    now.part.stashes = loaded.stashes;
    now.part.unreadable = loaded.unreadable;
    history_ = std::move(now);
    return loaded;
  }

  // A handle and a complete change list allow a reload of just the changed paths. Otherwise the
  // index stamp is taken and a full load follows.
  [[nodiscard]] std::optional<repo::Reloaded> load_after(const repo::HistoryOptions& options,
                                                         const repo::RepoSnapshot& shown,
                                                         const std::optional<repo::OutsideChanges>& changes,
                                                         repo::IndexStamp& index) override {
    auto repository = kept_.acquire();
    if (repository && changes) {
      // Neither HEAD nor a reference moved when this is enough: the history
      // side taken over stays what history_ holds.
      if (auto next = repo::reload_changed_paths(*repository, shown, *changes, index)) return next;
    }
    // Stamped before the load: an index written meanwhile then differs.
    index = repository ? repo::index_stamp(*repository) : repo::IndexStamp{};
    // When this load fails the index stamp set just above stays as written.
    auto loaded = load(options);
    if (!loaded) return std::nullopt;
    return repo::Reloaded{std::move(*loaded), repo::ReloadKind::Full, {}};
  }

  // Nothing is declined here: every Capability is offered.
  [[nodiscard]] std::optional<std::string> unavailable(Capability) const override { return std::nullopt; }

  // Unstaging passes the entry's old path as well as its path; staging passes only the path.
  [[nodiscard]] util::Result<void> toggle_stage(repo::ChangeArea area, const repo::FileEntry& entry) override {
    // Whatever the repo:: call returns becomes the result as it is.
    return kept_.run([&](git_repository* repository) {
      if (area == repo::ChangeArea::Staged)
        return repo::unstage_file(repository, repo::operation_path(entry), repo::operation_old_path(entry));
      return repo::stage_file(repository, repo::operation_path(entry));
    });
  }

  // The displayed diff `shown` is handed on unchanged to the repo:: operation, here and in the
  // hunk and line operations below.
  [[nodiscard]] util::Result<void> discard_file(const repo::FileEntry& entry, const repo::ShownDiff& shown) override {
    return kept_.run(
        [&](git_repository* repository) { return repo::discard_file(repository, repo::operation_path(entry), shown); });
  }

  [[nodiscard]] util::Result<void> stage_hunk(const repo::FileEntry& entry, std::size_t hunk, repo::Unstage unstage,
                                              const repo::ShownDiff& shown) override {
    return kept_.run([&](git_repository* repository) {
      return repo::stage_hunk(repository, repo::operation_path(entry), hunk, unstage, shown);
    });
  }

  [[nodiscard]] util::Result<void> discard_hunk(const repo::FileEntry& entry, std::size_t hunk,
                                                const repo::ShownDiff& shown) override {
    return kept_.run([&](git_repository* repository) {
      return repo::discard_hunk(repository, repo::operation_path(entry), hunk, shown);
    });
  }

  [[nodiscard]] util::Result<void> stage_lines(const repo::FileEntry& entry, const repo::HunkLines& lines,
                                               repo::Unstage unstage, const repo::ShownDiff& shown) override {
    return kept_.run([&](git_repository* repository) {
      return repo::stage_lines(repository, repo::operation_path(entry), lines, unstage, shown);
    });
  }

  [[nodiscard]] util::Result<void> discard_lines(const repo::FileEntry& entry, const repo::HunkLines& lines,
                                                 const repo::ShownDiff& shown) override {
    return kept_.run([&](git_repository* repository) {
      return repo::discard_lines(repository, repo::operation_path(entry), lines, shown);
    });
  }

  // The warnings are passed through to the caller untouched.
  [[nodiscard]] util::Result<std::vector<std::string>> stage_all() override {
    return kept_.run([](git_repository* repository) { return repo::stage_all(repository); });
  }

  [[nodiscard]] util::Result<void> unstage_all() override {
    return kept_.run([](git_repository* repository) { return repo::unstage_all(repository); });
  }

  [[nodiscard]] util::Result<void> commit(const std::string& message, repo::Amend amend) override {
    return kept_.run([&](git_repository* repository) -> util::Result<void> {
      // root_ goes along with the handle. The value of a successful commit is dropped and only an
      // error is kept.
      auto committed = repo::commit(repository, message, root_, amend);
      if (!committed) return std::unexpected(std::move(committed).error());
      return {};
    });
  }

  [[nodiscard]] util::Result<repo::AmendStart> start_amend() override {
    return kept_.run([](git_repository* repository) { return repo::start_amend(repository); });
  }

  [[nodiscard]] util::Result<repo::UndoneCommit> undo_commit() override {
    return kept_.run([](git_repository* repository) { return repo::undo_commit(repository); });
  }

  // Reads through the mutable kept_ even though this method is const. With no handle the list is
  // empty rather than an error.
  [[nodiscard]] std::vector<repo::DiscardedFile> discarded() const override {
    auto repository = kept_.acquire();
    if (!repository) return {};
    return repo::discarded_files(*repository);
  }

  [[nodiscard]] util::Result<std::string> restore_discarded(std::uint64_t id) override {
    return kept_.run([&](git_repository* repository) { return repo::restore_discarded(repository, id); });
  }

  [[nodiscard]] util::Result<void> create_branch(const std::string& name) override {
    return kept_.run([&](git_repository* repository) {
      // No start point is given, so the branch starts at HEAD; Checkout::Yes switches to it.
      return repo::create_branch(repository, name, std::nullopt, repo::Checkout::Yes);
    });
  }

  [[nodiscard]] util::Result<void> checkout_branch(const std::string& name) override {
    return kept_.run([&](git_repository* repository) { return repo::checkout_branch(repository, name); });
  }

  [[nodiscard]] util::Result<void> delete_branch(const std::string& name) override {
    return kept_.run([&](git_repository* repository) { return repo::delete_branch(repository, name); });
  }

  [[nodiscard]] util::Result<void> save_stash(const std::string& message, bool include_untracked) override {
    return kept_.run([&](git_repository* repository) -> util::Result<void> {
      // The flag becomes the StashUntracked value the repo:: call takes. As with commit, only an
      // error survives.
      auto saved = repo::save_stash(repository, message,
                                    include_untracked ? repo::StashUntracked::Yes : repo::StashUntracked::No);
      if (!saved) return std::unexpected(std::move(saved).error());
      return {};
    });
  }

  [[nodiscard]] util::Result<void> apply_stash(std::size_t index) override {
    return kept_.run([&](git_repository* repository) { return repo::apply_stash(repository, index); });
  }
  // The index and the id both go to the repo:: call, and its text comes back as the result.
  [[nodiscard]] util::Result<std::string> pop_stash(std::size_t index, const std::string& id) override {
    return kept_.run([&](git_repository* repository) { return repo::pop_stash(repository, index, id); });
  }
  [[nodiscard]] util::Result<std::string> drop_stash(std::size_t index, const std::string& id) override {
    return kept_.run([&](git_repository* repository) { return repo::drop_stash(repository, index, id); });
  }

  // The origin is ignored here, and no push target goes in the request.
  [[nodiscard]] std::expected<RemoteStart, std::string> start_remote(RemoteKind kind, std::optional<std::string> remote,
                                                                     RemoteOrigin /*origin*/) override {
    // The worker opens a handle of its own on its thread.
    return spawn(RemoteRequest{root_, std::move(remote), kind, std::nullopt});
  }

  [[nodiscard]] util::Result<void> checkout_commit(const std::string& id) override {
    // The commit id goes through checkout_branch with Detach::Yes, leaving HEAD detached at that
    // commit.
    return kept_.run(
        [&](git_repository* repository) { return repo::checkout_branch(repository, id, repo::Detach::Yes); });
  }
  // The menus' other operations open a handle of their own; the kept one
  // sees what they wrote at its next use, as it sees what git writes.
  [[nodiscard]] util::Result<void> create_branch_at(const std::string& name, const std::string& id) override {
    return repo::create_branch_at(root_, name, id);
  }
  [[nodiscard]] util::Result<void> create_tag(const std::string& name, const std::string& id,
                                              const std::string& message) override {
    return repo::create_tag(root_, name, id, message);
  }
  [[nodiscard]] util::Result<void> delete_tag(const std::string& name) override {
    return repo::delete_tag(root_, name);
  }
  [[nodiscard]] util::Result<std::string> revert_commit(const std::string& id) override {
    return repo::revert_commit(root_, id);
  }
  [[nodiscard]] util::Result<std::string> cherry_pick_commit(const std::string& id) override {
    return repo::cherry_pick_commit(root_, id);
  }
  [[nodiscard]] util::Result<std::string> merge_branch(const std::string& name) override {
    return repo::merge_branch(root_, name);
  }
  [[nodiscard]] util::Result<void> rename_branch(const std::string& name, const std::string& new_name) override {
    return repo::rename_branch(root_, name, new_name);
  }
  [[nodiscard]] util::Result<void> set_upstream(const std::string& name, const std::string& upstream) override {
    return repo::set_upstream(root_, name, upstream);
  }
  [[nodiscard]] std::expected<RemoteStart, std::string> start_push(PushOf what,
                                                                   std::optional<std::string> remote) override {
    // A tag push is a plain push; any other target is pushed and then tracks what it was pushed
    // to.
    const RemoteKind kind = what.what == PushOf::What::Tag ? RemoteKind::Push : RemoteKind::PushAndTrack;
    return spawn(RemoteRequest{root_, std::move(remote), kind, std::move(what)});
  }

private:
  // The sender moves into the worker and the receiver comes back to the caller. When the worker
  // cannot start, its text is the error and the receiver is dropped with the channel.
  std::expected<RemoteStart, std::string> spawn(RemoteRequest request) {
    auto [sender, receiver] = make_remote_channel();
    if (auto failure = spawn_remote_worker(std::move(request), std::move(sender)))
      return std::unexpected(std::move(*failure));
    return RemoteStart{std::move(receiver)};
  }

  // The history side of the last snapshot loaded, and what it was read from.
  struct History {
    // The kept handle's generation at the time of the load; any other value on the next load rules
    // out reuse.
    std::uint64_t generation = 0;
    repo::HistoryStamp stamp;
    // The list's length and scope it was loaded with: another gives another list.
    std::size_t length = 0;
    bool current_branch = false;
    // Only the history-side fields are filled in.
    repo::RepoSnapshot part;
  };

  std::string root_;
  // Mutable for discarded(), which reads through it: keeping the handle up
  // to date is not a change of the workspace.
  mutable repo::KeptRepository kept_;
  // Empty until the first load with a handle, and again after a load without one.
  std::optional<History> history_;
};

}  // namespace

// Nothing is opened here: the kept handle acquires the repository only when an operation or load
// first needs it.
std::unique_ptr<Workspace> open_workspace(std::string root) {
  return std::make_unique<RepositoryWorkspace>(std::move(root));
}

}  // namespace app
