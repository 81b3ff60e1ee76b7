// Fetch and push through libgit2 over our SSH transport, against a real sshd
// and a real ssh-agent on loopback, with git as the oracle.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "repo/git.hpp"
#include "ssh_transport/factory.hpp"
#include "ssh_transport/subtransport.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"
#include "support/ssh_server.hpp"
#include "support/transports.hpp"
#include "transport/context.hpp"
#include "transport/registration/registration.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Bare;
using testsupport::ScopedEnv;
using testsupport::SshAgent;
using testsupport::SshServer;
using testsupport::TempRepo;

// The unknown-host text as a fetch reports it, with the "SSH: " prefix in front.
constexpr const char* kUnknownHost = "SSH: unknown SSH host key; verify and add it to ~/.ssh/known_hosts first";

// Resolved from HOME on each call, so it follows whatever HOME holds while a test runs.
fs::path known_hosts_path() { return fs::path(std::getenv("HOME")) / ".ssh" / "known_hosts"; }

// Creates .ssh if needed and truncates the file, so each call replaces its whole content.
void write_known_hosts(const std::string& text) {
  fs::create_directories(known_hosts_path().parent_path());
  std::ofstream(known_hosts_path(), std::ios::trunc) << text;
}

// The text libgit2 reports for a failed operation, "" on success.
// True once `data` holds whole pkt-lines up to a flush packet. Looking for
// "0000" at the end is not enough: an object id may end a read with it.
bool ends_with_flush(const std::string& data) {
  // Walks the pkt-lines by their four hex-digit lengths, which count the prefix itself. For
  // "0006a\n0000" the line at 0 has length 6, the prefix at 6 is a flush, and 6 + 4 equals the
  // size, so the result is true. For "0006a\n00" the loop stops short and returns false.
  std::size_t at = 0;
  while (at + 4 <= data.size()) {
    const std::size_t length = std::stoul(data.substr(at, 4), nullptr, 16);
    // A flush counts only when it is the very end of the data. Anything after it means the reply
    // went past the point being waited for.
    if (length == 0) return at + 4 == data.size();
    // Lengths 1 to 3 cannot cover their own four-digit prefix, so they are not walked as data
    // lines.
    if (length < 4) return false;
    at += length;
  }
  return false;
}

std::string last_error() {
  const git_error* error = git_error_last();
  std::string text = error != nullptr ? error->message : "<no error>";
  // Clearing the error keeps a later failure from reporting this message again.
  git_error_clear();
  return text;
}

// Installed places a transport::ContextGuard on the repository's configuration for the operation.
// Missing leaves it out.
enum class Context { Installed, Missing };

template <typename Op>
std::string with_remote(const TempRepo& local, const std::string& url, Op op, Context with = Context::Installed) {
  // Opens the repository, its configuration and an anonymous remote for url, then runs op on the
  // remote. It returns libgit2's last error at the first failure. Each handle goes into its owning
  // pointer at once, so early returns release whatever was already opened.
  git_repository* raw = nullptr;
  if (git_repository_open(&raw, local.str().c_str()) != 0) return last_error();
  repo::RepositoryPtr repository(raw);
  git_config* raw_config = nullptr;
  if (git_repository_config(&raw_config, repository.get()) != 0) return last_error();
  repo::ConfigPtr config(raw_config);
  // Declared before the remote, so it is destroyed after it and stays installed while op runs.
  std::optional<transport::ContextGuard> context;
  if (with == Context::Installed) context.emplace(config.get());
  git_remote* raw_remote = nullptr;
  if (git_remote_create_anonymous(&raw_remote, repository.get(), url.c_str()) != 0) return last_error();
  repo::RemotePtr remote(raw_remote);
  return op(remote.get()) == 0 ? "" : last_error();
}

std::string fetch(const TempRepo& into, const std::string& url, Context with = Context::Installed) {
  return with_remote(
      into, url,
      [](git_remote* remote) {
        git_fetch_options options;
        git_fetch_options_init(&options, GIT_FETCH_OPTIONS_VERSION);
        // A forced refspec mapping every remote branch under refs/remotes/origin. It sits in a
        // writable array because git_strarray holds char pointers.
        char spec[] = "+refs/heads/*:refs/remotes/origin/*";
        char* specs_array[] = {spec};
        const git_strarray specs{specs_array, 1};
        return git_remote_fetch(remote, &specs, &options, nullptr);
      },
      with);
}

std::string push(const TempRepo& from, const std::string& url, const char* refspec) {
  return with_remote(from, url, [refspec](git_remote* remote) {
    git_push_options options;
    git_push_options_init(&options, GIT_PUSH_OPTIONS_VERSION);
    // git_strarray takes char**, hence the cast on the caller's string.
    char* spec = const_cast<char*>(refspec);
    const git_strarray specs{&spec, 1};
    return git_remote_push(remote, &specs, &options);
  });
}

// A bare repository on the server side holding one commit on main.
struct Served {
  // The bare repository is the first member initialised, so the constructor can push into it. A
  // scratch repository makes two commits and pushes main with git itself, and tip keeps the second
  // commit's id.
  TempRepo bare{testsupport::Identity::Configured, Bare::Yes};
  std::string tip;
  Served() {
    TempRepo work;
    work.commit_file("a.txt", "one\n");
    tip = work.commit_file("b.txt", "two\n");
    work.git({"push", "-q", bare.str(), "main"});
  }
};

class SshTransport : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ::signal(SIGPIPE, SIG_IGN);
    repo::ensure_libgit2();
    ASSERT_TRUE(transport::register_transports().has_value());
    // These objects are shared by every test in this suite and its subclasses. They are
    // heap-allocated here and deleted in reverse order in TearDownTestSuite.
    keys_ = new fs::path(testsupport::make_temp_dir("user-keys"));
    user_key_ = new fs::path(testsupport::make_ssh_key(*keys_, "user"));
    server_ = new SshServer();
    // The server accepts the user key and the agent holds it, so a default fetch logs in through
    // the agent.
    server_->authorize({*user_key_});
    agent_ = new SshAgent();
    agent_->add(*user_key_);
  }
  static void TearDownTestSuite() {
    delete agent_;
    delete server_;
    delete user_key_;
    delete keys_;
  }
  // Every test starts from a known_hosts that lists the shared server's key.
  void SetUp() override { trust_server(); }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps removal from throwing when a test already deleted the file.
    fs::remove(known_hosts_path(), ec);
    // The sshd log is printed only for a failed test, to show the server's side of the failure.
    if (HasFailure()) std::cerr << "sshd log:\n" << server_->log();
  }

  static void trust_server() { write_known_hosts(server_->known_hosts_name() + " " + server_->host_key_entry() + "\n"); }

  static inline fs::path* keys_ = nullptr;
  static inline fs::path* user_key_ = nullptr;
  static inline SshServer* server_ = nullptr;
  static inline SshAgent* agent_ = nullptr;
  // These members are built with each test object, after SetUpTestSuite has created the agent, so
  // SSH_AUTH_SOCK points at the shared agent. The two SSH command variables are given nullptr for
  // every test.
  ScopedEnv agent_env_{"SSH_AUTH_SOCK", agent_ != nullptr ? agent_->socket().c_str() : nullptr};
  ScopedEnv ssh_command_{"GIT_SSH_COMMAND", nullptr};
  ScopedEnv ssh_program_{"GIT_SSH", nullptr};
};

TEST_F(SshTransport, FetchThenPushOverOneServer) {
  Served served;
  TempRepo client;
  ASSERT_EQ(fetch(client, server_->url(served.bare.path())), "");
  EXPECT_EQ(client.git({"rev-parse", "refs/remotes/origin/main"}), served.tip + "\n");
  EXPECT_EQ(client.git({"cat-file", "-p", served.tip + ":b.txt"}), "two\n");
  // fsck with no output means the fetched objects are complete and well-formed.
  EXPECT_EQ(client.git({"fsck", "--no-dangling"}), "");

  client.git({"checkout", "-q", "-b", "main", "refs/remotes/origin/main"});
  const std::string pushed = client.commit_file("c.txt", "three\n");
  ASSERT_EQ(push(client, server_->url(served.bare.path()), "refs/heads/main:refs/heads/main"), "");
  EXPECT_EQ(served.bare.git({"rev-parse", "main"}), pushed + "\n");
  EXPECT_EQ(served.bare.git({"fsck", "--no-dangling"}), "");

  // A push the server refuses is told, and nothing moves.
  client.git({"reset", "-q", "--hard", "HEAD~1"});
  client.commit_file("d.txt", "diverged\n");
  EXPECT_NE(push(client, server_->url(served.bare.path()), "refs/heads/main:refs/heads/main"), "");
  EXPECT_EQ(served.bare.git({"rev-parse", "main"}), pushed + "\n");
}

TEST_F(SshTransport, LargeContentCrossesInBothDirections) {
  // Incompressible and far larger than one flow-control window or one read.
  std::string content;
  // The seed is fixed, so the content is the same on every run. Shifts of 13, 7 and 17 make a
  // 64-bit xorshift sequence, and its low bytes give 3 MiB of data that compression cannot shrink.
  std::uint64_t state = 88172645463325252ull;
  for (int i = 0; i < 3 * 1024 * 1024; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    content.push_back(static_cast<char>(state & 0xff));
  }
  TempRepo work;
  const std::string big = work.commit_file("big.bin", content);
  TempRepo bare(testsupport::Identity::Configured, Bare::Yes);
  ASSERT_EQ(push(work, server_->url(bare.path()), "refs/heads/main:refs/heads/main"), "");
  EXPECT_EQ(bare.git({"rev-parse", "main"}), big + "\n");
  TempRepo client;
  ASSERT_EQ(fetch(client, server_->url(bare.path())), "");
  // Compares the blob ids on both sides, which match only if all 3 MiB arrived intact.
  EXPECT_EQ(client.git({"rev-parse", "refs/remotes/origin/main:big.bin"}), work.git({"rev-parse", "HEAD:big.bin"}));
  EXPECT_EQ(client.git({"fsck", "--no-dangling"}), "");
}

TEST_F(SshTransport, PathsAreQuotedForTheRemoteShell) {
  // The directory name holds a single quote, spaces and a $(...) that a shell would run. The fetch
  // finds the repository only if the path reaches git unaltered.
  const fs::path dir = testsupport::make_temp_dir("quoted") / "it's a $(repo).git";
  TempRepo work;
  const std::string tip = work.commit_file("a.txt", "one\n");
  testsupport::git(work.path(), {"init", "-q", "--bare", dir.string()});
  work.git({"push", "-q", dir.string(), "main"});
  TempRepo client;
  ASSERT_EQ(fetch(client, server_->url(dir)), "");
  EXPECT_EQ(client.git({"rev-parse", "refs/remotes/origin/main"}), tip + "\n");
}

TEST_F(SshTransport, FailingRemoteCommandReportsItsExitStatus) {
  TempRepo client;
  // The remote git cannot find the repository and exits with 128, and the transport reports that
  // status.
  EXPECT_EQ(fetch(client, server_->url("/no/such/repository.git")), "remote Git command exited with status 128");
}

TEST_F(SshTransport, CommandDyingMidPushIsWhatThePushReports) {
  Served served;
  // receive-pack runs the hook once the pack is in, then dies by its hand.
  const fs::path hook = served.bare.path() / "hooks" / "pre-receive";
  // kill -9 $PPID sends SIGKILL to the hook's parent, receive-pack, after the pack has arrived.
  std::ofstream(hook) << "#!/bin/sh\nkill -9 $PPID\n";
  // Owner read, write and execute, so receive-pack can run the hook.
  fs::permissions(hook, fs::perms::owner_all);
  TempRepo client;
  client.commit_file("x.txt", "x\n");
  const std::string error = push(client, server_->url(served.bare.path()), "refs/heads/main:refs/heads/other");
  // Not the goodbye libgit2 sends while disconnecting after the failure.
  EXPECT_EQ(error, "remote rejected or terminated the Git command");
  // rev-parse --verify fails because the other branch was never created.
  EXPECT_NE(served.bare.git_result({"rev-parse", "--verify", "-q", "other"}).exit_code, 0);
}

TEST_F(SshTransport, UserNameComesFromTheConfigurationWhenTheUrlHasNone) {
  Served served;
  TempRepo client;
  // The URL has no user, so the name must come from credential.username or, without that, from
  // USER.
  const std::string url = "ssh://127.0.0.1:" + std::to_string(server_->port()) + served.bare.str();
  client.git({"config", "credential.username", server_->user()});
  // USER names nobody the server knows, so success shows the configuration was used.
  ScopedEnv user("USER", "nobody-here");
  EXPECT_EQ(fetch(client, url), "");
  // Every fetch makes a new transport, which reads the configuration again.
  client.git({"config", "credential.username", "nobody-here"});
  // With a name in the configuration that the server rejects, the agent's key is refused for that
  // name.
  EXPECT_EQ(fetch(client, url), "SSH: SSH agent has no accepted public-key identity");
  client.git({"config", "--unset", "credential.username"});
  // Without the configuration, the name falls back to USER.
  ScopedEnv own_user("USER", server_->user().c_str());
  EXPECT_EQ(fetch(client, url), "");
}

TEST_F(SshTransport, AddressErrorsCarryThePrefix) {
  // Both variables are unset, so no username can come from the environment.
  ScopedEnv user("USER", nullptr);
  ScopedEnv username("USERNAME", nullptr);
  const std::string server = "127.0.0.1:" + std::to_string(server_->port());
  // Each URL fails before connecting: no username at all, a % not followed by two hex digits, a
  // query part, and an scp-like path that begins with a dash.
  const struct {
    std::string url;
    std::string expected;
  } cases[] = {
      {"ssh://" + server + "/srv/r.git", "SSH: SSH remote needs a username"},
      {"ssh://git@" + server + "/a%zz", "SSH: invalid percent escape in SSH URL"},
      {"ssh://git@" + server + "/r.git?x=1", "SSH: unsupported SSH URL components"},
      {"git@127.0.0.1:-oProxyCommand=x", "SSH: invalid SSH host, username, or repository path"},
  };
  for (const auto& c : cases) {
    TempRepo client;
    // A fresh repository for each case, with the URL labelling a failure.
    EXPECT_EQ(fetch(client, c.url), c.expected) << c.url;
  }
}

TEST_F(SshTransport, NoRepositoryContextNoTransport) {
  Served served;
  TempRepo client;
  // Context::Missing opens the remote without a ContextGuard, and the transport refuses to start.
  EXPECT_EQ(fetch(client, server_->url(served.bare.path()), Context::Missing),
            "network operation has no repository context");
}

TEST_F(SshTransport, CustomSshCommandsAreRefused) {
  Served served;
  // Setting any of these, even to an empty value, is enough for the refusal.
  const std::string refusal = "custom SSH commands are unsupported by the built-in SSH transport";
  {
    TempRepo client;
    client.git({"config", "core.sshCommand", ""});
    EXPECT_EQ(fetch(client, server_->url(served.bare.path())), refusal);
  }
  for (const char* name : {"GIT_SSH_COMMAND", "GIT_SSH"}) {
    TempRepo client;
    ScopedEnv set(name, "");
    EXPECT_EQ(fetch(client, server_->url(served.bare.path())), refusal) << name;
  }
}

TEST_F(SshTransport, HostTrustFailuresEndTheFetch) {
  Served served;
  const std::string url = server_->url(served.bare.path());
  // A freshly made key the server does not hold, used as the changed key.
  const std::string other = testsupport::public_key_entry(testsupport::make_ssh_key(*keys_, "not-the-host"));
  const std::string name = server_->known_hosts_name();
  const struct {
    const char* what;
    std::optional<std::string> known_hosts;
    std::string expected;
  } cases[] = {
      {"no file", std::nullopt, "SSH: cannot read ~/.ssh/known_hosts; trust the server explicitly first"},
      {"host listed without its port", "127.0.0.1 " + server_->host_key_entry() + "\n", kUnknownHost},
      {"changed key", "# a\n# b\nelsewhere " + other + "\n" + name + " " + other + "\n",
       "SSH: The server key changed at line 2"},
      {"revoked", "@revoked * " + server_->host_key_entry() + "\n" + name + " " + server_->host_key_entry() + "\n",
       "SSH: SSH host key is explicitly revoked"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // Each case starts without a file and writes one only when it has text.
    fs::remove(known_hosts_path(), ec);
    if (c.known_hosts) write_known_hosts(*c.known_hosts);
    TempRepo client;
    EXPECT_EQ(fetch(client, url), c.expected) << c.what;
    // When the case had no file, the failed check must not have created one.
    EXPECT_FALSE(fs::exists(known_hosts_path()) && !c.known_hosts) << "nothing is written: " << c.what;
  }

  // A hashed entry as ssh-keygen writes it is trusted.
  trust_server();
  // trust_server wrote the plain entry back, and ssh-keygen -H turns it into a hashed one in
  // place.
  ASSERT_EQ(testsupport::run_process({"ssh-keygen", "-H", "-f", known_hosts_path().string()}).exit_code, 0);
  TempRepo client;
  EXPECT_EQ(fetch(client, url), "");
}

TEST_F(SshTransport, AgentFailures) {
  Served served;
  const std::string url = server_->url(served.bare.path());
  {
    // No agent socket in the environment at all.
    ScopedEnv unset("SSH_AUTH_SOCK", nullptr);
    TempRepo client;
    EXPECT_EQ(fetch(client, url), "SSH: cannot connect to SSH agent");
  }
  {
    // A path in a fresh directory where no socket exists.
    const std::string missing = (testsupport::make_temp_dir("no-agent") / "agent.sock").string();
    ScopedEnv nowhere("SSH_AUTH_SOCK", missing.c_str());
    TempRepo client;
    EXPECT_EQ(fetch(client, url), "SSH: cannot connect to SSH agent");
  }
  {
    // A running agent that holds no keys.
    SshAgent empty;
    ScopedEnv use("SSH_AUTH_SOCK", empty.socket().c_str());
    TempRepo client;
    EXPECT_EQ(fetch(client, url), "SSH: SSH agent has no accepted public-key identity");
  }
}

TEST_F(SshTransport, TheAgentsKeysAreTriedInTurn) {
  Served served;
  SshAgent agent;
  // The agent offers an unauthorised key first. The fetch still succeeds because the next key is
  // tried.
  agent.add(testsupport::make_ssh_key(*keys_, "unauthorised"));
  agent.add(*user_key_);
  ScopedEnv use("SSH_AUTH_SOCK", agent.socket().c_str());
  TempRepo client;
  EXPECT_EQ(fetch(client, server_->url(served.bare.path())), "");
}

TEST_F(SshTransport, CertificatesInTheAgentAreNotOffered) {
  // The server would take the certificate: only skipping it explains a refusal.
  const fs::path dir = testsupport::make_temp_dir("ca");
  const fs::path ca = testsupport::make_ssh_key(dir, "ca");
  const fs::path key = testsupport::make_ssh_key(dir, "certified");
  // Signs the key's public half with the CA, using the server's user as principal. ssh-keygen
  // writes the certificate beside the key.
  const auto signed_key = testsupport::run_process(
      {"ssh-keygen", "-q", "-s", ca.string(), "-I", "test", "-n", server_->user(), key.string() + ".pub"});
  ASSERT_EQ(signed_key.exit_code, 0) << signed_key.err;
  // A second server that trusts certificates from this CA. Its own host key is written to
  // known_hosts in place of the shared one.
  SshServer server({"TrustedUserCAKeys " + ca.string() + ".pub"});
  write_known_hosts(server.known_hosts_name() + " " + server.host_key_entry() + "\n");
  Served served;

  SshAgent agent;
  agent.add(key);  // adds the key and its certificate
  ScopedEnv use("SSH_AUTH_SOCK", agent.socket().c_str());
  {
    // With the plain key not authorised, the certificate alone would log in.
    TempRepo client;
    // The certificate would be accepted, so this refusal shows that only the plain key was
    // offered.
    EXPECT_EQ(fetch(client, server.url(served.bare.path())), "SSH: SSH agent has no accepted public-key identity");
    if (HasFailure()) std::cerr << server.log();
  }
  // Authorising the plain key then lets the same agent log in.
  server.authorize({key});
  TempRepo client;
  EXPECT_EQ(fetch(client, server.url(served.bare.path())), "");
}

// The subtransport on its own, with short limits where waiting is the point.
class SshSubtransportLimits : public SshTransport {
protected:
  // Turns an action result into "" on success or into its error chain.
  static std::string error_of(const util::Result<std::unique_ptr<transport::Stream>>& r) {
    return r ? "" : r.error().chain();
  }
};

TEST_F(SshSubtransportLimits, ServerThatNeverSpeaksTimesOut) {
  // A listening socket completes TCP connections but says nothing.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "ssh://git@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/r.git";

  ssh_transport::Limits limits;
  limits.connect = std::chrono::milliseconds(300);
  ssh_transport::SshSubtransport subtransport(std::nullopt, limits);
  EXPECT_EQ(error_of(subtransport.action(url, transport::Service::UploadPackLs)),
            "SSH: SSH connection or authentication timed out");
  ::close(listener);
}

TEST_F(SshSubtransportLimits, SilentAgentCountsAgainstTheConnectLimit) {
  // A socket that takes connections but never answers stands for a hung agent.
  const std::string path = (testsupport::make_temp_dir("silent-agent") / "agent.sock").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path, so the zeroed address keeps its terminating zero after
  // the copy.
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ScopedEnv agent("SSH_AUTH_SOCK", path.c_str());

  Served served;
  // Long enough for the handshake before it on a busy machine.
  ssh_transport::Limits limits;
  limits.connect = std::chrono::seconds(5);
  ssh_transport::SshSubtransport subtransport(std::nullopt, limits);
  // The server handshake succeeds, then the agent request hangs until the 5 s connect limit runs
  // out.
  EXPECT_EQ(error_of(subtransport.action(server_->url(served.bare.path()), transport::Service::UploadPackLs)),
            "SSH: SSH connection or authentication timed out");
  ::close(listener);
}

TEST_F(SshSubtransportLimits, RefusedConnectionIsNamed) {
  // A port just released by us has nobody listening.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // Bound to port 0 but never listening. Closing it frees the port number that was read back.
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(probe);
  const std::string port = std::to_string(ntohs(address.sin_port));
  // Default limits apply: the refusal is immediate, and the error carries the host, the port and
  // the system message.
  ssh_transport::SshSubtransport subtransport(std::nullopt);
  EXPECT_EQ(error_of(subtransport.action("ssh://git@127.0.0.1:" + port + "/r.git", transport::Service::UploadPackLs)),
            "SSH: could not connect to 127.0.0.1 port " + port + ": Connection refused");
}

TEST_F(SshSubtransportLimits, ReadWaitingForAnIdleServerTimesOut) {
  Served served;
  // Long enough for upload-pack to start on a busy machine, as the first
  // read waits for that too.
  ssh_transport::Limits limits;
  limits.read = std::chrono::seconds(5);
  ssh_transport::SshSubtransport subtransport(std::nullopt, limits);
  // UploadPackLs opens the session and starts upload-pack, returning the stream for its
  // advertisement.
  auto stream = subtransport.action(server_->url(served.bare.path()), transport::Service::UploadPackLs);
  ASSERT_TRUE(stream && *stream) << error_of(stream);

  // The advertisement ends with a flush packet; then upload-pack waits for us.
  std::string received;
  char buffer[7];  // small, so data is handed out over several reads
  // Reads until ends_with_flush sees the whole advertisement, each read giving at most 7 bytes.
  while (!ends_with_flush(received)) {
    auto n = (*stream)->read(buffer);
    ASSERT_TRUE(n.has_value()) << n.error().chain();
    ASSERT_GT(*n, 0u);
    received.append(buffer, *n);
  }
  EXPECT_NE(received.find("refs/heads/main"), std::string::npos);
  // Nothing more comes, so this read waits out the 5 s read limit.
  auto idle = (*stream)->read(buffer);
  ASSERT_FALSE(idle.has_value());
  EXPECT_EQ(idle.error().chain(), "SSH read timed out");

  // One session per operation: a second advertisement is refused while it lasts.
  EXPECT_EQ(error_of(subtransport.action(server_->url(served.bare.path()), transport::Service::ReceivePackLs)),
            "SSH session is already open");
  // Services after the advertisement go on over the open stream.
  auto next = subtransport.action(server_->url(served.bare.path()), transport::Service::UploadPack);
  ASSERT_TRUE(next.has_value());
  // Success with a null pointer is how the action says no new stream is handed out.
  EXPECT_EQ(next->get(), nullptr);

  // close succeeds a second time with nothing left open.
  EXPECT_TRUE(subtransport.close().has_value());
  EXPECT_TRUE(subtransport.close().has_value());
}

TEST_F(SshSubtransportLimits, ExitStatusEndsTheStreamAfterDataWasRead) {
  Served served;
  ssh_transport::SshSubtransport subtransport(std::nullopt);
  const std::string url = server_->url(served.bare.path());
  auto stream = subtransport.action(url, transport::Service::UploadPackLs);
  ASSERT_TRUE(stream && *stream) << error_of(stream);
  std::string received;
  char buffer[4096];
  while (!ends_with_flush(received)) {
    auto n = (*stream)->read(buffer);
    ASSERT_TRUE(n.has_value() && *n > 0);
    received.append(buffer, *n);
  }
  // Not a want line: upload-pack dies with a protocol error.
  ASSERT_TRUE((*stream)->write(std::span<const char>("0009hello", 9)).has_value());
  util::Result<std::size_t> n = 0;
  // Reads until an error or the end of the stream. The body is empty because only the final result
  // matters.
  while ((n = (*stream)->read(buffer)) && *n > 0) {
  }
  // The exit status arrives as a read error after the data, not as a plain end of stream.
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().chain(), "remote Git command exited with status 128");

  // libgit2's goodbye after the failure goes nowhere and fails nothing.
  auto goodbye = subtransport.action(url, transport::Service::UploadPack);
  ASSERT_TRUE(goodbye.has_value());
  // Writing a flush after the command has ended still succeeds.
  EXPECT_TRUE((*stream)->write(std::span<const char>("0000", 4)).has_value());
  EXPECT_TRUE(subtransport.close().has_value());
}

TEST_F(SshSubtransportLimits, EndOfTheCommandThenWritesFail) {
  Served served;
  ssh_transport::SshSubtransport subtransport(std::nullopt);
  auto stream = subtransport.action(server_->url(served.bare.path()), transport::Service::UploadPackLs);
  ASSERT_TRUE(stream && *stream) << error_of(stream);
  // A flush instead of wants: upload-pack ends at once with status 0.
  ASSERT_TRUE((*stream)->write(std::span<const char>("0000", 4)).has_value());
  char buffer[4096];
  // Drains the stream to its end, and every read must succeed.
  for (;;) {
    auto n = (*stream)->read(buffer);
    ASSERT_TRUE(n.has_value()) << n.error().chain();
    if (*n == 0) break;
  }
  // The end of the stream repeats as 0 on further reads.
  auto again = (*stream)->read(buffer);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, 0u);
  // Unlike reads, writes fail once the command has ended.
  auto late = (*stream)->write(std::span<const char>("0000", 4));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().chain(), "SSH session is closed");
  EXPECT_TRUE(subtransport.close().has_value());
}

TEST_F(SshSubtransportLimits, WriteToAStoppedServerTimesOut) {
  Served served;
  ssh_transport::Limits limits;
  limits.write = std::chrono::seconds(1);
  ssh_transport::SshSubtransport subtransport(std::nullopt, limits);
  auto stream = subtransport.action(server_->url(served.bare.path()), transport::Service::ReceivePackLs);
  ASSERT_TRUE(stream && *stream) << error_of(stream);
  // The sshd processes serving this connection. Stopping them leaves the connection open but
  // unread.
  const auto serving = server_->connection_processes();
  ASSERT_FALSE(serving.empty());
  for (pid_t pid : serving) ::kill(pid, SIGSTOP);
  // Far more than the server's flow-control window and the socket buffers.
  const std::string bytes(32 * 1024 * 1024, 'x');
  // A single 32 MiB write fills the window and the buffers, then waits past the 1 s write limit.
  auto written = (*stream)->write(bytes);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().chain(), "SSH write timed out");
  EXPECT_TRUE(subtransport.close().has_value());
  // The stopped processes are killed so they do not outlive the test.
  for (pid_t pid : serving) {
    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
  }
}

TEST_F(SshSubtransportLimits, CloseDoesNotWaitForAStoppedServer) {
  Served served;
  ssh_transport::SshSubtransport subtransport(std::nullopt);
  auto stream = subtransport.action(server_->url(served.bare.path()), transport::Service::UploadPackLs);
  ASSERT_TRUE(stream && *stream) << error_of(stream);
  const auto serving = server_->connection_processes();
  ASSERT_FALSE(serving.empty());
  for (pid_t pid : serving) ::kill(pid, SIGSTOP);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(subtransport.close().has_value());
  // Generous: the point is that it does not hang on the silent server.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  for (pid_t pid : serving) {
    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
  }
}

}  // namespace

// Servers that never end what they send, and a client with limits small
// enough to see where they stop it. The key runs a forced command: whatever
// the client asks for, it gets the script.
class HostileSshServer : public SshTransport {
protected:
  // Registers the ssh transport again with a pointer to limits_ as its payload. Transports created
  // by later fetches use these limits, including changes a test makes between fetches. The
  // starting values are a 60 s operation limit and a 1 MiB advertisement.
  void SetUp() override {
    SshTransport::SetUp();
    limits_.operation = std::chrono::seconds(60);
    limits_.advertisement.bytes = 1 << 20;
    git_transport_unregister("ssh");
    ASSERT_EQ(git_transport_register("ssh", ssh_transport::create_transport, &limits_), 0);
  }
  void TearDown() override {
    git_transport_unregister("ssh");
    // Restores the registration without a payload and the server's plain authorisation of the user
    // key, so later tests see the normal transport and no forced command.
    EXPECT_EQ(git_transport_register("ssh", ssh_transport::create_transport, nullptr), 0);
    server_->authorize({*user_key_});
    SshTransport::TearDown();
  }
  // Serves `script` (sh) to our key; it ends by itself within a minute.
  void serve(const std::string& script) {
    const fs::path file = testsupport::make_temp_dir("forced") / "serve.sh";
    // The script is placed inside single quotes, so it must contain none of its own.
    std::ofstream(file) << "#!/bin/sh\nexec timeout 60 sh -c '" << script << "'\n";
    fs::permissions(file, fs::perms::owner_all);
    // authorize_forced ties the generated file to the user key as its forced command.
    server_->authorize_forced(*user_key_, file.string());
  }
  // One reference line: 64 bytes with its length and newline.
  static constexpr const char* kRefLine = "00401111111111111111111111111111111111111111 refs/heads/endless";

  ssh_transport::Limits limits_;
};

TEST_F(HostileSshServer, EndlessAdvertisementStopsAtItsLimits) {
  // yes repeats the line forever.
  serve(std::string("yes ") + kRefLine);
  const std::string url = server_->url("/any.git");
  TempRepo client;
  const auto started = std::chrono::steady_clock::now();
  // At 64 bytes a line, the 1 MiB limit is passed after 16384 lines.
  EXPECT_EQ(fetch(client, url), "remote reference advertisement exceeds 1 MiB");
  // The change reaches the next fetch's transport. With 64 MiB of room, the 1000-reference limit
  // is met first, after 64,000 bytes.
  limits_.advertisement = {.bytes = 64 << 20, .references = 1000};
  EXPECT_EQ(fetch(client, url), "remote reference advertisement exceeds 1000 references");
  // Both stops must come well before the script's own minute runs out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // No reference from the endless list was stored.
  EXPECT_EQ(client.git({"for-each-ref"}), "");
}

TEST_F(HostileSshServer, TricklingServerMeetsTheOperationLimit) {
  // Each line comes in time for the read limit, the list never ends.
  serve(std::string("while :; do echo ") + kRefLine + "; sleep 0.2; done");
  // 4 s for the whole operation, far below the script's minute. Each line still arrives every 0.2
  // s, inside the read limit.
  limits_.operation = std::chrono::seconds(4);
  TempRepo client;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch(client, server_->url("/any.git")), "SSH operation timed out");
  // Stopping well under 10 s shows the operation limit, not the script's timeout, ended the fetch.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}
