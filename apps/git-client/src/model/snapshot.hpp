#pragma once

// The one read-only picture of a repository that every screen draws from. It
// is loaded whole from libgit2 (repo/load_snapshot) or built from literal data
// (the demonstration repository) and replaced whole after every change. Plain
// data: painting and the accessibility tree read it without knowing libgit2.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diff/diff_model.hpp"

namespace repo {

enum class ChangeArea : std::uint8_t { Staged = 0, Unstaged = 1, Untracked = 2 };
enum class ChangeKind : std::uint8_t { Added = 0, Modified = 1, Deleted = 2, Renamed = 3, Untracked = 4, Conflicted = 5 };

// The letter a file list shows for a kind: one of "AMDR?!".
[[nodiscard]] constexpr char kind_letter(ChangeKind kind) { return "AMDR?!"[static_cast<int>(kind)]; }

// `path` and `old_path` are for showing and for finding the file's diff: a
// name that is not UTF-8 is read lossily there. The operations need the name
// byte for byte, which `raw_path` and `raw_old_path` keep whenever it differs
// from the shown one (empty otherwise, as in literal data).
struct FileEntry {
  std::string path;
  std::optional<std::string> old_path;
  std::uint32_t additions = 0;
  std::uint32_t deletions = 0;
  ChangeArea area = ChangeArea::Unstaged;
  ChangeKind kind = ChangeKind::Modified;
  std::string raw_path;
  std::optional<std::string> raw_old_path;

  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// The exact bytes an operation is to act on.
[[nodiscard]] inline const std::string& operation_path(const FileEntry& entry) {
  return entry.raw_path.empty() ? entry.path : entry.raw_path;
}
[[nodiscard]] inline std::optional<std::string> operation_old_path(const FileEntry& entry) {
  return entry.raw_old_path ? entry.raw_old_path : entry.old_path;
}

// A merge, cherry-pick or revert that stopped for the user to finish it.
enum class RepoOperation : std::uint8_t { None = 0, Merge = 1, CherryPick = 2, Revert = 3 };

enum class DecorationKind : std::uint8_t { Head = 0, LocalBranch = 1, RemoteBranch = 2, Tag = 3 };

struct Decoration {
  std::string label;
  DecorationKind kind = DecorationKind::LocalBranch;

  friend bool operator==(const Decoration&, const Decoration&) = default;
};

struct CommitSummary {
  std::string id;  // full hexadecimal id
  std::string summary;
  std::string body;
  std::string author_name;
  std::string author_email;
  std::string relative_time;
  std::int64_t time = 0;
  std::vector<std::string> parents;
  std::vector<Decoration> decorations;
  std::vector<FileEntry> files;
  std::size_t lane = 0;

  friend bool operator==(const CommitSummary&, const CommitSummary&) = default;
};

struct BranchEntry {
  std::string name;
  std::string tip;  // short id, empty without a direct target
  std::optional<std::string> upstream;
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  bool is_current = false;
  bool is_remote = false;

  friend bool operator==(const BranchEntry&, const BranchEntry&) = default;
};

struct TagEntry {
  std::string name;
  std::string target;  // short id
  std::optional<std::string> message;

  friend bool operator==(const TagEntry&, const TagEntry&) = default;
};

struct StashEntry {
  std::string branch;
  std::string message;
  std::size_t index = 0;
  // The stash commit's full id: what a drop checks it removes the stash
  // shown, not one that took its place since.
  std::string id;

  friend bool operator==(const StashEntry&, const StashEntry&) = default;
};

struct RemoteEntry {
  std::string name;
  std::string url;

  friend bool operator==(const RemoteEntry&, const RemoteEntry&) = default;
};

// A discard that can be put back, as the changes screen lists it: the log's
// id for it, the path as shown, "file" or "hunk" (or "lines") and when.
struct DiscardedFile {
  std::uint64_t id = 0;
  std::string path;
  std::string kind;
  std::string relative_time;

  friend bool operator==(const DiscardedFile&, const DiscardedFile&) = default;
};

// Key of RepoSnapshot::diffs: the file's new-side path and whether the diff is
// the staged one (HEAD to index) rather than the unstaged one (index to work tree).
using DiffKey = std::pair<std::string, bool>;

struct RepoSnapshot {
  std::string name;
  std::string path;
  std::string head;
  std::vector<FileEntry> staged;
  std::vector<FileEntry> unstaged;
  std::vector<FileEntry> untracked;
  // The first commits of the history, in its order: 400 at first, more as
  // the list is extended. `history_continues` when more follow; with
  // `history_current_branch` only those reachable from HEAD.
  std::vector<CommitSummary> commits;
  bool history_continues = false;
  bool history_current_branch = false;
  std::vector<BranchEntry> branches;
  std::vector<TagEntry> tags;
  std::vector<StashEntry> stashes;
  std::vector<RemoteEntry> remotes;
  std::string user_name;
  std::string user_email;
  std::size_t graph_width = 0;
  std::map<DiffKey, diff::FileDiff> diffs;
  // The same diffs as `git diff -w` gives them, changes in white space alone
  // left out; loaded only while they are asked for (`has_...` says whether
  // they were, `..._asked` whether a load was tried). A file whose changes
  // are all white space has none. They are for reading only: every
  // operation acts on `diffs`.
  std::map<DiffKey, diff::FileDiff> diffs_ignoring_whitespace;
  bool has_diffs_ignoring_whitespace = false;
  bool diffs_ignoring_whitespace_asked = false;
  // The operation in progress, the line that names it ("Merging feature into
  // main", empty when none) and the message git prepared for its commit.
  RepoOperation operation = RepoOperation::None;
  std::string operation_label;
  std::string prepared_message;
  // Why this repository cannot be shown, when git reads it but this program
  // cannot (its index, its history or the repository itself); the lists
  // are then empty because nothing could be read, not because nothing
  // changed.
  std::optional<std::string> unreadable;

  friend bool operator==(const RepoSnapshot&, const RepoSnapshot&) = default;
};

}  // namespace repo
