// Feeds arbitrary bytes to the patch parser and the line tokenizer and checks
// what every result must satisfy. The first byte picks the file path (and so
// the language); the rest is the patch text.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "diff/diff_model.hpp"
#include "diff/highlight.hpp"

namespace {

// The first input byte modulo 12 picks one of these, so a byte of 13 gives "Cargo.toml"; "weird."
// and "" give the language check a path with a bare trailing dot and an empty path.
constexpr std::string_view paths[] = {
    "src/main.rs", "Cargo.toml", "README.md", "data.json", "app.tsx", "setup.py",
    "lib.cpp",     "run.sh",     "ci.yml",    "Makefile",  "weird.",  "",
};

// The index says which hunk, line or row broke the rule, so a crash report points straight at it.
[[noreturn]] void fail(const char* what, std::size_t index) {
  std::fprintf(stderr, "invariant broken: %s (at %zu)\n", what, index);
  std::abort();
}

// Hunks must tile the lines from the first hunk's header to the end without gaps or overlaps, and
// only Meta lines may come before that header.
void check_hunks(const diff::FileDiff& d) {
  // Starting from the first hunk's own header lets the Meta lines before it pass the contiguity
  // test; with no hunks this value is never read.
  std::size_t expected_first = d.hunks.empty() ? d.lines.size() : d.hunks.front().first_line;
  for (std::size_t h = 0; h < d.hunks.size(); ++h) {
    const auto& hunk = d.hunks[h];
    if (hunk.first_line != expected_first) fail("hunk ranges are not contiguous", h);
    // end_line is exclusive, so a hunk holds at least its header line; this also keeps the index
    // of the next line in range.
    if (hunk.end_line <= hunk.first_line || hunk.end_line > d.lines.size()) fail("hunk range is empty or too long", h);
    const auto& header = d.lines[hunk.first_line];
    if (header.kind != diff::DiffLineKind::HunkHeader || header.hunk != h) fail("first_line is not this hunk's header", h);
    for (std::size_t i = hunk.first_line; i < hunk.end_line; ++i) {
      if (d.lines[i].hunk != h) fail("line in a hunk's range carries another hunk", i);
      if (i != hunk.first_line && d.lines[i].kind == diff::DiffLineKind::HunkHeader) fail("header inside a hunk", i);
    }
    if (hunk.old_start < 1 || hunk.new_start < 1) fail("hunk start below 1", h);
    expected_first = hunk.end_line;
  }
  // Together with the contiguity test, every line after the first header belongs to some hunk.
  if (!d.hunks.empty() && d.hunks.back().end_line != d.lines.size()) fail("last hunk stops short", d.hunks.size());
  // Lines before the first hunk carry hunk 0, and with no hunks at all every line must be Meta.
  for (std::size_t i = 0; i < (d.hunks.empty() ? d.lines.size() : d.hunks.front().first_line); ++i) {
    if (d.lines[i].kind != diff::DiffLineKind::Meta || d.lines[i].hunk != 0) fail("line before the first hunk", i);
  }
}

// Old-side numbers belong only to Removed and Context lines and new-side numbers only to Added and
// Context lines; numbers start at 1.
void check_numbers(const diff::FileDiff& d) {
  for (std::size_t i = 0; i < d.lines.size(); ++i) {
    const auto& l = d.lines[i];
    const bool old_side = l.kind == diff::DiffLineKind::Removed || l.kind == diff::DiffLineKind::Context;
    const bool new_side = l.kind == diff::DiffLineKind::Added || l.kind == diff::DiffLineKind::Context;
    if ((l.old_line && !old_side) || (l.new_line && !new_side)) fail("line number on the wrong kind", i);
    if ((l.old_line && *l.old_line == 0) || (l.new_line && *l.new_line == 0)) fail("line number 0", i);
  }
}

// Every line shows up exactly once per side it belongs to, in order.
void check_split_rows(const diff::FileDiff& d) {
  // Each cursor walks the lines in order, so a row that repeats, skips or reorders a line fails.
  const auto rows = diff::pair_split_rows(d);
  std::size_t next_left = 0, next_right = 0;
  // Every kind but Added belongs on the left and every kind but Removed on the right. For lines
  // [Header, Removed, Added, Context] the left side is 0,1,3 and the right side is 0,2,3, so rows
  // (0,0),(1,2),(3,3) pass.
  const auto on_left = [&](std::size_t i) { return d.lines[i].kind != diff::DiffLineKind::Added; };
  const auto on_right = [&](std::size_t i) { return d.lines[i].kind != diff::DiffLineKind::Removed; };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    if (!row.left && !row.right) fail("empty split row", r);
    if (row.left) {
      while (next_left < d.lines.size() && !on_left(next_left)) ++next_left;
      if (*row.left != next_left) fail("split row skips or repeats a left line", r);
      ++next_left;
    }
    if (row.right) {
      while (next_right < d.lines.size() && !on_right(next_right)) ++next_right;
      if (*row.right != next_right) fail("split row skips or repeats a right line", r);
      ++next_right;
    }
  }
  while (next_left < d.lines.size() && !on_left(next_left)) ++next_left;
  while (next_right < d.lines.size() && !on_right(next_right)) ++next_right;
  // Once the cursors have stepped over trailing lines of the other side, both must reach the end;
  // otherwise some line never got a row.
  if (next_left != d.lines.size() || next_right != d.lines.size()) fail("split rows miss lines", rows.size());
}

// The tokenizer may only split a line: no empty token, and the pieces joined give the line back
// byte for byte.
void check_tokens(std::string_view text, std::string_view language, std::size_t index) {
  std::string joined;
  for (const auto& token : diff::tokenize_line(text, language)) {
    if (token.text.empty()) fail("empty token", index);
    joined += token.text;
  }
  if (joined != text) fail("tokens do not concatenate to the line", index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view path = paths[data[0] % std::size(paths)];
  const std::string_view patch(reinterpret_cast<const char*>(data + 1), size - 1);

  const diff::FileDiff d = diff::file_diff_from_patch(path, patch);
  // The language depends on the path alone, never on the patch text.
  if (d.language != diff::detect_language(path)) fail("language", 0);
  check_hunks(d);
  check_numbers(d);
  check_split_rows(d);
  // Each Added or Removed line counts once, so the two counts together cannot exceed the number of
  // lines; the sum is taken in size_t.
  if (std::size_t{diff::additions(d)} + diff::deletions(d) > d.lines.size()) fail("counts exceed lines", 0);
  for (std::size_t i = 0; i < d.lines.size(); ++i) {
    check_tokens(d.lines[i].text, d.language, i);
    // The plain "text" tokenizer must keep the same rule as the language's own tokenizer.
    check_tokens(d.lines[i].text, "text", i);
  }
  // Whole input lines too, so that the tokenizer sees every byte, "\r" and
  // text the parser drops included.
  check_tokens(patch.substr(0, std::min<std::size_t>(patch.size(), 4096)), d.language, d.lines.size());
  return 0;
}
