#pragma once

// The repositories opened lately, most recent first, kept in the persisted
// document under "repositories" / "recent" as a list of absolute paths. The
// list is the user's file too: anything in it that is not an absolute path
// text is skipped, and a value that is not a list reads as no list at all,
// so a hand edit or another version never stops the program.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/persist.hpp"
#include "util/error.hpp"

namespace settings {

inline constexpr std::string_view kRepositoriesMap = "repositories";
inline constexpr std::string_view kRecentKey = "recent";
inline constexpr std::size_t kRecentLimit = 10;

// The remembered paths, most recent first, without duplicates and at most
// kRecentLimit of them.
[[nodiscard]] std::vector<std::string> read_recent(const host::persist::Document& document);

// Puts `path` first, made canonical (links and "." and ".." resolved) so that
// two spellings of one folder are one entry, drops its other occurrences and
// whatever lies past the limit, and saves. Fails with the document's error;
// the list still reads back in this run.
[[nodiscard]] util::Result<void> remember_recent(host::persist::Document& document, const std::filesystem::path& path);

}  // namespace settings
