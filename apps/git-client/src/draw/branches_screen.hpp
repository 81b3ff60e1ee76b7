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
#include "model/snapshot.hpp"

namespace draw {

inline constexpr float kBranchesHeaderHeight = 56;

// Paints the whole screen into `screen`. `running` is the remote operation in
// flight, if any; its button is drawn active. Each card's rows are scrolled
// down by its offset in `scroll` (clamped here); `extents`, when given,
// receives how far each card may scroll. Returns the regions of the rows
// that can be seen, cut to their card, in the order they were pushed:
// "Push", "Pull", "Fetch", then per branch row its delete region before its
// checkout region, then the stash regions. `menu_rows`, when given, receives
// the rows of local branches, tags and stashes that can be seen.
std::vector<BranchRegion> paint_branches_screen(Scene& scene, TextRenderer& text, const Rect& screen,
                                                const Theme& theme, const repo::RepoSnapshot& snapshot,
                                                std::optional<RemoteKind> running, const CardScrolls& scroll = {},
                                                CardExtents* extents = nullptr,
                                                std::optional<std::size_t> armed_drop = std::nullopt,
                                                std::vector<MenuRowRegion>* menu_rows = nullptr);

// Draws one card with its title band and count badge; returns the rectangle
// its rows go into.
Rect paint_section_card(Scene& scene, TextRenderer& text, const Rect& card, const Theme& theme,
                        std::string_view title, std::size_t count);

struct BranchCreateLayout {
  Rect input;   // empty when hidden
  Rect button;  // empty when hidden
};

// Where the branch-name input and the "Branch" button go in the header band.
// Both are hidden (empty) without a repository on disk (the demonstration
// repository) and when the window leaves the input less than 60 wide.
[[nodiscard]] BranchCreateLayout branch_create_layout(const Rect& screen, bool has_repository_root);

// Draws the "Branch" button into its rectangle; it is disabled while the
// input's text is only white space. Nothing is drawn for an empty rectangle.
void paint_branch_button(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& button,
                         std::string_view input_text);

}  // namespace draw
