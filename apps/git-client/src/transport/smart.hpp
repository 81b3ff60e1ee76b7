#pragma once

// Our transports in C++ terms, and the adapter that hands them to libgit2's
// smart protocol as a subtransport. libgit2 speaks the Git protocol; a
// subtransport only moves its bytes.

#include <git2.h>
#include <git2/sys/transport.h>

#include <cstddef>
#include <memory>
#include <span>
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

// Builds libgit2's smart transport over `subtransport`, for a transport
// factory registered with git_transport_register. Returns libgit2's result.
[[nodiscard]] int make_smart_transport(git_transport** out, git_remote* owner,
                                       std::unique_ptr<Subtransport> subtransport, Mode mode);

// Makes `error` libgit2's current error (network class, the whole chain of
// messages as its text) and returns the code libgit2 expects from a failed
// callback.
int report_to_libgit2(const util::Error& error);
// The same, returning `code` (a negative libgit2 error code) instead.
int report_to_libgit2(const util::Error& error, int code);

}  // namespace transport
