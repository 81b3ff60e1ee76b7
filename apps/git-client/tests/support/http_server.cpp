/*
 * Starts the Python Git HTTP server as a child whose standard output is a pipe, reads the port it
 * prints on its first line, and stops it with SIGTERM when the object goes. Repositories live
 * under root_, and the script appends one tab-separated line per request to log_, which requests()
 * parses into records. For HTTPS the server gets its certificate and key from test_certificates().
 * That function makes a test authority, and a server certificate signed by it, once per process
 * with the openssl command.
 */
#include "support/http_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

extern char** environ;

namespace testsupport {
namespace {

std::filesystem::path script_path() {
  // An absolute path from the build: __FILE__ is relative when the compiler
  // runs under a cache that rewrites paths.
  return std::filesystem::path(GIT_CLIENT_TEST_SUPPORT_DIR) / "git_http_server.py";
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

bool openssl(const std::vector<std::string>& args, const std::filesystem::path& dir) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.cwd = dir;
  auto result = run_process(argv, options);
  // Reports the failure and also returns it, so the && chain in make_certificates stops at the
  // first step that fails.
  if (result.exit_code != 0) ADD_FAILURE() << "openssl " << args.front() << " failed: " << result.err;
  return result.exit_code == 0;
}

TestCertificates make_certificates() {
  // openssl runs with this directory as its working directory, so the bare file names in its
  // arguments all land here.
  const auto dir = make_temp_dir("tls");
  TestCertificates certs{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  write_file(dir / "server.ext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
             "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
  // Each request gets a new P-256 key; -nodes leaves it unencrypted, so the server loads it
  // without a passphrase.
  const std::vector<std::string> ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> ca{"req", "-x509"};
  ca.insert(ca.end(), ec.begin(), ec.end());
  ca.insert(ca.end(), {"-keyout", "ca.key", "-out", "ca.pem", "-days", "3", "-subj", "/CN=Git Client Test CA",
                       "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign"});
  std::vector<std::string> csr{"req"};
  csr.insert(csr.end(), ec.begin(), ec.end());
  csr.insert(csr.end(), {"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
  // The order is required: the authority's ca.pem and ca.key must exist before x509 -req signs
  // server.csr with them.
  const bool made = openssl(ca, dir) && openssl(csr, dir) &&
                    openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                             "-CAcreateserial", "-out", "server.pem", "-days", "3", "-extfile", "server.ext"},
                            dir);
  if (!made) ADD_FAILURE() << "could not make test certificates";
  return certs;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  // getline drops the empty field after a trailing tab, and adding it back keeps the field count.
  // Example: "GET\t/p\t" yields GET, /p and an empty third field.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

}  // namespace

const TestCertificates& test_certificates() {
  // As a function-local static, the certificates are made on the first call only, and the language
  // runs that initialization once even when first calls overlap.
  static const TestCertificates certs = make_certificates();
  return certs;
}

HttpServer::HttpServer(HttpServerOptions options) : options_(std::move(options)) {
  dir_ = make_temp_dir("http-server");
  root_ = dir_ / "repos";
  log_ = dir_ / "requests.log";
  std::filesystem::create_directories(root_);
  write_file(log_, "");
  const auto credentials = dir_ / "credentials";
  write_file(credentials, options_.user + ":" + options_.password + "\n");

  std::vector<std::string> args{"python3",           script_path().string(), "--root", root_.string(), "--log",
                                log_.string(),       "--credentials-file",   credentials.string()};
  if (options_.https) {
    const auto& certs = test_certificates();
    args.insert(args.end(), {"--cert", certs.server_pem.string(), "--key", certs.server_key.string()});
  }
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // With no attributes, the server shares our process group, so the destructor signals its pid
  // only.
  const int spawned = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    pid_ = -1;
    ADD_FAILURE() << "could not start python3";
    return;
  }
  // The first line is the port; a loaded machine may take a while to start Python.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{out[0], POLLIN, 0};
    if (::poll(&fd, 1, 1000) <= 0) continue;
    char buffer[64];
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  try {
    // stoi parses the leading digits and stops at the newline, so "8080\n" gives 8080; empty or
    // non-numeric text throws, and port_ stays 0.
    port_ = std::stoi(line);
  } catch (...) {
    ADD_FAILURE() << "the test HTTP server did not start: '" << line << "'";
  }
}

HttpServer::~HttpServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string HttpServer::url(std::string_view mode, std::string_view repo) const {
  return std::string(options_.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/" +
         std::string(mode) + "/" + std::string(repo);
}

std::filesystem::path HttpServer::make_bare_repo(const std::string& name) const {
  const auto path = root_ / name;
  std::filesystem::create_directories(path);
  git(path, {"init", "-q", "--bare", "-b", "main"});
  git(path, {"config", "http.receivepack", "true"});
  return path;
}

std::vector<HttpRequestRecord> HttpServer::requests() const {
  std::vector<HttpRequestRecord> records;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    auto f = split_tabs(line);
    // Pads short lines with empty fields so that all seven indexes exist; the seventh field reads
    // "auth" when an Authorization header came.
    f.resize(7);
    records.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6] == "auth"});
  }
  return records;
}

}  // namespace testsupport
