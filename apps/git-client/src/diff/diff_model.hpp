#pragma once

// The in-memory diff of one file, parsed from its unified-diff patch text.
// Hunks are addressed by their index in `hunks` (hunk actions use it), lines by
// their index in `lines` (the diff view and split rows use it).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace diff {

enum class DiffLineKind : std::uint8_t { Context = 0, Added = 1, Removed = 2, HunkHeader = 3, Meta = 4 };

struct DiffLine {
  // Body lines without their one-character marker; other lines whole.
  std::string text;
  std::optional<std::uint32_t> old_line;
  std::optional<std::uint32_t> new_line;
  std::size_t hunk = 0;
  DiffLineKind kind = DiffLineKind::Context;

  friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

struct Hunk {
  std::string header;          // text after the second "@@", trimmed
  std::size_t first_line = 0;  // index of the hunk's own header line
  std::size_t end_line = 0;    // one past the hunk's last line
  std::uint32_t old_start = 1;
  std::uint32_t new_start = 1;

  friend bool operator==(const Hunk&, const Hunk&) = default;
};

struct FileDiff {
  std::string path;
  std::string language;
  std::vector<DiffLine> lines;
  std::vector<Hunk> hunks;
  std::optional<std::string> old_path;
  bool is_new = false;
  bool is_deleted = false;
  bool is_binary = false;
  // Made later than the picture it belongs to, from a file that changed in
  // between: it shows the file as it is, but equals no diff made now, so an
  // operation guarded by it is refused and the picture read again.
  bool stale = false;

  friend bool operator==(const FileDiff&, const FileDiff&) = default;
};

struct SplitRow {
  std::optional<std::size_t> left;
  std::optional<std::size_t> right;

  friend bool operator==(const SplitRow&, const SplitRow&) = default;
};

// The highlighting language for a path: "rust", "toml", "markdown", "json",
// "js", "python", "c", "shell", "yaml" or "text".
[[nodiscard]] std::string detect_language(std::string_view path);

// Parses any text into a FileDiff; it cannot fail.
[[nodiscard]] FileDiff parse_patch(std::string_view path, std::string_view language, std::string_view patch);

// parse_patch with the language detected from the path.
[[nodiscard]] FileDiff file_diff_from_patch(std::string_view path, std::string_view patch);

[[nodiscard]] std::uint32_t additions(const FileDiff& diff);
[[nodiscard]] std::uint32_t deletions(const FileDiff& diff);

// A byte range of a line's text.
struct Span {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;

  friend bool operator==(const Span&, const Span&) = default;
};

// What differs between a removed line and the added line it faces: the
// spans of each that are not common to both, compared word by word (runs of
// letters, digits and "_", runs of white space, and single other
// characters). Nothing when the lines have less than half their text in
// common: emphasising most of two unrelated lines says less than their
// colours already do.
struct ChangedSpans {
  std::vector<Span> removed;
  std::vector<Span> added;

  friend bool operator==(const ChangedSpans&, const ChangedSpans&) = default;
};
[[nodiscard]] std::optional<ChangedSpans> changed_spans(std::string_view removed, std::string_view added);

// The line that faces line `index` across a block of removed lines followed
// by added lines, as the side-by-side layout pairs them: the k-th removed
// line faces the k-th added one. Nothing for other lines, for lines without
// a partner and for blocks longer than a few hundred lines, whose pairs are
// seldom edits of each other.
[[nodiscard]] std::optional<std::size_t> facing_line(const FileDiff& diff, std::size_t index);

// Rows of the side-by-side layout.
[[nodiscard]] std::vector<SplitRow> pair_split_rows(const FileDiff& diff);

// The rows pair_split_rows gives, handed to `visit` one by one in order
// without being kept; a painter that shows a few of them needs no list of all.
// A `visit` that returns a bool stops the walk by returning false, so that a
// painter need not walk the rows below the ones it shows. Returns how many
// rows were handed over (all of them when the walk was not stopped).
template <typename Visit>
std::size_t for_each_split_row(const FileDiff& diff, Visit&& visit) {
  constexpr bool kStoppable = std::is_same_v<std::invoke_result_t<Visit&, const SplitRow&>, bool>;
  // Hands one row over; false when the walk is to stop.
  const auto give = [&](const SplitRow& row) {
    if constexpr (kStoppable) {
      return visit(row);
    } else {
      visit(row);
      return true;
    }
  };
  const auto& lines = diff.lines;
  const std::size_t n = lines.size();
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < n) {
    switch (lines[i].kind) {
      case DiffLineKind::Added:
        ++count;
        if (!give(SplitRow{std::nullopt, i})) return count;
        ++i;
        break;
      case DiffLineKind::Removed: {
        // A run of removed lines faces the run of added lines after it.
        const std::size_t removed_begin = i;
        while (i < n && lines[i].kind == DiffLineKind::Removed) ++i;
        const std::size_t added_begin = i;
        while (i < n && lines[i].kind == DiffLineKind::Added) ++i;
        const std::size_t removed = added_begin - removed_begin;
        const std::size_t added = i - added_begin;
        for (std::size_t k = 0; k < std::max(removed, added); ++k) {
          ++count;
          if (!give(SplitRow{k < removed ? std::optional(removed_begin + k) : std::nullopt,
                             k < added ? std::optional(added_begin + k) : std::nullopt}))
            return count;
        }
        break;
      }
      default:
        ++count;
        if (!give(SplitRow{i, i})) return count;
        ++i;
        break;
    }
  }
  return count;
}

}  // namespace diff
