// Feeds arbitrary bytes, cut into arbitrary chunks, to the watch over a
// reference advertisement, and compares what it decides with a reading of the
// whole stream at once: the chunking must not matter, and the list may only
// pass its byte or reference limit with the matching error.
//
// Input: two bytes of byte limit, one of reference limit, one seed for the
// chunk sizes, then the stream.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "transport/smart.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

enum class Outcome { Open, Finished, TooManyBytes, TooManyReferences };

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole stream read as packet lines up to the flush that ends the list
// (two flushes when the first line is smart HTTP's "# service=" header).
Outcome expected_outcome(std::string_view s, transport::AdvertisementLimits limits) {
  std::uint64_t bytes = 0, references = 0;
  int flushes = 1;
  bool first = true;
  const auto take = [&](std::size_t n) {
    bytes += n;
    s.remove_prefix(n);
    return bytes <= limits.bytes;
  };
  while (!s.empty()) {
    if (s.size() < 4) return take(s.size()) ? Outcome::Open : Outcome::TooManyBytes;
    const std::string_view digits = s.substr(0, 4);
    if (!take(4)) return Outcome::TooManyBytes;
    std::size_t length = 0;
    for (const char c : digits) {
      if (hex(c) < 0) return Outcome::Finished;
      length = length * 16 + static_cast<std::size_t>(hex(c));
    }
    if (length == 0) {
      first = false;
      if (--flushes == 0) return Outcome::Finished;
      continue;
    }
    if (++references > limits.references) return Outcome::TooManyReferences;
    const std::size_t payload = length < 4 ? 0 : length - 4;
    const bool header = first && s.substr(0, payload).starts_with("# service=");
    if (payload > s.size()) return take(s.size()) ? Outcome::Open : Outcome::TooManyBytes;
    if (!take(payload)) return Outcome::TooManyBytes;
    if (header && payload > 0) ++flushes;
    first = false;
  }
  return Outcome::Open;
}

Outcome run(std::string_view s, transport::AdvertisementLimits limits, std::uint32_t seed, bool chunked) {
  transport::AdvertisementGuard guard(limits);
  while (true) {
    std::size_t n = s.size();
    if (chunked) {
      seed = seed * 1103515245u + 12345u;
      n = std::min<std::size_t>(s.size(), (seed >> 16) % 19);  // 0 now and then: an empty read
    }
    const auto result = guard.pass(std::span<const char>(s.data(), n));
    s.remove_prefix(n);
    if (!result) {
      const std::string& message = result.error().message();
      if (!message.starts_with("remote reference advertisement exceeds ")) fail("unexpected error text");
      return message.ends_with(" references") ? Outcome::TooManyReferences : Outcome::TooManyBytes;
    }
    if (guard.finished()) return Outcome::Finished;
    if (s.empty()) return Outcome::Open;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const transport::AdvertisementLimits limits{
      .bytes = static_cast<std::uint64_t>(data[0]) << 8 | data[1],
      .references = data[2] % 32u,
  };
  const std::string_view stream(reinterpret_cast<const char*>(data + 4), size - 4);
  const Outcome expected = expected_outcome(stream, limits);
  if (run(stream, limits, data[3], false) != expected) fail("the guard disagrees with a whole reading");
  if (run(stream, limits, data[3], true) != expected) fail("the chunking changes what the guard decides");
  return 0;
}
