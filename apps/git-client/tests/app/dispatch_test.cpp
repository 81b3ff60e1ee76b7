// Automation over a real application object and real repositories: the
// resource tree it offers, the actions' encoders and flags, the typed
// operations it checks and carries out (judged with git), the settings action
// going through the host's registry to the persisted document, and a push
// followed through its lifecycle.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "app/catalogue.hpp"
#include "app/dispatch.hpp"
#include "app/git_client_app.hpp"
#include "host/bound_dispatch.hpp"
#include "host/i18n.hpp"
#include "host/invoke.hpp"
#include "host/state.hpp"
#include "host/theme.hpp"
#include "repo/demo.hpp"
#include "support/app_state.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"
#include "support/transports.hpp"

using app::testing::StateAccess;

namespace {

using app::GitClientApp;
using draw::Screen;
using host::actions::ActionResult;
using host::actions::InvocationId;
using host::actions::Invoked;
using host::actions::OperationKind;
using host::actions::OperationOutcome;
using host::actions::Resource;
using host::actions::TypedAction;
using repo::ChangeArea;
using testsupport::ScopedEnv;
using testsupport::TempRepo;

using CleanEnv = testsupport::ClientEnvironment;

// The text every change and further remote operation is refused with while a remote operation is
// pending or its outcome has not been collected.
constexpr const char* kBusy = "Wait for the current remote operation to finish.";

// The repository is named through GIT_CLIENT_REPO, set by a scoped guard that lives only until
// this function returns, so the application must read it during construction.
std::unique_ptr<GitClientApp> open_app(const TempRepo& r) {
  ScopedEnv repo("GIT_CLIENT_REPO", r.str().c_str());
  auto a = std::make_unique<GitClientApp>();
  // A fixed 1280 by 800 area and the dark theme give every test the same layout before it drives
  // the application.
  a->layout(host::ui::Rect{0, 0, 1280, 800}, host::ui::Theme::dark());
  return a;
}

// The application attached to a headless host, driven as an automation host
// drives it.
struct Automation {
  // Attaching the application to its own headless host state is what registers the typed actions
  // with that host's registry. The application is held by reference, so it must outlive the
  // Automation.
  explicit Automation(GitClientApp& a) : app(a) { app.attach(host); }

  // Goes through host::actions::invoke, the route an automation host uses, rather than calling the
  // application's handler directly.
  ActionResult<Invoked> invoke(const std::string& resource, const std::string& action,
                               std::optional<std::string> value = std::nullopt,
                               std::optional<InvocationId> invocation = std::nullopt) {
    // The invocation id is optional: without one, remote operations are refused, and with one they
    // start and report through dispatch_status.
    host::actions::Invocation request{resource, action, {}, invocation, {}};
    // The "value" argument is set only when a value is given, so an absent argument reaches the
    // encoder as missing, not as an empty text.
    if (value) request.args.set("value", *value);
    return host::actions::invoke(app, host.action_registry_mut(), app.document(), request);
  }
  // What the action's encoder produces, without carrying it out.
  ActionResult<TypedAction> encode(const std::string& resource, const std::string& action,
                                   host::actions::ActionArgs args = {}) {
    // The resource tree is rebuilt on every call, so encoders reflect the current settings and
    // snapshot.
    const auto roots = app.resources();
    const Resource* r = host::actions::find_resource(roots, resource);
    EXPECT_NE(r, nullptr) << resource;
    // A missing resource or action fails the test and returns a "test.missing" error, so callers
    // never reach through a null pointer.
    if (!r || !r->action(action)) return host::actions::action_error("test.missing", resource + " " + action);
    // Runs only the encoder, which gives the operation type and payload without carrying out the
    // operation.
    return r->action(action)->encode(args);
  }

  host::state::State host;
  GitClientApp& app;
};

// Sends raw JSON straight to the handler with the operation type fixed and no invocation id,
// bypassing the resource tree and its encoders.
OperationOutcome send(GitClientApp& a, OperationKind kind, const std::string& json) {
  return a.handle_typed_operation(kind, "git_client.operation", json, std::nullopt);
}

std::vector<std::string> ids_of(const std::vector<Resource>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.id);
  return out;
}
std::vector<std::string> action_ids(const Resource& r) {
  std::vector<std::string> out;
  for (const auto& a : r.actions) out.push_back(a.id);
  return out;
}

// A repository with something in every list: a staged, an unstaged and an
// untracked file, two commits, a second branch, a tag, a stash and a remote.
struct FullRepo {
  // The working repository every action is taken against.
  TempRepo repo;
  // A bare repository that serves as the "origin" remote, so a push has a real target.
  TempRepo origin{testsupport::Identity::Configured, testsupport::Bare::Yes};
  // The id of the first commit, which v1 and branch feature point at.
  std::string first;
  // The id of the second commit, which main points at and which a push is expected to deliver to
  // origin.
  std::string second;
  // The order matters: the stash is saved before the listed changes are made, because stashing
  // would otherwise sweep up a.txt and s.txt as well. That leaves one stash, one staged, one
  // unstaged and one untracked file.
  FullRepo() {
    first = repo.commit_file("a.txt", "a\n", "first");
    repo.git({"tag", "v1"});
    repo.git({"branch", "feature"});
    second = repo.commit_file("b.txt", "b\n", "second");
    repo.write("b.txt", "parked\n");
    repo.git({"stash", "push", "-m", "parked work"});
    repo.git({"remote", "add", "origin", origin.str()});
    repo.write("a.txt", "changed\n");
    repo.write("s.txt", "s\n");
    repo.git({"add", "s.txt"});
    repo.write("u.txt", "u\n");
  }
};

TEST(AppResources, TreeOfARealRepository) {
  CleanEnv env;
  FullRepo f;
  // A remote-tracking branch is listed by the snapshot but offers no local
  // checkout or delete, so the tree leaves it out.
  f.repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  auto a = open_app(f.repo);
  // The remote-tracking branch is present in the snapshot, so its absence from the tree further
  // down is the tree's own choice.
  ASSERT_TRUE(std::ranges::any_of(a->snapshot().branches, [](const auto& b) { return b.is_remote; }));
  const auto roots = a->resources();
  ASSERT_EQ(roots.size(), 1u);
  const Resource& repo = roots[0];
  EXPECT_EQ(repo.type, "git_client.repo");
  // The root's id carries the repository's path, so two open repositories give distinct ids.
  EXPECT_EQ(repo.id, "git_client.repo:" + *a->root_path());
  EXPECT_EQ(repo.label, "Repository");
  // Seven settings actions come first, then three views, then the changes to the repository, in
  // this exact order.
  EXPECT_EQ(action_ids(repo),
            (std::vector<std::string>{"diff-layout", "syntax-highlight", "show-whitespace", "wrap-lines",
                                      "ignore-whitespace", "compact-history", "history-current-branch",
                                      "show-changes", "show-history",
                                      "show-branches", "stage-all", "unstage-all", "commit", "create-branch",
                                      "save-stash", "save-stash-untracked", "undo-discard", "undo-commit",
                                      "amend"}));
  // The collections are listed in this fixed order even when one is empty, as the discard list is
  // here.
  ASSERT_EQ(ids_of(repo.children),
            (std::vector<std::string>{"git_client.changes", "git_client.history", "git_client.branches",
                                      "git_client.tags", "git_client.stashes", "git_client.remotes",
                                      "git_client.discarded"}));
  const char* labels[] = {"Changes", "History", "Branches", "Tags", "Stashes", "Remotes", "Recently discarded"};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(repo.children[i].label, labels[i]);
    EXPECT_EQ(repo.children[i].type, "git_client.collection");
    // The history offers its filter; the other collections nothing.
    EXPECT_EQ(repo.children[i].actions.empty(), repo.children[i].id != "git_client.history");
  }

  const auto& changes = repo.children[0].children;
  // Changes are ordered staged, unstaged, untracked, and each id joins the area and the path.
  ASSERT_EQ(ids_of(changes), (std::vector<std::string>{"git_client.diff:staged:s.txt", "git_client.diff:unstaged:a.txt",
                                                        "git_client.diff:untracked:u.txt"}));
  // The label joins path and area with an em dash.
  EXPECT_EQ(changes[0].label, "s.txt \u2014 staged");
  EXPECT_EQ(changes[2].label, "u.txt \u2014 untracked");
  // A staged file offers unstage, while unstaged and untracked files both offer stage and discard.
  EXPECT_EQ(action_ids(changes[0]), (std::vector<std::string>{"open", "unstage"}));
  EXPECT_EQ(action_ids(changes[1]), (std::vector<std::string>{"open", "stage", "discard"}));
  EXPECT_EQ(action_ids(changes[2]), (std::vector<std::string>{"open", "stage", "discard"}));

  const auto& history = repo.children[1].children;
  // Newest commit first: the second commit precedes the first.
  ASSERT_EQ(ids_of(history), (std::vector<std::string>{"git_client.commit:" + f.second, "git_client.commit:" + f.first}));
  EXPECT_EQ(action_ids(history[0]), std::vector<std::string>{"open"});
  // A loaded repository lists no files for its commits (the demonstration does).
  EXPECT_TRUE(history[0].children.empty());

  const auto& branches = repo.children[2].children;
  // Only the two local branches appear; origin/main is left out.
  ASSERT_EQ(ids_of(branches), (std::vector<std::string>{"git_client.branch:feature", "git_client.branch:main"}));
  EXPECT_EQ(action_ids(branches[0]), (std::vector<std::string>{"checkout", "delete"}));
  EXPECT_EQ(ids_of(repo.children[3].children), std::vector<std::string>{"git_client.tag:v1"});
  // Tags are listed but offer no actions.
  EXPECT_TRUE(repo.children[3].children[0].actions.empty());
  ASSERT_EQ(ids_of(repo.children[4].children), std::vector<std::string>{"git_client.stash:0"});
  // A stash offers four actions, in this order.
  EXPECT_EQ(action_ids(repo.children[4].children[0]), (std::vector<std::string>{"apply", "pop", "drop", "open"}));
  ASSERT_EQ(ids_of(repo.children[5].children), std::vector<std::string>{"git_client.remote:origin"});
  EXPECT_EQ(action_ids(repo.children[5].children[0]), (std::vector<std::string>{"fetch", "pull", "push"}));
}

TEST(AppResources, NoRepositoryOffersNothingAndTheDemonstrationOffersItsOwn) {
  CleanEnv env;
  // With no repository at the given path, no resource tree is offered at all.
  auto none = GitClientApp::without_repository("/nowhere");
  EXPECT_TRUE(none->resources().empty());
  // The demonstration snapshot has no root path, so its root id is built from the snapshot's own
  // path.
  GitClientApp demo(repo::demo_snapshot(), std::nullopt);
  const auto roots = demo.resources();
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].id, "git_client.repo:" + demo.snapshot().path);
  EXPECT_FALSE(roots[0].children[0].children.empty());
  // Commit files, which only the demonstration data holds, hang under their commit.
  std::size_t files = 0;
  const auto& history = roots[0].children[1].children;
  ASSERT_EQ(history.size(), demo.snapshot().commits.size());
  for (std::size_t i = 0; i < history.size(); ++i) {
    const auto& commit = demo.snapshot().commits[i];
    ASSERT_EQ(history[i].children.size(), commit.files.size());
    for (std::size_t j = 0; j < commit.files.size(); ++j, ++files) {
      // The id joins the commit id and the file path after the "git_client.commit-file:" prefix.
      EXPECT_EQ(history[i].children[j].id, "git_client.commit-file:" + commit.id + ":" + commit.files[j].path);
      EXPECT_EQ(history[i].children[j].type, "git_client.commit-file");
      // Opening one shows its diff, through the operation that names commit and path.
      ASSERT_EQ(action_ids(history[i].children[j]), std::vector<std::string>{"open"});
      const auto encoded = history[i].children[j].actions[0].encode({});
      ASSERT_TRUE(encoded);
      // The payload is compared as exact text, so the field order id then path is fixed.
      EXPECT_EQ(encoded->payload, R"({"OpenCommitFile":{"id":")" + commit.id + R"(","path":")" +
                                      commit.files[j].path + R"("}})");
    }
  }
  EXPECT_GT(files, 0u);
}

TEST(AppResources, EveryActionsTypeKindAndFlags) {
  CleanEnv env;
  FullRepo f;
  auto a = open_app(f.repo);
  // The expected type and flags of one group of actions.
  struct Flags {
    const char* type;
    OperationKind kind;
    bool destructive;
    bool idempotent;
    bool needs_confirmation;
  };
  // Shortened because most groups share the mutation kind.
  constexpr auto M = OperationKind::Mutation;
  // Settings actions are of the action type and are not idempotent, because each one flips a
  // setting.
  const Flags settings{"git_client.action", M, false, false, true};
  const Flags view{"git_client.operation", OperationKind::Navigation, false, false, false};
  // Staging and unstaging are idempotent mutations that need no confirmation.
  const Flags staging{"git_client.operation", M, false, true, false};
  // Discard, delete and drop are the destructive actions, and each needs confirmation.
  const Flags destructive{"git_client.operation", M, true, false, true};
  // Checkout and fetch change state but are not confirmed first.
  const Flags unconfirmed{"git_client.operation", M, false, false, false};
  const Flags plain{"git_client.operation", M, false, false, true};
  // Keyed by action id alone, so an id used on several resources, such as "open" on diffs, commits
  // and stashes, must carry the same flags everywhere. "load-more" and "restore" are listed for
  // when they are offered.
  const std::map<std::string, Flags> expected = {
      {"diff-layout", settings}, {"syntax-highlight", settings}, {"show-whitespace", settings},
      {"wrap-lines", settings},  {"ignore-whitespace", settings}, {"compact-history", settings}, {"history-current-branch", settings}, {"filter", view}, {"load-more", view}, {"show-changes", view},  {"show-history", view},
      {"show-branches", view},   {"open", view},                 {"stage-all", staging},
      {"unstage-all", staging},  {"stage", staging},             {"unstage", staging},
      {"discard", destructive},  {"delete", destructive},        {"checkout", unconfirmed},
      {"fetch", unconfirmed},    {"commit", plain},              {"create-branch", plain},
      {"save-stash", plain},     {"save-stash-untracked", plain}, {"apply", plain},   {"pull", plain},
      {"push", plain},           {"pop", plain},                 {"drop", destructive},
      {"undo-discard", plain},   {"undo-commit", plain},         {"amend", plain},
      {"restore", plain},
  };
  std::size_t seen = 0;
  // A std::function lets the lambda call itself for each child.
  std::function<void(const Resource&)> walk = [&](const Resource& r) {
    for (const auto& spec : r.actions) {
      SCOPED_TRACE(r.id + " " + spec.id);
      ++seen;
      const auto it = expected.find(spec.id);
      ASSERT_NE(it, expected.end());
      EXPECT_EQ(spec.operation_type, it->second.type);
      EXPECT_EQ(spec.kind, it->second.kind);
      EXPECT_EQ(spec.destructive, it->second.destructive);
      EXPECT_EQ(spec.idempotent, it->second.idempotent);
      EXPECT_EQ(spec.needs_confirmation, it->second.needs_confirmation);
      // Whatever the encoder produces is of the declared type.
      auto encoded = spec.encode({});
      ASSERT_TRUE(encoded) << encoded.error();
      EXPECT_EQ(encoded->type, spec.operation_type);
    }
    for (const auto& child : r.children) walk(child);
  };
  for (const auto& root : a->resources()) walk(root);
  // 41 actions: the repository's 19, the history filter, 2 + 3 + 3 for the staged, unstaged and
  // untracked files, 2 for the commits, 2 + 2 for the branches, 4 for the stash and 3 for the
  // remote; tags and the empty discard list add none.
  EXPECT_EQ(seen, 19u + 1 + 2 + 3 + 3 + 2 + 2 + 2 + 4 + 3);
}

TEST(AppResources, EncodersBuildTheOperationOfTheirResource) {
  CleanEnv env;
  FullRepo f;
  auto a = open_app(f.repo);
  Automation automation(*a);
  const std::string repo = "git_client.repo:" + *a->root_path();
  // One encoder check: the resource, the action, an optional value argument and the exact payload
  // expected.
  struct Case {
    std::string resource;
    std::string action;
    std::optional<std::string> value;
    std::string payload;
  };
  // A commit without a value encodes an empty message, and save-stash-untracked maps to
  // SaveStashIncludingUntracked.
  const Case cases[] = {
      {repo, "show-history", {}, R"("ShowHistory")"},
      {repo, "stage-all", {}, R"("StageAll")"},
      {repo, "commit", "fix: it", R"({"Commit":{"message":"fix: it"}})"},
      {repo, "commit", {}, R"({"Commit":{"message":""}})"},
      {repo, "create-branch", "feature/x", R"({"CreateBranch":{"name":"feature/x"}})"},
      {repo, "save-stash", "wip", R"({"SaveStash":{"message":"wip"}})"},
      {repo, "save-stash-untracked", {}, R"({"SaveStashIncludingUntracked":{"message":""}})"},
      {"git_client.diff:staged:s.txt", "open", {}, R"({"OpenChange":{"area":"staged","path":"s.txt"}})"},
      {"git_client.diff:staged:s.txt", "unstage", {}, R"({"UnstageFile":{"path":"s.txt"}})"},
      {"git_client.diff:untracked:u.txt", "stage", {}, R"({"StageFile":{"path":"u.txt"}})"},
      {"git_client.diff:unstaged:a.txt", "discard", {}, R"({"DiscardFile":{"path":"a.txt"}})"},
      {"git_client.commit:" + f.first, "open", {}, R"({"OpenCommit":{"id":")" + f.first + R"("}})"},
      {"git_client.branch:feature", "checkout", {}, R"({"CheckoutBranch":{"name":"feature"}})"},
      {"git_client.branch:feature", "delete", {}, R"({"DeleteBranch":{"name":"feature"}})"},
      {"git_client.stash:0", "apply", {}, R"({"ApplyStash":{"index":0}})"},
      {"git_client.stash:0", "open", {}, R"({"OpenStash":{"index":0}})"},
      {"git_client.remote:origin", "fetch", {}, R"({"Fetch":{"remote":"origin"}})"},
      {"git_client.remote:origin", "pull", {}, R"({"Pull":{"remote":"origin"}})"},
      {"git_client.remote:origin", "push", {}, R"({"Push":{"remote":"origin"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource + " " + c.action);
    host::actions::ActionArgs args;
    if (c.value) args.set("value", *c.value);
    auto encoded = automation.encode(c.resource, c.action, args);
    ASSERT_TRUE(encoded) << encoded.error();
    EXPECT_EQ(encoded->payload, c.payload);
  }

  // A text argument that is not text is refused, not read as empty.
  host::actions::ActionArgs number;
  number.set("value", 7);
  auto refused = automation.encode(repo, "commit", number);
  ASSERT_FALSE(refused);
  // The refusal carries the host's invalid-arguments code, the same one a registered decoder's
  // failure carries.
  EXPECT_EQ(refused.error().code, "vesk.invalid_arguments");

  const auto roots = a->resources();
  // The commit action describes its argument for a host that prompts for it.
  const auto* commit = roots[0].action("commit");
  EXPECT_EQ(commit->label, "Commit staged changes");
  EXPECT_EQ(commit->description, "Create a commit from the currently staged changes");
  ASSERT_TRUE(commit->argument);
  EXPECT_EQ(commit->argument->key, "value");
  EXPECT_EQ(commit->argument->label, "Commit message");
  EXPECT_EQ(commit->argument->placeholder, "summary");
  EXPECT_TRUE(commit->argument->required);
  EXPECT_EQ(roots[0].action("create-branch")->argument->placeholder, "feature/name");
  EXPECT_EQ(roots[0].action("save-stash")->argument->label, "Stash message");
  // Actions that take no value declare no argument.
  EXPECT_FALSE(roots[0].action("stage-all")->argument);
}

TEST(AppResources, SettingsLabelsAndValuesFollowTheCurrentSettings) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  auto a = open_app(r);
  Automation automation(*a);
  const std::string repo = "git_client.repo:" + *a->root_path();
  struct Row {
    const char* action;
    const char* label;
    const char* payload;
  };
  // By default each label says what invoking would do, and the payload carries the opposite of the
  // current value; the default diff layout is unified, so the action offers side-by-side and
  // encodes "split".
  const std::vector<Row> defaults = {
      {"diff-layout", "Diff layout: side-by-side", R"({"SetDiffLayout":{"layout":"split"}})"},
      {"syntax-highlight", "Turn off syntax highlighting", R"({"SetSyntaxHighlight":{"on":false}})"},
      {"show-whitespace", "Show whitespace", R"({"SetShowWhitespace":{"on":true}})"},
      {"wrap-lines", "Wrap long lines", R"({"SetWrapLines":{"on":true}})"},
      {"ignore-whitespace", "Ignore whitespace", R"({"SetIgnoreWhitespace":{"on":true}})"},
      {"compact-history", "Show history in compact rows", R"({"SetCompactHistory":{"on":true}})"},
      {"history-current-branch", "Show the history of the current branch only",
       R"({"SetHistoryCurrentBranch":{"on":true}})"},
  };
  // Six rows only: history-current-branch is not rechecked after the flip.
  const std::vector<Row> flipped = {
      {"diff-layout", "Diff layout: unified", R"({"SetDiffLayout":{"layout":"unified"}})"},
      {"syntax-highlight", "Turn on syntax highlighting", R"({"SetSyntaxHighlight":{"on":true}})"},
      {"show-whitespace", "Hide whitespace", R"({"SetShowWhitespace":{"on":false}})"},
      {"wrap-lines", "Stop wrapping long lines", R"({"SetWrapLines":{"on":false}})"},
      {"ignore-whitespace", "Show whitespace changes", R"({"SetIgnoreWhitespace":{"on":false}})"},
      {"compact-history", "Show history in roomy rows", R"({"SetCompactHistory":{"on":false}})"},
  };
  // Rebuilds the resources for each check, so labels and payloads are taken from the state at that
  // moment.
  auto check = [&](const std::vector<Row>& rows) {
    const auto roots = a->resources();
    for (const auto& row : rows) {
      SCOPED_TRACE(row.action);
      EXPECT_EQ(roots[0].action(row.action)->label, row.label);
      EXPECT_EQ(automation.encode(repo, row.action)->payload, row.payload);
    }
  };
  check(defaults);
  // The six settings values are replaced directly through StateAccess, without any action, so the
  // labels must follow the stored state alone.
  StateAccess::settings(*a).settings = {true, true, false, true, true, true};
  check(flipped);
}

TEST(AppDispatch, EveryFailureTextFromARealSituation) {
  CleanEnv env;
  FullRepo f;
  auto a = open_app(f.repo);
  constexpr auto M = OperationKind::Mutation;
  constexpr auto N = OperationKind::Navigation;
  struct Case {
    OperationKind kind;
    std::string json;
    std::string failure;
  };
  // Each case is a real refusal from FullRepo's state, for example s.txt exists only staged, so
  // opening it as unstaged finds no such change; the "Staged" area accepted by the decoder is
  // refused here, when the operation runs.
  const Case cases[] = {
      {N, R"({"OpenChange":{"area":"Staged","path":"s.txt"}})", "unknown change area"},
      {N, R"({"OpenChange":{"area":"unstaged","path":"s.txt"}})", "changed file no longer exists"},
      {N, R"({"OpenCommit":{"id":"0123456"}})", "commit is outside the current history window"},
      {M, R"({"StageFile":{"path":"s.txt"}})", "file is no longer unstaged"},
      {M, R"({"UnstageFile":{"path":"a.txt"}})", "file is no longer staged"},
      {M, R"({"DiscardFile":{"path":"b.txt"}})", "file has no worktree changes"},
      {M, R"({"DiscardFile":{"path":"s.txt"}})", "file has no worktree changes"},
      {M, R"({"Commit":{"message":" \n\t "}})", "commit message cannot be empty"},
      {M, R"({"CreateBranch":{"name":"   "}})", "branch name cannot be empty"},
      {M, R"({"Fetch":{"remote":"origin"}})", "remote operations require lifecycle-aware action dispatch"},
      {M, R"({"Pull":{"remote":"origin"}})", "remote operations require lifecycle-aware action dispatch"},
      {M, R"({"Push":{"remote":"origin"}})", "remote operations require lifecycle-aware action dispatch"},
      // Kinds: 0 admits nothing, 1 only repository changes, others only views.
      {OperationKind::Query, R"("ShowHistory")", "operation kind does not match Git operation"},
      {OperationKind::Query, R"("StageAll")", "operation kind does not match Git operation"},
      {M, R"("ShowHistory")", "operation kind does not match Git operation"},
      {M, R"({"OpenCommit":{"id":"x"}})", "operation kind does not match Git operation"},
      {N, R"("StageAll")", "operation kind does not match Git operation"},
      {static_cast<OperationKind>(7), R"({"Commit":{"message":"m"}})", "operation kind does not match Git operation"},
      // The decoder's own message.
      {M, R"({"StageFile":{}})", "missing field `path`"},
  };
  // Captured before the refusals, so the check that follows them can prove none of them touched
  // the worktree or the index.
  const std::string status = f.repo.git({"status", "--porcelain"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(send(*a, c.kind, c.json), OperationOutcome::failed(c.failure));
  }
  // No refused operation changed the worktree or the index.
  EXPECT_EQ(f.repo.git({"status", "--porcelain"}), status);
  // Failed view operations leave the screen on changes.
  EXPECT_EQ(a->screen(), Screen::Changes);
  // With nothing staged, a commit has nothing to take.
  f.repo.git({"reset", "-q"});
  // The application does not notice the reset until reloaded; before that, its snapshot still
  // shows s.txt staged.
  a->reload();
  EXPECT_EQ(send(*a, M, R"({"Commit":{"message":"m"}})"),
            OperationOutcome::failed("there are no staged changes to commit"));
  // Another type is not refused: it is simply not this application's.
  EXPECT_EQ(a->handle_typed_operation(M, "git_client.action", "{}", std::nullopt), OperationOutcome::not_handled());
  // An unknown type is not handled whether or not an invocation id comes with it.
  EXPECT_EQ(a->handle_typed_operation(M, "other.op", "{}", InvocationId{}), OperationOutcome::not_handled());
}

TEST(AppDispatch, AFileStagedInTheMeantimeIsNoLongerUnstaged) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("a.txt", "b\n");
  auto a = open_app(r);
  Automation automation(*a);
  // Encoded while a.txt is still unstaged in the application's snapshot.
  auto encoded = automation.encode("git_client.diff:unstaged:a.txt", "stage");
  ASSERT_TRUE(encoded);
  // Staged behind the application's back; the reload then shows a.txt as staged only.
  r.git({"add", "a.txt"});
  a->reload();
  // The earlier payload names a file the fresh snapshot no longer shows as unstaged, so it is
  // refused as a failed dispatch.
  EXPECT_EQ(a->handle_typed_operation(OperationKind::Mutation, encoded->type, encoded->payload, std::nullopt),
            OperationOutcome::failed("file is no longer unstaged"));
}

// An automation host names the file by path; what it discards is what the
// window's snapshot shows of it, so a file changed on disk since is refused
// (in the notice, as every failure of the change itself) until reloaded.
TEST(AppDispatch, DiscardOfAFileChangedOnDiskSinceTheSnapshotIsRefused) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("a.txt", "b\n");
  auto a = open_app(r);
  // Overwritten after the application took its snapshot, so what is on disk no longer matches what
  // the window shows.
  r.write("a.txt", "precious\n");
  const std::string discard = R"({"DiscardFile":{"path":"a.txt"}})";
  // The dispatch succeeds, yet the change is refused through the notice, and the file keeps its
  // new contents.
  EXPECT_EQ(send(*a, OperationKind::Mutation, discard), OperationOutcome::done());
  EXPECT_EQ(a->notice(), "a.txt changed on disk \u2014 reloaded, try again");
  EXPECT_EQ(r.read("a.txt"), "precious\n");
  // The first attempt reloaded the snapshot, so the same request now discards what is on disk.
  EXPECT_EQ(send(*a, OperationKind::Mutation, discard), OperationOutcome::done());
  EXPECT_EQ(a->notice(), "Discarded a.txt");
  EXPECT_EQ(r.read("a.txt"), "a\n");
}

// The lines operations name the file by path and the lines as the window
// counts them; each acts on its own side of the file.
TEST(AppDispatch, LinesOperationsMoveTheNamedLines) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\nb\nc\n");
  r.write("a.txt", "A\nb\nC\n");
  auto a = open_app(r);
  constexpr auto M = OperationKind::Mutation;
  // The hunk's lines: -a +A  b -c +C; the first two are staged.
  EXPECT_EQ(send(*a, M, R"({"StageLines":{"path":"a.txt","hunk":0,"first":0,"end":2}})"), OperationOutcome::done());
  // No notice after a change means it succeeded.
  EXPECT_FALSE(a->notice());
  // ":a.txt" reads the index's copy of the file, not the worktree's.
  EXPECT_EQ(r.git({"cat-file", "blob", ":a.txt"}), "A\nb\nc\n");
  // Staged now: -a +A; the added line is taken back out of the index.
  EXPECT_EQ(send(*a, M, R"({"UnstageLines":{"path":"a.txt","hunk":0,"first":1,"end":2}})"),
            OperationOutcome::done());
  EXPECT_EQ(r.git({"cat-file", "blob", ":a.txt"}), "b\nc\n");
  // Unstaged now: +A  b -c +C; discarding the added C leaves c removed.
  EXPECT_FALSE(a->notice());
  EXPECT_EQ(send(*a, M, R"({"DiscardLines":{"path":"a.txt","hunk":0,"first":3,"end":4}})"),
            OperationOutcome::done());
  EXPECT_FALSE(a->notice());
  EXPECT_EQ(r.read("a.txt"), "A\nb\n");

  // A path absent from the area is refused as a failed dispatch, before any lines are looked at.
  EXPECT_EQ(send(*a, M, R"({"UnstageLines":{"path":"nowhere","hunk":0,"first":0,"end":1}})"),
            OperationOutcome::failed("file is no longer staged"));
  EXPECT_EQ(send(*a, M, R"({"StageLines":{"path":"nowhere","hunk":0,"first":0,"end":1}})"),
            OperationOutcome::failed("file is no longer unstaged"));
  // A refusal of the change itself is the notice, as for every change.
  EXPECT_EQ(send(*a, M, R"({"StageLines":{"path":"a.txt","hunk":7,"first":0,"end":1}})"), OperationOutcome::done());
  EXPECT_EQ(a->notice(), "hunk 7 not found for a.txt");
}

TEST(AppDispatch, CommitWithoutItsArgumentIsRefusedEvenWithStagedFiles) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("a.txt", "b\n");
  r.git({"add", "a.txt"});
  auto a = open_app(r);
  Automation automation(*a);
  // Invoked without a value, so the encoder writes an empty message.
  auto got = automation.invoke("git_client.repo:" + *a->root_path(), "commit");
  ASSERT_FALSE(got);
  // The empty-message check runs before anything is committed, and the host reports it as a failed
  // operation.
  EXPECT_EQ(got.error(), (host::actions::ActionError{"vesk.operation_failed", "commit message cannot be empty"}));
  // HEAD still has its single commit.
  EXPECT_EQ(r.git({"rev-list", "--count", "HEAD"}), "1\n");
}

TEST(AppDispatch, DemonstrationRepositoryRefusals) {
  CleanEnv env;
  GitClientApp a(repo::demo_snapshot(), std::nullopt);
  // No root path, yet not the no-repository state: the demonstration has data but no repository on
  // disk.
  ASSERT_FALSE(a.root_path());
  ASSERT_FALSE(a.no_repository());
  ASSERT_FALSE(a.snapshot().unstaged.empty());
  const std::string unstaged = a.snapshot().unstaged[0].path;
  // Discard is refused even for a path that does not exist, so the demonstration's refusal comes
  // before any path lookup.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"DiscardFile":{"path":")" + unstaged + R"("}})", "discard is unavailable in the demonstration repository"},
      {R"({"DiscardFile":{"path":"nowhere"}})", "discard is unavailable in the demonstration repository"},
      {R"({"CreateBranch":{"name":"x"}})", "branch creation requires a real repository"},
      {R"({"SaveStash":{"message":"x"}})", "stashing requires a real repository"},
      {R"({"ApplyStash":{"index":0}})", "stashing requires a real repository"},
      {R"({"StageLines":{"path":")" + unstaged + R"(","hunk":0,"first":0,"end":1}})",
       "hunks cannot be staged in the demonstration repository"},
      {R"({"DiscardLines":{"path":")" + unstaged + R"(","hunk":0,"first":0,"end":1}})",
       "discard is unavailable in the demonstration repository"},
  };
  for (const auto& [json, failure] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(send(a, OperationKind::Mutation, json), OperationOutcome::failed(failure));
  }
  // A lifecycle-aware remote operation cannot start without a repository.
  EXPECT_EQ(a.handle_typed_operation(OperationKind::Mutation, "git_client.operation", R"({"Fetch":{"remote":"origin"}})",
                                     InvocationId{3}),
            OperationOutcome::failed("remote operation requires a repository"));
  // The refused start leaves nothing pending.
  EXPECT_FALSE(a.pending_remote());
  // What the demonstration can do, it does in memory.
  EXPECT_EQ(send(a, OperationKind::Mutation, R"({"StageFile":{"path":")" + unstaged + R"("}})"),
            OperationOutcome::done());
  // The staged file is appended to the end of the demonstration's staged list.
  EXPECT_EQ(a.snapshot().staged.back().path, unstaged);
}

TEST(AppDispatch, ViewOperationsChangeWhatIsShown) {
  CleanEnv env;
  FullRepo f;
  auto a = open_app(f.repo);
  Automation automation(*a);
  // Preset so that opening a change can be seen to reset the scroll to zero.
  StateAccess::diff_scroll(*a) = 40;
  ASSERT_TRUE(automation.invoke("git_client.diff:untracked:u.txt", "open"));
  EXPECT_EQ(a->screen(), Screen::Changes);
  // The untracked list holds only u.txt, so the selection is its index 0.
  EXPECT_EQ(a->selected_change(), (app::ChangeSelection{ChangeArea::Untracked, 0}));
  EXPECT_EQ(a->diff_scroll(), 0);

  StateAccess::commit_diff_scroll(*a) = 30;
  // The first commit is second in the newest-first history, hence selection index 1; the commit
  // diff scroll is reset as well.
  ASSERT_TRUE(automation.invoke("git_client.commit:" + f.first, "open"));
  EXPECT_EQ(a->screen(), Screen::History);
  EXPECT_EQ(a->selected_commit(), 1u);
  EXPECT_EQ(a->commit_diff_scroll(), 0);

  const std::string repo = "git_client.repo:" + *a->root_path();
  ASSERT_TRUE(automation.invoke(repo, "show-branches"));
  EXPECT_EQ(a->screen(), Screen::Branches);
  ASSERT_TRUE(automation.invoke(repo, "show-changes"));
  EXPECT_EQ(a->screen(), Screen::Changes);
}

TEST(AppDispatch, RepositoryOperationsReachTheRepository) {
  CleanEnv env;
  FullRepo f;
  auto a = open_app(f.repo);
  Automation automation(*a);
  const std::string repo = "git_client.repo:" + *a->root_path();
  // A plain success: the dispatch succeeds, the invocation is not left open, and no notice is
  // raised.
  auto ok = [&](const std::string& resource, const std::string& action, std::optional<std::string> value = {}) {
    auto got = automation.invoke(resource, action, value);
    ASSERT_TRUE(got) << resource << " " << action << ": " << got.error();
    EXPECT_FALSE(got->open);
    EXPECT_FALSE(a->notice()) << *a->notice();
  };

  // Staging u.txt adds it to the index beside the already staged s.txt.
  ok("git_client.diff:untracked:u.txt", "stage");
  EXPECT_EQ(f.repo.git({"diff", "--cached", "--name-only"}), "s.txt\nu.txt\n");
  ok("git_client.diff:staged:s.txt", "unstage");
  EXPECT_EQ(f.repo.git({"diff", "--cached", "--name-only"}), "u.txt\n");
  // Discard is checked by hand, not with ok(), because it reports its success through the notice.
  ASSERT_TRUE(automation.invoke("git_client.diff:unstaged:a.txt", "discard"));
  EXPECT_EQ(a->notice(), "Discarded a.txt");
  EXPECT_EQ(f.repo.read("a.txt"), "a\n");
  ASSERT_TRUE(automation.invoke(repo, "undo-discard"));
  EXPECT_EQ(a->notice(), "Restored a.txt");
  EXPECT_EQ(f.repo.read("a.txt"), "changed\n");
  ASSERT_TRUE(automation.invoke("git_client.diff:unstaged:a.txt", "discard"));
  // The restore action's resource id carries the discard's id, read from the application's discard
  // list.
  ASSERT_TRUE(automation.invoke("git_client.discard:" + std::to_string(a->discarded().at(0).id), "restore"));
  EXPECT_EQ(f.repo.read("a.txt"), "changed\n");
  // A refusal is a failed dispatch: an automation host has no notice line.
  EXPECT_EQ(send(*a, OperationKind::Mutation, R"({"RestoreDiscarded":{"id":999}})"),
            OperationOutcome::failed("nothing to restore: the discard is no longer listed"));
  // Discarded again so a.txt matches HEAD, leaving stage-all only the two new files.
  ASSERT_TRUE(automation.invoke("git_client.diff:unstaged:a.txt", "discard"));
  EXPECT_EQ(f.repo.read("a.txt"), "a\n");
  ok(repo, "stage-all");
  EXPECT_EQ(f.repo.git({"status", "--porcelain"}), "A  s.txt\nA  u.txt\n");
  ok(repo, "unstage-all");
  EXPECT_EQ(f.repo.git({"diff", "--cached", "--name-only"}), "");
  ok("git_client.diff:untracked:u.txt", "stage");

  // The message is trimmed before committing; the commit clears the message input and switches to
  // the history screen.
  ok(repo, "commit", "  add u  ");
  EXPECT_EQ(f.repo.git({"log", "-1", "--format=%s"}), "add u\n");
  EXPECT_EQ(a->input(app::InputId::CommitMessage).text(), "");
  EXPECT_EQ(a->screen(), Screen::History);
  ok(repo, "amend", "add u, reworded");
  EXPECT_EQ(f.repo.git({"log", "-2", "--format=%s"}), "add u, reworded\nsecond\n");
  // Undoing the commit returns HEAD to "second" and leaves the undone commit's changes staged.
  ASSERT_TRUE(automation.invoke(repo, "undo-commit"));
  EXPECT_EQ(f.repo.git({"log", "-1", "--format=%s"}), "second\n");
  EXPECT_EQ(f.repo.git({"diff", "--cached", "--name-only"}), "u.txt\n");
  // Committed again so HEAD holds u.txt before the stash steps.
  ok(repo, "commit", "add u");

  // The reload makes the snapshot show a.txt as changed before it is stashed.
  f.repo.write("a.txt", "again\n");
  a->reload();
  ok(repo, "save-stash", "keep a");
  // git's own stash subject, prefixed with the branch it was made on.
  EXPECT_EQ(f.repo.git({"stash", "list", "-1", "--format=%s"}), "On main: keep a\n");
  EXPECT_EQ(f.repo.read("a.txt"), "a\n");
  // The new stash is index 0, the newest, ahead of the "parked work" stash.
  ok("git_client.stash:0", "apply");
  EXPECT_EQ(f.repo.read("a.txt"), "again\n");

  // Creating a branch also checks it out and clears the branch-name input.
  ok(repo, "create-branch", "topic");
  EXPECT_EQ(f.repo.git({"branch", "--show-current"}), "topic\n");
  EXPECT_EQ(a->input(app::InputId::BranchName).text(), "");
  ok("git_client.branch:main", "checkout");
  EXPECT_EQ(f.repo.git({"branch", "--show-current"}), "main\n");
  ok("git_client.branch:feature", "delete");
  EXPECT_EQ(f.repo.git({"branch", "--list", "feature"}), "");

  // A failure of the change itself is the notice, not a failed dispatch.
  EXPECT_EQ(send(*a, OperationKind::Mutation, R"({"CheckoutBranch":{"name":"no-such"}})"), OperationOutcome::done());
  EXPECT_TRUE(a->notice());
}

TEST(AppDispatch, WindowTogglesAndAutomationReachTheDocumentThroughTheRegistry) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  auto a = open_app(r);
  Automation automation(*a);
  // Attaching registered the application's action type with the host.
  ASSERT_TRUE(automation.host.action_registry_mut().is_registered("git_client.action"));
  a->update();  // the first synchronisation writes the map

  // The toggle goes through the bound dispatch, which writes the document and logs the typed
  // action it sent.
  a->toggle_diff_layout();
  EXPECT_EQ(*a->document().get("settings", "diff_layout"), "split");
  // The last journal entry is the action the toggle sent, with the source that sent it.
  const auto& entry = host::bound_dispatch::journal().back();
  EXPECT_EQ(entry.action, (TypedAction{"git_client.action", R"({"SetDiffLayout":{"layout":"split"}})"}));
  EXPECT_EQ(entry.state, host::bound_dispatch::JournalEntry::State::Succeeded);
  ASSERT_TRUE(entry.context);
  EXPECT_EQ(entry.context->source_id, "org.example.GitClient");
  EXPECT_EQ(entry.context->source_name, "Git");
  EXPECT_EQ(entry.context->source_title(), "Git Client");
  a->toggle_syntax_highlight();
  EXPECT_EQ(*a->document().get("settings", "syntax_highlight"), false);
  // The settings are read back from the document only on update, so they reflect both toggles only
  // after this call.
  a->update();
  EXPECT_TRUE(a->settings().settings.side_by_side);
  EXPECT_FALSE(a->settings().settings.syntax_highlight);

  // An automation host's settings action shows on the next frame.
  ASSERT_TRUE(automation.invoke("git_client.repo:" + *a->root_path(), "wrap-lines"));
  // Not visible yet: the action reached the document, but the settings follow it only on the next
  // update.
  EXPECT_FALSE(a->settings().settings.wrap_lines);
  a->update();
  EXPECT_TRUE(a->settings().settings.wrap_lines);

  // The registered decoder's failure is an invalid-arguments error.
  auto bad = host::actions::executor::dispatch_by(automation.host.action_registry_mut(), a->document(),
                                                  {"git_client.action", R"({"SetWrapLines":{"on":"yes"}})"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "vesk.invalid_arguments");
  EXPECT_NE(bad.error().message.find("expected a boolean"), std::string::npos) << bad.error().message;

  // Registering again (the window setup and the application both do) is harmless.
  app::register_typed_actions(automation.host.action_registry_mut());
  EXPECT_EQ(a->take_dispatch_note(), std::nullopt);
}

TEST(AppDispatch, ToggleWithoutAHostStillPersists) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  auto a = open_app(r);
  // No host is attached here, yet the toggle still reaches the persisted document.
  a->toggle_diff_layout();
  EXPECT_EQ(*a->document().get("settings", "diff_layout"), "split");
}

TEST(AppDispatch, LifecycleAwarePushStartsAndReportsItsOutcome) {
  CleanEnv env;
  // Installs the application's message bundles under its default locale before the push reports
  // its outcome.
  ASSERT_TRUE(host::i18n::I18nManager::install_system(app::kDefaultLocale, app::message_bundles()));
  FullRepo f;
  auto a = open_app(f.repo);
  Automation automation(*a);
  // The id the lifecycle-aware push is started and then queried under.
  const InvocationId id{7, 7, 7};

  // Plain dispatch refuses; lifecycle-aware dispatch with the wrong kind too.
  auto plain = automation.invoke("git_client.remote:origin", "push");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message, "remote operations require lifecycle-aware action dispatch");
  // With an id but the navigation kind, the push is refused by the kind check and nothing starts.
  EXPECT_EQ(a->handle_typed_operation(OperationKind::Navigation, "git_client.operation", R"({"Push":{"remote":"origin"}})", id),
            OperationOutcome::failed("operation kind does not match Git operation"));
  EXPECT_FALSE(a->pending_remote());

  // Invoked with the id, the push starts and the invocation is left open.
  auto started = automation.invoke("git_client.remote:origin", "push", std::nullopt, id);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->open);
  ASSERT_TRUE(a->pending_remote());

  // While it is in flight (or uncollected), changes and further remote
  // operations are refused with the busy text.
  EXPECT_EQ(send(*a, OperationKind::Mutation, R"("StageAll")"), OperationOutcome::failed(kBusy));
  EXPECT_EQ(a->handle_typed_operation(OperationKind::Mutation, "git_client.operation", R"({"Fetch":{"remote":"origin"}})",
                                      InvocationId{1}),
            OperationOutcome::failed(kBusy));
  // Views still work.
  EXPECT_EQ(send(*a, OperationKind::Navigation, R"("ShowBranches")"), OperationOutcome::done());

  // An id nothing was started under has no status.
  EXPECT_EQ(a->dispatch_status(InvocationId{9}), std::nullopt);
  std::vector<host::actions::DispatchStatus> statuses;
  // Polls every 5 ms for up to 60 seconds and stops at the first status that is no longer Running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto s = a->dispatch_status(id)) {
      statuses.push_back(*s);
      if (s->state != host::actions::DispatchStatus::State::Running) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(statuses.empty());
  // The outcome says what was done, as the status line does.
  EXPECT_EQ(statuses.back(), (host::actions::DispatchStatus{host::actions::DispatchStatus::State::Completed, "",
                                                            "Pushed main to origin"}))
      << statuses.back().text;
  // Once the final status has been read, nothing is left pending.
  EXPECT_FALSE(a->pending_remote());
  // The bare origin now has main at the second commit, the one main pointed at in FullRepo.
  EXPECT_EQ(f.origin.git({"rev-parse", "main"}), f.second + "\n");
}

}  // namespace
