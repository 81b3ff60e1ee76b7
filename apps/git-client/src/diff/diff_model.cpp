/*
 * Turns the text of one file's unified diff into a FileDiff of numbered lines and hunks, picks a
 * highlighting language from the path's extension, and compares a removed line with an added one
 * word by word. parse_patch cuts the patch into lines, dropping one trailing carriage return from
 * each, and feeds them in order to a Parser. The Parser decides for each line whether it opens a
 * hunk, belongs to a header, or is a body line, and keeps the old and new line counters between
 * calls. finish() must come after the last line, since only it closes the final hunk.
 * changed_spans and facing_line work on lines already parsed: the first finds the differing words
 * of two lines, the second which added line faces a removed one.
 */
#include "diff/diff_model.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include "util/utf8.hpp"

namespace diff {
namespace {

struct LanguageRule {
  std::string_view extension;
  std::string_view language;
};

// Searched from the front, so the first matching extension wins; the comparison is exact and
// case-sensitive, so "RS" finds no rule and the path reads as "text".
constexpr std::array<LanguageRule, 19> language_rules{{
    {"rs", "rust"},
    {"toml", "toml"},
    {"md", "markdown"},
    {"markdown", "markdown"},
    {"json", "json"},
    {"js", "js"},
    {"ts", "js"},
    {"jsx", "js"},
    {"tsx", "js"},
    {"py", "python"},
    {"c", "c"},
    {"h", "c"},
    {"cpp", "c"},
    {"hpp", "c"},
    {"cc", "c"},
    {"sh", "shell"},
    {"bash", "shell"},
    {"yaml", "yaml"},
    {"yml", "yaml"},
}};

// "--- " and "+++ " are listed here but reach this table only when is_meta has not already decided
// them.
constexpr std::array<std::string_view, 9> meta_prefixes{
    "diff ", "index ", "--- ", "+++ ", "new file", "deleted file", "rename ", "similarity ", "Binary ",
};

// A fixed set rather than std::isspace, so the split of a hunk header does not depend on the
// locale.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A start value of a hunk range ("-12,3" or "+7"): the digits before the first
// comma. Anything that is not a plain decimal number that fits reads as 0.
std::uint32_t range_start(std::string_view word) {
  word.remove_prefix(1);
  word = word.substr(0, word.find(','));
  if (word.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so the 64-bit value never grows past ten times the 32-bit maximum
    // plus nine. For example "-12,3" reads as 12, "+7" as 7, a bare "-" as 0, and "+99999999999"
    // as 0.
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

struct Starts {
  std::uint32_t old_start = 0;
  std::uint32_t new_start = 0;
};

// For "@@ -12,3 +7 @@ int f()" the words are "-12,3", "+7" and then "@@", where the scan stops:
// old_start 12, new_start 7. A later word of the same sign overrides an earlier one.
Starts hunk_starts(std::string_view line) {
  Starts starts;
  if (line.starts_with("@@ ")) {
    std::string_view rest = line.substr(3);
    while (!rest.empty()) {
      std::size_t begin = 0;
      while (begin < rest.size() && is_ascii_space(rest[begin])) ++begin;
      std::size_t end = begin;
      while (end < rest.size() && !is_ascii_space(rest[end])) ++end;
      const std::string_view word = rest.substr(begin, end - begin);
      rest.remove_prefix(end);
      // Section text after the closing "@@" may hold words such as "->" or
      // "+x" that must not be taken for ranges.
      if (word.empty() || word == "@@") break;
      if (word.front() == '-') starts.old_start = range_start(word);
      if (word.front() == '+') starts.new_start = range_start(word);
    }
  }
  // A start of 0, as in "@@ -0,0 +1,5 @@" for a new file, or a missing or unreadable range,
  // becomes 1, so numbering never begins at 0.
  starts.old_start = std::max<std::uint32_t>(starts.old_start, 1);
  starts.new_start = std::max<std::uint32_t>(starts.new_start, 1);
  return starts;
}

// For "@@ -1 +1 @@ int main()" this gives "int main()"; a line without two "@@" markers gives an
// empty section.
std::string hunk_section(std::string_view line) {
  const std::size_t first = line.find("@@");
  if (first == std::string_view::npos) return {};
  const std::size_t second = line.find("@@", first + 2);
  if (second == std::string_view::npos) return {};
  return std::string(util::trim(line.substr(second + 2)));
}

// Line numbers stop at the largest value instead of wrapping to 0 on absurd
// hunk starts.
void advance(std::uint32_t& counter) {
  if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
}

// Fills `out` line by line as the patch is read. in_hunk_ says whether body lines are being
// collected, and in_file_header_ says whether a "diff " line has opened a new header block inside
// one. `out` is held by reference and must outlive the parser.
class Parser {
public:
  explicit Parser(FileDiff& out) : out_(out) {}

  // The order matters: "@@" is tested first so a hunk header is never taken for a header line, and
  // header lines before body lines. Lines before the first hunk that are neither are dropped.
  void line(std::string_view text) {
    if (text.starts_with("@@")) return hunk_header(text);
    if (is_meta(text)) return meta(text);
    if (!in_hunk_) return;
    body(text);
  }

  // end_line is exclusive: the count of lines pushed so far.
  void finish() {
    if (in_hunk_ && !out_.hunks.empty()) out_.hunks.back().end_line = out_.lines.size();
  }

private:
  bool is_meta(std::string_view text) const {
    const bool file_name_line = text.starts_with("--- ") || text.starts_with("+++ ");
    // Inside a hunk these are a removed "-- ..." or an added "++ ..." line,
    // unless a "diff " line has opened the next file's header block.
    if (file_name_line) return !in_hunk_ || in_file_header_;
    return std::ranges::any_of(meta_prefixes, [&](std::string_view p) { return text.starts_with(p); });
  }

  void hunk_header(std::string_view text) {
    // The previous hunk ends where this header line is about to be pushed, so hunks share no line.
    if (in_hunk_ && !out_.hunks.empty()) out_.hunks.back().end_line = out_.lines.size();
    const Starts starts = hunk_starts(text);
    const std::size_t index = out_.hunks.size();
    out_.hunks.push_back(Hunk{
        .header = hunk_section(text),
        .first_line = out_.lines.size(),
        .end_line = out_.lines.size(),
        .old_start = starts.old_start,
        .new_start = starts.new_start,
    });
    // Set before the header is pushed, so the header line carries its own hunk's index and
    // first_line points at it.
    hunk_ = index;
    old_counter_ = starts.old_start;
    new_counter_ = starts.new_start;
    push_whole(text, DiffLineKind::HunkHeader);
    in_hunk_ = true;
    // A "--- " or "+++ " line after this is body text again.
    in_file_header_ = false;
  }

  // Lines pushed before any hunk header carry hunk 0.
  void push_whole(std::string_view text, DiffLineKind kind) {
    DiffLine line;
    line.text = std::string(text);
    line.hunk = hunk_;
    line.kind = kind;
    out_.lines.push_back(std::move(line));
  }

  // in_hunk_ is left as it is, so a hunk already open stays open across these lines.
  void meta(std::string_view text) {
    if (text.starts_with("new file")) out_.is_new = true;
    if (text.starts_with("deleted file")) out_.is_deleted = true;
    if (text.starts_with("Binary ")) out_.is_binary = true;
    if (text.starts_with("diff ")) in_file_header_ = true;
    push_whole(text, DiffLineKind::Meta);
  }

  // For "@@ -10,2 +10,3 @@" followed by " a", "-b", "+c", "+d": "a" is old 10 and new 10, "b" is
  // old 11, "c" is new 11 and "d" is new 12. The marker character is dropped from the stored text.
  void body(std::string_view text) {
    DiffLine line;
    line.hunk = hunk_;
    // An empty line counts as context with empty text.
    const char marker = text.empty() ? ' ' : text.front();
    switch (marker) {
      case '-':
        line.kind = DiffLineKind::Removed;
        line.text = std::string(text.substr(1));
        line.old_line = old_counter_;
        advance(old_counter_);
        break;
      case '+':
        line.kind = DiffLineKind::Added;
        line.text = std::string(text.substr(1));
        line.new_line = new_counter_;
        advance(new_counter_);
        break;
      case ' ':
        line.kind = DiffLineKind::Context;
        line.text = text.empty() ? std::string() : std::string(text.substr(1));
        line.old_line = old_counter_;
        line.new_line = new_counter_;
        advance(old_counter_);
        advance(new_counter_);
        break;
      default:
        // "\ No newline at end of file" describes the line before it; it is
        // no line of either file, so it takes no number and shifts none.
        line.kind = DiffLineKind::Context;
        line.text = std::string(text);
        break;
    }
    out_.lines.push_back(std::move(line));
  }

  FileDiff& out_;
  bool in_hunk_ = false;
  bool in_file_header_ = false;
  std::size_t hunk_ = 0;
  // Both start at 1; hunk_header resets them from each hunk's starts.
  std::uint32_t old_counter_ = 1;
  std::uint32_t new_counter_ = 1;
};

// Clamped so a count too large for 32 bits reads as the 32-bit maximum.
std::uint32_t count_kind(const FileDiff& diff, DiffLineKind kind) {
  const auto n = std::ranges::count_if(diff.lines, [&](const DiffLine& l) { return l.kind == kind; });
  return static_cast<std::uint32_t>(std::min<std::size_t>(static_cast<std::size_t>(n), std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// "src/main.rs" gives "rs", so "rust"; "notes.md." loses its final dot and gives "markdown";
// "Makefile", with no dot, is compared whole and gives "text". The last dot is found anywhere in
// the path, so "a.d/file" compares "d/file".
std::string detect_language(std::string_view path) {
  std::string_view rest = path;
  if (rest.ends_with('.')) rest.remove_suffix(1);
  std::string_view extension = path;
  if (path.find('.') != std::string_view::npos) {
    const std::size_t dot = rest.rfind('.');
    extension = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  }
  for (const auto& rule : language_rules) {
    if (rule.extension == extension) return std::string(rule.language);
  }
  return "text";
}

// An empty patch gives a FileDiff with only the path and language set. A last line with no newline
// is still read.
FileDiff parse_patch(std::string_view path, std::string_view language, std::string_view patch) {
  FileDiff out;
  out.path = std::string(path);
  out.language = std::string(language);
  Parser parser(out);
  while (!patch.empty()) {
    const std::size_t newline = patch.find('\n');
    std::string_view line = patch.substr(0, newline);
    // With no newline left the rest of the patch is the last line and the loop ends.
    patch.remove_prefix(newline == std::string_view::npos ? patch.size() : newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    parser.line(line);
  }
  parser.finish();
  return out;
}

// The language comes from the path alone, never from the patch contents.
FileDiff file_diff_from_patch(std::string_view path, std::string_view patch) {
  return parse_patch(path, detect_language(path), patch);
}

std::uint32_t additions(const FileDiff& diff) { return count_kind(diff, DiffLineKind::Added); }
std::uint32_t deletions(const FileDiff& diff) { return count_kind(diff, DiffLineKind::Removed); }

namespace {

// Word boundaries for the comparison: bytes of multi-byte characters count as
// letters, so a character is never split and words in any script stay whole.
enum class TokenClass : std::uint8_t { Word, Space, Other };

// The cast to unsigned char keeps std::isalnum within its defined range of arguments.
TokenClass token_class(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80 || std::isalnum(u) != 0 || c == '_') return TokenClass::Word;
  if (c == ' ' || c == '\t') return TokenClass::Space;
  return TokenClass::Other;
}

// Runs of word bytes and runs of spaces each form one token, while every other byte stands alone:
// "foo(bar, 1)" gives "foo", "(", "bar", ",", " ", "1" and ")". Offsets are byte offsets into
// `text`.
std::vector<Span> word_tokens(std::string_view text) {
  std::vector<Span> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const TokenClass kind = token_class(text[i]);
    std::size_t end = i + 1;
    if (kind != TokenClass::Other)
      while (end < text.size() && token_class(text[end]) == kind) ++end;
    tokens.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end)});
    i = end;
  }
  return tokens;
}

// Adds `token` to the spans, joining it to the last one when they touch.
void add_span(std::vector<Span>& spans, Span token) {
  if (!spans.empty() && spans.back().end == token.begin) spans.back().end = token.end;
  else spans.push_back(token);
}

// Lines whose token counts multiply to more than this are not compared: the
// table of common lengths would cost more than a frame may.
constexpr std::size_t kMaxCompared = 64 * 1024;
// Blocks longer than this are not searched for partners.
constexpr std::size_t kMaxBlock = 512;

}  // namespace

// The size check keeps every offset within the 32-bit Span fields. Nothing comes back when either
// line has no tokens, when the token counts multiply past kMaxCompared (300 by 300 tokens gives
// 90000), or when the lines have too little in common.
std::optional<ChangedSpans> changed_spans(std::string_view removed, std::string_view added) {
  if (removed.size() > std::numeric_limits<std::uint32_t>::max() ||
      added.size() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  const std::vector<Span> a = word_tokens(removed);
  const std::vector<Span> b = word_tokens(added);
  const std::size_t n = a.size(), m = b.size();
  if (n == 0 || m == 0 || n * m > kMaxCompared) return std::nullopt;
  const auto text_a = [&](std::size_t i) { return removed.substr(a[i].begin, a[i].end - a[i].begin); };
  const auto text_b = [&](std::size_t j) { return added.substr(b[j].begin, b[j].end - b[j].begin); };

  // Longest common subsequence of tokens, weighted by their bytes, so that a
  // long common identifier counts for more than a common comma.
  std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (m + 1) + j]; };
  // Filled from the end, so at(i, j) is the best weighted common length of the tokens from i on
  // and from j on. Row n and column m stay 0.
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      at(i, j) = text_a(i) == text_b(j) ? at(i + 1, j + 1) + static_cast<std::uint32_t>(a[i].end - a[i].begin)
                                        : std::max(at(i + 1, j), at(i, j + 1));
  const std::size_t common = at(0, 0);
  // Bytes shared by both lines must at least equal the bytes that are not shared. The subtraction
  // cannot wrap, since common is no larger than either line. For "int x = 1;" against "int y = 1;"
  // the common bytes are 9, so 18 is at least 20 - 18 = 2, and the words are compared.
  if (2 * common < removed.size() + added.size() - 2 * common) return std::nullopt;

  ChangedSpans out;
  std::size_t i = 0, j = 0;
  // A pair is taken only when the tokens are equal and taking them keeps the best total. Otherwise
  // the side whose skip keeps the larger value advances, and a tie skips the removed token first.
  while (i < n && j < m) {
    if (text_a(i) == text_b(j) && at(i, j) == at(i + 1, j + 1) + (a[i].end - a[i].begin)) {
      ++i;
      ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      add_span(out.removed, a[i++]);
    } else {
      add_span(out.added, b[j++]);
    }
  }
  while (i < n) add_span(out.removed, a[i++]);
  while (j < m) add_span(out.added, b[j++]);
  return out;
}

std::optional<std::size_t> facing_line(const FileDiff& diff, std::size_t index) {
  const auto& lines = diff.lines;
  if (index >= lines.size()) return std::nullopt;
  const auto kind_at = [&](std::size_t i) { return lines[i].kind; };
  // The start of the run of `kind` that holds `i`, looking back no further
  // than a block may reach.
  const auto run_start = [&](std::size_t i, DiffLineKind kind) -> std::optional<std::size_t> {
    // Counting steps stops the walk back after kMaxBlock lines, so a huge run is not scanned line
    // by line.
    std::size_t steps = 0;
    while (i > 0 && kind_at(i - 1) == kind) {
      if (++steps > kMaxBlock) return std::nullopt;
      --i;
    }
    return i;
  };
  if (kind_at(index) == DiffLineKind::Removed) {
    const auto start = run_start(index, DiffLineKind::Removed);
    if (!start) return std::nullopt;
    std::size_t end = index;
    while (end < lines.size() && kind_at(end) == DiffLineKind::Removed) {
      if (end - *start > kMaxBlock) return std::nullopt;
      ++end;
    }
    // The partner is as far into the added run as `index` is into the removed run, and every line
    // up to it must be an added line.
    const std::size_t partner = end + (index - *start);
    for (std::size_t k = end; k <= partner; ++k)
      if (k >= lines.size() || kind_at(k) != DiffLineKind::Added) return std::nullopt;
    return partner;
  }
  if (kind_at(index) == DiffLineKind::Added) {
    const auto start = run_start(index, DiffLineKind::Added);
    // An added run counts only when a removed line sits directly before it.
    if (!start || *start == 0 || kind_at(*start - 1) != DiffLineKind::Removed) return std::nullopt;
    const auto removed_start = run_start(*start - 1, DiffLineKind::Removed);
    if (!removed_start) return std::nullopt;
    const std::size_t k = index - *start;
    if (k >= *start - *removed_start) return std::nullopt;
    return *removed_start + k;
  }
  return std::nullopt;
}

// Collects every row that for_each_split_row hands out, in the order given; the reserve uses the
// line count only as a size hint.
std::vector<SplitRow> pair_split_rows(const FileDiff& diff) {
  std::vector<SplitRow> rows;
  rows.reserve(diff.lines.size());
  for_each_split_row(diff, [&](const SplitRow& row) { rows.push_back(row); });
  return rows;
}

}  // namespace diff
