// Fetch and push through libgit2 with our HTTP transport against a real git
// http-backend, with git itself as the oracle for what arrived.

#include <gtest/gtest.h>

#include <fstream>

#include "repo/git.hpp"
#include "repo/open.hpp"
#include "support/http_server.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"
#include "support/transports.hpp"
#include "http_transport/factory.hpp"
#include "http_transport/subtransport.hpp"
#include "transport/context.hpp"
#include "transport/registration/registration.hpp"

namespace {

using testsupport::HttpServer;
using testsupport::HttpServerOptions;
using testsupport::TempRepo;

// Strips only trailing CR and LF, so git's output compares equal to a bare object id. Empty input
// stays empty.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// `code` is libgit2's return value. `message` is filled only when that value is negative.
struct Outcome {
  int code = 0;
  std::string message;
};

// Runs a fetch or push of `remote_name` the way the remote worker does:
// transports registered, the repository's configuration in the context.
Outcome run_remote(const TempRepo& local, bool push, const std::string& remote_name = "origin") {
  // Registration is requested on every run, not once, and each run expects it to succeed.
  EXPECT_TRUE(transport::register_transports());
  auto opened = repo::open_repository(local.str());
  // A repository that fails to open yields -1 with its message; no fetch or push is attempted.
  if (!opened) return {-1, opened.error().message()};
  git_config* raw_config = nullptr;
  EXPECT_EQ(git_repository_config(&raw_config, opened->get()), 0);
  // The wrapper frees the config on every return path. The guard is declared after it, so the
  // guard ends first, while the config still exists.
  repo::ConfigPtr config(raw_config);
  // The transport reads this repository's settings during the operation, such as
  // credential.helper, http.sslVerify and http.sslCAInfo.
  transport::ContextGuard guard(config.get());
  git_remote* raw_remote = nullptr;
  EXPECT_EQ(git_remote_lookup(&raw_remote, opened->get(), remote_name.c_str()), 0);
  repo::RemotePtr remote(raw_remote);
  int code = 0;
  if (push) {
    // git_strarray takes non-const char pointers, so the refspec lives in a writable array. Only
    // main is pushed, onto main.
    char refspec[] = "refs/heads/main:refs/heads/main";
    char* refspecs[] = {refspec};
    const git_strarray list{refspecs, 1};
    code = git_remote_push(remote.get(), &list, nullptr);
  } else {
    code = git_remote_fetch(remote.get(), nullptr, nullptr, nullptr);
  }
  Outcome outcome{code, {}};
  if (code < 0) {
    const git_error* error = git_error_last();
    // libgit2's last error may be null or have no text; both cases become an empty message.
    outcome.message = error != nullptr && error->message != nullptr ? error->message : "";
  }
  return outcome;
}

Outcome fetch(const TempRepo& local) { return run_remote(local, false); }
Outcome push(const TempRepo& local) { return run_remote(local, true); }

class HttpRemoteTest : public ::testing::Test {
protected:
  // libgit2 is initialised before anything else. The seed then gets two commits, so b.txt exists
  // only in the second one.
  void SetUp() override {
    repo::ensure_libgit2();
    seed_ = std::make_unique<TempRepo>();
    seed_->commit_file("a.txt", "one\n", "first");
    seed_->commit_file("b.txt", "two\n", "second");
  }

  // Serves a bare copy of the seed repository as `name` on `server`.
  void serve(const HttpServer& server, const std::string& name = "repo.git") const {
    // The bare repository lives under the server's root. The git command line fills it from the
    // seed, so the served history comes from outside the transport under test.
    const auto bare = server.make_bare_repo(name);
    seed_->git({"push", "-q", bare.string(), "main:main"});
  }

  // The result has no commits and only an origin remote; everything it gets arrives through fetch.
  static TempRepo local_with_origin(const std::string& url) {
    TempRepo local;
    local.git({"remote", "add", "origin", url});
    return local;
  }

  // Runs git in the served bare repository itself, making git the judge of what a push delivered.
  static std::string server_head(const HttpServer& server, const std::string& name = "repo.git") {
    return trimmed(testsupport::git(server.root() / name, {"rev-parse", "refs/heads/main"}));
  }

  // Proxy settings of the machine must not reach the local server.
  testsupport::ScopedEnv no_proxy_[6] = {{"http_proxy", nullptr}, {"https_proxy", nullptr},
                                         {"HTTP_PROXY", nullptr}, {"HTTPS_PROXY", nullptr},
                                         {"all_proxy", nullptr},  {"ALL_PROXY", nullptr}};
  // Held by pointer and created in SetUp, after libgit2 is initialised.
  std::unique_ptr<TempRepo> seed_;
};

TEST_F(HttpRemoteTest, FetchAndPushOverPlainHttp) {
  HttpServer server;
  serve(server);
  // A trailing slash in the remote URL must not double up in request paths.
  auto local = local_with_origin(server.url("plain", "repo.git/"));
  auto fetched = fetch(local);
  ASSERT_EQ(fetched.code, 0) << fetched.message;
  EXPECT_EQ(trimmed(local.git({"rev-parse", "refs/remotes/origin/main"})), server_head(server));
  EXPECT_EQ(local.git({"cat-file", "-p", "refs/remotes/origin/main:b.txt"}), "two\n");

  // A forced checkout creates main at the fetched commit. The new commit then builds on the
  // server's history, so the push fast-forwards.
  local.git({"checkout", "-q", "-b", "main", "--force", "refs/remotes/origin/main"});
  const auto pushed_id = local.commit_file("c.txt", "three\n", "third");
  auto pushed = push(local);
  ASSERT_EQ(pushed.code, 0) << pushed.message;
  EXPECT_EQ(server_head(server), pushed_id);
  // git fsck --strict checks the pushed objects with git's own rules.
  testsupport::git(server.root() / "repo.git", {"fsck", "--strict"});

  const auto requests = server.requests();
  // At least four requests: discovery and upload-pack for the fetch, then discovery and
  // receive-pack for the push.
  ASSERT_GE(requests.size(), 4u);
  const std::string base = "/plain/repo.git";
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, base + "/info/refs");
  EXPECT_EQ(requests[0].query, "service=git-upload-pack");
  EXPECT_EQ(requests[0].accept, "application/x-git-upload-pack-advertisement");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, base + "/git-upload-pack");
  EXPECT_EQ(requests[1].content_type, "application/x-git-upload-pack-request");
  EXPECT_EQ(requests[1].accept, "application/x-git-upload-pack-result");
  bool saw_receive = false;
  for (const auto& r : requests) {
    // The plain mode asks for no credentials, so no request may carry an Authorization header.
    EXPECT_EQ(r.user_agent, "git/vesk");
    EXPECT_FALSE(r.authorization);
    if (r.method == "POST" && r.path == base + "/git-receive-pack") {
      saw_receive = true;
      EXPECT_EQ(r.content_type, "application/x-git-receive-pack-request");
    }
  }
  EXPECT_TRUE(saw_receive);
}

TEST_F(HttpRemoteTest, BasicAuthenticationThroughACredentialHelper) {
  // The same scenario runs twice, once for each server mode. Each pass gets its own server and
  // counter file.
  for (const char* mode : {"auth", "bearer"}) {
    HttpServer server;
    serve(server);
    auto local = local_with_origin(server.url(mode, "repo.git"));
    const auto count_file = testsupport::make_temp_dir("count") / "runs";
    // Each helper run appends one line to the counter file, so counting newlines counts lookups.
    local.git({"config", "credential.helper",
               "!f() { echo run >> '" + count_file.string() +
                   "'; echo username=alice; echo password=s3cret-pass; }; f"});
    auto fetched = fetch(local);
    ASSERT_EQ(fetched.code, 0) << mode << ": " << fetched.message;
    EXPECT_EQ(trimmed(local.git({"rev-parse", "refs/remotes/origin/main"})), server_head(server)) << mode;

    // The 401 leads to one repetition with credentials; later requests carry them unasked.
    const auto requests = server.requests();
    // The first request goes out without credentials. After the 401, the same path is requested
    // again with them. The POST that follows carries them without first being refused.
    ASSERT_GE(requests.size(), 3u) << mode;
    EXPECT_FALSE(requests[0].authorization);
    EXPECT_TRUE(requests[1].authorization);
    EXPECT_EQ(requests[1].path, requests[0].path);
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_TRUE(requests[2].authorization);

    local.git({"checkout", "-q", "-b", "main", "--force", "refs/remotes/origin/main"});
    const auto pushed_id = local.commit_file("c.txt", "three\n", "third");
    auto pushed = push(local);
    ASSERT_EQ(pushed.code, 0) << mode << ": " << pushed.message;
    EXPECT_EQ(server_head(server), pushed_id);
    std::ifstream runs(count_file);
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(runs), {}, '\n'), 2) << "one lookup per operation";
  }
}

TEST_F(HttpRemoteTest, FailuresReachTheUserWithTheirMessages) {
  HttpServer server;
  serve(server);
  const auto good_helper = "!f() { echo username=alice; echo password=s3cret-pass; }; f";
  struct Case {
    std::string mode;
    std::string helper;  // empty: none configured
    std::string message;
    int code = GIT_ERROR;
  };
  // GIT_EAUTH is expected only where credentials were sent and rejected. A missing helper, a
  // redirect, a wrong content type or a cut response all give GIT_ERROR.
  const Case cases[] = {
      {"reject", good_helper, "authentication failed: Git server rejected the supplied credentials", GIT_EAUTH},
      {"auth", "", "authentication failed: configure a Git credential helper"},
      {"auth", "!f() { echo username=alice; echo password=wrong; }; f",
       "authentication failed: Git server rejected the supplied credentials", GIT_EAUTH},
      {"negotiate", good_helper, "Git server did not offer supported HTTP Basic authentication"},
      {"moved", "", "Git HTTP server returned status 301"},
      {"found", "", "Git HTTP server returned status 302"},
      {"html", "", "Git server did not return the expected smart HTTP content type"},
      {"upper", "", "Git server did not return the expected smart HTTP content type"},
      {"nowhere", "", "Git HTTP server returned status 404"},
      {"cut", "", "Git HTTP response read failed"},
  };
  for (const auto& c : cases) {
    // A new local repository per case keeps one case's helper out of the next; the server is
    // shared.
    auto local = local_with_origin(server.url(c.mode, "repo.git"));
    if (!c.helper.empty()) local.git({"config", "credential.helper", c.helper});
    auto fetched = fetch(local);
    EXPECT_EQ(fetched.code, c.code) << c.mode;
    EXPECT_EQ(fetched.message, c.message) << c.mode;
  }
}

TEST_F(HttpRemoteTest, AuthenticationAskedForByAServiceRequest) {
  HttpServer server;
  serve(server);
  auto local = local_with_origin(server.url("postauth", "repo.git"));
  local.git({"config", "credential.helper", "!f() { echo username=alice; echo password=s3cret-pass; }; f"});
  auto fetched = fetch(local);
  ASSERT_EQ(fetched.code, 0) << fetched.message;
  EXPECT_EQ(trimmed(local.git({"rev-parse", "refs/remotes/origin/main"})), server_head(server));
  // The refused POST is sent again, whole, with credentials.
  const auto requests = server.requests();
  // Exactly three requests: the unauthenticated discovery, the refused POST, and its repeat.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_FALSE(requests[1].authorization);
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_TRUE(requests[2].authorization);

  // A wrong password on the repeated POST ends in GIT_EAUTH, not in another attempt.
  auto refused = local_with_origin(server.url("postauth", "repo.git"));
  refused.git({"config", "credential.helper", "!f() { echo username=alice; echo password=wrong; }; f"});
  auto failed = fetch(refused);
  EXPECT_EQ(failed.code, GIT_EAUTH);
  EXPECT_EQ(failed.message, "authentication failed: Git server rejected the supplied credentials");
}

TEST_F(HttpRemoteTest, UserNameOfTheUrlGoesToTheHelperNotTheServer) {
  HttpServer server;
  serve(server);
  auto url = server.url("auth", "repo.git");
  url.insert(url.find("//") + 2, "alice@");
  auto local = local_with_origin(url);
  const auto asked = testsupport::make_temp_dir("asked") / "request";
  // The helper knows only the password; the user name must come from the URL.
  local.git({"config", "credential.helper",
             "!f() { cat > '" + asked.string() + "'; echo username=mallory; echo password=s3cret-pass; }; f"});
  auto fetched = fetch(local);
  ASSERT_EQ(fetched.code, 0) << fetched.message;
  std::ifstream in(asked);
  const std::string request{std::istreambuf_iterator<char>(in), {}};
  // The helper receives the protocol, host with port and the URL's user name, ended by a blank
  // line. Its own answer of mallory is not what this checks.
  EXPECT_EQ(request, "protocol=http\nhost=127.0.0.1:" + std::to_string(server.port()) + "\nusername=alice\n\n");
  // Without credentials the first request is refused: the URL's user name was not sent as a login.
  ASSERT_FALSE(server.requests().empty());
  EXPECT_FALSE(server.requests().front().authorization);
}

TEST_F(HttpRemoteTest, ContentTypeParametersAreAccepted) {
  HttpServer server;
  serve(server);
  // In this mode the server adds parameters after the smart HTTP content type.
  auto local = local_with_origin(server.url("charset", "repo.git"));
  auto fetched = fetch(local);
  ASSERT_EQ(fetched.code, 0) << fetched.message;
  EXPECT_EQ(trimmed(local.git({"rev-parse", "refs/remotes/origin/main"})), server_head(server));
}

TEST_F(HttpRemoteTest, RefusedConfigurationStopsBeforeAnyRequest) {
  HttpServer server;
  serve(server);
  // All four spellings of false are refused with the same message.
  for (const char* value : {"false", "no", "off", "0"}) {
    auto local = local_with_origin(server.url("plain", "repo.git"));
    local.git({"config", "http.sslVerify", value});
    auto fetched = fetch(local);
    EXPECT_EQ(fetched.message, "disabling Git HTTPS certificate verification is not supported") << value;
  }
  // Checked after the loop, so none of the four refused runs sent anything.
  EXPECT_TRUE(server.requests().empty());
  auto local = local_with_origin(server.url("plain", "repo.git"));
  local.git({"config", "http.sslVerify", "maybe"});
  // A value that is not one of the false spellings is not refused, and the fetch succeeds.
  EXPECT_EQ(fetch(local).code, 0);
}

TEST_F(HttpRemoteTest, UnreachableServerIsARequestFailure) {
  std::string url;
  {
    // The server ends with this scope, so the URL points at a port with nothing listening.
    HttpServer gone;
    url = gone.url("plain", "repo.git");
  }
  auto local = local_with_origin(url);
  auto fetched = fetch(local);
  EXPECT_EQ(fetched.message, "Git HTTP request failed");
}

TEST_F(HttpRemoteTest, HttpsWithTheConfiguredAuthority) {
  HttpServer server(HttpServerOptions{.https = true});
  serve(server);
  const auto& certs = testsupport::test_certificates();

  // Without http.sslCAInfo, the test server's certificate does not verify.
  auto untrusted = local_with_origin(server.url("plain", "repo.git"));
  auto refused = fetch(untrusted);
  EXPECT_EQ(refused.code, GIT_ECERTIFICATE);
  EXPECT_EQ(refused.message, "Git HTTPS certificate verification failed");

  auto local = local_with_origin(server.url("auth", "repo.git"));
  // The test authority is combined with the auth mode, so credentials travel only over the
  // verified connection.
  local.git({"config", "http.sslCAInfo", certs.ca_pem.string()});
  local.git({"config", "credential.helper", "!f() { echo username=alice; echo password=s3cret-pass; }; f"});
  auto fetched = fetch(local);
  ASSERT_EQ(fetched.code, 0) << fetched.message;
  EXPECT_EQ(trimmed(local.git({"rev-parse", "refs/remotes/origin/main"})), server_head(server));
  local.git({"checkout", "-q", "-b", "main", "--force", "refs/remotes/origin/main"});
  const auto pushed_id = local.commit_file("c.txt", "three\n", "third");
  auto pushed = push(local);
  ASSERT_EQ(pushed.code, 0) << pushed.message;
  EXPECT_EQ(server_head(server), pushed_id);
}

TEST_F(HttpRemoteTest, AuthorityPathMayStartAtHome) {
  HttpServer server(HttpServerOptions{.https = true});
  serve(server);
  const auto home = std::filesystem::path(std::getenv("HOME"));
  // The test authority is copied under $HOME so that the tilde in the configured path can resolve
  // to it.
  std::filesystem::create_directories(home / "certs");
  std::filesystem::copy_file(testsupport::test_certificates().ca_pem, home / "certs" / "ca.pem",
                             std::filesystem::copy_options::overwrite_existing);
  auto local = local_with_origin(server.url("plain", "repo.git"));
  local.git({"config", "http.sslCAInfo", "~/certs/ca.pem"});
  auto fetched = fetch(local);
  EXPECT_EQ(fetched.code, 0) << fetched.message;
}

TEST_F(HttpRemoteTest, PushUrlHasAScopeOfItsOwn) {
  HttpServer server;
  serve(server, "fetch.git");
  serve(server, "push.git");
  auto local = local_with_origin(server.url("plain", "fetch.git"));
  // Fetches go to fetch.git and pushes to push.git.
  local.git({"remote", "set-url", "--push", "origin", server.url("plain", "push.git")});
  auto fetched = fetch(local);
  ASSERT_EQ(fetched.code, 0) << fetched.message;
  local.git({"checkout", "-q", "-b", "main", "--force", "refs/remotes/origin/main"});
  const auto pushed_id = local.commit_file("c.txt", "three\n", "third");
  auto pushed = push(local);
  ASSERT_EQ(pushed.code, 0) << pushed.message;
  EXPECT_EQ(server_head(server, "push.git"), pushed_id);
  // fetch.git must not receive the pushed commit.
  EXPECT_NE(server_head(server, "fetch.git"), pushed_id);
}

}  // namespace

namespace {

// The HTTP transport registered with these limits while it lives.
class ScopedHttpLimits {
public:
  // After registering the transports, the "http" scheme is re-registered with `limits_` as its
  // payload. The member's address stays valid while this object lives; that is why copying is
  // deleted.
  explicit ScopedHttpLimits(http_transport::Limits limits) : limits_(limits) {
    EXPECT_TRUE(transport::register_transports());
    git_transport_unregister("http");
    EXPECT_EQ(git_transport_register("http", http_transport::create_transport, &limits_), 0);
  }
  // Restores the registration with a null payload, so later tests run without the chosen limits.
  ~ScopedHttpLimits() {
    git_transport_unregister("http");
    EXPECT_EQ(git_transport_register("http", http_transport::create_transport, nullptr), 0);
  }
  ScopedHttpLimits(const ScopedHttpLimits&) = delete;
  ScopedHttpLimits& operator=(const ScopedHttpLimits&) = delete;

private:
  http_transport::Limits limits_;
};

TEST_F(HttpRemoteTest, EndlessAdvertisementStopsAtItsLimits) {
  HttpServer server;
  // 1 << 20 is 1048576 bytes and is reported as "1 MiB", while 100000 is reported in bytes. The
  // third case caps references instead of bytes.
  const std::pair<transport::AdvertisementLimits, std::string> cases[] = {
      {{1 << 20, transport::max_advertised_references}, "remote reference advertisement exceeds 1 MiB"},
      {{100'000, transport::max_advertised_references}, "remote reference advertisement exceeds 100000 bytes"},
      {{transport::max_advertisement_bytes, 1000}, "remote reference advertisement exceeds 1000 references"},
  };
  for (const auto& [advertisement, message] : cases) {
    http_transport::Limits chosen;
    chosen.advertisement = advertisement;
    // The limits last for one iteration only and are restored before the next case.
    ScopedHttpLimits limits(chosen);
    auto local = local_with_origin(server.url("endless", "repo.git"));
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = fetch(local);
    EXPECT_LT(outcome.code, 0);
    EXPECT_EQ(outcome.message, message);
    // The endless advertisement must be cut off by the limit, well within 30 seconds, not left to
    // run.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  }
}

}  // namespace
