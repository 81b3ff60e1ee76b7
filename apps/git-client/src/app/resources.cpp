// The resource tree offered to automation hosts, built from the snapshot on
// each request: the repository with its settings, navigation and repository
// actions, and one collection per snapshot list.

#include <fmt/format.h>

#include "actions/actions.hpp"
#include "app/git_client_app.hpp"

namespace app {

using host::actions::action_error;
using host::actions::ActionArgs;
using host::actions::ActionResult;
using host::actions::ActionSpec;
using host::actions::ArgumentSpec;
using host::actions::OperationKind;
using host::actions::Resource;
using host::actions::TypedAction;

namespace {

// Returns an owned copy of a type tag, so specs and typed actions hold their own string rather
// than a view.
std::string type_name(std::string_view type) { return std::string(type); }

template <class Value>
ActionResult<TypedAction> encode(std::string_view type, const Value& value, std::string_view what) {
  auto text = to_json_text(value);
  if (!text) return action_error(host::actions::kInvalidArguments,
                                 fmt::format("{} could not be serialized: {}", what, text.error().message()));
  return TypedAction{type_name(type), std::move(*text)};
}

// How the host treats an operation: what kind it is, and its flags.
void set_effects(ActionSpec& spec, const GitClientOperation& op) {
  // The operation type is set before any check, so an operation that falls in none of the groups
  // below still carries it, along with ActionSpec's default kind and flags.
  spec.operation_type = type_name(kGitClientOperationType);
  using std::holds_alternative;
  // Only the alternative held decides the flags, never its fields. Navigation makes no change and
  // never asks. Staging can be repeated with the same result, so it is marked idempotent and does
  // not ask. Discard, branch delete and stash drop are destructive and keep the default
  // confirmation. Checkout and fetch skip it. Commit, pull, push, apply, pop and the undo
  // operations keep every default.
  if (holds_alternative<operation::ShowChanges>(op) || holds_alternative<operation::ShowHistory>(op) ||
      holds_alternative<operation::ShowBranches>(op) || holds_alternative<operation::OpenChange>(op) ||
      holds_alternative<operation::OpenCommit>(op) || holds_alternative<operation::OpenCommitFile>(op) ||
      holds_alternative<operation::LoadMoreHistory>(op) || holds_alternative<operation::FilterHistory>(op) ||
      holds_alternative<operation::OpenStash>(op) || holds_alternative<operation::OpenStashFile>(op)) {
    spec.kind = OperationKind::Navigation;
    spec.needs_confirmation = false;
  } else if (holds_alternative<operation::StageAll>(op) || holds_alternative<operation::UnstageAll>(op) ||
             holds_alternative<operation::StageFile>(op) || holds_alternative<operation::UnstageFile>(op)) {
    spec.idempotent = true;
    spec.needs_confirmation = false;
  } else if (holds_alternative<operation::DiscardFile>(op) || holds_alternative<operation::DeleteBranch>(op) ||
             holds_alternative<operation::DropStash>(op)) {
    spec.destructive = true;
  } else if (holds_alternative<operation::CheckoutBranch>(op) || holds_alternative<operation::Fetch>(op)) {
    spec.needs_confirmation = false;
  }
}

// Fills only id and label; every caller adds the effects and encoder after this.
ActionSpec named(std::string id, std::string label) {
  ActionSpec spec;
  spec.id = std::move(id);
  spec.label = std::move(label);
  return spec;
}

// An action that always produces the same operation.
ActionSpec operation_action(std::string id, std::string label, GitClientOperation op) {
  // set_effects reads `op` here, before the next statement moves it into the encoder's closure;
  // swapping the two would classify a moved-from value.
  ActionSpec spec = named(std::move(id), std::move(label));
  set_effects(spec, op);
  // The arguments are ignored: each call serializes the same captured operation, so the action
  // takes no input.
  spec.encode = [op = std::move(op)](const ActionArgs&) {
    return encode(kGitClientOperationType, op, "git operation");
  };
  return spec;
}

// An action whose text argument "value" becomes the operation's one text
// field; a missing argument reads as empty text.
template <class Op>
ActionSpec text_operation_action(std::string id, std::string label, ArgumentSpec argument, std::string what) {
  // The argument's key and required flag are forced here whatever the caller passed, because the
  // encoder below reads only "value".
  ActionSpec spec = named(std::move(id), std::move(label));
  argument.key = "value";
  argument.required = true;
  spec.argument = std::move(argument);
  // A default-constructed Op is enough because set_effects looks only at which alternative is
  // held, not at its text.
  set_effects(spec, Op{});
  // The spec is copied before `spec.encode` is assigned, so the copy has an empty encoder but the
  // id, argument and operation type set above; it is what the encoded result is checked against.
  spec.encode = [spec_copy = spec, what = std::move(what)](const ActionArgs& args) -> ActionResult<TypedAction> {
    // An error from reading the argument is passed on unchanged. An absent value reads as an empty
    // string, so a missing "value" still encodes as Op{""} rather than failing here.
    auto value = args.text("value");
    if (!value) return std::unexpected(value.error());
    auto encoded = encode(kGitClientOperationType, GitClientOperation{Op{value->value_or("")}}, what);
    // A serialization error returns as is, before the operation-type check is reached.
    if (!encoded) return encoded;
    return host::actions::enforce_operation_type(std::move(*encoded), spec_copy);
  };
  return spec;
}

// Settings actions are tagged with the action type, not the operation type, and skip set_effects,
// so their kind and flags stay at ActionSpec's defaults.
ActionSpec settings_action(std::string id, std::string label, GitClientAction action) {
  ActionSpec spec = named(std::move(id), std::move(label));
  spec.operation_type = type_name(kGitClientActionType);
  spec.encode = [action = std::move(action)](const ActionArgs&) {
    return encode(kGitClientActionType, action, "git settings action");
  };
  return spec;
}

// These names go into both the diff resource's id and the OpenChange operation, so changing one
// changes how a diff is addressed.
const char* area_text(repo::ChangeArea area) {
  switch (area) {
    case repo::ChangeArea::Staged: return "staged";
    case repo::ChangeArea::Unstaged: return "unstaged";
    case repo::ChangeArea::Untracked: return "untracked";
  }
  // Reached only for a value outside the three enumerators; it reads as unstaged.
  return "unstaged";
}

// The id is used as given, not passed through resource_id, and the collection starts with no
// actions or children.
Resource collection(std::string id, std::string label) {
  return Resource{"git_client.collection", std::move(id), std::move(label), {}, {}};
}

// The id includes the area, so a path that is both staged and unstaged becomes two distinct
// resources, labelled e.g. "src/a.c — staged" and "src/a.c — unstaged".
Resource diff_resource(const repo::FileEntry& file, repo::ChangeArea area) {
  const std::string area_name = area_text(area);
  Resource r{"git_client.diff", host::actions::resource_id("git_client.diff", {area_name, file.path}),
             file.path + " \u2014 " + area_name, {}, {}};
  r.actions.push_back(operation_action("open", "Open diff", operation::OpenChange{area_name, file.path}));
  // A staged file can only be unstaged. Unstaged and untracked files get stage and discard, and
  // the discard carries the destructive flag from set_effects.
  if (area == repo::ChangeArea::Staged) {
    r.actions.push_back(operation_action("unstage", "Unstage file", operation::UnstageFile{file.path}));
  } else {
    r.actions.push_back(operation_action("stage", "Stage file", operation::StageFile{file.path}));
    r.actions.push_back(operation_action("discard", "Discard file changes", operation::DiscardFile{file.path}));
  }
  return r;
}

}  // namespace

// The tree is rebuilt from the current snapshot and settings on every call. With no repository it
// is empty rather than an empty root.
std::vector<Resource> GitClientApp::resources() {
  if (no_repository()) return {};
  const settings::ViewSettings& s = settings_.settings;
  // The repository's id uses the root path when one is known and falls back to the snapshot's
  // path.
  const std::string repository = root_path().value_or(snapshot_.path);

  Resource repo{"git_client.repo", host::actions::resource_id("git_client.repo", {repository}), "Repository", {}, {}};
  // Each settings label names the state a press leads to, and the action carries the opposite of
  // the current value. For example, with side_by_side true the label reads "Diff layout: unified"
  // and the action is SetDiffLayout{kUnifiedLayout}.
  repo.actions.push_back(settings_action(
      "diff-layout", s.side_by_side ? "Diff layout: unified" : "Diff layout: side-by-side",
      action::SetDiffLayout{std::string(s.side_by_side ? settings::kUnifiedLayout : settings::kSplitLayout)}));
  repo.actions.push_back(settings_action("syntax-highlight",
                                         s.syntax_highlight ? "Turn off syntax highlighting" : "Turn on syntax highlighting",
                                         action::SetSyntaxHighlight{!s.syntax_highlight}));
  repo.actions.push_back(settings_action("show-whitespace", s.show_whitespace ? "Hide whitespace" : "Show whitespace",
                                         action::SetShowWhitespace{!s.show_whitespace}));
  repo.actions.push_back(settings_action("wrap-lines", s.wrap_lines ? "Stop wrapping long lines" : "Wrap long lines",
                                         action::SetWrapLines{!s.wrap_lines}));
  repo.actions.push_back(settings_action("ignore-whitespace",
                                         s.ignore_whitespace ? "Show whitespace changes" : "Ignore whitespace",
                                         action::SetIgnoreWhitespace{!s.ignore_whitespace}));
  repo.actions.push_back(settings_action("compact-history",
                                         s.compact_history ? "Show history in roomy rows" : "Show history in compact rows",
                                         action::SetCompactHistory{!s.compact_history}));
  repo.actions.push_back(settings_action("history-current-branch",
                                         s.history_current_branch ? "Show the history of every branch"
                                                                  : "Show the history of the current branch only",
                                         action::SetHistoryCurrentBranch{!s.history_current_branch}));
  repo.actions.push_back(operation_action("show-changes", "Show changes", operation::ShowChanges{}));
  repo.actions.push_back(operation_action("show-history", "Show history", operation::ShowHistory{}));
  repo.actions.push_back(operation_action("show-branches", "Show branches and remotes", operation::ShowBranches{}));
  repo.actions.push_back(operation_action("stage-all", "Stage all changes", operation::StageAll{}));
  repo.actions.push_back(operation_action("unstage-all", "Unstage all changes", operation::UnstageAll{}));
  // The helper sets no description, so commit and amend add theirs after it returns and before the
  // spec is moved into the list.
  ActionSpec commit = text_operation_action<operation::Commit>("commit", "Commit staged changes",
                                                               {{}, "Commit message", "summary", true},
                                                               "git commit operation");
  commit.description = "Create a commit from the currently staged changes";
  repo.actions.push_back(std::move(commit));
  repo.actions.push_back(text_operation_action<operation::CreateBranch>(
      "create-branch", "Create branch", {{}, "Branch name", "feature/name", true}, "git branch operation"));
  repo.actions.push_back(text_operation_action<operation::SaveStash>(
      "save-stash", "Stash working changes", {{}, "Stash message", "work in progress", true}, "git stash operation"));
  repo.actions.push_back(text_operation_action<operation::SaveStashIncludingUntracked>(
      "save-stash-untracked", "Stash working changes and untracked files",
      {{}, "Stash message", "work in progress", true}, "git stash operation"));
  repo.actions.push_back(operation_action("undo-discard", "Undo the last discard", operation::UndoDiscard{}));
  repo.actions.push_back(operation_action("undo-commit", "Undo the last commit", operation::UndoCommit{}));
  ActionSpec amend = text_operation_action<operation::AmendCommit>(
      "amend", "Amend the last commit", {{}, "Commit message", "summary", true}, "git amend operation");
  amend.description = "Replace the last commit with one of the staged changes and this message";
  repo.actions.push_back(std::move(amend));

  Resource changes = collection("git_client.changes", "Changes");
  // Changes are listed staged first, then unstaged, then untracked, each in the order entries_of
  // gives.
  for (const auto area : {repo::ChangeArea::Staged, repo::ChangeArea::Unstaged, repo::ChangeArea::Untracked})
    for (const auto& file : entries_of(snapshot_, area)) changes.children.push_back(diff_resource(file, area));

  Resource discarded = collection("git_client.discarded", "Recently discarded");
  // Discarded entries are addressed by their numeric id, not their path, so two discards of the
  // same path stay separate resources.
  for (const repo::DiscardedFile& entry : discarded_)
    discarded.children.push_back(
        Resource{"git_client.discard", host::actions::resource_id("git_client.discard", {std::to_string(entry.id)}),
                 entry.path + " \u2014 " + entry.kind + ", " + entry.relative_time, {}, {}}
            .with_action(operation_action("restore", "Restore discarded content", operation::RestoreDiscarded{entry.id})));

  Resource history = collection("git_client.history", "History");
  // Loading more is offered only while the snapshot says the history goes on past the commits it
  // holds.
  if (snapshot_.history_continues)
    history.actions.push_back(operation_action("load-more", "Load more commits", operation::LoadMoreHistory{}));
  // Filtering is classed as navigation by set_effects, so it never asks for confirmation.
  history.actions.push_back(text_operation_action<operation::FilterHistory>(
      "filter", "Filter the history", {{}, "Filter", "text, an id or path:folder/", true}, "history filter"));
  // Every commit gets an open action; its file children appear only when commit_files returns a
  // list, so a commit can show no files one time and its files after they are read.
  for (const auto& commit_entry : snapshot_.commits) {
    Resource c{"git_client.commit", host::actions::resource_id("git_client.commit", {commit_entry.id}),
               commit_entry.summary, {}, {}};
    c.actions.push_back(operation_action("open", "Open commit", operation::OpenCommit{commit_entry.id}));
    // Files are known for literal commits and for those already read.
    if (const auto* files = commit_files(commit_entry))
      for (const auto& file : *files)
        c.children.push_back(
            Resource{"git_client.commit-file",
                     host::actions::resource_id("git_client.commit-file", {commit_entry.id, file.path}), file.path, {}, {}}
                .with_action(operation_action("open", "Open file diff",
                                              operation::OpenCommitFile{commit_entry.id, file.path})));
    history.children.push_back(std::move(c));
  }

  Resource branches = collection("git_client.branches", "Branches");
  // Remote-tracking branches are left out of this collection entirely, not just stripped of
  // actions.
  for (const auto& branch : snapshot_.branches) {
    // Checkout and delete act on local branches only.
    if (branch.is_remote) continue;
    branches.children.push_back(
        Resource{"git_client.branch", host::actions::resource_id("git_client.branch", {branch.name}), branch.name, {}, {}}
            .with_action(operation_action("checkout", "Check out branch", operation::CheckoutBranch{branch.name}))
            .with_action(operation_action("delete", "Delete branch", operation::DeleteBranch{branch.name})));
  }

  // Tags are listed without actions.
  Resource tags = collection("git_client.tags", "Tags");
  for (const auto& tag : snapshot_.tags)
    tags.children.push_back(
        Resource{"git_client.tag", host::actions::resource_id("git_client.tag", {tag.name}), tag.name, {}, {}});

  Resource stashes = collection("git_client.stashes", "Stashes");
  // Stashes and their files are addressed by position index, not by stash id, so the same id
  // string is shared by the stash and its file resources.
  for (const auto& stash : snapshot_.stashes) {
    const std::string index = std::to_string(stash.index);
    Resource s{"git_client.stash", host::actions::resource_id("git_client.stash", {index}), stash.message, {}, {}};
    s.actions.push_back(operation_action("apply", "Apply stash", operation::ApplyStash{stash.index}));
    s.actions.push_back(operation_action("pop", "Pop stash", operation::PopStash{stash.index}));
    s.actions.push_back(operation_action("drop", "Drop stash", operation::DropStash{stash.index}));
    s.actions.push_back(operation_action("open", "Show stash files", operation::OpenStash{stash.index}));
    // Files are known for the stashes already read.
    if (const repo::CommitChanges* held = stash.id.empty() ? nullptr
                                                            : commit_changes_.find(stash.id, repo::ChangesOf::Stash))
      for (const auto& file : held->files)
        s.children.push_back(
            Resource{"git_client.stash-file", host::actions::resource_id("git_client.stash-file", {index, file.path}),
                     file.path, {}, {}}
                .with_action(operation_action("open", "Open file diff", operation::OpenStashFile{stash.index, file.path})));
    stashes.children.push_back(std::move(s));
  }

  // Fetch skips confirmation through set_effects, while pull and push keep the defaults.
  Resource remotes = collection("git_client.remotes", "Remotes");
  for (const auto& remote : snapshot_.remotes)
    remotes.children.push_back(
        Resource{"git_client.remote", host::actions::resource_id("git_client.remote", {remote.name}), remote.name, {}, {}}
            .with_action(operation_action("fetch", "Fetch remote", operation::Fetch{remote.name}))
            .with_action(operation_action("pull", "Pull from remote", operation::Pull{remote.name}))
            .with_action(operation_action("push", "Push to remote", operation::Push{remote.name})));

  // The result is a single root: the repository with its seven collections in a fixed order, with
  // recently discarded last.
  std::vector<Resource> roots;
  roots.push_back(std::move(repo)
                      .with_child(std::move(changes))
                      .with_child(std::move(history))
                      .with_child(std::move(branches))
                      .with_child(std::move(tags))
                      .with_child(std::move(stashes))
                      .with_child(std::move(remotes))
                      .with_child(std::move(discarded)));
  return roots;
}

}  // namespace app
