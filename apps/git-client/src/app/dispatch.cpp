// Typed operations handed back by the host, checked against the snapshot and
// carried out through the same state operations as the window; the typed
// settings action and its registration; the window's settings toggles
// dispatched through the registry like any other source's.

#include "app/dispatch.hpp"

#include <algorithm>

#include "actions/actions.hpp"
#include "app/git_client_app.hpp"
#include "host/bound_dispatch.hpp"
#include "host/i18n.hpp"
#include "settings/settings.hpp"
#include "util/utf8.hpp"

namespace app {

using host::actions::OperationKind;
using host::actions::OperationOutcome;

namespace {

// Failure text from handle_plain_operation when the kind the host declared disagrees with what the
// decoded operation does: any query, a mutation that only moves the view, or a non-mutation kind
// that would change the repository.
constexpr const char* kKindMismatch = "operation kind does not match Git operation";

// The decoded "git_client.action": applied to the persisted settings.
struct SettingsActionValue {
  // The action exactly as action_from_json decoded it; apply hands it on unchanged.
  GitClientAction action;
  [[nodiscard]] std::string debug_text() const { return app::debug_text(action); }
  // Writes the action into the persisted document through settings::apply_action and passes that
  // call's result, success or error, straight back to the registry.
  [[nodiscard]] util::Result<void> apply(host::persist::Document& document) const {
    return settings::apply_action(document, action);
  }
  // The registry is told this settings action cannot be undone.
  [[nodiscard]] bool undoable() const { return false; }
};

// The eleven alternatives that only select, show, filter, load rows or copy an id.
// handle_plain_operation requires that these arrive as a non-mutation kind and every other
// alternative as a mutation, so adding an alternative here changes which kind the host must send
// for it.
bool is_view_operation(const GitClientOperation& op) {
  return std::holds_alternative<operation::ShowChanges>(op) || std::holds_alternative<operation::ShowHistory>(op) ||
         std::holds_alternative<operation::ShowBranches>(op) || std::holds_alternative<operation::OpenChange>(op) ||
         std::holds_alternative<operation::OpenCommit>(op) || std::holds_alternative<operation::OpenCommitFile>(op) ||
         std::holds_alternative<operation::LoadMoreHistory>(op) || std::holds_alternative<operation::FilterHistory>(op) ||
         std::holds_alternative<operation::OpenStash>(op) || std::holds_alternative<operation::OpenStashFile>(op) ||
         std::holds_alternative<operation::CopyCommitId>(op);
}

// The six alternatives that talk to a remote. Only handle_typed_operation, with an invocation id
// and the mutation kind, starts them; on the plain path they reach the final branch of carry_out
// and fail there.
bool is_remote_operation(const GitClientOperation& op) {
  return std::holds_alternative<operation::Fetch>(op) || std::holds_alternative<operation::Pull>(op) ||
         std::holds_alternative<operation::Push>(op) || std::holds_alternative<operation::PushAndTrack>(op) ||
         std::holds_alternative<operation::PushTag>(op) || std::holds_alternative<operation::PushBranchAndTrack>(op);
}

// A push of a tag or of a named branch, with its remote.
std::optional<std::pair<PushOf, std::string>> push_of(const GitClientOperation& op) {
  // A tag push or a push of a named branch yields the thing pushed plus its remote; the other
  // remote operations yield nullopt and go through start_remote instead of start_push.
  if (const auto* tag = std::get_if<operation::PushTag>(&op))
    return std::pair{PushOf{PushOf::What::Tag, tag->name}, tag->remote};
  if (const auto* branch = std::get_if<operation::PushBranchAndTrack>(&op))
    return std::pair{PushOf{PushOf::What::Branch, branch->name}, branch->remote};
  return std::nullopt;
}

// Linear scan that returns the first entry whose path is equal. The position it finds is what
// select_change, stage_file and discard_file take as an index.
std::optional<std::size_t> index_of_path(const std::vector<repo::FileEntry>& list, const std::string& path) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].path == path) return i;
  return std::nullopt;
}

// Only these three lowercase spellings are accepted; any other text, "Staged" included, gives
// nullopt, which OpenChange reports as an unknown change area.
std::optional<repo::ChangeArea> area_named(std::string_view name) {
  if (name == "staged") return repo::ChangeArea::Staged;
  if (name == "unstaged") return repo::ChangeArea::Unstaged;
  if (name == "untracked") return repo::ChangeArea::Untracked;
  return std::nullopt;
}

}  // namespace

// Only the source id and source name are filled in; every other field of the context keeps its
// default value.
host::actions::ActionContext dispatch_context() {
  host::actions::ActionContext context;
  context.source_id = std::string(kProgramId);
  context.source_name = std::string(kProgramShortName);
  return context;
}

// The early return makes repeated calls harmless. action_registry() relies on this, because it
// calls this function on every access.
void register_typed_actions(host::actions::ActionRegistry& registry) {
  if (registry.is_registered(kGitClientActionType)) return;
  (void)registry.register_typed_action<SettingsActionValue>(
      std::string(kGitClientActionType), [](std::string_view payload) -> util::Result<SettingsActionValue> {
        // The JSON payload is decoded into a GitClientAction; a decode error is passed on to the
        // registry unchanged.
        auto action = action_from_json(payload);
        if (!action) return std::unexpected(std::move(action).error());
        return SettingsActionValue{std::move(*action)};
      });
}

// ---------------------------------------------------------------- host side

std::vector<std::string> GitClientApp::handled_operation_types() const {
  // The single operation type this application answers; both handle_* methods compare the incoming
  // type against it.
  return {std::string(kGitClientOperationType)};
}

// Moving out of an optional leaves it engaged with a moved-from string, so the reset is what makes
// a second call return nullopt.
std::optional<std::string> GitClientApp::take_dispatch_note() {
  std::optional<std::string> note = std::move(dispatch_note_);
  dispatch_note_.reset();
  return note;
}

// The route depends on the input. With no invocation id, the call goes to the plain path. A
// foreign type is not handled. A payload that fails to decode fails. A remote mutation is started
// in the background and reports started, with its end read later through dispatch_status. Any
// other operation goes to the plain path, which decodes the payload a second time.
OperationOutcome GitClientApp::handle_typed_operation(OperationKind kind, std::string_view type,
                                                      std::string_view payload,
                                                      const std::optional<host::actions::InvocationId>& invocation) {
  // Every operation names what the snapshot lists, and there is none yet.
  if (loading_ && type == kGitClientOperationType)
    return OperationOutcome::failed(draw::loading_text(snapshot_.name));
  // Without an invocation id the host has no way to poll for progress, so nothing long-running can
  // be started here.
  if (!invocation) return handle_plain_operation(kind, type, payload);
  if (type != kGitClientOperationType) return OperationOutcome::not_handled();
  auto decoded = operation_from_json(payload);
  if (!decoded) return OperationOutcome::failed(decoded.error().message());
  // Only the mutation kind starts remote work. A remote operation sent as a query falls through to
  // the plain path, which refuses it as a kind mismatch.
  if (kind == OperationKind::Mutation && is_remote_operation(*decoded)) {
    // Tag and named-branch pushes take their own route, which passes the thing pushed to
    // begin_remote.
    if (auto push = push_of(*decoded)) {
      if (auto failure = start_push(std::move(push->first), std::move(push->second), DispatchRecord{true, *invocation}))
        return OperationOutcome::failed(*failure);
      return OperationOutcome::started();
    }
    // Maps the four remaining remote alternatives to a RemoteKind and a remote. The final else
    // exists so that every variant alternative compiles; by this point push_of and
    // is_remote_operation have already narrowed the operation to those four.
    const auto [remote_kind, remote] = std::visit(
        [](const auto& op) -> std::pair<RemoteKind, std::string> {
          using T = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<T, operation::Fetch>) return {RemoteKind::Fetch, op.remote};
          else if constexpr (std::is_same_v<T, operation::Pull>) return {RemoteKind::Pull, op.remote};
          else if constexpr (std::is_same_v<T, operation::Push>) return {RemoteKind::Push, op.remote};
          else if constexpr (std::is_same_v<T, operation::PushAndTrack>) return {RemoteKind::PushAndTrack, op.remote};
          else return {RemoteKind::Fetch, {}};
        },
        *decoded);
    // A DispatchRecord whose first field is true makes poll_remote keep the finished result, so
    // remote_status can report it against this invocation.
    if (auto failure = start_remote(remote_kind, remote, DispatchRecord{true, *invocation}))
      return OperationOutcome::failed(*failure);
    return OperationOutcome::started();
  }
  return handle_plain_operation(kind, type, payload);
}

// The remote-busy check comes before decoding, so while a remote operation runs, any mutation is
// refused, even one whose payload would not decode.
OperationOutcome GitClientApp::handle_plain_operation(OperationKind kind, std::string_view type,
                                                      std::string_view payload) {
  if (type != kGitClientOperationType) return OperationOutcome::not_handled();
  if (kind == OperationKind::Mutation && pending_remote_)
    return OperationOutcome::failed(host::i18n::I18nManager::lookup("git-remote-busy"));
  auto decoded = operation_from_json(payload);
  if (!decoded) return OperationOutcome::failed(decoded.error().message());
  const GitClientOperation& op = *decoded;
  // No git operation is a query, so a query is always refused here.
  if (kind == OperationKind::Query) return OperationOutcome::failed(kKindMismatch);
  // Example: a mutation naming ShowHistory gives true == true and is refused; a mutation naming
  // StageAll gives true == false and goes on to carry_out.
  if ((kind == OperationKind::Mutation) == is_view_operation(op)) return OperationOutcome::failed(kKindMismatch);
  // Reached only after the type, busy state, payload and kind have all been checked.
  return carry_out(op);
}

// One branch per alternative. Each branch checks what it names against snapshot_ as it stands now,
// then calls the same member functions the window's presses use. A branch whose member function
// returns nothing reports done once its own checks pass; anything that call meets afterwards is
// left only in notice_.
OperationOutcome GitClientApp::carry_out(const GitClientOperation& op) {
  using Outcome = OperationOutcome;
  // The undo operations report a refusal as a failure, with the notice's
  // text: an automation host has no notice line to read it from.
  const auto refused = [&] { return Outcome::failed(notice_.value_or("refused")); };
  return std::visit(
      [&](const auto& o) -> Outcome {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, operation::ShowChanges>) {
          set_screen(Screen::Changes);
        } else if constexpr (std::is_same_v<T, operation::ShowHistory>) {
          set_screen(Screen::History);
        } else if constexpr (std::is_same_v<T, operation::ShowBranches>) {
          set_screen(Screen::Branches);
        } else if constexpr (std::is_same_v<T, operation::OpenChange>) {
          // The path is looked up in the named list of the current snapshot, so the index passed
          // to select_change is its position now, even if the file has moved since the host saw
          // it.
          const auto area = area_named(o.area);
          if (!area) return Outcome::failed("unknown change area");
          const auto index = index_of_path(entries_of(snapshot_, *area), o.path);
          if (!index) return Outcome::failed("changed file no longer exists");
          set_screen(Screen::Changes);
          select_change(*area, *index);
        } else if constexpr (std::is_same_v<T, operation::OpenCommit>) {
          // The commit is found by id among history_rows(), and its position there is the index
          // select_commit takes; a commit beyond the loaded rows cannot be opened.
          const auto& rows = history_rows();
          const auto it = std::ranges::find(rows, o.id, &repo::CommitSummary::id);
          if (it == rows.end()) return Outcome::failed("commit is outside the current history window");
          set_screen(Screen::History);
          select_commit(static_cast<std::size_t>(it - rows.begin()));
        } else if constexpr (std::is_same_v<T, operation::OpenCommitFile>) {
          const auto& rows = history_rows();
          const auto it = std::ranges::find(rows, o.id, &repo::CommitSummary::id);
          if (it == rows.end()) return Outcome::failed("commit is outside the current history window");
          // While the commit's files are still being read the path is taken
          // on trust; the panel shows the details if it is not among them.
          if (const auto* files = commit_files(*it); files != nullptr && !index_of_path(*files, o.path))
            return Outcome::failed("the commit did not change this file");
          set_screen(Screen::History);
          select_commit(static_cast<std::size_t>(it - rows.begin()));
          // Toggling only when the path differs matters, because toggling the path that is already
          // shown would close it.
          if (selected_commit_file() != o.path) toggle_commit_file(o.path);
        } else if constexpr (std::is_same_v<T, operation::LoadMoreHistory>) {
          // load_more_history returns false when there are no further rows, and that becomes the
          // failure reported to the host.
          if (!load_more_history()) return Outcome::failed("the history list holds every commit already");
          set_screen(Screen::History);
        } else if constexpr (std::is_same_v<T, operation::FilterHistory>) {
          set_screen(Screen::History);
          filter_history(o.text);
        } else if constexpr (std::is_same_v<T, operation::StageAll>) {
          stage_all();
        } else if constexpr (std::is_same_v<T, operation::UnstageAll>) {
          unstage_all();
        } else if constexpr (std::is_same_v<T, operation::StageFile>) {
          // The unstaged list is searched before the untracked one. stage_file toggles the entry
          // it is given, so a file found in either list gets staged.
          if (auto i = index_of_path(snapshot_.unstaged, o.path)) stage_file(repo::ChangeArea::Unstaged, *i);
          else if (auto j = index_of_path(snapshot_.untracked, o.path)) stage_file(repo::ChangeArea::Untracked, *j);
          else return Outcome::failed("file is no longer unstaged");
        } else if constexpr (std::is_same_v<T, operation::UnstageFile>) {
          // unstage_file is stage_file on the staged list, which toggles the entry back out of the
          // index.
          const auto i = index_of_path(snapshot_.staged, o.path);
          if (!i) return Outcome::failed("file is no longer staged");
          unstage_file(*i);
        } else if constexpr (std::is_same_v<T, operation::DiscardFile>) {
          // discard_file checks this capability too, but silently; checking here first lets the
          // host receive the reason text.
          if (auto why = unavailable(Capability::DiscardChanges)) return Outcome::failed(*why);
          if (auto i = index_of_path(snapshot_.unstaged, o.path)) discard_file(repo::ChangeArea::Unstaged, *i);
          else if (auto j = index_of_path(snapshot_.untracked, o.path)) discard_file(repo::ChangeArea::Untracked, *j);
          else return Outcome::failed("file has no worktree changes");
        } else if constexpr (std::is_same_v<T, operation::Commit>) {
          // The message goes through the composer, where commit_from_input trims it again. That
          // call commits as an amend when the window's amend toggle is on.
          if (util::trim(o.message).empty()) return Outcome::failed("commit message cannot be empty");
          // The host gets a specific reason here, because commit_from_input would return without a
          // word if nothing is staged.
          if (!has_something_to_commit()) return Outcome::failed("there are no staged changes to commit");
          commit_message_input_.set_text(o.message);
          commit_from_input();
        } else if constexpr (std::is_same_v<T, operation::CreateBranch>) {
          // Checked before the name so that an unavailable feature is reported rather than an
          // empty name.
          if (auto why = unavailable(Capability::CreateBranch)) return Outcome::failed(*why);
          if (util::trim(o.name).empty()) return Outcome::failed("branch name cannot be empty");
          // create_branch_from_input reads the name from this input and empties it only when the
          // branch was created.
          branch_name_input_.set_text(o.name);
          create_branch_from_input();
        } else if constexpr (std::is_same_v<T, operation::CheckoutBranch>) {
          (void)branch_or_stash(draw::CheckoutBranch{o.name});
        } else if constexpr (std::is_same_v<T, operation::DeleteBranch>) {
          (void)branch_or_stash(draw::DeleteBranch{o.name});
        } else if constexpr (std::is_same_v<T, operation::SaveStash> ||
                             std::is_same_v<T, operation::SaveStashIncludingUntracked>) {
          // The stash capability is checked here so a refusal comes with its reason;
          // branch_or_stash would only return false.
          if (auto why = unavailable(Capability::Stash)) return Outcome::failed(*why);
          // Both stash-saving alternatives share this branch; the type alone decides whether
          // untracked files go into the stash.
          constexpr bool untracked = std::is_same_v<T, operation::SaveStashIncludingUntracked>;
          if (!branch_or_stash(SaveStashRequest{o.message, untracked})) return refused();
        } else if constexpr (std::is_same_v<T, operation::OpenStash> || std::is_same_v<T, operation::OpenStashFile>) {
          // Stashes are matched on their index field, not their position in the list. An entry
          // with an empty id counts as missing, since select_stash cannot select one.
          const auto it = std::ranges::find(snapshot_.stashes, static_cast<std::size_t>(o.index), &repo::StashEntry::index);
          if (it == snapshot_.stashes.end() || it->id.empty()) return Outcome::failed("no such stash");
          if constexpr (std::is_same_v<T, operation::OpenStashFile>) {
            // While the stash's files are still being read the path is taken
            // on trust; the card lists the files if it is not among them.
            if (const auto* changes = commit_changes_.find(it->id, repo::ChangesOf::Stash);
                changes != nullptr && !index_of_path(changes->files, o.path))
              return Outcome::failed("the stash does not hold this file");
          }
          set_screen(Screen::Branches);
          // Both pointers point into snapshot_.stashes, so equal pointers mean the stash is
          // already the one shown.
          if (selected_stash() != &*it) select_stash(it->index);
          if constexpr (std::is_same_v<T, operation::OpenStashFile>) {
            if (selected_stash_file() != o.path) toggle_stash_file(o.path);
          } else {
            // Opening a stash without a file clears any file left open, so the stash's file list
            // is what shows.
            selected_stash_file_.reset();
          }
        } else if constexpr (std::is_same_v<T, operation::ApplyStash>) {
          if (auto why = unavailable(Capability::Stash)) return Outcome::failed(*why);
          (void)branch_or_stash(draw::ApplyStash{static_cast<std::size_t>(o.index)});
        } else if constexpr (std::is_same_v<T, operation::PopStash>) {
          if (auto why = unavailable(Capability::Stash)) return Outcome::failed(*why);
          (void)branch_or_stash(draw::PopStash{static_cast<std::size_t>(o.index)});
        } else if constexpr (std::is_same_v<T, operation::DropStash>) {
          // The host asked first: the action is marked destructive.
          if (auto why = unavailable(Capability::Stash)) return Outcome::failed(*why);
          (void)branch_or_stash(draw::DropStash{static_cast<std::size_t>(o.index)});
        } else if constexpr (std::is_same_v<T, operation::UndoDiscard>) {
          if (auto why = unavailable(Capability::DiscardChanges)) return Outcome::failed(*why);
          // Undo restores the newest listed discard, the one at the front of discarded_.
          if (discarded_.empty()) return Outcome::failed("nothing to undo: no discard is listed");
          if (!restore_discarded(discarded_.front().id)) return refused();
        } else if constexpr (std::is_same_v<T, operation::RestoreDiscarded>) {
          if (auto why = unavailable(Capability::DiscardChanges)) return Outcome::failed(*why);
          // A stale id is refused here with its own message, before the workspace is asked to
          // restore it.
          if (std::ranges::find(discarded_, o.id, &repo::DiscardedFile::id) == discarded_.end())
            return Outcome::failed("nothing to restore: the discard is no longer listed");
          if (!restore_discarded(o.id)) return refused();
        } else if constexpr (std::is_same_v<T, operation::UndoCommit>) {
          if (auto why = unavailable(Capability::RewriteCommits)) return Outcome::failed(*why);
          if (!undo_commit()) return refused();
        } else if constexpr (std::is_same_v<T, operation::AmendCommit>) {
          if (auto why = unavailable(Capability::RewriteCommits)) return Outcome::failed(*why);
          if (util::trim(o.message).empty()) return Outcome::failed("commit message cannot be empty");
          // The trimmed message is what gets committed; commit_message also repeats the published
          // warning that amending raises.
          if (!amend_commit(std::string(util::trim(o.message)))) return refused();
        } else if constexpr (std::is_same_v<T, operation::StageLines> || std::is_same_v<T, operation::UnstageLines> ||
                             std::is_same_v<T, operation::DiscardLines>) {
          // Unstaging picks from the staged list. Staging and discarding pick from the unstaged
          // list. Discarding needs the discard capability; the other two need hunk staging.
          constexpr bool unstage = std::is_same_v<T, operation::UnstageLines>;
          constexpr bool discard = std::is_same_v<T, operation::DiscardLines>;
          if (auto why = unavailable(discard ? Capability::DiscardChanges : Capability::StageHunks))
            return Outcome::failed(*why);
          const auto& list = unstage ? snapshot_.staged : snapshot_.unstaged;
          if (!index_of_path(list, o.path))
            return Outcome::failed(unstage ? "file is no longer staged" : "file is no longer unstaged");
          // The three numbers are copied through as they stand into the line range that
          // stage_lines or discard_lines applies to the file's current diff.
          const repo::HunkLines lines{static_cast<std::size_t>(o.hunk), static_cast<std::size_t>(o.first),
                                      static_cast<std::size_t>(o.end)};
          if constexpr (discard) discard_lines(o.path, lines);
          else stage_lines(unstage ? repo::ChangeArea::Staged : repo::ChangeArea::Unstaged, o.path, lines);
        } else if constexpr (std::is_same_v<T, operation::CopyCommitId>) {
          // Only a commit among the loaded history rows can be copied. The notice shows the first
          // seven characters of its id, or the whole id if it is shorter.
          if (std::ranges::find(history_rows(), o.id, &repo::CommitSummary::id) == history_rows().end())
            return Outcome::failed("commit is outside the current history window");
          clipboard().set_text(o.id);
          // Setting notice_ and report_ to the same text makes view_state mark the notice as a
          // report rather than a warning.
          notice_ = report_ = "Copied " + o.id.substr(0, 7);
        } else if constexpr (std::is_same_v<T, operation::CheckoutCommit> ||
                             std::is_same_v<T, operation::CreateBranchAt> || std::is_same_v<T, operation::CreateTag> ||
                             std::is_same_v<T, operation::DeleteTag> || std::is_same_v<T, operation::RevertCommit> ||
                             std::is_same_v<T, operation::CherryPickCommit> ||
                             std::is_same_v<T, operation::MergeBranch> || std::is_same_v<T, operation::RenameBranch> ||
                             std::is_same_v<T, operation::SetUpstream>) {
          // The whole operation is handed to run_menu_operation, the path the row menus use; a
          // false return becomes a refusal carrying the notice's text.
          if (!run_menu_operation(op)) return refused();
        } else {
          // Any alternative that has no branch above ends here. This includes the remote
          // operations that arrive without an invocation id.
          return Outcome::failed("remote operations require lifecycle-aware action dispatch");
        }
        // Every branch that returned nothing earlier ends as done.
        return Outcome::done();
      },
      op);
}

// Statuses exist only for remote operations started with an invocation id; for anything else
// remote_status answers nullopt.
std::optional<host::actions::DispatchStatus> GitClientApp::dispatch_status(const host::actions::InvocationId& id) {
  return remote_status(id);
}

// ---------------------------------------------------------------- settings toggles

host::actions::ActionRegistry& GitClientApp::action_registry() {
  // The host's registry once attach has run, and the application's own registry before that. The
  // typed action is ensured on every access, and repeat calls return at once.
  host::actions::ActionRegistry& registry = host_ ? host_->action_registry_mut() : fallback_registry_;
  register_typed_actions(registry);
  return registry;
}

void GitClientApp::attach(host::app::App& host) {
  host_ = &host;
  // A host that was not set up by our entry (a test's, a scene's) still
  // carries the toggles' typed action.
  register_typed_actions(host.action_registry_mut());
  // Starts watching the repository now that there is a host to draw frames for it.
  start_live_reload();
}

// The action is serialized to JSON and dispatched through the registry, whose decoder turns it
// back into a SettingsActionValue applied to *document_. The same path serves actions from any
// other source.
void GitClientApp::dispatch_view_action(const GitClientAction& action) {
  const host::actions::ActionContext context = dispatch_context();
  auto payload = to_json_text(action);
  host::actions::TypedAction typed{std::string(kGitClientActionType), payload ? *payload : std::string()};
  // The ticket is taken before the serialization result is checked, so a failure is still reported
  // against a dispatch that was begun.
  const auto ticket = host::bound_dispatch::typed_action_before(typed, &context);
  if (!payload) {
    host::bound_dispatch::report_typed_action(
        ticket, host::actions::ActionError{std::string(host::actions::kInvalidArguments),
                                           "git settings action could not be serialized: " + payload.error().message()});
    return;
  }
  // Dispatches against the persisted document; document_ must have been set by set_document before
  // any toggle.
  host::bound_dispatch::report_typed_action(
      ticket, host::actions::executor::dispatch_by_with_context(action_registry(), *document_, typed, context));
}

// Sends one action per view setting whose value differs from before. Each toggle flips a single
// field, so a toggle normally sends one action. Example: flipping side_by_side to true sends
// SetDiffLayout with the split layout's name.
void GitClientApp::dispatch_settings_action(const settings::ViewSettings& before) {
  const settings::ViewSettings& now = settings_.settings;
  if (now.side_by_side != before.side_by_side)
    dispatch_view_action(action::SetDiffLayout{
        std::string(now.side_by_side ? settings::kSplitLayout : settings::kUnifiedLayout)});
  if (now.syntax_highlight != before.syntax_highlight)
    dispatch_view_action(action::SetSyntaxHighlight{now.syntax_highlight});
  if (now.show_whitespace != before.show_whitespace)
    dispatch_view_action(action::SetShowWhitespace{now.show_whitespace});
  if (now.wrap_lines != before.wrap_lines) dispatch_view_action(action::SetWrapLines{now.wrap_lines});
  if (now.ignore_whitespace != before.ignore_whitespace)
    dispatch_view_action(action::SetIgnoreWhitespace{now.ignore_whitespace});
  if (now.compact_history != before.compact_history)
    dispatch_view_action(action::SetCompactHistory{now.compact_history});
  if (now.history_current_branch != before.history_current_branch)
    dispatch_view_action(action::SetHistoryCurrentBranch{now.history_current_branch});
}

}  // namespace app
