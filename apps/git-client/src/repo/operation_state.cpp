/*
 * Reads and clears the state git leaves in the Git directory when a merge, cherry-pick or revert
 * stops for the user. read_operation_state decides which operation is in progress by which
 * pseudo-reference file exists, and describe_operation turns that state into a line naming
 * branches or commit titles. prepared_message and conflicted_paths supply the message and unmerged
 * paths for the next commit, and finish_operation removes the files once that commit is made. The
 * helpers that only describe things clear libgit2's error and fall back to a default rather than
 * failing.
 */
#include "repo/operation_state.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <system_error>

#include "repo/git.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

namespace fs = std::filesystem;

// git_repository_path gives the Git directory itself, so names such as MERGE_HEAD are joined
// directly onto it.
fs::path git_dir(git_repository* repository) { return fs::path(git_repository_path(repository)); }

bool exists_in_git_dir(git_repository* repository, const char* name) {
  // The error_code overload keeps a failed check from throwing; such a failure reads as absent.
  std::error_code ec;
  return fs::exists(git_dir(repository) / name, ec);
}

// The id a pseudo-reference such as CHERRY_PICK_HEAD names.
util::Result<git_oid> pseudo_reference(git_repository* repository, const char* name) {
  git_oid id;
  // The name is resolved as a reference, so the file must hold a readable id; otherwise the error
  // reads "read " plus the name.
  GC_TRY(check(git_reference_name_to_id(&id, repository, name), std::string("read ") + name));
  return id;
}

// Callback for git_repository_mergehead_foreach: the payload is the vector of merge heads, and
// returning 0 lets the walk go on to the next id.
int collect_merge_head(const git_oid* id, void* payload) {
  static_cast<std::vector<git_oid>*>(payload)->push_back(*id);
  return 0;
}

// How a commit is named to the user: a local branch that points at it, else
// a remote-tracking branch, else a tag, else its short id.
std::string name_of(git_repository* repository, const git_oid& id) {
  std::string branch, remote, tag;
  ReferenceIteratorPtr iterator;
  if (git_reference_iterator_new(out(iterator), repository) == 0) {
    ReferencePtr ref;
    while (git_reference_next(out(ref), iterator.get()) == 0) {
      // Each kind fills its slot only once, with the first matching reference the iterator yields;
      // a reference of any other kind gets no slot.
      std::string* slot = git_reference_is_branch(ref.get())   ? &branch
                          : git_reference_is_remote(ref.get()) ? &remote
                          : git_reference_is_tag(ref.get())    ? &tag
                                                               : nullptr;
      if (slot == nullptr || !slot->empty()) continue;
      ObjectPtr target;
      // Peeling lets annotated tags count by the commit they reach; a reference that reaches no
      // commit is skipped.
      if (git_reference_peel(out(target), ref.get(), GIT_OBJECT_COMMIT) < 0) continue;
      if (git_oid_equal(git_object_id(target.get()), &id))
        *slot = util::lossy_utf8(git_reference_shorthand(ref.get()));
    }
  }
  // Failed lookups inside the loop, and the iterator's end, leave libgit2 errors that must not
  // reach the caller.
  git_error_clear();
  // The order of this list sets the preference: branch over remote-tracking branch over tag.
  for (const std::string* name : {&branch, &remote, &tag})
    if (!name->empty()) return *name;
  return short_id(id);
}

// The short id and summary of a commit: "abc1234: Fix the frobnicator".
std::string commit_title(git_repository* repository, const git_oid& id) {
  std::string title = short_id(id);
  CommitPtr commit;
  // When the commit cannot be loaded or its summary is empty, the title is the short id alone.
  if (git_commit_lookup(out(commit), repository, &id) == 0) {
    if (const char* summary = git_commit_summary(commit.get()); summary && *summary)
      title += ": " + util::lossy_utf8(summary);
  }
  git_error_clear();
  return title;
}

std::string head_name(git_repository* repository) {
  ReferencePtr head;
  // An unborn or unreadable HEAD is named plainly as HEAD.
  if (git_repository_head(out(head), repository) < 0) {
    git_error_clear();
    return "HEAD";
  }
  if (git_reference_is_branch(head.get())) return util::lossy_utf8(git_reference_shorthand(head.get()));
  return "detached HEAD";
}

char comment_char(git_repository* repository) {
  ConfigPtr config;
  if (git_repository_config_snapshot(out(config), repository) < 0) {
    git_error_clear();
    return '#';
  }
  GitBuf value;
  if (git_config_get_string_buf(value.get(), config.get(), "core.commentchar") < 0) {
    git_error_clear();
    return '#';
  }
  // Only a one-byte value is used; an empty or longer value falls back to '#'.
  return value.view().size() == 1 ? value.view().front() : '#';
}

// git leaves the sequencer's directory in place while picks remain, and
// removes it with the commit of the last one.
bool sequencer_is_done(git_repository* repository) {
  std::ifstream todo(git_dir(repository) / "sequencer" / "todo", std::ios::binary);
  if (!todo) return false;
  const std::string text((std::istreambuf_iterator<char>(todo)), std::istreambuf_iterator<char>());
  const std::size_t eol = text.find('\n');
  return eol == std::string::npos || eol + 1 == text.size();
}

}  // namespace

util::Result<OperationState> read_operation_state(git_repository* repository) {
  OperationState state;
  // A MERGE_HEAD wins even when a pick or revert head also exists; with none of the files the
  // state keeps kind None and no ids.
  if (exists_in_git_dir(repository, "MERGE_HEAD")) {
    state.kind = RepoOperation::Merge;
    // Each id listed in MERGE_HEAD is appended to merge_heads by collect_merge_head, keeping the
    // file's order.
    GC_TRY(check(git_repository_mergehead_foreach(repository, git_callback<collect_merge_head>, &state.merge_heads),
                 "read MERGE_HEAD"));
  } else if (exists_in_git_dir(repository, "CHERRY_PICK_HEAD")) {
    state.kind = RepoOperation::CherryPick;
    state.picked = GC_TRY(pseudo_reference(repository, "CHERRY_PICK_HEAD"));
  } else if (exists_in_git_dir(repository, "REVERT_HEAD")) {
    state.kind = RepoOperation::Revert;
    state.picked = GC_TRY(pseudo_reference(repository, "REVERT_HEAD"));
  }
  return state;
}

std::string describe_operation(git_repository* repository, const OperationState& state) {
  switch (state.kind) {
    case RepoOperation::None: return {};
    case RepoOperation::Merge: {
      std::string names;
      for (const git_oid& id : state.merge_heads) {
        if (!names.empty()) names += ", ";
        names += name_of(repository, id);
      }
      // With merge heads A and B while on main this gives "Merging A, B into main"; an empty
      // MERGE_HEAD still names the file.
      return "Merging " + (names.empty() ? std::string("MERGE_HEAD") : names) + " into " + head_name(repository);
    }
    // picked is dereferenced unchecked: a state of kind CherryPick or Revert must carry it, as
    // read_operation_state's does.
    case RepoOperation::CherryPick: return "Cherry-picking " + commit_title(repository, *state.picked);
    case RepoOperation::Revert: return "Reverting " + commit_title(repository, *state.picked);
  }
  return {};
}

std::string prepared_message(git_repository* repository) {
  GitBuf raw;
  // A missing MERGE_MSG is not an error here; any failure gives the empty message.
  if (git_repository_message(raw.get(), repository) < 0) {
    git_error_clear();
    return {};
  }
  // The cleanup git applies to a message edited in the editor.
  GitBuf cleaned;
  // Copied into a std::string to hand git_message_prettify a NUL-terminated string.
  const std::string text(raw.view());
  if (git_message_prettify(cleaned.get(), text.c_str(), /*strip_comments=*/1, comment_char(repository)) < 0) {
    git_error_clear();
    return {};
  }
  return std::string(util::trim(util::lossy_utf8(cleaned.view())));
}

std::vector<std::string> conflicted_paths(git_index* index) {
  std::vector<std::string> paths;
  IndexConflictIteratorPtr iterator;
  if (git_index_conflict_iterator_new(out(iterator), index) < 0) {
    git_error_clear();
    return paths;
  }
  const git_index_entry *ancestor = nullptr, *ours = nullptr, *theirs = nullptr;
  while (git_index_conflict_next(&ancestor, &ours, &theirs, iterator.get()) == 0) {
    // A conflict may lack a side, such as the ancestor of a file added on both sides; the path
    // comes from whichever entry exists.
    const git_index_entry* any = ours ? ours : theirs ? theirs : ancestor;
    if (any == nullptr) continue;
    std::string path = util::lossy_utf8(any->path);
    // The iterator yields conflicts in index order, so comparing with the last path kept drops
    // repeats.
    if (paths.empty() || paths.back() != path) paths.push_back(std::move(path));
  }
  git_error_clear();
  return paths;
}

util::Result<void> finish_operation(git_repository* repository) {
  const fs::path dir = git_dir(repository);
  // Must be read before the loop below removes CHERRY_PICK_HEAD and REVERT_HEAD.
  const bool picking = exists_in_git_dir(repository, "CHERRY_PICK_HEAD") || exists_in_git_dir(repository, "REVERT_HEAD");
  for (const char* name :
       {"CHERRY_PICK_HEAD", "REVERT_HEAD", "MERGE_HEAD", "MERGE_MSG", "MERGE_MODE", "SQUASH_MSG", "AUTO_MERGE"}) {
    std::error_code ec;
    // A file that is not there is no error here, so only a failure to delete an existing file
    // stops the rest.
    fs::remove(dir / name, ec);
    if (ec) return util::fail(std::string("remove ") + name + ": " + ec.message());
  }
  if (picking && sequencer_is_done(repository)) {
    std::error_code ec;
    fs::remove_all(dir / "sequencer", ec);
    if (ec) return util::fail("remove sequencer: " + ec.message());
  }
  return {};
}

}  // namespace repo
