// Semantic actions on a real application object over real repositories: one
// frame is painted with the recording scene so that the regions exist, then
// the action goes in by identifier, as an automation host or a screen reader
// sends it, and git judges the repository.

#include <gtest/gtest.h>

#include "app/git_client_app.hpp"
#include "draw/diff_view.hpp"
#include "settings/settings.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "support/app_state.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

using app::testing::StateAccess;

namespace {

using app::GitClientApp;
using draw::Screen;
using host::a11y::AccessNode;
using host::ui::Rect;
using testsupport::ScopedEnv;
using testsupport::TempRepo;

const host::a11y::Press kPress;
const host::a11y::Focus kFocus;

using CleanEnv = testsupport::ClientEnvironment;

std::unique_ptr<GitClientApp> open_app(const TempRepo& r) {
  ScopedEnv repo("GIT_CLIENT_REPO", r.str().c_str());
  return std::make_unique<GitClientApp>();
}

void paint(GitClientApp& a, float width = 1280, float height = 800) {
  const auto theme = host::ui::Theme::dark();
  host::ui::RecordingScene scene;
  host::ui::FixedAdvanceText text;
  a.layout(Rect{0, 0, width, height}, theme);
  a.paint(scene, text, {width, height}, theme);
}

AccessNode tree(GitClientApp& a) {
  auto t = a.access_tree();
  EXPECT_TRUE(t.has_value());
  return t ? *t : AccessNode{};
}

const AccessNode* find(const AccessNode& root, const std::string& id) { return host::a11y::find_node(root, id); }

std::string head_branch(const TempRepo& r) {
  std::string out = r.git({"rev-parse", "--abbrev-ref", "HEAD"});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(AppAccess, PressOnABranchRowChecksItOut) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "one\n", "first");
  r.git({"branch", "feature"});
  auto a = open_app(r);
  a->set_screen(Screen::Branches);
  paint(*a);

  const AccessNode root = tree(*a);
  const AccessNode* row = find(root, "git.branch.checkout:feature");
  ASSERT_NE(row, nullptr) << host::a11y::dump(root);
  EXPECT_EQ(row->name, "Check out feature");
  ASSERT_NE(find(root, "git.new-branch-name"), nullptr);
  ASSERT_NE(find(root, "git.create-branch"), nullptr);

  // Only a press acts on a button; an identifier no node carries is refused.
  EXPECT_FALSE(a->perform_access_action("git.branch.checkout:feature", kFocus));
  EXPECT_FALSE(a->perform_access_action("git.branch.checkout:nowhere", kPress));
  EXPECT_EQ(head_branch(r), "main");

  EXPECT_TRUE(a->perform_access_action("git.branch.checkout:feature", kPress));
  EXPECT_EQ(head_branch(r), "feature");
  EXPECT_EQ(a->snapshot().head, "feature");
}

TEST(AppAccess, StageTypeAndCommitByIdentifier) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "one\n", "first");
  r.write("a.txt", "two\n");
  auto a = open_app(r);
  paint(*a);

  AccessNode root = tree(*a);
  const AccessNode* stage = find(root, "git.change.Stage:Unstaged:a.txt");
  ASSERT_NE(stage, nullptr) << host::a11y::dump(root);
  EXPECT_EQ(stage->name, "Stage a.txt");
  EXPECT_TRUE(find(root, "git.change.open:Unstaged:a.txt")->selected);
  EXPECT_EQ(find(root, "git.status")->name, "1 pending change");
  EXPECT_NE(find(root, "git.hunk:0:0"), nullptr);

  ASSERT_TRUE(a->perform_access_action("git.change.Stage:Unstaged:a.txt", kPress));
  EXPECT_EQ(r.git({"diff", "--cached", "--name-only"}), "a.txt\n");

  paint(*a);
  ASSERT_TRUE(a->perform_access_action("git.commit-message", kFocus));
  EXPECT_EQ(a->focused_input(), app::InputId::CommitMessage);
  ASSERT_TRUE(a->perform_access_action("git.commit-message", host::a11y::SetValue{"Say two"}));
  paint(*a);
  root = tree(*a);
  ASSERT_NE(find(root, "git.commit-message"), nullptr);
  EXPECT_EQ(find(root, "git.commit-message")->text->value, "Say two");
  EXPECT_TRUE(find(root, "git.commit-message")->focused);

  ASSERT_TRUE(a->perform_access_action("git.changes.commit", kPress));
  EXPECT_EQ(r.git({"log", "-1", "--format=%s"}), "Say two\n");
  EXPECT_EQ(a->screen(), Screen::History);
}

TEST(AppAccess, InputsNotShownTakeNoAction) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "one\n", "first");
  auto a = open_app(r);
  paint(*a);
  // The changes screen shows neither the branch name nor the path input: keys
  // typed into them would go nowhere a user can see, and Enter in the path
  // input would open another repository.
  EXPECT_FALSE(a->perform_access_action("git.new-branch-name", kFocus));
  EXPECT_FALSE(a->perform_access_action("git.open-path", host::a11y::SetValue{"/tmp"}));
  EXPECT_FALSE(a->perform_access_action("git.open-repository", kPress));
  EXPECT_FALSE(a->focused_input().has_value());
}

TEST(AppAccess, TabsAndTheCoveringFlap) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "one\n", "first");
  r.write("b.txt", "new\n");
  auto a = open_app(r);
  paint(*a);
  ASSERT_TRUE(a->perform_access_action("git.screen.history", kPress));
  EXPECT_EQ(a->screen(), Screen::History);
  paint(*a);
  EXPECT_TRUE(find(tree(*a), "git.screen.history")->selected);

  // A narrow window with the flap held open: only the toggle and the list.
  a->set_screen(Screen::Changes);
  StateAccess::flap_override(*a) = app::FlapOverride::Open;
  paint(*a, 700, 800);
  AccessNode root = tree(*a);
  ASSERT_FALSE(root.children.empty());
  EXPECT_EQ(root.children[0].id, "git.navigation-toggle");
  EXPECT_EQ(root.children[0].name, "Hide repository navigation");
  EXPECT_EQ(find(root, "git.status"), nullptr);
  EXPECT_EQ(find(root, "git.screen.changes"), nullptr);
  EXPECT_EQ(find(root, "git.diff-layout"), nullptr);
  EXPECT_EQ(find(root, "git.hunk:0:0"), nullptr);
  EXPECT_EQ(find(root, "git.discard-file"), nullptr);
  EXPECT_NE(find(root, "git.change.open:Untracked:b.txt"), nullptr) << host::a11y::dump(root);
  EXPECT_NE(find(root, "git.commit-message"), nullptr);

  ASSERT_TRUE(a->perform_access_action("git.navigation-toggle", kPress));
  EXPECT_FALSE(a->flap_is_open());
}

// The tree describes the frame on the screen: its regions and what that frame
// showed as selected come from one paint, even when the state has moved on.
TEST(AppAccess, TreeDescribesTheFramePaintedLast) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "one\n", "first");
  r.write("a.txt", "two\n");
  auto a = open_app(r);
  paint(*a);
  a->set_screen(Screen::History);
  AccessNode root = tree(*a);
  EXPECT_TRUE(find(root, "git.screen.changes")->selected);
  EXPECT_NE(find(root, "git.change.open:Unstaged:a.txt"), nullptr);

  paint(*a);
  root = tree(*a);
  EXPECT_TRUE(find(root, "git.screen.history")->selected);
  EXPECT_EQ(find(root, "git.change.open:Unstaged:a.txt"), nullptr);
  ASSERT_FALSE(a->snapshot().commits.empty());
  EXPECT_TRUE(find(root, "git.commit:" + a->snapshot().commits[0].id)->selected);
}

TEST(AppAccess, HistoryRowsUpToTheLastVisibleOneIncludingThoseScrolledAway) {
  CleanEnv env;
  TempRepo r;
  for (int i = 0; i < 40; ++i) r.commit_file("f.txt", std::to_string(i) + "\n", "change " + std::to_string(i));
  auto a = open_app(r);
  a->set_screen(Screen::History);
  paint(*a);
  StateAccess::history_list_scroll(*a) = 1200;
  paint(*a);

  const AccessNode root = tree(*a);
  std::vector<const AccessNode*> rows;
  for (const auto& c : root.children)
    if (c.id.starts_with("git.commit:")) rows.push_back(&c);
  ASSERT_GT(rows.size(), 10u);
  ASSERT_LT(rows.size(), 40u);
  const Rect list = a->frame().history_list;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->id, "git.commit:" + a->snapshot().commits[i].id);
    const repo::CommitSummary& c = a->snapshot().commits[i];
    EXPECT_EQ(rows[i]->name, c.summary + " by Test User, " + c.relative_time);
  }
  EXPECT_LT(rows.front()->bounds.bottom, list.top);  // scrolled above the list
  EXPECT_TRUE(rows.back()->bounds.intersects(list));
  EXPECT_TRUE(rows[0]->selected);

  // A press on a row scrolled away brings it into view and selects it; it
  // must not land on the toolbar that is painted where the row would be.
  const std::size_t target = 3;
  ASSERT_TRUE(a->perform_access_action(rows[target]->id, kPress));
  EXPECT_EQ(a->selected_commit(), target);
  EXPECT_EQ(a->screen(), Screen::History);
  paint(*a);
  EXPECT_TRUE(a->frame().commit_rows[target].intersects(a->frame().history_list));
}

TEST(AppAccess, NoRepositoryPageOpensThroughItsNodes) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "one\n", "first");
  auto a = GitClientApp::without_repository("/nowhere/at/all");
  paint(*a);
  AccessNode root = tree(*a);
  EXPECT_EQ(root.description, "Open a repository");
  ASSERT_EQ(root.children.size(), 2u) << host::a11y::dump(root);
  EXPECT_EQ(root.children[0].id, "git.open-path");
  EXPECT_EQ(root.children[0].text->value, "/nowhere/at/all");
  EXPECT_EQ(root.children[1].id, "git.open-repository");

  ASSERT_TRUE(a->perform_access_action("git.open-path", kFocus));
  EXPECT_EQ(a->focused_input(), app::InputId::RepositoryPath);
  ASSERT_TRUE(a->perform_access_action("git.open-path", host::a11y::SetValue{r.str()}));
  ASSERT_TRUE(a->perform_access_action("git.open-repository", kPress));
  EXPECT_FALSE(a->no_repository());
  paint(*a);
  root = tree(*a);
  EXPECT_EQ(root.description, "Repository changes, history, branches and remotes");
  EXPECT_NE(find(root, "git.screen.changes"), nullptr);
}

// The bindings are the tree's actionable nodes: an automation host reads them
// and then acts by identifier, without a frame of its own to look at.
TEST(AppAccess, BindingsListWhatCanBeActedOnAndActingOnOneWorks) {
  CleanEnv env;
  TempRepo r;
  r.commit_file("a.txt", "one\n", "first");
  r.git({"branch", "feature"});
  auto a = open_app(r);
  a->set_screen(Screen::Branches);
  paint(*a);

  using host::a11y::ActionKind;
  const auto bindings = a->semantic_action_bindings();
  const auto binding = [&](const std::string& id) -> const host::a11y::SemanticBinding* {
    for (const auto& b : bindings)
      if (b.id == id) return &b;
    return nullptr;
  };
  const auto* checkout = binding("git.branch.checkout:feature");
  ASSERT_NE(checkout, nullptr);
  EXPECT_EQ(checkout->name, "Check out feature");
  EXPECT_EQ(checkout->actions, std::vector<ActionKind>{ActionKind::Press});
  const auto* name_input = binding("git.new-branch-name");
  ASSERT_NE(name_input, nullptr);
  EXPECT_EQ(name_input->actions,
            (std::vector<ActionKind>{ActionKind::Focus, ActionKind::SetValue, ActionKind::SetSelection}));
  // Every binding names a node of the tree, and only nodes with an action are bound.
  const AccessNode root = tree(*a);
  for (const auto& b : bindings) {
    const AccessNode* node = find(root, b.id);
    ASSERT_NE(node, nullptr) << b.id;
    EXPECT_TRUE(node->text.has_value() || node->is_pressable()) << b.id;
  }

  EXPECT_TRUE(a->perform_access_action("git.new-branch-name", host::a11y::SetValue{"topic"}));
  EXPECT_TRUE(a->perform_access_action("git.create-branch", kPress));
  EXPECT_EQ(head_branch(r), "topic");
}

// The toggle in the diff's header, pressed by its identifier: the view then
// shows the diff without white space changes, offers no hunk to stage or
// discard and says why, while whole files can still be staged.
TEST(AppAccess, IgnoringWhitespaceOffersFilesButNoHunks) {
  CleanEnv env;
  TempRepo r;
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
  r.commit_file("f.txt", text, "first");
  std::string changed = text;
  changed.replace(changed.find("line 3\n"), 7, "  line 3\n");
  changed.replace(changed.find("line 20\n"), 8, "line twenty\n");
  r.write("f.txt", changed);
  auto a = open_app(r);
  const auto paint_kept = [&](host::ui::RecordingScene& scene) {
    const auto theme = host::ui::Theme::dark();
    host::ui::FixedAdvanceText text_renderer;
    a->update();
    a->layout(Rect{0, 0, 1280, 800}, theme);
    a->paint(scene, text_renderer, {1280, 800}, theme);
  };
  host::ui::RecordingScene before;
  paint_kept(before);
  AccessNode root = tree(*a);
  ASSERT_NE(find(root, "git.ignore-whitespace"), nullptr) << host::a11y::dump(root);
  EXPECT_FALSE(find(root, "git.ignore-whitespace")->selected);
  EXPECT_NE(find(root, "git.hunk:1:0"), nullptr) << "two hunks with white space";
  const float whole_height = a->frame().diff_content_height;

  ASSERT_TRUE(a->perform_access_action("git.ignore-whitespace", kPress));
  host::ui::RecordingScene after;
  paint_kept(after);
  EXPECT_TRUE(settings::read_settings(a->document()).ignore_whitespace);
  root = tree(*a);
  EXPECT_TRUE(find(root, "git.ignore-whitespace")->selected);
  EXPECT_TRUE(a->frame().hunk_buttons.empty());
  EXPECT_EQ(find(root, "git.hunk:0:0"), nullptr);
  EXPECT_NE(after.find_text(draw::kWhitespaceIgnoredNote), nullptr);
  EXPECT_LT(a->frame().diff_content_height, whole_height) << "the white space change is not shown";
  ASSERT_NE(find(root, "git.discard-file"), nullptr);

  // Staging the file stages all of it, as `git add` does.
  ASSERT_TRUE(a->perform_access_action("git.change.Stage:Unstaged:f.txt", kPress));
  EXPECT_EQ(r.git({"diff", "--cached", "--stat"}), " f.txt | 4 ++--\n 1 file changed, 2 insertions(+), 2 deletions(-)\n");
  host::ui::RecordingScene staged;
  paint_kept(staged);
  EXPECT_TRUE(a->snapshot().has_diffs_ignoring_whitespace) << "loaded again for the new snapshot";
  EXPECT_TRUE(a->frame().hunk_buttons.empty());

  ASSERT_TRUE(a->perform_access_action("git.ignore-whitespace", kPress));
  host::ui::RecordingScene off;
  paint_kept(off);
  EXPECT_FALSE(a->frame().hunk_buttons.empty());
  EXPECT_EQ(off.find_text(draw::kWhitespaceIgnoredNote), nullptr);
}

}  // namespace
