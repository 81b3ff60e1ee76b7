/*
 * Edits an in-memory snapshot in place to imitate staging, committing, pulling and pushing.
 * move_entry is the one path an entry takes between lists. It removes the entry from its source,
 * moves its diff between the staged and unstaged keys, and appends it to the end of the target.
 * commit builds a new top commit from the staged list, moves the HEAD and current-branch labels
 * onto it, and recomputes the graph width.
 */
#include "app/demo_changes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "model/history_graph.hpp"
#include "util/utf8.hpp"

namespace app::demo {

using repo::ChangeArea;
using repo::ChangeKind;
using repo::FileEntry;

namespace {

std::vector<FileEntry>& list_of(repo::RepoSnapshot& s, ChangeArea area) {
  switch (area) {
    case ChangeArea::Staged: return s.staged;
    case ChangeArea::Unstaged: return s.unstaged;
    case ChangeArea::Untracked: return s.untracked;
  }
  // Reached only for a value outside the three enumerators.
  return s.untracked;
}

// The diff follows its entry, so the moved file still shows its changes.
void move_diff(repo::RepoSnapshot& s, const std::string& path, bool from_staged, bool to_staged) {
  // Diffs are keyed by path and by whether they are staged. A move between unstaged and untracked
  // keeps the same key, since both count as not staged.
  s.diffs.move({path, from_staged}, {path, to_staged});
}

void move_entry(repo::RepoSnapshot& s, ChangeArea from, std::size_t index, ChangeArea to) {
  auto& source = list_of(s, from);
  // The entry is taken before the erase shifts later entries down one place.
  FileEntry entry = std::move(source[index]);
  source.erase(source.begin() + static_cast<std::ptrdiff_t>(index));
  move_diff(s, entry.path, from == ChangeArea::Staged, to == ChangeArea::Staged);
  entry.area = to;
  // Staging turns an untracked entry into an added one. Unstaging leaves the kind as it is.
  if (to == ChangeArea::Staged && entry.kind == ChangeKind::Untracked) entry.kind = ChangeKind::Added;
  list_of(s, to).push_back(std::move(entry));
}

repo::BranchEntry* current_branch(repo::RepoSnapshot& s) {
  for (auto& b : s.branches)
    if (b.is_current) return &b;
  return nullptr;
}

}  // namespace

void toggle_stage(repo::RepoSnapshot& s, ChangeArea area, std::size_t index) {
  if (index >= list_of(s, area).size()) return;
  // A staged entry always goes to unstaged, never back to untracked.
  move_entry(s, area, index, area == ChangeArea::Staged ? ChangeArea::Unstaged : ChangeArea::Staged);
}

void stage_all(repo::RepoSnapshot& s) {
  while (!s.unstaged.empty()) move_entry(s, ChangeArea::Unstaged, 0, ChangeArea::Staged);
  while (!s.untracked.empty()) move_entry(s, ChangeArea::Untracked, 0, ChangeArea::Staged);
}

void unstage_all(repo::RepoSnapshot& s) {
  while (!s.staged.empty()) move_entry(s, ChangeArea::Staged, 0, ChangeArea::Unstaged);
}

void commit(repo::RepoSnapshot& s, const std::string& message, std::int64_t now) {
  repo::CommitSummary c;
  // A made-up id: unique within the run, and visibly not a real object name.
  c.id = fmt::format("{:040x}", std::hash<std::string>{}(message + std::to_string(now) +
                                                         std::to_string(s.commits.size())));
  // The first line is the summary, and the trimmed text after the first newline is the body. A
  // message without a newline has no body.
  const auto nl = message.find('\n');
  c.summary = message.substr(0, nl);
  if (nl != std::string::npos) c.body = std::string(util::trim(std::string_view(message).substr(nl + 1)));
  c.author_name = s.user_name;
  c.author_email = s.user_email;
  c.relative_time = "just now";
  c.time = now;
  // The previous top commit becomes the only parent. An empty history gives a commit with no
  // parent.
  if (!s.commits.empty()) c.parents.push_back(s.commits.front().id);
  for (auto& old : s.commits) {
    // HEAD, and the local branch named by s.head, leave every older commit and go onto the new
    // one. Other labels stay where they are.
    auto moves = [&](const repo::Decoration& d) {
      return d.kind == repo::DecorationKind::Head || (d.kind == repo::DecorationKind::LocalBranch && d.label == s.head);
    };
    std::copy_if(old.decorations.begin(), old.decorations.end(), std::back_inserter(c.decorations), moves);
    std::erase_if(old.decorations, moves);
  }
  c.files = s.staged;
  s.commits.insert(s.commits.begin(), std::move(c));
  // Lanes are assigned again because the history gained a commit at its front.
  s.graph_width = repo::assign_lanes(s.commits).width;

  // The staged diffs are dropped with the entries, since those changes are now committed.
  for (const auto& entry : s.staged) s.diffs.erase({entry.path, true});
  s.staged.clear();
  if (auto* branch = current_branch(s)) {
    // The tip shows the first 7 characters of the new id. Only a branch with an upstream counts a
    // commit as ahead.
    branch->tip = s.commits.front().id.substr(0, 7);
    if (branch->upstream) ++branch->ahead;
  }
}

void pull(repo::RepoSnapshot& s) {
  if (auto* b = current_branch(s)) b->behind = 0;
}

void push(repo::RepoSnapshot& s) {
  if (auto* b = current_branch(s)) b->ahead = 0;
}

}  // namespace app::demo
