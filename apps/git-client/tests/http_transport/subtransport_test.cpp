// The subtransport's own rules, driven directly the way libgit2's smart
// protocol drives it.

#include "http_transport/subtransport.hpp"

#include <gtest/gtest.h>

#include "repo/git.hpp"
#include "support/http_server.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using transport::CredentialScope;
using http_transport::HttpSubtransport;
using transport::Service;

CredentialScope scope_for(const std::string& url) {
  CredentialScope scope;
  scope.url = url;
  scope.protocol = url.starts_with("https") ? "https" : "http";
  scope.host = "127.0.0.1";
  return scope;
}

// A client with an empty list of extra certificates; every URL in this file is plain http.
std::shared_ptr<const http_transport::Client> plain_client() {
  return std::make_shared<const http_transport::Client>(std::vector<http_transport::CertificatePtr>{});
}

// The only scope is for the known URL. The cases are a path with no scope, a user and password in
// the URL, a query string, and a bracketed host that never closes. Each one must be refused with
// its own exact message.
TEST(HttpSubtransport, ActionNeedsAnAcceptableUrlWithAScope) {
  const std::string known = "http://127.0.0.1:9/plain/repo.git";
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:9/plain/other.git", "Git HTTP remote has no matching credential scope"},
      {"http://u:p@127.0.0.1:9/plain/repo.git",
       "Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password"},
      {"http://127.0.0.1:9/plain/repo.git?x",
       "Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password"},
      {"http://[::1/repo", "invalid Git HTTP URL"},
  };
  for (const auto& [url, message] : cases) {
    // A new subtransport for each case, so nothing one case leaves behind can change the next.
    HttpSubtransport subtransport(plain_client(), {scope_for(known)});
    auto stream = subtransport.action(url, Service::UploadPack);
    ASSERT_FALSE(stream) << url;
    EXPECT_EQ(stream.error().message(), message) << url;
  }
}

// offers_basic must find Basic only as a scheme token: case does not matter, and so does not a
// parameter named basic. A "Basic" inside a quoted realm does not count, nor does one after an
// escaped quote that keeps the string open. An unterminated quote and a longer word that starts
// with Basic do not count either.
TEST(HttpSubtransport, RecognisesBasicChallenges) {
  const std::pair<const char*, bool> cases[] = {
      {"Basic realm=\"git\"", true},
      {"basic", true},
      {"BASIC realm=x", true},
      {"Bearer realm=\"a, Basic b\", Basic realm=\"git\"", true},
      {"Bearer realm=\"a, Basic b\"", false},
      {"Negotiate", false},
      {"Digest realm=x, basic=1", false},
      {"Digest realm=x, basic =1", false},
      {"Bearer realm=\"x\\\", Basic y\"", false},
      {"Bearer realm=\"unterminated, Basic", false},
      {"Basicish", false},
  };
  for (const auto& [value, offers] : cases) EXPECT_EQ(http_transport::offers_basic(value), offers) << value;
}

// Both URLs have scopes, so the refusal of the second comes only from the first action having
// fixed the operation's URL. Asking for the same URL again is allowed, and close still succeeds
// after the refusal.
TEST(HttpSubtransport, OneOperationKeepsItsUrl) {
  const std::string first = "http://127.0.0.1:9/plain/a.git";
  const std::string second = "http://127.0.0.1:9/plain/b.git";
  HttpSubtransport subtransport(plain_client(), {scope_for(first), scope_for(second)});
  ASSERT_TRUE(subtransport.action(first, Service::UploadPack));
  ASSERT_TRUE(subtransport.action(first, Service::UploadPack));
  auto changed = subtransport.action(second, Service::UploadPack);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(), "Git HTTP remote changed during an operation");
  EXPECT_TRUE(subtransport.close());
}

// The writes use 16 MiB chunks (16 << 20 = 16,777,216 bytes) until the total reaches
// max_upload_bytes; with the 256 MiB cap named in the error that is 16 writes, ending exactly on
// the cap. One more byte is then refused.
TEST(HttpSubtransport, UploadMayReachButNotPassTheCap) {
  const std::string url = "http://127.0.0.1:9/plain/a.git";
  HttpSubtransport subtransport(plain_client(), {scope_for(url)});
  auto stream = subtransport.action(url, Service::ReceivePack);
  ASSERT_TRUE(stream);
  const std::string chunk(16 << 20, 'p');
  for (std::size_t sent = 0; sent < http_transport::max_upload_bytes; sent += chunk.size())
    ASSERT_TRUE((*stream)->write(chunk)) << sent;
  auto over = (*stream)->write(std::string_view("x"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "Git HTTP upload exceeds 256 MiB");
  // After the refused write, a zero-length read still succeeds and reports 0 bytes.
  char none[1];
  auto empty_read = (*stream)->read(std::span<char>(none, 0));
  ASSERT_TRUE(empty_read);
  EXPECT_EQ(*empty_read, 0u);
}

// TimeLimits is given as {operation, request}. Case one: a 300 ms request limit inside a 180 s
// operation. Case two: a 0 ms operation ends before any request. Case three: a 60 s request limit
// is cut to the 300 ms operation and is reported as a request timeout.
TEST(HttpSubtransport, TimeLimits) {
  // Unsets http_proxy for the test, so requests go straight to the local server.
  testsupport::ScopedEnv no_proxy("http_proxy", nullptr);
  testsupport::HttpServer server;
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    http_transport::TimeLimits limits;
    std::string message;
  };
  const Case cases[] = {
      {"request cut off", {180'000ms, 300ms}, "Git HTTP request timed out"},
      {"operation over before the request", {0ms, 60'000ms}, "Git HTTP operation timed out"},
      // The request limit never outlasts the operation.
      {"request bounded by the operation", {300ms, 60'000ms}, "Git HTTP request timed out"},
  };
  for (const auto& c : cases) {
    // The stall path does not answer within any of these limits, so only a limit can end the
    // action.
    const std::string url = server.url("stall", "repo.git");
    HttpSubtransport subtransport(plain_client(), {scope_for(url)}, c.limits);
    const auto started = std::chrono::steady_clock::now();
    auto stream = subtransport.action(url, Service::UploadPackLs);
    ASSERT_FALSE(stream) << c.name;
    EXPECT_EQ(stream.error().message(), c.message) << c.name;
    // 30 s is well below the 60 s and 180 s limits in the cases, so finishing under it shows that
    // the shorter limit ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.name;
  }
}

TEST(HttpSubtransport, NoWritesOnceTheRequestIsSent) {
  testsupport::ScopedEnv no_proxy("http_proxy", nullptr);
  repo::ensure_libgit2();
  testsupport::HttpServer server;
  // A commit is pushed into the served bare repository, so the advertisement has a real ref to
  // list.
  const auto bare = server.make_bare_repo("repo.git");
  testsupport::TempRepo seed;
  seed.commit_file("a.txt", "a\n");
  seed.git({"push", "-q", bare.string(), "main:main"});

  const std::string url = server.url("plain", "repo.git");
  HttpSubtransport subtransport(plain_client(), {scope_for(url)});
  auto advertisement = subtransport.action(url, Service::UploadPackLs);
  ASSERT_TRUE(advertisement) << advertisement.error().message();
  // For UploadPackLs the request is already out when action returns, so any write is refused.
  auto refused = (*advertisement)->write(std::string_view("0000"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Git HTTP request already sent");
  std::string body;
  char buffer[7];  // small on purpose: the body comes in many pieces
  // Reads until a zero-length read marks the end of the body, putting the pieces together in
  // order.
  while (true) {
    auto got = (*advertisement)->read(buffer);
    ASSERT_TRUE(got) << got.error().message();
    if (*got == 0) break;
    body.append(buffer, *got);
  }
  // "001e" is the pkt-line length in hex: 0x1e = 30, which is 4 bytes of prefix plus the 26 bytes
  // of "# service=git-upload-pack\n".
  EXPECT_TRUE(body.starts_with("001e# service=git-upload-pack\n")) << body.substr(0, 40);
  EXPECT_NE(body.find(seed.head_id() + " refs/heads/main"), std::string::npos);

  // Once a POST has its answer, nothing more can be added to its body.
  auto post = subtransport.action(url, Service::UploadPack);
  ASSERT_TRUE(post);
  // Writes are accepted until the first read has brought back the answer; after that the body is
  // closed and the same write is refused.
  ASSERT_TRUE((*post)->write(std::string_view("0000")));
  auto answer = (*post)->read(buffer);
  ASSERT_TRUE(answer) << answer.error().message();
  auto late = (*post)->write(std::string_view("0000"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "Git HTTP request already sent");
}

}  // namespace
