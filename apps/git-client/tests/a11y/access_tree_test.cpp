// The accessibility tree built from a hand-made frame: which controls get a
// node, with which identifier and name, in which order, and what a semantic
// action on an identifier comes to.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "a11y/access_tree.hpp"
#include "draw/frame.hpp"

namespace {

using a11y::AccessInputs;
using host::a11y::AccessNode;
using host::a11y::Role;
using host::ui::Rect;
using repo::ChangeArea;
using repo::ChangeKind;

// One line per child: identifier, name and the selected flag, so that a whole
// tree compares as one list and a failure shows every difference at once.
std::vector<std::string> lines(const AccessNode& root) {
  std::vector<std::string> out;
  // Only the root's direct children are listed, in tree order; the root's own fields, nested
  // nodes, roles and bounds are checked separately where a test needs them.
  for (const auto& c : root.children) out.push_back(c.id + " | " + c.name + (c.selected ? " | selected" : ""));
  return out;
}

// Identifiers alone, in tree order, so a test can scan every child for a prefix without knowing
// the names.
std::vector<std::string> ids(const AccessNode& root) {
  std::vector<std::string> out;
  for (const auto& c : root.children) out.push_back(c.id);
  return out;
}

// Searches through find_node rather than only the direct children, so the answer does not depend
// on where a node sits in the tree.
bool has(const AccessNode& root, const std::string& id) { return host::a11y::find_node(root, id) != nullptr; }

// Only path, kind and area are set; every other field of the entry keeps its default.
repo::FileEntry file(std::string path, ChangeKind kind, ChangeArea area) {
  repo::FileEntry e;
  e.path = std::move(path);
  e.kind = kind;
  e.area = area;
  return e;
}

// The expected row names show how these fields combine: "Add parser", "Ada" and "2 hours ago"
// become "Add parser by Ada, 2 hours ago".
repo::CommitSummary commit(std::string id, std::string summary, std::string author, std::string when) {
  repo::CommitSummary c;
  c.id = std::move(id);
  c.summary = std::move(summary);
  c.author_name = std::move(author);
  c.relative_time = std::move(when);
  return c;
}

// A rectangle given as left, top, right, bottom, 190 wide and 20 high, e.g. box(105) = {10, 105,
// 200, 125}; the top alone tells controls apart when bounds are compared.
Rect box(float top) { return Rect{10, top, 200, top + 20}; }

// A snapshot with one staged, one unstaged and one untracked file and two commits, plus a frame
// painted for the changes screen; `in` points at both members, so a copied Fixture would still
// point at the original's snapshot and frame.
struct Fixture {
  repo::RepoSnapshot snapshot;
  draw::FrameMemory frame;
  AccessInputs in;

  Fixture() {
    snapshot.staged = {file("src/main.cpp", ChangeKind::Modified, ChangeArea::Staged)};
    snapshot.unstaged = {file("docs/read me.md", ChangeKind::Deleted, ChangeArea::Unstaged)};
    snapshot.untracked = {file("notes.txt", ChangeKind::Untracked, ChangeArea::Untracked)};
    snapshot.commits = {commit("1111111111111111111111111111111111111111", "Add parser", "Ada", "2 hours ago"),
                        commit("2222222222222222222222222222222222222222", "Start", "Bob", "3 days ago")};

    frame.status = Rect{20, 30, 120, 44};
    frame.status_text = "3 pending changes";
    frame.tabs = {{draw::Screen::Changes, box(5)}, {draw::Screen::History, box(6)}, {draw::Screen::Branches, box(7)}};
    frame.diff_layout_control = box(8);
    frame.syntax_toggle = box(9);
    // The first number is the section (0 staged, 1 unstaged, 2 untracked, as the expected
    // identifiers show) and the second the file within that section's list; the nodes follow the
    // order of these regions.
    frame.change_regions = {
        {draw::HitKind::UnstageAll, 0, 0, box(100)}, {draw::HitKind::StageButton, 0, 0, box(101)},
        {draw::HitKind::FileRow, 0, 0, box(102)},    {draw::HitKind::StageAll, 1, 0, box(103)},
        {draw::HitKind::StageButton, 1, 0, box(104)}, {draw::HitKind::FileRow, 1, 0, box(105)},
        {draw::HitKind::StageButton, 2, 0, box(106)}, {draw::HitKind::FileRow, 2, 0, box(107)},
        {draw::HitKind::MessageBox, 0, 0, box(108)},  {draw::HitKind::Commit, 0, 0, box(109)},
    };
    frame.commit_message_box = box(108);
    // Each entry is hunk index, rectangle, then which button: 0 stages or unstages the hunk, 1
    // discards it, giving identifiers such as "git.hunk:0:1".
    frame.hunk_buttons = {{0, box(200), 0}, {0, box(201), 1}, {1, box(202), 0}};
    frame.discard_file_button = box(300);

    in.view.screen = draw::Screen::Changes;
    in.view.content = Rect{0, 0, 1280, 800};
    // The flap is open, but at 1280 wide it covers nothing, so every control keeps its node.
    in.view.flap_open = true;
    in.view.snapshot = &snapshot;
    // Selecting the unstaged file marks its open row as selected and makes its hunk buttons read
    // "Stage hunk"; the second test switches this to the staged area.
    in.view.selected_change = {ChangeArea::Unstaged, 0};
    in.frame = &frame;
  }
};

TEST(AccessTree, RootIsNamedAndDescribedByWhatTheWindowShows) {
  Fixture f;
  AccessNode root = a11y::build_access_tree(f.in);
  EXPECT_EQ(root.name, "Git Client");
  EXPECT_EQ(root.role, Role::Window);
  EXPECT_EQ(root.description, "Repository changes, history, branches and remotes");

  // A running remote operation replaces the description with the text the view supplies.
  f.in.view.running_remote = draw::RemoteKind::Fetch;
  f.in.view.remote_running_text = "Remote operation running\u2026";
  EXPECT_EQ(a11y::build_access_tree(f.in).description, "Remote operation running\u2026");

  // The remote operation is cleared first, so the no-repository description is checked on its own;
  // which one wins when both are set is not tested here.
  f.in.view.running_remote.reset();
  f.in.view.no_repository = true;
  EXPECT_EQ(a11y::build_access_tree(f.in).description, "Open a repository");
}

TEST(AccessTree, ChangesScreenInOrder) {
  Fixture f;
  // Each open row's name ends with the file's kind letter (M modified, D deleted, ? untracked),
  // and only the tab for in.view.screen carries the selected flag.
  const std::vector<std::string> expected = {
      "git.status | 3 pending changes",
      "git.screen.changes | Changes | selected",
      "git.screen.history | History",
      "git.screen.branches | Branches & Remotes",
      "git.diff-layout | Diff layout",
      "git.syntax-highlight | Syntax highlighting",
      "git.changes.unstage-all:Staged | Unstage all changes",
      "git.change.Unstage:Staged:src/main.cpp | Unstage src/main.cpp",
      "git.change.open:Staged:src/main.cpp | Open src/main.cpp diff, M",
      "git.changes.stage-all:Unstaged | Stage all changes",
      "git.change.Stage:Unstaged:docs/read me.md | Stage docs/read me.md",
      "git.change.open:Unstaged:docs/read me.md | Open docs/read me.md diff, D | selected",
      "git.change.Stage:Untracked:notes.txt | Stage notes.txt",
      "git.change.open:Untracked:notes.txt | Open notes.txt diff, ?",
      "git.changes.commit | Commit staged changes",
      "git.commit-message | Commit message",
      "git.hunk:0:0 | Stage hunk",
      "git.hunk:0:1 | Discard hunk",
      "git.hunk:1:0 | Stage hunk",
      "git.discard-file | Discard file changes",
  };
  const AccessNode root = a11y::build_access_tree(f.in);
  // Comparing the whole list checks the order too: status, tabs, diff controls, the change regions
  // in painted order, the commit message, the hunks and finally the discard button.
  EXPECT_EQ(lines(root), expected);
  // Every node sits where its control was painted.
  EXPECT_EQ(host::a11y::find_node(root, "git.change.open:Unstaged:docs/read me.md")->bounds, box(105));
  EXPECT_EQ(host::a11y::find_node(root, "git.status")->role, Role::Status);
  EXPECT_EQ(host::a11y::find_node(root, "git.screen.history")->role, Role::Tab);
  EXPECT_EQ(host::a11y::find_node(root, "git.commit-message")->role, Role::TextInput);

  // Hunks of a staged file are unstaged, and the tab follows the screen.
  f.in.view.selected_change.area = ChangeArea::Staged;
  const AccessNode staged = a11y::build_access_tree(f.in);
  EXPECT_EQ(host::a11y::find_node(staged, "git.hunk:0:0")->name, "Unstage hunk");
  EXPECT_EQ(host::a11y::find_node(staged, "git.hunk:0:1")->name, "Discard hunk");
  // The selected flag moves with the area, so the staged file's open row is now the selected one.
  EXPECT_TRUE(host::a11y::find_node(staged, "git.change.open:Staged:src/main.cpp")->selected);
}

TEST(AccessTree, OnlyPaintedControlsGetNodes) {
  Fixture f;
  // A zero-width control, a stage button whose file is gone from the
  // snapshot, and a list panel that was not painted at all.
  f.frame.syntax_toggle = Rect{10, 9, 10, 29};
  // Section 1 holds a single file, so file index 7 matches nothing in the snapshot.
  f.frame.change_regions.push_back({draw::HitKind::StageButton, 1, 7, box(110)});
  f.frame.discard_file_button = {};
  AccessNode root = a11y::build_access_tree(f.in);
  EXPECT_FALSE(has(root, "git.syntax-highlight"));
  EXPECT_FALSE(has(root, "git.discard-file"));
  EXPECT_FALSE(has(root, "git.navigation-toggle"));  // no button in a wide window
  // The fixture yields 20 children; the zero-width toggle and the empty discard button drop two,
  // and the stage button for a missing file adds none, leaving 18.
  EXPECT_EQ(root.children.size(), 18u);

  // With no message box, the test expects every change, commit-message and hunk node to go, while
  // nodes outside the list, such as the status, stay.
  f.frame.commit_message_box = {};
  root = a11y::build_access_tree(f.in);
  for (const auto& id : ids(root)) {
    EXPECT_FALSE(id.starts_with("git.change")) << id;
    EXPECT_NE(id, "git.commit-message");
    EXPECT_FALSE(id.starts_with("git.hunk")) << id;
  }
  EXPECT_TRUE(has(root, "git.status"));
}

TEST(AccessTree, FlapOverANarrowContentHidesWhatItCovers) {
  struct Case {
    const char* what;
    float width;
    bool flap_open;
    draw::Screen screen;
    bool covered;
    const char* toggle_name;
  };
  // The two middle cases pin the width threshold: 759 is covered and 760 is not, at least for
  // Changes and History; Branches is not covered even at 500. The toggle's name follows flap_open
  // alone.
  const std::array cases = {
      Case{"narrow, open", 700, true, draw::Screen::Changes, true, "Hide repository navigation"},
      Case{"narrow, closed", 700, false, draw::Screen::Changes, false, "Show repository navigation"},
      Case{"759 wide, open", 759, true, draw::Screen::History, true, "Hide repository navigation"},
      Case{"760 wide, open", 760, true, draw::Screen::Changes, false, "Hide repository navigation"},
      Case{"branches never covered", 500, true, draw::Screen::Branches, false, "Hide repository navigation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.in.view.content = Rect{0, 0, c.width, 800};
    f.in.view.flap_open = c.flap_open;
    f.in.view.screen = c.screen;
    // The layout the frame painted at that width, as painting decides it.
    f.frame.narrow = draw::is_narrow_layout(f.in.view.content, c.screen);
    // The toggle rectangle is set in every case, so the toggle is always the first child, whether
    // or not the flap covers anything.
    f.frame.navigation_button = Rect{12, 12, 44, 44};
    f.frame.commit_rows = {box(400)};
    EXPECT_EQ(a11y::flap_covers(f.in), c.covered);
    const AccessNode root = a11y::build_access_tree(f.in);
    ASSERT_FALSE(root.children.empty());
    EXPECT_EQ(root.children[0].id, "git.navigation-toggle");
    EXPECT_EQ(root.children[0].name, c.toggle_name);
    // Each of these top-bar and diff controls is present exactly when the flap does not cover it.
    for (const char* hidden :
         {"git.status", "git.screen.changes", "git.screen.history", "git.screen.branches", "git.diff-layout",
          "git.syntax-highlight", "git.discard-file"})
      EXPECT_EQ(has(root, hidden), !c.covered) << hidden;
    if (c.screen == draw::Screen::Changes) {
      EXPECT_EQ(has(root, "git.hunk:0:0"), !c.covered);
      // The list's own nodes stay: the flap is what shows them.
      EXPECT_TRUE(has(root, "git.change.open:Staged:src/main.cpp"));
      EXPECT_TRUE(has(root, "git.changes.commit"));
      EXPECT_TRUE(has(root, "git.commit-message"));
    }
    if (c.screen == draw::Screen::History) {
      EXPECT_TRUE(has(root, "git.commit:1111111111111111111111111111111111111111"));
    }
  }
}

TEST(AccessTree, HistoryPairsRowsWithCommits) {
  Fixture f;
  // Commit index 1 is selected, so the second commit's row is marked, not the first.
  f.in.view.screen = draw::Screen::History;
  f.in.view.selected_commit = 1;
  // The first row is scrolled above the list; it keeps its node. A third
  // rectangle without a commit gets none.
  f.frame.commit_rows = {Rect{0, -60, 400, -4}, Rect{0, 8, 400, 64}, Rect{0, 72, 400, 128}};
  const AccessNode root = a11y::build_access_tree(f.in);
  const std::vector<std::string> expected = {
      "git.status | 3 pending changes",
      "git.screen.changes | Changes",
      "git.screen.history | History | selected",
      "git.screen.branches | Branches & Remotes",
      "git.diff-layout | Diff layout",
      "git.syntax-highlight | Syntax highlighting",
      "git.commit:1111111111111111111111111111111111111111 | Add parser by Ada, 2 hours ago",
      "git.commit:2222222222222222222222222222222222222222 | Start by Bob, 3 days ago | selected",
      "git.discard-file | Discard file changes",
  };
  EXPECT_EQ(lines(root), expected);
  // Index 6 is the first commit row, because six header nodes (status, three tabs, diff layout,
  // syntax toggle) come before it.
  EXPECT_EQ(root.children[6].role, Role::ListItem);
  EXPECT_EQ(root.children[6].bounds, (Rect{0, -60, 400, -4}));
}

TEST(AccessTree, BranchesScreenRegionsThenTheCreateControls) {
  Fixture f;
  f.in.view.screen = draw::Screen::Branches;
  f.frame.discard_file_button = {};
  // Each region's kind picks the identifier and name: remote kinds become fetch, pull and push,
  // branch actions carry the branch name, and a stash carries its index.
  f.frame.branch_regions = {
      {box(500), draw::RemoteKind::Fetch},
      {box(501), draw::RemoteKind::Pull},
      {box(502), draw::RemoteKind::Push},
      {box(503), draw::DeleteBranch{"feature/x"}},
      {box(504), draw::CheckoutBranch{"feature/x"}},
      {box(505), draw::CheckoutBranch{"origin/main"}},
      {box(506), draw::ApplyStash{1}},
  };
  f.frame.branch_name_input = box(510);
  f.frame.branch_button = box(511);
  const std::vector<std::string> expected = {
      "git.status | 3 pending changes",
      "git.screen.changes | Changes",
      "git.screen.history | History",
      "git.screen.branches | Branches & Remotes | selected",
      "git.diff-layout | Diff layout",
      "git.syntax-highlight | Syntax highlighting",
      "git.remote.fetch | Fetch from remote",
      "git.remote.pull | Pull from remote",
      "git.remote.push | Push to remote",
      "git.branch.delete:feature/x | Delete feature/x",
      "git.branch.checkout:feature/x | Check out feature/x",
      "git.branch.checkout:origin/main | Check out origin/main",
      "git.stash.apply:1 | Apply stash 1",
      "git.new-branch-name | New branch name",
      "git.create-branch | Create branch",
  };
  // The name input and the create button follow all the regions, whatever their rectangles.
  EXPECT_EQ(lines(a11y::build_access_tree(f.in)), expected);
}

TEST(AccessTree, TextInputsWrapTheWidgetsOwnNode) {
  Fixture f;
  f.in.view.no_repository = true;
  f.frame.repository_path_input = Rect{100, 300, 400, 340};
  f.frame.open_button = Rect{410, 300, 500, 340};
  AccessNode widget;
  widget.id = "git.repository-path";
  widget.name = "Repository path";
  widget.role = Role::TextInput;
  widget.focused = true;
  // The caret sits at 4; the node built from this widget should keep it.
  widget.text = host::a11y::TextState{"/home/ada/src", "/path/to/repository", 4, 4};
  f.in.repository_path = widget;

  // The widget's node is renamed to "git.open-path" and takes the frame's rectangle, but keeps its
  // role, focus and text state.
  AccessNode root = a11y::build_access_tree(f.in);
  EXPECT_EQ(lines(root), (std::vector<std::string>{"git.open-path | Repository path",
                                                   "git.open-repository | Open repository"}));
  const AccessNode& path = root.children[0];
  EXPECT_EQ(path.role, Role::TextInput);
  EXPECT_EQ(path.bounds, f.frame.repository_path_input);
  EXPECT_TRUE(path.focused);
  ASSERT_TRUE(path.text);
  EXPECT_EQ(path.text->value, "/home/ada/src");
  EXPECT_EQ(path.text->caret, 4u);

  // A widget that gives no node still yields one, by the name shown.
  f.in.repository_path.reset();
  root = a11y::build_access_tree(f.in);
  // Without a widget node, one is built from the frame with the shown name and the TextInput role,
  // and it is not focused.
  EXPECT_EQ(root.children[0].name, "Repository path");
  EXPECT_EQ(root.children[0].role, Role::TextInput);
  EXPECT_FALSE(root.children[0].focused);
}

TEST(AccessTree, NodeBoundsTakeExactlyOneIndex) {
  Fixture f;
  const AccessNode root = a11y::build_access_tree(f.in);
  using Path = std::vector<std::size_t>;
  // A path indexes into the root's children; only one-element paths resolve, so the empty path
  // (the root), an index one past the end and a deeper path all give nullopt.
  EXPECT_EQ(a11y::node_bounds(root, Path{0}), f.frame.status);
  EXPECT_EQ(a11y::node_bounds(root, Path{root.children.size() - 1}), f.frame.discard_file_button);
  EXPECT_EQ(a11y::node_bounds(root, Path{root.children.size()}), std::nullopt);
  EXPECT_EQ(a11y::node_bounds(root, Path{}), std::nullopt);
  EXPECT_EQ(a11y::node_bounds(root, Path{0, 0}), std::nullopt);
}

TEST(AccessTree, DecidesWhatAnActionComesTo) {
  Fixture f;
  // This tree is built before no_repository is set, so it has the repository's controls; the
  // welcome tree below has only the path input and the open button.
  const AccessNode repo_tree = a11y::build_access_tree(f.in);
  f.in.view.no_repository = true;
  f.frame.repository_path_input = Rect{100, 300, 400, 340};
  f.frame.open_button = Rect{410, 300, 500, 340};
  const AccessNode welcome = a11y::build_access_tree(f.in);

  using a11y::AccessDecision;
  using host::a11y::AccessAction;
  const host::a11y::Focus focus;
  const host::a11y::Press press;
  const host::a11y::SetValue value{"x"};
  struct Case {
    const char* what;
    const AccessNode& tree;
    bool no_repository;
    std::string id;
    AccessAction action;
    AccessDecision expected;
  };
  // box(104) is the unstaged file's stage button (section 1, file 0), so a press is expected at
  // its centre, (105, 114), with the rectangle passed along.
  const Rect stage = box(104);
  // Inputs take Focus as FocusInput and both SetValue and Press as PassToInput; an input without a
  // node is not handled; open needs a press and no repository; other nodes answer only Press;
  // unknown identifiers and the root are not handled.
  const std::vector<Case> cases = {
      {"focus an input", welcome, true, "git.open-path", focus, a11y::FocusInput{a11y::InputTarget::RepositoryPath}},
      {"edit an input", repo_tree, false, "git.commit-message", value,
       a11y::PassToInput{a11y::InputTarget::CommitMessage}},
      {"press an input goes to the widget", repo_tree, false, "git.commit-message", press,
       a11y::PassToInput{a11y::InputTarget::CommitMessage}},
      {"an input not shown", repo_tree, false, "git.new-branch-name", focus, a11y::NotHandled{}},
      {"open without a repository", welcome, true, "git.open-repository", press, a11y::OpenRepository{}},
      {"open is only a press", welcome, true, "git.open-repository", focus, a11y::NotHandled{}},
      {"open with a repository", repo_tree, false, "git.open-repository", press, a11y::NotHandled{}},
      {"press a node", repo_tree, false, "git.change.Stage:Unstaged:docs/read me.md", press,
       a11y::PressAt{stage.center(), stage}},
      {"focus a button", repo_tree, false, "git.change.Stage:Unstaged:docs/read me.md", focus, a11y::NotHandled{}},
      {"unknown identifier", repo_tree, false, "git.branch.checkout:nowhere", press, a11y::NotHandled{}},
      {"the root is not pressed", repo_tree, false, "", press, a11y::NotHandled{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case names the tree it is decided against, so one table covers both the welcome page
    // and the repository view.
    EXPECT_EQ(a11y::decide_access_action(c.tree, c.no_repository, c.id, c.action), c.expected);
  }
}

}  // namespace
