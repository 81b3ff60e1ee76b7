#pragma once

// The thin layer over libgit2 that every Git operation stands on: one owning
// handle per libgit2 object type, the process-wide library initialisation, and
// the reading of libgit2's last error into an Error value.

#include <git2.h>

#include <memory>
#include <string>
#include <string_view>

#include "util/c_callback.hpp"
#include "util/c_handle.hpp"
#include "util/error.hpp"

namespace repo {

// Initialises libgit2 on first use; later calls do nothing. Every function that
// touches libgit2 calls it first, so no caller needs to remember. The first
// call also honours GIT_CONFIG_NOSYSTEM, GIT_CONFIG_SYSTEM and
// GIT_CONFIG_GLOBAL as git does, which libgit2 itself does not.
void ensure_libgit2();

// Adds the files named by GIT_CONFIG_SYSTEM (unless GIT_CONFIG_NOSYSTEM) and
// GIT_CONFIG_GLOBAL to a freshly opened repository's configuration, at the
// levels git reads them. Every repository handle the program opens goes
// through it. Fails when a named file exists but cannot be read.
[[nodiscard]] util::Result<void> add_environment_config(git_repository* repository);

template <class T, void (*Free)(T*)>
using GitHandle = util::CHandle<T, Free>;

// Frees a repository handle after ending the long-running filter processes
// started for it (repo/filters.hpp): those live as long as the handle.
void free_repository(git_repository* repository);

using RepositoryPtr = GitHandle<git_repository, free_repository>;
using IndexPtr = GitHandle<git_index, git_index_free>;
using ReferencePtr = GitHandle<git_reference, git_reference_free>;
using ReferenceIteratorPtr = GitHandle<git_reference_iterator, git_reference_iterator_free>;
using ObjectPtr = GitHandle<git_object, git_object_free>;
using CommitPtr = GitHandle<git_commit, git_commit_free>;
using TreePtr = GitHandle<git_tree, git_tree_free>;
using TagPtr = GitHandle<git_tag, git_tag_free>;
using BlobPtr = GitHandle<git_blob, git_blob_free>;
using SignaturePtr = GitHandle<git_signature, git_signature_free>;
using ConfigPtr = GitHandle<git_config, git_config_free>;
using StatusListPtr = GitHandle<git_status_list, git_status_list_free>;
using DiffPtr = GitHandle<git_diff, git_diff_free>;
using PatchPtr = GitHandle<git_patch, git_patch_free>;
using RevwalkPtr = GitHandle<git_revwalk, git_revwalk_free>;
using BranchIteratorPtr = GitHandle<git_branch_iterator, git_branch_iterator_free>;
using RemotePtr = GitHandle<git_remote, git_remote_free>;
using AnnotatedCommitPtr = GitHandle<git_annotated_commit, git_annotated_commit_free>;
using RefspecPtr = GitHandle<git_refspec, git_refspec_free>;
using ConfigIteratorPtr = GitHandle<git_config_iterator, git_config_iterator_free>;
using ConfigEntryPtr = GitHandle<git_config_entry, git_config_entry_free>;
using ReflogPtr = GitHandle<git_reflog, git_reflog_free>;
using OdbPtr = GitHandle<git_odb, git_odb_free>;
using OdbObjectPtr = GitHandle<git_odb_object, git_odb_object_free>;

// A git_buf that frees its memory.
class GitBuf {
public:
  GitBuf() = default;
  GitBuf(const GitBuf&) = delete;
  GitBuf& operator=(const GitBuf&) = delete;
  ~GitBuf() { git_buf_dispose(&buf_); }
  git_buf* get() { return &buf_; }
  [[nodiscard]] std::string_view view() const { return buf_.ptr ? std::string_view(buf_.ptr, buf_.size) : std::string_view(); }

private:
  git_buf buf_ = GIT_BUF_INIT;
};

// A git_strarray that frees its strings.
class GitStrArray {
public:
  GitStrArray() = default;
  GitStrArray(const GitStrArray&) = delete;
  GitStrArray& operator=(const GitStrArray&) = delete;
  ~GitStrArray() { git_strarray_dispose(&arr_); }
  git_strarray* get() { return &arr_; }
  [[nodiscard]] std::size_t size() const { return arr_.count; }
  [[nodiscard]] const char* operator[](std::size_t i) const { return arr_.strings[i]; }

private:
  git_strarray arr_{nullptr, 0};
};

// The text of a libgit2 error as the interface shows it: the message; then,
// unless the class is none, "; class=" name " (" number ")"; then, unless the
// code is the generic error, "; code=" name " (" number ")".
[[nodiscard]] std::string format_git_error(std::string_view message, int error_class, int code);

// Names used by format_git_error; "Unknown" for a number libgit2 may add later.
[[nodiscard]] std::string_view git_error_class_name(int error_class);
[[nodiscard]] std::string_view git_error_code_name(int code);

// Reads libgit2's last error for this thread right after a call failed with
// `code`. When libgit2 set no error the message says so rather than inventing one.
[[nodiscard]] util::Error last_git_error(int code);

// Runs a libgit2 call's return code through last_git_error; success is 0 or more.
[[nodiscard]] inline util::Result<void> check(int code) {
  if (code < 0) return std::unexpected(last_git_error(code));
  return {};
}
[[nodiscard]] inline util::Result<void> check(int code, std::string context) {
  if (code < 0) return std::unexpected(last_git_error(code).context(std::move(context)));
  return {};
}

// Makes `what` libgit2's current error, of the callback class, for a
// callback that failed.
void record_callback_failure(const char* what);

// `Fn` as a libgit2 callback: an exception inside it becomes GIT_EUSER with
// the exception's text as libgit2's error, instead of unwinding into libgit2.
template <auto Fn>
inline constexpr auto git_callback = util::c_callback<Fn, GIT_EUSER, &record_callback_failure>;

// The first seven characters of the lowercase hexadecimal form of an id.
[[nodiscard]] std::string short_id(const git_oid& id);
[[nodiscard]] std::string full_id(const git_oid& id);

}  // namespace repo
