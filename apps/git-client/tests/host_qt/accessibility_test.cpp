// The window's accessible interface as Qt's bridge sees it, on the offscreen
// platform: the application's nodes as children with names, roles, screen
// rectangles and states, actions that reach the application by identifier,
// text editing in UTF-16 offsets turned into the nodes' byte offsets, and
// children that follow the tree from frame to frame.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QTest>

#include <string>
#include <vector>

#include "host/qt/gui.hpp"
#include "host/qt/window.hpp"

namespace {

using host::a11y::AccessAction;
using host::a11y::AccessNode;
using host::a11y::Role;
using host::ui::Rect;

// The bounds are corners, not a size: the first test expects Rect{10, 10, 90, 40} to come out as
// an 80 by 30 rectangle whose top left is window point (10, 10).
AccessNode node(std::string id, std::string name, Role role, Rect bounds) {
  AccessNode n;
  n.id = std::move(id);
  n.name = std::move(name);
  n.role = role;
  n.bounds = bounds;
  return n;
}

// An application whose tree is set by the test and whose actions are
// recorded; text edits go into its one input.
class AccessApp final : public host::app::Application {
public:
  AccessApp() {
    AccessNode name = node("demo.name", "Name", Role::TextInput, Rect{10, 50, 210, 80});
    // "h" takes one byte and "é" two in UTF-8, so byte 3 is UTF-16 offset 2; the text test checks
    // exactly that conversion.
    name.text = host::a11y::TextState{"h\u00e9llo", "your name", 3, 3};  // caret after "hé"
    children = {node("demo.ok", "OK", Role::Button, Rect{10, 10, 90, 40}),
                node("demo.tab", "Second tab", Role::Tab, Rect{100, 10, 180, 40}), name};
    // Index 1 is the tab, so the state checks can find selected on the tab and not on the button.
    children[1].selected = true;
  }

  // The paint count is the tests' only clock: waiting for it to grow is how they know a frame has
  // run.
  void paint(host::ui::Scene&, host::ui::TextRenderer&, host::ui::Size, const host::ui::Theme&) override { ++paints; }

  // The tree is rebuilt from `children` on every call, so a test changes `children` and then waits
  // for a frame before it looks at the bridge again.
  std::optional<AccessNode> access_tree() override {
    AccessNode root;
    root.name = "Demo window";
    root.description = "What the demo shows";
    root.role = Role::Window;
    return std::move(root).with_children(children);
  }

  // Every action is recorded before the lookup, unknown identifiers included. An identifier with
  // no child returns false, and duplicate identifiers resolve to the last match. Only SetValue and
  // SetSelection change state, and only on nodes with text; press and focus are only recorded.
  bool perform_access_action(std::string_view id, const AccessAction& action) override {
    actions.emplace_back(std::string(id), action);
    AccessNode* target = nullptr;
    for (auto& c : children)
      if (c.id == id) target = &c;
    if (!target) return false;
    if (const auto* v = std::get_if<host::a11y::SetValue>(&action); v && target->text) target->text->value = v->text;
    if (const auto* s = std::get_if<host::a11y::SetSelection>(&action); s && target->text) {
      target->text->anchor = s->anchor;
      target->text->caret = s->caret;
    }
    return true;
  }

  // The test edits these directly; they are the application's entire tree below the window.
  std::vector<AccessNode> children;
  std::vector<std::pair<std::string, AccessAction>> actions;
  int paints = 0;
};

class QtAccess : public testing::Test {
protected:
  // Runs once for the whole suite, before any fixture builds its window.
  static void SetUpTestSuite() { host::qt::ensure_gui(host::qt::Display::Headless); }

  // Waiting for the first paint means the bridge has seen a tree before the root interface is
  // queried.
  void SetUp() override {
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.paints > 0; }));
    root = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(root, nullptr);
  }

  // Any paint after the request counts. The loop waits for the count to grow, not for a specific
  // frame.
  void next_frame() {
    const int before = app.paints;
    window.request_frame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.paints > before; }));
  }

  // `window` is built from `app`, so `app` must be declared first. Members are constructed in
  // declaration order and destroyed in reverse, so `app` also outlives the window.
  AccessApp app;
  host::window::HostWindow window{app, host::ui::Theme::dark()};
  QAccessibleInterface* root = nullptr;
};

TEST_F(QtAccess, WindowListsTheApplicationsNodes) {
  // Assistive technology starts from the application and finds the window
  // among its children.
  EXPECT_EQ(window.accessibleRoot(), root);
  QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
  ASSERT_NE(application, nullptr);
  bool listed = false;
  // The window may be any one of the application's children, so every child is scanned instead of
  // checking a fixed index.
  for (int i = 0; i < application->childCount(); ++i) listed = listed || application->child(i) == root;
  EXPECT_TRUE(listed);
  EXPECT_EQ(root->parent(), application);

  EXPECT_EQ(root->role(), QAccessible::Window);
  EXPECT_EQ(root->text(QAccessible::Name), "Demo window");
  EXPECT_EQ(root->text(QAccessible::Description), "What the demo shows");
  ASSERT_EQ(root->childCount(), 3);

  // This table follows the order of `children`: TextInput maps to EditableText and Tab to PageTab.
  const struct {
    const char* name;
    QAccessible::Role role;
  } expected[] = {{"OK", QAccessible::Button}, {"Second tab", QAccessible::PageTab}, {"Name", QAccessible::EditableText}};
  for (int i = 0; i < 3; ++i) {
    QAccessibleInterface* child = root->child(i);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->isValid());
    EXPECT_EQ(child->text(QAccessible::Name), expected[i].name);
    EXPECT_EQ(child->role(), expected[i].role);
    EXPECT_EQ(root->indexOfChild(child), i);
    EXPECT_EQ(child->parent(), root);
    EXPECT_EQ(root->child(i), child);  // one stable interface per node
  }

  QAccessibleInterface* ok = root->child(0);
  // Rectangles are in global screen coordinates. The node's corners (10, 10) to (90, 40) are
  // mapped through the window's position.
  EXPECT_EQ(ok->rect(), QRect(window.mapToGlobal(QPoint(10, 10)), QSize(80, 30)));
  const QPoint inside_ok = window.mapToGlobal(QPoint(50, 20));
  // Point (50, 20) lies inside OK's 10..90 by 10..40 and left of the tab, which starts at x 100.
  EXPECT_EQ(root->childAt(inside_ok.x(), inside_ok.y()), ok);
  EXPECT_TRUE(root->child(1)->state().selectable);
  EXPECT_TRUE(root->child(1)->state().selected);
  EXPECT_FALSE(ok->state().selected);
  EXPECT_TRUE(root->child(2)->state().editable);
  EXPECT_EQ(root->child(2)->text(QAccessible::Value), "h\u00e9llo");
}

TEST_F(QtAccess, ActionsReachTheApplicationByIdentifier) {
  QAccessibleInterface* ok = root->child(0);
  ASSERT_NE(ok->actionInterface(), nullptr);
  // A button offers press and nothing else.
  EXPECT_EQ(ok->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  // The frame count is taken before the press so that the repaint it causes can be detected.
  const int frames = app.paints;
  ok->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_EQ(app.actions.size(), 1u);
  EXPECT_EQ(app.actions[0].first, "demo.ok");
  EXPECT_TRUE(host::a11y::is_press(app.actions[0].second));
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.paints > frames; }));  // the press repaints

  QAccessibleInterface* input = root->child(2);
  // A text input offers focus instead of press.
  EXPECT_EQ(input->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::setFocusAction()});
  input->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
  ASSERT_EQ(app.actions.size(), 2u);
  EXPECT_EQ(app.actions[1].first, "demo.name");
  EXPECT_TRUE(host::a11y::is_focus(app.actions[1].second));
}

TEST_F(QtAccess, TextOffsetsAreUtf16OnTheBridgeAndBytesInTheNode) {
  QAccessibleInterface* input = root->child(2);
  QAccessibleTextInterface* text = input->textInterface();
  QAccessibleEditableTextInterface* edit = input->editableTextInterface();
  ASSERT_NE(text, nullptr);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(root->child(0)->textInterface(), nullptr);  // a button has no text to edit

  // "héllo" is six bytes but five UTF-16 units.
  EXPECT_EQ(text->characterCount(), 5);
  EXPECT_EQ(text->cursorPosition(), 2);  // byte 3 is after two characters
  // UTF-16 range 1..3 covers "é" and "l", bytes 1..4 in the node.
  EXPECT_EQ(text->text(1, 3), "\u00e9l");

  // UTF-16 offset 2 is byte 3. "ü" adds two bytes, so the caret lands on byte 5.
  edit->insertText(2, "\u00fc");  // "hé" + "ü" + "llo"
  EXPECT_EQ(app.children[2].text->value, "h\u00e9\u00fcllo");
  EXPECT_EQ(app.children[2].text->caret, 5u);  // after the inserted character, in bytes

  // In "héüllo", UTF-16 offset 1 is byte 1 and offset 3 is byte 1+2+2 = 5.
  text->setSelection(0, 1, 3);
  EXPECT_EQ(app.children[2].text->anchor, 1u);
  EXPECT_EQ(app.children[2].text->caret, 5u);
  int start = -1, end = -1;
  // Reading the selection back turns bytes 1 and 5 into UTF-16 offsets 1 and 3 again.
  text->selection(0, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(1, 3));

  // Removes the one-unit "h", leaving the rest of the bytes intact.
  edit->deleteText(0, 1);
  EXPECT_EQ(app.children[2].text->value, "\u00e9\u00fcllo");
  // Setting Value replaces the whole string through SetValue.
  input->setText(QAccessible::Value, "plain");
  EXPECT_EQ(app.children[2].text->value, "plain");
}

TEST_F(QtAccess, ChildrenFollowTheTreeFromFrameToFrame) {
  QAccessibleInterface* ok = root->child(0);
  // Only the id is kept, because the interface pointer itself is gone once its node disappears.
  const QAccessible::Id ok_id = QAccessible::uniqueId(ok);
  QAccessibleInterface* tab = root->child(1);

  // The button goes, so the tab moves to index 0 and is renamed at the same time. A new node is
  // appended at the end.
  app.children.erase(app.children.begin());
  app.children.push_back(node("demo.later", "Later", Role::Button, Rect{10, 100, 90, 130}));
  app.children[0].name = "First tab";
  next_frame();

  ASSERT_EQ(root->childCount(), 3);
  EXPECT_EQ(QAccessible::accessibleInterface(ok_id), nullptr);  // the node went, and its interface with it
  // The tab keeps its interface even though both its index and its name changed.
  EXPECT_EQ(root->child(0), tab);                                // the tab kept its interface
  EXPECT_EQ(tab->text(QAccessible::Name), "First tab");
  EXPECT_EQ(root->child(2)->text(QAccessible::Name), "Later");

  const QAccessible::Id tab_id = QAccessible::uniqueId(tab);
  // An empty tree must also remove every child interface, the tab's included.
  app.children.clear();
  next_frame();
  EXPECT_EQ(root->childCount(), 0);
  EXPECT_EQ(QAccessible::accessibleInterface(tab_id), nullptr);
}

}  // namespace
