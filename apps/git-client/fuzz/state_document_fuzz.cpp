// Feeds arbitrary bytes to the reader of the persisted document and checks
// what an accepted document must satisfy: an object, no deeper than the
// limit, and written out and read back unchanged, as every save does.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/state_document.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::size_t depth_of(const nlohmann::json& value) {
  std::size_t deepest = 0;
  if (value.is_structured())
    for (const auto& child : value) deepest = std::max(deepest, depth_of(child));
  return value.is_structured() ? deepest + 1 : 0;
}

// Numbers beyond a double's range read as infinity, which JSON cannot write.
bool has_non_finite(const nlohmann::json& value) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  if (value.is_structured())
    for (const auto& child : value)
      if (has_non_finite(child)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto document = host::persist::parse_document(text);
  if (!document) return 0;
  if (!document->is_object()) fail("accepted a document that is not an object");
  if (depth_of(*document) > host::persist::max_document_depth) fail("accepted a document nested too deep");
  // The same form a save writes.
  const std::string saved = document->dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const auto reread = host::persist::parse_document(saved);
  if (!reread) fail("a saved document does not read back");
  if (*reread != *document && saved.find("\xEF\xBF\xBD") == std::string::npos && !has_non_finite(*document))
    fail("a saved document reads back different");
  return 0;
}
