#pragma once

// The network operations: fetch from a remote, pull the current branch by
// fast-forward only, and push the current branch to the branch of the same
// name. They run on the remote worker's thread, open their own handles and
// keep nothing between calls. Before libgit2 touches the network they make
// sure our transports are registered and leave the repository's
// configuration as the thread's repository context for the transports.

#include <git2.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace repo {

// The remote to talk to: `name` when it is configured ("no remote named " +
// name otherwise); without a name "origin" when configured, else the first
// remote; "no remotes configured" when there is none. Remote names that are
// not UTF-8 are never chosen.
[[nodiscard]] util::Result<std::string> select_remote(git_repository* repository, const std::optional<std::string>& name);

// Set from another thread to stop a fetch, pull or push early: libgit2 then
// stops at its next progress report, which come often while a pack moves, and
// removes what it had written so far. The operation fails with "remote
// operation cancelled".
using CancelFlag = std::atomic<bool>;

struct Fetched {
  std::string remote;  // the name of the remote fetched from
  // What moved, for the status line: "origin: 3 new commits on main, new
  // branch topic, 1 new tag", or "Already up to date".
  std::string summary;
};

// Fetches the remote's configured refspecs, updating its remote-tracking
// branches. Failures of the fetch itself come under "git fetch " + remote.
[[nodiscard]] util::Result<Fetched> fetch(const std::string& path, const std::optional<std::string>& remote,
                                          const CancelFlag* cancel = nullptr);

// Fetches, then fast-forwards the current branch to its upstream. Never
// merges: a branch that has diverged fails with "non-fast-forward: " + branch
// + " has diverged from its upstream", and local changes that the
// fast-forward would overwrite fail with "cannot pull over local changes";
// in both cases the branch does not move. Returns the fetch's summary with
// what the branch did: "…; main fast-forwarded by 3 commits", or "Already
// up to date" when nothing moved at all.
[[nodiscard]] util::Result<std::string> pull(const std::string& path, const std::optional<std::string>& remote,
                                              const CancelFlag* cancel = nullptr);

// Whether a push also makes the pushed branch the local branch's upstream,
// as `git push -u` does.
enum class Track : bool { No, Yes };

// Pushes the current branch to the branch of the same name on the remote,
// never forced, whatever the branch's upstream is. A reference the server
// refuses fails with "remote rejected " + reference + ": " + the server's
// status, under "git push " + remote + " " + branch. With Track::Yes the
// branch's `branch.<name>.remote` and `branch.<name>.merge` are then set to
// the remote and refs/heads/<name>. Returns "Pushed main to origin" (with
// ", tracking origin/main" when it tracked).
// With `local_branch` that branch is pushed instead of the current one (and
// tracked with Track::Yes), as `git push -u <remote> <branch>` does; "no such
// local branch " + name when there is none.
[[nodiscard]] util::Result<std::string> push(const std::string& path, const std::optional<std::string>& remote,
                                              const CancelFlag* cancel = nullptr, Track track = Track::No,
                                              const std::optional<std::string>& local_branch = std::nullopt);

// Pushes tag `tag` to the tag of the same name on the remote, as `git push
// <remote> refs/tags/<tag>` does, never forced; "tag '<tag>' not found."
// when there is none, a refusal as push's. Returns "Pushed tag <tag> to
// <remote>".
[[nodiscard]] util::Result<std::string> push_tag(const std::string& path, const std::optional<std::string>& remote,
                                                  const std::string& tag, const CancelFlag* cancel = nullptr);

// The summary of a fetch from `remote` whose reference updates were
// `updates`, counted in `repository`: exposed for its tests.
struct TipUpdate {
  std::string refname;
  git_oid before{};  // zero for a new reference
  git_oid after{};   // zero for a removed one
};
[[nodiscard]] std::string fetch_summary(git_repository* repository, const std::string& remote,
                                        const std::vector<TipUpdate>& updates);

// Registers the network transports with libgit2 and returns the outcome of
// that one registration, the same on every call.
using TransportRegistration = util::Result<void> (*)();

// Installs the registration that fetch, pull and push run before libgit2
// touches the network. repo knows no transport itself: the program's entry
// installs transport::register_transports before any operation starts.
// Without one installed, those operations fail with "no network transports
// registered".
void set_transport_registration(TransportRegistration registration);

// What the credentials callback remembers during one fetch or push: every
// kind of credential is offered at most once, so a server that keeps
// refusing ends the operation instead of asking forever.
struct CredentialAttempts {
  git_config* config = nullptr;  // borrowed, for credential helpers and credential.username
  bool tried_userpass = false;
  bool tried_ssh_key = false;
  bool tried_username = false;
  bool tried_default = false;
};

// libgit2's credentials callback; `payload` is a CredentialAttempts. Fails
// with "authentication failed: configure a Git credential helper or SSH
// agent" once nothing allowed is left to try.
int credentials_callback(git_credential** out, const char* url, const char* username_from_url,
                         unsigned int allowed_types, void* payload);

}  // namespace repo
