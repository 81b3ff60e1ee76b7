// Putting things back from the window: the notice's "Undo" button after a
// discard, the "Recently discarded" list, and the composer's "Amend" toggle
// and "Undo commit" button, painted into a recording scene and pressed where
// the frame put them, with the repository judged by git.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/git_client_app.hpp"
#include "host/a11y.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "repo/demo.hpp"
#include "support/app_state.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

using app::testing::StateAccess;

namespace {

using app::GitClientApp;
using host::ui::PointerEvent;
using host::ui::RecordingScene;
using host::ui::Rect;
using repo::ChangeArea;
using testsupport::ScopedEnv;
using testsupport::TempRepo;

// One dark theme is built on the first call and then shared, so the accent colour compared below
// is the one that was used for painting.
const host::ui::Theme& theme() {
  static const host::ui::Theme t = host::ui::Theme::dark();
  return t;
}

std::unique_ptr<GitClientApp> open_app(const TempRepo& r) {
  // GIT_CLIENT_REPO is set only while the app is being constructed.
  ScopedEnv repo("GIT_CLIENT_REPO", r.str().c_str());
  return std::make_unique<GitClientApp>();
}

std::unique_ptr<RecordingScene> paint(GitClientApp& a) {
  host::ui::FixedAdvanceText text;
  a.layout(Rect{0, 0, 1280, 800}, theme());
  StateAccess::frame(a).previous_frame.reset();
  auto scene = std::make_unique<RecordingScene>();
  a.paint(*scene, text, {1280, 800}, theme());
  return scene;
}

// An empty rectangle means the frame did not place that control. ASSERT_FALSE here returns only
// from this helper, not from the calling test.
void press(GitClientApp& a, const Rect& r) {
  ASSERT_FALSE(r.empty());
  PointerEvent e;
  e.kind = PointerEvent::Kind::Press;
  e.position = r.center();
  a.pointer(e);
}

// Only the direct children of the access tree's root are searched.
bool has_node(GitClientApp& a, const std::string& id) {
  const auto tree = a.access_tree();
  if (!tree) return false;
  for (const auto& child : tree->children)
    if (child.id == id) return true;
  return false;
}

TEST(UndoFrame, TheNoticeAfterADiscardOffersUndo) {
  testsupport::ClientEnvironment env;
  TempRepo r;
  r.commit_file("f.txt", "one\n");
  // The new content ends in a carriage return, so the restore is checked to bring back those exact
  // bytes.
  r.write("f.txt", "two\r\n");
  auto a = open_app(r);
  paint(*a);
  EXPECT_TRUE(a->frame().undo_button.empty());
  press(*a, a->frame().discard_file_button);  // asks
  press(*a, a->frame().discard_file_button);  // discards
  ASSERT_EQ(r.read("f.txt"), "one\n");

  auto scene = paint(*a);
  EXPECT_EQ(a->notice(), "Discarded f.txt");
  const auto* undo = scene->find_text("Undo");
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo->color, theme().palette.accent_color);
  // A point one pixel inside the label's origin must fall in undo_button, so the pressable area
  // covers the painted "Undo".
  EXPECT_TRUE(a->frame().undo_button.contains({undo->origin.x + 1, undo->origin.y + 1}));
  EXPECT_TRUE(has_node(*a, "git.notice.undo"));

  press(*a, a->frame().undo_button);
  EXPECT_EQ(r.read("f.txt"), "two\r\n");
  EXPECT_EQ(a->notice(), "Restored f.txt");
  paint(*a);
  EXPECT_TRUE(a->frame().undo_button.empty());
  EXPECT_FALSE(has_node(*a, "git.notice.undo"));

  // Another notice takes the offer away with it.
  r.write("f.txt", "three\n");
  // reload lets the app see the new edit before discard_file picks index 0 of the unstaged list.
  a->reload();
  a->discard_file(ChangeArea::Unstaged, 0);
  // A later notice replaces the discard notice, and undo_button is empty on the next paint.
  a->show_notice("something else");
  paint(*a);
  EXPECT_TRUE(a->frame().undo_button.empty());
}

TEST(UndoFrame, TheRecentlyDiscardedListOpensAndRestoresEach) {
  testsupport::ClientEnvironment env;
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.commit_file("b.txt", "b\n");
  r.write("a.txt", "A\n");
  r.write("b.txt", "B\n");
  auto a = open_app(r);
  paint(*a);
  EXPECT_TRUE(a->frame().undo.discarded_toggle.empty());  // nothing discarded yet

  // Index 0 is used twice because once a.txt is discarded, b.txt moves up to index 0.
  a->discard_file(ChangeArea::Unstaged, 0);
  a->discard_file(ChangeArea::Unstaged, 0);
  ASSERT_EQ(r.git({"status", "--porcelain"}), "");
  auto scene = paint(*a);
  ASSERT_NE(scene->find_text("Recently discarded"), nullptr);
  EXPECT_TRUE(a->frame().undo.discarded_rows.empty());  // closed

  press(*a, a->frame().undo.discarded_toggle);
  EXPECT_TRUE(a->discarded_list_open());
  scene = paint(*a);
  const auto& rows = a->frame().undo.discarded_rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].path, "b.txt");  // newest first
  EXPECT_EQ(rows[1].path, "a.txt");
  EXPECT_NE(scene->find_text("Restore"), nullptr);

  // rows[1] is a.txt, the older discard. Restoring it leaves b.txt still discarded.
  press(*a, rows[1].rect);
  EXPECT_EQ(r.read("a.txt"), "A\n");
  EXPECT_EQ(r.read("b.txt"), "b\n");
  EXPECT_EQ(a->notice(), "Restored a.txt");

  paint(*a);
  ASSERT_EQ(a->frame().undo.discarded_rows.size(), 1u);
  // The access id is built from the row's id, not from its position in the list.
  const std::string node = "git.discarded.restore:" + std::to_string(a->frame().undo.discarded_rows[0].id);
  ASSERT_TRUE(a->perform_access_action(node, host::a11y::Press{}));
  EXPECT_EQ(r.read("b.txt"), "B\n");
  paint(*a);
  // The toggle disappears once every discarded file has been restored.
  EXPECT_TRUE(a->frame().undo.discarded_toggle.empty());

  // The list outlives the window: a new one over the same repository reads it.
  r.write("a.txt", "again\n");
  a->reload();
  a->discard_file(ChangeArea::Unstaged, 0);
  // A second app opened on the same repository finds the discard made by the first one.
  auto reopened = open_app(r);
  ASSERT_EQ(reopened->discarded().size(), 1u);
  EXPECT_EQ(reopened->discarded()[0].path, "a.txt");
  reopened->toggle_discarded_list();
  paint(*reopened);
  press(*reopened, reopened->frame().undo.discarded_rows.at(0).rect);
  EXPECT_EQ(r.read("a.txt"), "again\n");
}

TEST(UndoFrame, TheComposerAmendsAndUndoesTheLastCommit) {
  testsupport::ClientEnvironment env;
  TempRepo r;
  const std::string first = r.commit_file("f.txt", "one\n", "first");
  r.commit_file("f.txt", "two\n", "second\n\nbody");
  auto a = open_app(r);
  // This draft has to come back when amend is switched off.
  a->input(app::InputId::CommitMessage).set_text("draft");
  paint(*a);

  // Switching amend on loads HEAD's full message, body included, into the field.
  press(*a, a->frame().undo.amend_toggle);
  ASSERT_TRUE(a->amending());
  EXPECT_EQ(a->input(app::InputId::CommitMessage).text(), "second\n\nbody");
  auto scene = paint(*a);
  EXPECT_NE(scene->find_text("Amend commit"), nullptr);
  // Off again: the draft comes back.
  press(*a, a->frame().undo.amend_toggle);
  EXPECT_FALSE(a->amending());
  EXPECT_EQ(a->input(app::InputId::CommitMessage).text(), "draft");

  press(*a, a->frame().undo.amend_toggle);
  a->input(app::InputId::CommitMessage).set_text("reworded");
  paint(*a);
  // Nothing is staged, yet the commit button is there: an amend may reword.
  const auto commit = std::ranges::find(a->frame().change_regions, draw::HitKind::Commit, &draw::HitRegion::kind);
  ASSERT_NE(commit, a->frame().change_regions.end());
  press(*a, commit->rect);
  // Subjects "reworded" then "first", with HEAD~1 equal to the first commit, show that the second
  // commit was replaced rather than followed by a new one.
  EXPECT_EQ(r.git({"log", "--format=%s", "HEAD"}), "reworded\nfirst\n");
  EXPECT_EQ(r.git({"rev-parse", "HEAD~1"}), first + "\n");
  EXPECT_FALSE(a->amending());

  a->set_screen(draw::Screen::Changes);
  paint(*a);
  press(*a, a->frame().undo.undo_commit_button);
  EXPECT_EQ(r.head_id(), first);
  // Undoing the commit keeps its change staged: f.txt at "two" against "one" at HEAD. The undone
  // commit's message returns to the field.
  EXPECT_EQ(r.git({"status", "--porcelain"}), "M  f.txt\n");
  EXPECT_EQ(a->input(app::InputId::CommitMessage).text(), "reworded");
  EXPECT_TRUE(a->notice() && a->notice()->starts_with("Undid commit "));

  // The root commit stays: the refusal is the notice.
  paint(*a);
  // HEAD is now the root commit, so this press refuses and HEAD stays put.
  press(*a, a->frame().undo.undo_commit_button);
  EXPECT_EQ(a->notice(), "cannot undo the root commit");
  EXPECT_EQ(r.head_id(), first);
}

TEST(UndoFrame, TheDemonstrationShowsNoneOfIt) {
  testsupport::ClientEnvironment env;
  // An app built from the demo snapshot with nullopt must leave every undo control at its default
  // value.
  GitClientApp a(repo::demo_snapshot(), std::nullopt);
  paint(a);
  EXPECT_EQ(a.frame().undo, draw::UndoControls{});
  EXPECT_TRUE(a.frame().undo_button.empty());
}

}  // namespace
