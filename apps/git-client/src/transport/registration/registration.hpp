#pragma once

#include "util/error.hpp"

namespace transport {

// Registers our HTTP transport for "http" and "https" and our SSH transport
// for "ssh", "git+ssh" and "ssh+git", once per process. Every call returns the
// outcome of that one registration: on failure, the text of the first failure,
// so each later network operation fails at once with that same text.
[[nodiscard]] util::Result<void> register_transports();

}  // namespace transport
