/*
 * Builds the right-click menus for commit, branch, tag and stash rows, and turns the names a
 * prompt collects into operations. row_menu_items first checks that the target still exists, in
 * the history list or the snapshot, then hands off to one builder per kind. Each entry pairs the
 * host's menu entry (label, enabled flag, optional question) with a command: an operation that
 * runs at once, or a NameRequest. A NameRequest goes to name_prompt for the host's prompt, and its
 * answers go back through named_operation. push_remote is shared by the branch and tag menus and
 * by the upstream suggestion.
 */
#include "app/row_menus.hpp"

#include <algorithm>

#include "util/utf8.hpp"

namespace app {

namespace {

using host::ui::MenuEntry;
using Kind = draw::MenuTarget::Kind;

// Entries are enabled, with an empty question, unless the caller says otherwise.
RowMenuItem item(std::string label, MenuCommand command, bool enabled = true, std::string question = {}) {
  return {MenuEntry{.label = std::move(label), .enabled = enabled, .question = std::move(question)},
          std::move(command)};
}

// The command only fills the variant, since a separator runs nothing.
RowMenuItem separator() { return {MenuEntry{.separator = true}, operation::ShowBranches{}}; }

// Returns the first seven characters. substr clamps, so a shorter id comes back whole; e.g.
// "1a2b3c4d5e" gives "1a2b3c4".
std::string short_id(std::string_view id) { return std::string(id.substr(0, 7)); }

// Returns the first branch marked current, or null when none is.
const repo::BranchEntry* current_branch(const repo::RepoSnapshot& snapshot) {
  const auto it = std::ranges::find_if(snapshot.branches, [](const auto& b) { return b.is_current; });
  return it == snapshot.branches.end() ? nullptr : &*it;
}

std::vector<RowMenuItem> commit_menu(const std::string& id, const repo::RepoSnapshot& snapshot) {
  // Leaving a branch with changes in the work tree carries them along, which
  // is easy to miss: that checkout asks first.
  const bool local_changes = !snapshot.staged.empty() || !snapshot.unstaged.empty();
  return {
      item("Check out (detached)", operation::CheckoutCommit{id}, true,
           local_changes ? "Check out with local changes?" : ""),
      item("Create branch here\u2026", NameRequest{NameRequest::Kind::BranchAt, id}),
      item("Create tag here\u2026", NameRequest{NameRequest::Kind::TagAt, id}),
      separator(),
      item("Copy id", operation::CopyCommitId{id}),
      separator(),
      item("Revert", operation::RevertCommit{id}),
      item("Cherry-pick", operation::CherryPickCommit{id}),
  };
}

std::vector<RowMenuItem> branch_menu(const repo::BranchEntry& branch, const repo::RepoSnapshot& snapshot) {
  const repo::BranchEntry* current = current_branch(snapshot);
  const bool is_current = branch.is_current;
  const std::string remote = push_remote(snapshot);
  // Check out and Delete are disabled on the current branch. Merge needs a current branch other
  // than this one, and its label reads "HEAD" when there is none. Push and track is disabled when
  // there is no remote.
  return {
      item("Check out", operation::CheckoutBranch{branch.name}, !is_current),
      item("Merge into " + (current ? current->name : std::string("HEAD")), operation::MergeBranch{branch.name},
           current != nullptr && !is_current),
      item("Rename\u2026", NameRequest{NameRequest::Kind::RenameBranch, branch.name}),
      item("Delete", operation::DeleteBranch{branch.name}, !is_current, "Delete?"),
      separator(),
      item("Set upstream\u2026", NameRequest{NameRequest::Kind::SetUpstream, branch.name}),
      item("Push and track", operation::PushBranchAndTrack{remote, branch.name}, !remote.empty()),
  };
}

std::vector<RowMenuItem> tag_menu(const std::string& name, const repo::RepoSnapshot& snapshot) {
  const std::string remote = push_remote(snapshot);
  // Push is disabled without a remote. Delete is always enabled but asks first.
  return {
      item("Push", operation::PushTag{remote, name}, !remote.empty()),
      item("Delete", operation::DeleteTag{name}, true, "Delete?"),
  };
}

// Only Drop asks before running. Apply and pop run at once.
std::vector<RowMenuItem> stash_menu(std::size_t index) {
  return {
      item("Apply", operation::ApplyStash{index}),
      item("Pop", operation::PopStash{index}),
      item("Drop", operation::DropStash{index}, true, "Drop?"),
  };
}

}  // namespace

// "origin" wins wherever it sits in the list, otherwise the first remote is used. For example,
// [upstream, origin] gives origin, and [upstream, fork] gives upstream.
std::string push_remote(const repo::RepoSnapshot& snapshot) {
  if (snapshot.remotes.empty()) return {};
  const auto origin = std::ranges::find(snapshot.remotes, "origin", &repo::RemoteEntry::name);
  return origin != snapshot.remotes.end() ? origin->name : snapshot.remotes.front().name;
}

std::vector<RowMenuItem> row_menu_items(const draw::MenuTarget& target, const repo::RepoSnapshot& snapshot,
                                        const std::vector<repo::CommitSummary>& history) {
  // Each kind checks that its target still exists before building. Branches are matched among
  // local ones only, so a remote branch target gets an empty menu. Stashes are matched by index,
  // not message.
  switch (target.kind) {
    case Kind::Commit:
      if (std::ranges::find(history, target.name, &repo::CommitSummary::id) == history.end()) return {};
      return commit_menu(target.name, snapshot);
    case Kind::Branch: {
      const auto it = std::ranges::find_if(
          snapshot.branches, [&](const auto& b) { return !b.is_remote && b.name == target.name; });
      if (it == snapshot.branches.end()) return {};
      return branch_menu(*it, snapshot);
    }
    case Kind::Tag:
      if (std::ranges::find(snapshot.tags, target.name, &repo::TagEntry::name) == snapshot.tags.end()) return {};
      return tag_menu(target.name, snapshot);
    case Kind::Stash:
      if (std::ranges::find(snapshot.stashes, target.index, &repo::StashEntry::index) == snapshot.stashes.end())
        return {};
      return stash_menu(target.index);
  }
  // Reached only for a kind outside the enumerators.
  return {};
}

std::string row_menu_name(const draw::MenuTarget& target) {
  switch (target.kind) {
    case Kind::Commit: return "Commit " + short_id(target.name);
    case Kind::Branch: return "Branch " + target.name;
    case Kind::Tag: return "Tag " + target.name;
    // Stashes are named by position, e.g. index 2 gives "stash@{2}".
    case Kind::Stash: return "stash@{" + std::to_string(target.index) + "}";
  }
  return {};
}

host::ui::Prompt name_prompt(const NameRequest& request, const repo::RepoSnapshot& snapshot) {
  using host::ui::InputKind;
  using host::ui::PromptField;
  // Every kind uses the same prompt id, so the id alone does not tell which request an answer
  // belongs to.
  constexpr std::string_view kId = "git.prompt";
  switch (request.kind) {
    case NameRequest::Kind::BranchAt:
      return {std::string(kId), "Create branch at " + short_id(request.subject),
              {PromptField{.label = "Branch name", .kind = InputKind::Name}}, "Create"};
    case NameRequest::Kind::TagAt:
      // The name field comes first and the message second, which is the order named_operation
      // reads for TagAt.
      return {std::string(kId),
              "Create tag at " + short_id(request.subject),
              {PromptField{.label = "Tag name", .kind = InputKind::Name},
               PromptField{.label = "Message (makes it annotated)", .required = false}},
              "Create"};
    case NameRequest::Kind::RenameBranch:
      return {std::string(kId), "Rename " + request.subject,
              {PromptField{.label = "New name", .initial = request.subject, .kind = InputKind::Name}}, "Rename"};
    case NameRequest::Kind::SetUpstream: {
      // The branch's upstream if it has one, else the same name on the
      // remote pushes go to.
      std::string suggested;
      // The suggestion is the branch's recorded upstream when it is set and non-empty. Otherwise
      // it is the push remote plus the branch name, e.g. "origin/feature". With no remote the
      // field starts empty.
      const auto it = std::ranges::find_if(
          snapshot.branches, [&](const auto& b) { return !b.is_remote && b.name == request.subject; });
      if (it != snapshot.branches.end() && it->upstream && !it->upstream->empty()) suggested = *it->upstream;
      else if (const std::string remote = push_remote(snapshot); !remote.empty())
        suggested = remote + "/" + request.subject;
      return {std::string(kId), "Set the upstream of " + request.subject,
              {PromptField{.label = "Upstream branch (empty for none)",
                           .placeholder = "origin/main",
                           .initial = suggested,
                           .kind = InputKind::Name,
                           .required = false}},
              "Set"};
    }
  }
  // Fallback for a kind outside the enumerators: no title and no fields.
  return {std::string(kId), {}, {}};
}

GitClientOperation named_operation(const NameRequest& request, const std::vector<std::string>& values) {
  // Missing answers read as empty strings and present ones are trimmed. For example, TagAt with
  // the single answer " v1.0 " gives CreateTag{"v1.0", the commit id, ""}.
  const auto value = [&](std::size_t i) {
    return i < values.size() ? std::string(util::trim(values[i])) : std::string();
  };
  switch (request.kind) {
    case NameRequest::Kind::BranchAt: return operation::CreateBranchAt{value(0), request.subject};
    case NameRequest::Kind::TagAt: return operation::CreateTag{value(0), request.subject, value(1)};
    case NameRequest::Kind::RenameBranch: return operation::RenameBranch{request.subject, value(0)};
    case NameRequest::Kind::SetUpstream: return operation::SetUpstream{request.subject, value(0)};
  }
  // Reached only for a kind outside the enumerators.
  return operation::ShowBranches{};
}

}  // namespace app
