// Feeds arbitrary bytes to the reader of a credential helper's answer. Values
// are single lines found in the answer; a value already known is never
// replaced; and reading the answer in two parts cut at a line end gives what
// reading it whole gives, as it must when helpers are asked one after another.
//
// Input: one byte picks where to cut, the rest is the answer.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "transport/credentials.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void check_value(const std::optional<std::string>& value, std::string_view key, std::string_view output) {
  if (!value) return;
  if (value->find('\n') != std::string::npos) fail("value spans lines");
  const std::string line = std::string(key) + *value;
  if (!output.starts_with(line) && output.find("\n" + line) == std::string_view::npos) fail("value not in the answer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);

  std::optional<std::string> username, password;
  transport::take_answer(output, username, password);
  check_value(username, "username=", output);
  check_value(password, "password=", output);

  std::optional<std::string> kept_user = "known", kept_password = "known";
  transport::take_answer(output, kept_user, kept_password);
  if (kept_user != "known" || kept_password != "known") fail("a known value was replaced");

  // Cut after the n-th line end, n taken from the first byte.
  std::size_t cut = 0;
  for (unsigned n = data[0]; n > 0; --n) {
    const auto end = output.find('\n', cut);
    if (end == std::string_view::npos) break;
    cut = end + 1;
  }
  std::optional<std::string> part_user, part_password;
  transport::take_answer(output.substr(0, cut), part_user, part_password);
  transport::take_answer(output.substr(cut), part_user, part_password);
  if (part_user != username || part_password != password) fail("reading in two parts differs");
  return 0;
}
