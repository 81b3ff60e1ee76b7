#pragma once

// A local Git smart HTTP(S) server for tests: the real git http-backend behind
// a small Python server (git_http_server.py next to this file) listening on
// 127.0.0.1 at a port picked at run time. The first path segment of a URL
// chooses how the server behaves (see the script): "plain" serves normally,
// "auth" requires Basic authentication, others misbehave on purpose.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost signed by it, made once per test process with the openssl command.
struct TestCertificates {
  std::filesystem::path ca_pem;       // the authority's certificate, to trust
  std::filesystem::path server_pem;   // the server's certificate
  std::filesystem::path server_key;
};
const TestCertificates& test_certificates();

struct HttpServerOptions {
  bool https = false;
  // Credentials the "auth" and "bearer" modes accept.
  std::string user = "alice";
  std::string password = "s3cret-pass";
};

// One request as the server saw it.
struct HttpRequestRecord {
  std::string method;
  std::string path;
  std::string query;
  std::string user_agent;
  std::string accept;
  std::string content_type;
  bool authorization = false;  // whether an Authorization header came
};

class HttpServer {
public:
  // Starts the server; fails the current test (and leaves port() at 0) when
  // it does not come up.
  explicit HttpServer(HttpServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Repositories served live under here (GIT_PROJECT_ROOT).
  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  [[nodiscard]] int port() const { return port_; }
  // scheme://127.0.0.1:port/<mode>/<repo>
  [[nodiscard]] std::string url(std::string_view mode, std::string_view repo) const;
  // Makes a bare repository `name` under root() that accepts pushes without
  // authentication, and returns its path.
  std::filesystem::path make_bare_repo(const std::string& name) const;
  // Every request so far, oldest first.
  [[nodiscard]] std::vector<HttpRequestRecord> requests() const;

private:
  HttpServerOptions options_;
  std::filesystem::path dir_;
  std::filesystem::path root_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
