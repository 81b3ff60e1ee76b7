#include "http_transport/factory.hpp"

#include "transport/smart.hpp"

namespace http_transport {

int create_transport(git_transport** /*out*/, git_remote* /*owner*/, void* /*param*/) {
  return transport::report_to_libgit2(util::Error("the HTTP transport is not available in this build"));
}

}  // namespace http_transport
