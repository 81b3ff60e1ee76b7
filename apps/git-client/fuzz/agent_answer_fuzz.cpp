// Feeds arbitrary bytes to the filter of the SSH agent's identities answer.
// What it keeps must be a well-formed answer of plain keys that the filter
// passes unchanged, holding no more identities and no more bytes than it got.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "ssh_transport/agent.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::uint32_t u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::optional<std::string_view> wire_string(std::string_view bytes, std::size_t& at) {
  if (bytes.size() < at + 4 || bytes.size() - at - 4 < u32(bytes, at)) return std::nullopt;
  const auto value = bytes.substr(at + 4, u32(bytes, at));
  at += 4 + value.size();
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto kept = ssh_transport::without_certificates(body);
  if (!kept) return 0;
  if (kept->size() < 5 || (*kept)[0] != 12) fail("kept answer has no header");
  if (kept->size() > std::max<std::size_t>(size, 5)) fail("kept answer is longer than the answer");
  const std::uint32_t count = u32(*kept, 1);
  if (size >= 5 && count > u32(body, 1)) fail("kept more identities than were listed");
  std::size_t at = 5;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto blob = wire_string(*kept, at);
    if (!blob || !wire_string(*kept, at)) fail("kept identity is cut short");
    std::size_t in_blob = 0;
    const auto type = wire_string(*blob, in_blob);
    if (!type) fail("kept key has no type");
    if (type->ends_with("-cert-v01@openssh.com")) fail("kept a certificate");
  }
  if (at != kept->size()) fail("bytes after the kept identities");
  const auto again = ssh_transport::without_certificates(*kept);
  if (!again || *again != *kept) fail("filtering the kept answer changes it");
  return 0;
}
