/*
 * Runs fetch, pull, push and tag push against a repository's remotes through libgit2. Each opens
 * the repository at `path`, picks a remote with select_remote, and makes the network call with the
 * transports installed by set_transport_registration. That call carries a credential callback and
 * progress callbacks that poll a cancel flag. One Payload record carries the credential attempts,
 * the first push rejection and the fetched tip updates to every callback. Fetch turns the tip
 * updates into a one-line summary, pull then only fast-forwards the current branch to its
 * upstream, and push can record the upstream once the push has succeeded.
 */
#include "repo/remote.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "repo/filters.hpp"
#include "transport/credentials.hpp"
#include "repo/git.hpp"
#include "repo/index_write.hpp"
#include "repo/open.hpp"
#include "repo/ref_operations.hpp"
#include "transport/context.hpp"
#include "util/outside_text.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

// Set as the error message when credentials_callback has no allowed credential kind left to try.
constexpr const char* kAuthenticationFailed = "authentication failed: configure a Git credential helper or SSH agent";

// Returns the repository's configuration as an owned handle, or libgit2's error.
util::Result<ConfigPtr> repository_config(git_repository* repository) {
  ConfigPtr config;
  GC_TRY(check(git_repository_config(out(config), repository)));
  return config;
}

util::Result<RemotePtr> lookup_remote(git_repository* repository, const std::string& name) {
  RemotePtr remote;
  GC_TRY(check(git_remote_lookup(out(remote), repository, name.c_str())));
  return remote;
}

// A list of strings that libgit2 reads as a git_strarray; it borrows the
// strings, which must outlive it.
class StrArrayView {
public:
  // array_.strings is taken only after the loop, so later push_backs cannot move it; an empty list
  // gives count 0.
  explicit StrArrayView(const std::vector<std::string>& strings) {
    pointers_.reserve(strings.size());
    for (const std::string& s : strings) pointers_.push_back(const_cast<char*>(s.c_str()));
    array_.strings = pointers_.data();
    array_.count = pointers_.size();
  }
  const git_strarray* get() const { return &array_; }

private:
  std::vector<char*> pointers_;
  git_strarray array_{};
};

// The current branch's short name (empty when it is not UTF-8), or the
// failure for a HEAD that is missing or detached.
util::Result<std::string> current_branch(git_repository* repository, const char* missing_context, const char* detached) {
  ReferencePtr head;
  GC_TRY(check(git_repository_head(out(head), repository), missing_context));
  // A detached HEAD is not a branch reference, so it fails with `detached` rather than naming a
  // commit.
  if (!git_reference_is_branch(head.get())) return util::fail(detached);
  // A short name that is not valid UTF-8 comes back as the empty string.
  return util::strict_utf8(git_reference_shorthand(head.get())).value_or("");
}

// Starts null, so every fetch and push fails with "no network transports registered" until
// set_transport_registration stores a function; the release store pairs with the acquire load in
// ensure_transports.
constinit std::atomic<TransportRegistration> installed_registration{nullptr};

// The registration's failure comes back as its message alone.
util::Result<void> ensure_transports() {
  ensure_libgit2();
  const TransportRegistration registration = installed_registration.load(std::memory_order_acquire);
  if (registration == nullptr) return util::fail("no network transports registered");
  // The registration is called again on every fetch and push, not once.
  return registration();
}

// The user name and password that the credential helpers configured for
// `url` give, asked the way the HTTP transport asks them after a 401 (with the
// same five-second budget); nothing when they give none or fail.
std::optional<transport::BasicCredentials> ask_credential_helpers(git_config* config, const char* url) {
  if (config == nullptr || url == nullptr) return std::nullopt;
  auto scope = transport::credential_scope(config, url);
  // Both a failed scope lookup and a scope with nothing in it end with no credentials.
  if (!scope || !*scope) return std::nullopt;
  // The deadline is five seconds from this call, not from the start of the operation.
  auto found = transport::lookup_credentials(**scope, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  if (!found) return std::nullopt;
  return *found;
}

// Holds only the first reference the server refused, so several rejections report one message.
struct PushRejection {
  std::optional<std::string> message;
};

int push_update_reference(const char* refname, const char* status, void* payload) {
  // A null status means the server accepted this reference.
  if (status == nullptr) return 0;
  auto& rejection = *static_cast<PushRejection*>(payload);
  // Both came from the server.
  const std::string reference = util::sanitize_outside_text(refname != nullptr ? refname : "");
  const std::string message = fmt::format("remote rejected {}: {}", reference, util::sanitize_outside_text(status));
  // Later rejections still fail the callback but keep the first message.
  if (!rejection.message) rejection.message = message;
  git_error_set_str(GIT_ERROR_NET, message.c_str());
  // GIT_EUSER stops the push; push_refspec then reports the kept message instead of libgit2's
  // error.
  return GIT_EUSER;
}

// libgit2 hands every callback of an operation the same payload, so all they
// need travels in one record.
struct Payload {
  CredentialAttempts* attempts;
  PushRejection* rejection;  // push only
  const CancelFlag* cancel;
  // Defaults to null so push's three-value initialiser leaves tip recording off.
  std::vector<TipUpdate>* updates = nullptr;  // fetch only
};

// Non-zero stops libgit2, which then unwinds and cleans up as after any failure.
int check_cancel(void* data) {
  const CancelFlag* cancel = static_cast<Payload*>(data)->cancel;
  // A null flag never cancels; otherwise a set flag stops the operation at its next progress
  // report.
  if (cancel == nullptr || !cancel->load(std::memory_order_acquire)) return 0;
  git_error_set_str(GIT_ERROR_NET, "remote operation cancelled");
  return GIT_EUSER;
}

int on_credentials(git_credential** out, const char* url, const char* user, unsigned int allowed, void* data) {
  // Every credential request of one operation shares the same attempts, so its tried_* flags
  // persist across retries.
  return credentials_callback(out, url, user, allowed, static_cast<Payload*>(data)->attempts);
}
int on_transfer_progress(const git_indexer_progress*, void* data) { return check_cancel(data); }
int on_sideband_progress(const char*, int, void* data) { return check_cancel(data); }
int on_push_update_reference(const char* refname, const char* status, void* data) {
  return push_update_reference(refname, status, static_cast<Payload*>(data)->rejection);
}
int on_push_transfer_progress(unsigned int, unsigned int, std::size_t, void* data) { return check_cancel(data); }
int on_pack_progress(int, std::uint32_t, std::uint32_t, void* data) { return check_cancel(data); }
// Records each reference fetch moved; a missing before or after stays the zero id, which
// fetch_summary reads as a new or a removed reference.
int on_update_tips(const char* refname, const git_oid* before, const git_oid* after, void* data) {
  auto* updates = static_cast<Payload*>(data)->updates;
  if (updates == nullptr || refname == nullptr) return 0;
  TipUpdate update{refname, {}, {}};
  if (before != nullptr) update.before = *before;
  if (after != nullptr) update.after = *after;
  updates->push_back(std::move(update));
  return 0;
}

// For example plural(1, "new tag", "new tags") gives "1 new tag" and plural(3, …) gives "3 new
// tags".
std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Credentials, and the progress reports that let a cancellation in.
void set_callbacks(git_remote_callbacks& callbacks, Payload& payload) {
  // fetch and push add their own callbacks after this; `payload` must outlive the libgit2 call.
  callbacks.credentials = git_callback<on_credentials>;
  callbacks.transfer_progress = git_callback<on_transfer_progress>;
  callbacks.sideband_progress = git_callback<on_sideband_progress>;
  callbacks.payload = &payload;
}

}  // namespace

void set_transport_registration(TransportRegistration registration) {
  installed_registration.store(registration, std::memory_order_release);
}

// Remote names that are not valid UTF-8 are dropped, so they can neither be matched nor chosen.
util::Result<std::string> select_remote(git_repository* repository, const std::optional<std::string>& name) {
  GitStrArray listed;
  GC_TRY(check(git_remote_list(listed.get(), repository)));
  std::vector<std::string> names;
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (auto text = util::strict_utf8(listed[i])) names.push_back(std::move(*text));

  const auto has = [&](const std::string& wanted) {
    return std::find(names.begin(), names.end(), wanted) != names.end();
  };
  if (name) {
    // An explicitly named remote must be listed; there is no fallback for it.
    if (has(*name)) return *name;
    return util::fail("no remote named " + *name);
  }
  // With no name, "origin" wins; otherwise the first remote in listed order is chosen.
  if (has("origin")) return std::string("origin");
  if (names.empty()) return util::fail("no remotes configured");
  return names.front();
}

// Each credential kind is offered at most once per operation, so a credential the server rejects
// moves on to the next kind instead of looping; once every allowed kind is spent it fails with
// GIT_EAUTH.
int credentials_callback(git_credential** out, const char* url, const char* username_from_url,
                         unsigned int allowed_types, void* payload) {
  auto& attempts = *static_cast<CredentialAttempts*>(payload);
  // An empty user name in the URL counts as none.
  const std::optional<std::string> url_user =
      username_from_url != nullptr && *username_from_url != '\0' ? std::optional<std::string>(username_from_url)
                                                                 : std::nullopt;

  if ((allowed_types & GIT_CREDENTIAL_USERPASS_PLAINTEXT) && !attempts.tried_userpass) {
    attempts.tried_userpass = true;
    // When the helpers give nothing, the same call falls through to the other allowed kinds.
    if (auto found = ask_credential_helpers(attempts.config, url))
      return git_credential_userpass_plaintext_new(out, found->username.c_str(), found->password.c_str());
  }
  if ((allowed_types & GIT_CREDENTIAL_SSH_KEY) && !attempts.tried_ssh_key) {
    attempts.tried_ssh_key = true;
    // The SSH agent is tried only with a user name from the URL; without one the kind is spent and
    // the call falls through.
    if (url_user) return git_credential_ssh_key_from_agent(out, url_user->c_str());
  }
  if ((allowed_types & GIT_CREDENTIAL_USERNAME) && !attempts.tried_username) {
    attempts.tried_username = true;
    std::optional<std::string> configured;
    if (attempts.config != nullptr) {
      ConfigEntryPtr entry;
      if (git_config_get_entry(git::out(entry), attempts.config, "credential.username") == 0) {
        configured = std::string(entry->value);
      } else {
        // A missing credential.username is not an error, so libgit2's error is cleared.
        git_error_clear();
      }
    }
    // The user name from the URL wins over the configured one.
    if (url_user) return git_credential_username_new(out, url_user->c_str());
    if (configured) return git_credential_username_new(out, configured->c_str());
  }
  if ((allowed_types & GIT_CREDENTIAL_DEFAULT) && !attempts.tried_default) {
    attempts.tried_default = true;
    return git_credential_default_new(out);
  }
  git_error_set_str(GIT_ERROR_NET, kAuthenticationFailed);
  return GIT_EAUTH;
}

// For remote "origin", main moved by 2 commits plus one new tag gives "origin: 2 new commits on
// main, 1 new tag"; no counted update gives "Already up to date".
std::string fetch_summary(git_repository* repository, const std::string& remote,
                          const std::vector<TipUpdate>& updates) {
  const std::string branch_prefix = "refs/remotes/" + remote + "/";
  std::vector<std::string> parts;
  std::size_t new_tags = 0;
  std::size_t moved_tags = 0;
  std::size_t branches = 0;
  constexpr std::size_t kNamedBranches = 4;  // the rest are counted
  for (const TipUpdate& update : updates) {
    const std::string_view ref = update.refname;
    if (ref.starts_with("refs/tags/")) {
      // A tag with a zero before id is new; a deleted tag, with a zero after id, is counted
      // nowhere.
      if (git_oid_is_zero(&update.before)) ++new_tags;
      else if (!git_oid_is_zero(&update.after)) ++moved_tags;
      continue;
    }
    // Only this remote's tracking branches are described, and its symbolic HEAD is skipped.
    if (!ref.starts_with(branch_prefix) || ref.ends_with("/HEAD")) continue;
    // The first four branches are named and the rest only counted: six branch updates give four
    // descriptions and "2 more branches".
    if (++branches > kNamedBranches) continue;
    const std::string branch = util::lossy_utf8(ref.substr(branch_prefix.size()));
    if (git_oid_is_zero(&update.after)) {
      parts.push_back("removed branch " + branch);
    } else if (git_oid_is_zero(&update.before)) {
      parts.push_back("new branch " + branch);
    } else {
      std::size_t ahead = 0, behind = 0;
      // ahead counts commits in the new tip that are not in the old one; behind > 0 means the old
      // tip is not an ancestor of the new one.
      if (git_graph_ahead_behind(&ahead, &behind, repository, &update.after, &update.before) < 0) {
        // When the count fails the branch is still reported, only without a number.
        git_error_clear();
        parts.push_back(branch + " updated");
      } else if (behind > 0) {
        parts.push_back(branch + " rewritten");  // a forced update upstream
      } else {
        parts.push_back(plural(ahead, "new commit", "new commits") + " on " + branch);
      }
    }
  }
  if (branches > kNamedBranches) parts.push_back(plural(branches - kNamedBranches, "more branch", "more branches"));
  if (new_tags > 0) parts.push_back(plural(new_tags, "new tag", "new tags"));
  if (moved_tags > 0) parts.push_back(plural(moved_tags, "tag", "tags") + " moved");
  if (parts.empty()) return "Already up to date";
  std::string text = util::lossy_utf8(remote) + ": ";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
  return text;
}

util::Result<Fetched> fetch(const std::string& path, const std::optional<std::string>& remote_name,
                            const CancelFlag* cancel) {
  RepositoryPtr repository = GC_TRY(open_repository(path));
  const std::string name = GC_TRY(select_remote(repository.get(), remote_name));
  RemotePtr remote = GC_TRY(lookup_remote(repository.get(), name));
  // This handle serves the credential callback; a second one is opened below for the transport
  // context.
  ConfigPtr credential_config = GC_TRY(repository_config(repository.get()));

  GitStrArray configured;
  GC_TRY(check(git_remote_get_fetch_refspecs(configured.get(), remote.get())));
  std::vector<std::string> refspecs;
  for (std::size_t i = 0; i < configured.size(); ++i)
    if (auto text = util::strict_utf8(configured[i])) refspecs.push_back(std::move(*text));

  ConfigPtr context_config = GC_TRY(repository_config(repository.get()));
  GC_TRY(ensure_transports());

  CredentialAttempts attempts{credential_config.get()};
  std::vector<TipUpdate> updates;
  Payload payload{&attempts, nullptr, cancel, &updates};
  git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
  set_callbacks(options.callbacks, payload);
  // Only fetch records tip updates; push leaves this callback unset.
  options.callbacks.update_tips = git_callback<on_update_tips>;
  const StrArrayView refspec_view(refspecs);
  int code = 0;
  {
    // The transport context is set only for the duration of the fetch call.
    transport::ContextGuard context(context_config.get());
    code = git_remote_fetch(remote.get(), refspec_view.get(), &options, nullptr);
  }
  // A failure is reported under "git fetch <name>".
  GC_TRY(check(code, "git fetch " + name));
  return Fetched{name, fetch_summary(repository.get(), name, updates)};
}

util::Result<std::string> pull(const std::string& path, const std::optional<std::string>& remote_name,
                               const CancelFlag* cancel) {
  const Fetched fetched = GC_TRY(fetch(path, remote_name, cancel));
  // fetch has closed its own handle, so pull opens the repository again.
  RepositoryPtr repository = GC_TRY(open_repository(path));
  const std::string branch =
      GC_TRY(current_branch(repository.get(), "no HEAD to pull into", "not on a branch — cannot pull"));

  ReferencePtr local;
  GC_TRY(check(git_branch_lookup(out(local), repository.get(), branch.c_str(), GIT_BRANCH_LOCAL)));
  ReferencePtr upstream;
  // A branch without a configured upstream fails here with a message naming it.
  GC_TRY(check(git_branch_upstream(out(upstream), local.get()), "branch " + branch + " has no upstream"));
  const git_oid* target = git_reference_target(upstream.get());
  // A symbolic upstream reference has no direct target.
  if (target == nullptr) return util::fail("upstream has no target");

  AnnotatedCommitPtr annotated;
  GC_TRY(check(git_annotated_commit_lookup(out(annotated), repository.get(), target)));
  git_merge_analysis_t analysis{};
  git_merge_preference_t preference{};
  const git_annotated_commit* heads[] = {annotated.get()};
  GC_TRY(check(git_merge_analysis(&analysis, &preference, repository.get(), heads, 1)));

  // Relies on fetch_summary's exact text for a fetch that changed nothing.
  const bool fetched_nothing = fetched.summary == "Already up to date";
  if (analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE)
    return fetched_nothing ? fetched.summary : fetched.summary + "; " + branch + " already up to date";
  // Only a fast-forward is done; a branch with its own commits fails and nothing is merged.
  if (!(analysis & GIT_MERGE_ANALYSIS_FASTFORWARD))
    return util::fail(fmt::format("non-fast-forward: {} has diverged from its upstream", branch));

  ReferencePtr branch_ref;
  GC_TRY(check(git_reference_lookup(out(branch_ref), repository.get(), ("refs/heads/" + branch).c_str())));
  ObjectPtr object;
  GC_TRY(check(git_object_lookup(out(object), repository.get(), target, GIT_OBJECT_ANY)));
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  // A safe checkout refuses to overwrite local changes, and that failure is reported as "cannot
  // pull over local changes".
  checkout.checkout_strategy = GIT_CHECKOUT_SAFE;
  GC_TRY(check_checkout_smudge(repository.get(), object.get(), checkout));
  GC_TRY(smudge_racily_clean_on_disk(repository.get()));
  GC_TRY(check(git_checkout_tree(repository.get(), object.get(), &checkout), "cannot pull over local changes"));
  // Read before the reference moves, so this is still the branch's old tip.
  const git_oid* before = git_reference_target(branch_ref.get());
  std::size_t ahead = 0, behind = 0;
  // ahead counts the commits the branch gains: an upstream three commits ahead gives "main
  // fast-forwarded by 3 commits".
  const bool counted = before != nullptr && git_graph_ahead_behind(&ahead, &behind, repository.get(), target, before) == 0;
  if (!counted) git_error_clear();
  ReferencePtr moved;
  // The branch moves only after the working tree is checked out, with "pull: fast-forward" as the
  // reflog message.
  GC_TRY(check(git_reference_set_target(out(moved), branch_ref.get(), target, "pull: fast-forward")));
  const std::string forwarded =
      counted ? branch + " fast-forwarded by " + plural(ahead, "commit", "commits") : branch + " fast-forwarded";
  // For example "origin: 3 new commits on main; main fast-forwarded by 3 commits".
  return fetched_nothing ? forwarded : fetched.summary + "; " + forwarded;
}

namespace {

// Pushes one refspec to remote `name`, never forced. A reference the server
// refuses fails with its status, under `context`.
util::Result<void> push_refspec(git_repository* repository, const std::string& name, const std::string& refspec,
                                const std::string& context, const CancelFlag* cancel) {
  RemotePtr remote = GC_TRY(lookup_remote(repository, name));
  ConfigPtr credential_config = GC_TRY(repository_config(repository));

  const std::vector<std::string> refspecs{refspec};
  ConfigPtr context_config = GC_TRY(repository_config(repository));
  GC_TRY(ensure_transports());

  CredentialAttempts attempts{credential_config.get()};
  PushRejection rejection;
  // updates stays null, so no tip updates are recorded for a push.
  Payload payload{&attempts, &rejection, cancel};
  git_push_options options = GIT_PUSH_OPTIONS_INIT;
  set_callbacks(options.callbacks, payload);
  options.callbacks.push_update_reference = git_callback<on_push_update_reference>;
  options.callbacks.push_transfer_progress = git_callback<on_push_transfer_progress>;
  options.callbacks.pack_progress = git_callback<on_pack_progress>;
  const StrArrayView refspec_view(refspecs);
  int code = 0;
  {
    transport::ContextGuard context_guard(context_config.get());
    code = git_remote_push(remote.get(), refspec_view.get(), &options);
  }
  // A server rejection replaces libgit2's error with the first "remote rejected …" message, under
  // `context`.
  if (code < 0 && rejection.message) {
    git_error_clear();
    return util::fail(util::Error(*rejection.message).context(context));
  }
  GC_TRY(check(code, context));
  return {};
}

}  // namespace

util::Result<std::string> push(const std::string& path, const std::optional<std::string>& remote_name,
                               const CancelFlag* cancel, Track track, const std::optional<std::string>& local_branch) {
  RepositoryPtr repository = GC_TRY(open_repository(path));
  std::string branch;
  if (local_branch) {
    ReferencePtr found;
    // An explicit branch only has to exist locally; HEAD is not consulted.
    GC_TRY(check(git_branch_lookup(out(found), repository.get(), local_branch->c_str(), GIT_BRANCH_LOCAL),
                 "no such local branch " + *local_branch));
    branch = *local_branch;
  } else {
    branch = GC_TRY(current_branch(repository.get(), "no HEAD to push", "not on a branch — cannot push"));
  }
  const std::string name = GC_TRY(select_remote(repository.get(), remote_name));
  // The refspec has no '+', so the push is not forced, and it uses the same name on both sides,
  // e.g. "refs/heads/main:refs/heads/main".
  GC_TRY(push_refspec(repository.get(), name, fmt::format("refs/heads/{}:refs/heads/{}", branch, branch),
                      "git push " + name + " " + branch, cancel));
  const std::string pushed = "Pushed " + branch + " to " + name;
  if (track == Track::No) return pushed;
  // The upstream is written only after a successful push, so a failure here reports that the push
  // itself went through.
  GC_TRY_CTX(record_upstream(repository.get(), branch, name, "refs/heads/" + branch),
             "pushed, but could not set the upstream of " + branch);
  // For example "Pushed main to origin, tracking origin/main".
  return pushed + ", tracking " + name + "/" + branch;
}

}  // namespace repo

namespace repo {

util::Result<std::string> push_tag(const std::string& path, const std::optional<std::string>& remote_name,
                                   const std::string& tag, const CancelFlag* cancel) {
  RepositoryPtr repository = GC_TRY(open_repository(path));
  const std::string ref = "refs/tags/" + tag;
  ReferencePtr found;
  // The tag must exist locally as refs/tags/<tag>; otherwise it fails before any remote is chosen.
  GC_TRY(check(git_reference_lookup(out(found), repository.get(), ref.c_str()), fmt::format("tag '{}' not found.", tag)));
  const std::string name = GC_TRY(select_remote(repository.get(), remote_name));
  // The same ref is named on both sides and is not forced.
  GC_TRY(push_refspec(repository.get(), name, ref + ":" + ref, "git push " + name + " " + ref, cancel));
  return "Pushed tag " + tag + " to " + name;
}

}  // namespace repo
