#pragma once

// The branches and remotes screen: a header band with HEAD, the upstream
// state and the remote buttons, and four cards (branches, tags, stashes,
// remotes). The branch-name input and its "Branch" button belong to the frame,
// which lays them out with branch_create_layout after this screen is painted.

#include <optional>
#include <string_view>
#include <vector>

#include "draw/common.hpp"
#include "draw/regions.hpp"
#include "draw/stash_card.hpp"
#include "model/snapshot.hpp"

namespace draw {

inline constexpr float kBranchesHeaderHeight = 56;

// The stashes' part of the screen: whether the Stashes card offers saving
// (a repository on disk), and the selected stash, whose card takes the
// Remotes card's place.
struct StashCardView {
  bool save_controls = false;
  bool include_untracked = false;  // the save row's check
  std::optional<std::size_t> selected;  // the stash's index
  StashDetailView detail;
};

struct StashCardPaint {
  StashSaveLayout save;
  StashDetail detail;
};

// Paints the whole screen into `screen`. `running` is the remote operation in
// flight, if any; its button is drawn active. Each card's rows are scrolled
// down by its offset in `scroll` (clamped here); `extents`, when given,
// receives how far each card may scroll. Returns the regions of the rows
// that can be seen, cut to their card, in the order they were pushed:
// "Push", "Pull", "Fetch", then per branch row its delete region before its
// checkout region, then the stash regions (per row apply, pop, drop, then
// the selecting region over its name and message). A `filter` with text narrows
// every card to the refs repo::filter_refs keeps, and their counts with them.
// `menu_rows`, when given, receives the rows of local branches, tags and
// stashes that can be seen, of those the filter kept.
std::vector<BranchRegion> paint_branches_screen(Scene& scene, TextRenderer& text, const Rect& screen,
                                                const Theme& theme, const repo::RepoSnapshot& snapshot,
                                                std::optional<RemoteKind> running, const CardScrolls& scroll = {},
                                                CardExtents* extents = nullptr,
                                                std::optional<std::size_t> armed_drop = std::nullopt,
                                                const StashCardView& stash = {}, StashCardPaint* stash_out = nullptr,
                                                std::string_view filter = {},
                                                std::vector<MenuRowRegion>* menu_rows = nullptr);

// Draws one card with its title band and count badge; returns the rectangle
// its rows go into.
Rect paint_section_card(Scene& scene, TextRenderer& text, const Rect& card, const Theme& theme,
                        std::string_view title, std::size_t count);

struct BranchCreateLayout {
  Rect input;   // empty when hidden
  Rect button;  // empty when hidden
  Rect filter;  // the filter of every card's rows; empty when hidden
};

// Where the branch-name input and the "Branch" button go in the header band,
// and the filter left of them. All are hidden (empty) without a repository
// on disk (the demonstration repository) and when the window leaves the
// input less than 60 wide; the filter also when it would be under 100 wide.
[[nodiscard]] BranchCreateLayout branch_create_layout(const Rect& screen, bool has_repository_root);

// Draws the "Branch" button into its rectangle; it is disabled while the
// input's text is only white space. Nothing is drawn for an empty rectangle.
void paint_branch_button(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& button,
                         std::string_view input_text);

}  // namespace draw
