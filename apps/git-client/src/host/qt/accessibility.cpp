/*
 * Exposes the application's accessibility tree to Qt's accessibility framework. AccessBridge takes
 * a snapshot of the tree from the application and indexes every node under a unique string key,
 * with its path of child indices and its parent's key. It hands out one registered NodeAccessible
 * per key, and that object looks its node up again on every query. WindowAccessible, made by the
 * installed factory for each HostWindow, is the root and reaches the bridge through a weak
 * pointer. Actions go through perform, which asks the application, rebuilds at once and repaints;
 * after_paint compares each new snapshot with the last announced one and sends Qt events for the
 * differences.
 */
#include "host/qt/accessibility.hpp"

#include <QGuiApplication>
#include <QWindow>

#include <cmath>
#include <mutex>

#include "host/qt/window.hpp"

namespace host::qt {

using a11y::AccessNode;
using a11y::Role;

namespace {

QString qstr(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Offsets cross the bridge in UTF-16 units; the nodes count UTF-8 bytes.
int utf16_offset(const std::string& text, std::size_t byte) {
  // Counts the UTF-16 units in the first `byte` bytes: in "é" (two bytes, one unit), byte 2 gives
  // 1.
  byte = std::min(byte, text.size());
  return static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(byte)).size());
}
std::size_t byte_offset(const std::string& text, int utf16) {
  const QString q = qstr(text);
  // The inverse of utf16_offset: it clamps to the text's length, then measures the UTF-8 length of
  // that prefix, so for "éa", unit 1 gives byte 2.
  const int clamped = std::clamp(utf16, 0, static_cast<int>(q.size()));
  return static_cast<std::size_t>(q.left(clamped).toUtf8().size());
}

QAccessible::Role qt_role(Role role) {
  switch (role) {
    case Role::Window: return QAccessible::Window;
    case Role::Group: return QAccessible::Grouping;
    case Role::Button: return QAccessible::Button;
    case Role::Tab: return QAccessible::PageTab;
    case Role::ListItem: return QAccessible::ListItem;
    case Role::TextInput: return QAccessible::EditableText;
    case Role::Status: return QAccessible::StatusBar;
    case Role::Menu: return QAccessible::PopupMenu;
    case Role::MenuItem: return QAccessible::MenuItem;
  }
  // Reached only for a value outside the enumerators; it is answered as a plain grouping.
  return QAccessible::Grouping;
}

// Yields null for any other object, so window_factory creates nothing for it.
host::window::HostWindow* host_window(QObject* object) { return dynamic_cast<host::window::HostWindow*>(object); }

// One node of the application's tree, found again by its key on every call:
// the tree is rebuilt each frame, the interface lives as long as the key.
class NodeAccessible final : public QAccessibleInterface,
                             public QAccessibleActionInterface,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
  // Holds only the key, never a node pointer, because each rebuild replaces the nodes.
  NodeAccessible(AccessBridge& bridge, std::string key) : bridge_(bridge), key_(std::move(key)) {}

  [[nodiscard]] const std::string& key() const { return key_; }
  // A node being announced as gone still answers, as the last thing it does.
  void retire() { retiring_ = true; }

  // Valid while the key still resolves in the current tree, or while the node is being announced
  // as destroyed.
  bool isValid() const override { return retiring_ || node() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return &bridge_.window(); }

  // Checks only direct children, in order, and returns the first whose screen rectangle contains
  // the point, without descending further.
  QAccessibleInterface* childAt(int x, int y) const override {
    for (const std::string& k : bridge_.child_keys(key_)) {
      const AccessNode* child = bridge_.node(k);
      if (child && bridge_.to_screen(child->bounds).contains(x, y)) return bridge_.interface_for(k);
    }
    return nullptr;
  }
  QAccessibleInterface* parent() const override {
    const auto parent = bridge_.parent_key(key_);
    // Top-level nodes record "" as their parent, and unknown keys have none; both answer with the
    // window.
    if (!parent || parent->empty()) return bridge_.window_interface();
    return bridge_.interface_for(*parent);
  }
  QAccessibleInterface* child(int index) const override {
    const auto& keys = bridge_.child_keys(key_);
    if (index < 0 || static_cast<std::size_t>(index) >= keys.size()) return nullptr;
    return bridge_.interface_for(keys[static_cast<std::size_t>(index)]);
  }
  int childCount() const override { return static_cast<int>(bridge_.child_keys(key_).size()); }
  int indexOfChild(const QAccessibleInterface* iface) const override;

  QString text(QAccessible::Text t) const override {
    const AccessNode* n = node();
    if (!n) return {};
    switch (t) {
      case QAccessible::Name: return qstr(n->name);
      // A text node with no description offers its placeholder instead.
      case QAccessible::Description: return qstr(n->description.empty() && n->text ? n->text->placeholder : n->description);
      case QAccessible::Value: return n->text ? qstr(n->text->value) : QString();
      default: return {};
    }
  }
  void setText(QAccessible::Text t, const QString& text) override {
    // Assistive technology sets values only on inputs, as a SetValue action through the bridge.
    if (t == QAccessible::Value && is_input()) bridge_.perform(key_, a11y::SetValue{text.toStdString()});
  }
  QRect rect() const override {
    const AccessNode* n = node();
    return n ? bridge_.to_screen(n->bounds) : QRect();
  }
  QAccessible::Role role() const override {
    const AccessNode* n = node();
    return n ? qt_role(n->role) : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    const AccessNode* n = node();
    if (!n) {
      s.invisible = true;
      return s;
    }
    // A node counts as offscreen when its screen rectangle misses the window's screen rectangle.
    const QRect window_rect(bridge_.window().mapToGlobal(QPoint(0, 0)), bridge_.window().size());
    s.offscreen = !window_rect.intersects(bridge_.to_screen(n->bounds));
    // Only text inputs claim to be focusable, editable or to hold selectable text.
    s.focusable = n->role == Role::TextInput;
    s.focused = n->focused;
    s.editable = n->role == Role::TextInput;
    s.selectable = n->role == Role::Tab || n->role == Role::ListItem;
    s.selected = n->selected;
    s.selectableText = n->role == Role::TextInput;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    switch (type) {
      case QAccessible::ActionInterface: return static_cast<QAccessibleActionInterface*>(this);
      // Every node offers actions, but only nodes with text state offer the text interfaces.
      case QAccessible::TextInterface: return is_input() ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
      case QAccessible::EditableTextInterface:
        return is_input() ? static_cast<QAccessibleEditableTextInterface*>(this) : nullptr;
      default: return nullptr;
    }
  }

  // --- actions
  QStringList actionNames() const override {
    const AccessNode* n = node();
    if (!n) return {};
    // Inputs offer only focus; pressable nodes add "show menu" when they have a menu.
    if (n->role == Role::TextInput) return {setFocusAction()};
    if (n->is_pressable() && n->has_menu) return {pressAction(), showMenuAction()};
    if (n->is_pressable()) return {pressAction()};
    return {};
  }
  void doAction(const QString& name) override {
    if (name == pressAction()) bridge_.perform(key_, a11y::Press{});
    else if (name == setFocusAction()) bridge_.perform(key_, a11y::Focus{});
    else if (name == showMenuAction()) bridge_.perform(key_, a11y::ShowMenu{});
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // --- text, for inputs
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    const auto* t = text_state();
    // Only selection 0 exists, and a collapsed caret reports no selection. The ends are ordered so
    // start <= end, whichever of caret and anchor comes first.
    if (!t || index != 0 || t->caret == t->anchor) return;
    *start = utf16_offset(t->value, std::min(t->caret, t->anchor));
    *end = utf16_offset(t->value, std::max(t->caret, t->anchor));
  }
  int selectionCount() const override {
    const auto* t = text_state();
    return t && t->caret != t->anchor ? 1 : 0;
  }
  void addSelection(int start, int end) override { select(start, end); }
  // Dropping the selection collapses it to the current caret.
  void removeSelection(int) override { setCursorPosition(cursorPosition()); }
  void setSelection(int, int start, int end) override { select(start, end); }
  int cursorPosition() const override {
    const auto* t = text_state();
    return t ? utf16_offset(t->value, t->caret) : 0;
  }
  void setCursorPosition(int position) override { select(position, position); }
  QString text(int start, int end) const override {
    const auto* t = text_state();
    if (!t) return {};
    const QString all = qstr(t->value);
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    // A negative end means the end of the text, and end is kept between start and the length.
    end = std::clamp(end < 0 ? static_cast<int>(all.size()) : end, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override {
    const auto* t = text_state();
    return t ? static_cast<int>(qstr(t->value).size()) : 0;
  }
  // Glyph positions belong to the painter; the field's rectangle is the
  // closest honest answer.
  QRect characterRect(int) const override { return rect(); }
  // -1 reports that no offset is known for the point.
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = 0;
    *end = std::max(characterCount(), offset);
    return {};
  }

  void deleteText(int start, int end) override { replaceText(start, end, QString()); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  // Splices in UTF-16, then puts the caret just after the inserted text, measured in the new
  // value's bytes. For "ab", replaceText(1, 1, "é") gives "aéb" with the caret at unit 2, which is
  // byte 3. The selection is set only if the application handled the new value, and by then
  // perform has rebuilt the tree.
  void replaceText(int start, int end, const QString& text) override {
    const auto* t = text_state();
    if (!t) return;
    QString all = qstr(t->value);
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    end = std::clamp(end, start, static_cast<int>(all.size()));
    all.replace(start, end - start, text);
    const std::string value = all.toStdString();
    const std::size_t caret = byte_offset(value, start + static_cast<int>(text.size()));
    if (bridge_.perform(key_, a11y::SetValue{value})) bridge_.perform(key_, a11y::SetSelection{caret, caret});
  }

private:
  // Each lookup goes through the bridge, which builds the tree first if there is none yet.
  [[nodiscard]] const AccessNode* node() const { return bridge_.node(key_); }
  [[nodiscard]] bool is_input() const {
    const AccessNode* n = node();
    return n && n->text.has_value();
  }
  [[nodiscard]] const a11y::TextState* text_state() const {
    const AccessNode* n = node();
    return n && n->text ? &*n->text : nullptr;
  }
  void select(int start, int end) {
    const auto* t = text_state();
    if (!t) return;
    // Converts UTF-16 positions to byte offsets of the value the node holds now.
    bridge_.perform(key_, a11y::SetSelection{byte_offset(t->value, start), byte_offset(t->value, end)});
  }

  AccessBridge& bridge_;
  std::string key_;
  bool retiring_ = false;
};

int NodeAccessible::indexOfChild(const QAccessibleInterface* iface) const {
  // Only NodeAccessible interfaces can be children, matched by key.
  const auto* other = dynamic_cast<const NodeAccessible*>(iface);
  if (!other) return -1;
  const auto& keys = bridge_.child_keys(key_);
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == other->key()) return static_cast<int>(i);
  return -1;
}

// The window itself: the root of the tree, named and described by the
// application, with the nodes as its children.
class WindowAccessible final : public QAccessibleInterface {
public:
  // The bridge is held weakly: the window's own destructor may still ask
  // about it after the HostWindow part of it is gone.
  explicit WindowAccessible(host::window::HostWindow& window)
      : window_(&window), bridge_(window.access_bridge_ref()) {}

  // Valid only while the bridge still exists.
  bool isValid() const override { return bridge() != nullptr; }
  QObject* object() const override { return window_; }
  QWindow* window() const override { return window_; }

  QAccessibleInterface* childAt(int x, int y) const override {
    AccessBridge* b = bridge();
    if (!b) return nullptr;
    // The empty key names the root, so these are the top-level nodes.
    for (const std::string& k : b->child_keys({})) {
      const AccessNode* child = b->node(k);
      if (child && b->to_screen(child->bounds).contains(x, y)) return b->interface_for(k);
    }
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    AccessBridge* b = bridge();
    if (!b) return nullptr;
    const auto key = b->focused_key();
    return key ? b->interface_for(*key) : nullptr;
  }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
  QAccessibleInterface* child(int index) const override {
    AccessBridge* b = bridge();
    if (!b) return nullptr;
    const auto& keys = b->child_keys({});
    if (index < 0 || static_cast<std::size_t>(index) >= keys.size()) return nullptr;
    return b->interface_for(keys[static_cast<std::size_t>(index)]);
  }
  int childCount() const override {
    AccessBridge* b = bridge();
    return b ? static_cast<int>(b->child_keys({}).size()) : 0;
  }
  int indexOfChild(const QAccessibleInterface* iface) const override {
    AccessBridge* b = bridge();
    const auto* node = dynamic_cast<const NodeAccessible*>(iface);
    if (!b || !node) return -1;
    const auto& keys = b->child_keys({});
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == node->key()) return static_cast<int>(i);
    return -1;
  }
  QString text(QAccessible::Text t) const override {
    AccessBridge* b = bridge();
    if (!b) return {};
    if (t == QAccessible::Name) {
      const std::string& name = b->root().name;
      // An unnamed root falls back to the window's title.
      return name.empty() ? window_->title() : qstr(name);
    }
    if (t == QAccessible::Description) return qstr(b->root().description);
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!bridge()) return {};
    return QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size());
  }
  QAccessible::Role role() const override { return QAccessible::Window; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!bridge()) {
      s.invisible = true;
      return s;
    }
    s.active = window_->isActive();
    // Active and focused both follow whether the window is active.
    s.focused = window_->isActive();
    s.invisible = !window_->isVisible();
    return s;
  }

private:
  [[nodiscard]] AccessBridge* bridge() const { return bridge_.lock().get(); }
  host::window::HostWindow* window_;
  std::weak_ptr<AccessBridge> bridge_;
};

QAccessibleInterface* window_factory(const QString&, QObject* object) {
  if (auto* w = host_window(object)) return new WindowAccessible(*w);
  return nullptr;
}

}  // namespace

void install_accessibility_factory() {
  // Installs the factory once, however often and from however many threads this is called.
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(window_factory); });
}

AccessBridge::AccessBridge(QWindow& window, app::Application& application, std::function<void()> repaint)
    : window_(window), application_(application), repaint_(std::move(repaint)) {}

AccessBridge::~AccessBridge() {
  // Unregisters every interface still held; the bridge alone keeps their ids.
  for (const auto& [key, id] : interfaces_) QAccessible::deleteAccessibleInterface(id);
}

QRect AccessBridge::to_screen(const ui::Rect& r) const {
  const QPoint origin = window_.mapToGlobal(QPoint(0, 0));
  // Rounds outward so fractional bounds are fully covered: left 10.5 and right 20.2 become 10 and
  // 21, a width of 11. Reversed edges give a zero size.
  const int left = static_cast<int>(std::floor(r.left)), top = static_cast<int>(std::floor(r.top));
  const int right = static_cast<int>(std::ceil(r.right)), bottom = static_cast<int>(std::ceil(r.bottom));
  return {origin + QPoint(left, top), QSize(std::max(right - left, 0), std::max(bottom - top, 0))};
}

QAccessibleInterface* AccessBridge::window_interface() const { return QAccessible::queryAccessibleInterface(&window_); }

void AccessBridge::index_children(const AccessNode& node, const std::string& key, std::vector<std::size_t>& path,
                                  std::unordered_map<std::string, int>& seen) {
  // Walks depth-first. `path` holds the child indices from the root down to the current node, and
  // each entry records that path and its parent's key.
  std::vector<std::string> kids;
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const AccessNode& child = node.children[i];
    // Identifiers are unique in a well-formed tree; a repeated one still gets
    // an interface of its own.
    const int n = ++seen[child.id];
    // `seen` counts over the whole tree, not per parent. The first child with id "row" is keyed
    // "row" and a second "row#2", while empty ids always get a suffix: "#1", "#2".
    std::string child_key = child.id.empty() || n > 1 ? child.id + "#" + std::to_string(n) : child.id;
    path.push_back(i);
    // The entry exists before the recursion, so the recursive call's write of its children lands
    // on it.
    entries_[child_key] = Entry{path, key, {}};
    index_children(child, child_key, path, seen);
    path.pop_back();
    kids.push_back(std::move(child_key));
  }
  entries_[key].children = std::move(kids);
}

void AccessBridge::rebuild() {
  // Until something has asked the bridge a question, after_paint does nothing.
  engaged_ = true;
  auto next = application_.access_tree();
  // With no tree from the application, the root is an empty node with no children.
  tree_ = next ? std::move(*next) : AccessNode{};
  entries_.clear();
  // The root's entry has the empty key, an empty path and no parent.
  entries_[""] = Entry{};
  std::vector<std::size_t> path;
  std::unordered_map<std::string, int> seen;
  index_children(*tree_, "", path, seen);
}

const AccessNode& AccessBridge::root() {
  if (!tree_) rebuild();
  return *tree_;
}

const std::vector<std::string>& AccessBridge::child_keys(const std::string& key) {
  // Unknown keys answer with a shared empty list.
  static const std::vector<std::string> none;
  if (!tree_) rebuild();
  auto it = entries_.find(key);
  return it == entries_.end() ? none : it->second.children;
}

const AccessNode* AccessBridge::node(const std::string& key) {
  if (!tree_) rebuild();
  if (key.empty()) return &*tree_;
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  const AccessNode* n = &*tree_;
  // The path is valid only against the tree it was indexed from; rebuild always replaces tree_ and
  // entries_ together.
  for (std::size_t i : it->second.path) n = &n->children[i];
  return n;
}

std::optional<std::string> AccessBridge::parent_key(const std::string& key) {
  if (!tree_) rebuild();
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.parent;
}

QAccessibleInterface* AccessBridge::interface_for(const std::string& key) {
  if (key.empty()) return window_interface();
  // A key that already has an interface keeps it, found again through its registered id.
  if (auto it = interfaces_.find(key); it != interfaces_.end()) return QAccessible::accessibleInterface(it->second);
  // Keys with no node get no interface and nothing is registered.
  if (node(key) == nullptr) return nullptr;
  auto* iface = new NodeAccessible(*this, key);
  interfaces_[key] = QAccessible::registerAccessibleInterface(iface);
  return iface;
}

std::optional<std::string> AccessBridge::focused_key() {
  if (!tree_) rebuild();
  // entries_ is unordered, so if more than one node is focused, any of them may be returned.
  for (const auto& [key, entry] : entries_) {
    if (key.empty()) continue;
    const AccessNode* n = node(key);
    if (n && n->focused) return key;
  }
  return std::nullopt;
}

bool AccessBridge::perform(const std::string& key, const a11y::AccessAction& action) {
  const AccessNode* n = node(key);
  if (!n) return false;
  // The node reference may dangle once the application acts, so the id is copied first.
  const std::string id = n->id;  // the tree may be rebuilt under the call
  const bool handled = application_.perform_access_action(id, action);
  // What the action changed (an input's text, say) must be seen by the next
  // question at once: assistive technology edits in quick steps, each on top
  // of the last, without waiting for a frame.
  rebuild();
  if (repaint_) repaint_();
  return handled;
}

void AccessBridge::after_paint() {
  if (!engaged_) return;
  rebuild();
  // When the tree has not changed, nothing is announced and the stored snapshot stays as it was.
  if (announced_ && *announced_ == *tree_) return;
  // Compares against the previous snapshot and its entries, then makes the current one the
  // baseline for the next frame.
  announce(announced_, announced_entries_);
  announced_ = tree_;
  announced_entries_ = entries_;
}

void AccessBridge::announce(const std::optional<AccessNode>& before,
                            const std::unordered_map<std::string, Entry>& old_entries) {
  // Interfaces of removed nodes are deleted even when no client listens, but events are sent only
  // when accessibility is active.
  const bool listening = QAccessible::isActive();
  // Walks the old path in the old tree, since old keys and paths fit only that tree.
  auto old_node = [&](const std::string& key) -> const AccessNode* {
    auto it = old_entries.find(key);
    if (!before || it == old_entries.end()) return nullptr;
    const AccessNode* n = &*before;
    for (std::size_t i : it->second.path) n = &n->children[i];
    return n;
  };

  // Interfaces of nodes that went away are announced and deleted; nothing
  // else will ever find them again.
  for (auto it = interfaces_.begin(); it != interfaces_.end();) {
    if (entries_.count(it->first)) {
      ++it;
      continue;
    }
    // Retiring first keeps isValid true while the destruction event is handled.
    if (auto* iface = static_cast<NodeAccessible*>(QAccessible::accessibleInterface(it->second))) {
      iface->retire();
      if (listening) {
        QAccessibleEvent gone(iface, QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
      }
    }
    QAccessible::deleteAccessibleInterface(it->second);
    it = interfaces_.erase(it);
  }
  if (!listening) return;

  QAccessibleInterface* window_iface = window_interface();
  // A description change on the window is reported only when there was an earlier snapshot.
  if (window_iface && before && before->description != tree_->description) {
    QAccessibleEvent changed(window_iface, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  }
  for (const auto& [key, entry] : entries_) {
    if (key.empty()) continue;
    const AccessNode* now = node(key);
    const AccessNode* was = old_node(key);
    // Creates and registers an interface for every current node, though only while a client is
    // listening.
    QAccessibleInterface* iface = interface_for(key);
    if (!iface || !now) continue;
    // A node new since the last snapshot is announced as created, and also as focused if it holds
    // focus.
    if (!was) {
      QAccessibleEvent created(iface, QAccessible::ObjectCreated);
      QAccessible::updateAccessibility(&created);
      if (now->focused) {
        QAccessibleEvent focus(iface, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
      }
      continue;
    }
    if (was->name != now->name) {
      QAccessibleEvent changed(iface, QAccessible::NameChanged);
      QAccessible::updateAccessibility(&changed);
    }
    // The state flags mark which of selected and focused changed, not their new values.
    if (was->selected != now->selected || was->focused != now->focused) {
      QAccessible::State states;
      states.selected = was->selected != now->selected;
      states.focused = was->focused != now->focused;
      QAccessibleStateChangeEvent changed(iface, states);
      QAccessible::updateAccessibility(&changed);
    }
    if (now->focused && !was->focused) {
      QAccessibleEvent focus(iface, QAccessible::Focus);
      QAccessible::updateAccessibility(&focus);
    }
    // A text change reports the whole old and new values from offset 0. A caret move is reported
    // only when the value itself did not change.
    if (was->text && now->text && was->text->value != now->text->value) {
      QAccessibleTextUpdateEvent changed(iface, 0, qstr(was->text->value), qstr(now->text->value));
      QAccessible::updateAccessibility(&changed);
    } else if (was->text && now->text && was->text->caret != now->text->caret) {
      QAccessibleTextCursorEvent moved(iface, utf16_offset(now->text->value, now->text->caret));
      QAccessible::updateAccessibility(&moved);
    }
    if (was->bounds != now->bounds) {
      QAccessibleEvent moved(iface, QAccessible::LocationChanged);
      QAccessible::updateAccessibility(&moved);
    }
  }
}

}  // namespace host::qt
