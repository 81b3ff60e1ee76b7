/*
 * Carries out merge, revert and cherry-pick on a repository opened from a path, following git's
 * commands. Each public entry first calls starting_point, which refuses while an operation state,
 * index conflicts or an unborn HEAD stand in the way. It then works out the result as an in-memory
 * index and refuses, still changing nothing, when that result would overwrite staged or work-tree
 * changes. Only after these checks does libgit2 apply the operation to the index and work tree.
 * write_merge_message then records MERGE_MSG, and when no conflicts remain commit_result commits
 * through git's hooks and clears the state; otherwise the user is told where it stopped.
 */
#include "repo/merge_pick.hpp"

#include <algorithm>
#include <fstream>
#include <span>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "repo/branches.hpp"
#include "repo/hooks.hpp"
#include "repo/open.hpp"
#include "repo/operation_state.hpp"
#include "repo/signing.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

enum class Kind : std::uint8_t { Merge, Revert, CherryPick };

// The final return is reached only by a value outside the enum, since every enumerator returns
// inside the switch.
const char* verb_of(Kind kind) {
  switch (kind) {
    case Kind::Merge: return "merge";
    case Kind::Revert: return "revert";
    case Kind::CherryPick: return "cherry-pick";
  }
  return "merge";
}

// Joins by plain concatenation, so `name` is appended directly to the git directory path libgit2
// reports.
std::string git_dir_file(git_repository* repository, const char* name) {
  return std::string(git_repository_path(repository)) + name;
}

// Creates or truncates the file; a file that never opened leaves the stream failed, so the flush
// check catches it as well as a failed write.
util::Result<void> write_file(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file.flush()) return util::fail("could not write " + path);
  return {};
}

// Reads the whole file as bytes; `!file` is true when the file could not be opened, since that
// sets the input stream's failbit.
util::Result<std::string> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  if (!file) return util::fail("could not read " + path);
  return std::move(content).str();
}

// The first line of a commit's message, as git's labels and revert messages
// quote it.
std::string subject_of(const git_commit* commit) {
  const char* message = git_commit_message(commit);
  std::string text = message != nullptr ? message : "";
  // Only leading newlines are dropped, not spaces: "\n\nFix bug\n\nbody" gives "Fix bug". A
  // message of newlines only is erased whole (find_first_not_of gives npos) and yields "".
  text.erase(0, text.find_first_not_of('\n'));
  return text.substr(0, text.find('\n'));
}

// HEAD's commit, when nothing else is under way that this would mix with.
util::Result<CommitPtr> starting_point(git_repository* repository, Kind kind) {
  // Any state other than NONE is refused, not only the four operations the message names.
  if (git_repository_state(repository) != GIT_REPOSITORY_STATE_NONE)
    return util::fail(fmt::format("cannot {} while a merge, cherry-pick, revert or rebase is in progress \u2014 "
                                  "finish or abort it first",
                                  verb_of(kind)));
  IndexPtr index;
  GC_TRY(check(git_repository_index(out(index), repository)));
  // Leftover conflict entries refuse the command even when no operation state is recorded.
  if (const auto conflicts = conflicted_paths(index.get()); !conflicts.empty())
    return util::fail(fmt::format("cannot {} with unresolved conflicts in {}", verb_of(kind), name_paths(conflicts)));
  // One call a statement: a handle holds its object only once the
  // expression that made it is over.
  ReferencePtr head;
  // An unborn or unreadable HEAD and a HEAD that does not peel to a commit all end in the same "no
  // commit yet" failure; the libgit2 error is cleared because this text replaces it.
  const bool born = git_repository_head(out(head), repository) == 0;
  ObjectPtr commit;
  if (!born || git_reference_peel(out(commit), head.get(), GIT_OBJECT_COMMIT) < 0) {
    git_error_clear();
    return util::fail(fmt::format("cannot {}: the branch has no commit yet", verb_of(kind)));
  }
  CommitPtr head_commit;
  // The peeled object is looked up again by id to hold it as a commit handle.
  GC_TRY(check(git_commit_lookup(out(head_commit), repository, git_object_id(commit.get()))));
  return head_commit;
}

// Accepts anything git_revparse_single resolves, peeled to a commit, so a tag naming a commit
// works; a tree or blob fails with "bad revision".
util::Result<CommitPtr> commit_named(git_repository* repository, const std::string& id) {
  ObjectPtr object;
  GC_TRY(check(git_revparse_single(out(object), repository, id.c_str()), fmt::format("bad revision '{}'", id)));
  CommitPtr commit;
  GC_TRY(check(git_object_peel(out<git_object>(commit), object.get(), GIT_OBJECT_COMMIT),
               fmt::format("bad revision '{}'", id)));
  return commit;
}

// Appends one path per delta, the new path unless it is null, without removing duplicates.
void collect_paths(git_diff* diff, std::vector<std::string>& paths) {
  for (std::size_t i = 0, n = git_diff_num_deltas(diff); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    paths.emplace_back(delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path);
  }
}

// Refuses, as git does, when the index holds staged changes, or when a file
// that `result` changes against HEAD has changes in the work tree (an
// untracked file in its place included); both are named.
util::Result<void> refuse_over_local_changes(git_repository* repository, const git_commit* head, git_index* result,
                                             Kind kind) {
  TreePtr head_tree;
  GC_TRY(check(git_commit_tree(out(head_tree), head)));
  const auto refusal = [&](const std::vector<std::string>& paths) {
    return util::fail(fmt::format("{} would overwrite local changes to {} \u2014 commit or stash them first",
                                  verb_of(kind), name_paths(paths)));
  };

  std::vector<std::string> staged;
  DiffPtr staged_diff;
  // A null index means the repository's own index, so any difference between HEAD and the index
  // refuses, whether or not it overlaps the result.
  GC_TRY(check(git_diff_tree_to_index(out(staged_diff), repository, head_tree.get(), nullptr, nullptr)));
  collect_paths(staged_diff.get(), staged);
  if (!staged.empty()) return refusal(staged);

  std::vector<std::string> touched;
  DiffPtr result_diff;
  GC_TRY(check(git_diff_tree_to_index(out(result_diff), repository, head_tree.get(), result, nullptr)));
  collect_paths(result_diff.get(), touched);
  // Conflicted paths are added as well, since the result touches them too; a path can now appear
  // twice, which the loop below deduplicates.
  for (std::string& path : conflicted_paths(result)) touched.push_back(std::move(path));

  std::vector<std::string> in_the_way;
  // WT_NEW makes an untracked file at a path the result adds count as in the way.
  constexpr unsigned kWorkTreeChange =
      GIT_STATUS_WT_NEW | GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE;
  for (const std::string& path : touched) {
    unsigned int flags = 0;
    // A path whose status cannot be read is skipped rather than treated as in the way.
    if (git_status_file(&flags, repository, path.c_str()) < 0) {
      git_error_clear();
      continue;
    }
    if ((flags & kWorkTreeChange) != 0 && std::ranges::find(in_the_way, path) == in_the_way.end())
      in_the_way.push_back(path);
  }
  if (!in_the_way.empty()) return refusal(in_the_way);
  return {};
}

// Whether the in-memory result changes nothing against HEAD.
util::Result<bool> changes_nothing(git_repository* repository, const git_commit* head, git_index* result) {
  // A conflicted result counts as changing something. Otherwise the result is written as a tree
  // into the object database so its id can be compared with HEAD's tree.
  if (git_index_has_conflicts(result)) return false;
  git_oid tree;
  GC_TRY(check(git_index_write_tree_to(&tree, result, repository)));
  return git_oid_equal(&tree, git_commit_tree_id(head));
}

// MERGE_MSG as git leaves it: the message, and on conflicts their list as
// comment lines.
util::Result<std::vector<std::string>> write_merge_message(git_repository* repository, const std::string& message) {
  IndexPtr index;
  GC_TRY(check(git_repository_index(out(index), repository)));
  // Forced re-read from disk, so the conflicts just written by the preceding merge, revert or pick
  // are seen.
  GC_TRY(check(git_index_read(index.get(), /*force=*/1)));
  std::vector<std::string> conflicts = conflicted_paths(index.get());
  std::string text = message;
  if (!conflicts.empty()) {
    // With one conflict, "Merge branch 'topic'\n" becomes "Merge branch 'topic'\n\n#
    // Conflicts:\n#\ta.txt\n".
    text += "\n# Conflicts:\n";
    for (const std::string& path : conflicts) text += "#\t" + path + "\n";
  }
  GC_TRY(write_file(git_dir_file(repository, "MERGE_MSG"), text));
  return conflicts;
}

std::string stopped(const std::string& what, const std::vector<std::string>& conflicts) {
  // For example "Merging topic stopped on conflicts in …", naming the paths through name_paths.
  return fmt::format("{} stopped on conflicts in {} \u2014 resolve them and commit", what, name_paths(conflicts));
}

// Commits the index that the merge, revert or pick left, through the hooks
// git runs for that command, and clears its state.
util::Result<git_oid> commit_result(git_repository* repository, const std::string& repo_path, Kind kind,
                                    const std::string& message, std::span<const git_commit* const> parents,
                                    const git_signature* author) {
  SignaturePtr committer;
  GC_TRY(check(git_signature_default(out(committer), repository),
               "no committer identity \xE2\x80\x94 set user.name and user.email"));
  // A merge or a revert passes no author, so the committer is used for both roles.
  if (author == nullptr) author = committer.get();
  CommitHooks hooks = GC_TRY(commit_hooks(repository, repo_path, *author));
  IndexPtr index;
  GC_TRY(check(git_repository_index(out(index), repository)));

  std::string text = message;
  if (kind == Kind::Merge) {
    // Runs pre-merge-commit, then re-reads the index before the tree is written below, so files
    // the hook staged are part of the merge.
    GC_TRY(run_hook(hooks, "pre-merge-commit", {}));
    // What the hook staged goes into the merge, as in git.
    GC_TRY(check(git_index_read(index.get(), /*force=*/1)));
    // git hands the merge's message hooks MERGE_MSG, not COMMIT_EDITMSG.
    const auto rename = [](std::string& path) {
      // 14 is the length of "COMMIT_EDITMSG", so ".git/COMMIT_EDITMSG" becomes ".git/MERGE_MSG".
      // message_file is the path read back here, and message_file_arg the one handed to the hooks.
      if (path.ends_with("COMMIT_EDITMSG")) path.replace(path.size() - 14, 14, "MERGE_MSG");
    };
    rename(hooks.message_file);
    rename(hooks.message_file_arg);
    GC_TRY(run_hook(hooks, "prepare-commit-msg", {hooks.message_file_arg, "merge"}));
    GC_TRY(run_hook(hooks, "commit-msg", {hooks.message_file_arg}));
    // For a merge the text always comes back from MERGE_MSG, which write_merge_message filled, so
    // edits made by the hooks are taken.
    text = GC_TRY(read_file(hooks.message_file));
  } else if (find_hook(hooks, "prepare-commit-msg")) {
    // A revert or pick writes the message file only when a prepare-commit-msg hook exists;
    // otherwise `message` is committed as given.
    GC_TRY(write_file(hooks.message_file, text));
    GC_TRY(run_hook(hooks, "prepare-commit-msg", {hooks.message_file_arg, "message"}));
    text = GC_TRY(read_file(hooks.message_file));
  }
  // Checked after the hooks, so a hook that empties the message aborts the commit and leaves the
  // operation in progress.
  if (util::trim(text).empty()) return util::fail("empty commit message");

  git_oid tree_id;
  GC_TRY(check(git_index_write_tree(&tree_id, index.get()), "write index tree"));
  TreePtr tree;
  GC_TRY(check(git_tree_lookup(out(tree), repository, &tree_id)));
  const git_oid id = GC_TRY(create_commit(repository, *author, *committer, text, tree.get(), parents));
  // The failure names the short id, because the commit already exists at this point.
  GC_TRY_CTX(finish_operation(repository), "committed " + short_id(id) + ", but could not clear the merge state");
  // "0" tells post-merge the merge was not a squash; its result is ignored, as the commit is
  // already made.
  if (kind == Kind::Merge) (void)run_hook(hooks, "post-merge", {"0"});
  else run_post_commit(hooks);
  return id;
}

// The merge options git's defaults amount to, with the conflict markers'
// labels git writes.
struct Labels {
  std::string ours = "HEAD";
  std::string theirs;
};

// SAFE leaves locally modified files alone, and ALLOW_CONFLICTS lets checkout write conflicted
// files with markers. The labels are borrowed pointers, so `labels` must outlive every use of the
// returned options.
git_checkout_options checkout_with(const Labels& labels) {
  git_checkout_options options;
  git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
  options.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_ALLOW_CONFLICTS;
  options.our_label = labels.ours.c_str();
  options.their_label = labels.theirs.c_str();
  return options;
}

// A revert or a pick: the same steps with another message, author and head
// file, which libgit2 writes.
util::Result<std::string> pick(const std::string& repo_path, const std::string& id, Kind kind) {
  auto repository = GC_TRY(open_repository(repo_path));
  git_repository* repo = repository.get();
  const CommitPtr head = GC_TRY(starting_point(repo, kind));
  const CommitPtr commit = GC_TRY(commit_named(repo, id));
  const std::string short_name = short_id(*git_commit_id(commit.get()));
  // Merge commits are refused because mainline 0 is passed below.
  if (git_commit_parentcount(commit.get()) > 1)
    return util::fail(fmt::format("cannot {} merge commit {}", verb_of(kind), short_name));

  const bool revert = kind == Kind::Revert;
  IndexPtr result;
  // Only an in-memory index is produced here, so the refusals that follow leave the repository
  // untouched.
  if (revert)
    GC_TRY(check(git_revert_commit(out(result), repo, commit.get(), head.get(), 0, nullptr), "git revert " + short_name));
  else
    GC_TRY(check(git_cherrypick_commit(out(result), repo, commit.get(), head.get(), 0, nullptr),
                 "git cherry-pick " + short_name));
  if (GC_TRY(changes_nothing(repo, head.get(), result.get())))
    return util::fail(fmt::format("{} {} changes nothing here", revert ? "reverting" : "cherry-picking", short_name));
  GC_TRY(refuse_over_local_changes(repo, head.get(), result.get(), kind));

  const std::string subject = subject_of(commit.get());
  Labels labels;
  // A revert of abc1234 "Fix bug" is labelled "parent of abc1234 (Fix bug)", and a pick "abc1234
  // (Fix bug)".
  labels.theirs = fmt::format("{}{} ({})", revert ? "parent of " : "", short_name, subject);
  std::string message;
  if (revert) {
    git_revert_options options;
    git_revert_options_init(&options, GIT_REVERT_OPTIONS_VERSION);
    options.checkout_opts = checkout_with(labels);
    GC_TRY(check(git_revert(repo, commit.get(), &options), "git revert " + short_name));
    message = fmt::format("Revert \"{}\"\n\nThis reverts commit {}.\n", subject, full_id(*git_commit_id(commit.get())));
  } else {
    git_cherrypick_options options;
    git_cherrypick_options_init(&options, GIT_CHERRYPICK_OPTIONS_VERSION);
    options.checkout_opts = checkout_with(labels);
    GC_TRY(check(git_cherrypick(repo, commit.get(), &options), "git cherry-pick " + short_name));
    const char* raw = git_commit_message(commit.get());
    // The picked commit's message is kept verbatim, trailing newline included.
    message = raw != nullptr ? raw : "";
  }
  // MERGE_MSG is written in either outcome; on conflicts it holds the message the later commit
  // takes.
  const auto conflicts = GC_TRY(write_merge_message(repo, message));
  const std::string doing = fmt::format("{} {}", revert ? "Reverting" : "Cherry-picking", short_name);
  if (!conflicts.empty()) return stopped(doing, conflicts);

  // HEAD is the only parent. A pick keeps the original author, while a revert passes null, so it
  // is authored by the committer.
  const git_commit* parents[] = {head.get()};
  const git_oid made = GC_TRY(commit_result(repo, repo_path, kind, message, parents,
                                            revert ? nullptr : git_commit_author(commit.get())));
  return fmt::format("{} {} as {}", revert ? "Reverted" : "Cherry-picked", short_name, short_id(made));
}

// The branch HEAD is on, or "HEAD" when it is detached.
std::string head_name(git_repository* repository) {
  ReferencePtr head;
  // An unborn or unreadable HEAD also gives "HEAD".
  if (git_repository_head(out(head), repository) < 0) {
    git_error_clear();
    return "HEAD";
  }
  return git_reference_is_branch(head.get()) ? git_reference_shorthand(head.get()) : "HEAD";
}

// Where the branch was, for undoing the merge: git notes it in ORIG_HEAD on
// every merge that gets going, an "Already up to date." one included.
util::Result<void> remember_orig_head(git_repository* repository, const git_oid& before) {
  ReferencePtr orig_head;
  // Forced, so it replaces any earlier ORIG_HEAD; the reflog entry reads "merge: ORIG_HEAD".
  GC_TRY(check(git_reference_create(out(orig_head), repository, "ORIG_HEAD", &before, /*force=*/1, "merge: ORIG_HEAD"),
               "write ORIG_HEAD"));
  return {};
}

util::Result<std::string> fast_forward(git_repository* repository, const std::string& repo_path,
                                       const git_commit* target, const std::string& name) {
  ReferencePtr head;
  GC_TRY(check(git_repository_head(out(head), repository)));
  // git_repository_head returns the resolved reference, so its target is the commit HEAD was on.
  const git_oid before = *git_reference_target(head.get());
  // The checkout comes first, so a refused checkout moves neither ORIG_HEAD nor the branch.
  GC_TRY(checkout_tree_safely(repository, reinterpret_cast<const git_object*>(target), "merge", "merge " + name));
  GC_TRY(remember_orig_head(repository, before));
  const std::string log = fmt::format("merge {}: Fast-forward", name);
  // A branch moves with a reflog entry such as "merge topic: Fast-forward"; a detached HEAD is set
  // to the target directly.
  if (git_reference_is_branch(head.get())) {
    ReferencePtr moved;
    GC_TRY(check(git_reference_set_target(out(moved), head.get(), git_commit_id(target), log.c_str()),
                 "move " + std::string(git_reference_shorthand(head.get()))));
  } else {
    GC_TRY(check(git_repository_set_head_detached(repository, git_commit_id(target))));
  }
  SignaturePtr committer;
  // post-merge runs only when a default identity and the hooks can be found; all failures here are
  // ignored and cleared, as the fast-forward is already done.
  if (git_signature_default(out(committer), repository) == 0) {
    if (auto hooks = commit_hooks(repository, repo_path, *committer)) (void)run_hook(*hooks, "post-merge", {"0"});
  }
  git_error_clear();
  return fmt::format("Fast-forwarded to {}", name);
}

}  // namespace

util::Result<std::string> merge_branch(const std::string& repo_path, const std::string& name) {
  auto repository = GC_TRY(open_repository(repo_path));
  git_repository* repo = repository.get();
  const CommitPtr head = GC_TRY(starting_point(repo, Kind::Merge));

  ReferencePtr branch;
  bool remote = false;
  // Local branches take precedence: "origin/topic" resolves as remote-tracking only when no local
  // branch has that name.
  if (git_branch_lookup(out(branch), repo, name.c_str(), GIT_BRANCH_LOCAL) < 0) {
    remote = git_branch_lookup(out(branch), repo, name.c_str(), GIT_BRANCH_REMOTE) == 0;
    git_error_clear();
    if (!remote) return util::fail(fmt::format("merge: {} - not something we can merge", name));
  }
  AnnotatedCommitPtr theirs;
  GC_TRY(check(git_annotated_commit_from_ref(out(theirs), repo, branch.get()), "merge " + name));
  CommitPtr their_commit;
  GC_TRY(check(git_commit_lookup(out(their_commit), repo, git_annotated_commit_id(theirs.get())), "merge " + name));

  const git_annotated_commit* heads[] = {theirs.get()};
  git_merge_analysis_t analysis{};
  git_merge_preference_t preference{};
  GC_TRY(check(git_merge_analysis(&analysis, &preference, repo, heads, 1), "merge " + name));
  if ((analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE) != 0) {
    // An up-to-date merge still records ORIG_HEAD, at HEAD's own commit.
    GC_TRY(remember_orig_head(repo, *git_commit_id(head.get())));
    return std::string("Already up to date.");
  }
  // Fast-forwards unless the preference forbids it (merge.ff=false); under fast-forward-only a
  // merge that cannot fast-forward is refused next.
  if ((analysis & GIT_MERGE_ANALYSIS_FASTFORWARD) != 0 && (preference & GIT_MERGE_PREFERENCE_NO_FASTFORWARD) == 0)
    return fast_forward(repo, repo_path, their_commit.get(), name);
  if ((preference & GIT_MERGE_PREFERENCE_FASTFORWARD_ONLY) != 0)
    return util::fail("Not possible to fast-forward, aborting.");

  IndexPtr result;
  // Null options give libgit2's default merge. This result exists only in memory and serves the
  // refusal check before git_merge writes anything.
  GC_TRY(check(git_merge_commits(out(result), repo, head.get(), their_commit.get(), nullptr), "merge " + name));
  GC_TRY(refuse_over_local_changes(repo, head.get(), result.get(), Kind::Merge));

  // git leaves " into main" and " into master" out (merge.suppressDest's
  // default).
  const std::string destination = head_name(repo);
  std::string message = fmt::format("Merge {}branch '{}'", remote ? "remote-tracking " : "", name);
  // "Merge remote-tracking branch 'origin/topic' into dev\n" on dev; on main just "Merge branch
  // 'topic'\n". A detached HEAD gives " into HEAD".
  if (destination != "main" && destination != "master") message += " into " + destination;
  message += "\n";

  Labels labels;
  labels.theirs = name;
  const git_checkout_options checkout = checkout_with(labels);
  GC_TRY(check(git_merge(repo, heads, 1, nullptr, &checkout), "merge " + name));
  // libgit2 marks every merge as one made with --no-ff; git leaves it empty.
  GC_TRY(write_file(git_dir_file(repo, "MERGE_MODE"), ""));
  const auto conflicts = GC_TRY(write_merge_message(repo, message));
  if (!conflicts.empty()) return stopped("Merging " + name, conflicts);

  const git_commit* parents[] = {head.get(), their_commit.get()};
  // The parents are HEAD first, then the merged branch; a null author makes the committer the
  // author.
  GC_TRY(commit_result(repo, repo_path, Kind::Merge, message, parents, nullptr));
  return fmt::format("Merged {} into {}", name, destination);
}

util::Result<std::string> revert_commit(const std::string& repo_path, const std::string& id) {
  // The whole revert flow is in pick.
  return pick(repo_path, id, Kind::Revert);
}

util::Result<std::string> cherry_pick_commit(const std::string& repo_path, const std::string& id) {
  // The whole cherry-pick flow is in pick.
  return pick(repo_path, id, Kind::CherryPick);
}

}  // namespace repo
