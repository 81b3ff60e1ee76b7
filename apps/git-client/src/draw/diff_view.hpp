#pragma once

// The diff view: a header bar with the file's title, counts and "Discard
// file" button, and a body with line-number gutters, coloured added and
// removed lines, highlighted code and, in the unified layout, the per-hunk
// stage and discard buttons. It keeps nothing between paints but what the
// caller's line cache holds; the armed discard and the hovered hunk are the
// caller's.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diff/diff_model.hpp"
#include "draw/code_text.hpp"
#include "draw/regions.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "model/snapshot.hpp"

namespace draw {

struct DiffHeader {
  float height = 36;
  Rect discard_button;  // empty when the button is not shown
  // The view toggles; empty when not shown.
  Rect show_whitespace;
  Rect wrap_lines;
  Rect ignore_whitespace;
};

// The states of the toggles the header shows at its right end.
struct DiffToggles {
  bool show_whitespace = false;
  bool wrap_lines = false;
  bool ignore_whitespace = false;
};

enum class OfferDiscard : bool { No = false, Yes = true };

// Paints the header bar from `top` between `left` and `right`. `diff` is null
// when no file is selected or the selected file has no diff.
DiffHeader paint_diff_header(host::ui::Scene& scene, host::ui::TextRenderer& text, const host::ui::Theme& theme,
                             float left, float top, float right, const diff::FileDiff* diff, OfferDiscard offer_discard,
                             bool file_discard_armed, const DiffToggles* toggles = nullptr);

struct DiffViewOptions {
  bool side_by_side = false;
  bool syntax_highlight = true;
  // Spaces and tabs drawn as faint "·" and "→", white space at a line's end
  // tinted.
  bool show_whitespace = false;
  // Lines longer than their column continue on the rows below, each marked
  // "↪", instead of running out of view.
  bool wrap_lines = false;
  // The diff shown ignores white space: its hunks are not the repository's,
  // so none is offered for staging or discarding, and a diff without hunks
  // says that only white space changed.
  bool whitespace_ignored = false;
  // A diff shown for reading only (an untracked file's content): no hunk
  // offers staging or discarding.
  bool read_only = false;
  // Where highlighted lines keep their layout between frames; null lays
  // every line out again.
  CodeLineCache* code_lines = nullptr;
};

struct DiffViewState {
  repo::ChangeArea area = repo::ChangeArea::Unstaged;
  std::optional<std::size_t> armed_hunk;    // the hunk whose "Discard" asks
  std::optional<std::size_t> hovered_hunk;  // the hunk whose button is under the pointer
  float scroll = 0;
  // Whether lines may be chosen (the unified layout of a staged or unstaged
  // diff): their regions are handed back then.
  bool lines_pickable = false;
  // The chosen lines, marked, with their hunk's buttons acting on them.
  std::optional<LinePick> picked;
  // A line to bring into view: the offset painted then differs from `scroll`
  // as little as it must.
  std::optional<std::size_t> reveal_line;
};

struct DiffBody {
  std::vector<HunkButtonRegion> hunk_buttons;
  // The added and removed lines painted, while lines may be chosen.
  std::vector<DiffLineRegion> lines;
  // The offset the rows were painted at.
  float scroll = 0;
  DiffMetrics metrics;
  // Height of all rows, for clamping the scroll offset; 0 for the empty states.
  float content_height = 0;
  // The scroll limit and the bar, as painted; the rows were painted at the
  // state's offset clamped to the limit.
  ScrollExtent extent;
};

// The text the diff view shows above the rows while white space is ignored.
inline constexpr std::string_view kWhitespaceIgnoredNote =
    "White space is ignored: stage or discard whole files, not hunks";

// Two measurements and one pass over the lines for the largest line number.
[[nodiscard]] DiffMetrics measure_diff(host::ui::TextRenderer& text, const host::ui::Theme& theme,
                                       const diff::FileDiff& diff);

// Paints the body; `diff` null leaves it an empty canvas.
DiffBody paint_diff_body(host::ui::Scene& scene, host::ui::TextRenderer& text, const Rect& body,
                         const host::ui::Theme& theme, const diff::FileDiff* diff, const DiffViewOptions& options,
                         const DiffViewState& state);

// A hunk header line cut to `max_width` in the code style: whole when it fits,
// else its longest prefix (by characters) that fits with "…", white space
// before the "…" removed; "…" alone when nothing more fits, and the empty
// text for an empty line or a width of zero or less.
[[nodiscard]] std::string elide_hunk_header(host::ui::TextRenderer& text, std::string_view line, float max_width);

}  // namespace draw
