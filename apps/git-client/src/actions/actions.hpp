#pragma once

// The two closed vocabularies of everything a user or an automation host can
// ask of the application: GitClientAction for the view settings and
// GitClientOperation for navigation and Git operations. Both cross the host
// framework boundary as JSON text, externally tagged: a variant without fields
// is the string of its name ("ShowChanges"), one with fields an object with a
// single member named after the variant ({"StageFile":{"path":"a.txt"}}).
//
// The values are plain: they own their texts, compare by value and print for
// diagnostics. They hold no reference into application state.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "util/error.hpp"

namespace app {

// The typed action names under which the framework carries the two vocabularies.
inline constexpr std::string_view kGitClientActionType = "git_client.action";
inline constexpr std::string_view kGitClientOperationType = "git_client.operation";

namespace action {

// `layout` is free text: only "split" selects side-by-side (see is_split_layout).
struct SetDiffLayout {
  std::string layout;
  friend bool operator==(const SetDiffLayout&, const SetDiffLayout&) = default;
};
struct SetShowWhitespace {
  bool on = false;
  friend bool operator==(const SetShowWhitespace&, const SetShowWhitespace&) = default;
};
struct SetSyntaxHighlight {
  bool on = false;
  friend bool operator==(const SetSyntaxHighlight&, const SetSyntaxHighlight&) = default;
};
struct SetWrapLines {
  bool on = false;
  friend bool operator==(const SetWrapLines&, const SetWrapLines&) = default;
};
// Diffs shown without changes in white space alone, as `git diff -w` shows them.
struct SetIgnoreWhitespace {
  bool on = false;
  friend bool operator==(const SetIgnoreWhitespace&, const SetIgnoreWhitespace&) = default;
};
// One line a commit in the history list.
struct SetCompactHistory {
  bool on = false;
  friend bool operator==(const SetCompactHistory&, const SetCompactHistory&) = default;
};
// The history list (and its filter) holds only the commits reachable from HEAD.
struct SetHistoryCurrentBranch {
  bool on = false;
  friend bool operator==(const SetHistoryCurrentBranch&, const SetHistoryCurrentBranch&) = default;
};

}  // namespace action

// The order of the alternatives is the variant index and the order in which
// decoding errors list the names; it must not change.
using GitClientAction = std::variant<action::SetDiffLayout, action::SetShowWhitespace, action::SetSyntaxHighlight,
                                     action::SetWrapLines, action::SetIgnoreWhitespace, action::SetCompactHistory,
                                     action::SetHistoryCurrentBranch>;

namespace operation {

struct ShowChanges {
  friend bool operator==(const ShowChanges&, const ShowChanges&) = default;
};
struct ShowHistory {
  friend bool operator==(const ShowHistory&, const ShowHistory&) = default;
};
struct ShowBranches {
  friend bool operator==(const ShowBranches&, const ShowBranches&) = default;
};
// `area` is "staged", "unstaged" or "untracked"; other texts decode and are
// refused when the operation runs.
struct OpenChange {
  std::string area;
  std::string path;
  friend bool operator==(const OpenChange&, const OpenChange&) = default;
};
struct OpenCommit {
  std::string id;
  friend bool operator==(const OpenCommit&, const OpenCommit&) = default;
};
struct StageAll {
  friend bool operator==(const StageAll&, const StageAll&) = default;
};
struct UnstageAll {
  friend bool operator==(const UnstageAll&, const UnstageAll&) = default;
};
struct StageFile {
  std::string path;
  friend bool operator==(const StageFile&, const StageFile&) = default;
};
struct UnstageFile {
  std::string path;
  friend bool operator==(const UnstageFile&, const UnstageFile&) = default;
};
struct DiscardFile {
  std::string path;
  friend bool operator==(const DiscardFile&, const DiscardFile&) = default;
};
struct Commit {
  std::string message;
  friend bool operator==(const Commit&, const Commit&) = default;
};
struct CreateBranch {
  std::string name;
  friend bool operator==(const CreateBranch&, const CreateBranch&) = default;
};
struct CheckoutBranch {
  std::string name;
  friend bool operator==(const CheckoutBranch&, const CheckoutBranch&) = default;
};
struct DeleteBranch {
  std::string name;
  friend bool operator==(const DeleteBranch&, const DeleteBranch&) = default;
};
struct SaveStash {
  std::string message;
  friend bool operator==(const SaveStash&, const SaveStash&) = default;
};
// The stash position as listed, the newest being 0.
struct ApplyStash {
  std::uint64_t index = 0;
  friend bool operator==(const ApplyStash&, const ApplyStash&) = default;
};
// Applies the stash and drops it when that succeeded.
struct PopStash {
  std::uint64_t index = 0;
  friend bool operator==(const PopStash&, const PopStash&) = default;
};
struct DropStash {
  std::uint64_t index = 0;
  friend bool operator==(const DropStash&, const DropStash&) = default;
};
struct Fetch {
  std::string remote;
  friend bool operator==(const Fetch&, const Fetch&) = default;
};
struct Pull {
  std::string remote;
  friend bool operator==(const Pull&, const Pull&) = default;
};
struct Push {
  std::string remote;
  friend bool operator==(const Push&, const Push&) = default;
};
// A push that also makes the pushed branch the current branch's upstream.
struct PushAndTrack {
  std::string remote;
  friend bool operator==(const PushAndTrack&, const PushAndTrack&) = default;
};
// Puts back what the last discard threw away.
struct UndoDiscard {
  friend bool operator==(const UndoDiscard&, const UndoDiscard&) = default;
};
// Puts back the discard the discard log lists under `id`.
struct RestoreDiscarded {
  std::uint64_t id = 0;
  friend bool operator==(const RestoreDiscarded&, const RestoreDiscarded&) = default;
};
// Undoes the last commit, keeping its changes staged.
struct UndoCommit {
  friend bool operator==(const UndoCommit&, const UndoCommit&) = default;
};
// Replaces the last commit with one of the staged tree and `message`.
struct AmendCommit {
  std::string message;
  friend bool operator==(const AmendCommit&, const AmendCommit&) = default;
};
// Lines of one hunk of a file's diff as the changes screen shows it: the
// lines after hunk `hunk`'s header, counted from 0, from `first` up to but
// not including `end`; only the added and removed ones among them move.
// StageLines and DiscardLines act on the unstaged diff, UnstageLines on the
// staged one.
struct StageLines {
  std::string path;
  std::uint64_t hunk = 0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  friend bool operator==(const StageLines&, const StageLines&) = default;
};
struct UnstageLines {
  std::string path;
  std::uint64_t hunk = 0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  friend bool operator==(const UnstageLines&, const UnstageLines&) = default;
};
struct DiscardLines {
  std::string path;
  std::uint64_t hunk = 0;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  friend bool operator==(const DiscardLines&, const DiscardLines&) = default;
};
// The diff of one file that commit `id` changed, by its new path.
struct OpenCommitFile {
  std::string id;
  std::string path;
  friend bool operator==(const OpenCommitFile&, const OpenCommitFile&) = default;
};
// Extends the history list by the next commits, when more follow.
struct LoadMoreHistory {
  friend bool operator==(const LoadMoreHistory&, const LoadMoreHistory&) = default;
};
// Puts `text` into the history's filter input; an empty text ends the filter.
struct FilterHistory {
  std::string text;
  friend bool operator==(const FilterHistory&, const FilterHistory&) = default;
};

// Stashes the untracked files along with the changes, as `git stash push -u`.
struct SaveStashIncludingUntracked {
  std::string message;
  friend bool operator==(const SaveStashIncludingUntracked&, const SaveStashIncludingUntracked&) = default;
};
// Shows the files stash `index` holds.
struct OpenStash {
  std::uint64_t index = 0;
  friend bool operator==(const OpenStash&, const OpenStash&) = default;
};
// The diff of one file stash `index` holds, by its new path.
struct OpenStashFile {
  std::uint64_t index = 0;
  std::string path;
  friend bool operator==(const OpenStashFile&, const OpenStashFile&) = default;
};

// Detaches HEAD at commit `id`, as `git checkout --detach` does.
struct CheckoutCommit {
  std::string id;
  friend bool operator==(const CheckoutCommit&, const CheckoutCommit&) = default;
};
// A branch `name` at commit `id`, not checked out.
struct CreateBranchAt {
  std::string name;
  std::string id;
  friend bool operator==(const CreateBranchAt&, const CreateBranchAt&) = default;
};
// Tag `name` at commit `id`: lightweight when `message` is empty, else
// annotated with it.
struct CreateTag {
  std::string name;
  std::string id;
  std::string message;
  friend bool operator==(const CreateTag&, const CreateTag&) = default;
};
struct DeleteTag {
  std::string name;
  friend bool operator==(const DeleteTag&, const DeleteTag&) = default;
};
struct PushTag {
  std::string remote;
  std::string name;
  friend bool operator==(const PushTag&, const PushTag&) = default;
};
// A commit on the current branch that undoes commit `id`.
struct RevertCommit {
  std::string id;
  friend bool operator==(const RevertCommit&, const RevertCommit&) = default;
};
// Commit `id`'s change applied on the current branch as a new commit.
struct CherryPickCommit {
  std::string id;
  friend bool operator==(const CherryPickCommit&, const CherryPickCommit&) = default;
};
// Local branch `name` merged into the current branch.
struct MergeBranch {
  std::string name;
  friend bool operator==(const MergeBranch&, const MergeBranch&) = default;
};
struct RenameBranch {
  std::string name;
  std::string new_name;
  friend bool operator==(const RenameBranch&, const RenameBranch&) = default;
};
// `upstream` is a remote-tracking branch such as "origin/main"; empty text
// unsets the upstream.
struct SetUpstream {
  std::string name;
  std::string upstream;
  friend bool operator==(const SetUpstream&, const SetUpstream&) = default;
};
// Pushes local branch `name` and makes the pushed branch its upstream.
struct PushBranchAndTrack {
  std::string remote;
  std::string name;
  friend bool operator==(const PushBranchAndTrack&, const PushBranchAndTrack&) = default;
};
// Puts commit `id` on the clipboard; the repository is left alone.
struct CopyCommitId {
  std::string id;
  friend bool operator==(const CopyCommitId&, const CopyCommitId&) = default;
};

}  // namespace operation

// As for GitClientAction, the order of the alternatives is fixed.
using GitClientOperation =
    std::variant<operation::ShowChanges, operation::ShowHistory, operation::ShowBranches, operation::OpenChange,
                 operation::OpenCommit, operation::StageAll, operation::UnstageAll, operation::StageFile,
                 operation::UnstageFile, operation::DiscardFile, operation::Commit, operation::CreateBranch,
                 operation::CheckoutBranch, operation::DeleteBranch, operation::SaveStash, operation::ApplyStash,
                 operation::Fetch, operation::Pull, operation::Push, operation::PushAndTrack,
                 operation::PopStash, operation::DropStash, operation::UndoDiscard,
                 operation::RestoreDiscarded, operation::UndoCommit, operation::AmendCommit,
                 operation::StageLines, operation::UnstageLines, operation::DiscardLines,
                 operation::OpenCommitFile, operation::LoadMoreHistory, operation::FilterHistory,
                 operation::SaveStashIncludingUntracked, operation::OpenStash, operation::OpenStashFile,
                 operation::CheckoutCommit, operation::CreateBranchAt, operation::CreateTag,
                 operation::DeleteTag, operation::PushTag, operation::RevertCommit,
                 operation::CherryPickCommit, operation::MergeBranch, operation::RenameBranch,
                 operation::SetUpstream, operation::PushBranchAndTrack, operation::CopyCommitId>;

// Only the exact text "split" means the side-by-side layout; "Split",
// "unified" and anything else mean the unified one.
[[nodiscard]] bool is_split_layout(std::string_view layout);

// The variant's name as the JSON form writes it, for example "OpenChange".
[[nodiscard]] std::string_view variant_name(const GitClientAction& value);
[[nodiscard]] std::string_view variant_name(const GitClientOperation& value);

// Compact JSON text (no white space), fields in declaration order. Fails only
// when a text field is not valid UTF-8, which JSON cannot carry; the message
// names the variant and the field.
[[nodiscard]] util::Result<std::string> to_json_text(const GitClientAction& value);
[[nodiscard]] util::Result<std::string> to_json_text(const GitClientOperation& value);

// The same shape as to_json_text, as a document tree, with the same failure.
[[nodiscard]] util::Result<nlohmann::json> to_json_value(const GitClientAction& value);

// Decodes JSON text. Besides the encoded form, a variant with fields also
// accepts an array of its field values in declaration order, members of its
// object in any order, and members with other names, which are skipped.
// Fails with a message when the text is not JSON, names an unknown variant
// (the message lists the known names in order), lacks a field ("missing field"),
// repeats one ("duplicate field"), gives a field the wrong JSON type, has an
// array of the wrong length, or has anything but white space after the value.
[[nodiscard]] util::Result<GitClientAction> action_from_json(std::string_view text);
[[nodiscard]] util::Result<GitClientOperation> operation_from_json(std::string_view text);

// A readable one-line form for logs and test output, for example
// OpenChange { area: "staged", path: "a.txt" }.
[[nodiscard]] std::string debug_text(const GitClientAction& value);
[[nodiscard]] std::string debug_text(const GitClientOperation& value);

namespace detail {
template <class T, class Variant>
struct is_alternative : std::false_type {};
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
}  // namespace detail

// Printing for each alternative, found by argument-dependent lookup (test
// frameworks print variants through their alternatives).
namespace action {
template <class T>
  requires detail::is_alternative<T, GitClientAction>::value
std::ostream& operator<<(std::ostream& out, const T& value) {
  return out << debug_text(GitClientAction(value));
}
}  // namespace action

namespace operation {
template <class T>
  requires detail::is_alternative<T, GitClientOperation>::value
std::ostream& operator<<(std::ostream& out, const T& value) {
  return out << debug_text(GitClientOperation(value));
}
}  // namespace operation

}  // namespace app
