// The menus of commit, branch, tag and stash rows, driven as the window
// drives them (right presses, the menu keys, accessibility actions) over a
// real repository, with git judging what their entries did.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/git_client_app.hpp"
#include "app/row_menus.hpp"
#include "host/theme.hpp"
#include "support/app_state.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using app::GitClientApp;
using draw::MenuTarget;
using draw::Screen;
using host::ui::Key;
using host::ui::KeyEvent;
using host::ui::Point;
using host::ui::PointerButton;
using host::ui::PointerEvent;
using host::ui::Rect;
using testsupport::ScopedEnv;
using testsupport::TempRepo;

// Two commits on main, "topic" and tag "v1" at the first, one stash, and a
// remote to push to.
struct Fixture {
  testsupport::ClientEnvironment env;
  TempRepo origin{testsupport::Identity::Configured, testsupport::Bare::Yes};
  TempRepo r;
  std::string first;
  std::string second;
  host::ui::FixedAdvanceText text;
  std::unique_ptr<GitClientApp> app;

  Fixture() {
    first = r.commit_file("a.txt", "1\n", "first");
    second = r.commit_file("a.txt", "2\n", "second");
    r.git({"branch", "topic", first});
    r.git({"tag", "v1", first});
    r.write("a.txt", "3\n");
    r.git({"stash", "push", "-m", "wip"});
    r.git({"remote", "add", "origin", origin.str()});
    ScopedEnv repo("GIT_CLIENT_REPO", r.str().c_str());
    app = std::make_unique<GitClientApp>();
    paint();
  }

  void paint() {
    app->layout(Rect{0, 0, 1280, 800}, host::ui::Theme::dark());
    host::ui::RecordingScene scene;
    app->paint(scene, text, {1280, 800}, host::ui::Theme::dark());
  }
  void show(Screen screen) {
    app->set_screen(screen);
    paint();
  }
  void pointer(PointerEvent::Kind kind, Point at, PointerButton button = PointerButton::Left) {
    PointerEvent e;
    e.kind = kind;
    e.position = at;
    e.button = button;
    app->pointer(e);
    paint();
  }
  void right_press(const Rect& r) { pointer(PointerEvent::Kind::Press, r.center(), PointerButton::Right); }
  void key(Key k, bool shift = false) {
    KeyEvent e;
    e.key = k;
    e.modifiers.shift = shift;
    app->key(e);
    paint();
  }
  void type(const std::string& text_typed) {
    KeyEvent e;
    e.text = text_typed;
    app->key(e);
  }
  // The painted row of a branch, tag or stash.
  Rect row_of(const MenuTarget& target) {
    for (const auto& row : app->frame().menu_rows)
      if (row.target == target) return row.rect;
    ADD_FAILURE() << "no row for " << target.name << target.index;
    return {};
  }
  // Chooses the open menu's entry with this label by a press on it.
  void choose(std::string_view label) {
    const host::ui::PopupMenu* menu = app->row_menu();
    ASSERT_NE(menu, nullptr);
    for (std::size_t i = 0; i < menu->entries().size(); ++i)
      if (menu->shown_label(i) == label) return pointer(PointerEvent::Kind::Press, menu->entry_rect(i).center());
    FAIL() << "no entry " << label;
  }
};

// The open menu's entries: disabled ones marked "-", separators as "---".
std::string entries_of(const GitClientApp& a) {
  const host::ui::PopupMenu* menu = a.row_menu();
  if (menu == nullptr) return "(closed)";
  std::string out;
  for (const auto& entry : menu->entries()) {
    if (!out.empty()) out += "|";
    out += entry.separator ? "---" : (entry.enabled ? "" : "-") + entry.label;
  }
  return out;
}

TEST(RowMenus, ARightPressOpensTheMenuOfTheRowUnderIt) {
  Fixture f;
  f.show(Screen::History);
  ASSERT_GE(f.app->frame().commit_rows.size(), 2u);
  f.right_press(f.app->frame().commit_rows[1]);
  EXPECT_EQ(f.app->selected_commit(), 1u) << "the commit pressed is selected";
  EXPECT_EQ(f.app->row_menu_target(), (MenuTarget{MenuTarget::Kind::Commit, f.first, 0}));
  EXPECT_EQ(entries_of(*f.app),
            "Check out (detached)|Create branch here\u2026|Create tag here\u2026|---|Copy id|---|Revert|Cherry-pick");

  f.show(Screen::Branches);
  EXPECT_EQ(f.app->row_menu(), nullptr) << "another screen closes it";
  struct Case {
    MenuTarget target;
    std::string entries;
  };
  const std::vector<Case> cases = {
      {{MenuTarget::Kind::Branch, "main", 0},
       "-Check out|-Merge into main|Rename\u2026|-Delete|---|Set upstream\u2026|Push and track"},
      {{MenuTarget::Kind::Branch, "topic", 0},
       "Check out|Merge into main|Rename\u2026|Delete|---|Set upstream\u2026|Push and track"},
      {{MenuTarget::Kind::Tag, "v1", 0}, "Push|Delete"},
      {{MenuTarget::Kind::Stash, "", 0}, "Apply|Pop|Drop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    f.key(Key::Escape);
    f.right_press(f.row_of(c.target));
    EXPECT_EQ(f.app->row_menu_target(), c.target);
    EXPECT_EQ(entries_of(*f.app), c.entries);
  }
  // A press outside the menu closes it and acts on nothing else.
  const Rect& menu = f.app->row_menu()->rect();
  f.pointer(PointerEvent::Kind::Press, {menu.right + 40, menu.bottom + 40});
  EXPECT_EQ(f.app->row_menu(), nullptr);
  EXPECT_EQ(f.r.git({"stash", "list"}).empty(), false);
}

TEST(RowMenus, DestructiveEntriesAskFirstThenRun) {
  Fixture f;
  f.show(Screen::Branches);
  f.right_press(f.row_of({MenuTarget::Kind::Stash, "", 0}));
  f.choose("Drop");
  ASSERT_NE(f.app->row_menu(), nullptr) << "the first press only asks";
  EXPECT_FALSE(f.r.git({"stash", "list"}).empty());
  f.choose("Drop?");
  EXPECT_EQ(f.app->row_menu(), nullptr);
  EXPECT_EQ(f.r.git({"stash", "list"}), "");

  // From the keyboard: the menu key opens the menu of the row under the
  // pointer with its first entry lit; Delete is the fourth.
  f.pointer(PointerEvent::Kind::Move, f.row_of({MenuTarget::Kind::Branch, "topic", 0}).center(), PointerButton::None);
  f.key(Key::Menu);
  ASSERT_EQ(f.app->row_menu_target(), (MenuTarget{MenuTarget::Kind::Branch, "topic", 0}));
  EXPECT_EQ(f.app->row_menu()->highlighted(), 0u);
  for (int i = 0; i < 3; ++i) f.key(Key::Down);
  f.key(Key::Enter);
  EXPECT_EQ(f.app->row_menu()->asking(), 3u);
  EXPECT_FALSE(f.r.git({"branch", "--list", "topic"}).empty());
  f.key(Key::Enter);
  EXPECT_EQ(f.r.git({"branch", "--list", "topic"}), "");

  // Escape closes without running anything.
  f.pointer(PointerEvent::Kind::Move, {1, 1}, PointerButton::None);
  f.key(Key::F10, true);
  EXPECT_EQ(f.app->row_menu_target(), (MenuTarget{MenuTarget::Kind::Branch, "main", 0}))
      << "without a row under the pointer, the current branch's";
  f.key(Key::Escape);
  EXPECT_EQ(f.app->row_menu(), nullptr);
}

// With the cards filtered, the rows shown move up into other rows' places; a
// right press there opens the menu of the row shown there now.
TEST(RowMenus, AFilteredCardOpensTheMenuOfTheRowShown) {
  Fixture f;
  f.r.write("a.txt", "4\n");
  f.r.git({"stash", "push", "-m", "newer"});  // "wip" becomes stash@{1}
  f.app->reload();
  f.show(Screen::Branches);
  const Rect first_branch = f.row_of({MenuTarget::Kind::Branch, "main", 0});
  const Rect first_stash = f.row_of({MenuTarget::Kind::Stash, "", 0});
  ASSERT_LT(first_branch.top, f.row_of({MenuTarget::Kind::Branch, "topic", 0}).top);

  f.app->input(app::InputId::RefFilter).set_text("topic");
  f.paint();
  f.right_press(first_branch);
  EXPECT_EQ(f.app->row_menu_target(), (MenuTarget{MenuTarget::Kind::Branch, "topic", 0}));
  EXPECT_EQ(entries_of(*f.app), "Check out|Merge into main|Rename\u2026|Delete|---|Set upstream\u2026|Push and track");
  f.key(Key::Escape);
  f.right_press(first_stash);
  EXPECT_EQ(f.app->row_menu(), nullptr) << "no stash is called topic";

  f.app->input(app::InputId::RefFilter).set_text("wip");
  f.paint();
  f.right_press(first_stash);
  ASSERT_EQ(f.app->row_menu_target(), (MenuTarget{MenuTarget::Kind::Stash, "", 1}));
  f.choose("Drop");
  f.choose("Drop?");
  EXPECT_EQ(f.r.git({"stash", "list", "--format=%gs"}), "On main: newer\n") << "the stash shown went, not the first";

  // The keyboard's menu keys take the selected stash on this screen.
  f.app->input(app::InputId::RefFilter).set_text("");
  f.paint();
  f.pointer(PointerEvent::Kind::Move, {1, 1}, PointerButton::None);
  f.app->select_stash(0);
  f.key(Key::Menu);
  EXPECT_EQ(f.app->row_menu_target(), (MenuTarget{MenuTarget::Kind::Stash, "", 0}));
}

TEST(RowMenus, CopyIdPutsTheCommitsIdOnTheClipboard) {
  Fixture f;
  f.show(Screen::History);
  f.key(Key::F10, true);
  ASSERT_EQ(f.app->row_menu_target(), (MenuTarget{MenuTarget::Kind::Commit, f.second, 0}));
  f.choose("Copy id");
  EXPECT_EQ(app::testing::StateAccess::clipboard(*f.app).text(), f.second);
  EXPECT_EQ(f.app->row_menu(), nullptr);
}

TEST(RowMenus, NamingEntriesAskInAPromptWhoseAnswersMakeTheOperation) {
  Fixture f;
  f.show(Screen::History);
  f.right_press(f.app->frame().commit_rows[1]);
  f.choose("Create tag here\u2026");
  ASSERT_NE(f.app->prompt(), nullptr);
  EXPECT_EQ(f.app->row_menu(), nullptr);
  EXPECT_EQ(f.app->prompt()->title(), "Create tag at " + f.first.substr(0, 7));
  f.type("v2");
  f.key(Key::Tab);
  f.type("the second release");
  EXPECT_EQ(app::named_operation({app::NameRequest::Kind::TagAt, f.first}, f.app->prompt()->values()),
            app::GitClientOperation(app::operation::CreateTag{"v2", f.first, "the second release"}));
  f.key(Key::Enter);
  EXPECT_EQ(f.app->prompt(), nullptr);

  // Escape drops the prompt and changes nothing.
  f.right_press(f.app->frame().commit_rows[0]);
  f.choose("Create branch here\u2026");
  f.type("never");
  f.key(Key::Escape);
  EXPECT_EQ(f.app->prompt(), nullptr);
  EXPECT_EQ(f.r.git({"branch", "--list", "never"}), "");

  // What each prompt suggests and what its answers become, trimmed.
  using Kind = app::NameRequest::Kind;
  namespace op = app::operation;
  struct Case {
    app::NameRequest request;
    std::vector<std::string> suggested;
    std::vector<std::string> answers;
    app::GitClientOperation expected;
  };
  const std::vector<Case> cases = {
      {{Kind::BranchAt, f.second}, {""}, {" feature "}, op::CreateBranchAt{"feature", f.second}},
      {{Kind::TagAt, f.first}, {"", ""}, {"v3", ""}, op::CreateTag{"v3", f.first, ""}},
      {{Kind::RenameBranch, "topic"}, {"topic"}, {"renamed"}, op::RenameBranch{"topic", "renamed"}},
      {{Kind::SetUpstream, "topic"}, {"origin/topic"}, {""}, op::SetUpstream{"topic", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(app::debug_text(c.expected));
    const host::ui::Prompt prompt = app::name_prompt(c.request, f.app->snapshot());
    EXPECT_EQ(prompt.values(), c.suggested);
    EXPECT_EQ(app::named_operation(c.request, c.answers), c.expected);
  }
}

TEST(RowMenus, AutomationReachesEveryEntryThroughTheAccessibilityTree) {
  Fixture f;
  f.show(Screen::History);
  const std::string row = "git.commit:" + f.first;
  const auto bindings = f.app->semantic_action_bindings();
  const auto binding = std::ranges::find(bindings, row, &host::a11y::SemanticBinding::id);
  ASSERT_NE(binding, bindings.end());
  EXPECT_EQ(binding->actions, (std::vector{host::a11y::ActionKind::Press, host::a11y::ActionKind::ShowMenu}));

  EXPECT_TRUE(f.app->perform_access_action(row, host::a11y::ShowMenu{}));
  f.paint();
  ASSERT_EQ(f.app->row_menu_target(), (MenuTarget{MenuTarget::Kind::Commit, f.first, 0}));
  const auto tree = f.app->access_tree();
  ASSERT_TRUE(tree);
  const host::a11y::AccessNode* menu = host::a11y::find_node(*tree, "git.menu");
  ASSERT_NE(menu, nullptr) << host::a11y::dump(*tree);
  EXPECT_EQ(menu->role, host::a11y::Role::Menu);
  EXPECT_EQ(menu->children.size(), 6u) << host::a11y::dump(*menu);
  EXPECT_TRUE(f.app->perform_access_action("git.menu:4", host::a11y::Press{}));  // Copy id
  EXPECT_EQ(app::testing::StateAccess::clipboard(*f.app).text(), f.first);

  // The rows of the branches screen, which have no press of their own, open
  // their menu on a press.
  f.show(Screen::Branches);
  EXPECT_TRUE(f.app->perform_access_action("git.tag:v1", host::a11y::Press{}));
  f.paint();
  EXPECT_EQ(f.app->row_menu_target(), (MenuTarget{MenuTarget::Kind::Tag, "v1", 0}));
  // A stash row's press selects the stash (and closes the other menu); its
  // menu is the node's other action.
  EXPECT_TRUE(f.app->perform_access_action("git.stash:0", host::a11y::Press{}));
  f.paint();
  EXPECT_EQ(f.app->row_menu(), nullptr);
  ASSERT_NE(f.app->selected_stash(), nullptr);
  EXPECT_TRUE(f.app->perform_access_action("git.stash:0", host::a11y::ShowMenu{}));
  f.paint();
  EXPECT_EQ(f.app->row_menu_target(), (MenuTarget{MenuTarget::Kind::Stash, "", 0}));
  EXPECT_TRUE(f.app->perform_access_action("git.menu:2", host::a11y::Press{}));  // Drop, which asks
  EXPECT_TRUE(f.app->perform_access_action("git.menu:2", host::a11y::Press{}));
  EXPECT_EQ(f.r.git({"stash", "list"}), "");
}

}  // namespace
