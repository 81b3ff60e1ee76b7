/*
 * Paints the screen that lists branches, tags, stashes and remotes: a header band with the head
 * name, the upstream line and the remote buttons, above four cards in a two-by-two grid. Each card
 * is opened by drawing its title and count badge and clamping its scroll offset to its content
 * height; its rows are then painted under a clip, and end_card adds its scrollbar. The measured
 * extents go back to the caller so that input can scroll each card within its range. While
 * painting, every pressable part is recorded as a region paired with its action, and every
 * right-click row as a menu row, each cut to the visible part of its card. When a stash is
 * selected and its detail is present, the detail takes the Remotes card's place.
 */
#include "draw/branches_screen.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "draw/history_screen.hpp"
#include "host/widgets.hpp"
#include "model/display_order.hpp"
#include "util/outside_text.hpp"
#include "util/utf8.hpp"

namespace draw {

namespace {


// This is the gap around the grid and between the cards; it is also used between the header band
// and the first row of cards.
constexpr float kCardSpacing = 16;
// The title text and the count badge are centred in this band, and the divider is drawn at its
// depth.
constexpr float kCardTitleBand = 40;

// One card during painting: its whole rectangle, the rectangle its rows scroll in, and the clamped
// offset. The row loops use it to place rows and to cut press regions.
struct Card {
  Rect outer;
  Rect rows;
  float scroll = 0;  // already clamped

  // The top of row `i`, rows `step` apart.
  [[nodiscard]] float row_top(std::size_t i, float step) const {
    // Rows begin 4 below rows.top and move up by the scroll offset. For example, with rows.top
    // 100, scroll 30 and step 26, row 2 starts at 100 + 4 - 30 + 52 = 126.
    return rows.top + 4 - scroll + step * static_cast<float>(i);
  }
  // Whether a row of `height` at `top` meets the rows' rectangle; later rows
  // do not when `top` is below it.
  [[nodiscard]] bool shows(float top, float height) const { return top + height > rows.top && top < rows.bottom; }
  // Rows go down the card in order, so the loops stop at the first row that is past the bottom.
  // Rows above the top only skip painting, but they still advance the row count.
  [[nodiscard]] bool past(float top) const { return top >= rows.bottom; }
  // A press region, cut to what can be seen of the card.
  [[nodiscard]] Rect visible(const Rect& r) const { return r.intersected(rows); }
};

// These pitches also size each card's content in open_card, so changing one changes both the
// layout and the scroll range.
constexpr float kBranchStep = 26;
constexpr float kStashStep = 26;
constexpr float kRemoteStep = 40;

// A tag row is as tall as a pill plus 10, but at least 28, so its pitch follows the text metrics.
float tag_step(TextRenderer& text) { return std::max(pill_size(text, "", 12).height + 10, 28.0f); }

// For example, ahead 2 and behind 0 give "↑2 ↓0".
std::string arrows(std::uint32_t ahead, std::uint32_t behind) {
  return "\u2191" + std::to_string(ahead) + " \u2193" + std::to_string(behind);
}

// The result is "detached" when no branch is current, "no upstream" when the current branch has no
// upstream or an empty one, and otherwise the upstream name followed by the arrow counts.
std::string subtitle_of(const repo::RepoSnapshot& snapshot) {
  const auto current = std::ranges::find_if(snapshot.branches, [](const auto& b) { return b.is_current; });
  if (current == snapshot.branches.end()) return "detached";
  if (!current->upstream || current->upstream->empty()) return "no upstream";
  return *current->upstream + "  " + arrows(current->ahead, current->behind);
}

// Draws the remote buttons right to left and returns the left edge of the
// leftmost one.
float paint_remote_buttons(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& band,
                           const repo::RepoSnapshot& snapshot, std::optional<RemoteKind> running,
                           std::vector<BranchRegion>& regions) {
  struct Spec {
    RemoteKind which;
    std::string_view label;
    host::ui::ButtonStyle style;
  };
  // A branch with no upstream is pushed and set to track what it was pushed to.
  const auto current = std::ranges::find_if(snapshot.branches, [](const auto& b) { return b.is_current; });
  // When no branch is current (a detached head), this is false, so the plain Push button is shown.
  const bool untracked_branch =
      current != snapshot.branches.end() && (!current->upstream || current->upstream->empty());
  // The buttons are painted from the right edge leftwards in this order, so Push sits rightmost
  // and Fetch leftmost.
  const std::array<Spec, 3> buttons{{
      untracked_branch ? Spec{RemoteKind::PushAndTrack, "Push and track", host::ui::ButtonStyle::Primary}
                       : Spec{RemoteKind::Push, "Push", host::ui::ButtonStyle::Primary},
      {RemoteKind::Pull, "Pull", host::ui::ButtonStyle::Plain},
      {RemoteKind::Fetch, "Fetch", host::ui::ButtonStyle::Plain},
  }};
  const TextStyle label_style = TextStyle::ui(12, 1);
  float right = band.right - 16;
  for (const auto& spec : buttons) {
    // Each button is the label width plus 32, at least 72 wide and 30 tall, and is centred
    // vertically in the band.
    const float width = std::max(text.width(spec.label, label_style) + 32, 72.0f);
    const float top = band.top + (band.height() - 30) / 2;
    const Rect rect{right - width, top, right, top + 30};
    host::ui::paint_button(scene, text, theme,
                           {.rect = rect,
                            .label = spec.label,
                            .label_style = label_style,
                            .style = spec.style,
                            .radius = 6,
                            .active = running == spec.which});
    regions.emplace_back(rect, spec.which);
    right = rect.left - 8;
  }
  // The loop leaves `right` 8 to the left of the last button, so adding the 8 back gives that
  // button's left edge.
  return right + 8;
}

// `remotes` are all the repository's, for grouping, whatever the filter left.
void paint_branch_rows(Scene& scene, TextRenderer& text, const Theme& theme, const Card& card,
                       const std::vector<repo::BranchEntry>& branches, const std::vector<repo::RemoteEntry>& remotes,
                       std::vector<BranchRegion>& regions, std::vector<MenuRowRegion>& menu_rows) {
  const auto& p = theme.palette;
  const float cl = card.outer.left;
  const float cr = card.outer.right;
  std::size_t row = 0;
  // The order is a list of indices into `branches`. `row` counts the painted rows separately, so
  // vertical position follows the display order, not the index.
  for (const std::size_t i : repo::branch_display_order(branches, remotes)) {
    const repo::BranchEntry& branch = branches[i];
    const float y = card.row_top(row++, kBranchStep);
    if (card.past(y)) break;
    if (!card.shows(y, kBranchStep)) continue;
    // The dot uses the accent colour for the current branch, the added colour for a remote branch
    // and the muted colour otherwise.
    const Color& dot = branch.is_current ? p.accent_color : branch.is_remote ? p.added_color : p.muted_color;
    scene.fill_circle({cl + 19, y + 9}, 3, dot);
    // The name is capped at the card width minus 170, which leaves room on the right for the tip
    // and the counts.
    text.draw(scene, branch.name, {cl + 30, y}, TextStyle::ui(12.5f, branch.is_current ? 2 : 0),
              branch.is_current ? p.accent_color : p.text_color, card.outer.width() - 170);
    // Only local branches get a context-menu row.
    if (!branch.is_remote)
      if (const Rect seen = card.visible(Rect{cl, y - 2, cr, y + 20}); !seen.empty())
        menu_rows.push_back({seen, {MenuTarget::Kind::Branch, branch.name, 0}});

    // A deletable branch is neither current nor remote; only such a branch gets the ✕ mark and a
    // DeleteBranch region.
    const bool deletable = !branch.is_current && !branch.is_remote;
    if (deletable) {
      text.draw(scene, "\u2715", {cr - 30, y}, TextStyle::ui(12, 1), p.removed_color);
      if (const Rect seen = card.visible(Rect{cr - 32, y, cr - 16, y + 16}); !seen.empty())
        regions.emplace_back(seen, DeleteBranch{branch.name});
    }

    const TextStyle tip_style = TextStyle::mono(11);
    // The tip is right-aligned and moves 24 further left when the ✕ mark takes the corner.
    const float tip_right = deletable ? cr - 40 : cr - 16;
    const float tip_left = tip_right - text.width(branch.tip, tip_style);
    text.draw(scene, branch.tip, {tip_left, y + 1}, tip_style, p.detail_color);

    if (branch.ahead != 0 || branch.behind != 0) {
      const std::string counts = arrows(branch.ahead, branch.behind);
      const TextStyle counts_style = TextStyle::ui(10.5f);
      // The arrow counts end 10 to the left of the tip.
      text.draw(scene, counts, {tip_left - 10 - text.width(counts, counts_style), y + 1}, counts_style,
                p.muted_color);
    }

    if (!branch.is_current) {
      // For a deletable branch, the checkout region stops short of the ✕ mark by the theme's
      // inset, so its right edge does not reach the delete region.
      const float right = deletable ? cr - 32 - theme.metrics.inset : cr - 16;
      if (const Rect seen = card.visible(Rect{cl, y - 2, right, y + 20}); !seen.empty())
        regions.emplace_back(seen, CheckoutBranch{branch.name});
    }
  }
}

void paint_tag_rows(Scene& scene, TextRenderer& text, const Theme& theme, const Card& card,
                    const std::vector<repo::TagEntry>& tags, std::vector<MenuRowRegion>& menu_rows) {
  const auto& p = theme.palette;
  const float cl = card.outer.left;
  const float cr = card.outer.right;
  // The pill height is used to centre the target and the message vertically on the pill.
  const float pill_height = pill_size(text, "", 12).height;
  const float step = tag_step(text);
  const TextStyle target_style = TextStyle::mono(11);
  const TextStyle message_style = TextStyle::ui(11);
  std::size_t row = 0;
  for (const std::size_t i : repo::tag_display_order(tags)) {
    const repo::TagEntry& tag = tags[i];
    const float y = card.row_top(row++, step);
    if (card.past(y)) break;
    if (!card.shows(y, step)) continue;
    const Color fill = p.modified_color.with_alpha(220.0f / 255);
    const float advance = paint_pill(scene, text, theme, {cl + 16, y}, tag.name, 12, fill, label_on_surface(p, fill));
    if (const Rect seen = card.visible(Rect{cl, y, cr, y + step}); !seen.empty())
      menu_rows.push_back({seen, {MenuTarget::Kind::Tag, tag.name, 0}});
    const float pill_width = advance - 6;
    const float target_top = y + (pill_height - text.line_height(target_style)) / 2;
    text.draw(scene, tag.target, {cr - 16 - text.width(tag.target, target_style), target_top}, target_style,
              p.detail_color);
    if (tag.message && !tag.message->empty()) {
      const float message_top = y + (pill_height - text.line_height(message_style)) / 2;
      // The message starts 16 to the right of the pill, and its width is capped by the card width
      // less the pill and a margin.
      text.draw(scene, *tag.message, {cl + 16 + pill_width + 16, message_top}, message_style, p.muted_color,
                card.outer.width() - pill_width - 98);
    }
  }
}

void paint_stash_rows(Scene& scene, TextRenderer& text, const Theme& theme, const Card& card,
                      const std::vector<repo::StashEntry>& stashes, std::optional<std::size_t> armed_drop,
                      std::optional<std::size_t> selected, std::vector<BranchRegion>& regions,
                      std::vector<MenuRowRegion>& menu_rows) {
  const auto& p = theme.palette;
  const float cl = card.outer.left;
  const float cr = card.outer.right;
  // The placeholder appears only when the list is empty and no filter is typed; a filter that
  // leaves no stash is handled by the caller with "No match".
  if (stashes.empty()) {
    text.draw(scene, "No stashed changes", {cl + 16, card.rows.top + 6}, TextStyle::ui(12), p.detail_color);
    return;
  }
  const TextStyle label_style = TextStyle::mono(11);
  const TextStyle apply_style = TextStyle::ui(11, 1);
  // The button columns are measured once from the right edge: Apply first, Pop 14 to its left, and
  // Drop ending 14 to the left of Pop.
  const float apply_left = cr - 14 - text.width("Apply", apply_style);
  // Pop and drop come left of apply, and only for stashes whose id is known
  // (a drop checks it removes the stash shown).
  const float pop_left = apply_left - 14 - text.width("Pop", apply_style);
  const float drop_right = pop_left - 14;
  for (std::size_t row = 0; row < stashes.size(); ++row) {
    const repo::StashEntry& stash = stashes[row];
    const float y = card.row_top(row, kStashStep);
    if (card.past(y)) break;
    if (!card.shows(y, kStashStep)) continue;
    const bool more = !stash.id.empty();
    if (const Rect seen = card.visible(Rect{cl, y - 2, cr, y + 18}); !seen.empty())
      menu_rows.push_back({seen, {MenuTarget::Kind::Stash, {}, stash.index}});
    // A drop armed for this stash is labelled "Drop?". Its width differs from "Drop", so drop_left
    // is measured again for each row.
    const bool armed = more && armed_drop == stash.index;
    const std::string_view drop_label = armed ? "Drop?" : "Drop";
    const float drop_left = drop_right - text.width(drop_label, apply_style);
    if (selected == stash.index) paint_row_selection(scene, p, Rect{cl + 4, y - 5, cr - 4, y + 21});
    const std::string label = "stash@{" + std::to_string(stash.index) + "}";
    const float label_width = text.draw(scene, label, {cl + 16, y + 1}, label_style, p.accent_color).width;
    const float message_left = cl + 16 + label_width + 8;
    // With the three buttons, the message stops 12 short of Drop and is at least 12 wide.
    // Otherwise it spans the card width minus the label and 90.
    const float message_width =
        more ? std::max(drop_left - 12 - message_left, 12.0f) : card.outer.width() - label_width - 90;
    text.draw(scene, stash.message, {message_left, y}, TextStyle::ui(12), p.text_color, message_width);
    // The select region covers the label and the message, but it never reaches within 6 of Apply.
    const Rect name_and_message{cl, y - 2, std::min(message_left + message_width, apply_left - 6), y + 18};
    text.draw(scene, "Apply", {apply_left, y + 1}, apply_style, p.accent_color);
    if (const Rect seen = card.visible(Rect{apply_left - 6, y - 2, cr, y + 18}); !seen.empty())
      regions.emplace_back(seen, ApplyStash{stash.index});
    if (more) {
      text.draw(scene, "Pop", {pop_left, y + 1}, apply_style, p.accent_color);
      // Each button's region runs from 6 before its label to 6 before the next label on the right,
      // so the Drop, Pop and Apply regions abut without overlapping.
      if (const Rect seen = card.visible(Rect{pop_left - 6, y - 2, apply_left - 6, y + 18}); !seen.empty())
        regions.emplace_back(seen, PopStash{stash.index});
      text.draw(scene, drop_label, {drop_left, y + 1}, apply_style, p.removed_color);
      if (const Rect seen = card.visible(Rect{drop_left - 6, y - 2, pop_left - 6, y + 18}); !seen.empty())
        regions.emplace_back(seen, DropStash{stash.index});
    }
    // Only a stash whose id is known has files to read.
    if (more)
      if (const Rect seen = card.visible(name_and_message); !seen.empty())
        regions.emplace_back(seen, SelectStash{stash.index});
  }
}

// Each remote takes two lines, its name and then its URL, which is why its pitch of 40 is larger
// than the others.
void paint_remote_rows(Scene& scene, TextRenderer& text, const Theme& theme, const Card& card,
                       const std::vector<repo::RemoteEntry>& remotes) {
  const auto& p = theme.palette;
  const float cl = card.outer.left;
  for (std::size_t row = 0; row < remotes.size(); ++row) {
    const repo::RemoteEntry& remote = remotes[row];
    const float y = card.row_top(row, kRemoteStep);
    if (card.past(y)) break;
    if (!card.shows(y, kRemoteStep)) continue;
    text.draw(scene, remote.name, {cl + 16, y}, TextStyle::ui(12.5f, 1), p.text_color);
    // A password written into the URL is the user's secret, not something to show.
    text.draw(scene, util::without_url_passwords(remote.url), {cl + 16, y + 16}, TextStyle::ui(11), p.muted_color, card.outer.width() - 32);
  }
}

}  // namespace

// Draws a card's background, title, count badge and divider, and returns the rectangle its rows go
// in: from 48 below the top to 12 above the bottom.
Rect paint_section_card(Scene& scene, TextRenderer& text, const Rect& card, const Theme& theme,
                        std::string_view title, std::size_t count) {
  const auto& p = theme.palette;
  host::ui::paint_card(scene, theme, card, 10, p.surface_color);
  const TextStyle title_style = TextStyle::ui(13, 2);
  const float title_width =
      text.draw(scene, title, {card.left + 16, card.top + (kCardTitleBand - text.line_height(title_style)) / 2},
                title_style, p.text_color)
          .width;
  const std::string badge = std::to_string(count);
  const float badge_height = pill_size(text, badge, 12).height;
  paint_pill(scene, text, theme, {card.left + 16 + title_width + 8, card.top + (kCardTitleBand - badge_height) / 2},
             badge, 12, p.lift(0.72f), p.muted_color, PillFill::Card);
  scene.line({card.left + 12, card.top + kCardTitleBand}, {card.right - 12, card.top + kCardTitleBand},
             p.lift(0.35f));
  return {card.left, card.top + 48, card.right, card.bottom - 12};
}

// Each pointer output is written only when it is not null; the press regions are returned
// directly.
std::vector<BranchRegion> paint_branches_screen(Scene& scene, TextRenderer& text, const Rect& screen,
                                                const Theme& theme, const repo::RepoSnapshot& snapshot,
                                                std::optional<RemoteKind> running, const CardScrolls& scroll,
                                                CardExtents* extents, std::optional<std::size_t> armed_drop,
                                                const StashCardView& stash_view, StashCardPaint* stash_out,
                                                std::string_view filter, std::vector<MenuRowRegion>* menu_rows) {
  const auto& p = theme.palette;
  std::vector<BranchRegion> regions;
  std::vector<MenuRowRegion> rows;
  // Filtered copies only while a filter is typed; the snapshot's lists otherwise.
  const bool filtering = !util::trim(filter).empty();
  // The list references below point either into `kept` or into the snapshot; both live until the
  // function returns.
  const repo::RefLists kept = filtering ? repo::filter_refs(snapshot, filter) : repo::RefLists{};
  const auto& branch_list = filtering ? kept.branches : snapshot.branches;
  const auto& tag_list = filtering ? kept.tags : snapshot.tags;
  const auto& stash_list = filtering ? kept.stashes : snapshot.stashes;
  const auto& remote_list = filtering ? kept.remotes : snapshot.remotes;
  auto no_match = [&](const Card& card, std::size_t count) {
    if (filtering && count == 0)
      text.draw(scene, "No match", {card.outer.left + 16, card.rows.top + 6}, TextStyle::ui(12), p.muted_color);
  };

  scene.fill_rect(screen, p.background_color);
  const Rect band{screen.left, screen.top, screen.right, screen.top + kBranchesHeaderHeight};
  scene.fill_rect(band, p.surface_color);
  scene.line({band.left, band.bottom - 0.5f}, {band.right, band.bottom - 0.5f}, p.edge(p.surface_color));

  // The buttons are painted first because their left edge bounds the width of the head label.
  const float buttons_left = paint_remote_buttons(scene, text, theme, band, snapshot, running, regions);
  // The head label and the upstream line give way to the buttons rather than
  // running underneath them.
  const float label_width = std::max(buttons_left - 16 - (screen.left + 16), 0.0f);
  text.draw(scene, snapshot.head, {screen.left + 16, screen.top + 12}, TextStyle::ui(14), p.text_color, label_width);
  text.draw(scene, subtitle_of(snapshot), {screen.left + 16, screen.top + 32}, TextStyle::ui(11.5f), p.muted_color,
            label_width);

  const float left = screen.left + kCardSpacing;
  const float top = band.bottom + kCardSpacing;
  // Two columns share the width left after three gaps. For a screen from 0 to 1000, left is 16 and
  // column is (1000 - 16 - 16 - 16) / 2 = 476; rows are split the same way.
  const float column = (screen.right - kCardSpacing - left - kCardSpacing) / 2;
  const float row = (screen.bottom - kCardSpacing - top - kCardSpacing) / 2;
  auto card_rect = [&](int col, int line) {
    const float l = left + static_cast<float>(col) * (column + kCardSpacing);
    const float t = top + static_cast<float>(line) * (row + kCardSpacing);
    return Rect{l, t, l + column, t + row};
  };
  CardExtents painted{};
  // Each card scrolls on its own; its offset is clamped to its rows here, and
  // the extent tells input how far it may go.
  // The save row sits above the Stashes card's rows.
  StashCardPaint stash_paint;
  // A card must be opened before its rows are painted: this fixes card.rows and the clamped
  // scroll, and records the content height that end_card reads.
  auto open_card = [&](BranchCard which, int col, int line, std::string_view title, std::size_t count, float step) {
    const Rect outer = card_rect(col, line);
    Card card{outer, paint_section_card(scene, text, outer, theme, title, count)};
    if (which == BranchCard::Stashes && stash_view.save_controls) {
      stash_paint.save = stash_save_layout(text, Rect{outer.left, card.rows.top, outer.right, card.rows.top + kStashSaveRow});
      // When a save layout gets an input, the rows move below the save row, but never past the
      // rows' bottom.
      if (!stash_paint.save.input.empty()) card.rows.top = std::min(card.rows.top + kStashSaveRow, card.rows.bottom);
    }
    // For example, 10 branches at 26 give 8 + 260 = 268.
    const float content = 8 + step * static_cast<float>(count);
    const auto k = static_cast<std::size_t>(which);
    card.scroll = std::clamp(scroll[k], 0.0f, scroll_limit(content, card.rows.height()));
    painted[k] = {card.rows, content, scroll_limit(content, card.rows.height()), {}};
    return card;
  };
  auto end_card = [&](BranchCard which, const Card& card) {
    const auto k = static_cast<std::size_t>(which);
    // This replaces the entry written by open_card with the scrollbar's result, so it must run
    // after open_card for the same card.
    painted[k] = paint_scrollbar(scene, theme, card.rows, painted[k].content_height, card.scroll);
  };

  const Card branches = open_card(BranchCard::Branches, 0, 0, "Branches", branch_list.size(), kBranchStep);
  {
    // Clipping ends at the closing brace, so the scrollbar painted by end_card lies outside the
    // clip.
    const host::ui::ClipGuard clip_layer(scene, branches.rows);
    // The unfiltered remotes are passed because grouping needs all of them, whatever the filter
    // kept.
    paint_branch_rows(scene, text, theme, branches, branch_list, snapshot.remotes, regions, rows);
    no_match(branches, branch_list.size());
  }
  end_card(BranchCard::Branches, branches);

  const Card tags = open_card(BranchCard::Tags, 1, 0, "Tags", tag_list.size(), tag_step(text));
  {
    const host::ui::ClipGuard clip_layer(scene, tags.rows);
    paint_tag_rows(scene, text, theme, tags, tag_list, rows);
    no_match(tags, tag_list.size());
  }
  end_card(BranchCard::Tags, tags);

  const Card stashes = open_card(BranchCard::Stashes, 0, 1, "Stashes", stash_list.size(), kStashStep);
  {
    const host::ui::ClipGuard clip_layer(scene, stashes.rows);
    if (filtering && stash_list.empty()) no_match(stashes, 0);
    else paint_stash_rows(scene, text, theme, stashes, stash_list, armed_drop, stash_view.selected, regions, rows);
  }
  end_card(BranchCard::Stashes, stashes);
  // The save controls are painted after the card's clip ends, because the save row lies above
  // card.rows.top.
  paint_stash_save_controls(scene, text, theme, stash_paint.save, stash_view.include_untracked);

  // When the detail is painted, the Remotes card is not opened, so its extent keeps its default
  // value.
  if (stash_view.selected && stash_view.detail.stash != nullptr) {
    stash_paint.detail = paint_stash_detail(scene, text, card_rect(1, 1), theme, stash_view.detail);
  } else {
    const Card remotes = open_card(BranchCard::Remotes, 1, 1, "Remotes", remote_list.size(), kRemoteStep);
    {
      const host::ui::ClipGuard clip_layer(scene, remotes.rows);
      paint_remote_rows(scene, text, theme, remotes, remote_list);
      no_match(remotes, remote_list.size());
    }
    end_card(BranchCard::Remotes, remotes);
  }

  if (extents != nullptr) *extents = painted;
  if (stash_out != nullptr) *stash_out = std::move(stash_paint);
  if (menu_rows != nullptr) *menu_rows = std::move(rows);
  return regions;
}

// Returns an empty layout when there is no repository root or the input would be narrower than 60.
// For example, on a screen from 0 to 1200 the button spans 830 to 900, the input 642 to 822 and
// the filter 430 to 630.
BranchCreateLayout branch_create_layout(const Rect& screen, bool has_repository_root) {
  if (!has_repository_root) return {};
  const float top = screen.top + 14;
  const Rect button{screen.right - 370, top, screen.right - 300, top + 28};
  const float input_right = button.left - 8;
  const float input_left = std::max(input_right - 180, screen.left + 180);
  if (input_right - input_left < 60) return {};
  // The filter goes left of the new branch's name while there is room for it.
  const float filter_right = input_left - 12;
  const float filter_left = std::max(filter_right - 200, screen.left + 180);
  // The filter is laid out only when it can be at least 100 wide; otherwise its rectangle is
  // empty.
  const Rect filter = filter_right - filter_left >= 100 ? Rect{filter_left, top, filter_right, top + 28} : Rect{};
  return {{input_left, top, input_right, top + 28}, button, filter};
}

void paint_branch_button(Scene& scene, TextRenderer& text, const Theme& theme, const Rect& button,
                         std::string_view input_text) {
  // The button is enabled only while the trimmed input has text.
  if (button.empty()) return;
  host::ui::paint_button(scene, text, theme,
                         {.rect = button,
                          .label = "Branch",
                          .label_style = TextStyle::ui(12, 1),
                          .style = host::ui::ButtonStyle::Primary,
                          .radius = 6,
                          .enabled = !util::trim(input_text).empty()});
}

}  // namespace draw
