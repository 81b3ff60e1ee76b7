#pragma once

// One owning handle per libgit2 object type, and the adaptor that lets a
// libgit2 function write its new object straight into one. Every Git
// operation of the program, in repo and in the transports, holds libgit2's
// objects through these.

#include <git2.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "util/c_handle.hpp"

namespace git {

template <class T, void (*Free)(T*)>
using GitHandle = util::CHandle<T, Free>;

using IndexPtr = GitHandle<git_index, git_index_free>;
using ReferencePtr = GitHandle<git_reference, git_reference_free>;
using ReferenceIteratorPtr = GitHandle<git_reference_iterator, git_reference_iterator_free>;
using ObjectPtr = GitHandle<git_object, git_object_free>;
using CommitPtr = GitHandle<git_commit, git_commit_free>;
using TreePtr = GitHandle<git_tree, git_tree_free>;
using TreeEntryPtr = GitHandle<git_tree_entry, git_tree_entry_free>;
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
using IndexConflictIteratorPtr = GitHandle<git_index_conflict_iterator, git_index_conflict_iterator_free>;

// The out-parameter of a libgit2 function that creates an object, bound to
// the handle that will own it (see out()). It hands the function a pointer of
// its own, and when the call's full expression ends the handle takes what the
// function wrote there. The handle keeps what it held until then, so the same
// call may still read it (`git_commit_parent(out(commit), commit.get(), 0)`),
// and a call that wrote nothing, as a failing one does, leaves it unchanged.
// Elsewhere in that expression the handle therefore still holds its old
// value: `call(out(p)) == 0 && p != nullptr` tests the old one, so such a
// test goes in the next statement.
template <class Handle, class Raw>
class OutParam {
public:
  explicit OutParam(Handle& handle) noexcept : handle_(handle) {}
  OutParam(const OutParam&) = delete;
  OutParam& operator=(const OutParam&) = delete;
  ~OutParam() {
    if (raw_ != nullptr) handle_.reset(reinterpret_cast<typename Handle::pointer>(raw_));
  }
  // Only the temporary made by out() converts, so the pointer cannot outlive it.
  operator Raw**() && noexcept { return &raw_; }

private:
  Handle& handle_;
  Raw* raw_ = nullptr;
};

// `handle` as the out-parameter of a libgit2 creation function, like C++23's
// std::out_ptr (which g++ 12 lacks), except that the handle is not emptied
// before the call:
//   CommitPtr commit;
//   GC_TRY(check(git_commit_lookup(out(commit), repository, &id)));
// `Raw` names the type the function writes when it differs from the handle's:
// a peel to a known type writes a git_object (`out<git_object>(commit)`).
template <class Raw = void, class Handle>
[[nodiscard]] auto out(Handle& handle) noexcept {
  using Element = typename Handle::element_type;
  using Written = std::conditional_t<std::is_void_v<Raw>, Element, Raw>;
  static_assert(std::is_same_v<Written, Element> || std::is_same_v<Written, git_object>,
                "only a peeled git_object may be written into a handle of another type");
  return OutParam<Handle, Written>(handle);
}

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

// The first seven characters of the lowercase hexadecimal form of an id.
[[nodiscard]] std::string short_id(const git_oid& id);
[[nodiscard]] std::string full_id(const git_oid& id);

}  // namespace git
