#include "util/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace util {

void check_failed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "git-client: internal check failed at %s:%d: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace util
