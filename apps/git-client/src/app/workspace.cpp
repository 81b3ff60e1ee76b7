// The repository on disk: every change is one repo:: operation on the work
// tree, and every load reads the repository again.

#include "app/workspace.hpp"

#include <utility>

#include "repo/branches.hpp"
#include "repo/commit.hpp"
#include "repo/discard_log.hpp"
#include "repo/load_snapshot.hpp"

namespace app {

namespace {

class RepositoryWorkspace final : public Workspace {
public:
  explicit RepositoryWorkspace(std::string root) : root_(std::move(root)) {}

  [[nodiscard]] std::optional<std::string> root() const override { return root_; }

  [[nodiscard]] std::optional<repo::RepoSnapshot> load(const repo::HistoryOptions& history) override {
    return repo::load_snapshot(root_, nullptr, nullptr, history);
  }

  [[nodiscard]] std::optional<std::string> unavailable(Capability) const override { return std::nullopt; }

  [[nodiscard]] util::Result<void> toggle_stage(repo::ChangeArea area, const repo::FileEntry& entry) override {
    if (area == repo::ChangeArea::Staged)
      return repo::unstage_file(root_, repo::operation_path(entry), repo::operation_old_path(entry));
    return repo::stage_file(root_, repo::operation_path(entry));
  }

  [[nodiscard]] util::Result<void> discard_file(const repo::FileEntry& entry, const repo::ShownDiff& shown) override {
    return repo::discard_file(root_, repo::operation_path(entry), shown);
  }

  [[nodiscard]] util::Result<void> stage_hunk(const repo::FileEntry& entry, std::size_t hunk, repo::Unstage unstage,
                                              const repo::ShownDiff& shown) override {
    return repo::stage_hunk(root_, repo::operation_path(entry), hunk, unstage, shown);
  }

  [[nodiscard]] util::Result<void> discard_hunk(const repo::FileEntry& entry, std::size_t hunk,
                                                const repo::ShownDiff& shown) override {
    return repo::discard_hunk(root_, repo::operation_path(entry), hunk, shown);
  }

  [[nodiscard]] util::Result<void> stage_lines(const repo::FileEntry& entry, const repo::HunkLines& lines,
                                               repo::Unstage unstage, const repo::ShownDiff& shown) override {
    return repo::stage_lines(root_, repo::operation_path(entry), lines, unstage, shown);
  }

  [[nodiscard]] util::Result<void> discard_lines(const repo::FileEntry& entry, const repo::HunkLines& lines,
                                                 const repo::ShownDiff& shown) override {
    return repo::discard_lines(root_, repo::operation_path(entry), lines, shown);
  }

  [[nodiscard]] util::Result<std::vector<std::string>> stage_all() override { return repo::stage_all(root_); }

  [[nodiscard]] util::Result<void> unstage_all() override { return repo::unstage_all(root_); }

  [[nodiscard]] util::Result<void> commit(const std::string& message, repo::Amend amend) override {
    auto committed = repo::commit(root_, message, amend);
    if (!committed) return std::unexpected(std::move(committed).error());
    return {};
  }

  [[nodiscard]] util::Result<repo::AmendStart> start_amend() override { return repo::start_amend(root_); }

  [[nodiscard]] util::Result<repo::UndoneCommit> undo_commit() override { return repo::undo_commit(root_); }

  [[nodiscard]] std::vector<repo::DiscardedFile> discarded() const override { return repo::discarded_files(root_); }

  [[nodiscard]] util::Result<std::string> restore_discarded(std::uint64_t id) override {
    return repo::restore_discarded(root_, id);
  }

  [[nodiscard]] util::Result<void> create_branch(const std::string& name) override {
    return repo::create_branch(root_, name, std::nullopt, repo::Checkout::Yes);
  }

  [[nodiscard]] util::Result<void> checkout_branch(const std::string& name) override {
    return repo::checkout_branch(root_, name);
  }

  [[nodiscard]] util::Result<void> delete_branch(const std::string& name) override {
    return repo::delete_branch(root_, name);
  }

  [[nodiscard]] util::Result<void> save_stash(const std::string& message, bool include_untracked) override {
    auto saved = repo::save_stash(root_, message,
                                  include_untracked ? repo::StashUntracked::Yes : repo::StashUntracked::No);
    if (!saved) return std::unexpected(std::move(saved).error());
    return {};
  }

  [[nodiscard]] util::Result<void> apply_stash(std::size_t index) override { return repo::apply_stash(root_, index); }
  [[nodiscard]] util::Result<std::string> pop_stash(std::size_t index, const std::string& id) override {
    return repo::pop_stash(root_, index, id);
  }
  [[nodiscard]] util::Result<std::string> drop_stash(std::size_t index, const std::string& id) override {
    return repo::drop_stash(root_, index, id);
  }

  [[nodiscard]] std::expected<RemoteStart, std::string> start_remote(RemoteKind kind, std::optional<std::string> remote,
                                                                     RemoteOrigin /*origin*/) override {
    auto [sender, receiver] = make_remote_channel();
    if (auto failure = spawn_remote_worker(RemoteRequest{root_, std::move(remote), kind}, std::move(sender)))
      return std::unexpected(std::move(*failure));
    return RemoteStart{std::move(receiver)};
  }

private:
  std::string root_;
};

}  // namespace

std::unique_ptr<Workspace> open_workspace(std::string root) {
  return std::make_unique<RepositoryWorkspace>(std::move(root));
}

}  // namespace app
