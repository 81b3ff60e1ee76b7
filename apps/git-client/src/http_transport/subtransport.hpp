#pragma once

// The smart HTTP subtransport: every protocol step of libgit2 becomes one
// HTTP request, a GET of info/refs for the advertisement and a POST to the
// service for each later step. One operation (a fetch or a push) shares a
// deadline, the remote's credential scope and the credentials once learned.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http_transport/client.hpp"
#include "transport/credentials.hpp"
#include "transport/smart.hpp"

namespace http_transport {

inline constexpr std::chrono::seconds operation_time_limit{180};
inline constexpr std::chrono::seconds request_time_limit{60};
inline constexpr std::size_t max_upload_bytes = 268'435'456;          // 256 MiB
inline constexpr std::uint64_t max_download_bytes = 2'147'483'648ULL;  // 2 GiB

// Time limits of one operation; tests shorten them.
struct TimeLimits {
  std::chrono::milliseconds operation = operation_time_limit;  // from the first action
  std::chrono::milliseconds request = request_time_limit;      // at most, per request
};

// What the factory builds a transport with: null for the defaults.
struct Limits {
  TimeLimits time;
  transport::AdvertisementLimits advertisement;
};

struct HttpOperation {
  std::string url_text;  // as libgit2 passed it to the first action
  std::string base_url;  // the same without its user name
  transport::CredentialScope scope;
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds request_limit = request_time_limit;
  std::shared_ptr<const Client> client;
  std::optional<BasicCredentials> credentials;
  bool auth_attempted = false;
  std::mutex lock;  // held for the whole of each request
};

class HttpSubtransport final : public transport::Subtransport {
public:
  HttpSubtransport(std::shared_ptr<const Client> client, std::vector<transport::CredentialScope> scopes,
                   TimeLimits limits = {})
      : client_(std::move(client)), scopes_(std::move(scopes)), limits_(limits) {}

  util::Result<std::unique_ptr<transport::Stream>> action(std::string_view url, transport::Service service) override;
  util::Result<void> close() override { return {}; }

private:
  std::shared_ptr<const Client> client_;
  std::vector<transport::CredentialScope> scopes_;
  TimeLimits limits_;
  std::mutex slot_lock_;
  std::shared_ptr<HttpOperation> operation_;
};

// Whether one WWW-Authenticate header value offers the Basic scheme among
// its challenges.
[[nodiscard]] bool offers_basic(std::string_view value);

}  // namespace http_transport
