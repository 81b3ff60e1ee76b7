#pragma once

// Our transports in C++ terms, and the adapter that hands them to libgit2's
// smart protocol as a subtransport. libgit2 speaks the Git protocol; a
// subtransport only moves its bytes.

#include <git2.h>
#include <git2/sys/transport.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "transport/remote_url.hpp"
#include "util/error.hpp"

namespace transport {

class Stream {
public:
  virtual ~Stream() = default;
  // Bytes placed in `buffer`; 0 at the end of the data.
  [[nodiscard]] virtual util::Result<std::size_t> read(std::span<char> buffer) = 0;
  // Takes all of `bytes` or fails.
  [[nodiscard]] virtual util::Result<void> write(std::span<const char> bytes) = 0;
};

class Subtransport {
public:
  virtual ~Subtransport() = default;
  // A new stream for one service on `url` (the remote URL exactly as libgit2
  // has it). A stateful subtransport answers every service other than the two
  // advertisements with nullptr: the exchange goes on over the stream the
  // advertisement opened. libgit2 asks for upload-pack even after a push, to
  // end the connection with a flush packet on that same stream.
  [[nodiscard]] virtual util::Result<std::unique_ptr<Stream>> action(std::string_view url, Service service) = 0;
  // Releases what the actions left open.
  [[nodiscard]] virtual util::Result<void> close() = 0;
};

// The libgit2 error code a failure carries across to libgit2, so that callers
// tell authentication and certificate rejections apart by code (GIT_EAUTH,
// GIT_ECERTIFICATE), as they would for libgit2's own transports.
[[nodiscard]] int libgit2_code(const util::Error& error);

enum class Mode {
  StatelessRpc,  // one request and response per protocol step (HTTP)
  Stateful,      // one connection for the whole exchange (SSH)
};

// libgit2 keeps a server's whole reference advertisement in memory before it
// looks at any of it, so a server that never ends its list would grow the
// client without bound. The largest public repositories advertise a few
// hundred thousand references in some tens of MiB; these limits leave room
// above that and stop an endless list early.
inline constexpr std::uint64_t max_advertisement_bytes = 64ULL << 20;  // 64 MiB
inline constexpr std::uint64_t max_advertised_references = 500'000;

struct AdvertisementLimits {
  std::uint64_t bytes = max_advertisement_bytes;          // every byte up to the end of the list
  std::uint64_t references = max_advertised_references;   // packet lines of the list
};

// The watch over one advertisement as it streams past: it reads the packet
// lines (after the "# service=" header smart HTTP puts first) up to the flush
// that ends the list, and fails once the list passes a limit, with "remote
// reference advertisement exceeds <N> MiB" (or "<N> bytes") or "remote
// reference advertisement exceeds <N> references". Bytes after the list (the
// rest of a stateful exchange) pass unwatched; so does a stream that stops
// looking like packet lines, which libgit2 then refuses itself.
class AdvertisementGuard {
public:
  explicit AdvertisementGuard(AdvertisementLimits limits) : limits_(limits) {}
  [[nodiscard]] util::Result<void> pass(std::span<const char> bytes);
  [[nodiscard]] bool finished() const { return state_ == State::Done; }

private:
  enum class State { Length, Payload, Done };
  AdvertisementLimits limits_;
  State state_ = State::Length;
  char length_[4]{};
  std::size_t length_filled_ = 0;
  std::size_t payload_left_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t lines_ = 0;
  int flushes_left_ = 1;
  bool first_line_ = true;
  std::string first_payload_;  // the start of the first line, to spot the header
};

// Builds libgit2's smart transport over `subtransport`, for a transport
// factory registered with git_transport_register, with every reference
// advertisement read under `limits`. Returns libgit2's result.
[[nodiscard]] int make_smart_transport(git_transport** out, git_remote* owner,
                                       std::unique_ptr<Subtransport> subtransport, Mode mode,
                                       AdvertisementLimits limits = {});

// Makes `error` libgit2's current error (network class, the whole chain of
// messages as its text) and returns the code libgit2 expects from a failed
// callback.
int report_to_libgit2(const util::Error& error);
// The same, returning `code` (a negative libgit2 error code) instead.
int report_to_libgit2(const util::Error& error, int code);

}  // namespace transport
