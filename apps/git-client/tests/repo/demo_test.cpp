/*
 * Checks the built-in demonstration snapshot from repo::demo_snapshot: header, the three change
 * lists with their parsed diffs, history order and parent links, graph lanes, branches, tags,
 * stashes and remotes. demo() builds the snapshot once and every test shares it. Many checks pick
 * items by position, so reordering any list in the demonstration data breaks them. Cross-checks
 * tie the parts together: each diff is filed under its path and a staged flag, each hunk header
 * agrees with its body, each branch and tag tip is a listed commit carrying a matching decoration,
 * and the stored graph width equals what assign_lanes computes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/history_graph.hpp"
#include "repo/demo.hpp"

namespace {

using diff::DiffLineKind;
using repo::ChangeArea;
using repo::ChangeKind;
using repo::DecorationKind;
using repo::RepoSnapshot;

const RepoSnapshot& demo() {
  // A function-local static is built on the first call only, and the language makes that first
  // build happen once even across threads.
  static const RepoSnapshot snapshot = repo::demo_snapshot();
  return snapshot;
}

// Linear scans returning a pointer into the shared snapshot, or nullptr when nothing matches; the
// snapshot is static, so the pointer stays valid.
const repo::CommitSummary* find_commit(const RepoSnapshot& s, std::string_view id) {
  for (const auto& c : s.commits)
    if (c.id == id) return &c;
  return nullptr;
}

const repo::BranchEntry* find_branch(const RepoSnapshot& s, std::string_view name) {
  for (const auto& b : s.branches)
    if (b.name == name) return &b;
  return nullptr;
}

bool has_decoration(const repo::CommitSummary& c, std::string_view label, DecorationKind kind) {
  return std::ranges::any_of(c.decorations, [&](const auto& d) { return d.label == label && d.kind == kind; });
}

TEST(DemoSnapshot, Header) {
  const auto& s = demo();
  EXPECT_EQ(s.name, "renderer");
  EXPECT_EQ(s.path, "/var/workspace/renderer");
  EXPECT_EQ(s.head, "main");
  EXPECT_FALSE(s.user_name.empty());
  EXPECT_NE(s.user_email.find('@'), std::string::npos);
}

// What each change list holds and what its diff must look like after parsing:
// the hunk start values the screens number lines from, and the meta flags.
struct FileCase {
  const char* path;
  ChangeArea area;
  ChangeKind kind;
  std::uint32_t additions;
  std::uint32_t deletions;
  // One pair per hunk, in order; a diff covering the whole file starts at (1, 1).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> hunk_starts;  // (old, new)
  bool is_new;
  bool is_deleted;
};

TEST(DemoSnapshot, ChangeListsAndTheirDiffs) {
  // Rows follow staged, then unstaged, then untracked, the same order in_order is built in below,
  // so row i describes entry i.
  const std::vector<FileCase> cases = {
      {"src/render/scene.rs", ChangeArea::Staged, ChangeKind::Modified, 24, 6, {{12, 12}, {48, 50}}, false, false},
      {"src/render/pipeline.rs", ChangeArea::Staged, ChangeKind::Added, 58, 0, {{1, 1}}, true, false},
      {"src/gpu/device.rs", ChangeArea::Staged, ChangeKind::Renamed, 3, 3, {{1, 1}}, false, false},
      {"src/app.rs", ChangeArea::Unstaged, ChangeKind::Modified, 11, 4, {{30, 30}}, false, false},
      {"Cargo.toml", ChangeArea::Unstaged, ChangeKind::Modified, 2, 1, {{8, 8}}, false, false},
      {"src/legacy/blit.rs", ChangeArea::Unstaged, ChangeKind::Deleted, 0, 41, {{1, 1}}, false, true},
      {"docs/rendering.md", ChangeArea::Untracked, ChangeKind::Untracked, 92, 0, {{1, 1}}, true, false},
      {"src/render/shaders/blur.wgsl", ChangeArea::Untracked, ChangeKind::Untracked, 37, 0, {{1, 1}}, true, false},
  };
  const auto& s = demo();
  ASSERT_EQ(s.staged.size(), 3u);
  ASSERT_EQ(s.unstaged.size(), 3u);
  ASSERT_EQ(s.untracked.size(), 2u);
  EXPECT_EQ(s.diffs.size(), cases.size());

  std::vector<repo::FileEntry> in_order = s.staged;
  in_order.insert(in_order.end(), s.unstaged.begin(), s.unstaged.end());
  in_order.insert(in_order.end(), s.untracked.begin(), s.untracked.end());
  ASSERT_EQ(in_order.size(), cases.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto& entry = in_order[i];
    SCOPED_TRACE(c.path);
    EXPECT_EQ(entry.path, c.path);
    EXPECT_EQ(entry.area, c.area);
    EXPECT_EQ(entry.kind, c.kind);
    EXPECT_EQ(entry.additions, c.additions);
    EXPECT_EQ(entry.deletions, c.deletions);

    const bool staged = c.area == ChangeArea::Staged;
    // Diffs are filed under (path, staged): Cargo.toml is unstaged, so {"Cargo.toml", false} must
    // exist and {"Cargo.toml", true} must not.
    EXPECT_FALSE(s.diffs.contains({c.path, !staged})) << "diff filed under the wrong key";
    const auto it = s.diffs.find({c.path, staged});
    ASSERT_NE(it, s.diffs.end());
    const auto& d = it->second;
    EXPECT_EQ(d.path, c.path);
    EXPECT_EQ(d.is_new, c.is_new);
    EXPECT_EQ(d.is_deleted, c.is_deleted);
    EXPECT_FALSE(d.is_binary);
    // Asserting the count first stops the row before the loop indexes past the expected starts.
    ASSERT_EQ(d.hunks.size(), c.hunk_starts.size());
    for (std::size_t h = 0; h < d.hunks.size(); ++h) {
      EXPECT_EQ(d.hunks[h].old_start, c.hunk_starts[h].first) << "hunk " << h;
      EXPECT_EQ(d.hunks[h].new_start, c.hunk_starts[h].second) << "hunk " << h;
    }
  }
}

TEST(DemoSnapshot, SceneHunksCarryTheirSectionText) {
  const auto& d = demo().diffs.at({"src/render/scene.rs", true});
  ASSERT_EQ(d.hunks.size(), 2u);
  // The hunk's header field holds the section text that follows the closing @@, not the @@ line
  // itself.
  EXPECT_EQ(d.hunks[0].header, "impl Scene {");
  EXPECT_EQ(d.hunks[1].header, "impl Scene {");
  EXPECT_EQ(d.language, "rust");
}

TEST(DemoSnapshot, RenameCarriesItsOldPathOnEntryAndDiff) {
  const auto& s = demo();
  // The rename is the third staged entry, as the table above orders them.
  const auto& entry = s.staged[2];
  EXPECT_EQ(entry.kind, ChangeKind::Renamed);
  EXPECT_EQ(entry.old_path, "src/gpu/adapter.rs");

  const auto& d = s.diffs.at({entry.path, true});
  EXPECT_EQ(d.old_path, "src/gpu/adapter.rs");
  std::set<std::string> meta;
  for (const auto& line : d.lines)
    if (line.kind == DiffLineKind::Meta) meta.insert(line.text);
  EXPECT_TRUE(meta.contains("rename from src/gpu/adapter.rs"));
  EXPECT_TRUE(meta.contains("rename to src/gpu/device.rs"));

  // No other entry claims a previous path.
  for (const auto* list : {&s.staged, &s.unstaged, &s.untracked})
    for (const auto& e : *list)
      if (e.path != entry.path) {
        EXPECT_FALSE(e.old_path) << e.path;
      }
}

// Reads "@@ -a,b +c,d @@" into the two line counts (a missing count is 1).
std::pair<std::uint32_t, std::uint32_t> header_counts(std::string_view header) {
  auto count_after = [&](char sign) -> std::uint32_t {
    const auto at = header.find(std::string(" ") + sign);
    // For "@@ -48,6 +50,9 @@ impl Scene {" and '-', the range after " -" is "48,6" and the count
    // 6; '+' gives "50,9" and 9.
    const auto range = header.substr(at + 2, header.find(' ', at + 2) - at - 2);
    const auto comma = range.find(',');
    // A range with no comma, as in "@@ -1 +1 @@", means a single line.
    if (comma == std::string_view::npos) return 1;
    std::uint32_t n = 0;
    // from_chars stops at the first non-digit and leaves n at 0 when nothing parses.
    std::from_chars(range.data() + comma + 1, range.data() + range.size(), n);
    return n;
  };
  return {count_after('-'), count_after('+')};
}

// The hunk actions of the demonstration move whole hunks, so a literal patch
// whose body disagrees with its header would show wrong line numbers.
TEST(DemoSnapshot, EveryHunkBodyMatchesItsHeaderCounts) {
  for (const auto& [key, d] : demo().diffs) {
    SCOPED_TRACE(key.first);
    ASSERT_FALSE(d.hunks.empty());
    // The last hunk must end at the end of the line list, so no line falls outside a hunk.
    EXPECT_EQ(d.hunks.back().end_line, d.lines.size());
    for (std::size_t h = 0; h < d.hunks.size(); ++h) {
      const auto& hunk = d.hunks[h];
      std::uint32_t old_lines = 0;
      std::uint32_t new_lines = 0;
      // first_line is the @@ line itself, so counting starts after it; end_line is exclusive.
      for (std::size_t i = hunk.first_line + 1; i < hunk.end_line; ++i) {
        const auto kind = d.lines[i].kind;
        // A meta line inside a hunk would mean file header text ran into the hunk body.
        EXPECT_NE(kind, DiffLineKind::Meta) << "line " << i << " of hunk " << h << ": " << d.lines[i].text;
        // Context counts on both sides, removed lines on the old side only, added lines on the new
        // side only: 2 context, 1 removed and 3 added give 3 and 5, so the header must read -a,3
        // +c,5.
        if (kind == DiffLineKind::Removed || kind == DiffLineKind::Context) ++old_lines;
        if (kind == DiffLineKind::Added || kind == DiffLineKind::Context) ++new_lines;
      }
      const auto [want_old, want_new] = header_counts(d.lines[hunk.first_line].text);
      EXPECT_EQ(old_lines, want_old) << "hunk " << h;
      EXPECT_EQ(new_lines, want_new) << "hunk " << h;
    }
  }
}

TEST(DemoSnapshot, HistoryRelationsAndOrder) {
  const auto& s = demo();
  const std::vector<std::string> ids = {"a1b2c3d", "9f8e7d6", "b2c3d4e", "3a2b1c0",
                                        "7d6e5f4", "5c4b3a2", "2c3d4e5", "8a9b0c1"};
  ASSERT_EQ(s.commits.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(s.commits[i].id, ids[i]);

  // Newest first, and every parent is in the list, so the graph has no loose ends.
  for (std::size_t i = 0; i + 1 < s.commits.size(); ++i) EXPECT_GT(s.commits[i].time, s.commits[i + 1].time);
  for (const auto& c : s.commits)
    for (const auto& p : c.parents) EXPECT_NE(find_commit(s, p), nullptr) << c.id << " -> " << p;
  // The last, oldest commit is the single root.
  EXPECT_TRUE(s.commits.back().parents.empty());

  const auto& merge = s.commits[0];
  // The second parent, 9f8e7d6, is the next commit in the list and sits in lane 1, as the lane
  // test shows.
  EXPECT_EQ(merge.parents, (std::vector<std::string>{"b2c3d4e", "9f8e7d6"}));
  ASSERT_EQ(merge.decorations.size(), 2u);
  EXPECT_EQ(merge.decorations[0], (repo::Decoration{"HEAD", DecorationKind::Head}));
  EXPECT_EQ(merge.decorations[1], (repo::Decoration{"main", DecorationKind::LocalBranch}));
  EXPECT_NE(merge.summary.find('\''), std::string::npos);
  ASSERT_EQ(merge.files.size(), 1u);
  EXPECT_EQ(merge.files[0].path, "src/render/pipeline.rs");
  EXPECT_EQ(merge.files[0].kind, ChangeKind::Added);
  EXPECT_EQ(merge.files[0].area, ChangeArea::Staged);
  EXPECT_EQ(merge.files[0].additions, 58u);
  // Only the merge carries a file list.
  for (std::size_t i = 1; i < s.commits.size(); ++i) EXPECT_TRUE(s.commits[i].files.empty()) << s.commits[i].id;

  // The demonstration user authors commits 1, 3, 5 and 8; the others are by
  // two other people with addresses of documentation example domains.
  std::set<std::string> others;
  for (std::size_t i = 0; i < s.commits.size(); ++i) {
    const auto& c = s.commits[i];
    // Positions 0, 2, 4 and 7 are commits 1, 3, 5 and 8 of the comment above, counted from one.
    const bool by_user = i == 0 || i == 2 || i == 4 || i == 7;
    EXPECT_EQ(c.author_name == s.user_name && c.author_email == s.user_email, by_user) << c.id;
    EXPECT_FALSE(c.summary.empty()) << c.id;
    EXPECT_FALSE(c.relative_time.empty()) << c.id;
    if (!by_user) {
      others.insert(c.author_email);
      EXPECT_NE(c.author_email.find("@example."), std::string::npos) << c.author_email;
    }
  }
  // The remaining four commits use exactly two distinct addresses.
  EXPECT_EQ(others.size(), 2u);
}

TEST(DemoSnapshot, GraphHasTheFeatureLineInASecondLane) {
  const auto& s = demo();
  std::vector<std::size_t> lanes;
  for (const auto& c : s.commits) lanes.push_back(c.lane);
  // Only 9f8e7d6 and 3a2b1c0 take lane 1; a width of 2 is the number of lanes used.
  EXPECT_EQ(lanes, (std::vector<std::size_t>{0, 1, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(s.graph_width, 2u);

  auto copy = s.commits;
  // The shared snapshot is const, so assign_lanes runs on a copy and its width is compared with
  // the stored one.
  EXPECT_EQ(repo::assign_lanes(copy).width, s.graph_width);
}

TEST(DemoSnapshot, BranchesAgreeWithTheHistory) {
  const auto& s = demo();
  ASSERT_EQ(s.branches.size(), 5u);
  // Exactly one branch is current and exactly two are remote.
  EXPECT_EQ(std::ranges::count_if(s.branches, [](const auto& b) { return b.is_current; }), 1);
  EXPECT_EQ(std::ranges::count_if(s.branches, [](const auto& b) { return b.is_remote; }), 2);

  const auto& main = s.branches[0];
  EXPECT_EQ(main.name, s.head);
  EXPECT_TRUE(main.is_current);
  EXPECT_EQ(main.upstream, "origin/main");
  EXPECT_EQ(std::pair(main.ahead, main.behind), std::pair(2u, 0u));

  const auto& feature = s.branches[1];
  EXPECT_TRUE(feature.name.starts_with("feature/"));
  EXPECT_EQ(feature.upstream, "origin/" + feature.name);
  EXPECT_EQ(std::pair(feature.ahead, feature.behind), std::pair(4u, 1u));

  const auto& fix = s.branches[2];
  EXPECT_TRUE(fix.name.starts_with("fix/"));
  // upstream is optional; the fix branch has none.
  EXPECT_FALSE(fix.upstream);
  EXPECT_EQ(std::pair(fix.ahead, fix.behind), std::pair(1u, 0u));

  EXPECT_EQ(s.branches[3].name, "origin/main");
  EXPECT_EQ(s.branches[4].name, "origin/" + feature.name);

  for (const auto& b : s.branches) {
    SCOPED_TRACE(b.name);
    // A branch counts as remote exactly when its name starts with "origin/", and a remote branch
    // never has an upstream.
    EXPECT_EQ(b.is_remote, b.name.starts_with("origin/"));
    if (b.is_remote) {
      EXPECT_FALSE(b.upstream);
    }
    if (b.upstream) {
      // Any upstream a branch names must itself be a listed branch.
      EXPECT_NE(find_branch(s, *b.upstream), nullptr);
    }
    // Each branch labels its tip commit on the history screen.
    const auto* tip = find_commit(s, b.tip);
    ASSERT_NE(tip, nullptr);
    // The expected decoration kind follows is_remote: RemoteBranch for origin/ names, LocalBranch
    // otherwise.
    EXPECT_TRUE(has_decoration(*tip, b.name, b.is_remote ? DecorationKind::RemoteBranch : DecorationKind::LocalBranch));
  }
}

TEST(DemoSnapshot, TagsStashesAndRemotes) {
  const auto& s = demo();
  ASSERT_EQ(s.tags.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> tags = {
      {"v0.4.0", "7d6e5f4"}, {"v0.3.2", "2c3d4e5"}, {"v0.3.0", "8a9b0c1"}};
  for (std::size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(s.tags[i].name, tags[i].first);
    EXPECT_EQ(s.tags[i].target, tags[i].second);
    const auto* target = find_commit(s, s.tags[i].target);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(has_decoration(*target, s.tags[i].name, DecorationKind::Tag));
  }
  ASSERT_TRUE(s.tags[0].message);
  ASSERT_TRUE(s.tags[1].message);
  // The first two tags carry single-line messages; the last one has none.
  EXPECT_EQ(s.tags[0].message->find('\n'), std::string::npos);
  EXPECT_EQ(s.tags[1].message->find('\n'), std::string::npos);
  EXPECT_FALSE(s.tags[2].message);

  ASSERT_EQ(s.stashes.size(), 2u);
  EXPECT_EQ(s.stashes[0].branch, "main");
  // The second stash belongs to the second listed branch, the feature/ one.
  EXPECT_EQ(s.stashes[1].branch, s.branches[1].name);
  for (std::size_t i = 0; i < s.stashes.size(); ++i) {
    // A stash's index equals its position in the list, and its message starts with "WIP on
    // <branch>: ".
    EXPECT_EQ(s.stashes[i].index, i);
    EXPECT_TRUE(s.stashes[i].message.starts_with("WIP on " + s.stashes[i].branch + ": ")) << s.stashes[i].message;
  }

  ASSERT_EQ(s.remotes.size(), 2u);
  EXPECT_EQ(s.remotes[0].name, "origin");
  EXPECT_EQ(s.remotes[0].url.find("://"), std::string::npos) << "origin uses the host:path form";
  // No "://" but a colon means origin's URL uses the host:path form, unlike upstream's https URL.
  EXPECT_NE(s.remotes[0].url.find(':'), std::string::npos);
  EXPECT_EQ(s.remotes[1].name, "upstream");
  EXPECT_TRUE(s.remotes[1].url.starts_with("https://"));
}

}  // namespace
