// Remote operations as the window and an automation host start them: a real
// worker thread against real repositories on disk (and a git daemon where a
// server hook has to hold or refuse a push), polled the way frames poll it.

#include <chrono>
#include <filesystem>
#include <atomic>
#include <functional>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/catalogue.hpp"
#include "app/git_client_app.hpp"
#include "app/remote_worker.hpp"
#include "host/i18n.hpp"
#include "host/theme.hpp"
#include "support/app_state.hpp"
#include "support/git_daemon.hpp"
#include "support/http_server.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"
#include "support/transports.hpp"

using app::testing::StateAccess;

namespace {

namespace fs = std::filesystem;
using app::GitClientApp;
using app::RemoteKind;
using host::actions::DispatchStatus;
using host::actions::InvocationId;
using testsupport::Bare;
using testsupport::ScopedEnv;
using testsupport::TempRepo;

// Upper bound for every polling loop below; it is generous so slow machines still finish, while a
// worker that never answers ends in a test failure instead of a hang.
constexpr auto kPatience = std::chrono::seconds(120);

// Drops trailing newlines from git output so it compares equal to ids returned by the repo
// helpers; an empty string comes back empty.
std::string trim_nl(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Each test gets a fresh client environment and a bare server holding one commit on main, which
// the tests clone and push to.
class RemoteWorker : public ::testing::Test {
protected:
  void SetUp() override {
    // The busy, running and stopped messages are looked up later, so the bundles for the default
    // locale must be installed first; the test stops here if that fails.
    ASSERT_TRUE(host::i18n::I18nManager::install_system(app::kDefaultLocale, app::message_bundles()));
    // A throwaway repository whose only job is to give the bare server a main branch that later
    // clones can track.
    TempRepo seeding;
    seeding.commit_file("file.txt", "one\n", "first");
    seeding.git({"push", "-q", server.str(), "main"});
  }

  // The app takes its repository from GIT_CLIENT_REPO when it is constructed, so the variable is
  // set only for this scope, which covers the construction; the fixed layout prepares it for
  // update and pointer calls.
  std::unique_ptr<GitClientApp> open_app(const TempRepo& r) {
    ScopedEnv repo("GIT_CLIENT_REPO", r.str().c_str());
    auto a = std::make_unique<GitClientApp>();
    a->layout(host::ui::Rect{0, 0, 1280, 800}, host::ui::Theme::dark());
    return a;
  }

  // A commit pushed to the server by someone else; returns its id.
  std::string advance_server() {
    // A separate clone stands for another user; the counter makes every call write different
    // content, so each advance makes a new commit even when called repeatedly.
    TempRepo theirs = TempRepo::clone_of(server, "theirs");
    const std::string id = theirs.commit_file("file.txt", "change " + std::to_string(++advances_) + "\n", "theirs");
    theirs.git({"push", "-q", "origin", "main"});
    return id;
  }

  // Frames until the worker's result has been taken, as the window would.
  static void run_frames_until_collected(GitClientApp& a) {
    // Loops while a slot exists without a result; each round asserts that the app asks for another
    // frame, since a window only keeps calling update while that holds.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (a.pending_remote() && !a.pending_remote()->result && std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(a.wants_another_frame());
      a.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Reached on the deadline or on success; passes if the slot is gone or holds its result.
    ASSERT_TRUE(!a.pending_remote() || a.pending_remote()->result) << "the worker never answered";
  }

  // Status queries until one reports an end; the ones before it must be
  // running once, then nothing.
  static DispatchStatus query_until_finished(GitClientApp& a, const InvocationId& id) {
    // Running reports are counted so that a second Running report fails the test; queries that
    // return nothing are simply retried.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int running = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<DispatchStatus> status = a.remote_status(id);
      if (status && status->state != DispatchStatus::State::Running) return *status;
      if (status) ++running;
      EXPECT_LE(running, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // On timeout the returned default status lets the caller go on, and the failure is already
    // recorded.
    ADD_FAILURE() << "the worker never answered";
    return {};
  }

  // Counts advance_server calls so each pushed change differs.
  int advances_ = 0;
  testsupport::ClientEnvironment env;
  // Bare repository with a configured identity, serving as origin for every clone made in the
  // tests.
  TempRepo server{testsupport::Identity::Configured, Bare::Yes};
};

// A server behind a git daemon whose pre-receive hook waits until the test
// lets it go, then accepts or refuses: a push that is reliably still running.
struct HeldServer {
  // Declaration order matters: server and daemon are set up before gate gets its temporary path,
  // and all three exist before the constructor body writes the hook.
  const TempRepo& server;
  testsupport::GitDaemon daemon;
  fs::path gate = testsupport::make_temp_dir("gate") / "open";

  // The daemon serves the bare repository's parent directory, so url() addresses the repository by
  // its directory name.
  HeldServer(const TempRepo& bare, bool refuse) : server(bare), daemon(bare.path().parent_path()) {
    // The hook polls every 0.05 s for the gate file, then exits 1 to refuse or 0 to accept, so the
    // push stays running until release().
    server.write("hooks/pre-receive", "#!/bin/sh\nwhile [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done\nexit " +
                                          (refuse ? "1" : "0") + "\n");
    // Without execute permission the hook would not run and the push would not be held.
    fs::permissions(server.path() / "hooks/pre-receive", fs::perms::owner_all);
  }
  std::string url() const { return daemon.url_of(server.path().filename().string()); }
  // Creating the empty file "open" in the gate directory is what ends the hook's wait loop.
  void release() const { TempRepo::at(gate.parent_path()).write("open", ""); }
};

// The server is one commit ahead; the old notice shows that starting a fetch clears it at once,
// while the report arrives only when a frame collects the result.
TEST_F(RemoteWorker, WindowFetchClearsTheSlotAtThePollAndReloads) {
  TempRepo mine = TempRepo::clone_of(server, "mine");
  auto a = open_app(mine);
  const std::string pushed = advance_server();
  StateAccess::notice(*a) = "an older notice";

  // start_remote returns nullopt when the operation started, or else the message that refused it.
  ASSERT_EQ(a->start_remote(RemoteKind::Fetch, std::nullopt), std::nullopt);
  EXPECT_EQ(a->notice(), std::nullopt);
  ASSERT_TRUE(a->pending_remote());
  // A start without the lifecycle argument is the window's path, whose slot is released when
  // frames collect it.
  EXPECT_FALSE(a->pending_remote()->lifecycle_aware);
  run_frames_until_collected(*a);

  EXPECT_FALSE(a->pending_remote());
  EXPECT_EQ(a->notice(), "origin: 1 new commit on main");
  EXPECT_TRUE(a->view_state().notice_is_report);
  EXPECT_EQ(trim_nl(mine.git({"rev-parse", "origin/main"})), pushed);
  // The reload shows the branch behind the commit just fetched.
  bool seen_current = false;
  // After the reload, every current branch must show itself one behind; seen_current ensures such
  // a branch exists at all.
  for (const auto& branch : a->snapshot().branches) {
    if (!branch.is_current) continue;
    seen_current = true;
    EXPECT_EQ(branch.behind, 1u);
  }
  EXPECT_TRUE(seen_current);
}

TEST_F(RemoteWorker, ThePushButtonPushesAndASecondPressWhileBusyIsRefused) {
  TempRepo mine = TempRepo::clone_of(server, "mine");
  const std::string id = mine.commit_file("file.txt", "mine\n", "mine");
  auto a = open_app(mine);
  a->set_screen(draw::Screen::Branches);
  // The button rectangles are placed directly in the frame's branch regions, so a press at a
  // rectangle's centre picks that remote kind without painting.
  const host::ui::Rect fetch_button{10, 10, 60, 40};
  const host::ui::Rect push_button{70, 10, 120, 40};
  StateAccess::frame(*a).branch_regions = {{fetch_button, draw::RemoteKind::Fetch},
                                           {push_button, draw::RemoteKind::Push}};
  const auto press = [&](const host::ui::Rect& r) {
    host::ui::PointerEvent e;
    e.kind = host::ui::PointerEvent::Kind::Press;
    e.position = r.center();
    a->pointer(e);
  };

  press(push_button);
  ASSERT_TRUE(a->pending_remote());
  EXPECT_EQ(a->pending_remote()->kind, RemoteKind::Push);
  // While the push is pending, a fetch press only shows the busy notice, and the slot keeps the
  // push.
  press(fetch_button);
  EXPECT_EQ(a->notice(), host::i18n::I18nManager::lookup("git-remote-busy"));
  EXPECT_EQ(a->pending_remote()->kind, RemoteKind::Push);

  run_frames_until_collected(*a);
  EXPECT_FALSE(a->pending_remote());
  EXPECT_EQ(a->notice(), "Pushed main to origin");
  EXPECT_EQ(trim_nl(server.git({"rev-parse", "main"})), id);
}

TEST_F(RemoteWorker, WindowOperationsEndInTheirResult) {
  struct Case {
    std::string name;
    RemoteKind kind;
    std::optional<std::string> remote;
    std::function<void(const TempRepo&)> prepare;
    std::optional<std::string> notice;
    std::function<void(const TempRepo&)> check;
  };
  // Captured by reference in the check lambdas and reassigned on each round, before that case's
  // check runs.
  std::string pushed;  // by the server's other user, after each clone
  const std::vector<Case> cases = {
      {"pull fast-forwards", RemoteKind::Pull, std::nullopt, [](const TempRepo&) {},
       "origin: 1 new commit on main; main fast-forwarded by 1 commit",
       [&](const TempRepo& r) { EXPECT_EQ(r.head_id(), pushed); }},
      {"push and track a new branch", RemoteKind::PushAndTrack, std::nullopt,
       [](const TempRepo& r) { r.git({"checkout", "-q", "-b", "feature"}); },
       "Pushed feature to origin, tracking origin/feature",
       [&](const TempRepo& r) {
         EXPECT_EQ(trim_nl(r.git({"rev-parse", "--abbrev-ref", "feature@{upstream}"})), "origin/feature");
       }},
      {"pull on a diverged branch still fetches", RemoteKind::Pull, std::nullopt,
       [](const TempRepo& r) { r.commit_file("mine.txt", "m\n", "mine"); },
       "non-fast-forward: main has diverged from its upstream",
       [&](const TempRepo& r) { EXPECT_EQ(trim_nl(r.git({"rev-parse", "origin/main"})), pushed); }},
      {"push of a detached HEAD", RemoteKind::Push, std::nullopt,
       [](const TempRepo& r) { r.git({"checkout", "-q", "--detach"}); }, "not on a branch — cannot push",
       [](const TempRepo&) {}},
      {"fetch from a remote that is not there shows the whole chain", RemoteKind::Fetch, "nope",
       [](const TempRepo&) {}, "no remote named nope", [](const TempRepo&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case takes a new clone and then advances the server, so every clone starts exactly one
    // commit behind.
    TempRepo mine = TempRepo::clone_of(server, "mine");
    pushed = advance_server();
    c.prepare(mine);
    auto a = open_app(mine);
    ASSERT_EQ(a->start_remote(c.kind, c.remote), std::nullopt);
    run_frames_until_collected(*a);
    EXPECT_FALSE(a->pending_remote());
    EXPECT_EQ(a->notice(), c.notice);
    // What went well is reported in the quiet colour, failures are not.
    EXPECT_EQ(a->view_state().notice_is_report, c.name == "pull fast-forwards" || c.name == "push and track a new branch");
    c.check(mine);
  }
}

TEST_F(RemoteWorker, FailuresShowEveryCause) {
  TempRepo mine = TempRepo::clone_of(server, "mine");
  // A path inside a fresh temporary directory that is never created, so the fetch fails in the
  // transport.
  const std::string missing = (testsupport::make_temp_dir("gone") / "none").string();
  mine.git({"remote", "set-url", "origin", missing});
  auto a = open_app(mine);
  ASSERT_EQ(a->start_remote(RemoteKind::Fetch, std::nullopt), std::nullopt);
  run_frames_until_collected(*a);
  ASSERT_TRUE(a->notice());
  EXPECT_TRUE(a->notice()->starts_with("git fetch origin: ")) << *a->notice();
  // The notice must carry some cause after the command prefix, not the prefix alone.
  EXPECT_GT(a->notice()->size(), std::string("git fetch origin: ").size());
}

TEST_F(RemoteWorker, OneOperationAtATime) {
  TempRepo mine = TempRepo::clone_of(server, "mine");
  auto a = open_app(mine);
  const std::string busy = host::i18n::I18nManager::lookup("git-remote-busy");
  // From here until collection, every new operation is refused, whether or not the worker has
  // finished.
  ASSERT_EQ(a->start_remote(RemoteKind::Pull, std::nullopt), std::nullopt);
  // Whether or not the pull has finished, its result has not been taken yet.
  EXPECT_EQ(a->start_remote(RemoteKind::Fetch, std::nullopt), busy);
  EXPECT_EQ(a->start_remote(RemoteKind::Push, "origin", {true, InvocationId{1}}), busy);
  EXPECT_EQ(a->pending_remote()->kind, RemoteKind::Pull);
  // Still false, so the refused lifecycle-aware push did not replace the slot.
  EXPECT_FALSE(a->pending_remote()->lifecycle_aware);
  a->input(app::InputId::BranchName).set_text("topic");
  a->create_branch_from_input();
  EXPECT_EQ(a->notice(), busy);
  // Branch creation is refused too while the slot is taken, and git confirms that no branch was
  // made.
  EXPECT_EQ(mine.git({"branch", "--list", "topic"}), "");

  run_frames_until_collected(*a);
  // Once frames have collected the pull, the slot is free and a new fetch starts.
  EXPECT_EQ(a->start_remote(RemoteKind::Fetch, std::nullopt), std::nullopt);
  run_frames_until_collected(*a);
}

TEST_F(RemoteWorker, LifecycleAwarePushReportsRunningOnceThenItsEnd) {
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "refused" : "accepted");
    // A bare repository that starts empty, so after a refused push it has no main at all.
    TempRepo bare(testsupport::Identity::Configured, Bare::Yes);
    TempRepo mine = TempRepo::clone_of(server, "mine");
    HeldServer held(bare, refuse);
    ASSERT_TRUE(held.daemon.running());
    // The clone still holds the fixture server's history, but its origin now points to the held
    // daemon.
    mine.git({"remote", "set-url", "origin", held.url()});
    const std::string id = mine.commit_file("file.txt", "mine\n", "mine");
    auto a = open_app(mine);
    const InvocationId invocation{7, 7, 7};
    const InvocationId other{9};

    ASSERT_EQ(a->start_remote(RemoteKind::Push, "origin", {true, invocation}), std::nullopt);
    // Status queries answer only for the invocation that started the operation.
    EXPECT_EQ(a->remote_status(other), std::nullopt);
    EXPECT_EQ(a->remote_status(invocation),
              (DispatchStatus{DispatchStatus::State::Running, "git.remote",
                              host::i18n::I18nManager::lookup("git-remote-running")}));
    // Running is reported once; later queries return nothing while the push is held, even after a
    // frame.
    EXPECT_EQ(a->remote_status(invocation), std::nullopt);
    a->update();
    EXPECT_EQ(a->remote_status(invocation), std::nullopt);
    EXPECT_TRUE(a->pending_remote());

    held.release();
    // Frames take the result but keep the slot for the status query.
    run_frames_until_collected(*a);
    // A lifecycle-aware slot survives collection by frames, and the app stays busy without asking
    // for frames until the status query takes it.
    ASSERT_TRUE(a->pending_remote());
    EXPECT_FALSE(a->wants_another_frame());
    EXPECT_TRUE(a->is_busy());
    EXPECT_EQ(a->remote_status(other), std::nullopt);

    // The query that reports the end also clears the slot, and any query after that returns
    // nothing.
    const DispatchStatus end = query_until_finished(*a, invocation);
    EXPECT_FALSE(a->pending_remote());
    EXPECT_EQ(a->remote_status(invocation), std::nullopt);
    if (refuse) {
      EXPECT_EQ(end, (DispatchStatus{DispatchStatus::State::Failed, "git.remote_failed",
                                     "git push origin main: remote rejected refs/heads/main: pre-receive hook declined"}));
      // The refused push left no main on the bare server, so verification exits nonzero.
      EXPECT_NE(bare.git_result({"rev-parse", "-q", "--verify", "main"}).exit_code, 0);
    } else {
      EXPECT_EQ(end.state, DispatchStatus::State::Completed);
      EXPECT_EQ(trim_nl(bare.git({"rev-parse", "main"})), id);
    }
  }
}

TEST_F(RemoteWorker, LifecycleAwareQueryAloneCollectsTheResult) {
  TempRepo mine = TempRepo::clone_of(server, "mine");
  const std::string pushed = advance_server();
  auto a = open_app(mine);
  const InvocationId invocation{1, 2, 3};
  ASSERT_EQ(a->start_remote(RemoteKind::Pull, std::nullopt, {true, invocation}), std::nullopt);
  // No frames are run here; the status queries alone poll the worker and clear the slot.
  EXPECT_EQ(query_until_finished(*a, invocation).state, DispatchStatus::State::Completed);
  EXPECT_FALSE(a->pending_remote());
  EXPECT_EQ(mine.head_id(), pushed);
  // The query's poll reloaded the snapshot too.
  EXPECT_EQ(a->snapshot().commits.front().summary, "theirs");
}

// The worker is replaced by a bare channel: while the sender lives the slot stays, and once the
// sender is dropped without sending, the next update reports the worker as stopped.
TEST_F(RemoteWorker, AWorkerThatEndsWithoutAnswerIsReportedAsStopped) {
  TempRepo mine = TempRepo::clone_of(server, "mine");
  const std::string stopped = host::i18n::I18nManager::lookup("git-remote-worker-stopped");
  for (bool lifecycle_aware : {false, true}) {
    auto a = open_app(mine);
    auto ends = app::make_remote_channel();
    // A default-constructed slot, so the status below is queried with a default invocation id.
    StateAccess::pending_remote(*a) = app::PendingRemote{};
    StateAccess::pending_remote(*a)->receiver = std::move(ends.receiver);
    StateAccess::pending_remote(*a)->lifecycle_aware = lifecycle_aware;
    a->update();
    EXPECT_TRUE(a->pending_remote());
    { app::RemoteResultSender dropped = std::move(ends.sender); }
    a->update();
    EXPECT_EQ(a->notice(), stopped);
    if (lifecycle_aware) {
      EXPECT_EQ(a->remote_status(InvocationId{}),
                (DispatchStatus{DispatchStatus::State::Failed, "git.remote_failed", stopped}));
    }
    EXPECT_FALSE(a->pending_remote());
  }
}

// With the sample flag the app shows a demonstration repository that has no root path, yet it is
// not in the no-repository state; every start is refused and no slot is made.
TEST_F(RemoteWorker, DemonstrationRepositoryHasNoRemoteToTalkTo) {
  ScopedEnv sample("GIT_CLIENT_SAMPLE", "1");
  GitClientApp a;
  ASSERT_FALSE(a.root_path());
  ASSERT_FALSE(a.no_repository());
  EXPECT_EQ(a.start_remote(RemoteKind::Fetch, std::nullopt), "remote operation requires a repository");
  EXPECT_EQ(a.start_remote(RemoteKind::Push, "origin", {true, InvocationId{1}}), "remote operation requires a repository");
  EXPECT_FALSE(a.pending_remote());
}

TEST(RemoteChannel, OneMessageAndTheDisconnection) {
  {
    auto [sender, receiver] = app::make_remote_channel();
    // Before any send, polling reports Empty rather than a disconnection.
    EXPECT_EQ(receiver.try_receive().state, app::RemoteResultReceiver::Poll::Empty);
    sender.send(app::RemoteResult::failed("failed"));
    sender.send(app::RemoteResult::done("done"));  // only the first message counts
    auto polled = receiver.try_receive();
    EXPECT_EQ(polled.state, app::RemoteResultReceiver::Poll::Received);
    EXPECT_EQ(polled.result, app::RemoteResult::failed("failed"));
  }
  {
    // A receiver that goes first asks the worker to stop, and waits for it.
    auto ends = app::make_remote_channel();
    app::RemoteResultSender sender = std::move(ends.sender);
    // The cancel flag is available while the receiver lives and starts false; the worker thread
    // spins on it.
    const std::atomic<bool>* cancel = sender.cancel_flag();
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->load());
    std::thread worker([&] {
      while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sender.send(app::RemoteResult::failed("cancelled"));
    });
    { app::RemoteResultReceiver gone = std::move(ends.receiver); }
    worker.join();
    // Once the receiver has gone, the sender no longer hands out a cancel flag.
    EXPECT_EQ(sender.cancel_flag(), nullptr);
  }
  {
    // A worker that does not stop is waited for only so long; what it sends
    // afterwards goes nowhere.
    auto ends = app::make_remote_channel();
    app::RemoteResultSender sender = std::move(ends.sender);
    const auto started = std::chrono::steady_clock::now();
    { app::RemoteResultReceiver gone = std::move(ends.receiver); }
    const auto waited = std::chrono::steady_clock::now() - started;
    // No worker ever answers here, so dropping the receiver blocks for the full
    // remote_cancel_wait, and for less than two seconds more.
    EXPECT_GE(waited, app::remote_cancel_wait);
    EXPECT_LT(waited, app::remote_cancel_wait + std::chrono::seconds(2));
    // Sending after the receiver is gone must simply go nowhere.
    sender.send(app::RemoteResult::done(""));
  }
}

// Lists packs in the clone whose names start with pack_git2_, which marks a partial pack here; the
// error code makes a missing pack directory give an empty list instead of throwing.
std::vector<std::string> partial_packs(const fs::path& repository) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(repository / ".git" / "objects" / "pack", ec))
    if (entry.path().filename().string().starts_with("pack_git2_")) found.push_back(entry.path().filename().string());
  return found;
}

TEST(RemoteCancel, ClosingDuringAFetchLeavesNoPartialPack) {
  // 8 MiB in 64 incompressible files: the slow server takes seconds, and
  // libgit2 reports progress after each of them.
  TempRepo seed;
  // Pseudo-random bytes: each step shifts and xors the 64-bit state and takes its low byte, so the
  // files do not compress and the transfer stays slow.
  std::uint64_t state = 88172645463325252ull;
  for (int file = 0; file < 64; ++file) {
    std::string noise;
    for (int i = 0; i < 128 * 1024; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      noise.push_back(static_cast<char>(state & 0xff));
    }
    std::ofstream(seed.path() / ("noise-" + std::to_string(file) + ".bin"), std::ios::binary) << noise;
  }
  seed.git({"add", "."});
  seed.git({"commit", "-q", "-m", "noise"});
  // Proxy variables are cleared for this scope so the fetch reaches the local HTTP server
  // directly.
  ScopedEnv no_proxy[] = {{"http_proxy", nullptr}, {"HTTP_PROXY", nullptr}, {"all_proxy", nullptr},
                          {"ALL_PROXY", nullptr}};
  testsupport::HttpServer server;
  seed.git({"push", "-q", server.make_bare_repo("repo.git").string(), "main:main"});
  TempRepo mine;
  // The "slow" path of the test server is used, so the fetch is still in progress when the pack
  // appears.
  mine.git({"remote", "add", "origin", server.url("slow", "repo.git")});

  auto [sender, receiver] = app::make_remote_channel();
  // The worker is spawned directly, without an app, and the test keeps the receiving end.
  ASSERT_EQ(app::spawn_remote_worker(app::RemoteRequest{mine.str(), std::nullopt, RemoteKind::Fetch}, std::move(sender)),
            std::nullopt);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits for a partial pack to appear, giving up after 60 seconds or when the worker answers
  // first.
  while (partial_packs(mine.path()).empty() && std::chrono::steady_clock::now() < give_up &&
         receiver.try_receive().state == app::RemoteResultReceiver::Poll::Empty)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(partial_packs(mine.path()).empty()) << "the pack never started to arrive";

  // What the window's closing does: the application, and its slot, go.
  const auto started = std::chrono::steady_clock::now();
  { app::RemoteResultReceiver gone = std::move(receiver); }
  // Dropping the receiver must finish in less than remote_cancel_wait, so the worker stopped on
  // the cancel flag instead of timing out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, app::remote_cancel_wait);
  EXPECT_EQ(partial_packs(mine.path()), std::vector<std::string>{});
  // The cancelled fetch left no remote-tracking main; the verify call exits with status 1.
  EXPECT_EQ(mine.git_result({"rev-parse", "--verify", "-q", "refs/remotes/origin/main"}).exit_code, 1);
}

}  // namespace

namespace {

// run_remote_request runs synchronously, with no worker thread; the "errtext" path makes the
// server answer with error text.
TEST(RemoteReport, ServerTextIsShownOnOneHarmlessLine) {
  ScopedEnv no_proxy[] = {{"http_proxy", nullptr}, {"HTTP_PROXY", nullptr}, {"all_proxy", nullptr},
                          {"ALL_PROXY", nullptr}};
  testsupport::HttpServer server;
  TempRepo mine;
  mine.git({"remote", "add", "origin", server.url("errtext", "repo.git")});
  const auto result = app::run_remote_request(app::RemoteRequest{mine.str(), std::nullopt, RemoteKind::Fetch});
  ASSERT_TRUE(result.failure);
  // The whole failure, from the command through the server's text to the library's error class, is
  // expected on one line exactly as shown.
  EXPECT_EQ(*result.failure, "git fetch origin: remote error: denied remote: all goodexe.txt ; class=Net (12)");
}

}  // namespace
