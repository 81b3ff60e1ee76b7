// The repositories opened lately: remembered by every way a repository is
// opened, listed on the page without a repository, and opened from there.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/git_client_app.hpp"
#include "host/persist.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "settings/recent.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using app::GitClientApp;
using host::ui::PointerEvent;
using host::ui::Rect;
using host::ui::RecordingScene;
using testsupport::ScopedEnv;
using testsupport::TempRepo;
using Paths = std::vector<std::string>;

using CleanEnv = testsupport::ClientEnvironment;

// Tests that every way of opening a repository records it once in a shared persisted document's
// recent list, most recent first, and that the no-repository page lists those entries and opens
// them. Each app writes to that list only once `set_document` attaches the document. The page
// shows the entries as rows below the path row and dims folders that no longer exist. Each row is
// also exposed as an accessible button. The folder chooser button appears only when a chooser
// callback is installed. `paint` lays out and draws the app, and the tests call it before they
// read `frame()` rectangles or press anything.
std::string real_path(const fs::path& p) { return fs::canonical(p).string(); }

// Layout runs before paint with the same rectangle and dark theme, so `frame()` reflects this
// size. Each call records into a fresh scene with fixed-advance text.
std::unique_ptr<RecordingScene> paint(GitClientApp& a, float width = 1280, float height = 800) {
  host::ui::FixedAdvanceText text;
  a.layout(Rect{0, 0, width, height}, host::ui::Theme::dark());
  auto scene = std::make_unique<RecordingScene>();
  a.paint(*scene, text, {width, height}, host::ui::Theme::dark());
  return scene;
}

// Sends only a press at the rectangle's centre with no release, so buttons are expected to act on
// the press alone.
void press_at(GitClientApp& a, const Rect& r) {
  PointerEvent e;
  e.kind = PointerEvent::Kind::Press;
  e.position = r.center();
  a.pointer(e);
}

TEST(RecentRepositories, EveryOpenedRepositoryIsRememberedOnce) {
  CleanEnv env;
  TempRepo first, second;
  first.commit_file("a.txt", "a\n");
  second.commit_file("b.txt", "b\n");
  fs::create_directories(second.path() / "sub");
  // One document is shared by every app in this test, so the recent list builds up across them.
  auto document = std::make_shared<host::persist::Document>();

  // The repository the window starts on, once the document is there.
  {
    ScopedEnv repo("GIT_CLIENT_REPO", first.str().c_str());
    GitClientApp started;
    ASSERT_FALSE(started.no_repository());
    // The repository is already open before the document arrives, and the check below shows that
    // attaching the document records it.
    started.set_document(document);
  }
  // Entries are compared as canonical paths, so symlinked temporary directories still match.
  EXPECT_EQ(settings::read_recent(*document), (Paths{real_path(first.path())}));

  const fs::path plain = testsupport::make_temp_dir("plain");
  auto a = GitClientApp::without_repository("");
  a->set_document(document);
  // A folder that is no repository is not remembered; a folder inside one
  // stands for its work tree.
  a->input(app::InputId::RepositoryPath).set_text(plain.string());
  a->open_repository_from_input();
  EXPECT_TRUE(a->no_repository());
  a->input(app::InputId::RepositoryPath).set_text((second.path() / "sub").string());
  a->open_repository_from_input();
  ASSERT_FALSE(a->no_repository());
  // The plain folder added nothing, and `sub` was stored as its work tree root, placed ahead of
  // `first`.
  EXPECT_EQ(settings::read_recent(*document), (Paths{real_path(second.path()), real_path(first.path())}));

  // `first` plus "/." canonicalizes to the stored path, so the entry moves to the front and the
  // list stays at two.
  a->input(app::InputId::RepositoryPath).set_text(first.str() + "/.");
  a->open_repository_from_input();
  EXPECT_EQ(settings::read_recent(*document), (Paths{real_path(first.path()), real_path(second.path())}));

  // The demonstration repository is none of the user's.
  ScopedEnv sample("GIT_CLIENT_SAMPLE", "1");
  GitClientApp demo;
  demo.set_document(document);
  // Opening the sample repository leaves the count at two.
  EXPECT_EQ(settings::read_recent(*document).size(), 2u);
}

TEST(RecentRepositories, WelcomeCardListsThemAndARowOpensItsRepository) {
  CleanEnv env;
  TempRepo kept;
  kept.commit_file("a.txt", "a\n");
  kept.write("new.txt", "new\n");
  const fs::path gone_parent = testsupport::make_temp_dir("gone");
  const fs::path gone = gone_parent / "vanished-project";
  fs::create_directories(gone);
  auto document = std::make_shared<host::persist::Document>();
  ASSERT_TRUE(settings::remember_recent(*document, kept.path()));
  ASSERT_TRUE(settings::remember_recent(*document, gone));
  // The folder is deleted after it was remembered, so its entry stays in the list while nothing
  // exists on disk.
  fs::remove_all(gone);

  auto a = GitClientApp::without_repository("");
  a->set_document(document);
  const auto scene = paint(*a);
  // `gone` was remembered last, so it comes first.
  ASSERT_EQ(a->frame().recent_rows.size(), 2u);
  // Below the path row, most recent first.
  EXPECT_GT(a->frame().recent_rows[0].top, a->frame().open_button.bottom);
  EXPECT_LT(a->frame().recent_rows[0].bottom, a->frame().recent_rows[1].top);
  const auto* gone_name = scene->find_text("vanished-project");
  const auto* kept_name = scene->find_text(kept.path().filename().string());
  ASSERT_NE(gone_name, nullptr);
  ASSERT_NE(kept_name, nullptr);
  // The name's origin, nudged one unit down, falls inside the first row, which ties the text to
  // that row.
  EXPECT_TRUE(a->frame().recent_rows[0].contains({gone_name->origin.x, gone_name->origin.y + 1}));
  EXPECT_NE(scene->find_text(real_path(kept.path())), nullptr);
  // The folder that is gone is dimmed.
  EXPECT_LT(gone_name->color.a, kept_name->color.a);

  // Each row is a button for assistive technology too.
  const auto tree = a->access_tree();
  ASSERT_TRUE(tree);
  std::vector<std::string> ids;
  for (const auto& child : tree->children) ids.push_back(child.id);
  // The id uses the plain path because `fs::canonical` throws for a path that no longer exists,
  // while `kept_id` uses the canonical form.
  const std::string gone_id = "git.recent-repository:" + gone.string();
  const std::string kept_id = "git.recent-repository:" + real_path(kept.path());
  // The path field and open button come first, followed by the rows in list order.
  EXPECT_EQ(ids, (std::vector<std::string>{"git.open-path", "git.open-repository", gone_id, kept_id}));

  // Pressing the one that is gone says so, as a typed path would.
  press_at(*a, a->frame().recent_rows[0]);
  EXPECT_TRUE(a->no_repository());
  EXPECT_EQ(a->notice(), "No git repository at " + gone.string());

  // The accessible press opens the other.
  (void)paint(*a);
  ASSERT_TRUE(a->perform_access_action(kept_id, host::a11y::AccessAction{host::a11y::Press{}}));
  ASSERT_FALSE(a->no_repository());
  EXPECT_FALSE(a->notice());
  // `new.txt` was written but never committed, so the opened repository shows it as untracked.
  ASSERT_EQ(a->snapshot().untracked.size(), 1u);
  EXPECT_EQ(a->snapshot().untracked.front().path, "new.txt");
  EXPECT_EQ(settings::read_recent(*document).front(), real_path(kept.path()));
}

TEST(RecentRepositories, TheFolderChooserIsOfferedOnlyWhenThereIsOne) {
  CleanEnv env;
  // No chooser is installed, so no chooser button is laid out.
  auto a = GitClientApp::without_repository("/some/where");
  (void)paint(*a);
  EXPECT_TRUE(a->frame().choose_folder_button.empty());
  // Saved so the later layout, which has a chooser, can be shown to narrow the input.
  const Rect wide_input = a->frame().repository_path_input;
  // Without a chooser the typed path still opens.
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  a->input(app::InputId::RepositoryPath).set_text(r.str());
  press_at(*a, a->frame().open_button);
  EXPECT_FALSE(a->no_repository());

  auto b = GitClientApp::without_repository("");
  int asked = 0;
  b->set_folder_chooser([&] { ++asked; });
  const auto scene = paint(*b);
  ASSERT_FALSE(b->frame().choose_folder_button.empty());
  EXPECT_NE(scene->find_text("Open\u2026"), nullptr);
  EXPECT_LT(b->frame().repository_path_input.right, wide_input.right);
  // From left to right: path input, chooser button, open button.
  EXPECT_LE(b->frame().repository_path_input.right, b->frame().choose_folder_button.left);
  EXPECT_LE(b->frame().choose_folder_button.right, b->frame().open_button.left);
  press_at(*b, b->frame().choose_folder_button);
  EXPECT_EQ(asked, 1);
  // The accessible action reaches the same callback as the pointer press.
  ASSERT_TRUE(b->perform_access_action("git.choose-folder", host::a11y::AccessAction{host::a11y::Press{}}));
  EXPECT_EQ(asked, 2);
}

}  // namespace
