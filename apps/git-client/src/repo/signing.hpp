#pragma once

// Commit creation with the signature git adds when commit.gpgSign is set:
// OpenPGP through gpg (gpg.program, the key from user.signingKey or the
// committer's "name <email>"), X.509 through gpgsm, or SSH through
// "ssh-keygen -Y sign -n git" with the key file or the agent's literal key
// named by user.signingKey. The signature goes into the "gpgsig" header, so
// git verify-commit accepts it.

#include <git2.h>

#include <span>
#include <string>

#include "util/error.hpp"

namespace repo {

// Creates the commit of `tree` with `parents` (the first is HEAD's commit, if
// any), `author`, `committer` and `message` as given, signed
// when the configuration asks for it, and moves HEAD to it: the branch HEAD
// names (born when unborn) or a detached HEAD itself, with the reflog entry
// "commit: <summary>" ("commit (initial)", "commit (merge)" as the parents
// say). Fails with "create commit" when the commit or the update of HEAD
// fails (for example because HEAD moved since it was read); with the reason
// when signing fails ("gpg failed to sign the data: " + what gpg said,
// "user.signingKey needs to be set for ssh signing", ...), and then nothing
// is changed. With `amended` (HEAD's commit, being replaced) HEAD moves only
// while it still names that commit, with the reflog entry
// "commit (amend): <summary>".
[[nodiscard]] util::Result<git_oid> create_commit(git_repository* repository, const git_signature& author,
                                                  const git_signature& committer,
                                                  const std::string& message, const git_tree* tree,
                                                  std::span<const git_commit* const> parents,
                                                  const git_oid* amended = nullptr);

}  // namespace repo
