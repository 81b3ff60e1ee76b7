#include <gtest/gtest.h>

#include "support/sandbox.hpp"

int main(int argc, char** argv) {
  // Before anything else: libgit2 reads HOME when it first starts.
  testsupport::install_sandbox();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
