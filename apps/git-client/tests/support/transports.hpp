#pragma once

// Stands in for the program's entry, which hands repo the registration of our
// transports: a test file whose operations reach a remote includes this
// header, and the registration is installed before the suite's first test.
// The suite links gc_transport_registry.

#include "repo/remote.hpp"
#include "transport/registration/registration.hpp"

namespace testsupport {

inline const bool transports_installed = [] {
  repo::set_transport_registration(transport::register_transports);
  return true;
}();

}  // namespace testsupport
