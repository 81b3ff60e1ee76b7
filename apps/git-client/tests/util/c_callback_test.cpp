// A C library calling back into code that throws sees its failure value, and
// the failure is recorded for it to report; nothing unwinds through it.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "util/c_callback.hpp"

namespace {

std::string recorded;
void record(const char* what) { recorded = what; }

int doubles_or_throws(int value, void* kind) {
  if (kind == nullptr) return value * 2;
  if (*static_cast<int*>(kind) == 0) throw std::runtime_error("disk on fire");
  throw 42;
}

std::size_t counted = 0;
void counts(std::size_t n) {
  if (n == 0) throw std::logic_error("nothing to count");
  counted += n;
}

TEST(CCallback, ExceptionsBecomeTheLibrarysFailureValue) {
  int (*callback)(int, void*) = util::c_callback<doubles_or_throws, -7, &record>;
  int standard = 0, other = 1;
  struct Case {
    void* kind;
    int result;
    std::string recorded;
  } cases[] = {
      {nullptr, 42, ""},
      {&standard, -7, "disk on fire"},
      {&other, -7, "unexpected failure in a callback"},
  };
  for (const auto& c : cases) {
    recorded.clear();
    EXPECT_EQ(callback(21, c.kind), c.result);
    EXPECT_EQ(recorded, c.recorded);
  }

  void (*no_result)(std::size_t) = util::c_callback<counts, 0>;
  no_result(3);
  no_result(0);  // would terminate the process if it escaped
  EXPECT_EQ(counted, 3u);
}

}  // namespace

#include "util/check.hpp"

namespace {

TEST(CheckDeathTest, ABrokenInvariantStopsEvenInARelease) {
  GC_CHECK(1 + 1 == 2);
  EXPECT_DEATH(GC_CHECK(1 + 1 == 3), "internal check failed at .*c_callback_test.cpp:[0-9]+: 1 \\+ 1 == 3");
}

}  // namespace
