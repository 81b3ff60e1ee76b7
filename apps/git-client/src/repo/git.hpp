#pragma once

// What repo adds to the git adapter (git/): the process-wide library
// initialisation, which registers repo's filter driver and reads git's
// configuration variables, and the repository handle, whose deleter ends
// repo's filter processes. Both know repo, so they live here, not below it.

#include <git2.h>

#include "git/error.hpp"
#include "git/handles.hpp"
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

// Frees a repository handle after ending the long-running filter processes
// started for it (repo/filters.hpp): those live as long as the handle. That is
// why the repository's handle is repo's own rather than the git adapter's.
void free_repository(git_repository* repository);

using RepositoryPtr = git::GitHandle<git_repository, free_repository>;

// repo's operations are written against the adapter's names unqualified.
using git::check;
using git::full_id;
using git::git_callback;
using git::GitBuf;
using git::GitStrArray;
using git::last_git_error;
using git::out;
using git::record_callback_failure;
using git::short_id;

using git::AnnotatedCommitPtr;
using git::BlobPtr;
using git::BranchIteratorPtr;
using git::CommitPtr;
using git::ConfigEntryPtr;
using git::ConfigIteratorPtr;
using git::ConfigPtr;
using git::DiffPtr;
using git::IndexConflictIteratorPtr;
using git::IndexPtr;
using git::ObjectPtr;
using git::OdbObjectPtr;
using git::OdbPtr;
using git::PatchPtr;
using git::ReferenceIteratorPtr;
using git::ReferencePtr;
using git::ReflogPtr;
using git::RefspecPtr;
using git::RemotePtr;
using git::RevwalkPtr;
using git::SignaturePtr;
using git::StatusListPtr;
using git::TagPtr;
using git::TreePtr;

}  // namespace repo
