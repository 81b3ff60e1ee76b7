#include "host/state_document.hpp"

namespace host::persist {
namespace {

// Whether arrays and objects in `text` nest deeper than the limit. Counted
// before parsing, so that the parser never builds, and the writer never walks,
// a tree of that depth. Brackets inside strings do not count; malformed text
// is left for the parser to refuse.
bool nests_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_document_depth) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace

std::optional<nlohmann::json> parse_document(std::string_view text) {
  if (nests_too_deep(text)) return std::nullopt;
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace host::persist
