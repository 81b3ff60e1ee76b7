// The demonstration repository: a snapshot held in memory. Staging, unstaging
// and committing move its entries (demo_changes.hpp), pull and push settle the
// current branch's counts when pressed in the window; everything that would
// need files or objects on disk is declined, with a text for the requests an
// automation host makes.

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/demo_changes.hpp"
#include "app/workspace.hpp"

namespace app {

namespace {

// Whole seconds since the Unix epoch; this is the time stamp demo::commit stores on a new commit.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const std::vector<repo::FileEntry>& list_of(const repo::RepoSnapshot& s, repo::ChangeArea area) {
  switch (area) {
    case repo::ChangeArea::Staged: return s.staged;
    case repo::ChangeArea::Unstaged: return s.unstaged;
    case repo::ChangeArea::Untracked: return s.untracked;
  }
  return s.untracked;
}

// A Workspace whose whole state is the snapshot. changed_ records that an operation altered it
// since the last load, and load hands over a copy only then.
class DemonstrationWorkspace final : public Workspace {
public:
  explicit DemonstrationWorkspace(repo::RepoSnapshot snapshot) : snapshot_(std::move(snapshot)) {}

  // There is no work tree on disk, so there is no root.
  [[nodiscard]] std::optional<std::string> root() const override { return std::nullopt; }

  // Reading it again shows nothing new: only its own changes do.
  [[nodiscard]] std::optional<repo::RepoSnapshot> load(const repo::HistoryOptions&) override {
    // The history options are ignored. The copy returned is the whole held snapshot, and the flag
    // is cleared so that the next load returns nothing until another change.
    if (!changed_) return std::nullopt;
    changed_ = false;
    return snapshot_;
  }

  [[nodiscard]] std::optional<std::string> unavailable(Capability capability) const override {
    // declined() and the dereferences of unavailable() below rely on each capability they pass
    // being one listed here. Any capability not listed gives nothing.
    switch (capability) {
      case Capability::DiscardChanges: return "discard is unavailable in the demonstration repository";
      case Capability::StageHunks: return "hunks cannot be staged in the demonstration repository";
      case Capability::CreateBranch: return "branch creation requires a real repository";
      case Capability::SwitchBranches: return "branches cannot be changed in the demonstration repository";
      case Capability::Stash: return "stashing requires a real repository";
      case Capability::RewriteCommits: return "commits cannot be undone or amended in the demonstration repository";
    }
    return std::nullopt;
  }

  [[nodiscard]] util::Result<void> toggle_stage(repo::ChangeArea area, const repo::FileEntry& entry) override {
    const auto& list = list_of(snapshot_, area);
    // The entry is matched by path within the given list. A path not there is reported as an
    // error, and nothing changes.
    const auto it = std::ranges::find(list, entry.path, &repo::FileEntry::path);
    if (it == list.end()) return std::unexpected(util::Error(entry.path + " is not listed"));
    demo::toggle_stage(snapshot_, area, static_cast<std::size_t>(it - list.begin()));
    return changed();
  }

  [[nodiscard]] util::Result<void> discard_file(const repo::FileEntry&, const repo::ShownDiff&) override {
    return declined(Capability::DiscardChanges);
  }

  [[nodiscard]] util::Result<void> stage_hunk(const repo::FileEntry&, std::size_t, repo::Unstage,
                                              const repo::ShownDiff&) override {
    return declined(Capability::StageHunks);
  }

  [[nodiscard]] util::Result<void> discard_hunk(const repo::FileEntry&, std::size_t,
                                                const repo::ShownDiff&) override {
    return declined(Capability::DiscardChanges);
  }

  [[nodiscard]] util::Result<void> stage_lines(const repo::FileEntry&, const repo::HunkLines&, repo::Unstage,
                                               const repo::ShownDiff&) override {
    return declined(Capability::StageHunks);
  }

  [[nodiscard]] util::Result<void> discard_lines(const repo::FileEntry&, const repo::HunkLines&,
                                                 const repo::ShownDiff&) override {
    return declined(Capability::DiscardChanges);
  }

  // The flag is set directly because this result type differs from the one changed() returns. The
  // list of names handed back is always empty.
  [[nodiscard]] util::Result<std::vector<std::string>> stage_all() override {
    demo::stage_all(snapshot_);
    changed_ = true;
    return std::vector<std::string>{};
  }

  [[nodiscard]] util::Result<void> unstage_all() override {
    demo::unstage_all(snapshot_);
    return changed();
  }

  [[nodiscard]] util::Result<void> commit(const std::string& message, repo::Amend amend) override {
    // Amending is declined before anything changes, so the snapshot stays as it was.
    if (amend == repo::Amend::Yes) return declined(Capability::RewriteCommits);
    demo::commit(snapshot_, message, unix_now());
    return changed();
  }
  [[nodiscard]] util::Result<repo::AmendStart> start_amend() override {
    return std::unexpected(util::Error(*unavailable(Capability::RewriteCommits)));
  }
  [[nodiscard]] util::Result<repo::UndoneCommit> undo_commit() override {
    return std::unexpected(util::Error(*unavailable(Capability::RewriteCommits)));
  }
  // Nothing is ever discarded here.
  [[nodiscard]] std::vector<repo::DiscardedFile> discarded() const override { return {}; }
  [[nodiscard]] util::Result<std::string> restore_discarded(std::uint64_t) override {
    return std::unexpected(util::Error(*unavailable(Capability::DiscardChanges)));
  }

  [[nodiscard]] util::Result<void> create_branch(const std::string&) override {
    return declined(Capability::CreateBranch);
  }
  [[nodiscard]] util::Result<void> checkout_branch(const std::string&) override {
    return declined(Capability::SwitchBranches);
  }
  [[nodiscard]] util::Result<void> delete_branch(const std::string&) override {
    return declined(Capability::SwitchBranches);
  }
  [[nodiscard]] util::Result<void> save_stash(const std::string&, bool) override { return declined(Capability::Stash); }
  [[nodiscard]] util::Result<void> apply_stash(std::size_t) override { return declined(Capability::Stash); }
  [[nodiscard]] util::Result<std::string> pop_stash(std::size_t, const std::string&) override {
    // pop and drop return a string result, so only the error of the declined result is carried
    // over.
    return std::unexpected(declined(Capability::Stash).error());
  }
  [[nodiscard]] util::Result<std::string> drop_stash(std::size_t, const std::string&) override {
    return std::unexpected(declined(Capability::Stash).error());
  }

  // No server stands behind it, so there is no worker whose result could be
  // followed; the window's buttons settle the counts at once.
  [[nodiscard]] std::expected<RemoteStart, std::string> start_remote(RemoteKind kind, std::optional<std::string>,
                                                                     RemoteOrigin origin) override {
    // Any origin other than the button is refused before the snapshot changes.
    if (origin != RemoteOrigin::Button) return std::unexpected(std::string("remote operation requires a repository"));
    // The comma operator puts both the change and the flag under the one if.
    if (kind == RemoteKind::Pull) demo::pull(snapshot_), changed_ = true;
    // PushAndTrack only clears the ahead count, as a push does. Any other kind changes nothing but
    // is still reported as finished.
    if (kind == RemoteKind::Push || kind == RemoteKind::PushAndTrack) demo::push(snapshot_), changed_ = true;
    // Reported as finished at once, so no worker is waited on.
    return RemoteStart{RemoteFinished{}};
  }

private:
  // Marks the snapshot for the next load and reports success.
  util::Result<void> changed() {
    changed_ = true;
    return {};
  }
  // The capability must be one of those unavailable() lists; otherwise the dereference has no text
  // to read.
  util::Result<void> declined(Capability capability) const {
    return std::unexpected(util::Error(*unavailable(capability)));
  }

  repo::RepoSnapshot snapshot_;
  bool changed_ = false;
};

}  // namespace

// The class lives in an unnamed namespace, so this is the only way other files obtain one.
std::unique_ptr<Workspace> demonstration_workspace(repo::RepoSnapshot snapshot) {
  return std::make_unique<DemonstrationWorkspace>(std::move(snapshot));
}

}  // namespace app
