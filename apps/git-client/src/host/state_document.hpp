#pragma once

// Reading the text of the persisted document, kept apart from the file
// handling so that a fuzzer can drive it on its own.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace host::persist {

// How deeply arrays and objects may nest in a document we accept. Ours is two
// levels deep (maps of entries); the margin leaves room for whatever a newer
// build stores, while a document nested thousands deep, which would cost
// memory and stack on every write, is refused.
inline constexpr std::size_t max_document_depth = 64;

// The document held by `text`: a JSON object nested at most
// `max_document_depth` levels. Nothing for anything else (not JSON, not an
// object, nested deeper), which the caller treats as a corrupt file.
[[nodiscard]] std::optional<nlohmann::json> parse_document(std::string_view text);

}  // namespace host::persist
