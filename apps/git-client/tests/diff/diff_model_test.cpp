#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>

#include "diff/diff_model.hpp"
#include "support/repo_builder.hpp"

namespace {

using diff::DiffLineKind;
using diff::FileDiff;
using diff::SplitRow;

// One line of a parsed diff, compact enough to read a table of them:
// "<kind letter> <old> <new> h<hunk> |<text>", numbers "-" when absent.
std::string describe(const diff::DiffLine& line) {
  static constexpr char letters[] = "CARHM";
  const auto number = [](const std::optional<std::uint32_t>& n) { return n ? std::to_string(*n) : std::string("-"); };
  return fmt::format("{} {} {} h{} |{}", letters[static_cast<int>(line.kind)], number(line.old_line),
                     number(line.new_line), line.hunk, line.text);
}

std::vector<std::string> describe(const FileDiff& diff) {
  std::vector<std::string> out;
  for (const auto& line : diff.lines) out.push_back(describe(line));
  return out;
}

// Checks what must hold for any parse result and returns the first violation.
std::string invariant_violation(const FileDiff& diff) {
  std::size_t expected_first = diff.hunks.empty() ? diff.lines.size() : diff.hunks.front().first_line;
  for (std::size_t h = 0; h < diff.hunks.size(); ++h) {
    const auto& hunk = diff.hunks[h];
    if (hunk.first_line != expected_first) return fmt::format("hunk {} does not start where the last ended", h);
    if (hunk.end_line <= hunk.first_line || hunk.end_line > diff.lines.size()) return fmt::format("hunk {} range", h);
    if (diff.lines[hunk.first_line].kind != DiffLineKind::HunkHeader) return fmt::format("hunk {} header kind", h);
    for (std::size_t i = hunk.first_line; i < hunk.end_line; ++i) {
      if (diff.lines[i].hunk != h) return fmt::format("line {} carries hunk {}, not {}", i, diff.lines[i].hunk, h);
    }
    if (hunk.old_start < 1 || hunk.new_start < 1) return fmt::format("hunk {} start below 1", h);
    expected_first = hunk.end_line;
  }
  if (!diff.hunks.empty() && diff.hunks.back().end_line != diff.lines.size()) return "last hunk does not reach the end";
  return {};
}

struct HunkExpect {
  std::uint32_t old_start;
  std::uint32_t new_start;
  std::string header;
  std::size_t first_line;
  std::size_t end_line;
};

struct ParseCase {
  const char* name;
  std::string patch;
  std::vector<std::string> lines;
  std::vector<HunkExpect> hunks;
};

TEST(ParsePatch, Table) {
  const ParseCase cases[] = {
      {"empty text", "", {}, {}},
      {"only a newline gives nothing before a hunk", "\n", {}, {}},
      {"text before the first hunk that is no header is dropped",
       "commit 1234\nAuthor: someone\n\n    message\ndiff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n"
       "@@ -1 +1 @@\n-a\n+b\n",
       {"M - - h0 |diff --git a/f b/f", "M - - h0 |index 1..2 100644", "M - - h0 |--- a/f", "M - - h0 |+++ b/f",
        "H - - h0 |@@ -1 +1 @@", "R 1 - h0 |a", "A - 1 h0 |b"},
       {{1, 1, "", 4, 7}}},
      {"section text is trimmed and numbering starts at the range starts",
       "@@ -8,7 +8,8 @@   fn main() {  \n ctx\n-old\n+new\n+more\n ctx2\n",
       {"H - - h0 |@@ -8,7 +8,8 @@   fn main() {  ", "C 8 8 h0 |ctx", "R 9 - h0 |old", "A - 9 h0 |new",
        "A - 10 h0 |more", "C 10 11 h0 |ctx2"},
       {{8, 8, "fn main() {", 0, 6}}},
      {"zero starts of a new file are raised to 1", "@@ -0,0 +1,2 @@\n+a\n+b\n",
       {"H - - h0 |@@ -0,0 +1,2 @@", "A - 1 h0 |a", "A - 2 h0 |b"},
       {{1, 1, "", 0, 3}}},
      {"words of the section text that look like ranges are ignored",
       "@@ -3,2 +5,2 @@ fn f() -> i32 +7 -9\n x\n",
       {"H - - h0 |@@ -3,2 +5,2 @@ fn f() -> i32 +7 -9", "C 3 5 h0 |x"},
       {{3, 5, "fn f() -> i32 +7 -9", 0, 2}}},
      {"ranges without counts", "@@ -4 +6 @@\n x\n", {"H - - h0 |@@ -4 +6 @@", "C 4 6 h0 |x"}, {{4, 6, "", 0, 2}}},
      {"@@ alone", "@@\n x\n", {"H - - h0 |@@", "C 1 1 h0 |x"}, {{1, 1, "", 0, 2}}},
      {"no closing @@ reads every word", "@@ -4,1 +6,1\n x\n", {"H - - h0 |@@ -4,1 +6,1", "C 4 6 h0 |x"},
       {{4, 6, "", 0, 2}}},
      {"a later range of the same sign wins", "@@ -4 -7 +2 @@\n x\n", {"H - - h0 |@@ -4 -7 +2 @@", "C 7 2 h0 |x"},
       {{7, 2, "", 0, 2}}},
      {"starts that are no decimal number read as 1", "@@ -x,1 ++3 -1e2 @@\n x\n",
       {"H - - h0 |@@ -x,1 ++3 -1e2 @@", "C 1 1 h0 |x"},
       {{1, 1, "", 0, 2}}},
      {"a start too large for 32 bits reads as 1; the largest one stops counting there",
       "@@ -99999999999 +4294967295 @@\n x\n y\n",
       {"H - - h0 |@@ -99999999999 +4294967295 @@", "C 1 4294967295 h0 |x", "C 2 4294967295 h0 |y"},
       {{1, 4294967295u, "", 0, 3}}},
      {"a section may itself hold @@", "@@ -1 +1 @@ a @@ b\n", {"H - - h0 |@@ -1 +1 @@ a @@ b"},
       {{1, 1, "a @@ b", 0, 1}}},
      {"CRLF line ends, an empty body line and no final newline",
       "@@ -1,3 +1,3 @@\r\n a\r\n\r\n-b\r\n+c",
       {"H - - h0 |@@ -1,3 +1,3 @@", "C 1 1 h0 |a", "C 2 2 h0 |", "R 3 - h0 |b", "A - 3 h0 |c"},
       {{1, 1, "", 0, 5}}},
      {"removed '-- ' and added '++ ' lines inside a hunk are body lines",
       "--- a/q.sql\n+++ b/q.sql\n@@ -1,2 +1,2 @@\n--- old comment\n+++ new comment\n select\n",
       {"M - - h0 |--- a/q.sql", "M - - h0 |+++ b/q.sql", "H - - h0 |@@ -1,2 +1,2 @@", "R 1 - h0 |-- old comment",
        "A - 1 h0 |++ new comment", "C 2 2 h0 |select"},
       {{1, 1, "", 2, 6}}},
      {"the no-newline marker takes no numbers and shifts none",
       "@@ -1,2 +1,2 @@\n-a\n\\ No newline at end of file\n+a\n b\n",
       {"H - - h0 |@@ -1,2 +1,2 @@", "R 1 - h0 |a", "C - - h0 |\\ No newline at end of file", "A - 1 h0 |a",
        "C 2 2 h0 |b"},
       {{1, 1, "", 0, 5}}},
      {"meta lines inside a hunk keep the hunk's index and numbers go on",
       "@@ -1 +1 @@\n a\n@@ -10 +12 @@ second\n b\nindex 3..4\n c\n",
       {"H - - h0 |@@ -1 +1 @@", "C 1 1 h0 |a", "H - - h1 |@@ -10 +12 @@ second", "C 10 12 h1 |b",
        "M - - h1 |index 3..4", "C 11 13 h1 |c"},
       {{1, 1, "", 0, 2}, {10, 12, "second", 2, 6}}},
      {"a second file's header block after a diff line is still recognised",
       "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n--- x\n"
       "diff --git a/y b/y\nold mode 100644\n--- a/y\n+++ b/y\n@@ -5 +5 @@\n+++ y\n",
       {"M - - h0 |diff --git a/x b/x", "M - - h0 |--- a/x", "M - - h0 |+++ b/x", "H - - h0 |@@ -1 +1 @@",
        "R 1 - h0 |-- x", "M - - h0 |diff --git a/y b/y", "C - - h0 |old mode 100644", "M - - h0 |--- a/y",
        "M - - h0 |+++ b/y", "H - - h1 |@@ -5 +5 @@", "A - 5 h1 |++ y"},
       {{1, 1, "", 3, 9}, {5, 5, "", 9, 11}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileDiff diff = diff::parse_patch("src/f.rs", "rust", c.patch);
    EXPECT_EQ(diff.path, "src/f.rs");
    EXPECT_EQ(diff.language, "rust");
    EXPECT_EQ(describe(diff), c.lines);
    ASSERT_EQ(diff.hunks.size(), c.hunks.size());
    for (std::size_t h = 0; h < c.hunks.size(); ++h) {
      EXPECT_EQ(diff.hunks[h].old_start, c.hunks[h].old_start) << "hunk " << h;
      EXPECT_EQ(diff.hunks[h].new_start, c.hunks[h].new_start) << "hunk " << h;
      EXPECT_EQ(diff.hunks[h].header, c.hunks[h].header) << "hunk " << h;
      EXPECT_EQ(diff.hunks[h].first_line, c.hunks[h].first_line) << "hunk " << h;
      EXPECT_EQ(diff.hunks[h].end_line, c.hunks[h].end_line) << "hunk " << h;
    }
    EXPECT_EQ(invariant_violation(diff), "");
    EXPECT_FALSE(diff.is_new || diff.is_deleted || diff.is_binary);
    EXPECT_FALSE(diff.old_path.has_value());
  }
}

TEST(ParsePatch, FileFlags) {
  struct Case {
    const char* patch;
    bool is_new, is_deleted, is_binary;
  };
  const Case cases[] = {
      {"diff --git a/f b/f\nnew file mode 100644\nindex 0..1\n", true, false, false},
      {"diff --git a/f b/f\ndeleted file mode 100644\n", false, true, false},
      {"diff --git a/f b/f\nBinary files a/f and b/f differ\n", false, false, true},
      // Only a line's start counts.
      {"diff --git a/f b/f\n@@ -1 +1 @@\n-new file\n+Binary x\n", false, false, false},
  };
  for (const auto& c : cases) {
    const FileDiff diff = diff::file_diff_from_patch("f", c.patch);
    EXPECT_EQ(diff.is_new, c.is_new) << c.patch;
    EXPECT_EQ(diff.is_deleted, c.is_deleted) << c.patch;
    EXPECT_EQ(diff.is_binary, c.is_binary) << c.patch;
  }
  const FileDiff binary = diff::file_diff_from_patch("f", cases[2].patch);
  EXPECT_EQ(describe(binary), (std::vector<std::string>{"M - - h0 |diff --git a/f b/f",
                                                        "M - - h0 |Binary files a/f and b/f differ"}));
}

TEST(ParsePatch, Counts) {
  const FileDiff diff = diff::file_diff_from_patch(
      "f", "--- a/f\n+++ b/f\n@@ -1,3 +1,2 @@\n-a\n--- b\n+++ c\n c\n\\ No newline at end of file\n");
  EXPECT_EQ(diff::additions(diff), 1u);
  EXPECT_EQ(diff::deletions(diff), 2u);
  EXPECT_EQ(diff::additions(FileDiff{}), 0u);
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// git is the oracle: every numbered line must be the line of that number in
// the old or new file, and the counts must match git's own.
TEST(ParsePatch, AgreesWithGitDiff) {
  testsupport::TempRepo repo;
  std::string old_text, new_text;
  for (int i = 1; i <= 40; ++i) old_text += fmt::format("line {}\n", i);
  old_text += "-- a comment that goes\n++ a line that stays\nlast";
  new_text = old_text;
  new_text.replace(new_text.find("line 3\n"), 7, "line three\nline 3.5\n");
  new_text.replace(new_text.find("line 20\nline 21\n"), 16, "");
  new_text.replace(new_text.find("-- a comment that goes\n"), 23, "");
  new_text.replace(new_text.find("++ a line that stays\n"), 21, "++ a line that stays\n++ one more\n");
  new_text += " changed\n";
  repo.commit_file("q.sql", old_text);
  repo.write("q.sql", new_text);
  const std::string patch = repo.git({"diff", "--no-color", "--no-ext-diff", "-U2", "q.sql"});

  const FileDiff diff = diff::file_diff_from_patch("q.sql", patch);
  EXPECT_EQ(invariant_violation(diff), "");
  EXPECT_GE(diff.hunks.size(), 3u);
  const auto numstat = repo.git({"diff", "--numstat", "q.sql"});
  EXPECT_EQ(numstat, fmt::format("{}\t{}\tq.sql\n", diff::additions(diff), diff::deletions(diff)));

  const auto old_lines = split_lines(old_text);
  const auto new_lines = split_lines(new_text);
  std::size_t numbered = 0;
  for (const auto& line : diff.lines) {
    if (line.old_line) {
      ASSERT_LE(*line.old_line, old_lines.size()) << describe(line);
      EXPECT_EQ(old_lines[*line.old_line - 1], line.text) << describe(line);
      ++numbered;
    }
    if (line.new_line) {
      ASSERT_LE(*line.new_line, new_lines.size()) << describe(line);
      EXPECT_EQ(new_lines[*line.new_line - 1], line.text) << describe(line);
      ++numbered;
    }
  }
  EXPECT_GT(numbered, 10u);
}

struct SplitCase {
  const char* name;
  std::vector<DiffLineKind> kinds;
  std::vector<SplitRow> rows;
};

FileDiff diff_of_kinds(const std::vector<DiffLineKind>& kinds) {
  FileDiff diff;
  for (auto kind : kinds) {
    diff::DiffLine line;
    line.kind = kind;
    diff.lines.push_back(line);
  }
  return diff;
}

std::vector<SplitCase> split_cases() {
  using K = DiffLineKind;
  constexpr auto none = std::nullopt;
  return {
      {"no lines", {}, {}},
      {"removals before one addition", {K::Removed, K::Removed, K::Added, K::Context}, {{0, 2}, {1, none}, {3, 3}}},
      {"more additions than removals", {K::Removed, K::Added, K::Added}, {{0, 1}, {none, 2}}},
      {"additions after context stand alone", {K::Context, K::Added, K::Added}, {{0, 0}, {none, 1}, {none, 2}}},
      {"headers and meta lines take both sides", {K::Meta, K::HunkHeader, K::Removed}, {{0, 0}, {1, 1}, {2, none}}},
      {"an addition before a removal does not pair with it", {K::Added, K::Removed}, {{none, 0}, {1, none}}},
      {"two blocks split by context", {K::Removed, K::Added, K::Context, K::Removed, K::Added, K::Added},
       {{0, 1}, {2, 2}, {3, 4}, {none, 5}}},
      {"a block ends at the next header", {K::Removed, K::HunkHeader, K::Added}, {{0, none}, {1, 1}, {none, 2}}},
  };
}

TEST(PairSplitRows, Table) {
  for (const auto& c : split_cases()) {
    EXPECT_EQ(diff::pair_split_rows(diff_of_kinds(c.kinds)), c.rows) << c.name;
  }
}

// A walk stopped after any row has handed over exactly the rows before it,
// inside a block of paired lines as well as between blocks.
TEST(PairSplitRows, StoppedWalkGivesThePrefix) {
  for (const auto& c : split_cases()) {
    const FileDiff diff = diff_of_kinds(c.kinds);
    for (std::size_t stop = 1; stop <= c.rows.size(); ++stop) {
      std::vector<SplitRow> seen;
      const std::size_t count = diff::for_each_split_row(diff, [&](const SplitRow& row) {
        seen.push_back(row);
        return seen.size() < stop;
      });
      EXPECT_EQ(count, stop) << c.name << " stopped after " << stop;
      EXPECT_EQ(seen, std::vector<SplitRow>(c.rows.begin(), c.rows.begin() + static_cast<std::ptrdiff_t>(stop)))
          << c.name << " stopped after " << stop;
    }
  }
}

// The line with its changed spans in brackets.
std::string marked(std::string_view text, const std::vector<diff::Span>& spans) {
  std::string out;
  std::size_t at = 0;
  for (const auto& span : spans) {
    out.append(text.substr(at, span.begin - at)).append("[");
    out.append(text.substr(span.begin, span.end - span.begin)).append("]");
    at = span.end;
  }
  return out.append(text.substr(at));
}

TEST(ChangedSpans, MarksTheWordsThatDiffer) {
  struct Case {
    const char* removed;
    const char* added;
    std::optional<std::pair<std::string, std::string>> expected;  // nothing: the lines are too different
  };
  const Case cases[] = {
      {"let x = 1;", "let y = 1;", {{"let [x] = 1;", "let [y] = 1;"}}},
      // Whole words, never a part of one.
      {"count = total;", "counter = total;", {{"[count] = total;", "[counter] = total;"}}},
      {"call(a, b);", "call(a, b, c);", {{"call(a, b);", "call(a, b[, c]);"}}},
      {"same line", "same line", {{"same line", "same line"}}},
      // Runs of white space are words of their own.
      {"a  b", "a b", {{"a[  ]b", "a[ ]b"}}},
      {"x = 1;\t", "x = 1;", {{"x = 1;[\t]", "x = 1;"}}},
      // A character of several bytes stays whole.
      {"caf\u00e9 au lait", "cafe au lait", {{"[caf\u00e9] au lait", "[cafe] au lait"}}},
      {"return 0;", "print_all_items(list);", std::nullopt},
      {"", "text", std::nullopt},
      {"text", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto spans = diff::changed_spans(c.removed, c.added);
    ASSERT_EQ(spans.has_value(), c.expected.has_value()) << c.removed << " | " << c.added;
    if (!spans) continue;
    EXPECT_EQ(marked(c.removed, spans->removed), c.expected->first) << c.removed;
    EXPECT_EQ(marked(c.added, spans->added), c.expected->second) << c.added;
  }
}

TEST(ChangedSpans, BelowHalfInCommonIsNotCompared) {
  // Two of five words in common, by bytes well under half.
  EXPECT_FALSE(diff::changed_spans("alpha beta gamma", "alpha delta epsilon zeta"));
  EXPECT_TRUE(diff::changed_spans("alpha beta gamma delta", "alpha beta gamma epsilon"));
  // Lines too long to compare within a frame are left alone.
  std::string words;
  for (int i = 0; i < 400; ++i) words += "w ";
  EXPECT_FALSE(diff::changed_spans(words, words + "x"));
}

TEST(FacingLine, PairsAsTheSplitLayoutDoes) {
  using K = DiffLineKind;
  const std::vector<K> kinds = {K::HunkHeader, K::Removed, K::Removed, K::Added, K::Context,
                                K::Added,      K::Removed, K::Added,   K::Added};
  const FileDiff diff = diff_of_kinds(kinds);
  std::vector<std::optional<std::size_t>> facing;
  for (std::size_t i = 0; i <= kinds.size(); ++i) facing.push_back(diff::facing_line(diff, i));
  const std::vector<std::optional<std::size_t>> expected = {
      std::nullopt, 3, std::nullopt, 1, std::nullopt, std::nullopt, 7, 6, std::nullopt, std::nullopt};
  EXPECT_EQ(facing, expected);
  // Every pair is a row of the split layout.
  for (const SplitRow& row : diff::pair_split_rows(diff))
    if (row.left && row.right && *row.left != *row.right) {
      EXPECT_EQ(diff::facing_line(diff, *row.left), row.right);
      EXPECT_EQ(diff::facing_line(diff, *row.right), row.left);
    }
}

TEST(DetectLanguage, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"src/main.rs", "rust"},      {"Cargo.toml", "toml"},     {"README.md", "markdown"},
      {"doc.markdown", "markdown"}, {"package.json", "json"},   {"a.js", "js"},
      {"a.ts", "js"},               {"a.jsx", "js"},            {"ui/App.tsx", "js"},
      {"setup.py", "python"},       {"a.c", "c"},               {"a.h", "c"},
      {"a.cpp", "c"},               {"a.hpp", "c"},             {"a.cc", "c"},
      {"run.sh", "shell"},          {"x.bash", "shell"},        {"ci.yaml", "yaml"},
      {"ci.yml", "yaml"},           {"Makefile", "text"},       {"MAIN.RS", "text"},
      {"archive.tar.gz", "text"},   {"lib.rs.", "rust"},        {"rs", "rust"},
      {"", "text"},                 {".", "text"},              {"dir.d/notes", "text"},
      {"a.Py", "text"},
  };
  for (const auto& [path, language] : cases) EXPECT_EQ(diff::detect_language(path), language) << path;
  EXPECT_EQ(diff::file_diff_from_patch("lib.py", "").language, "python");
}

}  // namespace
