// The adapter between our transports and libgit2's smart protocol, driven by
// real fetches and pushes. The peer is git itself: a test subtransport runs
// git-upload-pack and git-receive-pack over pipes, in both the stateful mode
// an SSH connection uses and the request-per-step mode of HTTP.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "repo/git.hpp"
#include "support/repo_builder.hpp"
#include "transport/smart.hpp"

extern char** environ;

namespace {

using testsupport::TempRepo;
using transport::Service;
using transport::Stream;
using transport::Subtransport;

// A git service process with its standard input and output on pipes.
class GitProcess {
public:
  static util::Result<std::unique_ptr<GitProcess>> start(const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return util::fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(in[1]);
      ::close(out[0]);
      return util::fail("could not start git");
    }
    auto process = std::make_unique<GitProcess>();
    process->pid_ = pid;
    process->to_child_ = in[1];
    process->from_child_ = out[0];
    return process;
  }
  ~GitProcess() {
    close_input();
    if (from_child_ >= 0) ::close(from_child_);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  util::Result<void> write(std::span<const char> bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(to_child_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return util::fail(std::string("write to git failed: ") + std::strerror(errno));
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }
  util::Result<std::size_t> read(std::span<char> buffer) {
    for (;;) {
      const ssize_t n = ::read(from_child_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return util::fail(std::string("read from git failed: ") + std::strerror(errno));
      return static_cast<std::size_t>(n);
    }
  }
  void close_input() {
    if (to_child_ >= 0) ::close(to_child_);
    to_child_ = -1;
  }

private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

std::string program(Service service) { return std::string(transport::remote_program(service)).substr(4); }

// Stateful: one process carries the advertisement and the exchange after it.
class ProcessStream : public Stream {
public:
  explicit ProcessStream(std::unique_ptr<GitProcess> process) : process_(std::move(process)) {}
  util::Result<std::size_t> read(std::span<char> buffer) override { return process_->read(buffer); }
  util::Result<void> write(std::span<const char> bytes) override { return process_->write(bytes); }

private:
  std::unique_ptr<GitProcess> process_;
};

// Request per step: the writes collect a request; the first read runs one
// stateless git process over it.
class RequestStream : public Stream {
public:
  RequestStream(std::string path, Service service) : path_(std::move(path)), service_(service) {}
  util::Result<std::size_t> read(std::span<char> buffer) override {
    if (!process_) {
      std::vector<std::string> args = {"git", program(service_), "--stateless-rpc"};
      if (transport::is_advertisement(service_)) args.push_back("--http-backend-info-refs");
      args.push_back(path_);
      process_ = GC_TRY(GitProcess::start(args));
      GC_TRY(process_->write(body_));
      process_->close_input();
      if (transport::is_advertisement(service_)) {
        // What an HTTP server puts before the advertisement.
        const std::string line = "# service=git-" + program(service_) + "\n";
        header_ = fmt::format("{:04x}{}0000", line.size() + 4, line);
      }
    }
    if (!header_.empty()) {
      const std::size_t n = std::min(header_.size(), buffer.size());
      std::copy_n(header_.begin(), n, buffer.begin());
      header_.erase(0, n);
      return n;
    }
    return process_->read(buffer);
  }
  util::Result<void> write(std::span<const char> bytes) override {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return {};
  }

private:
  std::string path_;
  Service service_;
  std::vector<char> body_;
  std::string header_;
  std::unique_ptr<GitProcess> process_;
};

struct Log {
  std::vector<Service> actions;
  int closes = 0;
  std::optional<std::string> fail_action;  // makes every action fail with this text
};

class PipeSubtransport : public Subtransport {
public:
  PipeSubtransport(transport::Mode mode, Log& log) : mode_(mode), log_(log) {}
  util::Result<std::unique_ptr<Stream>> action(std::string_view url, Service service) override {
    log_.actions.push_back(service);
    if (log_.fail_action) return util::fail(util::Error("remote said no").context(*log_.fail_action));
    const std::string path(url.substr(std::string_view("pipe-test://").size()));
    if (mode_ == transport::Mode::StatelessRpc) return std::unique_ptr<Stream>(new RequestStream(path, service));
    if (!transport::is_advertisement(service)) return std::unique_ptr<Stream>();
    auto process = GC_TRY(GitProcess::start({"git", program(service), path}));
    return std::unique_ptr<Stream>(new ProcessStream(std::move(process)));
  }
  util::Result<void> close() override {
    ++log_.closes;
    return {};
  }

private:
  transport::Mode mode_;
  Log& log_;
};

struct Registration {
  transport::Mode mode = transport::Mode::Stateful;
  Log log;
  transport::AdvertisementLimits limits;
};
Registration g_registration;

int pipe_factory(git_transport** out, git_remote* owner, void* /*param*/) {
  return transport::make_smart_transport(
      out, owner, std::make_unique<PipeSubtransport>(g_registration.mode, g_registration.log), g_registration.mode,
      g_registration.limits);
}

class SmartAdapter : public ::testing::TestWithParam<transport::Mode> {
protected:
  static void SetUpTestSuite() {
    // A git that exits early must fail the write, not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    repo::ensure_libgit2();
    ASSERT_EQ(git_transport_register("pipe-test", pipe_factory, nullptr), 0);
  }
  static void TearDownTestSuite() { git_transport_unregister("pipe-test"); }
  void SetUp() override { g_registration = Registration{GetParam(), {}, {}}; }

  // The error text libgit2 reports, or "" on success.
  static std::string fetch(const TempRepo& into, const TempRepo& from) {
    return run(into, from, [](git_remote* remote) {
      git_fetch_options options;
      git_fetch_options_init(&options, GIT_FETCH_OPTIONS_VERSION);
      return git_remote_fetch(remote, nullptr, &options, nullptr);
    });
  }
  static std::string push(const TempRepo& from, const TempRepo& to, const char* refspec) {
    return run(from, to, [refspec](git_remote* remote) {
      git_push_options options;
      git_push_options_init(&options, GIT_PUSH_OPTIONS_VERSION);
      char* spec = const_cast<char*>(refspec);
      const git_strarray specs{&spec, 1};
      return git_remote_push(remote, &specs, &options);
    });
  }

private:
  template <typename Op>
  static std::string run(const TempRepo& local, const TempRepo& peer, Op op) {
    git_repository* raw = nullptr;
    EXPECT_EQ(git_repository_open(&raw, local.str().c_str()), 0);
    repo::RepositoryPtr repository(raw);
    git_remote* raw_remote = nullptr;
    const std::string url = "pipe-test://" + peer.str();
    EXPECT_EQ(git_remote_create_anonymous(&raw_remote, repository.get(), url.c_str()), 0);
    repo::RemotePtr remote(raw_remote);
    if (op(remote.get()) == 0) return "";
    const git_error* error = git_error_last();
    std::string text = error != nullptr ? error->message : "<no error>";
    if (error != nullptr && error->klass != GIT_ERROR_NET) text += " (not a network error)";
    git_error_clear();
    return text;
  }
};

TEST_P(SmartAdapter, FetchBringsTheObjectsGitServes) {
  TempRepo server;
  server.commit_file("a.txt", "one\n");
  const std::string tip = server.commit_file("b.txt", "two\n");
  TempRepo client;
  ASSERT_EQ(fetch(client, server), "");
  EXPECT_EQ(client.git({"rev-parse", "FETCH_HEAD"}), tip + "\n");
  EXPECT_EQ(client.git({"cat-file", "-p", tip + ":b.txt"}), "two\n");
  EXPECT_EQ(client.git({"fsck", "--no-dangling"}), "");

  // In stateful mode the exchange after the advertisement reuses its stream;
  // in request mode every step has its own.
  const auto& actions = g_registration.log.actions;
  ASSERT_GE(actions.size(), 2u);
  EXPECT_EQ(actions.front(), Service::UploadPackLs);
  EXPECT_EQ(actions.back(), Service::UploadPack);
}

TEST_P(SmartAdapter, PushUpdatesTheRemoteBranch) {
  TempRepo server(testsupport::Identity::Configured, testsupport::Bare::Yes);
  TempRepo client;
  const std::string tip = client.commit_file("a.txt", "pushed\n");
  ASSERT_EQ(push(client, server, "refs/heads/main:refs/heads/main"), "");
  EXPECT_EQ(server.git({"rev-parse", "refs/heads/main"}), tip + "\n");
  EXPECT_EQ(server.git({"fsck", "--no-dangling"}), "");
  // A stateful exchange also ends with an upload-pack action: libgit2 asks
  // for the open stream once more to say goodbye with a flush packet.
  const auto& actions = g_registration.log.actions;
  ASSERT_GE(actions.size(), 2u);
  EXPECT_EQ(actions[0], Service::ReceivePackLs);
  EXPECT_EQ(actions[1], Service::ReceivePack);
}

TEST_P(SmartAdapter, ActionErrorsReachLibgit2WithTheirWholeChain) {
  TempRepo server;
  server.commit_file("a.txt", "one\n");
  TempRepo client;
  g_registration.log.fail_action = "connect to peer";
  EXPECT_EQ(fetch(client, server), "connect to peer: remote said no");
}

TEST_P(SmartAdapter, StreamErrorsReachLibgit2) {
  TempRepo client;
  TempRepo server;
  server.commit_file("a.txt", "one\n");
  // No repository there: git exits at once and the read finds nothing, which
  // libgit2 reports as an early end of the stream.
  const TempRepo missing = TempRepo::at(server.path() / "missing");
  const std::string error = fetch(client, missing);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find("(not a network error)"), std::string::npos) << error;
}

TEST_P(SmartAdapter, AdvertisementIsHeldToItsLimits) {
  TempRepo server;
  // Incompressible, so the pack after the advertisement outgrows its limits.
  std::string noise;
  std::uint32_t state = 2463534242u;
  for (int i = 0; i < 64 * 1024; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    noise.push_back(static_cast<char>(state & 0xff));
  }
  const std::string tip = server.commit_file("noise.bin", noise);
  // HEAD, main and 40 more branches: 42 references, about 2.6 KiB.
  std::string packed = "# pack-refs with: peeled fully-peeled sorted\n";
  for (int i = 10; i < 50; ++i) packed += fmt::format("{} refs/heads/b{}\n", tip, i);
  std::ofstream(server.path() / ".git" / "packed-refs") << packed;

  // Smart HTTP's header line counts as one more.
  const std::uint64_t lines = GetParam() == transport::Mode::Stateful ? 42 : 43;
  struct Case {
    transport::AdvertisementLimits limits;
    std::string error;
  };
  const Case cases[] = {
      {{.bytes = transport::max_advertisement_bytes, .references = lines - 1}, fmt::format("remote reference advertisement exceeds {} references", lines - 1)},
      {{.bytes = 1024, .references = transport::max_advertised_references}, "remote reference advertisement exceeds 1024 bytes"},
      {{.bytes = 8 * 1024, .references = lines}, ""},
  };
  for (const auto& c : cases) {
    g_registration.limits = c.limits;
    TempRepo client;
    EXPECT_EQ(fetch(client, server), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(client.git({"cat-file", "-s", tip + ":noise.bin"}), "65536\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SmartAdapter,
                         ::testing::Values(transport::Mode::Stateful, transport::Mode::StatelessRpc),
                         [](const auto& info) {
                           return info.param == transport::Mode::Stateful ? std::string("Stateful")
                                                                          : std::string("RequestPerStep");
                         });

}  // namespace
