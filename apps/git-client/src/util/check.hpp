#pragma once

// Invariants that must hold in every build, release included: a broken one
// is a bug, and going on would paint, write or commit something wrong, so the
// process stops with the place and the condition on standard error. Expected
// failures (a missing file, a refused push) are returned errors, never this.

namespace util {

[[noreturn]] void check_failed(const char* condition, const char* file, int line) noexcept;

}  // namespace util

#define GC_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::util::check_failed(#condition, __FILE__, __LINE__))
