#include "ssh_transport/factory.hpp"

#include "transport/smart.hpp"

namespace ssh_transport {

int create_transport(git_transport** /*out*/, git_remote* /*owner*/, void* /*param*/) {
  return transport::report_to_libgit2(util::Error("the SSH transport is not available in this build"));
}

}  // namespace ssh_transport
