/*
 * Checks the history screen's drawing functions against a RecordingScene, which keeps every
 * command issued in order, and a FixedAdvanceText renderer whose fixed character widths let each
 * expected coordinate be worked out by hand. The HistoryList fixture builds commits with the
 * commit and linear helpers, runs repo::assign_lanes for edges and a graph width, then calls
 * draw::paint_history_list; tests read positions, colours and draw order back through find_text,
 * texts and of_kind. The CommitDetail fixture paints one commit into a fixed panel, optionally
 * with read changes, a loading state or a selected file. Free tests cover compact rows, the
 * header, its count text and the load-more row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "draw/history_screen.hpp"
#include "host/text.hpp"
#include "model/history_graph.hpp"

namespace {

using host::ui::Color;
using host::ui::Path;
using host::ui::RecordingScene;
using host::ui::Rect;
using Kind = host::ui::RecordingScene::Kind;
using repo::CommitSummary;
using repo::Decoration;
using repo::DecorationKind;

// With the fixed-advance renderer: chip line 18, title 16.25, meta 15, pad 4,
// so the row is held at its 68 minimum and rows are 72 apart.
constexpr float kRow = 68;
// Distance between the tops of consecutive rows: kRow plus the theme pad of 4. A row's middle is
// therefore row * kStep + kRow / 2, e.g. row 2 sits at 144 + 34 = 178.
constexpr float kStep = 72;

// Records every text it is asked to measure, so a test can tell which rows
// were touched at all.
class CountingText final : public host::ui::TextRenderer {
public:
  // Logs a copy of the string and then delegates to the fixed-advance renderer, so sizes match the
  // fixture's renderer while the log shows which rows layout reached.
  host::ui::Size measure(std::string_view text, const host::ui::TextStyle& style) override {
    measured.emplace_back(text);
    return inner.measure(text, style);
  }
  // Only ever appended to; a test needs a fresh CountingText to get a log of just its own paint.
  std::vector<std::string> measured;
  host::ui::FixedAdvanceText inner;
};

// One letter repeated 40 times. The list's short id is its first seven letters, so id_of('a') is
// looked up as "aaaaaaa".
std::string id_of(char c) { return std::string(40, c); }

// Fixed author, email and relative time let tests locate the meta line by those strings. Empty
// parents and decorations by default give a root commit with no chips.
CommitSummary commit(char id, std::string summary, std::vector<std::string> parents = {},
                     std::vector<Decoration> decorations = {}) {
  CommitSummary c;
  c.id = id_of(id);
  c.summary = std::move(summary);
  c.author_name = "Ada Lovelace";
  c.author_email = "ada@example.com";
  c.relative_time = "2 hours ago";
  c.parents = std::move(parents);
  c.decorations = std::move(decorations);
  return c;
}

// A linear history: each commit's parent is the next one.
std::vector<CommitSummary> linear(std::size_t n) {
  std::vector<CommitSummary> commits;
  // Letters run from 'a'; with n above 26 the characters pass 'z' but stay distinct, so ids and
  // summaries never collide.
  for (std::size_t i = 0; i < n; ++i) {
    const char c = static_cast<char>('a' + i);
    // Every commit but the last names the next letter as its parent. The last gets none and is the
    // root.
    commits.push_back(commit(c, std::string("change ") + c,
                             i + 1 < n ? std::vector<std::string>{id_of(static_cast<char>(c + 1))}
                                       : std::vector<std::string>{}));
  }
  return commits;
}

// Copies matching commands in recording order, so index i in the result is the i-th command of
// that kind to be drawn.
std::vector<RecordingScene::Command> of_kind(const RecordingScene& scene, Kind kind) {
  std::vector<RecordingScene::Command> out;
  for (const auto& c : scene.commands())
    if (c.kind == kind) out.push_back(c);
  return out;
}

class HistoryList : public ::testing::Test {
protected:
  // Keeps the lane assignment in graph so a test can check graph.width afterwards. The default
  // selection of 99 is past every list built here, so no row is selected unless a test asks for
  // one.
  draw::HistoryList paint(std::vector<CommitSummary>& commits, const Rect& list, std::size_t selected = 99,
                          float scroll = 0) {
    graph = repo::assign_lanes(commits);
    return draw::paint_history_list(scene, text, list, theme, commits, graph.edges, graph.width, selected, scroll);
  }

  host::ui::FixedAdvanceText text;
  RecordingScene scene;
  host::ui::Theme theme = host::ui::Theme::dark();
  repo::HistoryGraph graph;
};

// Row height is built from measured text rather than a fixed value: chip, title and meta heights
// come from the renderer, and the gap between rows is the theme pad.
TEST_F(HistoryList, MetricsFollowTheRenderer) {
  auto commits = linear(1);
  const auto m = paint(commits, {0, 0, 400, 300}).metrics;
  EXPECT_FLOAT_EQ(m.row_height, kRow);
  EXPECT_FLOAT_EQ(m.row_gap, theme.metrics.pad);
  EXPECT_FLOAT_EQ(m.chip_height, 18);
  EXPECT_FLOAT_EQ(m.title_height, 16.25f);
  EXPECT_FLOAT_EQ(m.meta_height, 15);
}

TEST_F(HistoryList, TextColumnStartsAfterTheGraph) {
  struct Case {
    std::size_t graph_width;
    float offset;
  };
  // The list is 600 wide: the graph takes at most a third of it, 9 lanes.
  for (const Case c : {Case{0, 48}, Case{1, 48}, Case{3, 16 + 3 * 18 + 14}, Case{9, 16 + 9 * 18 + 14},
                       Case{40, 16 + 9 * 18 + 14}}) {
    // Cleared per case so find_text cannot return an item left over from an earlier case.
    scene.clear();
    auto commits = linear(1);
    repo::assign_lanes(commits);
    // Empty edges and an explicit width separate the column offset from lane assignment. The list
    // begins at x 100, so every expected x is that plus the offset. Zero and one lane both give
    // 48, a floor. Wider graphs give 16 + lanes × 18 + 14. With 40 lanes the width clamps to 9,
    // since 16 + 9 × 18 + 14 = 192 fits in 200 but 10 lanes (210) do not.
    draw::paint_history_list(scene, text, {100, 0, 700, 300}, theme, commits, {}, c.graph_width, 0, 0);
    const auto* summary = scene.find_text("change a");
    ASSERT_NE(summary, nullptr);
    EXPECT_FLOAT_EQ(summary->origin.x, 100 + c.offset) << "graph width " << c.graph_width;
  }
}

TEST_F(HistoryList, CommitWithoutDecorationsHasNoChipLineAndStopsBeforeTheId) {
  std::vector<CommitSummary> commits{
      commit('a', "A summary that is far too long to fit beside the short id in a narrow list")};
  const Rect list{10, 20, 330, 400};
  paint(commits, list);

  // With no decorations no RoundedRect is drawn, and the summary rises to the row's first line.
  EXPECT_EQ(scene.count(Kind::RoundedRect), 0u) << "no chips";
  const auto* id = scene.find_text("aaaaaaa");
  ASSERT_NE(id, nullptr);
  // The short id is right-aligned 14 in from the list edge, 10 below the row top, in 12-point
  // mono.
  EXPECT_FLOAT_EQ(id->origin.x + id->size.width, list.right - 14);
  EXPECT_FLOAT_EQ(id->origin.y, list.top + 10);
  EXPECT_EQ(id->style, host::ui::TextStyle::mono(12));

  const auto texts = scene.texts();
  const auto summary = std::ranges::find_if(texts, [](const auto& t) { return t.text.starts_with("A summary"); });
  ASSERT_NE(summary, texts.end());
  // Too long for the room left of the id, the summary is elided with an ellipsis rather than
  // overlapping it. The next check requires its end to stay one theme inset short of the id.
  EXPECT_TRUE(summary->text.ends_with("\u2026"));
  EXPECT_FLOAT_EQ(summary->origin.x, list.left + 48);
  EXPECT_FLOAT_EQ(summary->origin.y, list.top + 10);
  EXPECT_LE(summary->origin.x + summary->size.width, id->origin.x - theme.metrics.inset);

  // The meta line sits under the summary: the author, then the time centred on it.
  const auto* author = scene.find_text("Ada Lovelace");
  ASSERT_NE(author, nullptr);
  // Meta line y is row top 10, plus title height 16.25, plus 2: 28.25 below the list top.
  EXPECT_FLOAT_EQ(author->origin.y, list.top + 10 + 16.25f + 2);
  const auto* time = scene.find_text("\u00b7  2 hours ago");
  ASSERT_NE(time, nullptr);
  EXPECT_FLOAT_EQ(time->origin.x, list.left + 48 + author->size.width + theme.metrics.inset);
  // Time and author may differ in height, so they are aligned by vertical centre rather than by
  // top.
  EXPECT_FLOAT_EQ(time->origin.y + time->size.height / 2, author->origin.y + author->size.height / 2);
  EXPECT_EQ(time->color, theme.palette.muted_color);

  // The separator runs through the middle of the gap below the row.
  const auto lines = of_kind(scene, Kind::Line);
  ASSERT_EQ(lines.size(), 1u);
  // The separator sits at kRow + pad / 2 = 68 + 2 = 70 below the row top, inset 8 from both list
  // edges.
  EXPECT_EQ(lines[0].a, (host::ui::Point{list.left + 8, list.top + kRow + 2}));
  EXPECT_EQ(lines[0].b, (host::ui::Point{list.right - 8, list.top + kRow + 2}));
  EXPECT_EQ(lines[0].color, theme.palette.lift(0.35f));
}

TEST_F(HistoryList, ChipsAreElidedOrDroppedWhenTheLineIsFull) {
  // 400 wide: text column at 48, short id from 400 - 14 - 7 × 7.2 = 335.6, so
  // chips must end by 327.6: 279.6 of room.
  const Rect list{0, 0, 400, 300};
  // Same sum as the comment above, with the theme inset in place of a literal so it tracks the
  // theme.
  const float limit = 400 - 14 - 7 * 7.2f - theme.metrics.inset;
  struct Case {
    const char* name;
    std::vector<Decoration> decorations;
    std::vector<std::string> labels;  // the chip labels drawn, in order
  };
  const std::string huge(80, 'x');
  // An oversized first chip is elided to 43 x's and an ellipsis, and every chip after it is
  // dropped. An oversized later chip is not elided; it ends the line and hides the chips after it
  // too.
  const Case cases[] = {
      {"all fit", {{"HEAD", DecorationKind::Head}, {"main", DecorationKind::LocalBranch}}, {"HEAD", "main"}},
      {"first elided, the rest dropped",
       {{huge, DecorationKind::LocalBranch}, {"v1", DecorationKind::Tag}},
       {std::string(43, 'x') + "\u2026"}},
      {"a later chip too wide ends the line",
       {{"main", DecorationKind::LocalBranch}, {huge, DecorationKind::RemoteBranch}, {"v1", DecorationKind::Tag}},
       {"main"}},
  };
  for (const auto& c : cases) {
    scene.clear();
    std::vector<CommitSummary> commits{commit('a', "summary", {}, c.decorations)};
    paint(commits, list);
    const auto pills = of_kind(scene, Kind::RoundedRect);
    ASSERT_EQ(pills.size(), c.labels.size()) << c.name;
    // Chips start at the text column (48) and follow each other with a 6-pixel gap, each 9 below
    // the row top.
    float x = 48;
    for (std::size_t i = 0; i < pills.size(); ++i) {
      EXPECT_FLOAT_EQ(pills[i].rect.left, x) << c.name;
      EXPECT_FLOAT_EQ(pills[i].rect.top, 9) << c.name;
      EXPECT_LE(pills[i].rect.right, limit) << c.name;
      x = pills[i].rect.right + 6;
      const auto* label = scene.find_text(c.labels[i]);
      ASSERT_NE(label, nullptr) << c.name << ": " << c.labels[i];
    }
    // With chips the summary moves below them and may run to 14 from the edge.
    const auto* summary = scene.find_text("summary");
    ASSERT_NE(summary, nullptr);
    // With a chip line, the summary drops to chip top 9, plus chip height 18, plus 3: y 30.
    EXPECT_FLOAT_EQ(summary->origin.y, 9 + 18 + 3) << c.name;
  }
}

TEST_F(HistoryList, ChipColoursFollowTheDecorationKind) {
  const auto& p = theme.palette;
  std::vector<CommitSummary> commits{commit('a', "s", {},
                                            {{"HEAD", DecorationKind::Head},
                                             {"main", DecorationKind::LocalBranch},
                                             {"origin/main", DecorationKind::RemoteBranch},
                                             {"v1", DecorationKind::Tag}})};
  // 800 wide so all four chips fit, and the pills come back in decoration order.
  paint(commits, {0, 0, 800, 300});
  const auto pills = of_kind(scene, Kind::RoundedRect);
  ASSERT_EQ(pills.size(), 4u);
  EXPECT_EQ(pills[0].color, p.accent_color);
  EXPECT_EQ(pills[1].color, p.chip_color);
  // Remote branches get the added colour at alpha 60/255 and tags the modified colour at 220/255.
  // Head uses the accent colour and local branches the chip colour.
  EXPECT_EQ(pills[2].color, p.added_color.with_alpha(60.0f / 255));
  EXPECT_EQ(pills[3].color, p.modified_color.with_alpha(220.0f / 255));
  EXPECT_EQ(scene.find_text("HEAD")->color, p.text_on(p.accent_color));
  EXPECT_EQ(scene.find_text("main")->color, p.text_color);
  // Translucent chips take the label that reads where they land.
  EXPECT_EQ(scene.find_text("origin/main")->color, p.text_on(pills[2].color.over(p.surface_color)));
  EXPECT_EQ(scene.find_text("v1")->color, p.text_on(pills[3].color.over(p.surface_color)));
}

TEST_F(HistoryList, MergeGetsARingedNodeAndEdgesCurveBetweenLanes) {
  // Row 0 merges rows 1 and 2; row 1's parent is row 2, which waits in lane 1.
  std::vector<CommitSummary> commits{commit('a', "merge", {id_of('b'), id_of('c')}), commit('b', "side", {id_of('c')}),
                                     commit('c', "root")};
  const Rect list{0, 0, 400, 600};
  paint(commits, list);
  const auto& p = theme.palette;
  // Lane centre x: 16 margin, 18 per lane, 9 to the middle. Lane 0 is at 25 and lane 1 at 43.
  auto lane_x = [](float lane) { return 16 + 18 * lane + 9; };
  auto middle = [](float row) { return row * kStep + kRow / 2; };

  const auto circles = of_kind(scene, Kind::Circle);
  // The merge node is drawn as two circles, an outer 6.5 in the lane colour and an inner 2 in the
  // background colour, forming a ring. Row 1 gets a plain node of radius 5, and row 2's node sits
  // in lane 1.
  ASSERT_EQ(circles.size(), 4u);
  EXPECT_EQ(circles[0].a, (host::ui::Point{lane_x(0), middle(0)}));
  EXPECT_FLOAT_EQ(circles[0].radius, 6.5f);
  EXPECT_EQ(circles[0].color, p.lane_color);
  EXPECT_EQ(circles[1].a, circles[0].a);
  EXPECT_FLOAT_EQ(circles[1].radius, 2);
  EXPECT_EQ(circles[1].color, p.background_color);
  EXPECT_FLOAT_EQ(circles[2].radius, 5);
  EXPECT_EQ(circles[3].a, (host::ui::Point{lane_x(1), middle(2)}));
  EXPECT_EQ(circles[3].color, p.added_color) << "lane 1's colour";

  const auto paths = of_kind(scene, Kind::Path);
  // One path per edge: a→b, a→c and b→c, all 2 wide. Only the first two are checked in detail.
  ASSERT_EQ(paths.size(), 3u);
  for (const auto& path : paths) EXPECT_FLOAT_EQ(path.width, 2);
  // Same lane: a straight line in that lane's colour.
  const auto& straight = paths[0].path.elements();
  ASSERT_EQ(straight.size(), 2u);
  EXPECT_EQ(straight[0].verb, Path::Verb::Move);
  EXPECT_EQ(straight[0].points[0], (host::ui::Point{lane_x(0), middle(0)}));
  EXPECT_EQ(straight[1].verb, Path::Verb::Line);
  EXPECT_EQ(straight[1].points[0], (host::ui::Point{lane_x(0), middle(1)}));
  EXPECT_EQ(paths[0].color, p.lane_color);
  // Across lanes: a cubic whose control points sit halfway down, at each end's x.
  const auto& curve = paths[1].path.elements();
  ASSERT_EQ(curve.size(), 2u);
  EXPECT_EQ(curve[0].points[0], (host::ui::Point{lane_x(0), middle(0)}));
  EXPECT_EQ(curve[1].verb, Path::Verb::Cubic);
  // Both control points share the midpoint y of the two ends. Each keeps its own end's x, so the
  // curve leaves and arrives vertically.
  const float half = (middle(0) + middle(2)) / 2;
  EXPECT_EQ(curve[1].points[0], (host::ui::Point{lane_x(0), half}));
  EXPECT_EQ(curve[1].points[1], (host::ui::Point{lane_x(1), half}));
  EXPECT_EQ(curve[1].points[2], (host::ui::Point{lane_x(1), middle(2)}));
  // An edge across lanes is coloured by the higher-numbered lane; here lane 1's added colour.
  EXPECT_EQ(paths[1].color, p.added_color) << "the larger lane's colour";
}

TEST_F(HistoryList, LanesPastAThirdOfTheListShareTheLastSlot) {
  // Six side branches merged into one commit: seven lanes, in a list whose
  // third holds only three.
  std::vector<CommitSummary> commits{commit('a', "octopus", {id_of('b'), id_of('c'), id_of('d'), id_of('e'),
                                                             id_of('f'), id_of('g'), id_of('h')})};
  for (char c = 'b'; c <= 'h'; ++c) commits.push_back(commit(c, std::string("tip ") + c, {id_of('z')}));
  commits.push_back(commit('z', "root"));
  // Width 252 makes a third 84, exactly 16 + 3 × 18 + 14, so three lane slots fit.
  paint(commits, {0, 0, 3 * (16 + 3 * 18 + 14), 1200});
  ASSERT_GT(graph.width, 3u);
  // Centre of lane 2, the last slot: 16 + 36 + 9 = 61. Every node and path point must stay at or
  // left of it.
  const float last_slot = 16 + 2 * 18 + 9;
  for (const auto& circle : of_kind(scene, Kind::Circle)) EXPECT_LE(circle.a.x, last_slot);
  for (const auto& path : of_kind(scene, Kind::Path))
    for (const auto& e : path.path.elements())
      for (const auto& point : e.points) EXPECT_LE(point.x, last_slot);
  // The text column starts right after the three clamped slots, at 84.
  EXPECT_FLOAT_EQ(scene.find_text("octopus")->origin.x, 16 + 3 * 18 + 14);
}

TEST_F(HistoryList, TheSelectionLiesUnderTheLaneLines) {
  auto commits = linear(3);
  paint(commits, {0, 0, 400, 600}, 1);
  const auto& commands = scene.commands();
  const auto selection = std::ranges::find_if(commands, [&](const auto& c) {
    return c.kind == Kind::FillRect && c.color == theme.palette.lift(0.72f);
  });
  const auto first_line = std::ranges::find_if(commands, [](const auto& c) { return c.kind == Kind::Path; });
  ASSERT_NE(selection, commands.end());
  ASSERT_NE(first_line, commands.end());
  // Comparing iterators checks draw order: the selection fill is recorded before the first lane
  // path, so lines paint over it.
  EXPECT_LT(selection, first_line);
  // Selected row 1 starts one step down, at 72.
  EXPECT_EQ(selection->rect.top, kStep);
}

TEST_F(HistoryList, ALongAuthorNameGivesWayToTheTime) {
  auto commits = linear(1);
  commits[0].author_name = std::string(200, 'n');
  const Rect list{0, 0, 500, 300};
  paint(commits, list);
  const auto* time = scene.find_text("\u00b7  2 hours ago");
  ASSERT_NE(time, nullptr);
  // The time keeps its full text and still ends 14 inside the right edge; the author is what gets
  // shortened.
  EXPECT_LE(time->origin.x + time->size.width, list.right - 14);
  for (const auto& t : scene.texts())
    if (t.text.starts_with("nnn")) {
      // Any text beginning with the long name must end with the ellipsis, so the name is only
      // drawn elided.
      EXPECT_TRUE(t.text.ends_with("\u2026")) << t.text;
    }
}

TEST_F(HistoryList, OnlyVisibleRowsArePaintedButEveryRowUpToTheLastHasARectangle) {
  auto commits = linear(20);
  graph = repo::assign_lanes(commits);
  CountingText counting;
  const Rect list{0, 100, 400, 300};
  // Rows 0 to 2 lie above the list; row 3 is cut at the top; row 5 at the bottom.
  const float scroll = 3 * kStep + 10;
  const auto result = draw::paint_history_list(scene, counting, list, theme, commits, graph.edges, graph.width, 4,
                                               scroll);

  // Rectangles come back for rows 0 to 5, including rows scrolled above the list, but none past
  // the last visible row.
  ASSERT_EQ(result.rows.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const float top = 100 - scroll + static_cast<float>(i) * kStep;
    EXPECT_EQ(result.rows[i], (Rect{0, top, 400, top + kRow})) << i;
  }

  std::vector<std::string> ids;
  for (const auto& t : scene.texts())
    if (t.style.face == host::ui::Face::Mono) ids.push_back(t.text);
  // Only rows 3 to 5 are drawn; mono text picks out their short ids.
  EXPECT_EQ(ids, (std::vector<std::string>{"ddddddd", "eeeeeee", "fffffff"}));
  for (const auto& m : counting.measured)
    EXPECT_TRUE(m.find("change a") == std::string::npos && m.find("change c") == std::string::npos &&
                m.find("change g") == std::string::npos)
        << "measured an invisible row: " << m;

  // Edges from row 2 (its middle above the list) down to row 6 (below it)
  // meet the list; the others do not.
  EXPECT_EQ(scene.count(Kind::Path), 4u);

  // The selected row: a lifted fill and the accent bar.
  const auto rects = of_kind(scene, Kind::FillRect);
  // Selected row 4 starts at 100 − 226 + 288 = 162, written as list top minus the leftover 10 plus
  // one step.
  const Rect row4{0, 100 - 10 + kStep, 400, 100 - 10 + kStep + kRow};
  EXPECT_TRUE(std::ranges::any_of(rects, [&](const auto& c) {
    return c.rect == row4 && c.color == theme.palette.lift(0.72f);
  }));
  EXPECT_TRUE(std::ranges::any_of(rects, [&](const auto& c) {
    // The accent bar is 3 wide at the row's left edge, over the row's full height.
    return c.rect == Rect{0, row4.top, 3, row4.bottom} && c.color == theme.palette.accent_color;
  }));
  // Every clip pushed while painting is popped again.
  EXPECT_EQ(scene.clip_depth(), 0u);
}

TEST_F(HistoryList, ShortHistoryEndsAtItsLastCommit) {
  auto commits = linear(2);
  const auto result = paint(commits, {0, 0, 400, 1000});
  ASSERT_EQ(result.rows.size(), 2u);
  // With room for many more rows, the result holds one rectangle per commit and no more. An empty
  // history yields none.
  EXPECT_EQ(result.rows[1], (Rect{0, kStep, 400, kStep + kRow}));
  std::vector<CommitSummary> none;
  EXPECT_TRUE(paint(none, {0, 0, 400, 1000}).rows.empty());
}

class CommitDetail : public ::testing::Test {
protected:
  // The scroll argument overrides the view's own scroll field before painting.
  draw::CommitDetail paint(const CommitSummary& c, float scroll = 0, draw::CommitDetailView view = {}) {
    view.scroll = scroll;
    return draw::paint_commit_detail(scene, text, panel, theme, c, view);
  }
  // The value drawn 70 right of a label, on the same line.
  const host::ui::TextItem* value_of(std::string_view label) const {
    const auto* l = scene.find_text(label);
    if (l == nullptr) return nullptr;
    for (const auto& c : scene.commands())
      if (c.kind == Kind::Text && c.text.origin.y == l->origin.y && c.text.origin.x == l->origin.x + 70)
        return &c.text;
    return nullptr;
  }

  host::ui::FixedAdvanceText text;
  RecordingScene scene;
  host::ui::Theme theme = host::ui::Theme::dark();
  Rect panel{500, 50, 1100, 800};
};

TEST_F(CommitDetail, RootCommitHasNoParentsRow) {
  auto c = commit('a', "Initial commit");
  c.id = "0123456789abcdef0123456789abcdef01234567";
  paint(c);
  ASSERT_NE(value_of("commit"), nullptr);
  // The commit row shows the first 12 characters of the id, in mono.
  EXPECT_EQ(value_of("commit")->text, "0123456789ab");
  EXPECT_EQ(value_of("commit")->style.face, host::ui::Face::Mono);
  ASSERT_NE(value_of("date"), nullptr);
  EXPECT_EQ(value_of("date")->text, "2 hours ago");
  // A root commit without decorations or files draws no parents, refs or changed-files section at
  // all.
  EXPECT_EQ(scene.find_text("parents"), nullptr);
  EXPECT_EQ(scene.find_text("refs"), nullptr);
  EXPECT_EQ(scene.find_text("Changed files"), nullptr);
}

TEST_F(CommitDetail, MergeListsBothParentsAndRefs) {
  auto c = commit('a', "Merge", {id_of('b'), id_of('c')},
                  {{"HEAD", DecorationKind::Head}, {"main", DecorationKind::LocalBranch}});
  paint(c);
  ASSERT_NE(value_of("parents"), nullptr);
  // Parents are shown as short seven-letter ids joined by a comma and space.
  EXPECT_EQ(value_of("parents")->text, "bbbbbbb, ccccccc");
  EXPECT_EQ(value_of("parents")->style.face, host::ui::Face::Mono);
  ASSERT_NE(value_of("refs"), nullptr);
  EXPECT_EQ(value_of("refs")->text, "HEAD, main");
  // Rows are 22 apart in a fixed order.
  EXPECT_FLOAT_EQ(scene.find_text("date")->origin.y, scene.find_text("commit")->origin.y + 22);
  EXPECT_FLOAT_EQ(scene.find_text("parents")->origin.y, scene.find_text("commit")->origin.y + 44);
  EXPECT_FLOAT_EQ(scene.find_text("refs")->origin.y, scene.find_text("commit")->origin.y + 66);
}

TEST_F(CommitDetail, LayoutFollowsTheWrappedSummaryAndBody) {
  auto c = commit('a', "");
  // 560 of content at 8 per character: a 100-character summary takes two lines.
  c.summary = std::string(60, 's') + " " + std::string(39, 't');
  c.body = "First paragraph.\n\nSecond.";
  auto file = [](std::string path, std::uint32_t added, std::uint32_t removed, repo::ChangeKind kind) {
    repo::FileEntry f;
    f.path = std::move(path);
    f.additions = added;
    f.deletions = removed;
    f.kind = kind;
    return f;
  };
  c.files = {file("src/main.cpp", 12, 3, repo::ChangeKind::Modified), file("README.md", 1, 0, repo::ChangeKind::Added)};
  const float scroll = 30;
  paint(c, scroll);

  const float left = panel.left + 20;
  // Content scrolls up by the view's scroll, 20 in from the panel's top and left.
  const float top = panel.top + 20 - scroll;
  const auto* first = scene.find_text(std::string(60, 's'));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->origin, (host::ui::Point{left, top}));
  ASSERT_NE(scene.find_text(std::string(39, 't')), nullptr);
  const float avatar_top = top + 2 * 20 + 14;  // two lines of 20, then 14

  const auto circles = of_kind(scene, Kind::Circle);
  ASSERT_FALSE(circles.empty());
  // The avatar is a circle of radius 16 whose colour derives from the author's email through
  // identity_color. The author's initials are drawn over it.
  EXPECT_EQ(circles[0].a, (host::ui::Point{left + 16, avatar_top + 16}));
  EXPECT_FLOAT_EQ(circles[0].radius, 16);
  EXPECT_EQ(circles[0].color, draw::identity_color(theme.palette, "ada@example.com"));
  ASSERT_NE(scene.find_text("AL"), nullptr);
  // Name and email sit 42 right of the content edge, the email 17 below the name. The label rows
  // begin 44 below the avatar's top.
  EXPECT_EQ(scene.find_text("Ada Lovelace")->origin, (host::ui::Point{left + 42, avatar_top}));
  EXPECT_EQ(scene.find_text("ada@example.com")->origin, (host::ui::Point{left + 42, avatar_top + 17}));
  EXPECT_EQ(scene.find_text("commit")->origin, (host::ui::Point{left, avatar_top + 44}));

  // Two label rows, then 8 to the divider and 14 to the body.
  const float divider = avatar_top + 44 + 2 * 22 + 8;
  const auto lines = of_kind(scene, Kind::Line);
  ASSERT_EQ(lines.size(), 2u);  // the panel's left edge and the divider
  EXPECT_EQ(lines[1].a, (host::ui::Point{left, divider}));
  EXPECT_EQ(lines[1].b, (host::ui::Point{panel.right - 20, divider}));
  const auto* body = scene.find_text("First paragraph.");
  ASSERT_NE(body, nullptr);
  EXPECT_FLOAT_EQ(body->origin.y, divider + 14);
  // The body is wrapped at its newline, and the blank line between paragraphs still takes a line.
  EXPECT_EQ(body->color, theme.palette.soft_text_color);
  ASSERT_NE(scene.find_text("Second."), nullptr);

  // Three body lines of 16.25 (the blank one included), then 18.
  const auto* heading = scene.find_text("Changed files");
  ASSERT_NE(heading, nullptr);
  // Three body lines of 16.25 (48.75) plus 18 bring the heading to its place.
  const float files_top = divider + 14 + 3 * 16.25f + 18;
  EXPECT_FLOAT_EQ(heading->origin.y, files_top);
  const auto* path = scene.find_text("src/main.cpp");
  ASSERT_NE(path, nullptr);
  // File rows begin 24 below the heading and are 24 apart. The change letter sits at the content
  // edge and the path 18 to its right.
  EXPECT_EQ(path->origin, (host::ui::Point{left + 18, files_top + 24}));
  const auto* letter = scene.find_text("M");
  ASSERT_NE(letter, nullptr);
  EXPECT_EQ(letter->origin, (host::ui::Point{left, files_top + 24}));
  EXPECT_EQ(letter->color, theme.palette.modified_color);
  const auto* counts = scene.find_text("+12 -3");
  ASSERT_NE(counts, nullptr);
  // The "+added -removed" counts are right-aligned 20 inside the panel, 1 lower than the path.
  EXPECT_FLOAT_EQ(counts->origin.x + counts->size.width, panel.right - 20);
  EXPECT_FLOAT_EQ(counts->origin.y, files_top + 24 + 1);
  EXPECT_EQ(scene.find_text("README.md")->origin.y, files_top + 48);
  EXPECT_EQ(scene.find_text("A")->color, theme.palette.added_color);
  EXPECT_EQ(scene.clip_depth(), 0u);
}

// Changes read from the repository: the merge note, renames shown "old →
// new", no counts for a binary file, the files left out counted, and one
// press region per visible row.
TEST_F(CommitDetail, ReadChangesListTheirFilesAsPressableRows) {
  repo::CommitChanges changes;
  changes.commit = id_of('a');
  changes.parent = id_of('b');
  changes.merge = true;
  // The renamed file carries its old path, which is drawn "old → new". logo.png's matching diff is
  // marked binary, so it gets no "+0 -0" counts.
  changes.files = {{"src/new.cpp", "src/old.cpp", 2, 1, repo::ChangeArea::Staged, repo::ChangeKind::Renamed, {}, {}},
                   {"logo.png", std::nullopt, 0, 0, repo::ChangeArea::Staged, repo::ChangeKind::Modified, {}, {}}};
  changes.diffs.resize(2);
  changes.diffs[1].is_binary = true;
  // more_files counts files left out of the list; it is shown as its own line.
  changes.more_files = 3;
  draw::CommitDetailView view;
  view.changes = &changes;
  const auto painted = paint(commit('a', "Merge", {id_of('b'), id_of('c')}), 0, view);

  EXPECT_NE(scene.find_text("Merge: changes against the first parent bbbbbbb"), nullptr);
  EXPECT_NE(scene.find_text("src/old.cpp \u2192 src/new.cpp"), nullptr);
  EXPECT_NE(scene.find_text("+2 -1"), nullptr);
  EXPECT_EQ(scene.find_text("+0 -0"), nullptr);
  EXPECT_NE(scene.find_text("3 more files not listed"), nullptr);
  ASSERT_EQ(painted.files.size(), 2u);
  EXPECT_EQ(painted.files[0].path, "src/new.cpp");
  const auto* name = scene.find_text("logo.png");
  ASSERT_NE(name, nullptr);
  // Each pressable row spans from the panel's content start across the row; a point 30 in from the
  // panel at the name's height falls in the second row.
  EXPECT_TRUE(painted.files[1].rect.contains({panel.left + 30, name->origin.y + 5}));
  EXPECT_FALSE(painted.files[0].rect.intersects(painted.files[1].rect));

  // Scrolled so far that the rows leave the panel, they answer no press.
  scene.clear();
  // At scroll 2000 every file row lies outside the panel, and no press regions are returned.
  EXPECT_TRUE(paint(commit('a', "Merge", {id_of('b'), id_of('c')}), 2000, view).files.empty());
}

TEST_F(CommitDetail, WhileReadingAQuietLineAndASelectedFileShowsItsDiff) {
  draw::CommitDetailView view;
  view.loading = true;
  // While loading, no file rows exist yet, and only the muted loading line is drawn.
  EXPECT_TRUE(paint(commit('a', "Change"), 0, view).files.empty());
  const auto* loading = scene.find_text(draw::kLoadingChanges);
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->color, theme.palette.muted_color);

  repo::CommitChanges changes;
  changes.files = {{"a.txt", std::nullopt, 1, 0, repo::ChangeArea::Staged, repo::ChangeKind::Modified, {}, {}}};
  changes.diffs = {diff::file_diff_from_patch("a.txt", "@@ -1 +1,2 @@\n one\n+added\n")};
  // Reset so loading no longer applies when the changes are supplied.
  view = {};
  view.changes = &changes;
  view.selected_file = "a.txt";
  scene.clear();
  const auto painted = paint(commit('a', "Change"), 0, view);
  EXPECT_EQ(scene.find_text("Change"), nullptr);  // the details give way
  EXPECT_NE(scene.find_text("added"), nullptr);
  ASSERT_EQ(painted.files.size(), 1u);
  // With a file selected, its row is pinned at the panel top. The diff's viewport starts right
  // under it.
  EXPECT_EQ(painted.files[0].rect.top, panel.top);
  EXPECT_EQ(painted.diff_extent.viewport.top, painted.files[0].rect.bottom);
  EXPECT_EQ(scene.clip_depth(), 0u);
}

}  // namespace

namespace {

// Compact rows put a commit on one line: about thirty in an 800-pixel list,
// each text inside its own row, the summary first.
TEST(HistoryCompact, OneLineACommit) {
  host::ui::FixedAdvanceText text;
  RecordingScene scene;
  const host::ui::Theme theme = host::ui::Theme::dark();
  auto commits = linear(40);
  commits[0].decorations = {{"main", DecorationKind::LocalBranch}};
  const auto graph = repo::assign_lanes(commits);
  const Rect list{0, 0, 640, 800};
  // The final argument turns on compact layout; everything else matches the normal list call.
  const auto painted =
      draw::paint_history_list(scene, text, list, theme, commits, graph.edges, graph.width, 0, 0, /*compact=*/true);
  EXPECT_TRUE(painted.metrics.compact);
  EXPECT_GE(painted.rows.size(), 29u);
  // Each row plus its gap must fit 29 times in 800, i.e. at most about 27.6 pixels.
  EXPECT_LE(painted.metrics.row_height + painted.metrics.row_gap, 800.0f / 29);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Rect& row = painted.rows[i];
    const auto* summary = scene.find_text(commits[i].summary);
    ASSERT_NE(summary, nullptr);
    EXPECT_GE(summary->origin.y, row.top);
    EXPECT_LT(summary->origin.y, row.bottom);
  }
  // The author and the time share the summary's line, right of it.
  std::size_t authors_in_first_row = 0;
  for (const auto& t : scene.texts())
    if (t.text == "Ada Lovelace" && t.origin.y >= painted.rows[0].top && t.origin.y < painted.rows[0].bottom) {
      ++authors_in_first_row;
      EXPECT_GT(t.origin.x, scene.find_text(commits[0].summary)->origin.x);
    }
  EXPECT_EQ(authors_in_first_row, 1u);
  EXPECT_NE(scene.find_text("main"), nullptr);
}

TEST(HistoryCompact, TheHeaderCountsCommitsAndShowsTheToggles) {
  host::ui::FixedAdvanceText text;
  RecordingScene scene;
  const host::ui::Theme theme = host::ui::Theme::light();
  draw::HistoryHeaderView view;
  view.commits = 400;
  view.compact = true;
  const auto header = draw::paint_history_header(scene, text, {0, 100, 500, 800}, theme, view);
  EXPECT_GT(header.height, 0);
  EXPECT_NE(scene.find_text("400 commits"), nullptr);
  const auto* label = scene.find_text("Compact");
  ASSERT_NE(label, nullptr);
  // An active toggle takes the accent colour, so its label uses text_on for that colour. The
  // inactive Current branch toggle stays muted.
  EXPECT_EQ(label->color, theme.palette.text_on(theme.palette.accent_color));
  EXPECT_TRUE(header.compact_toggle.contains({label->origin.x + 1, label->origin.y + 1}));
  const auto* branch = scene.find_text("Current branch");
  ASSERT_NE(branch, nullptr);
  EXPECT_EQ(branch->color, theme.palette.muted_color);
  EXPECT_TRUE(header.current_branch_toggle.contains({branch->origin.x + 1, branch->origin.y + 1}));
  EXPECT_FALSE(header.filter_input.empty());
  // The filter input is laid out to the left of the toggles and ends no later than the current
  // branch toggle's left edge.
  EXPECT_LE(header.filter_input.right, header.current_branch_toggle.left);
}

TEST(HistoryHeader, CountSaysWhatTheListHolds) {
  using draw::HistoryFilterView;
  struct Case {
    std::size_t commits;
    bool continues;
    std::optional<HistoryFilterView> filter;
    const char* text;
  };
  // Singular and plural are chosen by count. A list that continues says "shown". With a filter, a
  // false second field reads as a search still running with results so far; a true one gives the
  // final "matches"/"match" wording.
  const Case cases[] = {
      {1, false, std::nullopt, "1 commit"},
      {12, false, std::nullopt, "12 commits"},
      {800, true, std::nullopt, "800 commits shown"},
      {800, true, HistoryFilterView{3, false}, "Searching\u2026 3 found"},
      {800, false, HistoryFilterView{1, true}, "1 commit matches"},
      {800, false, HistoryFilterView{0, true}, "0 commits match"},
  };
  for (const Case& c : cases) {
    draw::HistoryHeaderView view;
    view.commits = c.commits;
    view.continues = c.continues;
    view.filter = c.filter;
    EXPECT_EQ(draw::history_count_text(view), c.text);
  }
}

TEST(HistoryListEnd, ALoadMoreRowEndsAListThatContinues) {
  host::ui::FixedAdvanceText text;
  RecordingScene scene;
  const host::ui::Theme theme = host::ui::Theme::light();
  // Only ids are set; the empty summaries and metadata are enough for row layout.
  std::vector<repo::CommitSummary> commits(3);
  for (std::size_t i = 0; i < commits.size(); ++i) commits[i].id = std::string(40, static_cast<char>('a' + i));
  const Rect list{0, 0, 600, 800};
  // Graph width 1 with no edges. ListEnd::LoadMore adds a row after the commits.
  const auto painted = draw::paint_history_list(scene, text, list, theme, commits, {}, 1, 0, 0, false,
                                                draw::ListEnd::LoadMore);
  ASSERT_FALSE(painted.load_more.empty());
  EXPECT_GE(painted.load_more.top, painted.rows.back().bottom);
  EXPECT_NE(scene.find_text("Load more"), nullptr);
  const float step = painted.rows[1].top - painted.rows[0].top;
  // Three commit steps plus one step for the load-more row, then 8: content_height includes the
  // extra row.
  EXPECT_FLOAT_EQ(painted.content_height, 4 * step + 8);

  RecordingScene plain;
  // Without a list-end argument, no load-more rectangle or text is produced.
  EXPECT_TRUE(draw::paint_history_list(plain, text, list, theme, commits, {}, 1, 0, 0).load_more.empty());
  EXPECT_EQ(plain.find_text("Load more"), nullptr);
}

}  // namespace
