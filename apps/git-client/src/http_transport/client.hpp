#pragma once

// The blocking HTTP(S) client of the smart HTTP transport, over libcurl with
// OpenSSL. One client is built per fetch or push from the repository's HTTPS
// trust settings; each request gets its own curl handles, and a response body
// is pulled by the reader in pieces, so a large pack never sits whole in memory.

#include <git2.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "transport/credentials.hpp"
#include "util/error.hpp"

typedef struct x509_st X509;

namespace http_transport {

struct X509Deleter {
  void operator()(X509* certificate) const;
};
using CertificatePtr = std::unique_ptr<X509, X509Deleter>;

// The file size a CA bundle may have at most.
inline constexpr std::size_t max_ca_bundle_bytes = 4 * 1024 * 1024;

// Reads a PEM bundle of trusted authorities with the checks a file named in
// the configuration deserves: a regular file of at most 4 MiB holding one or
// more valid PEM certificates.
[[nodiscard]] util::Result<std::vector<CertificatePtr>> load_ca_bundle(const std::filesystem::path& path);

// The credentials the helpers give (transport/credentials.hpp).
using transport::BasicCredentials;

struct Request {
  std::string url;
  bool post = false;
  std::vector<std::string> headers;  // "Name: value"
  // Sent whole, POST only; shared so a repeated request needs no second copy.
  std::shared_ptr<const std::string> body;
  std::optional<BasicCredentials> basic;
  std::chrono::milliseconds timeout{60'000};  // for the whole exchange, body included
};

enum class SendFailure { Certificate, Timeout, Other };

// An answered request: status and headers are known, the body is read on demand.
class Response {
public:
  virtual ~Response() = default;
  [[nodiscard]] virtual int status() const = 0;
  // Header lines of the final response, names as sent, values without the
  // surrounding whitespace HTTP allows.
  [[nodiscard]] virtual const std::vector<std::pair<std::string, std::string>>& headers() const = 0;
  // Body bytes into `buffer`; 0 at the end. Fails when the transfer fails.
  [[nodiscard]] virtual util::Result<std::size_t> read(std::span<char> buffer) = 0;
};

class Client {
public:
  explicit Client(std::vector<CertificatePtr> extra_roots) : extra_roots_(std::move(extra_roots)) {}
  // Sends `request` and waits for the response head. Redirects are never followed.
  [[nodiscard]] std::expected<std::unique_ptr<Response>, SendFailure> send(Request request) const;

private:
  std::vector<CertificatePtr> extra_roots_;
};

// Builds the client for one operation from the repository configuration:
// verification stays on (http.sslVerify=false is refused) and the authorities
// of http.sslCAInfo are trusted besides the system's.
[[nodiscard]] util::Result<std::shared_ptr<const Client>> build_client(git_config* config);

}  // namespace http_transport
